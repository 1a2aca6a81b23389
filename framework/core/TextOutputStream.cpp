/*
 * Writes a text file all at once. Create makes a temporary file beside the target with mkstemp,
 * Write appends to it, and Close flushes, fsyncs and closes it, renames it over the target, then
 * fsyncs the folder. A write error is kept in Impl::error and reported only by Close, which then
 * deletes the temporary file. A stream dropped while an exception is in flight is not closed: its
 * temporary file is deleted and the target stays as it was. RemoveLeftovers deletes the temporary
 * files that earlier runs left behind.
 */
#include "framework/core/TextOutputStream.h"

#include "framework/core/Exceptions.h"
#include "framework/core/FolderItem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The folder that holds f, as a path.
std::string FolderOf(const FolderItem& f) {
    auto parent = f.Parent();
    // An item with no parent uses the current directory.
    return parent ? parent->NativePath() : ".";
}

// The temporary files of f begin with this and end with six characters of mkstemp's choice.
std::string TempPrefix(const FolderItem& f) {
    // E.g. "notes.txt" gives temporaries named ".notes.txt.XXXXXX".
    return "." + f.Name() + ".";
}

IOException Failure(const std::string& path, const char* what, int error) {
    return IOException("\"" + path + "\" " + what + ": " + SystemErrorText(error), error);
}

} // namespace

// The text goes to a temporary file beside the target, which is renamed over the target only once
// it is complete and on disk: a crash or a full disk never leaves the old file half overwritten.
struct TextOutputStream::Impl {
    ~Impl() {
        // A file still open here means Close never ran, so the half-written temporary file is
        // removed.
        if (file) {
            std::fclose(file);
            unlink(tempPath.c_str());
        }
    }
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::FILE* file = nullptr;
    std::string tempPath;
    std::string targetPath;
    std::string folderPath;
    int error = 0;
};

TextOutputStream::TextOutputStream(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

TextOutputStream::~TextOutputStream() {
    // An exception in flight means the stream is being abandoned, so the file is not published.
    if (d->file && std::uncaught_exceptions() == 0) {
        try {
            Close();
        } catch (const std::exception&) {
            // A destructor cannot report; the old file stays as it was.
        }
    }
}

std::shared_ptr<TextOutputStream> TextOutputStream::Create(const std::shared_ptr<FolderItem>& f) {
    auto impl = std::make_unique<Impl>();
    impl->targetPath = Deref(f).NativePath();
    struct stat st {};
    if (stat(impl->targetPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw Failure(impl->targetPath, "is a folder", EISDIR);
    }
    const std::string folder = FolderOf(*f);
    impl->folderPath = folder;
    // In the root folder this avoids a "//" prefix.
    std::string pattern = (folder == "/" ? "" : folder) + "/" + TempPrefix(*f) + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        throw Failure(impl->targetPath, "could not be created", errno);
    }
    impl->tempPath = name.data();
    // mkstemp creates the file readable only by its owner; 0644 gives it ordinary file
    // permissions.
    if (fchmod(fd, 0644) != 0) {
        int error = errno;
        close(fd);
        unlink(impl->tempPath.c_str());
        throw Failure(impl->targetPath, "could not be created", error);
    }
    impl->file = fdopen(fd, "wb");
    if (!impl->file) {
        int error = errno;
        close(fd);
        unlink(impl->tempPath.c_str());
        throw Failure(impl->targetPath, "could not be created", error);
    }
    return std::make_shared<TextOutputStream>(std::move(impl));
}

void TextOutputStream::Write(const std::string& text) {
    if (!d->file) {
        throw IOException("The text file is closed");
    }
    // Only the first error is kept; later writes are still attempted. An errno of 0 is recorded as
    // EIO.
    if (std::fwrite(text.data(), 1, text.size(), d->file) != text.size() && d->error == 0) {
        d->error = errno ? errno : EIO;
    }
}

void TextOutputStream::WriteLine(const std::string& line) {
    // Each line ends with a single CR.
    Write(line + "\r");
}

void TextOutputStream::Close() {
    if (!d->file) {
        return;
    }
    int error = d->error;
    // Every step runs even after an earlier failure, but only the first error is kept. The rename
    // happens only if all steps succeeded, so a failed write never replaces the target.
    if (std::fflush(d->file) != 0 && error == 0) {
        error = errno;
    }
    if (fsync(fileno(d->file)) != 0 && error == 0) {
        error = errno;
    }
    if (std::fclose(d->file) != 0 && error == 0) {
        error = errno;
    }
    d->file = nullptr;
    if (error == 0 && std::rename(d->tempPath.c_str(), d->targetPath.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(d->tempPath.c_str());
        throw Failure(d->targetPath, "could not be written", error);
    }
    // The rename itself reaches the disk only with its folder.
    int folder = open(d->folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // This failure comes after the rename, so the new text is already in place; only its
    // durability is unconfirmed.
    if (folder < 0 || fsync(folder) != 0) {
        error = errno;
    }
    if (folder >= 0) {
        close(folder);
    }
    if (error != 0) {
        throw Failure(d->targetPath, "was written, but its folder could not be synced", error);
    }
}

int32_t TextOutputStream::RemoveLeftovers(const std::shared_ptr<FolderItem>& f) {
    const std::string folder = FolderOf(Deref(f));
    const std::string prefix = TempPrefix(*f);
    const size_t length = prefix.size() + 6; // mkstemp's XXXXXX
    int32_t removed = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return 0;
    }
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // A name matches only with the exact prefix plus six characters. Names that could not be
        // unlinked are not counted, and an unreadable folder gives 0.
        if (name.size() == length && name.compare(0, prefix.size(), prefix) == 0 &&
            unlinkat(dirfd(dir), e->d_name, 0) == 0) {
            ++removed;
        }
    }
    closedir(dir);
    return removed;
}
