#include "framework/gui/GuiInternal.h"

#include "framework/core/Runtime.h"
#include "framework/gui/ControlImpl.h"
#include "framework/gui/GuiApplication.h"
#include "framework/gui/MenuBar.h"
#include "framework/gui/MsgBox.h"
#include "framework/gui/PushButton.h"
#include "framework/gui/RectControl.h"
#include "framework/gui/TextArea.h"
#include "framework/gui/TextField.h"
#include "framework/gui/Window.h"
#include "framework/gui/WindowImpl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

void ForgetOpenWindows();

namespace {

// Routes every key typed in a framework window: menu shortcuts first, then the focused control's
// KeyDown, the default and cancel buttons, then the window's KeyDown; what none takes goes on to
// the focused widget.
class KeyRouter : public QObject {
  public:
    explicit KeyRouter(QObject* parent) : QObject(parent) {}

  protected:
    bool eventFilter(QObject* obj, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !obj->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(obj);
        QWidget* top = widget->window();
        QWidget* first = top->focusWidget() != nullptr ? top->focusWidget() : top;
        if (widget != first) {
            return false; // the same key propagating to a parent
        }
        Window* window = WindowOfWidget(top);
        if (window == nullptr) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        bool handled = false;
        RaiseEvent([&] { handled = Route(*window, widget, *key); });
        return handled;
    }

  private:
    static bool Route(Window& window, QWidget* focus, const QKeyEvent& e) {
        const std::string text = KeyEventText(e);
        if (text.empty()) {
            return false;
        }
        KeyModifierScope scope(static_cast<int>(e.modifiers()));
        struct RoutedWidget {
            explicit RoutedWidget(QWidget* w) { SetRoutedKeyWidget(w); }
            ~RoutedWidget() { SetRoutedKeyWidget(nullptr); }
        } routed(focus);
        auto keep = window.shared_from_this();
        const bool shift = e.modifiers() & Qt::ShiftModifier;
        const bool command = e.modifiers() & Qt::ControlModifier;
        const bool option = e.modifiers() & Qt::AltModifier;

        if (command || option) {
            if (auto app = GetGuiAppObject(); app && app->MenuBar) {
                if (auto item = app->MenuBar->FindShortcut(text, shift, command, option)) {
                    item->Choose();
                    return true;
                }
            }
        }

        std::shared_ptr<RectControl> control;
        if (RectControl* c = ControlOfWidget(focus)) {
            control = c->shared_from_this();
        }
        if (control && control->Event_KeyDown(text)) {
            return true;
        }

        const bool editing = (qobject_cast<QLineEdit*>(focus) != nullptr) ||
                             (qobject_cast<QPlainTextEdit*>(focus) != nullptr &&
                              !static_cast<QPlainTextEdit*>(focus)->isReadOnly());
        const bool returnKey = e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter;
        const bool escapeKey = e.key() == Qt::Key_Escape;
        const bool multiLine = qobject_cast<QPlainTextEdit*>(focus) != nullptr;
        if ((returnKey && !(editing && multiLine)) || escapeKey) {
            for (const auto& c : window.Controls()) {
                auto button = std::dynamic_pointer_cast<PushButton>(c);
                if (button && button->Visible() &&
                    ((returnKey && button->Default()) || (escapeKey && button->Cancel()))) {
                    button->Push();
                    return true;
                }
            }
        }
        if (editing) {
            return false; // typing goes into the field
        }
        return window.Event_KeyDown(text);
    }
};

// A scroll bar's own context menu ("Scroll here", "Top", ...) gives way to the window's menus: the
// request is turned down here and goes on to the widgets below, up to the window.
class ScrollBarMenus : public QObject {
  public:
    explicit ScrollBarMenus(QObject* parent) : QObject(parent) {}

  protected:
    bool eventFilter(QObject* obj, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu || qobject_cast<QScrollBar*>(obj) == nullptr) {
            return false;
        }
        event->ignore();
        return true;
    }
};

void ShowUnhandled(const std::string& kind, const std::string& message) {
    MsgBox(kind + "\r" + message);
}

} // namespace

void GuiSetUp() {
    static bool done = false;
    if (done || QCoreApplication::instance() == nullptr) {
        return;
    }
    done = true;
    qApp->installEventFilter(new KeyRouter(qApp));
    qApp->installEventFilter(new ScrollBarMenus(qApp));
    SetUnhandledExceptionHook(ShowUnhandled);
    // Windows go before the application object does, while Qt can still delete them.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { ForgetOpenWindows(); });
}
