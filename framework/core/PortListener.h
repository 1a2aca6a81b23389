#pragma once

#include "framework/core/TCPSocket.h"

#include <cstdint>
#include <deque>

class QSocketNotifier;
class QTimer;

// The one OS listening socket of a port (IPv6 and IPv4, all interfaces), shared by every TCPSocket
// listening on that port. Each new connection goes to the socket that has waited longest. Once no
// socket waits any more, the OS socket is closed, so later clients are refused at once.
class PortListener {
  public:
    // The port's listener, opened on first use; nullptr with `error` (errno) when it cannot be bound.
    static PortListener* Open(int32_t port, int& error);

    void Enqueue(TCPSocket::Impl* socket);
    // A waiting socket closed or went away.
    void Remove(TCPSocket::Impl* socket);

  private:
    PortListener(int32_t port, int fd);
    ~PortListener();
    PortListener(const PortListener&) = delete;
    PortListener& operator=(const PortListener&) = delete;

    void OnAcceptable();
    void CloseIfUnused();

    int32_t port_;
    int fd_;
    QSocketNotifier* notifier_;
    QTimer* retry_;
    std::deque<TCPSocket::Impl*> waiting_;
    bool accepting_ = false;
};
