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

void Application::Event_EnableMenuItems() {
    if (On.EnableMenuItems) {
        On.EnableMenuItems();
    }
}

int32_t Application::MajorVersion() const {
    return VELLISK_VERSION_MAJOR;
}

int32_t Application::MinorVersion() const {
    return VELLISK_VERSION_MINOR;
}

void Application::AddMenuHandler(const std::string& name, std::function<bool()> handler) {
    menuHandlers_[name] = std::move(handler);
}

bool Application::HandleMenu(const std::string& name) {
    auto it = menuHandlers_.find(name);
    if (it == menuHandlers_.end() || !it->second) {
        return false;
    }
    // A copy: the handler may rebind its own item.
    auto handler = it->second;
    return handler();
}

void RuntimeRegisterAppObject(std::shared_ptr<Application> app) {
    AppObject() = std::move(app);
}

std::shared_ptr<Application> GetAppObject() {
    return AppObject();
}
