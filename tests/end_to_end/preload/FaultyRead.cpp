// Preloaded into the built program by the fault tests: pread of the files named in
// FAULTY_READ_FILES (full paths, separated by ':') gives their bytes up to FAULTY_READ_AFTER and
// fails with EIO from there on, as a bad sector does: a read that reaches the bad spot returns the
// bytes before it, the next read fails.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

using Pread = ssize_t (*)(int, void*, size_t, off_t);

Pread Real(const char* name) {
    return reinterpret_cast<Pread>(dlsym(RTLD_NEXT, name));
}

// How many bytes of the file behind fd may be read; -1 for every file but the faulty ones.
long long Readable(int fd) {
    const char* files = std::getenv("FAULTY_READ_FILES");
    const char* after = std::getenv("FAULTY_READ_AFTER");
    if (!files || !after) {
        return -1;
    }
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) {
        return -1;
    }
    path[n] = '\0';
    const std::string list = std::string(":") + files + ":";
    if (list.find(std::string(":") + path + ":") == std::string::npos) {
        return -1;
    }
    return std::atoll(after);
}

ssize_t Faulty(Pread real, int fd, void* buf, size_t count, off_t offset) {
    const long long readable = Readable(fd);
    if (readable >= 0) {
        if (offset >= readable) {
            errno = EIO;
            return -1;
        }
        if (static_cast<long long>(offset) + static_cast<long long>(count) > readable) {
            count = static_cast<size_t>(readable - offset);
        }
    }
    return real(fd, buf, count, offset);
}

} // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) noexcept {
    static const Pread real = Real("pread");
    return Faulty(real, fd, buf, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset) noexcept {
    static const Pread real = Real("pread64");
    return Faulty(real, fd, buf, count, offset);
}
