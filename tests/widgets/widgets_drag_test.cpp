// Moving and resizing the borderless window by polling the pointer: DragTimer ticked by hand with an
// injected pointer (the window's settings recorded), the resize grip, and one real gesture of each.
#include "framework/core/Exceptions.h"
#include "framework/core/Runtime.h"
#include "framework/gui/System.h"
#include "framework/gui/Window.h"
#include "framework/gui/testing/TestInput.h"
#include "widgets/DragTimer.h"
#include "widgets/Resize.h"
#include "widgets/TopWindow.h"

#include <gtest/gtest.h>

namespace {

using Rec = Window::SettingRecord;

class Drag : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_shared<Window>();
        window->SetLeft(100);
        window->SetTop(100);
        window->SetWidth(563);
        window->SetHeight(350);
        window->SetMinWidth(64);
        window->SetMinHeight(64);
        window->SetMaxWidth(900);
        window->SetMaxHeight(600);
        window->SetRecording(true);
        window->ClearRecorded();
        grip = std::make_shared<Resize>();
        grip->MyWin = window;
        grip->Raise.RefreshTitle = [this] { ++refreshes; };
    }
    void TearDown() override { TestInput::ClearMouse(); }

    // A resize timer as the grip makes it, not started: ticks are driven by Tick.
    std::shared_ptr<DragTimer> ResizeTimer() {
        auto t = std::make_shared<DragTimer>();
        t->MyWin = window;
        t->Resize = true;
        t->MyPic2 = grip;
        return t;
    }
    void Tick(DragTimer& t, int32_t x, int32_t y, bool down = true) {
        TestInput::SetMouse(x, y, down);
        t.Event_Action();
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Resize> grip;
    int32_t refreshes = 0;
};

} // namespace

TEST_F(Drag, MoveSetsTopThenLeftOnEveryTick) {
    auto bar = std::make_shared<TopWindow>();
    bar->Moving = true;
    auto t = std::make_shared<DragTimer>();
    t->MyWin = window;
    t->MyPic = bar;
    t->X = 120;
    t->Y = 7;
    t->SetMode(2);
    Tick(*t, 500, 300);
    Tick(*t, 500, 300); // the pointer at rest: set all the same
    Tick(*t, 510, 280);
    EXPECT_EQ(window->Recorded(),
              (std::vector<Rec>{
                  {"Top", 293}, {"Left", 380}, {"Top", 293}, {"Left", 380}, {"Top", 273}, {"Left", 390}}));
    EXPECT_TRUE(bar->Moving);

    window->ClearRecorded();
    Tick(*t, 530, 310, false);
    EXPECT_TRUE(window->Recorded().empty()) << "the release tick moves nothing";
    EXPECT_EQ(t->Mode(), 0);
    EXPECT_FALSE(bar->Moving);
    EXPECT_EQ(t->LastX, 530);
    EXPECT_EQ(t->LastY, 310);
}

TEST_F(Drag, ResizeStepsTowardsThePointer) {
    auto t = ResizeTimer();
    // First tick on the grip (inside the lower right corner): LastX/LastY are 0, so both axes step,
    // and the pointer is inside the window: 10 narrower and 10 lower.
    Tick(*t, 655, 440);
    EXPECT_EQ(window->Width(), 553);
    EXPECT_EQ(window->Height(), 340);
    EXPECT_EQ(t->LastX, 655);
    EXPECT_EQ(t->LastY, 440);

    window->ClearRecorded();
    Tick(*t, 655, 440);
    Tick(*t, 655, 440);
    EXPECT_TRUE(window->Recorded().empty()) << "a pointer at rest changes nothing";

    Tick(*t, 655, 500); // only downwards: below the bottom edge (440)
    EXPECT_EQ(window->Recorded(), (std::vector<Rec>{{"Height", 350}}));
    Tick(*t, 700, 500); // only sideways: right of the right edge (653)
    EXPECT_EQ(window->Height(), 350);
    EXPECT_EQ(window->Width(), 563);

    // Level with the bottom edge counts as above it.
    window->ClearRecorded();
    Tick(*t, 700, 450);
    EXPECT_EQ(window->Recorded(), (std::vector<Rec>{{"Height", 340}}));
    // The edge swings about a pointer less than 10 away.
    Tick(*t, 700, 445);
    EXPECT_EQ(window->Height(), 350);
    Tick(*t, 700, 446);
    EXPECT_EQ(window->Height(), 340);
}

