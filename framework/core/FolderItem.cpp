#include "framework/core/FolderItem.h"

#include "framework/core/BinaryStream.h"
#include "framework/core/BinaryStreamImpl.h"
#include "framework/core/SharedFile.h"
#include "framework/core/UniqueFd.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string& ApplicationFolderPath() {
    static std::string path;
    return path;
}

std::string ExecutableFolder() {
    if (QCoreApplication::instance()) {
        return QCoreApplication::applicationDirPath().toStdString();
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path().string() : exe.parent_path().string();
}

// Letter case ignored as QString does it; for names of plain ASCII that is ASCII's own lower case.
int CompareAsciiIgnoringCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca - cb;
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Names in listing order: letter case ignored, ties broken by the exact bytes so the order is stable.
// A folder of thousands of entries is read at every choice of a song, so the sort avoids decoding
// names over and over: plain ASCII names compare as they are, others are decoded once each.
std::vector<std::string> Listing(const std::string& folder, int32_t& error) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        error = errno;
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    closedir(dir);
    error = 0;
    if (std::all_of(names.begin(), names.end(), IsAscii)) {
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            const int c = CompareAsciiIgnoringCase(a, b);
            return c != 0 ? c < 0 : a < b;
        });
        return names;
    }
    std::vector<std::pair<QString, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& name : names) {
        keyed.emplace_back(QString::fromUtf8(name), std::move(name));
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int c = QString::compare(a.first, b.first, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.second < b.second;
    });
    names.clear();
    for (auto& entry : keyed) {
        names.push_back(std::move(entry.second));
    }
    return names;
}

} // namespace

FolderItem::FolderItem(std::string nativePath) : path_(std::move(nativePath)) {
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
    int rc = Directory() ? rmdir(path_.c_str()) : unlink(path_.c_str());
    lastError_ = rc == 0 ? 0 : errno;
}

int32_t FolderItem::Count() const {
    return static_cast<int32_t>(Listing(path_, lastError_).size());
}

std::shared_ptr<FolderItem> FolderItem::Item(int32_t index) const {
    auto names = Listing(path_, lastError_);
    if (index < 1 || static_cast<size_t>(index) > names.size()) {
        return nullptr;
    }
    return Child(names[static_cast<size_t>(index) - 1]);
}

std::vector<std::string> FolderItem::ItemNames() const {
    auto names = Listing(path_, lastError_);
    names.insert(names.begin(), std::string());
    return names;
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
        lastError_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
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
