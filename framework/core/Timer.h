#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// A timer raising Action from the event loop: Mode 0 off, 1 once after Period ms (Mode then reads 0),
// 2 every Period ms. A new timer is idle until its Mode is set. Dropping the last reference stops it;
// while Action is raised the layer holds a strong reference.
class Timer : public std::enable_shared_from_this<Timer> {
  public:
    Timer();
    virtual ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Period in milliseconds (default 1000); changing it restarts a running timer with the new period.
    int32_t Period() const;
    void SetPeriod(int32_t ms);

    // 0 stops; 1 or 2 (re)starts the count from now. Other values are treated as 0.
    int32_t Mode() const;
    void SetMode(int32_t mode);

    // Restarts the count of a running timer from now.
    void Reset();

    // Default calls On.Action.
    virtual void Event_Action();

    struct Handlers {
        std::function<void()> Action;
    } On;

    struct Impl;

  private:
    std::unique_ptr<Impl> d;
};
