// The event loop, the application object, the unhandled-exception handling and timers.
#include "framework/core/Application.h"
#include "framework/core/Exceptions.h"
#include "framework/core/Runtime.h"
#include "framework/core/Timer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWait = 20000;

TEST(Runtime, RunRaisesOpenOnceAndReturnsAfterQuit) {
    auto app = std::make_shared<Application>();
    int opened = 0;
    app->On.Open = [&] {
        ++opened;
        Quit();
    };
    RuntimeRegisterAppObject(app);
    EXPECT_EQ(GetAppObject(), app);
    EXPECT_EQ(RuntimeRun(), 0);
    EXPECT_EQ(opened, 1);
    RuntimeRegisterAppObject(nullptr);
}

TEST(Runtime, QuitObserverSeesQuitInsteadOfTheLoopEnding) {
    int quits = 0;
    SetQuitObserver([&] { ++quits; });
    Quit();
    SetQuitObserver({});
    EXPECT_EQ(quits, 1);
}

TEST(Runtime, ApplicationVersion) {
    Application app;
    EXPECT_EQ(app.MajorVersion(), 1);
    EXPECT_EQ(app.MinorVersion(), 0);
}

TEST(Runtime, AnExceptionEscapingAHandlerIsReportedByKind) {
    std::string seen;
    SetUnhandledExceptionObserver(
        [&](const std::string& kind, const std::string& message) { seen = kind + ": " + message; });
    RaiseEvent([] { throw IOException("disk gone", 5); });
    EXPECT_EQ(seen, "IOException: disk gone");
    RaiseEvent([] { throw std::logic_error("oops"); });
    EXPECT_EQ(seen, "std::logic_error: oops");
    SetUnhandledExceptionObserver({});
}

TEST(RuntimeDeathTest, UnhandledExceptionEndsTheProcessWithItsKindOnStderr) {
    // The threadsafe style re-executes the test binary for the death test instead of only forking
    // the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RaiseEvent([] { throw NilObjectException("no songs folder"); }), ::testing::ExitedWithCode(1),
                "NilObjectException: no songs folder");
}

