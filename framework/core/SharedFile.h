#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_CORE
#error "SharedFile.h is private to framework/core"
#endif

#include "framework/core/UniqueFd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

// One read-only descriptor per file in use, shared by every read stream on that file: ten thousand
// listeners of a few songs hold a few descriptors, not ten thousand. Files are told apart by device
// and inode, so a file replaced on disk is opened anew for new readers while the old one's readers
// keep theirs. Closed when the last stream lets go.
class SharedFile {
  public:
    // The open file at `path`: the descriptor already shared for that very file (still readable
    // there), or a new one. Nil when it cannot be opened or is no regular file (after following
    // links); `error` then holds the system's reason (EISDIR for a folder, EINVAL for anything else
    // that is no regular file), 0 otherwise. Never blocks on a pipe or a device.
    static std::shared_ptr<SharedFile> Open(const std::string& path, int32_t& error);

    SharedFile(UniqueFd fd, dev_t device, ino_t inode);
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    int Fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;
    dev_t device_;
    ino_t inode_;
};
