#include "framework/gui/Keyboard.h"

#include "framework/gui/GuiInternal.h"
#include "framework/gui/Window.h"
#include "framework/gui/WindowImpl.h"

#include <QApplication>
#include <QKeyEvent>

#include <optional>

namespace {
std::optional<Qt::KeyboardModifiers> testState;

Qt::KeyboardModifiers Held() {
    if (testState) {
        return *testState;
    }
    if (const int m = CurrentKeyEventModifiers(); m >= 0) {
        return Qt::KeyboardModifiers(m);
    }
    return QGuiApplication::queryKeyboardModifiers();
}

struct NamedKey {
    const char* name;
    Qt::Key key;
    const char* text;
};
const NamedKey kNamedKeys[] = {
    {"Return", Qt::Key_Return, "\r"},
    {"Enter", Qt::Key_Enter, "\r"},
    {"Escape", Qt::Key_Escape, "\x1b"},
    {"Tab", Qt::Key_Tab, "\t"},
    {"Backspace", Qt::Key_Backspace, "\b"},
    {"Delete", Qt::Key_Delete, "\x7f"},
    {"Left", Qt::Key_Left, ""},
    {"Right", Qt::Key_Right, ""},
    {"Up", Qt::Key_Up, ""},
    {"Down", Qt::Key_Down, ""},
    {"Home", Qt::Key_Home, ""},
    {"End", Qt::Key_End, ""},
    {"PageUp", Qt::Key_PageUp, ""},
    {"PageDown", Qt::Key_PageDown, ""},
};
} // namespace

bool Keyboard::ShiftKey() {
    return Held() & Qt::ShiftModifier;
}
bool Keyboard::CommandKey() {
    return Held() & Qt::ControlModifier;
}
bool Keyboard::OptionKey() {
    return Held() & Qt::AltModifier;
}

void Keyboard::SetTestState(bool shift, bool command, bool option) {
    Qt::KeyboardModifiers m;
    if (shift) {
        m |= Qt::ShiftModifier;
    }
    if (command) {
        m |= Qt::ControlModifier;
    }
    if (option) {
        m |= Qt::AltModifier;
    }
    testState = m;
}

void Keyboard::ClearTestState() {
    testState.reset();
}

void Keyboard::SimulateKey(const std::shared_ptr<Window>& window, const std::string& key, bool shift,
                           bool command, bool option) {
    if (!window || !window->Internal().widget || key.empty()) {
        return;
    }
    Qt::KeyboardModifiers mods;
    if (shift) {
        mods |= Qt::ShiftModifier;
    }
    if (command) {
        mods |= Qt::ControlModifier;
    }
    if (option) {
        mods |= Qt::AltModifier;
    }
    int code = 0;
    QString text;
    for (const auto& k : kNamedKeys) {
        if (key == k.name) {
            code = k.key;
            text = QString::fromLatin1(k.text);
        }
    }
    if (code == 0) {
        const QString q = ToQ(key);
        const QChar c = q.at(0);
        code = c.toUpper().unicode();
        QChar typed = shift ? c.toUpper() : c;
        // As the keyboard does: Ctrl with a letter types a control character.
        if (command && c.isLetter()) {
            typed = QChar(c.toUpper().unicode() & 0x1f);
        }
        text = QString(typed);
    }
    QWidget* top = window->Internal().widget;
    QWidget* target = top->focusWidget() != nullptr ? top->focusWidget() : top;
    QKeyEvent press(QEvent::KeyPress, code, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, mods, text);
    QApplication::sendEvent(target, &release);
}
