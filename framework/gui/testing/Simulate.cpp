/*
 * Feeds synthetic input to a Window's top-level Qt widget for tests. SimulateClick sends press and
 * release straight to the child widget under the point. The press, release and move functions go
 * through Qt Gui's window-system entry instead, so the held-button state and context menu requests
 * follow as for a real mouse. Each window-taking function first holds a shared_ptr to the window,
 * so the window must already be owned by one, and handlers raised by the input cannot destroy it
 * midway.
 */
#include "framework/gui/testing/Simulate.h"

#include "framework/gui/GuiInternal.h"
#include "framework/gui/Window.h"
#include "framework/gui/WindowImpl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace {
// Delivers one event to the deepest child at (x, y), or to top itself when the point hits no
// child, with the point converted to the target's own coordinates; e.g. a direct child at (10, 20)
// gets window point (15, 25) as (5, 5).
void SendMouse(QWidget* top, int32_t x, int32_t y, QEvent::Type type, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QWidget* target = top->childAt(x, y);
    if (target == nullptr) {
        target = top;
    }
    const QPointF local = target->mapFrom(top, QPoint(x, y));
    const QPointF global = top->mapToGlobal(QPoint(x, y));
    QMouseEvent e(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}
} // namespace

void SimulateClick(Window& window, int32_t x, int32_t y) {
    auto keep = window.shared_from_this();
    if (QWidget* top = window.Internal().widget) {
        SendMouse(top, x, y, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    }
    // The widget is read again because the press handlers may have destroyed it, which leaves the
    // pointer null and skips the release.
    if (QWidget* top = window.Internal().widget) {
        SendMouse(top, x, y, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    }
}

// Qt Gui's entry for a mouse event from the window system, exported for Qt's own test library.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace {
void SendFromWindowSystem(QWidget* top, int32_t x, int32_t y, QEvent::Type type, Qt::MouseButton button) {
    QWindow* handle = top != nullptr ? top->windowHandle() : nullptr;
    if (handle == nullptr) {
        return;
    }
    // Starts from the buttons Qt believes are held and adds or removes this one, so a right press
    // while left is held reports both.
    Qt::MouseButtons held = QGuiApplication::mouseButtons();
    if (type == QEvent::MouseButtonPress) {
        held |= button;
    } else if (type == QEvent::MouseButtonRelease) {
        held &= ~Qt::MouseButtons(button);
    }
    // Far apart in time, so two presses never make a double click.
    static int timestamp = 0;
    timestamp += 1000;
    const QPoint local(x, y);
    qt_handleMouseEvent(handle, local, top->mapToGlobal(local), held, button, type, Qt::NoModifier,
                        timestamp);
}
// Any value but 2 means the left button, so 0, 1 and 3 all press left.
Qt::MouseButton ButtonOf(int32_t button) {
    return button == 2 ? Qt::RightButton : Qt::LeftButton;
}
} // namespace

void SimulateMousePress(Window& window, int32_t x, int32_t y, int32_t button) {
    auto keep = window.shared_from_this();
    SendFromWindowSystem(window.Internal().widget, x, y, QEvent::MouseButtonPress, ButtonOf(button));
}

void SimulateMouseRelease(Window& window, int32_t x, int32_t y, int32_t button) {
    auto keep = window.shared_from_this();
    SendFromWindowSystem(window.Internal().widget, x, y, QEvent::MouseButtonRelease, ButtonOf(button));
}

void SimulatePointerMove(Window& window, int32_t x, int32_t y) {
    auto keep = window.shared_from_this();
    SendFromWindowSystem(window.Internal().widget, x, y, QEvent::MouseMove, Qt::NoButton);
}

void SimulateCloseRequest(Window& window) {
    auto keep = window.shared_from_this();
    QWidget* top = window.Internal().widget;
    // A widget with no native window yet gets no close request.
    if (top != nullptr && top->windowHandle() != nullptr) {
        // What the window manager's close request becomes once Qt has it.
        QCloseEvent e;
        // Sent to the QWindow rather than the widget, the way the window system's close arrives.
        QCoreApplication::sendEvent(top->windowHandle(), &e);
    }
}

namespace {
struct NamedKey {
    const char* name;
    Qt::Key key;
    const char* text;
};
// Names SimulateKey recognises, with the text each key types; an empty text is a key that types
// nothing.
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

void SimulateKey(const std::shared_ptr<Window>& window, const std::string& key, bool shift, bool command,
                 bool option) {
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
    // No break, but the names are distinct, so at most one entry matches.
    for (const auto& k : kNamedKeys) {
        if (key == k.name) {
            code = k.key;
            text = QString::fromLatin1(k.text);
        }
    }
    // Otherwise only the first character of key counts and its upper case gives the key code; e.g.
    // "a" gives code 65 with text "a", or "A" with shift.
    if (code == 0) {
        const QString q = ToQ(key);
        const QChar c = q.at(0);
        code = c.toUpper().unicode();
        QChar typed = shift ? c.toUpper() : c;
        // As the keyboard does: Ctrl with a letter types a control character.
        if (command && c.isLetter()) {
            // e.g. command with "c": 'C' is 0x43, and masking with 0x1f gives 0x03.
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
