#include "framework/core/TCPSocket.h"

#include "framework/core/PortListener.h"
#include "framework/core/Runtime.h"
#include "framework/core/SocketEventQueue.h"
#include "framework/core/TCPSocketImpl.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// ---- Impl: the connection's input and output paths ----

TCPSocket::Impl::~Impl() {
    StopListening();
    Release();
}

void TCPSocket::Impl::Accepted(int acceptedFd, const std::string& peerAddress) {
    listener = nullptr;
    auto keep = owner->weak_from_this().lock(); // a handler may drop the program's last reference
    fd = acceptedFd;
    state = State::Connected;
    remoteAddress = peerAddress;
    // Writes are gathered by the layer, so what is sent should leave at once: the header, a
    // timer's write, the last held bytes of a dispatch.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    channel.emplace(fd, [this](Channel::Ready ready) { OnReady(ready); });
    if (auto* queue = SocketEventQueue::Current()) {
        // Not watched, the socket never hears from the peer, as with a dead descriptor.
        channel->Watch(queue->Channels());
    }
    RaiseEvent([this] { owner->Event_Connected(); });
}

void TCPSocket::Impl::ListenerGone() {
    listener = nullptr;
    state = State::Idle;
}

void TCPSocket::Impl::OnReady(Channel::Ready ready) {
    // Held while its handlers run: a handler may drop the program's last reference.
    auto keep = owner->weak_from_this().lock();
    if (ready.output) {
        OnWritable();
    }
    if (ready.input && Watched()) {
        OnReadable();
    }
}

void TCPSocket::Impl::WantOutput(bool on) {
    if (channel) {
        channel->WantOutput(on);
    }
}

void TCPSocket::Impl::RaiseDue(TCPSocket& socket) {
    Impl& d = *socket.d;
    const uint64_t life = d.generation;
    d.roomShort = false;
    // Still marked scheduled while its handlers run: completions owed by their writes (held ones)
    // join this batch, up to kBatchEvents; the rest waits for the next round, behind other sockets.
    for (int raised = 0; d.dueCompletions > 0 && raised < kBatchEvents && d.generation == life; ++raised) {
        --d.dueCompletions;
        RaiseEvent([&] { socket.Event_SendComplete(false); });
    }
    if (d.errorDue && d.dueCompletions == 0 && d.generation == life) {
        d.errorDue = false;
        RaiseEvent([&] { socket.Event_Error(); });
    }
    // Handed over now rather than when the dispatch ends: a thousand sockets served in one dispatch
    // would otherwise all hold their bytes at the same time.
    if (d.holding && d.generation == life) {
        d.Flush();
    }
    d.scheduled = false;
    if (d.dueCompletions > 0 || d.errorDue) {
        d.Schedule();
    }
}

void TCPSocket::Impl::Write(const std::string& data) {
    if (state != State::Connected) {
        return;
    }
    auto* queue = SocketEventQueue::Current();
    const uint64_t held = takenTotal - sentTotal;
    const bool nothingWaits = takenTotal == queuedTotal && !WantsOutput();
    queuedTotal += data.size();
    writeEnds.push_back(queuedTotal);
    if (nothingWaits && queue && queue->Dispatching() && Watched() && held + data.size() <= kHeldBytes &&
        HasRoomFor(held + data.size())) {
        queue->HoldFor(this).append(data);
        holding = true;
        takenTotal = queuedTotal;
        Settle();
        return;
    }
    // Held bytes go first; then straight to the system when nothing waits before these bytes,
    // queuing only what it refuses.
    if (held > 0 && !WantsOutput() && !Flush()) {
        return;
    }
    size_t taken = 0;
    if (out.size() == outOffset) {
        const int64_t n = SendWhatFits(data.data(), data.size());
        if (n < 0) {
            return;
        }
        taken = static_cast<size_t>(n);
    }
    if (taken < data.size()) {
        out.append(data, taken, std::string::npos);
        WantOutput(true);
    }
    Settle();
}

int64_t TCPSocket::Impl::SendWhatFits(const char* bytes, size_t size) {
    size_t taken = 0;
    while (taken < size) {
        ssize_t n = ::send(fd, bytes + taken, size - taken, MSG_NOSIGNAL);
        if (n > 0) {
            taken += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            Fail(errno);
            return -1;
        }
    }
    sentTotal += taken;
    takenTotal = std::max(takenTotal, sentTotal);
    room = taken < size ? 0 : room - std::min<uint64_t>(room, taken);
    return static_cast<int64_t>(taken);
}

