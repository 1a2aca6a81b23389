#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_CORE
#error "Poller.h is private to framework/core"
#endif

#include "framework/core/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <unordered_map>

class Poller;

// One descriptor the poller watches, owned by whoever owns the descriptor: what it waits for and
// what to do when it is ready. Leaving the poller (or being destroyed) stops its handler for good,
// also for readiness already reported in the batch being handled.
class Channel {
  public:
    struct Ready {
        bool input = false;  // readable, or the peer closed or failed
        bool output = false; // room to write
        bool hangup = false; // reset or failed (reported also when input is not waited for)
    };
    using Handler = std::function<void(Ready)>;

    Channel(int fd, Handler onReady);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool Watched() const { return poller_ != nullptr; }
    bool WantsInput() const { return wantInput_; }
    bool WantsOutput() const { return wantOutput_; }
    // Joins the poller, waiting for input; false (errno set) when the system will not watch the
    // descriptor.
    bool Watch(Poller& poller);
    // False (errno set) when the system would not change what it watches for.
    bool WantInput(bool on);
    bool WantOutput(bool on);
    // Leaves the poller; the descriptor stays open.
    void Unwatch();

  private:
    friend class Poller;
    bool Apply();

    int fd_;
    Handler onReady_;
    Poller* poller_ = nullptr;
    uint64_t token_ = 0;
    bool wantInput_ = true;
    bool wantOutput_ = false;
};

// An epoll set of channels. It knows nothing of what they are: Poll hands each ready channel its
// readiness, level-triggered, so what a handler leaves is reported again at the next Poll.
class Poller {
  public:
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // Readable whenever a channel is ready: the one descriptor an outer loop waits on.
    int Descriptor() const { return epollFd_.get(); }
    // Handles what is ready now, without waiting, at most kEventsPerPoll channels; how many it handled.
    int Poll();

    static constexpr int kEventsPerPoll = 256;

  private:
    friend class Channel;
    bool Add(Channel& channel);
    bool Modify(Channel& channel);
    void Remove(Channel& channel);

    UniqueFd epollFd_;
    uint64_t nextToken_ = 1;
    // By token, not by descriptor: a descriptor closed and reused in one batch is another channel.
    std::unordered_map<uint64_t, Channel*> channels_;
};
