#pragma once

#include "framework/core/Application.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class DockItem;
class MenuBar;

// The application object of a program with windows: the core's Application with its menu bar, the
// handlers of its menu items and its dock tile.
class GuiApplication : public Application {
  public:
    // Raised by the menus before they are shown, so items can be enabled. Default: calls
    // OnMenu.EnableMenuItems.
    virtual void Event_EnableMenuItems();

    struct MenuHandlers {
        std::function<void()> EnableMenuItems;
    } OnMenu;

    // The menu bar shown for the application; set by start-up.
    std::shared_ptr<::MenuBar> MenuBar;

    // Binds the menu item named `name` to `handler` (true: handled). A later binding replaces an earlier.
    void AddMenuHandler(const std::string& name, std::function<bool()> handler);
    // Calls the handler bound to `name`; false when there is none or it returned false.
    bool HandleMenu(const std::string& name);

    // The application's dock tile (the window icon); made on first use and kept by the application.
    std::shared_ptr<::DockItem> DockItem();

  private:
    std::shared_ptr<::DockItem> dockItem_;
    std::map<std::string, std::function<bool()>> menuHandlers_;
};

// The registered application object when it is a GuiApplication; nil otherwise.
std::shared_ptr<GuiApplication> GetGuiAppObject();

// Creates Qt's application object for windows (a QApplication) and then does what
// RunFrameworkInitialization does. Call once per process, instead of RunFrameworkInitialization,
// before anything else of the framework.
void RunGuiInitialization(int& argc, char** argv, const std::function<void()>& startup);
