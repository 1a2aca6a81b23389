#pragma once

#include "framework/gui/MenuItem.h"

// The Quit item: chosen with no handler of the program's, it quits the application.
class QuitMenuItem : public MenuItem {
  public:
    using MenuItem::MenuItem;
    bool DefaultAction() override;
};
