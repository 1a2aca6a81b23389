#include "framework/core/Poller.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

uint32_t EventsOf(const Channel& channel) {
    return (channel.WantsInput() ? EPOLLIN | EPOLLRDHUP : 0u) | (channel.WantsOutput() ? EPOLLOUT : 0u);
}

} // namespace

Channel::Channel(int fd, Handler onReady) : fd_(fd), onReady_(std::move(onReady)) {}

Channel::~Channel() {
    Unwatch();
}

bool Channel::Watch(Poller& poller) {
    Unwatch();
    return poller.Add(*this);
}

bool Channel::WantInput(bool on) {
    if (wantInput_ != on) {
        wantInput_ = on;
        return Apply();
    }
    return true;
}

bool Channel::WantOutput(bool on) {
    if (wantOutput_ != on) {
        wantOutput_ = on;
        return Apply();
    }
    return true;
}

bool Channel::Apply() {
    return !poller_ || poller_->Modify(*this);
}

void Channel::Unwatch() {
    if (poller_) {
        poller_->Remove(*this);
    }
}

Poller::Poller() : epollFd_(epoll_create1(EPOLL_CLOEXEC)) {
    if (!epollFd_) {
        // Without it no connection is ever watched: each is closed with this reason when accepted.
        std::fprintf(stderr, "Sockets cannot be watched: epoll_create1: %s\n", std::strerror(errno));
    }
}

Poller::~Poller() {
    // Channels outlive the poller when their owners are dropped late: they are let go, not left
    // pointing here.
    for (auto& [token, channel] : channels_) {
        channel->poller_ = nullptr;
        channel->token_ = 0;
    }
}

bool Poller::Add(Channel& channel) {
    const uint64_t token = nextToken_++;
    epoll_event ev{};
    ev.events = EventsOf(channel);
    ev.data.u64 = token;
    if (!epollFd_) {
        errno = EBADF;
        return false;
    }
    if (epoll_ctl(epollFd_.get(), EPOLL_CTL_ADD, channel.fd_, &ev) != 0) {
        return false;
    }
    channel.poller_ = this;
    channel.token_ = token;
    channels_[token] = &channel;
    return true;
}

bool Poller::Modify(Channel& channel) {
    epoll_event ev{};
    ev.events = EventsOf(channel);
    ev.data.u64 = channel.token_;
    return epoll_ctl(epollFd_.get(), EPOLL_CTL_MOD, channel.fd_, &ev) == 0;
}

void Poller::Remove(Channel& channel) {
    // Fails only for a descriptor already closed, which the system has let go of anyway.
    epoll_ctl(epollFd_.get(), EPOLL_CTL_DEL, channel.fd_, nullptr);
    channels_.erase(channel.token_);
    channel.poller_ = nullptr;
    channel.token_ = 0;
}

int Poller::Poll() {
    if (channels_.empty()) {
        return 0;
    }
    epoll_event events[kEventsPerPoll];
    const int n = epoll_wait(epollFd_.get(), events, kEventsPerPoll, 0);
    for (int i = 0; i < n; ++i) {
        // A handler earlier in this batch may have removed or destroyed the channel.
        auto it = channels_.find(events[i].data.u64);
        if (it == channels_.end()) {
            continue;
        }
        Channel::Ready ready;
        ready.output = (events[i].events & EPOLLOUT) != 0;
        ready.input = (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
        ready.hangup = (events[i].events & (EPOLLHUP | EPOLLERR)) != 0;
        it->second->onReady_(ready);
    }
    return n > 0 ? n : 0;
}
