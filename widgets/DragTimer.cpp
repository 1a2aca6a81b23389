#include "widgets/DragTimer.h"

#include "framework/core/Exceptions.h"
#include "framework/gui/System.h"
#include "framework/gui/Window.h"
#include "widgets/Resize.h"
#include "widgets/TopWindow.h"

namespace {

// The size one resize step gives an axis: 10 more while the pointer is past the far edge, up to the
// largest size; else 10 less, down to the smallest. A size already beyond a limit goes to it.
int32_t StepTowardPointer(int32_t start, int32_t size, int32_t pointer, int32_t minSize, int32_t maxSize) {
    if (start + size < pointer) {
        return size < maxSize ? size + 10 : maxSize;
    }
    return minSize < size ? size - 10 : minSize;
}

} // namespace

void DragTimer::Event_Action() {
    if (!System::MouseDown()) {
        SetMode(0);
        if (!Resize) {
            Deref(MyPic.lock()).Moving = false;
        } else {
            Deref(MyPic2.lock()).TriggerRefresh();
        }
    } else if (!Resize) {
        auto win = MyWin.lock();
        Window& w = Deref(win);
        // The grabbed point stays under the pointer: the bar need not sit at the window's corner
        // (the main window's starts a row above it).
        const auto bar = MyPic.lock();
        w.SetTop(System::MouseY() - Y - (bar ? bar->Top() : 0));
        w.SetLeft(System::MouseX() - X - (bar ? bar->Left() : 0));
    } else {
        auto win = MyWin.lock();
        Window& w = Deref(win);
        // One step of 10 per axis and tick, towards the pointer, only when it moved on that axis.
        if (System::MouseY() != LastY) {
            w.SetHeight(
                StepTowardPointer(w.Top(), w.Height(), System::MouseY(), w.MinHeight(), w.MaxHeight()));
        }
        if (System::MouseX() != LastX) {
            w.SetWidth(StepTowardPointer(w.Left(), w.Width(), System::MouseX(), w.MinWidth(), w.MaxWidth()));
        }
    }
    LastX = System::MouseX();
    LastY = System::MouseY();
}
