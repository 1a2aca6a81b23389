#pragma once

#include <memory>
#include <string>

class Window;

// The modifier keys held now: CommandKey is Ctrl, OptionKey is Alt. During a key event they are
// the event's own modifiers.
class Keyboard {
  public:
    static bool ShiftKey();
    static bool CommandKey();
    static bool OptionKey();

    // Test seam: the modifier state as a test sets it, until ClearTestState.
    static void SetTestState(bool shift, bool command, bool option);
    static void ClearTestState();

    // Test seam: types `key` (one character, or "Return", "Escape", "Tab", "Left" ...) into `window`
    // as the keyboard would, with the modifiers given: menu shortcuts, the focused control's
    // KeyDown, the window's KeyDown and the focused widget all see it.
    static void SimulateKey(const std::shared_ptr<Window>& window, const std::string& key, bool shift = false,
                            bool command = false, bool option = false);
};
