#pragma once

#include "BinaryStream.h"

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
};
