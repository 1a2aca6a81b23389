#pragma once

#include <cstdint>

// The pointer, in screen pixels (the same space as Window::Left/Top).
class System {
  public:
    static int32_t MouseX();
    static int32_t MouseY();
    // True while the left mouse button is held (the other buttons never drag or press controls).
    static bool MouseDown();

    // Test seam: the pointer as a test sets it, until ClearTestMouse.
    static void SetTestMouse(int32_t x, int32_t y, bool down);
    static void ClearTestMouse();
};
