#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A TCP connection that starts by listening: after SetPort and Listen it accepts exactly one
// connection and raises Connected. All events are raised later from the event loop, never from
// inside a call of the program; while one is raised the layer holds a strong reference to the
// socket, so a handler may drop the program's last reference. Dropping the last reference closes it.
// Make sockets with std::make_shared: the layer tracks them through weak references.
class TCPSocket : public std::enable_shared_from_this<TCPSocket> {
  public:
    TCPSocket();
    virtual ~TCPSocket();
    TCPSocket(const TCPSocket&) = delete;
    TCPSocket& operator=(const TCPSocket&) = delete;

    int32_t Port() const;
    void SetPort(int32_t port);

    // Waits for one connection on Port (IPv4 and IPv6, all interfaces); sockets listening on the same
    // port share one OS listener and are served oldest first. Connected follows the connection;
    // Error follows when the port is outside 1..65535 or cannot be bound.
    void Listen();

    // Queues the bytes; one SendComplete(false) follows once all of them are handed to the system
    // (also for an empty write). A failed write raises Error instead.
    void Write(const std::string& data);

    // The peer's address as text ("127.0.0.1", "::1"; IPv4-mapped IPv6 as dotted IPv4); "" without a peer.
    std::string RemoteAddress() const;

    // Closes the connection or stops listening; no event of this socket is raised after it.
    void Close();

    // True from the accepted connection until the peer closes, an error or Close.
    bool IsConnected() const;

    // The last error: 0 none, otherwise a system error code (errno): EINVAL for a port outside
    // 1..65535, EADDRINUSE for a busy one, ENOTCONN when the peer closed, ECONNRESET when it reset.
    int32_t LastErrorCode() const;
    // The last error in words for a log line ("address already in use"); "" when there is none.
    std::string LastErrorText() const;

    // The peer's most recent bytes the layer kept (at most 64 KiB; older bytes are discarded).
    // Reading takes them.
    std::string ReadAll();

    // Events. Defaults call the bound handler in On, if any.
    virtual void Event_Connected();                    // a connection was accepted
    virtual void Event_DataAvailable();                // new bytes from the peer arrived (once per arrival)
    virtual void Event_SendComplete(bool userAborted); // a Write's bytes are all handed to the system
    virtual void Event_Error();                        // once: peer closed or reset, bind or write failed

    struct Handlers {
        std::function<void()> Connected;
        std::function<void()> DataAvailable;
        std::function<void(bool userAborted)> SendComplete;
        std::function<void()> Error;
    } On;

    struct Impl;

  private:
    std::unique_ptr<Impl> d;
};
