#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_CORE
#error "SocketEventQueue.h is private to framework/core"
#endif

#include "framework/core/TCPSocket.h"

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QSocketNotifier;
class QTimer;

// The loop of every connected socket: one epoll set watched by one notifier, so a loop iteration
// costs the same with 1 or 1,000 connections. Owed events (SendComplete, Error) are raised from
// here, never inside the call that caused them. While sockets keep taking bytes, rounds of owed
// events and readiness are drained inside one dispatch, bounded in rounds and time so timers and
// the window still get their turns.
class SocketEventQueue : public QObject {
  public:
    static SocketEventQueue& Instance();
    void Schedule(std::weak_ptr<TCPSocket> socket);

    // Watches a connected socket's descriptor: input always, output only while WantOutput is on.
    void Watch(TCPSocket::Impl* socket);
    void WantOutput(TCPSocket::Impl* socket, bool on);
    void Unwatch(TCPSocket::Impl* socket);
    // True while the queue raises events or handles readiness: writes made now may be held.
    bool Dispatching() const { return dispatching_ > 0; }
    // The one hold, shared by all sockets: writes gathered in a dispatch wait here, one socket's at a
    // time, until that socket's batch or the dispatch ends. Taking it for another socket first hands
    // the holder's bytes over.
    std::string& HoldFor(TCPSocket::Impl* socket);
    // The bytes held for socket ("" when it holds nothing).
    const std::string& HeldBy(const TCPSocket::Impl* socket) const;
    // Empties the hold if socket has it.
    void EndHold(const TCPSocket::Impl* socket);

  protected:
    void customEvent(QEvent* event) override;

  private:
    SocketEventQueue() = default;
    void Dispatch();
    bool PollOnce();
    bool RaiseOwed();
    void Post();
    void FlushHeld();
    void TrimSoon();

    std::vector<std::weak_ptr<TCPSocket>> due_;
    bool posted_ = false;
    int epollFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    uint64_t nextToken_ = 1;
    std::unordered_map<uint64_t, TCPSocket::Impl*> watched_;
    int dispatching_ = 0;
    QTimer* trimTimer_ = nullptr;
    std::string held_; // the hold's bytes, for holder_
    TCPSocket::Impl* holder_ = nullptr;
};
