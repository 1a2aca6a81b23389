/*
 * Wraps one path string. The constructor strips trailing slashes so Name, Parent and Child can
 * split on the last '/'. Each query calls stat again, and folder contents come from
 * FolderListing::Of. Failures store errno in lastError_ instead of throwing. Read-only streams
 * share a SharedFile descriptor, while writable streams get a descriptor of their own.
 */
#include "framework/core/FolderItem.h"

#include "framework/core/BinaryStream.h"
#include "framework/core/BinaryStreamImpl.h"
#include "framework/core/FolderListing.h"
#include "framework/core/SharedFile.h"
#include "framework/core/UniqueFd.h"

#include <QCoreApplication>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A function-local static is built on first use, whatever the order of static initialization;
// empty means no folder is set yet.
std::string& ApplicationFolderPath() {
    static std::string path;
    return path;
}

// Without a Qt application object, the link /proc/self/exe names the executable; if it cannot be
// read, the working folder is used.
std::string ExecutableFolder() {
    if (QCoreApplication::instance()) {
        return QCoreApplication::applicationDirPath().toStdString();
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path().string() : exe.parent_path().string();
}

} // namespace

FolderItem::FolderItem(std::string nativePath) : path_(std::move(nativePath)) {
    // A lone "/" is kept so the root stays addressable, and "/a/b//" becomes "/a/b".
    while (path_.size() > 1 && path_.back() == '/') {
        path_.pop_back();
    }
}

std::shared_ptr<FolderItem> FolderItem::Child(const std::string& name) const {
    return std::make_shared<FolderItem>(path_ == "/" ? "/" + name : path_ + "/" + name);
}

std::shared_ptr<FolderItem> FolderItem::Parent() const {
    auto slash = path_.rfind('/');
    if (path_ == "/" || slash == std::string::npos) {
        return nullptr;
    }
    // For "/usr" the slash is at 0, so the parent is "/"; a relative name without a slash has no
    // parent.
    return std::make_shared<FolderItem>(slash == 0 ? "/" : path_.substr(0, slash));
}

bool FolderItem::Exists() const {
    struct stat st {};
    return stat(path_.c_str(), &st) == 0;
}

bool FolderItem::Directory() const {
    struct stat st {};
    return stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void FolderItem::CreateAsFolder() {
    lastError_ = mkdir(path_.c_str(), 0755) == 0 ? 0 : errno;
}

void FolderItem::Delete() {
    // A missing path is no folder, so it goes to unlink, which then reports ENOENT.
    int rc = Directory() ? rmdir(path_.c_str()) : unlink(path_.c_str());
    lastError_ = rc == 0 ? 0 : errno;
}

int32_t FolderItem::Count() const {
    return Listing()->Count();
}

std::shared_ptr<FolderItem> FolderItem::Item(int32_t index) const {
    // One listing serves both the bounds check and the name, so a folder that changes between
    // calls cannot shift the index.
    const auto listing = Listing();
    if (index < 1 || index > listing->Count()) {
        return nullptr;
    }
    return Child(listing->Name(index));
}

std::shared_ptr<const FolderListing> FolderItem::Listing() const {
    return FolderListing::Of(path_, lastError_);
}

std::string FolderItem::Name() const {
    auto slash = path_.rfind('/');
    return slash == std::string::npos || path_ == "/" ? path_ : path_.substr(slash + 1);
}

std::string FolderItem::NativePath() const {
    return path_;
}

int64_t FolderItem::Length() const {
    struct stat st {};
    return stat(path_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

int32_t FolderItem::LastErrorCode() const {
    return lastError_;
}

std::shared_ptr<BinaryStream> FolderItem::OpenAsBinaryFile(bool writable) const {
    if (!writable) {
        auto file = SharedFile::Open(path_, lastError_);
        return file ? std::make_shared<BinaryStream>(std::make_unique<BinaryStream::Impl>(std::move(file)))
                    : nullptr;
    }
    // Opened without waiting, then looked at through the descriptor itself: the entry cannot turn
    // into a pipe between the look and the open.
    UniqueFd fd(open(path_.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        lastError_ = errno;
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // A failed fstat leaves st zeroed, so it also reports EINVAL.
        lastError_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    // Blocking mode is restored so later writes wait as usual.
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    lastError_ = 0;
    return std::make_shared<BinaryStream>(std::make_unique<BinaryStream::Impl>(std::move(fd)));
}

std::shared_ptr<FolderItem> GetFolderItem(const std::string& name) {
    std::string& folder = ApplicationFolderPath();
    if (folder.empty()) {
        folder = ExecutableFolder();
    }
    auto item = std::make_shared<FolderItem>(folder);
    return name.empty() ? item : item->Child(name);
}

void SetApplicationFolder(const std::string& path) {
    ApplicationFolderPath() = path;
}

std::shared_ptr<FolderItem> ResourcesFolder() {
    return GetFolderItem("Resources");
}
