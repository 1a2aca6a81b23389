/*
 * Reads and sets the desktop clipboard's text through Qt; without a clipboard, reading yields ""
 * and setting does nothing.
 */
#include "framework/gui/Clipboard.h"

#include "framework/gui/GuiInternal.h"

#include <QApplication>
#include <QClipboard>

std::string Clipboard::Text() {
    QClipboard* c = QApplication::clipboard();
    return c != nullptr ? FromQ(c->text()) : std::string();
}

void Clipboard::SetText(const std::string& text) {
    if (QClipboard* c = QApplication::clipboard()) {
        c->setText(ToQ(text));
    }
}
