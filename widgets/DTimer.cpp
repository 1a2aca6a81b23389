/*
 * A one-shot timer that closes its list's double-click window when it fires, then stops itself.
 */
#include "widgets/DTimer.h"

#include "framework/core/Exceptions.h"
#include "widgets/ListVas.h"

void DTimer::Event_Action() {
    Deref(List.lock()).RemoveDouble();
    SetMode(0);
}

void DTimer::Init(const std::shared_ptr<ListVas>& list) {
    SetPeriod(500);
    SetMode(1);
    List = list;
}
