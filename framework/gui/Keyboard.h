#pragma once

// The modifier keys held now: CommandKey is Ctrl, OptionKey is Alt. During a key event they are
// the event's own modifiers; the InputStateSource in place, when it gives them, comes first.
class Keyboard {
  public:
    static bool ShiftKey();
    static bool CommandKey();
    static bool OptionKey();
};
