#include "framework/core/Poller.h"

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

void Channel::WantInput(bool on) {
    if (wantInput_ != on) {
        wantInput_ = on;
        Apply();
    }
}

void Channel::WantOutput(bool on) {
    if (wantOutput_ != on) {
        wantOutput_ = on;
        Apply();
    }
}

void Channel::Apply() {
    if (poller_) {
        poller_->Modify(*this);
    }
}

void Channel::Unwatch() {
    if (poller_) {
        poller_->Remove(*this);
    }
}

Poller::Poller() : epollFd_(epoll_create1(EPOLL_CLOEXEC)) {}

Poller::~Poller() {
    // Channels outlive the poller when their owners are dropped late: they are let go, not left
    // pointing here.
    for (auto& [token, channel] : channels_) {
        channel->poller_ = nullptr;
        channel->token_ = 0;
    }
    if (epollFd_ >= 0) {
        ::close(epollFd_);
    }
}

bool Poller::Add(Channel& channel) {
    const uint64_t token = nextToken_++;
    epoll_event ev{};
    ev.events = EventsOf(channel);
    ev.data.u64 = token;
    if (epollFd_ < 0 || epoll_ctl(epollFd_, EPOLL_CTL_ADD, channel.fd_, &ev) != 0) {
        return false;
    }
    channel.poller_ = this;
    channel.token_ = token;
    channels_[token] = &channel;
    return true;
}

void Poller::Modify(Channel& channel) {
    epoll_event ev{};
    ev.events = EventsOf(channel);
    ev.data.u64 = channel.token_;
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, channel.fd_, &ev);
}

void Poller::Remove(Channel& channel) {
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, channel.fd_, nullptr);
    channels_.erase(channel.token_);
    channel.poller_ = nullptr;
    channel.token_ = 0;
}

int Poller::Poll() {
    if (channels_.empty()) {
        return 0;
    }
    epoll_event events[kEventsPerPoll];
    const int n = epoll_wait(epollFd_, events, kEventsPerPoll, 0);
    for (int i = 0; i < n; ++i) {
        // A handler earlier in this batch may have removed or destroyed the channel.
        auto it = channels_.find(events[i].data.u64);
        if (it == channels_.end()) {
            continue;
        }
        Channel::Ready ready;
        ready.output = (events[i].events & EPOLLOUT) != 0;
        ready.input = (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
        it->second->onReady_(ready);
    }
    return n > 0 ? n : 0;
}
