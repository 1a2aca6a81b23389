#pragma once

#include "framework/core/Application.h"

#include <functional>
#include <memory>

class DockItem;

// The application object of a program with windows: the core's Application with its dock tile.
class GuiApplication : public Application {
  public:
    // The application's dock tile (the window icon); made on first use and kept by the application.
    std::shared_ptr<::DockItem> DockItem();

  private:
    std::shared_ptr<::DockItem> dockItem_;
};

// Creates Qt's application object for windows (a QApplication) and then does what
// RunFrameworkInitialization does. Call once per process, instead of RunFrameworkInitialization,
// before anything else of the framework.
void RunGuiInitialization(int& argc, char** argv, const std::function<void()>& startup);
