#include "framework/core/PortListener.h"

#include "framework/core/SocketEventQueue.h"
#include "framework/core/TCPSocketImpl.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// The system doubles it for its bookkeeping. Enough for a fast listener (a few seconds of audio
// ahead); larger, thousands of paced listeners push the system's TCP memory to its pressure limit,
// where it refuses sends while still reporting room.
// Connections accepted in one go; then the loop serves the others (owed events, first bytes)
// before the next round, so a crowd arriving at once does not hold up every stream and every
// earlier arrival until the last one is handled.
constexpr int kAcceptRound = 16;

std::string AddressText(const sockaddr_storage& addr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr, text, sizeof(text));
    } else if (addr.ss_family == AF_INET6) {
        const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr;
        // An IPv4 client reaching the dual-stack socket shows as ::ffff:a.b.c.d; report a.b.c.d.
        if (IN6_IS_ADDR_V4MAPPED(&a6)) {
            inet_ntop(AF_INET, &a6.s6_addr[12], text, sizeof(text));
        } else {
            inet_ntop(AF_INET6, &a6, text, sizeof(text));
        }
    }
    return text;
}

// A bound, listening, non-blocking socket on every interface: IPv6 with IPv4 mapped in, or IPv4 alone
// where the system has no IPv6.
UniqueFd OpenListeningSocket(int32_t port, int& error) {
    const int one = 1;
    const int zero = 0;
    UniqueFd fd(socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd) {
        // Both matter: IPv4 clients come through this socket, and a restart must not wait for the
        // last connections' TIME_WAIT.
        if (setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero)) != 0 ||
            setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
            error = errno;
            return {};
        }
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        if (bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            error = errno;
            fd.reset();
            if (error != EADDRNOTAVAIL && error != EAFNOSUPPORT) {
                return {};
            }
        }
    }
    if (!fd) {
        fd.reset(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd || setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
            error = errno;
            return {};
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            error = errno;
            return {};
        }
    }
    // Set once here, the system gives them to every connection accepted from the socket.
    //  - A listener is fed as fast as it reads; a bounded send buffer keeps the kernel from being
    //    filled megabytes ahead of a slow listener (memory and copying spent on bytes it may never
    //    hear). Without it the system's default applies: the connections still work.
    //  - Writes are gathered by the layer, so what is sent should leave at once: the header, a
    //    timer's write, the last held bytes of a dispatch. Without it they only leave later.
    const int sendBuffer = TCPSocket::Impl::kFirstSendBuffer;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer)) != 0) {
        std::fprintf(stderr, "SO_SNDBUF: %s\n", std::strerror(errno));
    }
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (listen(fd.get(), SOMAXCONN) != 0) {
        error = errno;
        return {};
    }
    error = 0;
    return fd;
}

// One descriptor held in reserve. When the process has no descriptor left for a new connection, the
// reserve is let go for a moment to accept the connection and close it at once: the client is
// refused instead of waiting in the backlog for an answer that never comes.
UniqueFd& SpareDescriptor() {
    static UniqueFd fd;
    return fd;
}

void KeepSpareDescriptor() {
    if (!SpareDescriptor()) {
        SpareDescriptor().reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
}

// Descriptors are handed out lowest first, so a connection that lands among the last ones the
// process may open means it is nearly out of them: it is refused, which keeps room for the song files
// of the listeners already served and for what the toolkit opens itself (a new thread's wake-up
// pipe, without which the whole process ends).
constexpr rlim_t kReservedDescriptors = 64;

bool AmongTheReserved(int fd) {
    // The limit is asked again only near the one last seen, not for every connection.
    static rlim_t known = 0;
    if (static_cast<rlim_t>(fd) + kReservedDescriptors >= known) {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return false;
        }
        known = limit.rlim_cur;
    }
    return known != RLIM_INFINITY && static_cast<rlim_t>(fd) + kReservedDescriptors >= known;
}

bool RefuseOneConnection(int listenFd) {
    UniqueFd& spare = SpareDescriptor();
    if (!spare) {
        return false;
    }
    spare.reset();
    const UniqueFd refused(accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
    KeepSpareDescriptor();
    return refused.valid();
}

} // namespace

std::unique_ptr<PortListener> PortListener::Open(int32_t port, Poller& poller, int& error) {
    UniqueFd fd = OpenListeningSocket(port, error);
    if (!fd) {
        return nullptr;
    }
    KeepSpareDescriptor();
    std::unique_ptr<PortListener> listener(new PortListener(port, std::move(fd)));
    if (!listener->channel_.Watch(poller)) {
        error = errno;
        return nullptr;
    }
    return listener;
}

PortListener::PortListener(int32_t port, UniqueFd fd)
    : port_(port), fd_(std::move(fd)), channel_(fd_.get(), [this](Channel::Ready) { OnAcceptable(); }) {
    retry_.setSingleShot(true);
    retry_.setInterval(100);
    QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] {
        if (!channel_.WantInput(true)) {
            retry_.start();
        }
    });
}

PortListener::~PortListener() {
    Close();
}

void PortListener::Close() {
    retry_.stop();
    channel_.Unwatch();
    fd_.reset();
    // Sockets still waiting (the runtime is ending) stop listening without a port.
    for (TCPSocket::Impl* socket : std::exchange(waiting_, {})) {
        socket->ListenerGone();
    }
}

void PortListener::Enqueue(TCPSocket::Impl* socket) {
    waiting_.push_back(socket);
}

void PortListener::Remove(TCPSocket::Impl* socket) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (*it == socket) {
            waiting_.erase(it);
            break;
        }
    }
    if (!accepting_) {
        RetireIfUnused();
    }
}

void PortListener::OnAcceptable() {
    // Off while handlers run, so a nested event loop in a handler does not re-enter here.
    channel_.WantInput(false);
    accepting_ = true;
    bool pause = false;
    int accepted = 0;
    for (; !waiting_.empty() && accepted < kAcceptRound; ++accepted) {
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        UniqueFd fd(
            accept4(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if ((errno == EMFILE || errno == ENFILE) && RefuseOneConnection(fd_.get())) {
                continue;
            }
            // Out of memory, or of descriptors with no reserve left: the connection stays queued; try again
            // shortly instead of spinning on a listener that stays readable.
            pause = errno != EAGAIN && errno != EWOULDBLOCK;
            break;
        }
        if (AmongTheReserved(fd.get())) {
            continue; // closed: refused
        }
        TCPSocket::Impl* socket = waiting_.front();
        waiting_.pop_front();
        socket->Accepted(fd.release(), AddressText(addr));
    }
    accepting_ = false;
    if (accepted == kAcceptRound) {
        if (auto* queue = SocketEventQueue::Current()) {
            queue->AcceptsWaiting();
        }
    }
    if (waiting_.empty()) {
        RetireIfUnused();
    } else if (pause) {
        retry_.start();
    } else if (fd_ && !channel_.WantInput(true)) {
        retry_.start(); // the system would not watch the port now: try again shortly
    }
}

void PortListener::RetireIfUnused() {
    if (waiting_.empty()) {
        if (auto* queue = SocketEventQueue::Current()) {
            queue->RetireListener(port_);
        } else {
            Close();
        }
    }
}