// Run only as the child of TerminationSignals: the runtime's loop until a signal ends it. Says it is
// ready (its handlers are in place once Open is raised) on the descriptor named in the environment.
TEST(RuntimeSignalChild, DISABLED_RunsUntilASignal) {
    // The parent test sets this variable before exec; it holds the write end of its readiness
    // pipe.
    const char* ready = std::getenv("VELLISK_SIGNAL_READY_FD");
    ASSERT_NE(ready, nullptr);
    auto app = std::make_shared<Application>();
    // Writing one byte tells the parent the loop has raised Open; the descriptor is then closed so
    // that only this byte is ever sent.
    app->On.Open = [fd = std::atoi(ready)] {
        [[maybe_unused]] ssize_t n = ::write(fd, "r", 1);
        ::close(fd);
        // Busy for a while, as a loop serving many listeners is: the signals arrive while it does
        // not look at them.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    RuntimeRegisterAppObject(app);
    const int status = RuntimeRun();
    // _Exit skips gtest's own teardown and exit handlers, so the exit status the parent sees is
    // exactly what RuntimeRun returned.
    std::_Exit(status); // the status is what is tested, not this test's own outcome
}

// Which signal to send and how many times to send it back to back.
struct SignalBurst {
    int signal;
    int count;
};

// Gives gtest a readable parameter in failure messages, such as "TERM x100000", using
// sigabbrev_np's abbreviation without the SIG prefix.
void PrintTo(const SignalBurst& burst, std::ostream* os) {
    *os << sigabbrev_np(burst.signal) << " x" << burst.count;
}

class TerminationSignals : public ::testing::TestWithParam<SignalBurst> {};

TEST_P(TerminationSignals, EndTheLoopWithStatusZeroHoweverManyArrive) {
    int readyPipe[2];
    ASSERT_EQ(pipe2(readyPipe, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = dup(readyPipe[1]); // without close-on-exec
        const std::string fdText = std::to_string(fd);
        setenv("VELLISK_SIGNAL_READY_FD", fdText.c_str(), 1);
        // Re-runs this same test binary through /proc/self/exe. The filter and the
        // also-run-disabled flag together select only the disabled child test.
        execl("/proc/self/exe", "runtime_signal_child", "--gtest_also_run_disabled_tests",
              "--gtest_filter=RuntimeSignalChild.DISABLED_RunsUntilASignal", static_cast<char*>(nullptr));
        // Reached only if execl failed; _exit keeps the forked copy from running the parent's
        // gtest teardown.
        _exit(127);
    }
    ::close(readyPipe[1]);
    pollfd ready{readyPipe[0], POLLIN, 0};
    // Waits up to 20000 ms for the readiness byte. If it never comes, started stays false and no
    // signal is sent.
    const bool started = poll(&ready, 1, 20000) == 1;
    ::close(readyPipe[0]);

    const SignalBurst burst = GetParam();
    // The whole burst is sent while the child sits in its 500 ms busy Open handler. Sending stops
    // at the first kill that fails.
    for (int i = 0; started && i < burst.count; ++i) {
        if (kill(child, burst.signal) != 0) {
            break; // already gone
        }
    }
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A non-blocking waitpid, polled every 10 ms, gives the child at most 20 s to exit.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child still running is killed and reaped before the assertions below, so a failing case
    // leaves no process behind.
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(started) << "the child runtime never raised Open";
    ASSERT_EQ(ended, child) << "still running 20 s after the signals";
    // A child ended by a signal rather than an exit, for example by a signal's default action,
    // fails here and reports that signal's number.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Two cases send bursts of 100000 SIGTERM or SIGINT, and two send a single signal. The name
// generator turns these into names such as "TERMx100000".
INSTANTIATE_TEST_SUITE_P(Runtime, TerminationSignals,
                         ::testing::Values(SignalBurst{SIGTERM, 100000}, SignalBurst{SIGINT, 100000},
                                           SignalBurst{SIGHUP, 1}, SignalBurst{SIGTERM, 1}),
                         [](const auto& testCase) {
                             return std::string(sigabbrev_np(testCase.param.signal)) + "x" +
                                    std::to_string(testCase.param.count);
                         });

// Counts fires by overriding Event_Action instead of assigning On.Action.
class Counter : public Timer {
  public:
    int actions = 0;
    void Event_Action() override { ++actions; }
};

// A period is set, but the mode is never set: no fire occurs within 200 ms and Mode() reads 0.
TEST(Timers, ANewTimerIsIdleUntilItsModeIsSet) {
    auto t = std::make_shared<Counter>();
    t->SetPeriod(10);
    // A predicate that never holds makes RunEventsUntil run the loop for the full 200 ms.
    RunEventsUntil([] { return false; }, 200);
    EXPECT_EQ(t->actions, 0);
    EXPECT_EQ(t->Mode(), 0);
}

TEST(Timers, ModeOneFiresOnceThenReadsZero) {
    auto t = std::make_shared<Counter>();
    t->SetPeriod(20);
    t->SetMode(1);
    ASSERT_TRUE(RunEventsUntil([&] { return t->actions == 1; }, kWait));
    EXPECT_EQ(t->Mode(), 0);
    RunEventsUntil([] { return false; }, 200);
    EXPECT_EQ(t->actions, 1);

    // The second SetMode(1) on a timer that already fired must arm it again for one more fire.
    t->SetMode(1); // a second start works the same
    ASSERT_TRUE(RunEventsUntil([&] { return t->actions == 2; }, kWait));
}

TEST(Timers, ModeTwoRepeatsUntilModeZero) {
    auto t = std::make_shared<Counter>();
    t->SetPeriod(10);
    t->SetMode(2);
    ASSERT_TRUE(RunEventsUntil([&] { return t->actions >= 3; }, kWait));
    EXPECT_EQ(t->Mode(), 2);
    t->SetMode(0);
    // Counts fires after SetMode(0); any later increase means the timer kept firing.
    int stopped = t->actions;
    RunEventsUntil([] { return false; }, 200);
    EXPECT_EQ(t->actions, stopped);
}

TEST(Timers, AHandlerMayStopOrDropItsTimer) {
    auto bound = std::make_shared<Timer>();
    int actions = 0;
    bound->On.Action = [&] {
        if (++actions == 2) {
            bound->SetMode(0);
        }
    };
    bound->SetPeriod(10);
    bound->SetMode(2);
    ASSERT_TRUE(RunEventsUntil([&] { return actions == 2; }, kWait));
    RunEventsUntil([] { return false; }, 100);
    EXPECT_EQ(actions, 2);

    auto dropped = std::make_shared<Timer>();
    std::weak_ptr<Timer> watch = dropped;
    // Action drops the last shared_ptr to its own timer while that timer is firing. The extra 50
    // ms of running checks the loop goes on after the timer is destroyed.
    dropped->On.Action = [&] { dropped.reset(); };
    dropped->SetPeriod(10);
    dropped->SetMode(2);
    ASSERT_TRUE(RunEventsUntil([&] { return watch.expired(); }, kWait));
    RunEventsUntil([] { return false; }, 50);
}

// Many timers of mixed periods and modes share the loop; each fires exactly as often as its mode asks,
// and one destroyed before its deadline never fires.
TEST(Timers, ManyTimersEachFireTheirOwnCount) {
    constexpr int kTimers = 2000;
    constexpr int kRepeats = 3;
    const int32_t periods[] = {0, 1, 7, 30, 49, 50, 51, 120, 250};
    std::vector<int> fired(kTimers, 0);
    std::vector<std::shared_ptr<Timer>> timers;
    for (int i = 0; i < kTimers; ++i) {
        auto t = std::make_shared<Timer>();
        // Even indices are one-shot. Odd indices repeat until their Action stops them after
        // kRepeats fires.
        const int32_t mode = i % 2 == 0 ? 1 : 2;
        t->On.Action = [&fired, &timers, i, mode] {
            if (++fired[i] == kRepeats && mode == 2) {
                timers[i]->SetMode(0);
            }
        };
        t->SetPeriod(periods[i % std::size(periods)]);
        t->SetMode(mode);
        timers.push_back(std::move(t));
    }
    // For example, i=3 and i=17 give 0 because those timers are destroyed, i=10 gives 1, and i=11
    // gives 3.
    auto expected = [](int i) { return i % 7 == 3 ? 0 : i % 2 == 0 ? 1 : kRepeats; };
    for (int i = 0; i < kTimers; ++i) {
        if (expected(i) == 0) {
            // These timers are destroyed before the loop runs at all, so before any of their
            // deadlines.
            timers[i].reset();
        }
    }
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            for (int i = 0; i < kTimers; ++i) {
                if (fired[i] < expected(i)) {
                    return false;
                }
            }
            return true;
        },
        kWait));
    // Stray fires of the stopped ones would come before a timer due after all of their periods.
    auto later = std::make_shared<Counter>();
    // The period is 500 ms, twice the longest period of 250 ms. By the time it fires, any extra
    // fire of a stopped timer would already have happened.
    later->SetPeriod(2 * periods[std::size(periods) - 1]);
    later->SetMode(1);
    ASSERT_TRUE(RunEventsUntil([&] { return later->actions == 1; }, kWait));
    for (int i = 0; i < kTimers; ++i) {
        ASSERT_EQ(fired[i], expected(i)) << "timer " << i << " of period " << periods[i % std::size(periods)];
    }
}

