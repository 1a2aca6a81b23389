#include "framework/core/BinaryStream.h"

#include "framework/core/BinaryStreamImpl.h"
#include "framework/core/Exceptions.h"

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
    // A short read is the end or a cut: the length is asked again.
    d->readTo += static_cast<int64_t>(got);
    if (got < static_cast<size_t>(n)) {
        d->knownLength = -1;
    }
    return bytes;
}

void BinaryStream::Write(const std::string& bytes) {
    if (!d->file || !d->writable) {
        throw IOException("The stream is not open for writing");
    }
    d->knownLength = -1;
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
    const auto now = std::chrono::steady_clock::now();
    if (!d->writable && d->knownLength >= 0 && d->readTo < d->knownLength &&
        now - d->lengthAt < Impl::kLengthAge) {
        return d->knownLength;
    }
    struct stat st {};
    const int64_t length = fstat(fileno(d->file), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    d->knownLength = length;
    d->lengthAt = now;
    return length;
}

int64_t BinaryStream::Position() const {
    return d->file ? static_cast<int64_t>(ftello(d->file)) : 0;
}

void BinaryStream::SetPosition(int64_t position) {
    if (d->file) {
        fseeko(d->file, static_cast<off_t>(position < 0 ? 0 : position), SEEK_SET);
        d->readTo = position < 0 ? 0 : position;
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
