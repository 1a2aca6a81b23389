#include "framework/core/SharedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using Key = std::pair<dev_t, ino_t>;

// The files open for streams now; each removes itself when its last stream goes.
std::map<Key, std::weak_ptr<SharedFile>>& OpenFiles() {
    static std::map<Key, std::weak_ptr<SharedFile>> files;
    return files;
}

} // namespace

std::shared_ptr<SharedFile> SharedFile::Open(const std::string& path, int32_t& error) {
    auto& files = OpenFiles();
    struct stat st {};
    // A file already open is shared without a descriptor more (a listener still gets its song at
    // the descriptor limit), once the path still names it and it may still be read.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (auto it = files.find({st.st_dev, st.st_ino}); it != files.end()) {
            if (auto shared = it->second.lock();
                shared && faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0) {
                error = 0;
                return shared;
            }
        }
    }
    // Opened without waiting, then looked at through the descriptor itself: the entry cannot turn
    // into a pipe between the look and the open.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        error = errno;
        return nullptr;
    }
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    error = 0;
    auto& slot = files[{st.st_dev, st.st_ino}];
    if (auto shared = slot.lock()) {
        return shared; // opened under another name meanwhile: the new descriptor goes
    }
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    auto shared = std::make_shared<SharedFile>(std::move(fd), st.st_dev, st.st_ino);
    slot = shared;
    return shared;
}

SharedFile::SharedFile(UniqueFd fd, dev_t device, ino_t inode)
    : fd_(std::move(fd)), device_(device), inode_(inode) {}

SharedFile::~SharedFile() {
    auto& files = OpenFiles();
    if (auto it = files.find({device_, inode_}); it != files.end() && it->second.expired()) {
        files.erase(it);
    }
}
