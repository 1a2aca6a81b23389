#pragma once

#include "framework/core/Timer.h"

#include <memory>

class ListVas;

// The list's double-click window: fires once, 500 ms after the last click on a row, and closes it.
class DTimer : public Timer {
  public:
    // Held weakly: the list owns its timer.
    std::weak_ptr<ListVas> List;

    void Event_Action() override;
    // Starts the 500 ms window for `list`.
    void Init(const std::shared_ptr<ListVas>& list);
};
