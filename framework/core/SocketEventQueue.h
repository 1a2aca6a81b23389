#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_CORE
#error "SocketEventQueue.h is private to framework/core"
#endif

#include "framework/core/Poller.h"
#include "framework/core/TCPSocket.h"

#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PortListener;
class QSocketNotifier;

// The loop of every socket, owned by the runtime: one poller for the connections and the listening
// ports, so a loop iteration costs the same with 1 or 1,000 connections, and the events owed to the
// program (SendComplete, Error), raised from here, never inside the call that caused them. While
// sockets keep taking bytes, rounds of readiness and owed events are drained inside one dispatch,
// bounded in rounds and time so timers and the window still get their turns.
class SocketEventQueue : public QObject {
  public:
    SocketEventQueue();
    ~SocketEventQueue() override;

    // The runtime's queue; nullptr before the runtime starts and after it has ended (sockets dropped
    // then only close their descriptors).
    static SocketEventQueue* Current();

    Poller& Channels() { return poller_; }
    void Schedule(std::weak_ptr<TCPSocket> socket);

    // The listener of a port, opened on first use; nullptr with `error` (errno) when it cannot be bound.
    PortListener* OpenListener(int32_t port, int& error);
    // Said by a listener whose round of accepting ended with connections still waiting: until the
    // round ends, owed events get a bounded share, so the crowd's first bytes go before the streams
    // that already have theirs are fed further.
    void AcceptsWaiting() { acceptsWaiting_ = true; }
    // A listener no socket waits on any more: closed now, destroyed once no handler of it runs.
    void RetireListener(int32_t port);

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
    void Dispatch();
    // Raises the events owed to at most `sockets` sockets, oldest first; the rest keep their turn.
    bool RaiseOwed(size_t sockets);
    void Post();
    void FlushHeld();

    Poller poller_;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::weak_ptr<TCPSocket>> due_;
    bool posted_ = false;
    int dispatching_ = 0;
    bool acceptsWaiting_ = false;
    std::map<int32_t, std::unique_ptr<PortListener>> listeners_;
    std::vector<std::unique_ptr<PortListener>> retired_;
    std::string held_; // the hold's bytes, for holder_
    TCPSocket::Impl* holder_ = nullptr;
};
