#pragma once

#include <string>

// Real MP3 files for tests, encoded once per process with sox and lame (a sine tone per song).
// The bytes of a song `seconds` long with a tone of `hz`.
std::string Mp3Bytes(int seconds = 2, int hz = 440);
// Makes `folder` (when missing) and writes `count` songs into it: "Song 1.mp3", "Song 2.mp3"...
void WriteSongs(const std::string& folder, int count, int seconds = 2);
