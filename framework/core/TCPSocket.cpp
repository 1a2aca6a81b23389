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
#include <utility>

// ---- Impl: the connection's input and output paths ----

TCPSocket::Impl::~Impl() {
    StopListening();
    CloseConnection();
}

void TCPSocket::Impl::Accepted(int acceptedFd, const std::string& peerAddress) {
    listener = nullptr;
    auto keep = owner->weak_from_this().lock(); // a handler may drop the program's last reference
    fd.reset(acceptedFd);
    state = State::Connected;
    remoteAddress = peerAddress;
    peerDoneSending = false;
    sendBuffer = kFirstSendBuffer; // as the port's listener set it
    fillMeasuredFrom = {};
    // No delay and the first send buffer come from the listening socket (see PortListener).
    channel.emplace(fd.get(), [this](Channel::Ready ready) { OnReady(ready); });
    auto* queue = SocketEventQueue::Current();
    const int watchError = !queue ? EAGAIN : channel->Watch(queue->Channels()) ? 0 : errno;
    RaiseEvent([this] { owner->Event_Connected(); });
    if (watchError != 0 && state == State::Connected && fd.get() == acceptedFd) {
        // Never served: the program hears why instead of waiting on a silent connection.
        Fail(watchError);
    }
}

void TCPSocket::Impl::ListenerGone() {
    listener = nullptr;
    state = State::Idle;
}

void TCPSocket::Impl::OnReady(Channel::Ready ready) {
    // Held while its handlers run: a handler may drop the program's last reference.
    auto keep = owner->weak_from_this().lock();
    if (ready.hangup && Watched()) {
        // Reset, or closed both ways: nothing written from here arrives any more. Reading what came
        // before, or the song for another send that fails, would only cost the loop.
        int error = 0;
        socklen_t length = sizeof(error);
        getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        Fail(error != 0 ? error : ECONNRESET);
        return;
    }
    if (ready.output) {
        OnWritable();
    }
    if (ready.input && Watched() && !peerDoneSending) {
        OnReadable();
    }
}

void TCPSocket::Impl::WantOutput(bool on) {
    if (channel && !channel->WantOutput(on) && watchFailure == 0) {
        // Called from inside the output queue: the connection ends from the loop.
        watchFailure = errno;
        Schedule();
    }
}

void TCPSocket::Impl::RaiseDue(TCPSocket& socket) {
    Impl& d = *socket.d;
    const uint64_t life = d.generation;
    if (d.watchFailure != 0 && d.state == State::Connected) {
        d.Fail(std::exchange(d.watchFailure, 0));
    }
    d.output.NewBatch();
    // Still marked scheduled while its handlers run: completions owed by their writes (held ones)
    // join this batch, up to kBatchEvents; the rest waits for the next round, behind other sockets.
    for (int raised = 0; raised < kBatchEvents && d.generation == life && d.output.TakeCompletion();
         ++raised) {
        RaiseEvent([&] { socket.Event_SendComplete(false); });
    }
    if (d.errorDue && d.output.CompletionsOwed() == 0 && d.generation == life) {
        d.errorDue = false;
        RaiseEvent([&] { socket.Event_Error(); });
    }
    // Handed over now rather than when the dispatch ends: a thousand sockets served in one dispatch
    // would otherwise all hold their bytes at the same time.
    if (d.output.Holding() && d.generation == life) {
        d.output.Flush();
    }
    d.scheduled = false;
    if (d.output.CompletionsOwed() > 0 || d.errorDue) {
        d.Schedule();
    }
}

void TCPSocket::Impl::Write(const std::string& data) {
    if (state != State::Connected) {
        return;
    }
    auto* queue = SocketEventQueue::Current();
    SharedHold* hold = queue && queue->Dispatching() && Watched() ? &queue->Hold() : nullptr;
    output.Write(data, hold);
}

