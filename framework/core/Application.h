#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class MenuBar;

// The application object. Register one with RuntimeRegisterAppObject; RuntimeRun raises its Open once.
class Application : public std::enable_shared_from_this<Application> {
  public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Raised once, from the event loop, after start-up. Default: calls On.Open.
    virtual void Event_Open();
    // Raised by the menus before they are shown, so items can be enabled. Default: calls On.EnableMenuItems.
    virtual void Event_EnableMenuItems();

    // The menu bar shown for the application (gui's); set by start-up.
    std::shared_ptr<::MenuBar> MenuBar;

    // True: closing the last open window quits the application (the desktop has no menu bar left
    // to reach it by). False by default: the program ends by Quit only.
    bool AutoQuit = false;

    // Version of the build (project version): 1 and 0.
    int32_t MajorVersion() const;
    int32_t MinorVersion() const;

    // Binds the menu item named `name` to `handler` (true: handled). A later binding replaces an earlier.
    void AddMenuHandler(const std::string& name, std::function<bool()> handler);
    // Calls the handler bound to `name`; false when there is none or it returned false.
    bool HandleMenu(const std::string& name);

    struct Handlers {
        std::function<void()> Open;
        std::function<void()> EnableMenuItems;
    } On;

  private:
    std::map<std::string, std::function<bool()>> menuHandlers_;
};

// Makes `app` the application object: GetAppObject returns it and it receives the application's events.
void RuntimeRegisterAppObject(std::shared_ptr<Application> app);

// The registered application object; nil before registration.
std::shared_ptr<Application> GetAppObject();
