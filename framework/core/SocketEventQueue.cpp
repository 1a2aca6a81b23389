#include "framework/core/SocketEventQueue.h"

#include "framework/core/PortListener.h"
#include "framework/core/TCPSocketImpl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <sys/socket.h>
#include <utility>

namespace {

// One dispatch hands the loop back after this many rounds or this long, whichever comes first.
constexpr int kMaxRounds = 64;
constexpr auto kMaxDispatch = std::chrono::milliseconds(5);
// The sockets whose owed events a round raises while connections wait to be accepted: a round then
// accepts 16 and feeds a few streams.
constexpr size_t kOwedWhileAccepting = 4;

SocketEventQueue* current = nullptr;

} // namespace

bool SocketEventQueue::DropArrivedBytes(int fd) {
    char buffer[16 * 1024];
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

struct SocketEventQueue::Closing {
    UniqueFd fd;
    std::string bytes;
    size_t offset = 0;
    std::chrono::steady_clock::time_point deadline;
    std::optional<Channel> channel;
};

SocketEventQueue::SocketEventQueue() {
    notifier_ = new QSocketNotifier(poller_.Descriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Dispatch(); });
    current = this;
}

SocketEventQueue::~SocketEventQueue() {
    current = nullptr;
    closing_.clear();
    closed_.clear();
    // Listeners let their waiting sockets go before the poller lets the connections go.
    listeners_.clear();
    retired_.clear();
}

SocketEventQueue* SocketEventQueue::Current() {
    return current;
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

PortListener* SocketEventQueue::OpenListener(int32_t port, int& error) {
    if (auto it = listeners_.find(port); it != listeners_.end()) {
        return it->second.get();
    }
    auto listener = PortListener::Open(port, poller_, error);
    if (!listener) {
        return nullptr;
    }
    return (listeners_[port] = std::move(listener)).get();
}

void SocketEventQueue::RetireListener(int32_t port) {
    auto it = listeners_.find(port);
    if (it == listeners_.end()) {
        return;
    }
    it->second->Close();
    retired_.push_back(std::move(it->second));
    listeners_.erase(it);
    Post();
}

void SocketEventQueue::SendThenClose(UniqueFd fd, std::string bytes) {
    auto closing = std::make_unique<Closing>();
    Closing* c = closing.get();
    c->fd = std::move(fd);
    c->bytes = std::move(bytes);
    c->deadline = std::chrono::steady_clock::now() + kClosingLimit;
    c->channel.emplace(c->fd.get(), [this, c](Channel::Ready ready) {
        if (ready.hangup) {
            EndClosing(c);
            return;
        }
        if (ready.input && !DropArrivedBytes(c->fd.get())) {
            // The peer is done sending (or gone): what it still takes is sent; a reset ends it.
            c->channel->WantInput(false);
        }
        while (ready.output && c->offset < c->bytes.size()) {
            const ssize_t n =
                ::send(c->fd.get(), c->bytes.data() + c->offset, c->bytes.size() - c->offset, MSG_NOSIGNAL);
            if (n > 0) {
                c->offset += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    EndClosing(c);
                    return;
                }
                break;
            }
        }
        if (c->offset == c->bytes.size()) {
            DropArrivedBytes(c->fd.get());
            EndClosing(c);
        }
    });
    c->channel->WantOutput(true);
    if (!c->channel->Watch(poller_)) {
        return; // the descriptor is closed with what the system took
    }
    closing_.push_back(std::move(closing));
    if (!closingSweep_) {
        closingSweep_ = new QTimer(this);
        closingSweep_->setInterval(1000);
        connect(closingSweep_, &QTimer::timeout, this, [this] { SweepClosing(); });
    }
    if (!closingSweep_->isActive()) {
        closingSweep_->start();
    }
}

void SocketEventQueue::BackOff(std::weak_ptr<TCPSocket> socket) {
    backedOff_.push_back(std::move(socket));
    if (!backOff_) {
        backOff_ = new QTimer(this);
        backOff_->setSingleShot(true);
        backOff_->setInterval(kBackOff);
        connect(backOff_, &QTimer::timeout, this, [this] {
            for (auto& weak : std::exchange(backedOff_, {})) {
                if (auto backedOff = weak.lock()) {
                    TCPSocket::Impl::ResumeOutput(*backedOff);
                }
            }
        });
    }
    if (!backOff_->isActive()) {
        backOff_->start();
    }
}

void SocketEventQueue::EndClosing(Closing* closing) {
    closing->channel->Unwatch();
    closing->fd.reset();
    auto it = std::find_if(closing_.begin(), closing_.end(), [&](auto& c) { return c.get() == closing; });
    if (it != closing_.end()) {
        closed_.push_back(std::move(*it));
        closing_.erase(it);
        Post();
    }
}

void SocketEventQueue::SweepClosing() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Closing*> expired;
    for (auto& c : closing_) {
        if (c->deadline <= now) {
            expired.push_back(c.get());
        }
    }
    for (Closing* c : expired) {
        EndClosing(c);
    }
    if (closing_.empty()) {
        closingSweep_->stop();
    }
}

void SocketEventQueue::customEvent(QEvent* /*event*/) {
    posted_ = false;
    if (dispatching_ == 0) {
        retired_.clear();
        closed_.clear();
    }
    Dispatch();
}

void SocketEventQueue::Dispatch() {
    // Each round: what the system reports ready (new connections, arriving bytes, room to write),
    // then the events owed so far. Events owed while a round is raised wait for the next round, so a
    // socket whose handler writes again cannot starve the others.
    const auto start = std::chrono::steady_clock::now();
    ++dispatching_;
    for (int round = 0; round < kMaxRounds; ++round) {
        acceptsWaiting_ = false;
        const bool polled = poller_.Poll() > 0;
        const bool raised = RaiseOwed(acceptsWaiting_ ? kOwedWhileAccepting : SIZE_MAX);
        if (!polled && !raised) {
            break;
        }
        if (std::chrono::steady_clock::now() - start > kMaxDispatch) {
            break;
        }
    }
    --dispatching_;
    hold_.Flush();
    // Readiness left over wakes the notifier again; owed events need a nudge.
    if (!due_.empty()) {
        Post();
    }
}

bool SocketEventQueue::RaiseOwed(size_t sockets) {
    if (due_.empty()) {
        return false;
    }
    std::vector<std::weak_ptr<TCPSocket>> batch;
    batch.swap(due_);
    size_t next = 0;
    for (size_t raised = 0; next < batch.size() && raised < sockets;) {
        if (auto socket = batch[next++].lock()) {
            TCPSocket::Impl::RaiseDue(*socket);
            ++raised;
        }
    }
    if (next < batch.size()) {
        // The rest keep their turn, ahead of what this round made owed.
        due_.insert(due_.begin(), std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(next)),
                    std::make_move_iterator(batch.end()));
        return true;
    }
    // Reuse the batch's storage for the next round.
    if (due_.empty()) {
        batch.clear();
        due_.swap(batch);
    }
    return true;
}
