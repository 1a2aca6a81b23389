#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_CORE
#error "BinaryStreamImpl.h is private to framework/core"
#endif

#include "framework/core/BinaryStream.h"
#include "framework/core/SharedFile.h"
#include "framework/core/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <memory>

// Private to the core library: the open file behind a BinaryStream, read and written at the
// stream's own position (pread, pwrite), so streams need no descriptor and no buffer of their own.
//
// A read-only stream reads the descriptor shared by every stream on its file (SharedFile) through
// one read-ahead buffer shared by all such streams: songs are read 2048 bytes at a time, each
// listener's chunks one after another in a batch, so a batch costs one system call per fill rather
// than one per chunk. The fill grows while the stream uses whole fills in one run of reads (a listener
// reading fast), and a run after another stream had the buffer starts with what the stream's last
// run took: a listener fed a batch at a time gets about a batch in one call, and one fed a few
// chunks at a time does not have large fills read for it and then thrown away.
struct BinaryStream::Impl {
    explicit Impl(std::shared_ptr<SharedFile> file); // read-only
    explicit Impl(UniqueFd fd);                      // writable, a descriptor of its own
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool IsOpen() const { return shared != nullptr || own.valid(); }
    int Fd() const { return shared ? shared->Fd() : own.get(); }

    // Read-only streams: up to n bytes from position on, through the shared read-ahead.
    void ReadAhead(size_t n, std::string& bytes);

    std::shared_ptr<SharedFile> shared;
    UniqueFd own;
    const bool writable;
    const uint64_t id;        // whose bytes the shared read-ahead holds
    int64_t position = 0;     // the next byte to read or write
    size_t fill = kFirstFill; // what the next fill asks for
    size_t usedOfFill = 0;    // bytes taken from the stream's latest fill
    size_t latestFill = 0;    // what the latest fill got
    size_t usedOfRun = 0;     // bytes taken since another stream last had the buffer

    // The length last read from the system, trusted by a read stream while its reads come back
    // whole, stay below it and it is fresh: a song read 2048 bytes at a time then costs no system
    // call per read for its length. A short read (cut or end), reading past it (the file grew) or
    // ten seconds' age asks the system again: a listener woken every few seconds asks once in
    // several wake-ups, not at each.
    int64_t knownLength = -1;
    std::chrono::steady_clock::time_point lengthAt{};
    static constexpr std::chrono::seconds kLengthAge{10};

    static constexpr size_t kSmallestFill = 4 * 1024;
    // A listener's first batch takes what its send buffer holds, tens of kilobytes.
    static constexpr size_t kFirstFill = 32 * 1024;
    static constexpr size_t kLargestFill = 64 * 1024;
};
