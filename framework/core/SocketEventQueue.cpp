#include "SocketEventQueue.h"

#include "TCPSocketImpl.h"

#include <QCoreApplication>
#include <QEvent>

SocketEventQueue& SocketEventQueue::Instance() {
    // Lives as long as the process: sockets may be dropped during static destruction.
    static auto* queue = new SocketEventQueue;
    return *queue;
}

void SocketEventQueue::Schedule(std::weak_ptr<TCPSocket> socket) {
    due_.push_back(std::move(socket));
    if (!posted_) {
        posted_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
}

void SocketEventQueue::customEvent(QEvent* /*event*/) {
    // Events owed while these are raised wait for the next round, so a socket whose handler
    // writes again cannot starve the others.
    std::vector<std::weak_ptr<TCPSocket>> batch;
    batch.swap(due_);
    posted_ = false;
    for (auto& weak : batch) {
        if (auto socket = weak.lock()) {
            TCPSocket::Impl::RaiseDue(*socket);
        }
    }
}
