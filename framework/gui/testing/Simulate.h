#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Window;

// Input for tests, delivered to a window as the desktop would deliver it. Test support: linked
// into test programs only.

// A left click (press and release) at (x, y) of the content, delivered as the mouse would to the
// control there (or the window's background).
void SimulateClick(Window& window, int32_t x, int32_t y);

// Through the window system's own input path, as a real mouse: `button` (1 left, 2 right) goes
// down or up at (x, y) of the content, or the pointer moves there with the buttons held now. The
// held buttons are what System::MouseDown reads, and a right press asks for the context menu.
void SimulateMousePress(Window& window, int32_t x, int32_t y, int32_t button);
void SimulateMouseRelease(Window& window, int32_t x, int32_t y, int32_t button);
void SimulatePointerMove(Window& window, int32_t x, int32_t y);

// The window manager's close request, as the close button sends it.
void SimulateCloseRequest(Window& window);

// Types `key` (one character, or "Return", "Escape", "Tab", "Left" ...) into `window` as the
// keyboard would, with the modifiers given: menu shortcuts, the focused control's KeyDown, the
// window's KeyDown and the focused widget all see it.
void SimulateKey(const std::shared_ptr<Window>& window, const std::string& key, bool shift = false,
                 bool command = false, bool option = false);
