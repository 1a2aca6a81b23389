#include "framework/core/SocketEventQueue.h"

#include "framework/core/TCPSocketImpl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One dispatch hands the loop back after this many rounds or this long, whichever comes first.
constexpr int kMaxRounds = 64;
constexpr auto kMaxDispatch = std::chrono::milliseconds(5);
constexpr int kEventsPerPoll = 256;

} // namespace

SocketEventQueue& SocketEventQueue::Instance() {
    // Lives as long as the process: sockets may be dropped during static destruction.
    static auto* queue = new SocketEventQueue;
    return *queue;
}

void SocketEventQueue::Schedule(std::weak_ptr<TCPSocket> socket) {
    due_.push_back(std::move(socket));
    Post();
}

void SocketEventQueue::Post() {
    if (!posted_) {
        posted_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
}

void SocketEventQueue::Watch(TCPSocket::Impl* socket) {
    if (epollFd_ < 0) {
        epollFd_ = epoll_create1(EPOLL_CLOEXEC);
        notifier_ = new QSocketNotifier(epollFd_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, [this] { Dispatch(); });
    }
    const uint64_t token = nextToken_++;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = token;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, socket->fd, &ev) != 0) {
        return; // not watched: the socket never hears from the peer, as with a dead descriptor
    }
    socket->watchToken = token;
    socket->wantOutput = false;
    watched_[token] = socket;
}

void SocketEventQueue::WantOutput(TCPSocket::Impl* socket, bool on) {
    if (socket->watchToken == 0 || socket->wantOutput == on) {
        return;
    }
    socket->wantOutput = on;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (on ? EPOLLOUT : 0u);
    ev.data.u64 = socket->watchToken;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, socket->fd, &ev);
}

void SocketEventQueue::Unwatch(TCPSocket::Impl* socket) {
    if (socket->watchToken == 0) {
        return;
    }
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, socket->fd, nullptr);
    watched_.erase(socket->watchToken);
    socket->watchToken = 0;
    socket->wantOutput = false;
    socket->holding = false;
    EndHold(socket);
    TrimSoon();
}

void SocketEventQueue::TrimSoon() {
    // Connections leave freed blocks (file buffers, the program's objects) scattered through the
    // heap, which malloc keeps for later; shortly after connections close, free pages go back.
    if (!QCoreApplication::instance()) {
        return; // sockets dropped after the application ended: no loop to trim from
    }
    if (!trimTimer_) {
        trimTimer_ = new QTimer(this);
        trimTimer_->setSingleShot(true);
        trimTimer_->setInterval(200);
        QObject::connect(trimTimer_, &QTimer::timeout, [] { malloc_trim(0); });
    }
    if (!trimTimer_->isActive()) {
        trimTimer_->start();
    }
}

std::string& SocketEventQueue::HoldFor(TCPSocket::Impl* socket) {
    if (holder_ != socket) {
        if (holder_) {
            holder_->Flush(); // ends its hold
        }
        holder_ = socket;
        if (held_.capacity() < TCPSocket::Impl::kHeldBytes) {
            held_.reserve(TCPSocket::Impl::kHeldBytes);
        }
    }
    return held_;
}

const std::string& SocketEventQueue::HeldBy(const TCPSocket::Impl* socket) const {
    static const std::string none;
    return holder_ == socket ? held_ : none;
}

void SocketEventQueue::EndHold(const TCPSocket::Impl* socket) {
    if (holder_ == socket) {
        holder_ = nullptr;
        held_.clear();
    }
}

void SocketEventQueue::FlushHeld() {
    if (holder_) {
        holder_->Flush();
    }
}

void SocketEventQueue::customEvent(QEvent* /*event*/) {
    posted_ = false;
    Dispatch();
}

void SocketEventQueue::Dispatch() {
    // Each round: what the system reports ready, then the events owed so far. Events owed while a
    // round is raised wait for the next round, so a socket whose handler writes again cannot
    // starve the others.
    const auto start = std::chrono::steady_clock::now();
    ++dispatching_;
    for (int round = 0; round < kMaxRounds; ++round) {
        const bool polled = PollOnce();
        const bool raised = RaiseOwed();
        if (!polled && !raised) {
            break;
        }
        if (std::chrono::steady_clock::now() - start > kMaxDispatch) {
            break;
        }
    }
    --dispatching_;
    FlushHeld();
    // Readiness left over wakes the notifier again; owed events need a nudge.
    if (!due_.empty()) {
        Post();
    }
}

bool SocketEventQueue::PollOnce() {
    if (epollFd_ < 0 || watched_.empty()) {
        return false;
    }
    epoll_event events[kEventsPerPoll];
    const int n = epoll_wait(epollFd_, events, kEventsPerPoll, 0);
    for (int i = 0; i < n; ++i) {
        const uint64_t token = events[i].data.u64;
        // A handler earlier in this batch may have closed or dropped the socket.
        auto it = watched_.find(token);
        if (it == watched_.end()) {
            continue;
        }
        TCPSocket::Impl* socket = it->second;
        // Held while its handlers run: a handler may drop the program's last reference.
        auto keep = socket->owner->weak_from_this().lock();
        if (events[i].events & EPOLLOUT) {
            socket->OnWritable();
        }
        if ((events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) &&
            socket->watchToken == token) {
            socket->OnReadable();
        }
    }
    return n > 0;
}

bool SocketEventQueue::RaiseOwed() {
    if (due_.empty()) {
        return false;
    }
    std::vector<std::weak_ptr<TCPSocket>> batch;
    batch.swap(due_);
    for (auto& weak : batch) {
        if (auto socket = weak.lock()) {
            TCPSocket::Impl::RaiseDue(*socket);
        }
    }
    // Reuse the batch's storage for the next round.
    if (due_.empty()) {
        batch.clear();
        due_.swap(batch);
    }
    return true;
}
