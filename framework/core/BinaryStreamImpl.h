#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_CORE
#error "BinaryStreamImpl.h is private to framework/core"
#endif

#include "framework/core/BinaryStream.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

// Private to the core library: the open file behind a BinaryStream.
struct BinaryStream::Impl {
    Impl(std::FILE* f, bool canWrite) : file(f), writable(canWrite) {
        // Songs are read 2048 bytes at a time: one system call per eight reads.
        if (file && !writable) {
            std::setvbuf(file, nullptr, _IOFBF, 16 * 1024);
        }
    }
    ~Impl() {
        if (file) {
            std::fclose(file);
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::FILE* file = nullptr;
    bool writable = false;

    // The length last read from the system, trusted by a read stream while its reads come back
    // whole, stay below it and it is fresh: a song read 2048 bytes at a time then costs no system
    // call per read for its length. A short read (cut or end), reading past it (the file grew) or
    // a second's age asks the system again.
    int64_t knownLength = -1;
    int64_t readTo = 0; // bytes read from the start, while reads go forward from a known position
    std::chrono::steady_clock::time_point lengthAt{};
    static constexpr std::chrono::seconds kLengthAge{1};
};
