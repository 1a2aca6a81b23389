#pragma once

#include "BinaryStream.h"

#include <cstdio>

// Private to the core library: the open file behind a BinaryStream.
struct BinaryStream::Impl {
    Impl(std::FILE* f, bool canWrite) : file(f), writable(canWrite) {}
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
