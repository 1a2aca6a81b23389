/*
 * Holds the registered application object in a function-local static and passes the Open event on
 * to its On.Open handler when one is set.
 */
#include "framework/core/Application.h"

#include "framework/core/Runtime.h"

namespace {

std::shared_ptr<Application>& AppObject() {
    static std::shared_ptr<Application> app;
    return app;
}

} // namespace

Application::Application() = default;

Application::~Application() = default;

void Application::Event_Open() {
    if (On.Open) {
        On.Open();
    }
}

int32_t Application::MajorVersion() const {
    return VELLISK_VERSION_MAJOR;
}

int32_t Application::MinorVersion() const {
    return VELLISK_VERSION_MINOR;
}

void RuntimeRegisterAppObject(std::shared_ptr<Application> app) {
    // A later registration replaces the earlier one.
    AppObject() = std::move(app);
}

std::shared_ptr<Application> GetAppObject() {
    return AppObject();
}
