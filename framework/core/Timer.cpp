#include "framework/core/Timer.h"

#include "framework/core/Runtime.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

// All timers share one schedule and one QTimer: with a QTimer each, thousands of listeners made Qt's
// timer list (linear to stop a timer) and its one event per timer a second cost most of the loop.
namespace {

using Clock = std::chrono::steady_clock;
using Due = std::multimap<Clock::time_point, Timer::Impl*>;
using Round = std::vector<Timer::Impl*>;

// Timers of at least kCoarseMs fire at the end of a shared cell, so thousands of them wake the loop
// once per cell rather than once each; shorter ones fire at their own deadline.
constexpr int32_t kCoarseMs = 50;
using Cell = std::chrono::duration<Clock::rep, std::ratio<16, 1000>>;

struct Schedule {
    Due due;
    QPointer<QTimer> wake; // goes with the application object, so a later one gets its own
    Clock::time_point armedFor;
    // The entries a round took, kept for the next round: a repeating timer goes back in with its own
    // entry, not a new one (thousands of listeners' timers fire every second).
    std::vector<Due::node_type> spare;

    void Add(Timer::Impl* t);
    void Remove(Timer::Impl* t);
    void Arm();
    void Fire();
};

// Never destroyed, so a timer outliving static destruction can still stop itself.
Schedule& TheSchedule() {
    static auto* schedule = new Schedule;
    return *schedule;
}

} // namespace

struct Timer::Impl {
    Timer* owner = nullptr;
    int32_t period = 1000;
    int32_t mode = 0;
    Clock::time_point deadline;
    Due::iterator entry;
    bool scheduled = false;
    // The firing round that has taken this timer, until its Action is raised: stopping it empties
    // its slot so it does not fire.
    Round* round = nullptr;
    size_t slot = 0;
};

namespace {

Clock::time_point FiresAt(const Timer::Impl& t) {
    if (t.period >= kCoarseMs) {
        return std::chrono::time_point_cast<Clock::duration>(std::chrono::ceil<Cell>(t.deadline));
    }
    return t.deadline;
}

void Schedule::Add(Timer::Impl* t) {
    t->entry = due.emplace(FiresAt(*t), t);
    t->scheduled = true;
    Arm();
}

void Schedule::Remove(Timer::Impl* t) {
    if (t->scheduled) {
        due.erase(t->entry);
        t->scheduled = false;
    }
    if (t->round) {
        (*t->round)[t->slot] = nullptr;
        t->round = nullptr;
    }
}

// Only ever moves the wake earlier: a wake left for a timer since stopped finds nothing due and
// re-arms, which is cheaper than re-arming on every stop.
void Schedule::Arm() {
    // Without the application there is no event loop to fire in (as with a QTimer of its own).
    if (due.empty() || !QCoreApplication::instance()) {
        return;
    }
    const auto next = due.begin()->first;
    if (!wake) {
        wake = new QTimer(QCoreApplication::instance());
        wake->setSingleShot(true);
        wake->setTimerType(Qt::PreciseTimer);
        QObject::connect(wake, &QTimer::timeout, wake, [this] { Fire(); });
    }
    if (wake->isActive() && armedFor <= next) {
        return;
    }
    armedFor = next;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
    wake->start(std::max(wait, std::chrono::milliseconds(0)));
}

Clock::time_point NextBeat(Clock::time_point last, Clock::duration period, Clock::time_point now) {
    auto next = last + period;
    if (next < now) {
        // After a stall the missed beats are skipped, not fired in a burst; the phase stays.
        next = period.count() > 0 ? now + period - (now - next) % period : now;
    }
    return next;
}

void Schedule::Fire() {
    const auto now = Clock::now();
    // Everything due is taken before any Action runs; an Action may then stop, restart or destroy
    // any of them, which empties its slot. Nested loops inside an Action fire rounds of their own.
    Round round;
    std::vector<Due::node_type> taken = std::move(spare); // a nested round starts with none
    while (!due.empty() && due.begin()->first <= now) {
        taken.push_back(due.extract(due.begin()));
        auto* t = taken.back().mapped();
        t->scheduled = false;
        if (t->round) {
            (*t->round)[t->slot] = nullptr;
        }
        t->round = &round;
        t->slot = round.size();
        round.push_back(t);
    }
    for (auto& entry : taken) {
        auto* t = entry.mapped();
        if (t->mode == 1) {
            t->mode = 0;
        } else {
            t->deadline = NextBeat(t->deadline, std::chrono::milliseconds(t->period), now);
            entry.key() = FiresAt(*t);
            // Usually the latest deadline: the hint makes it a constant-time insert.
            t->entry = due.insert(due.end(), std::move(entry));
            t->scheduled = true;
        }
    }
    taken.clear();
    spare = std::move(taken);
    Arm(); // before any Action: one may run a loop of its own, in which timers fire too
    for (auto* t : round) {
        if (!t) {
            continue;
        }
        t->round = nullptr;
        Timer* owner = t->owner;
        // Holds the timer while its handler runs, so the handler may drop the last reference.
        auto keep = owner->weak_from_this().lock();
        RaiseEvent([owner] { owner->Event_Action(); });
    }
    Arm();
}

} // namespace

Timer::Timer() : d(std::make_unique<Impl>()) {
    d->owner = this;
}

Timer::~Timer() {
    TheSchedule().Remove(d.get());
}

int32_t Timer::Period() const {
    return d->period;
}

void Timer::SetPeriod(int32_t ms) {
    d->period = ms < 0 ? 0 : ms;
    if (d->mode != 0) {
        Reset();
    }
}

int32_t Timer::Mode() const {
    return d->mode;
}

void Timer::SetMode(int32_t mode) {
    d->mode = mode == 1 || mode == 2 ? mode : 0;
    if (d->mode == 0) {
        TheSchedule().Remove(d.get());
    } else {
        Reset();
    }
}

void Timer::Reset() {
    if (d->mode == 0) {
        return;
    }
    auto& schedule = TheSchedule();
    schedule.Remove(d.get());
    d->deadline = Clock::now() + std::chrono::milliseconds(d->period);
    schedule.Add(d.get());
}

void Timer::Event_Action() {
    if (On.Action) {
        On.Action();
    }
}
