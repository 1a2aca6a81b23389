#include "framework/core/TextOutputStream.h"

#include "framework/core/Exceptions.h"
#include "framework/core/FolderItem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The text goes to a temporary file beside the target, which is renamed over the target only once
// it is complete and on disk: a crash or a full disk never leaves the old file half overwritten.
struct TextOutputStream::Impl {
    ~Impl() {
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
    int error = 0;
};

TextOutputStream::TextOutputStream(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

TextOutputStream::~TextOutputStream() {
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
        throw IOException("\"" + impl->targetPath + "\" is a folder", EISDIR);
    }
    auto parent = f->Parent();
    std::string folder = parent ? parent->NativePath() : ".";
    std::string pattern = (folder == "/" ? "" : folder) + "/." + f->Name() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        int error = errno;
        throw IOException("\"" + impl->targetPath + "\" could not be created", error);
    }
    fchmod(fd, 0644);
    impl->tempPath = name.data();
    impl->file = fdopen(fd, "wb");
    if (!impl->file) {
        int error = errno;
        close(fd);
        unlink(impl->tempPath.c_str());
        throw IOException("\"" + impl->targetPath + "\" could not be created", error);
    }
    return std::make_shared<TextOutputStream>(std::move(impl));
}

void TextOutputStream::Write(const std::string& text) {
    if (!d->file) {
        throw IOException("The text file is closed");
    }
    if (std::fwrite(text.data(), 1, text.size(), d->file) != text.size() && d->error == 0) {
        d->error = errno ? errno : EIO;
    }
}

void TextOutputStream::WriteLine(const std::string& line) {
    Write(line + "\r");
}

void TextOutputStream::Close() {
    if (!d->file) {
        return;
    }
    int error = d->error;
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
        throw IOException("\"" + d->targetPath + "\" could not be written", error);
    }
}
