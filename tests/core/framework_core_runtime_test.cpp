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
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RaiseEvent([] { throw NilObjectException("no songs folder"); }), ::testing::ExitedWithCode(1),
                "NilObjectException: no songs folder");
}

// Run only as the child of TerminationSignals: the runtime's loop until a signal ends it. Says it is
// ready (its handlers are in place once Open is raised) on the descriptor named in the environment.
TEST(RuntimeSignalChild, DISABLED_RunsUntilASignal) {
    const char* ready = std::getenv("VELLISK_SIGNAL_READY_FD");
    ASSERT_NE(ready, nullptr);
    auto app = std::make_shared<Application>();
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
    std::_Exit(status); // the status is what is tested, not this test's own outcome
}

struct SignalBurst {
    int signal;
    int count;
};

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
        execl("/proc/self/exe", "runtime_signal_child", "--gtest_also_run_disabled_tests",
              "--gtest_filter=RuntimeSignalChild.DISABLED_RunsUntilASignal", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(readyPipe[1]);
    pollfd ready{readyPipe[0], POLLIN, 0};
    const bool started = poll(&ready, 1, 20000) == 1;
    ::close(readyPipe[0]);

    const SignalBurst burst = GetParam();
    for (int i = 0; started && i < burst.count; ++i) {
        if (kill(child, burst.signal) != 0) {
            break; // already gone
        }
    }
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(started) << "the child runtime never raised Open";
    ASSERT_EQ(ended, child) << "still running 20 s after the signals";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Runtime, TerminationSignals,
                         ::testing::Values(SignalBurst{SIGTERM, 100000}, SignalBurst{SIGINT, 100000},
                                           SignalBurst{SIGHUP, 1}, SignalBurst{SIGTERM, 1}),
                         [](const auto& testCase) {
                             return std::string(sigabbrev_np(testCase.param.signal)) + "x" +
                                    std::to_string(testCase.param.count);
                         });

class Counter : public Timer {
  public:
    int actions = 0;
    void Event_Action() override { ++actions; }
};

TEST(Timers, ANewTimerIsIdleUntilItsModeIsSet) {
    auto t = std::make_shared<Counter>();
    t->SetPeriod(10);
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
    dropped->On.Action = [&] { dropped.reset(); };
    dropped->SetPeriod(10);
    dropped->SetMode(2);
    ASSERT_TRUE(RunEventsUntil([&] { return watch.expired(); }, kWait));
    RunEventsUntil([] { return false; }, 50);
}

} // namespace
