/*
 * A press on the grip raises MDown and then replaces the grip's DragTimer with a new one in resize
 * mode. The new timer points back at this grip and at its window.
 */
#include "widgets/Resize.h"

#include "widgets/DragTimer.h"

void Resize::Event_Open() {}

bool Resize::Event_MouseDown(int32_t /*x*/, int32_t /*y*/) {
    if (Raise.MDown) {
        Raise.MDown();
    }
    t = std::make_shared<DragTimer>();
    t->MyWin = MyWin;
    t->Resize = true;
    t->SetPeriod(1);
    t->MyPic2 = std::static_pointer_cast<::Resize>(shared_from_this());
    t->SetMode(2);
    return false;
}

void Resize::TriggerRefresh() {
    if (Raise.RefreshTitle) {
        Raise.RefreshTitle();
    }
}
