#pragma once

#include "framework/gui/MenuItem.h"

// The Preferences item; served by the application's menu handler of its name.
class PrefsMenuItem : public MenuItem {
  public:
    using MenuItem::MenuItem;
};