bool TCPSocket::Impl::HasRoomFor(uint64_t bytes) {
    if (room < bytes && !roomShort) {
        // Half the free space: the system counts its own bookkeeping against the buffer too.
        uint32_t info[SK_MEMINFO_VARS] = {};
        socklen_t length = sizeof(info);
        const bool known = getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) == 0 &&
                           length > SK_MEMINFO_WMEM_QUEUED * sizeof(uint32_t);
        const uint32_t buffer = info[SK_MEMINFO_SNDBUF];
        const uint32_t queued = info[SK_MEMINFO_WMEM_QUEUED];
        room = known && buffer > queued ? (buffer - queued) / 2 : 0;
        roomShort = room < bytes;
    }
    return room >= bytes;
}

bool TCPSocket::Impl::FlushHold() {
    auto& queue = *SocketEventQueue::Current(); // only a socket in a dispatch holds
    holding = false;
    const std::string& hold = queue.HeldBy(this);
    const int64_t n = SendWhatFits(hold.data(), hold.size());
    if (n < 0) {
        return false; // failed: no longer watched, the hold is emptied
    }
    const auto taken = static_cast<size_t>(n);
    // Nothing waited before the held bytes; what the system refused now waits, in a buffer of its
    // own size, while the hold goes to the next socket.
    out.append(hold, taken, std::string::npos);
    queue.EndHold(this);
    if (out.size() > outOffset) {
        WantOutput(true);
    }
    return true;
}

bool TCPSocket::Impl::Flush() {
    if (holding) {
        return FlushHold();
    }
    if (out.size() == outOffset) {
        return true;
    }
    const int64_t n = SendWhatFits(out.data() + outOffset, out.size() - outOffset);
    if (n < 0) {
        return false;
    }
    outOffset += static_cast<size_t>(n);
    if (outOffset == out.size()) {
        // A thousand mostly idle listeners would each keep a dispatch's worth of bytes otherwise.
        if (out.capacity() > kKeptCapacity) {
            std::string().swap(out);
        } else {
            out.clear();
        }
        outOffset = 0;
    } else {
        // What waits for room is kept in a buffer of its own size, not in the hold's.
        const size_t waiting = out.size() - outOffset;
        if (outOffset > 1024 * 1024 || out.capacity() > 2 * waiting + kKeptCapacity) {
            out = out.substr(outOffset);
            outOffset = 0;
        }
        WantOutput(true);
    }
    Settle();
    return true;
}

void TCPSocket::Impl::SendHeld() {
    auto* queue = SocketEventQueue::Current();
    if (state != State::Connected || fd < 0 || takenTotal <= sentTotal || !queue) {
        return;
    }
    // Held bytes are in the shared hold or, once the system refused them, first in the queue.
    const std::string& hold = queue->HeldBy(this);
    const char* bytes = holding ? hold.data() : out.data() + outOffset;
    size_t held = holding ? hold.size() : std::min<uint64_t>(takenTotal - sentTotal, out.size() - outOffset);
    while (held > 0) {
        const ssize_t n = ::send(fd, bytes, held, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            held -= static_cast<size_t>(n);
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    holding = false;
    queue->EndHold(this);
}

void TCPSocket::Impl::OnWritable() {
    if (Flush() && out.empty()) {
        WantOutput(false);
    }
}

void TCPSocket::Impl::OnReadable() {
    // The program never reads: take what arrived, keep only the latest bytes, so a peer that sends
    // without end costs no memory. A bounded amount per wake-up keeps the other sockets served.
    char buffer[64 * 1024];
    bool arrived = false;
    bool closedByPeer = false;
    int error = 0;
    for (int round = 0; round < 16; ++round) {
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            arrived = true;
            kept.append(buffer, static_cast<size_t>(n));
            if (kept.size() > kKeptBytes) {
                kept.erase(0, kept.size() - kKeptBytes);
            }
            if (static_cast<size_t>(n) < sizeof(buffer)) {
                break;
            }
        } else if (n == 0) {
            closedByPeer = true;
            break;
        } else if (errno == EINTR) {
            continue;
        } else {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                error = errno;
            }
            break;
        }
    }
    const uint64_t life = generation;
    if (arrived) {
        RaiseEvent([this] { owner->Event_DataAvailable(); });
    }
    if (generation != life || state != State::Connected) {
        return;
    }
    if (closedByPeer) {
        Fail(ENOTCONN);
    } else if (error != 0) {
        Fail(error);
    }
}

