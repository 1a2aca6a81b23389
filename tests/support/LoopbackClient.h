#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// A plain TCP client on loopback for tests (POSIX sockets, no Qt). Every call returns at once or
// after a short bounded wait, so the event loop of the server under test is never held up; wait for
// the server's side with RunEventsUntil([&] { return client.Received().size() >= n; }, ...).
class LoopbackClient {
  public:
    enum class Result { Connected, Refused, TimedOut, Failed };

    LoopbackClient() = default;
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    // Connects to host ("127.0.0.1" or "::1") at port, waiting at most timeoutMs for the handshake.
    Result Connect(int port, const std::string& host = "127.0.0.1", int timeoutMs = 5000);
    bool IsOpen() const { return fd_ >= 0; }
    // The system's receive buffer for the next Connect (0: the system's default). A small one bounds
    // how far a fast server can run ahead of what the test has read.
    void SetReceiveBuffer(int bytes) { receiveBuffer_ = bytes; }

    // Sends all bytes (waits while the system's buffer is full; meant for small amounts).
    bool Send(const std::string& bytes);
    // Sends `total` bytes from a background thread, so large amounts do not hold the loop up.
    void SendInBackground(uint64_t total);
    // Waits for the background sender; returns the bytes it sent.
    uint64_t JoinSender();
    uint64_t BackgroundBytesSent() const { return backgroundSent_; }

    // Takes what has arrived without waiting and returns everything received so far.
    const std::string& Received();
    // True once the server closed or reset the connection (also reads what arrived before).
    bool PeerClosed();
    // True when the server's close was orderly (end of stream), not a reset.
    bool PeerEndedCleanly() const { return peerEnded_; }
    // Shuts the sending side down (FIN) and keeps receiving, as some clients do after the request.
    void ShutdownSending();
    // Orderly close (FIN), or a reset (RST) when `reset`.
    void Close(bool reset = false);

  private:
    void Drain();

    int fd_ = -1;
    int receiveBuffer_ = 0;
    std::string received_;
    bool peerClosed_ = false;
    bool peerEnded_ = false;
    std::thread sender_;
    std::atomic<uint64_t> backgroundSent_{0};
};

// A TCP port that nothing listens on right now (IPv4 and IPv6).
int FreePort();

// An OS socket listening on a port, to make that port busy for a test.
class PortBlocker {
  public:
    explicit PortBlocker(int port);
    ~PortBlocker();
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;
    bool Ok() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Resident memory of this process in bytes (from /proc/self/statm).
int64_t CurrentRssBytes();
