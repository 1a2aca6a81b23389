/*
 * Reads the application-wide Qt window icon into a Picture, or replaces it with a null QIcon so
 * ShownWindowIcon returns null again.
 */
#include "framework/gui/testing/WindowIcon.h"

#include "framework/gui/GuiInternal.h"
#include "framework/gui/Picture.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

std::shared_ptr<Picture> ShownWindowIcon() {
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull()) {
        return nullptr;
    }
    return PictureFromImage(icon.pixmap(QSize(128, 128)).toImage());
}

void ClearShownWindowIcon() {
    QGuiApplication::setWindowIcon(QIcon());
}
