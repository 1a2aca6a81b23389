#include "framework/core/SocketEventQueue.h"

#include "framework/core/PortListener.h"
#include "framework/core/TCPSocketImpl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <chrono>
#include <cstdint>

namespace {

// One dispatch hands the loop back after this many rounds or this long, whichever comes first.
constexpr int kMaxRounds = 64;
constexpr auto kMaxDispatch = std::chrono::milliseconds(5);
// The sockets whose owed events a round raises while connections wait to be accepted: a round then
// accepts 16 and feeds a few streams.
constexpr size_t kOwedWhileAccepting = 4;

SocketEventQueue* current = nullptr;

} // namespace

SocketEventQueue::SocketEventQueue() {
    notifier_ = new QSocketNotifier(poller_.Descriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Dispatch(); });
    current = this;
}

SocketEventQueue::~SocketEventQueue() {
    current = nullptr;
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
    if (dispatching_ == 0) {
        retired_.clear();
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
    FlushHeld();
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
