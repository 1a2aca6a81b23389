#include "framework/core/FolderListing.h"

#include "framework/core/UniqueFd.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <numeric>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string AsciiLower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

struct Found {
    std::string name;
    bool file = false;
};

// Every entry with what it is: hidden entries and entries that are no regular file by their kind in
// the folder are not looked at further; the others are looked at once, following links.
std::vector<Found> ReadFolder(const std::string& path, int32_t& error) {
    std::vector<Found> found;
    DIR* dir = opendir(path.c_str());
    if (!dir) {
        error = errno;
        return found;
    }
    const int at = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        Found f{entry->d_name};
        if (f.name == "." || f.name == "..") {
            continue;
        }
        const bool mayBeFile =
            entry->d_type == DT_REG || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
        if (f.name[0] != '.' && mayBeFile) {
            struct stat st {};
            f.file = fstatat(at, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
        }
        found.push_back(std::move(f));
    }
    closedir(dir);
    error = 0;
    return found;
}

// Listing order: letter case ignored, ties broken by the exact bytes so the order is stable. The keys
// are made once per reading: plain ASCII names compare by their lower case, others (when a name
// is not plain ASCII) decoded once each and compared as QString does without case.
std::shared_ptr<const FolderListing> Read(const std::string& path, int32_t& error) {
    std::vector<Found> found = ReadFolder(path, error);
    std::vector<size_t> order(found.size());
    std::iota(order.begin(), order.end(), size_t{0});
    if (std::all_of(found.begin(), found.end(), [](const Found& f) { return IsAscii(f.name); })) {
        std::vector<std::string> keys;
        keys.reserve(found.size());
        for (const auto& f : found) {
            keys.push_back(AsciiLower(f.name));
        }
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const int c = keys[a].compare(keys[b]);
            return c != 0 ? c < 0 : found[a].name < found[b].name;
        });
    } else {
        std::vector<QString> keys;
        keys.reserve(found.size());
        for (const auto& f : found) {
            keys.push_back(QString::fromUtf8(f.name));
        }
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const int c = QString::compare(keys[a], keys[b], Qt::CaseInsensitive);
            return c != 0 ? c < 0 : found[a].name < found[b].name;
        });
    }
    std::vector<std::string> names(1);
    std::vector<int32_t> files;
    names.reserve(found.size() + 1);
    for (size_t i : order) {
        if (found[i].file) {
            files.push_back(static_cast<int32_t>(names.size()));
        }
        names.push_back(std::move(found[i].name));
    }
    return std::make_shared<const FolderListing>(std::move(names), std::move(files));
}

// What of a folder's own state shows a change of its entries: which folder the path names, and its
// change times and size.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    off_t size = 0;

    explicit Stamp(const struct stat& st)
        : device(st.st_dev), inode(st.st_ino), modified(st.st_mtim), changed(st.st_ctim), size(st.st_size) {}
    bool operator==(const Stamp& o) const {
        return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec && size == o.size;
    }
};

// The folders read lately, each with its reading, and the system's notices of changes in them. A
// folder's time stamps alone miss a file written or emptied in place, and two changes within one
// tick of the file system's clock; the notices catch both.
class KeptListings {
  public:
    std::shared_ptr<const FolderListing> Of(const std::string& path, int32_t& error) {
        TakeNotices();
        struct stat st {};
        const bool exists = stat(path.c_str(), &st) == 0;
        if (!exists || !S_ISDIR(st.st_mode)) {
            error = exists ? ENOTDIR : errno;
            Forget(path);
            return std::make_shared<const FolderListing>(std::vector<std::string>(1), std::vector<int32_t>());
        }
        const Stamp stamp(st);
        auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.path == path; });
        if (kept != kept_.end() && kept->watch >= 0 && !kept->changed && kept->stamp == stamp) {
            error = 0;
            std::rotate(kept, kept + 1, kept_.end()); // the latest used last
            return kept_.back().listing;
        }
        if (kept == kept_.end()) {
            if (kept_.size() == kKept) {
                Unwatch(kept_.front().watch);
                kept_.erase(kept_.begin());
            }
            kept_.push_back(Kept{path, stamp, -1, false, nullptr});
            kept = kept_.end() - 1;
        }
        // Watched before it is read: a change while it is read is noticed at the next call.
        const int watch = notices_ ? inotify_add_watch(notices_.get(), path.c_str(), kChanges) : -1;
        if (kept->watch >= 0 && kept->watch != watch) {
            Unwatch(kept->watch);
        }
        kept->watch = watch;
        kept->stamp = stamp;
        kept->changed = false;
        kept->listing = Read(path, error);
        if (error != 0) {
            auto listing = kept->listing;
            Forget(path);
            return listing;
        }
        return kept->listing;
    }

  private:
    static constexpr size_t kKept = 4;
    static constexpr uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                         IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

    struct Kept {
        std::string path;
        Stamp stamp;
        int watch = -1;
        bool changed = false;
        std::shared_ptr<const FolderListing> listing;
    };

    void TakeNotices() {
        if (!notices_) {
            return;
        }
        alignas(inotify_event) char buffer[16 * 1024];
        for (ssize_t n; (n = read(notices_.get(), buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                for (auto& k : kept_) {
                    // Notices lost to a full queue may have been about any folder.
                    if (k.watch == event->wd || (event->mask & IN_Q_OVERFLOW) != 0) {
                        k.changed = true;
                    }
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    void Forget(const std::string& path) {
        auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.path == path; });
        if (kept != kept_.end()) {
            const int watch = kept->watch;
            kept_.erase(kept);
            Unwatch(watch);
        }
    }

    // A watch goes once no kept folder uses it (two paths may name one folder).
    void Unwatch(int watch) {
        const bool used =
            std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.watch == watch; });
        if (watch >= 0 && !used && notices_) {
            inotify_rm_watch(notices_.get(), watch);
        }
    }

    UniqueFd notices_{inotify_init1(IN_NONBLOCK | IN_CLOEXEC)};
    std::vector<Kept> kept_;
};

} // namespace

std::shared_ptr<const FolderListing> FolderListing::Of(const std::string& path, int32_t& error) {
    static KeptListings kept;
    return kept.Of(path, error);
}

FolderListing::FolderListing(std::vector<std::string> names, std::vector<int32_t> files)
    : names_(std::move(names)), files_(std::move(files)) {
    if (names_.empty()) {
        names_.emplace_back();
    }
}

bool FolderListing::IsFile(int32_t i) const {
    return std::binary_search(files_.begin(), files_.end(), i);
}