// Timers all due in one round: the first Action stops, destroys or restarts the others, which then
// do not fire in that round. A restarted one fires only after the first has fired again.
class TimersDueTogether : public ::testing::TestWithParam<int32_t> {};

TEST_P(TimersDueTogether, OneStoppedDestroyedOrRestartedByAnEarlierActionDoesNotFire) {
    const int32_t period = GetParam();
    std::vector<std::shared_ptr<Timer>> timers(7);
    std::vector<int> fired(timers.size(), 0);
    int first = -1;
    int firstCountWhenRestartedFired = -1;
    for (size_t i = 0; i < timers.size(); ++i) {
        timers[i] = std::make_shared<Timer>();
        // Only the first timer to fire acts on the others. It stops those with j%3==0, destroys
        // those with j%3==1 and restarts those with j%3==2; with first=0, that is 3 and 6 stopped,
        // 1 and 4 destroyed, 2 and 5 restarted.
        timers[i]->On.Action = [&, i] {
            ++fired[i];
            if (first == -1) {
                first = static_cast<int>(i);
                for (size_t j = 0; j < timers.size(); ++j) {
                    if (j == i) {
                        continue;
                    }
                    switch (j % 3) {
                    case 0:
                        timers[j]->SetMode(0);
                        break;
                    case 1:
                        timers[j].reset();
                        break;
                    default:
                        timers[j]->Reset();
                        break;
                    }
                }
            } else if (static_cast<int>(i) != first && firstCountWhenRestartedFired == -1) {
                firstCountWhenRestartedFired = fired[first];
            }
        };
        timers[i]->SetPeriod(period);
        timers[i]->SetMode(2);
    }
    // A stalled loop: every timer is past its deadline when the loop next runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * period + 20));
    ASSERT_TRUE(RunEventsUntil(
        [&] { return first != -1 && fired[first] >= 4 && firstCountWhenRestartedFired != -1; }, kWait));
    for (size_t j = 0; j < timers.size(); ++j) {
        if (static_cast<int>(j) == first) {
            continue;
        }
        if (j % 3 == 2) {
            EXPECT_GE(fired[j], 1) << "restarted timer " << j;
        } else {
            EXPECT_EQ(fired[j], 0) << "timer " << j;
        }
    }
    // At least 2 means the restarted timer waited for the first timer's next fire.
    EXPECT_GE(firstCountWhenRestartedFired, 2);
    // Timer 0 was started first, so its deadline is the earliest.
    EXPECT_EQ(first, 0); // the earliest deadline fires first
}