int64_t TCPSocket::Impl::Send(const char* bytes, size_t size) {
    while (true) {
        const ssize_t n = ::send(fd.get(), bytes, size, MSG_NOSIGNAL);
        if (n >= 0) {
            return n;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

uint64_t TCPSocket::Impl::FreeRoom() {
    // The free space less a margin: the system counts its own bookkeeping against the buffer too,
    // and what of a hold it then refuses waits in the program's memory.
    uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof(info);
    const bool known = getsockopt(fd.get(), SOL_SOCKET, SO_MEMINFO, info, &length) == 0 &&
                       length > SK_MEMINFO_WMEM_QUEUED * sizeof(uint32_t);
    const uint64_t buffer = info[SK_MEMINFO_SNDBUF];
    const uint64_t queued = info[SK_MEMINFO_WMEM_QUEUED];
    return known && buffer > queued + kRoomMargin ? buffer - queued - kRoomMargin : 0;
}

void TCPSocket::Impl::Failed(int error) {
    Release();
    OweError(error);
}

void TCPSocket::Impl::WaitForRoom(bool on) {
    // Watching stops at the next report of room with nothing waiting, not when the bytes leave: a
    // listener's batch usually leaves bytes waiting again moments later, and each change is a call.
    if (on) {
        if (fillMeasuredFrom == std::chrono::steady_clock::time_point{}) {
            StartFillMeasure(std::chrono::steady_clock::now());
        }
        WantOutput(true);
    }
}

void TCPSocket::Impl::StartFillMeasure(std::chrono::steady_clock::time_point now) {
    fillMeasuredFrom = now;
    sentWhenFilled = output.Sent();
}

void TCPSocket::Impl::GrowSendBufferForAFastReader() {
    // A reader paced by its player takes what it plays once its buffer is full; one that takes far
    // more, for a while, is fed only as fast as the buffer allows and gets a larger one. Measured
    // from when bytes began to wait, over a while, not by how soon one wake came: a paced reader's
    // window may open by tens of kilobytes at once, moments after its buffer filled.
    if (sendBuffer >= kLargestSendBuffer || fillMeasuredFrom == std::chrono::steady_clock::time_point{}) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = now - fillMeasuredFrom;
    if (elapsed < kFastReaderWhile) {
        return;
    }
    const uint64_t took = output.Sent() - sentWhenFilled;
    StartFillMeasure(now); // bytes wait now: the next measure starts here
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (static_cast<double>(took) < kFastReaderBytesPerSecond * seconds) {
        return;
    }
    const int larger = std::min(2 * sendBuffer, kLargestSendBuffer);
    if (setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &larger, sizeof(larger)) == 0) {
        sendBuffer = larger;
    }
}

void TCPSocket::Impl::OnWritable() {
    if (!output.Waiting()) {
        WantOutput(false);
        return;
    }
    GrowSendBufferForAFastReader();
    // With room for what waits, its writes complete now and it leaves with the writes their
    // completions bring, in one send when this socket's events are raised in this round.
    if (output.TakeWaitingIfRoom()) {
        return;
    }
    const uint64_t sent = output.Sent();
    if (!output.Flush()) {
        return;
    }
    if (!output.Waiting() || output.Sent() != sent) {
        refusedWakes = 0;
        return;
    }
    // Short of memory the system reports room and refuses it: polling this socket again at once
    // would spin the loop, so it waits a moment before watching for room again.
    auto* queue = SocketEventQueue::Current();
    if (++refusedWakes >= 2 && queue && channel && channel->WantOutput(false)) {
        refusedWakes = 0;
        queue->BackOff(owner->weak_from_this());
    }
}

void TCPSocket::Impl::ResumeOutput(TCPSocket& socket) {
    Impl& d = *socket.d;
    if (d.state == State::Connected && d.channel && d.output.Waiting()) {
        d.WantOutput(true);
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
        ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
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
    if (closedByPeer && output.Queued() > 0 && RetransmittingUnanswered()) {
        // Closed while what it was sent goes unanswered: its end is gone, not half-closed, and waiting
        // for the system's next retry (seconds apart once it backs off) would hold the connection
        // that long. Reset, so that nothing is kept for it.
        const linger reset{1, 0};
        setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        Fail(ECONNRESET);
    } else if (closedByPeer && output.Queued() > 0) {
        // The peer shut its side down after its request (as some clients do) and may still listen:
        // the answer goes on until it closes or resets, and sending then fails.
        peerDoneSending = true;
        if (!channel->WantInput(false)) {
            Fail(errno); // it would be reported readable without end
        }
    } else if (closedByPeer) {
        Fail(ENOTCONN);
    } else if (error != 0) {
        Fail(error);
    }
}

bool TCPSocket::Impl::RetransmittingUnanswered() const {
    tcp_info info{};
    socklen_t length = sizeof(info);
    // Bytes in flight and the retry timer backed off. A peer that only stopped reading has nothing in
    // flight: its window is shut, and the probes sent to it, though backed off too, carry no bytes.
    return getsockopt(fd.get(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_unacked > 0 &&
           (info.tcpi_retransmits > 0 || info.tcpi_backoff > 0);
}

void TCPSocket::Impl::Fail(int error) {
    output.Clear();
    Release();
    OweError(error);
}

void TCPSocket::Impl::OweError(int error) {
    lastError = error;
    state = State::Failed;
    errorDue = true;
    Schedule();
}

void TCPSocket::Impl::Release() {
    if (channel) {
        channel->Unwatch(); // kept: this may run inside its own handler
    }
    if (!fd) {
        return;
    }
    fd.reset();
    // A connection leaves freed blocks (file buffers, the program's objects) scattered through the heap.
    ReleaseFreedMemorySoon();
}

void TCPSocket::Impl::CloseConnection() {
    auto* queue = SocketEventQueue::Current();
    if (state == State::Connected && fd) {
        std::string unsent = output.TakeUnsent();
        size_t sent = 0;
        bool failed = false;
        while (sent < unsent.size()) {
            const int64_t n = Send(unsent.data() + sent, unsent.size() - sent);
            failed = n < 0;
            if (n <= 0) {
                break;
            }
            sent += static_cast<size_t>(n);
        }
        if (channel) {
            channel->Unwatch();
        }
        if (sent < unsent.size() && !failed && queue) {
            queue->SendThenClose(std::move(fd), unsent.substr(sent));
        } else if (!failed) {
            SocketEventQueue::DropArrivedBytes(fd.get());
        }
    }
    Release();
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
    // Every byte the program wrote still goes out (see CloseConnection).
    d->CloseConnection();
    ++d->generation;
    d->StopListening();
    d->state = Impl::State::Idle;
    d->remoteAddress.clear();
    d->lastError = 0;
    d->kept.clear();
    d->output.Clear();
    d->peerDoneSending = false;
    d->refusedWakes = 0;
    d->watchFailure = 0;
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
