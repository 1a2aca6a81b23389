#pragma once

#include "framework/gui/Color.h"
#include "framework/gui/Window.h"

// A window of the main window's size and look (563 x 350, borderless, near black), for tests that
// show controls as the main window does; the test's window class adds its controls.
class MainWindowLook : public Window {
  public:
    void Layout() override {
        SetProperties({{"Width", 563},
                       {"Height", 350},
                       {"Frame", 4},
                       {"HasBackColor", true},
                       {"BackColor", RGB(8, 8, 8)},
                       {"Title", "Untitled"}});
    }
};
