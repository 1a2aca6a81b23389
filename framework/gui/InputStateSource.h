#pragma once

#include <cstdint>
#include <memory>
#include <optional>

// Where System and Keyboard read the pointer and the modifier keys: the desktop's own state, unless
// a source is put in place (the tests' seam for the pointer and key state).
class InputStateSource {
  public:
    struct Pointer {
        int32_t X = 0, Y = 0; // screen pixels
        bool Down = false;    // the left button
    };
    struct Modifiers {
        bool Shift = false, Command = false, Option = false;
    };

    virtual ~InputStateSource() = default;
    // The state this source gives; nothing: the desktop's.
    virtual std::optional<Pointer> PointerState() const = 0;
    virtual std::optional<Modifiers> ModifierState() const = 0;

    // Puts `source` in place of the desktop's state; nil puts the desktop's back.
    static void Set(std::shared_ptr<InputStateSource> source);
    // The source in place; nil while the desktop's state is read.
    static const std::shared_ptr<InputStateSource>& Current();
};
