#pragma once

#include "framework/gui/MenuBar.h"

#include <memory>

// The application's menu bar: the File menu (Quit, Preferences, About) and the Edit menu.
class MenuBar1 : public MenuBar {
  public:
    // The one menu bar, built on first use.
    static std::shared_ptr<MenuBar1> Instance();

    // Builds both menus; run once, right after the object is made.
    void Constructor();
    // The File menu.
    void Untitled0();
    // The Edit menu.
    void Untitled1();

  private:
    static std::shared_ptr<MenuBar1>& ImplicitInstance();
};