INSTANTIATE_TEST_SUITE_P(Timers, TimersDueTogether, ::testing::Values(5, 60),
                         [](const auto& testCase) { return "Period" + std::to_string(testCase.param); });

// Reset, SetPeriod and SetMode on a running timer start its count again from now: restarted after a
// reference timer of the same period starts, it fires after that reference, where it would otherwise
// have fired well before.
struct Restart {
    const char* name;
    int32_t period;
    std::function<void(Timer&)> restart;
};

class TimerRestarts : public ::testing::TestWithParam<Restart> {};

// The trigger fires at period/2 and restarts t there. With period 20, the trigger fires at 10, the
// reference is due at 30, and t is due at 20 without the restart but at 30 with it. Since the
// reference is started first, it fires first and referenceWhenFired reads 1.
TEST_P(TimerRestarts, CountStartsAgainFromNow) {
    const auto& param = GetParam();
    auto reference = std::make_shared<Counter>();
    auto t = std::make_shared<Timer>();
    int referenceWhenFired = -1;
    t->On.Action = [&] {
        if (referenceWhenFired == -1) {
            referenceWhenFired = reference->actions;
        }
    };
    t->SetPeriod(param.period);
    t->SetMode(2);
    auto trigger = std::make_shared<Timer>();
    trigger->On.Action = [&] {
        reference->SetPeriod(param.period);
        reference->SetMode(1);
        param.restart(*t);
    };
    trigger->SetPeriod(param.period / 2);
    trigger->SetMode(1);
    ASSERT_TRUE(RunEventsUntil([&] { return referenceWhenFired != -1; }, kWait));
    EXPECT_EQ(referenceWhenFired, 1);
    // A restart keeps the timer's mode and period as they were.
    EXPECT_EQ(t->Mode(), 2);
    EXPECT_EQ(t->Period(), param.period);
}

// SetPeriod with an unchanged value and SetMode(2) on a timer already in mode 2 are each expected
// to restart the count.
INSTANTIATE_TEST_SUITE_P(
    Timers, TimerRestarts,
    ::testing::Values(Restart{"Reset20", 20, [](Timer& timer) { timer.Reset(); }},
                      Restart{"Reset64", 64, [](Timer& timer) { timer.Reset(); }},
                      Restart{"SetPeriod20", 20, [](Timer& timer) { timer.SetPeriod(20); }},
                      Restart{"SetPeriod64", 64, [](Timer& timer) { timer.SetPeriod(64); }},
                      Restart{"SetMode64", 64, [](Timer& timer) { timer.SetMode(2); }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
