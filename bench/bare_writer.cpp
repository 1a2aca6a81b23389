// The floor for a server that copies: a bare one-thread epoll loop that answers each connection's first
// bytes with an endless stream of the same chunk from memory, one send per chunk. No files, no events,
// no window. With --chunk 65536 it sends what a server that gathers its writes hands the kernel at
// once (the limit for a server that copies); with --chunk 2048, one send per 2048-byte write.
//
//   bare_writer --port P [--chunk BYTES]
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: bare_writer --port P [--chunk BYTES]\n");
        return 2;
    }
    const int port = std::atoi(argv[2]);
    const int chunkBytes = argc == 5 ? std::atoi(argv[4]) : 2048;
    if (chunkBytes <= 0) {
        std::fprintf(stderr, "bare_writer: the chunk must have bytes\n");
        return 2;
    }
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd, SOMAXCONN) != 0) {
        std::perror("bare_writer");
        return 1;
    }
    int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = lfd;
    epoll_ctl(ep, EPOLL_CTL_ADD, lfd, &ev);
    std::vector<char> chunk(static_cast<size_t>(chunkBytes), 'x');
    std::vector<bool> started(65536);
    char buf[4096];
    epoll_event events[256];
    for (;;) {
        int n = epoll_wait(ep, events, 256, -1);
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == lfd) {
                int c;
                while ((c = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                    if (static_cast<size_t>(c) >= started.size()) {
                        close(c);
                        continue;
                    }
                    started[c] = false;
                    epoll_event cev{};
                    cev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
                    cev.data.fd = c;
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                }
                continue;
            }
            bool gone = events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR);
            if (events[i].events & EPOLLIN) {
                ssize_t r = recv(fd, buf, sizeof buf, 0);
                if (r > 0) {
                    started[fd] = true;
                } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    gone = true;
                }
            }
            while (!gone && started[fd]) {
                ssize_t w = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (w < 0) {
                    gone = errno != EAGAIN && errno != EWOULDBLOCK;
                    break;
                }
            }
            if (gone) {
                epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                close(fd);
            }
        }
    }
}
