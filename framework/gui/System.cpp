/*
 * Reads the pointer from the InputStateSource in place when it gives a state, and otherwise from
 * Qt's global cursor position and button state.
 */
#include "framework/gui/System.h"

#include "framework/gui/InputStateSource.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
// nullopt when no source is in place or it gives no state; callers then fall back to the desktop.
std::optional<InputStateSource::Pointer> Given() {
    const auto& source = InputStateSource::Current();
    return source ? source->PointerState() : std::nullopt;
}
} // namespace

int32_t System::MouseX() {
    const auto given = Given();
    return given ? given->X : QCursor::pos().x();
}
int32_t System::MouseY() {
    const auto given = Given();
    return given ? given->Y : QCursor::pos().y();
}
bool System::MouseDown() {
    const auto given = Given();
    return given ? given->Down : QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}
