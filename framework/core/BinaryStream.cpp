/*
 * Reads and writes a file at a position each stream keeps itself, using pread and pwrite so that
 * no shared file offset is involved. Writable streams own their descriptor and read it directly.
 * Read-only streams go through ReadAhead, which serves them from one buffer shared by the whole
 * process and refilled for whichever stream asks next. Length caches the fstat size for read-only
 * streams, and any short read or write drops that cache.
 */
#include "framework/core/BinaryStream.h"

#include "framework/core/BinaryStreamImpl.h"
#include "framework/core/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The read-ahead shared by every read-only stream: the bytes of one stream's file from `start` on.
struct SharedReadAhead {
    uint64_t owner = 0; // a stream's id; 0 none
    int64_t start = 0;
    size_t size = 0;
    // Allocated once at the largest fill size, so no fill can overrun it.
    std::unique_ptr<char[]> bytes = std::make_unique<char[]>(BinaryStream::Impl::kLargestFill);
};

SharedReadAhead& ReadAheadBuffer() {
    static SharedReadAhead buffer;
    return buffer;
}

// Starts at 1, so no stream ever has the id 0 that marks the buffer as owned by none.
uint64_t NextStreamId() {
    static uint64_t last = 0;
    return ++last;
}

} // namespace

BinaryStream::Impl::Impl(std::shared_ptr<SharedFile> file)
    : shared(std::move(file)), writable(false), id(NextStreamId()) {}

BinaryStream::Impl::Impl(UniqueFd fd) : own(std::move(fd)), writable(true), id(NextStreamId()) {}

void BinaryStream::Impl::ReadAhead(size_t n, std::string& bytes) {
    auto& ahead = ReadAheadBuffer();
    bytes.clear();
    bytes.reserve(n);
    while (bytes.size() < n) {
        // Bytes already in the buffer are used only when this stream filled it and the position
        // lies inside it; after a seek outside it, or after another stream's fill, the file is
        // read again.
        if (ahead.owner == id && position >= ahead.start &&
            position < ahead.start + static_cast<int64_t>(ahead.size)) {
            const auto offset = static_cast<size_t>(position - ahead.start);
            const size_t take = std::min(n - bytes.size(), ahead.size - offset);
            bytes.append(ahead.bytes.get() + offset, take);
            position += static_cast<int64_t>(take);
            usedOfFill += take;
            usedOfRun += take;
            continue;
        }
        // Within a run of reads a whole fill used means more is wanted: the next is larger. A run
        // that another stream interrupted starts with what the stream's last run took, so a
        // listener fed in batches gets about a batch's bytes in one call.
        if (latestFill > 0) {
            if (ahead.owner == id && usedOfFill >= latestFill) {
                // For example, a fill of F bytes that was taken in full gives 2F next, up to
                // kLargestFill.
                fill = std::min(fill * 2, kLargestFill);
            } else {
                fill = std::clamp(usedOfRun, kSmallestFill, kLargestFill);
                usedOfRun = 0;
            }
        }
        ssize_t r;
        do {
            r = ::pread(Fd(), ahead.bytes.get(), fill, position);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            const int error = errno;
            ahead.owner = 0;
            if (!bytes.empty()) {
                break; // the bytes before the fault are given; the next read reports it
            }
            throw IOException("The file could not be read", error);
        }
        ahead.owner = id;
        ahead.start = position;
        ahead.size = static_cast<size_t>(r);
        // A short fill near the end of the file counts as the whole fill, so taking all of it also
        // doubles the next one.
        latestFill = ahead.size;
        usedOfFill = 0;
        if (r == 0) {
            break; // the end
        }
    }
}

BinaryStream::BinaryStream(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

BinaryStream::~BinaryStream() = default;

std::string BinaryStream::Read(int32_t n) {
    std::string bytes;
    Read(n, bytes);
    return bytes;
}

void BinaryStream::Read(int32_t n, std::string& bytes) {
    if (!d->IsOpen() || n <= 0) {
        bytes.clear();
        return;
    }
    if (d->writable) {
        bytes.assign(static_cast<size_t>(n), '\0');
        ssize_t r;
        do {
            r = ::pread(d->Fd(), bytes.data(), bytes.size(), d->position);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            const int error = errno;
            bytes.clear();
            throw IOException("The file could not be read", error);
        }
        bytes.resize(static_cast<size_t>(r));
        d->position += r;
    } else {
        d->ReadAhead(static_cast<size_t>(n), bytes);
    }
    // A short read is the end or a cut: the length is asked again.
    if (bytes.size() < static_cast<size_t>(n)) {
        d->knownLength = -1;
    }
}

void BinaryStream::Write(const std::string& bytes) {
    if (!d->IsOpen() || !d->writable) {
        throw IOException("The stream is not open for writing");
    }
    // Cleared first, so Length stats the file again even when the write then throws.
    d->knownLength = -1;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::pwrite(d->Fd(), bytes.data() + done, bytes.size() - done, d->position);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes would loop forever, so it is reported as EIO.
        if (w <= 0) {
            throw IOException("The file could not be written", w < 0 ? errno : EIO);
        }
        done += static_cast<size_t>(w);
        d->position += w;
    }
}

int64_t BinaryStream::Length() const {
    if (!d->IsOpen()) {
        return 0;
    }
    const auto now = std::chrono::steady_clock::now();
    // The cached length is used only for read-only streams, only while the position is still
    // before it, and only while it is younger than kLengthAge; a reader that reaches the cached
    // end always stats again, so a file that is still growing is seen.
    if (!d->writable && d->knownLength >= 0 && d->position < d->knownLength &&
        now - d->lengthAt < Impl::kLengthAge) {
        return d->knownLength;
    }
    struct stat st {};
    const int64_t length = fstat(d->Fd(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    d->knownLength = length;
    d->lengthAt = now;
    return length;
}

int64_t BinaryStream::Position() const {
    return d->IsOpen() ? d->position : 0;
}

void BinaryStream::SetPosition(int64_t position) {
    if (d->IsOpen()) {
        // Negative positions clamp to 0; positions past the end are kept as they are, and reads
        // there return no bytes.
        d->position = std::max<int64_t>(position, 0);
    }
}

bool BinaryStream::EOF() const {
    return !d->IsOpen() || Position() >= Length();
}

void BinaryStream::Close() {
    d->shared.reset();
    d->own.reset();
}
