/*
 * Answers which modifier keys are held from one combined flag set, taken from the installed
 * InputStateSource first, then the key event being handled, then Qt's live query; Command is read
 * from Ctrl and Option from Alt.
 */
#include "framework/gui/Keyboard.h"

#include "framework/gui/GuiInternal.h"
#include "framework/gui/InputStateSource.h"

#include <QGuiApplication>

namespace {
Qt::KeyboardModifiers Held() {
    if (const auto& source = InputStateSource::Current()) {
        if (const auto given = source->ModifierState()) {
            Qt::KeyboardModifiers m;
            m.setFlag(Qt::ShiftModifier, given->Shift);
            m.setFlag(Qt::ControlModifier, given->Command);
            m.setFlag(Qt::AltModifier, given->Option);
            return m;
        }
    }
    // A negative value means no key event is being handled, so the keyboard itself is asked.
    if (const int m = CurrentKeyEventModifiers(); m >= 0) {
        return Qt::KeyboardModifiers(m);
    }
    return QGuiApplication::queryKeyboardModifiers();
}

} // namespace

bool Keyboard::ShiftKey() {
    return Held() & Qt::ShiftModifier;
}
bool Keyboard::CommandKey() {
    return Held() & Qt::ControlModifier;
}
bool Keyboard::OptionKey() {
    return Held() & Qt::AltModifier;
}
