/*
 * Keeps one shared input source whose pointer and modifier fields the static setters fill and the
 * clear calls empty. Its getters return those optionals unchanged, so an empty one means nothing
 * is set. Every setter first makes that source the current one.
 */
#include "framework/gui/testing/TestInput.h"

#include "framework/gui/InputStateSource.h"

#include <memory>
#include <optional>

namespace {
class Given : public InputStateSource {
  public:
    std::optional<Pointer> PointerState() const override { return pointer; }
    std::optional<Modifiers> ModifierState() const override { return modifiers; }

    std::optional<Pointer> pointer;
    std::optional<Modifiers> modifiers;
};

Given& Source() {
    static const auto source = std::make_shared<Given>();
    // Reinstalls the source if another one has replaced it since the last call.
    if (InputStateSource::Current() != source) {
        InputStateSource::Set(source);
    }
    return *source;
}
} // namespace

void TestInput::SetMouse(int32_t x, int32_t y, bool down) {
    Source().pointer = InputStateSource::Pointer{x, y, down};
}
void TestInput::ClearMouse() {
    Source().pointer.reset();
}
void TestInput::SetKeys(bool shift, bool command, bool option) {
    Source().modifiers = InputStateSource::Modifiers{shift, command, option};
}
void TestInput::ClearKeys() {
    Source().modifiers.reset();
}
