#pragma once

#include "framework/core/Timer.h"

#include <cstdint>

// The seconds counter of one listener, read by the main window's tick to show the listener's rate.
class DownloadTimer : public Timer {
  public:
    // Whole seconds since the connection, or since the socket last reset its byte count.
    int32_t seconds = 0;
    // The socket's id, kept for reference.
    int64_t id = 0;

    void Event_Action() override;
};
