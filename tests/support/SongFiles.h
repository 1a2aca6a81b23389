#pragma once

#include <cstddef>
#include <string>

// Real MP3 files for tests, encoded once per process with sox and lame (a sine tone per song).
// The bytes of a song `seconds` long with a tone of `hz`.
std::string Mp3Bytes(int seconds = 2, int hz = 440);
// Makes `folder` (when missing) and writes `count` songs into it: "Song 1.mp3", "Song 2.mp3"...
void WriteSongs(const std::string& folder, int count, int seconds = 2);
// `n` bytes of no format, the same for the same seed: a song that is only streamed, never decoded,
// whose every byte a listener must receive in order.
std::string RandomBytes(size_t n, unsigned seed);

// Songs of one letter each (`songSize` bytes of it) let a stream read as the order it played them:
// "CDAB" for whole songs of C, D, A and B; a "?" marks bytes that are no whole song.
constexpr size_t kLetterSong = 3000;
std::string LettersPlayed(const std::string& body, size_t songSize = kLetterSong);
