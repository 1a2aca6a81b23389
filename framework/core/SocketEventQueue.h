#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_CORE
#error "SocketEventQueue.h is private to framework/core"
#endif

#include "framework/core/OutputQueue.h"
#include "framework/core/Poller.h"
#include "framework/core/TCPSocket.h"
#include "framework/core/UniqueFd.h"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PortListener;
class QSocketNotifier;
class QTimer;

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
    // The one hold, shared by all sockets one at a time (see OutputQueue.h); handed over when the
    // dispatch ends.
    SharedHold& Hold() { return hold_; }

    // A socket the system refuses while reporting room: it watches for room again after kBackOff.
    void BackOff(std::weak_ptr<TCPSocket> socket);
    static constexpr std::chrono::milliseconds kBackOff{20};

    // A closed connection's bytes the system has not taken yet: kept here, raising no event, and
    // handed over as the system takes them; then the descriptor is closed (the system still delivers
    // what it took). Let go earlier when the peer resets or after kClosingLimit.
    void SendThenClose(UniqueFd fd, std::string bytes);
    // Reads and drops what the peer sent, so closing the descriptor does not reset the connection
    // (which would throw away the bytes the system still has to deliver); false once the peer sends
    // no more.
    static bool DropArrivedBytes(int fd);
    size_t ClosingCount() const { return closing_.size(); }
    static constexpr std::chrono::seconds kClosingLimit{60};

  protected:
    void customEvent(QEvent* event) override;

  private:
    void Dispatch();
    // Raises the events owed to at most `sockets` sockets, oldest first; the rest keep their turn.
    bool RaiseOwed(size_t sockets);
    void Post();

    Poller poller_;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::weak_ptr<TCPSocket>> due_;
    bool posted_ = false;
    int dispatching_ = 0;
    bool acceptsWaiting_ = false;
    std::map<int32_t, std::unique_ptr<PortListener>> listeners_;
    std::vector<std::unique_ptr<PortListener>> retired_;
    SharedHold hold_;
    struct Closing;
    std::vector<std::unique_ptr<Closing>> closing_;
    std::vector<std::unique_ptr<Closing>> closed_; // done, destroyed once no handler of theirs runs
    QTimer* closingSweep_ = nullptr;
    std::vector<std::weak_ptr<TCPSocket>> backedOff_;
    QTimer* backOff_ = nullptr;
    void EndClosing(Closing* closing);
    void SweepClosing();
};