void TCPSocket::Impl::Fail(int error) {
    Release();
    out.clear();
    outOffset = 0;
    writeEnds.clear();
    OweError(error);
}

void TCPSocket::Impl::OweError(int error) {
    lastError = error;
    state = State::Failed;
    errorDue = true;
    Schedule();
}

void TCPSocket::Impl::Release() {
    if (fd < 0) {
        return;
    }
    if (channel) {
        channel->Unwatch(); // kept: this may run inside its own handler
    }
    // Also while a flush of the hold is failing: the hold is let go with the connection.
    holding = false;
    if (auto* queue = SocketEventQueue::Current()) {
        queue->EndHold(this);
    }
    ::close(fd);
    fd = -1;
    // A connection leaves freed blocks (file buffers, the program's objects) scattered through the heap.
    ReleaseFreedMemorySoon();
}

void TCPSocket::Impl::Settle() {
    bool completed = false;
    while (!writeEnds.empty() && writeEnds.front() <= takenTotal) {
        writeEnds.pop_front();
        ++dueCompletions;
        completed = true;
    }
    if (completed) {
        Schedule();
    }
}

void TCPSocket::Impl::Schedule() {
    auto* queue = SocketEventQueue::Current();
    if (!scheduled && queue) {
        scheduled = true;
        queue->Schedule(owner->weak_from_this());
    }
}

void TCPSocket::Impl::StopListening() {
    if (listener) {
        PortListener* l = listener;
        listener = nullptr;
        l->Remove(this);
    }
}

// ---- TCPSocket ----

TCPSocket::TCPSocket() : d(std::make_unique<Impl>(this)) {}

TCPSocket::~TCPSocket() = default;

int32_t TCPSocket::Port() const {
    return d->port;
}

void TCPSocket::SetPort(int32_t port) {
    d->port = port;
}

void TCPSocket::Listen() {
    if (d->state == Impl::State::Listening) {
        return;
    }
    Close();
    if (d->port < 1 || d->port > 65535) {
        d->OweError(EINVAL);
        return;
    }
    int error = EAGAIN; // no runtime: no loop to listen from
    auto* queue = SocketEventQueue::Current();
    PortListener* listener = queue ? queue->OpenListener(d->port, error) : nullptr;
    if (!listener) {
        d->OweError(error);
        return;
    }
    d->state = Impl::State::Listening;
    d->listener = listener;
    listener->Enqueue(d.get());
}

void TCPSocket::Write(const std::string& data) {
    d->Write(data);
}

std::string TCPSocket::RemoteAddress() const {
    return d->remoteAddress;
}

void TCPSocket::Close() {
    // What the program was told is taken goes out, as it would have without the hold.
    d->SendHeld();
    ++d->generation;
    d->StopListening();
    d->Release();
    d->state = Impl::State::Idle;
    d->remoteAddress.clear();
    d->lastError = 0;
    d->kept.clear();
    d->out.clear();
    d->outOffset = 0;
    d->writeEnds.clear();
    d->takenTotal = d->sentTotal = d->queuedTotal = 0;
    d->room = 0;
    d->roomShort = false;
    d->dueCompletions = 0;
    d->errorDue = false;
}

bool TCPSocket::IsConnected() const {
    return d->state == Impl::State::Connected;
}

int32_t TCPSocket::LastErrorCode() const {
    return d->lastError;
}

std::string TCPSocket::LastErrorText() const {
    if (d->lastError == 0) {
        return "";
    }
    if (d->lastError == EINVAL && (d->port < 1 || d->port > 65535)) {
        return "not a port number (1 to 65535)";
    }
    std::string text = std::strerror(d->lastError);
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::string TCPSocket::ReadAll() {
    std::string bytes;
    bytes.swap(d->kept);
    return bytes;
}

void TCPSocket::Event_Connected() {
    if (On.Connected) {
        On.Connected();
    }
}

void TCPSocket::Event_DataAvailable() {
    if (On.DataAvailable) {
        On.DataAvailable();
    }
}

void TCPSocket::Event_SendComplete(bool userAborted) {
    if (On.SendComplete) {
        On.SendComplete(userAborted);
    }
}

void TCPSocket::Event_Error() {
    if (On.Error) {
        On.Error();
    }
}