TEST_F(Drag, ResizeLimits) {
    struct Case {
        const char* what;
        bool vertical;
        int32_t start;
        bool grow;
        std::vector<int32_t> sizes; // after each tick with movement
    };
    const Case cases[] = {
        {"height passes the maximum by 9, then sits on it", true, 599, true, {609, 600, 600}},
        {"height passes the minimum by 9, then sits on it", true, 65, false, {55, 64, 64}},
        {"height at the minimum stays there", true, 64, false, {64, 64}},
        {"width passes the maximum by 9, then sits on it", false, 899, true, {909, 900}},
        {"width at the minimum stays there", false, 64, false, {64, 64}},
    };
    for (const Case& c : cases) {
        window->SetWidth(563);
        window->SetHeight(350);
        (c.vertical ? window->SetHeight(c.start) : window->SetWidth(c.start));
        auto t = ResizeTimer();
        t->LastX = 1;
        t->LastY = 1;
        int32_t step = 0;
        for (int32_t want : c.sizes) {
            ++step;
            // The pointer far beyond the edge (or far inside), moving only along the axis under test.
            const int32_t far = c.grow ? 5000 + step : 10 + step;
            if (c.vertical) {
                Tick(*t, 1, far);
                EXPECT_EQ(window->Height(), want) << c.what << ", tick " << step;
                EXPECT_EQ(window->Width(), 563) << c.what;
            } else {
                Tick(*t, far, 1);
                EXPECT_EQ(window->Width(), want) << c.what << ", tick " << step;
            }
        }
        // At rest beyond the limit: the passed limit stays passed.
        if (c.sizes.front() != c.sizes.at(1)) {
            (c.vertical ? window->SetHeight(c.sizes.front()) : window->SetWidth(c.sizes.front()));
            const int32_t x = t->LastX;
            const int32_t y = t->LastY;
            Tick(*t, x, y);
            EXPECT_EQ(c.vertical ? window->Height() : window->Width(), c.sizes.front())
                << c.what << ", at rest";
        }
    }
}

TEST_F(Drag, ReleaseEndsTheResizeAndTellsTheGrip) {
    auto t = ResizeTimer();
    t->SetMode(2);
    Tick(*t, 300, 200, false); // the button already released at the first tick
    EXPECT_EQ(t->Mode(), 0);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(t->LastX, 300);
    EXPECT_EQ(t->LastY, 200);
    EXPECT_TRUE(window->Recorded().empty());

    grip->Raise.RefreshTitle = nullptr;
    auto quiet = ResizeTimer();
    EXPECT_NO_THROW(Tick(*quiet, 300, 200, false));
}

TEST_F(Drag, GripStartsAResizeTimer) {
    int32_t mdowns = 0;
    std::shared_ptr<DragTimer> timerAtMDown = std::make_shared<DragTimer>();
    grip->Raise.MDown = [&] {
        ++mdowns;
        timerAtMDown = grip->t;
    };
    TestInput::SetMouse(0, 0, true);
    EXPECT_FALSE(grip->Event_MouseDown(-5, 4000));
    EXPECT_EQ(mdowns, 1);
    EXPECT_EQ(timerAtMDown, nullptr) << "MDown comes before the timer exists";
    auto t = grip->t;
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->Resize);
    EXPECT_EQ(t->Period(), 1);
    EXPECT_EQ(t->Mode(), 2);
    EXPECT_EQ(t->MyPic2.lock(), grip);
    EXPECT_EQ(t->MyWin.lock(), window);

    grip->Raise.MDown = nullptr;
    EXPECT_FALSE(grip->Event_MouseDown(3, 3));
    EXPECT_NE(grip->t, t) << "each press makes a new timer";
    t->SetMode(0);
    grip->t->SetMode(0);
}

TEST_F(Drag, NilWindowRaises) {
    auto t = ResizeTimer();
    t->MyWin.reset();
    TestInput::SetMouse(10, 10, true);
    EXPECT_THROW(t->Event_Action(), NilObjectException);
}

TEST_F(Drag, ARealResizeGesture) {
    // The pointer held below and right of the window, moving a little on every poll: the window grows
    // until the button is released, and the release raises RefreshTitle.
    int32_t mdowns = 0;
    grip->Raise.MDown = [&] { ++mdowns; };
    TestInput::SetMouse(900, 700, true);
    grip->Event_MouseDown(5, 5);
    EXPECT_EQ(mdowns, 1);
    int32_t wiggle = 0;
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            ++wiggle;
            TestInput::SetMouse(900 + wiggle % 2, 700 + wiggle % 2, true);
            return window->Width() >= 600 && window->Height() >= 400;
        },
        20000));
    TestInput::SetMouse(900, 700, false);
    ASSERT_TRUE(RunEventsUntil([&] { return refreshes == 1; }, 20000));
    EXPECT_EQ(grip->t->Mode(), 0);
    EXPECT_EQ(window->Width() % 10, 3) << "steps of 10 from 563";
}
