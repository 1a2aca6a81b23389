#include "framework/gui/GuiApplication.h"

#include "framework/core/Runtime.h"
#include "framework/gui/DockItem.h"

#include <QAccessible>
#include <QApplication>
#include <cstdlib>
#include <cstring>

namespace {

// The borderless main window is moved by the program itself, which a Wayland session refuses; there
// the program runs on X11 (XWayland) unless a platform was chosen explicitly.
void PreferX11OnWayland(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") != nullptr) {
        return;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-platform", 9) == 0) {
            return;
        }
    }
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr ||
                         (session != nullptr && std::strcmp(session, "wayland") == 0);
    if (wayland && std::getenv("DISPLAY") != nullptr) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
}

} // namespace

void GuiApplication::Event_EnableMenuItems() {
    if (OnMenu.EnableMenuItems) {
        OnMenu.EnableMenuItems();
    }
}

void GuiApplication::AddMenuHandler(const std::string& name, std::function<bool()> handler) {
    menuHandlers_[name] = std::move(handler);
}

bool GuiApplication::HandleMenu(const std::string& name) {
    auto it = menuHandlers_.find(name);
    if (it == menuHandlers_.end() || !it->second) {
        return false;
    }
    // A copy: the handler may rebind its own item.
    auto handler = it->second;
    return handler();
}

std::shared_ptr<GuiApplication> GetGuiAppObject() {
    return std::dynamic_pointer_cast<GuiApplication>(GetAppObject());
}

std::shared_ptr<DockItem> GuiApplication::DockItem() {
    if (!dockItem_) {
        dockItem_ = std::make_shared<::DockItem>();
    }
    return dockItem_;
}

void RunGuiInitialization(int& argc, char** argv, const std::function<void()>& startup) {
    if (QCoreApplication::instance() == nullptr) {
        PreferX11OnWayland(argc, argv);
        new QApplication(argc, argv);
        // The program ends by Quit, not when its last window closes (the Preferences window may be
        // closed with nothing else open, and the server still runs).
        QApplication::setQuitOnLastWindowClosed(false);
        // What QApplication::exec would do before the core's loop starts.
        QAccessible::setRootObject(qApp);
    }
    RunFrameworkInitialization(argc, argv, startup);
}
