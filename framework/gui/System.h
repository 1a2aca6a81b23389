#pragma once

#include <cstdint>

// The pointer, in screen pixels (the same space as Window::Left/Top), as the desktop has it or as
// the InputStateSource in place gives it.
class System {
  public:
    static int32_t MouseX();
    static int32_t MouseY();
    // True while the left mouse button is held (the other buttons never drag or press controls).
    static bool MouseDown();
};
