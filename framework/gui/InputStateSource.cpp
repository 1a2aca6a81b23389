/*
 * Keeps the one InputStateSource in place in a function-local static that Set and Current share;
 * empty means the desktop's state is read.
 */
#include "framework/gui/InputStateSource.h"

namespace {
std::shared_ptr<InputStateSource>& Slot() {
    static std::shared_ptr<InputStateSource> source;
    return source;
}
} // namespace

void InputStateSource::Set(std::shared_ptr<InputStateSource> source) {
    Slot() = std::move(source);
}

const std::shared_ptr<InputStateSource>& InputStateSource::Current() {
    return Slot();
}
