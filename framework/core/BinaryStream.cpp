#include "BinaryStream.h"

#include "BinaryStreamImpl.h"
#include "Exceptions.h"

#include <cerrno>
#include <sys/stat.h>

BinaryStream::BinaryStream(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

BinaryStream::~BinaryStream() = default;

std::string BinaryStream::Read(int32_t n) {
    if (!d->file || n <= 0) {
        return "";
    }
    std::string bytes(static_cast<size_t>(n), '\0');
    size_t got = std::fread(bytes.data(), 1, bytes.size(), d->file);
    if (got < bytes.size() && std::ferror(d->file)) {
        int error = errno;
        std::clearerr(d->file);
        throw IOException("The file could not be read", error);
    }
    bytes.resize(got);
    return bytes;
}

void BinaryStream::Write(const std::string& bytes) {
    if (!d->file || !d->writable) {
        throw IOException("The stream is not open for writing");
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), d->file) != bytes.size() || std::fflush(d->file) != 0) {
        throw IOException("The file could not be written", errno);
    }
}

int64_t BinaryStream::Length() const {
    if (!d->file) {
        return 0;
    }
    // Only written bytes need flushing; flushing a read stream would throw away what it read ahead.
    if (d->writable) {
        std::fflush(d->file);
    }
    struct stat st {};
    return fstat(fileno(d->file), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

int64_t BinaryStream::Position() const {
    return d->file ? static_cast<int64_t>(ftello(d->file)) : 0;
}

void BinaryStream::SetPosition(int64_t position) {
    if (d->file) {
        fseeko(d->file, static_cast<off_t>(position < 0 ? 0 : position), SEEK_SET);
    }
}

bool BinaryStream::EOF() const {
    return !d->file || Position() >= Length();
}

void BinaryStream::Close() {
    if (d->file) {
        std::fclose(d->file);
        d->file = nullptr;
    }
}
