#pragma once

#include "framework/gui/Window.h"

#include <memory>

class StaticText;

// The borderless About window: the splash picture and one line with the version and build date.
// A click anywhere closes it.
class AboutWin : public Window {
  public:
    // The open About window, or a new one built and opened.
    static std::shared_ptr<AboutWin> Instance();

    void Layout() override;
    void CreateControls() override;
    void CreateControls0();
    bool Event_MouseDown(int32_t x, int32_t y) override;
    // Sets the version line.
    void Event_Open() override;

    std::shared_ptr<StaticText> Version() const;
};
