#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// The application object. Register one with RuntimeRegisterAppObject; RuntimeRun raises its Open once.
class Application : public std::enable_shared_from_this<Application> {
  public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Raised once, from the event loop, after start-up. Default: calls On.Open.
    virtual void Event_Open();
    // True: closing the last open window quits the application (the desktop has no menu bar left
    // to reach it by). False by default: the program ends by Quit only.
    bool AutoQuit = false;

    // Version of the build (project version): 1 and 0.
    int32_t MajorVersion() const;
    int32_t MinorVersion() const;

    struct Handlers {
        std::function<void()> Open;
    } On;
};

// Makes `app` the application object: GetAppObject returns it and it receives the application's events.
void RuntimeRegisterAppObject(std::shared_ptr<Application> app);

// The registered application object; nil before registration.
std::shared_ptr<Application> GetAppObject();
