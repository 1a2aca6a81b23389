#pragma once

#include "framework/gui/Canvas.h"

#include <cstdint>
#include <functional>
#include <memory>

class DragTimer;
class Window;

// The resize grip of a borderless window: a press starts a DragTimer in resize mode.
class Resize : public Canvas {
  public:
    // Events the grip raises to its owner; an event with no handler does nothing.
    struct Events {
        // The grip was pressed (raised before the resize starts).
        std::function<void()> MDown;
        // The resize gesture ended.
        std::function<void()> RefreshTitle;
    } Raise;

    // The timer of the latest gesture; nil before the first.
    std::shared_ptr<DragTimer> t;
    // The window the grip resizes; set by the window when it opens.
    std::weak_ptr<Window> MyWin;

    void Event_Open() override;
    // Always false.
    bool Event_MouseDown(int32_t x, int32_t y) override;
    // Raises RefreshTitle; called by the DragTimer when the gesture ends.
    void TriggerRefresh();
};
