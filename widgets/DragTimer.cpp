#include "DragTimer.h"

#include "Exceptions.h"
#include "Resize.h"
#include "System.h"
#include "TopWindow.h"
#include "Window.h"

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
        Deref(win).SetTop(System::MouseY() - Y);
        win->SetLeft(System::MouseX() - X);
    } else {
        auto win = MyWin.lock();
        Window& w = Deref(win);
        // One step of 10 per axis and tick, towards the pointer, only when it moved on that axis.
        if (System::MouseY() != LastY) {
            if (w.Top() + w.Height() < System::MouseY()) {
                if (w.Height() < w.MaxHeight()) {
                    w.SetHeight(w.Height() + 10);
                } else {
                    w.SetHeight(w.MaxHeight());
                }
            } else {
                if (w.MinHeight() < w.Height()) {
                    w.SetHeight(w.Height() - 10);
                } else {
                    w.SetHeight(w.MinHeight());
                }
            }
        }
        if (System::MouseX() != LastX) {
            if (w.Left() + w.Width() < System::MouseX()) {
                if (w.Width() < w.MaxWidth()) {
                    w.SetWidth(w.Width() + 10);
                } else {
                    w.SetWidth(w.MaxWidth());
                }
            } else {
                if (w.MinWidth() < w.Width()) {
                    w.SetWidth(w.Width() - 10);
                } else {
                    w.SetWidth(w.MinWidth());
                }
            }
        }
    }
    LastX = System::MouseX();
    LastY = System::MouseY();
}
