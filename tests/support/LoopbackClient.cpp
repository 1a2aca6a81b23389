/*
 * A loopback TCP client for tests, plus helpers that find a free port, hold a port busy and read
 * the process's resident memory. The client uses a non-blocking socket. Connect waits for the
 * handshake with a bounded poll, Send waits in 100 ms steps while the buffer is full, and a
 * background thread can stream bulk data. Received and PeerClosed pull in whatever has arrived
 * without blocking. Close shuts the socket down before joining the sender, so the thread's next
 * send fails and the join returns.
 */
#include "tests/support/LoopbackClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

// Close joins a running sender only while a socket is open, so this join covers a thread that was
// started with no socket open.
LoopbackClient::~LoopbackClient() {
    Close();
    if (sender_.joinable()) {
        sender_.join();
    }
}

LoopbackClient::Result LoopbackClient::Connect(int port, const std::string& host, int timeoutMs) {
    Close();
    sockaddr_storage addr{};
    socklen_t len = 0;
    int family = host.find(':') == std::string::npos ? AF_INET : AF_INET6;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &a->sin_addr);
        len = sizeof(sockaddr_in);
    } else {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
        len = sizeof(sockaddr_in6);
    }
    // Non-blocking, so connect returns at once with EINPROGRESS and the poll below bounds the wait
    // by timeoutMs.
    int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Result::Failed;
    }
    // Set before connect so the smaller buffer already applies to the window offered in the
    // handshake.
    if (receiveBuffer_ > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof(receiveBuffer_));
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 && errno != EINPROGRESS) {
        int error = errno;
        ::close(fd);
        return error == ECONNREFUSED ? Result::Refused : Result::Failed;
    }
    pollfd p{fd, POLLOUT, 0};
    // Zero means timeout; a poll error is reported as a timeout too.
    if (poll(&p, 1, timeoutMs) <= 0) {
        ::close(fd);
        return Result::TimedOut;
    }
    int error = 0;
    socklen_t errorLen = sizeof(error);
    // A writable socket only means the attempt ended. SO_ERROR tells whether it succeeded, e.g.
    // ECONNREFUSED.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLen);
    if (error != 0) {
        ::close(fd);
        return error == ECONNREFUSED ? Result::Refused : Result::Failed;
    }
    // State is reset only on success, so bytes from an earlier connection do not mix into this
    // one.
    fd_ = fd;
    received_.clear();
    peerClosed_ = false;
    peerEnded_ = false;
    return Result::Connected;
}

bool LoopbackClient::Send(const std::string& bytes) {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return fd_ >= 0;
}

void LoopbackClient::SendInBackground(uint64_t total) {
    int fd = fd_;
    backgroundSent_ = 0;
    // The thread sends on a copy of the descriptor and shares only the atomic backgroundSent_. For
    // example, a total of 600 KiB goes out as 256, 256 and 88 KiB.
    sender_ = std::thread([this, fd, total] {
        std::string chunk(256 * 1024, 'x');
        uint64_t sent = 0;
        while (sent < total) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), total - sent));
            ssize_t r = ::send(fd, chunk.data(), n, MSG_NOSIGNAL);
            if (r > 0) {
                sent += static_cast<uint64_t>(r);
                backgroundSent_ = sent;
            } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 100);
            } else {
                // Any other failure ends the thread, including the one caused when Close shuts the
                // socket down.
                break;
            }
        }
    });
}

uint64_t LoopbackClient::JoinSender() {
    if (sender_.joinable()) {
        sender_.join();
    }
    return backgroundSent_;
}

void LoopbackClient::Drain() {
    char buf[65536];
    while (fd_ >= 0 && !peerClosed_) {
        // Reads until the socket has nothing ready. Zero bytes means an orderly end (peerEnded_).
        // Another error such as a reset marks the connection closed but not ended cleanly.
        ssize_t n = ::recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            peerClosed_ = true;
            peerEnded_ = n == 0;
        } else {
            // EAGAIN and EINTR both stop this pass without marking the connection closed; the next
            // Received call reads again.
            break;
        }
    }
}

const std::string& LoopbackClient::Received() {
    Drain();
    return received_;
}

bool LoopbackClient::PeerClosed() {
    Drain();
    return peerClosed_;
}

void LoopbackClient::ShutdownSending() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_WR);
    }
}

void LoopbackClient::Close(bool reset) {
    if (fd_ < 0) {
        return;
    }
    if (reset) {
        // Linger on with a zero timeout makes close send a reset instead of an orderly FIN.
        linger l{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    }
    if (sender_.joinable()) {
        // Shutting down both directions wakes the sender and makes its sends fail, so the join
        // cannot hang.
        shutdown(fd_, SHUT_RDWR);
        sender_.join();
    }
    ::close(fd_);
    fd_ = -1;
}

namespace {

int BindAny(int port) {
    // An IPv6 socket with IPV6_V6ONLY off binds the port for IPv4 as well, so success means the
    // port is free on both.
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int no = 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof(no));
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int FreePort() {
    // Below the ephemeral range, so clients' own ports never take the one chosen. Test programs run
    // side by side, and two that chose the same port before either listened would collide: each
    // process first takes from a block of ten of its own (processes running together have process
    // ids close together), then random picks.
    constexpr int kFirst = 20000, kBlocks = 1200, kBlock = 10;
    static int taken = 0;
    static std::mt19937 pick{std::random_device{}()};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // For example, process id 12345 gives 12345 % 1200 = 345, so the first ten calls try 23450
        // to 23459. Later calls pick at random from 20000 to 31999.
        const int port = taken < kBlock ? kFirst + static_cast<int>(getpid() % kBlocks) * kBlock + taken++
                                        : kFirst + static_cast<int>(pick() % (kBlocks * kBlock));
        if (int fd = BindAny(port); fd >= 0) {
            ::close(fd);
            return port;
        }
    }
    return -1;
}

PortBlocker::PortBlocker(int port) : fd_(BindAny(port)) {
    // Listening as well as binding makes the port busy. A failed listen leaves Ok() false.
    if (fd_ >= 0 && listen(fd_, 4) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

PortBlocker::~PortBlocker() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int64_t CurrentRssBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0;
    int64_t resident = 0;
    statm >> size >> resident;
    // The second field of statm is the resident size in pages, so it is multiplied by the page
    // size to give bytes.
    return resident * sysconf(_SC_PAGESIZE);
}
