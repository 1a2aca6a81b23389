/*
 * Keeps one process-wide list and a flag: Add appends only while recording, Start clears then
 * records, Stop keeps the list readable through Calls, and Clear empties it without touching the
 * flag.
 */
#include "framework/gui/GraphicsRecorder.h"

namespace {
bool recording = false;
std::vector<GraphicsCall>& Log() {
    static std::vector<GraphicsCall> calls;
    return calls;
}
} // namespace

void GraphicsRecorder::Start() {
    Log().clear();
    recording = true;
}

void GraphicsRecorder::Stop() {
    recording = false;
}

bool GraphicsRecorder::Recording() {
    return recording;
}

const std::vector<GraphicsCall>& GraphicsRecorder::Calls() {
    return Log();
}

void GraphicsRecorder::Clear() {
    Log().clear();
}

void GraphicsRecorder::Add(GraphicsCall call) {
    if (recording) {
        Log().push_back(std::move(call));
    }
}
