/*
 * Adds one to seconds each time the timer fires.
 */
#include "app/streaming/DownloadTimer.h"

void DownloadTimer::Event_Action() {
    seconds = seconds + 1;
}
