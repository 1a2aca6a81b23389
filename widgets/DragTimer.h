#pragma once

#include "framework/core/Timer.h"

#include <cstdint>
#include <memory>

class Resize;
class TopWindow;
class Window;

// Moves (every 10 ms) or resizes (every 1 ms) a borderless window by polling the pointer while the
// button is held; the first tick that finds the button up stops it and tells its starter.
class DragTimer : public Timer {
  public:
    // Weak: the window owns the controls that own this timer.
    std::weak_ptr<Window> MyWin;
    // Move mode: the grabbed point in the title bar's coordinates (the bar's own place in the
    // window is added when the window follows the pointer).
    int32_t X = 0;
    int32_t Y = 0;
    // Move mode: the title bar that started the gesture.
    std::weak_ptr<TopWindow> MyPic;
    // True: resize mode; false: move mode.
    bool Resize = false;
    // Resize mode: the grip that started the gesture.
    std::weak_ptr<::Resize> MyPic2;
    // The pointer as read at the end of the previous tick.
    int32_t LastX = 0;
    int32_t LastY = 0;

    void Event_Action() override;
};
