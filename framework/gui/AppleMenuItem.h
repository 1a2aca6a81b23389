#pragma once

#include "framework/gui/MenuItem.h"

// An item of the application menu (About); served by the application's menu handler of its name.
class AppleMenuItem : public MenuItem {
  public:
    using MenuItem::MenuItem;
};
