/*
 * Test data helpers. Mp3Bytes pipes sox into lame and keeps each MP3 per (seconds, hz) for the
 * rest of the process, and WriteSongs writes numbered songs from those bytes. RandomBytes gives
 * noise that is the same for the same seed. LettersPlayed reads a stream built from single-letter
 * songs back as the letters in play order.
 */
#include "tests/support/SongFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>

std::string Mp3Bytes(int seconds, int hz) {
    static std::map<std::pair<int, int>, std::string> cache;
    auto key = std::make_pair(seconds, hz);
    if (auto it = cache.find(key); it != cache.end()) {
        return it->second;
    }
    std::string command = "sox -q -n -r 44100 -c 2 -t wav - synth " + std::to_string(seconds) + " sine " +
                          std::to_string(hz) + " 2>/dev/null | lame --quiet -b 128 - - 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("cannot run sox and lame");
    }
    std::string bytes;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        bytes.append(buffer, n);
    }
    // A failing pipeline, or output under 1000 bytes, throws before anything is cached, so a later
    // call tries again.
    if (pclose(pipe) != 0 || bytes.size() < 1000) {
        throw std::runtime_error("sox and lame made no MP3 (are they installed?)");
    }
    return cache[key] = bytes;
}

void WriteSongs(const std::string& folder, int count, int seconds) {
    std::filesystem::create_directories(folder);
    for (int i = 1; i <= count; ++i) {
        // Each song gets its own tone (440 Hz for song 1, 660 Hz for song 2), so no two songs
        // share bytes.
        std::string bytes = Mp3Bytes(seconds, 220 * (i + 1));
        std::ofstream out(folder + "/Song " + std::to_string(i) + ".mp3", std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write a song into " + folder);
        }
    }
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return s;
}

std::string LettersPlayed(const std::string& body, size_t songSize) {
    std::string letters;
    // Only whole songs are read, and a shorter tail is ignored: with songSize 3, the body
    // "AAABBBC" gives "AB".
    for (size_t at = 0; at + songSize <= body.size(); at += songSize) {
        const std::string song = body.substr(at, songSize);
        // A block that is not one repeated byte ends the reading with "?": with size 3, "AAABBA"
        // gives "A?".
        if (song != std::string(songSize, song[0])) {
            return letters + "?";
        }
        letters += song[0];
    }
    return letters;
}
