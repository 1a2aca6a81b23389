#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Shows `text` in a modal message box with an OK button and returns when it is dismissed. CR, LF
// or CR LF in the text break lines. Under the test seam the text is recorded instead.
void MsgBox(const std::string& text);
// The system alert sound.
void Beep();

// Test seam: while on, MsgBox records its text instead of showing a box, and Beep counts.
void SetMsgBoxRecording(bool on);
const std::vector<std::string>& RecordedMsgBoxes();
void ClearRecordedMsgBoxes();
int32_t BeepCount();
