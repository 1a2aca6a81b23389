/*
 * Reads a file byte by byte through a C stdio FILE held in Impl. Open rejects folders and paths
 * that cannot be opened with an IOException carrying errno. Every read goes through Impl::Next, so
 * a read error becomes an exception instead of looking like the end. ReadLine, ReadAll and EOF
 * share one file position, and EOF peeks one byte and pushes it back. After Close the FILE pointer
 * is null, so readers return "" and EOF returns true.
 */
#include "framework/core/TextInputStream.h"

#include "framework/core/Exceptions.h"
#include "framework/core/FolderItem.h"

#include <cerrno>
#include <sys/stat.h>
#include <utility>

struct TextInputStream::Impl {
    Impl(std::FILE* f, std::string p) : file(f), path(std::move(p)) {}
    ~Impl() {
        if (file) {
            std::fclose(file);
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // The next byte, or -1 at the end; a read error throws.
    int Next() {
        int c = std::getc(file);
        // getc returns a negative value both at the end and on an error, and ferror tells the two
        // apart. errno is taken at once, before other calls run. Clearing the error flag lets a
        // later read try again.
        if (c < 0 && std::ferror(file)) {
            int error = errno;
            std::clearerr(file);
            throw IOException("\"" + path + "\" could not be read: " + SystemErrorText(error), error);
        }
        return c;
    }

    std::FILE* file = nullptr;
    std::string path;
};

TextInputStream::TextInputStream(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

TextInputStream::~TextInputStream() = default;

std::shared_ptr<TextInputStream> TextInputStream::Open(const std::shared_ptr<FolderItem>& f) {
    std::string path = Deref(f).NativePath();
    struct stat st {};
    // On POSIX systems a folder can be opened for reading, so folders are refused first with
    // EISDIR.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw IOException("\"" + path + "\" is a folder, not a text file: " + SystemErrorText(EISDIR),
                          EISDIR);
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        int error = errno;
        throw IOException("\"" + path + "\" could not be opened: " + SystemErrorText(error), error);
    }
    return std::make_shared<TextInputStream>(std::make_unique<Impl>(file, path));
}

std::string TextInputStream::ReadLine() {
    std::string line;
    if (!d->file) {
        return line;
    }
    for (int c = d->Next(); c >= 0; c = d->Next()) {
        if (c == '\n') {
            break;
        }
        if (c == '\r') {
            int next = d->Next();
            // One LF right after a CR is consumed, so CR LF ends the line only once. Any other
            // byte is pushed back. E.g. "a\r\rb" reads as "a", "", "b".
            if (next >= 0 && next != '\n') {
                std::ungetc(next, d->file);
            }
            break;
        }
        line += static_cast<char>(c);
    }
    return line;
}

std::string TextInputStream::ReadAll() {
    std::string text;
    if (!d->file) {
        return text;
    }
    for (int c = d->Next(); c >= 0; c = d->Next()) {
        text += static_cast<char>(c);
    }
    return text;
}

bool TextInputStream::EOF() {
    if (!d->file) {
        return true;
    }
    // Peeking reads a byte, so a read error can throw from here too.
    int c = d->Next();
    if (c < 0) {
        return true;
    }
    std::ungetc(c, d->file);
    return false;
}

void TextInputStream::Close() {
    if (d->file) {
        std::fclose(d->file);
        // Nulling the pointer makes later reads return empty and keeps Impl's destructor from
        // closing the file twice.
        d->file = nullptr;
    }
}
