#pragma once

#include <cstdint>

// The pointer and the modifier keys as a test sets them (through InputStateSource), each until it
// is cleared; the desktop's state otherwise. Test support: linked into test programs only.
class TestInput {
  public:
    static void SetMouse(int32_t x, int32_t y, bool down);
    static void ClearMouse();
    static void SetKeys(bool shift, bool command, bool option);
    static void ClearKeys();
};
