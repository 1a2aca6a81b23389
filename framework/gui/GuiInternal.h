#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_GUI
#error "GuiInternal.h is private to framework/gui"
#endif

// Shared by the gui sources only (includes Qt); never included above framework/.

#include "framework/gui/Color.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <memory>
#include <string>

class QKeyEvent;
class QWidget;
class MenuBar;
class Picture;
class RectControl;
class Window;

// Text for the screen. The program's texts are UTF-8, but names from the file system may be in an
// older encoding: a byte that is not part of valid UTF-8 shows as its Latin-1 character ("Caf\xE9"
// is "Café"), never as a replacement mark. The program keeps its own bytes; only the shown text differs.
QString ToQ(const std::string& s);
inline std::string FromQ(const QString& s) {
    return s.toUtf8().toStdString();
}
inline QColor ToQColor(Color c) {
    return QColor(c.Red, c.Green, c.Blue);
}
inline Color FromQColor(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

// CR, CR LF and LF all become LF (Qt's line break).
QString ToQLines(const std::string& s);

// The font for a name ("System" or "" the desktop's), a size in pixels (0 the default) and styles.
QFont MakeFont(const std::string& name, int32_t size, bool bold, bool italic = false, bool underline = false);

// Qt's horizontal alignment for a control's 0 left, 1 centred, 2 right (anything else left).
inline Qt::Alignment HorizontalAlignment(int32_t v) {
    return v == 1 ? Qt::AlignHCenter : (v == 2 ? Qt::AlignRight : Qt::AlignLeft);
}

// Installs what the gui layer needs once the application object exists: the key routing filter,
// the unhandled-exception message box and the application's icon. Cheap after the first call.
void GuiSetUp();

// The control or window a widget belongs to (nil when none, or once the control or window is gone),
// for routing events.
void TagWidget(QWidget* w, RectControl* control);
RectControl* ControlOfWidget(const QWidget* w);
void TagWindowWidget(QWidget* w, Window* window);
Window* WindowOfWidget(const QWidget* w);

// The text a key event stands for: its character even with Ctrl or Alt held; special keys as
// their codes (Return 13, Escape 27, arrows 28..31, ...); "" for a lone modifier.
std::string KeyEventText(const QKeyEvent& e);

// Modifiers of the key event being handled now (Keyboard reads them); set by the key routing.
struct KeyModifierScope {
    explicit KeyModifierScope(int qtModifiers);
    ~KeyModifierScope();
    int saved;
};
int CurrentKeyEventModifiers(); // -1 when no key event is being handled

// The widget that has the keyboard focus for menu commands: the one a key is being routed to (or
// whose window's menus are shown), else the focused widget of the active window, else that of the
// newest shown window.
QWidget* CommandFocusWidget();
void SetRoutedKeyWidget(QWidget* w);

// A picture holding `image` (converted to 32-bit premultiplied ARGB).
std::shared_ptr<Picture> PictureFromImage(const QImage& image);
// The picture's pixels, its painter ended first.
const QImage& ImageOf(const Picture& p);
// Ends the painter of the picture's drawing, if open, before its pixels are read or changed otherwise.
void EndPainting(const Picture& p);

// Under MenuBar's popup recording seam: records the menus a right click would show and returns
// true; false otherwise (show them).
bool RecordPopup(const MenuBar& bar);

// Hides and deletes a widget later (safe inside its own event); nothing once the application is gone.
void DisposeWidget(QWidget* w);
