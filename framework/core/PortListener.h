#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_CORE
#error "PortListener.h is private to framework/core"
#endif

#include "framework/core/Poller.h"
#include "framework/core/TCPSocket.h"
#include "framework/core/UniqueFd.h"

#include <QTimer>
#include <cstdint>
#include <deque>
#include <memory>

// The one OS listening socket of a port (IPv6 and IPv4, all interfaces), shared by every TCPSocket
// listening on that port and watched in the sockets' poller. Each new connection goes to the socket
// that has waited longest. Once no socket waits any more, the queue retires it and the OS socket is
// closed, so later clients are refused at once.
class PortListener {
  public:
    // A listener on port, or nullptr with `error` (errno) when it cannot be bound.
    static std::unique_ptr<PortListener> Open(int32_t port, Poller& poller, int& error);
    ~PortListener();
    PortListener(const PortListener&) = delete;
    PortListener& operator=(const PortListener&) = delete;

    void Enqueue(TCPSocket::Impl* socket);
    // A waiting socket closed or went away.
    void Remove(TCPSocket::Impl* socket);
    // Stops listening: the OS socket is closed and the waiting sockets are let go.
    void Close();

  private:
    PortListener(int32_t port, UniqueFd fd);
    void OnAcceptable();
    void RetireIfUnused();

    int32_t port_;
    UniqueFd fd_;
    Channel channel_;
    QTimer retry_; // accepting paused after running out of memory or descriptors
    std::deque<TCPSocket::Impl*> waiting_;
    bool accepting_ = false;
};
