// The event loop, the application object, the unhandled-exception handling and timers.
#include "framework/core/Application.h"
#include "framework/core/Exceptions.h"
#include "framework/core/Runtime.h"
#include "framework/core/Timer.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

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
