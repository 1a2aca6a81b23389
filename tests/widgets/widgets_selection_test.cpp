// The list control's clicks: the row under the pointer, the plain, range and toggle rules, and the
// double click with its 500 ms window (the DTimer is fired by hand where the window runs out).
#include "framework/core/Runtime.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/GraphicsRecorder.h"
#include "framework/gui/Keyboard.h"
#include "framework/gui/Picture.h"
#include "framework/gui/ScrollBar.h"
#include "framework/gui/testing/TestInput.h"
#include "widgets/DTimer.h"
#include "widgets/ListVas.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from a list 420 by 263 holding the ten rows "row 1" to "row 10", so 20-pixel
// bands show rows 1 to 13, of which 11 to 13 are empty; every DoubleClicks raise is recorded in
// doubles.
class ListClicks : public ::testing::Test {
  protected:
    void SetUp() override {
        list = std::make_shared<ListVas>();
        list->SetWidth(420);
        list->SetHeight(263);
        list->Event_Open();
        list->NoRedraw = true;
        for (int32_t r = 1; r <= 10; ++r) {
            list->AddRow("row " + std::to_string(r));
        }
        list->NoRedraw = false;
        list->Raise.DoubleClicks = [this](int32_t row) { doubles.push_back(row); };
    }
    // Clears the modifier keys, so a shifted or command click cannot carry over into the next
    // test.
    void TearDown() override { TestInput::ClearKeys(); }

    // A click in the middle of `row`'s band (no scrolling), with the keys given.
    bool Click(int32_t row, bool shift = false, bool command = false) {
        TestInput::SetKeys(shift, command, false);
        // y = (row - 1) * 20 + 10 is the middle of the row's band, e.g. row 3 at y 50, and x 37
        // lies in column 1.
        return list->Event_MouseDown(37, (row - 1) * 20 + 10);
    }
    // The 500 ms run out.
    void Elapse() { list->DTime->Event_Action(); }

    std::shared_ptr<ListVas> list;
    std::vector<int32_t> doubles;
};

// Multiples keeps a leading 0 slot, so M({4, 3, 2}) is {0, 4, 3, 2}.
std::vector<int32_t> M(std::initializer_list<int32_t> rows) {
    std::vector<int32_t> m{0};
    m.insert(m.end(), rows);
    return m;
}

} // namespace

TEST_F(ListClicks, SelectionRules) {
    struct Case {
        const char* what;
        int32_t selectionType;
        int32_t listIndex;
        std::vector<int32_t> multiples;
        bool shift, command;
        int32_t row;
        int32_t wantIndex;
        std::vector<int32_t> wantMultiples;
    };
    // A shift range is built from the anchor ListIndex toward the clicked row, with the anchor
    // left out: anchor 5 and row 2 give 4, 3, 2, and anchor -1 starts the range at 0. A command
    // click toggles the row and removes every copy of it; toggling the anchor itself off sets
    // ListIndex to -1. In single mode the keys are ignored and a click only sets ListIndex.
    const Case cases[] = {
        {"range up from anchor 5", 1, 5, M({}), true, false, 2, 5, M({4, 3, 2})},
        {"range down replaces it", 1, 5, M({4, 3, 2}), true, false, 8, 5, M({6, 7, 8})},
        {"range onto the anchor empties it", 1, 5, M({6, 7, 8}), true, false, 5, 5, M({})},
        {"shift without anchor sets it", 1, 0, M({7}), true, false, 3, 3, M({7})},
        {"command without anchor sets it", 1, 0, M({7}), false, true, 3, 3, M({7})},
        {"toggle on", 1, 5, M({}), false, true, 7, 5, M({7})},
        {"toggle off", 1, 5, M({7}), false, true, 7, 5, M({})},
        {"toggle off removes every copy", 1, 5, M({7, 3, 7}), false, true, 7, 5, M({3})},
        {"toggle the anchor on", 1, 5, M({}), false, true, 5, 5, M({5})},
        {"toggle the anchor off", 1, 5, M({5}), false, true, 5, -1, M({})},
        {"range from anchor -1", 1, -1, M({}), true, false, 3, -1, M({0, 1, 2, 3})},
        {"toggle with anchor -1", 1, -1, M({}), false, true, 3, -1, M({3})},
        {"shift wins over command", 1, 5, M({}), true, true, 7, 5, M({6, 7})},
        {"plain click in multiple mode", 1, -1, M({0, 1, 2, 3}), false, false, 3, 3, M({})},
        {"single mode: shift is a plain click", 0, 5, M({3, 4}), true, false, 2, 2, M({})},
        {"single mode: command is a plain click", 0, 5, M({}), false, true, 7, 7, M({})},
        {"below the last row", 0, 2, M({}), false, false, 15, 15, M({})},
        {"below the last row, multiple", 1, 2, M({}), false, true, 15, 2, M({15})},
    };
    for (const Case& c : cases) {
        list->SelectionType = c.selectionType;
        list->ListIndex = c.listIndex;
        list->Multiples = c.multiples;
        EXPECT_FALSE(Click(c.row, c.shift, c.command)) << c.what;
        EXPECT_EQ(list->ListIndex, c.wantIndex) << c.what;
        EXPECT_EQ(list->Multiples, c.wantMultiples) << c.what;
        // Closes the double-click window, so the next case's click counts as a first click.
        Elapse();
    }
}

TEST_F(ListClicks, RowUnderThePointer) {
    struct Case {
        int32_t y, scroll, row;
    };
    // The bar is assigned directly because InitScroller would fit Maximum to ten rows in 263
    // pixels, which gives 0 and leaves no room to scroll.
    auto bar = std::make_shared<ScrollBar>();
    bar->SetMaximum(20);
    list->Scroller = bar;
    for (const Case& c :
         {Case{0, 0, 1}, Case{19, 0, 1}, Case{20, 0, 2}, Case{262, 0, 14}, Case{0, 3, 4}, Case{45, 3, 6}}) {
        bar->SetValue(c.scroll);
        // The row is y / 20 + 1 plus the scroll value: y 262 gives 13 + 1 = 14, and y 45 scrolled
        // by 3 gives 2 + 1 + 3 = 6.
        list->Event_MouseDown(300, c.y);
        EXPECT_EQ(list->ListIndex, c.row) << "y " << c.y << ", scrolled " << c.scroll;
    }
}

TEST_F(ListClicks, ClickedRowIsDrawnSelected) {
    // A new picture is white, and only the selected tile is filled blue, so white marks an
    // unselected row.
    list->Pic = NewPicture(16, 20);
    list->PicSelected = NewPicture(16, 20);
    list->PicSelected->Graphics()->SetForeColor(RGB(0, 0, 200));
    list->PicSelected->Graphics()->FillRect(0, 0, 16, 20);

    GraphicsRecorder::Start();
    Click(2);
    auto p = list->Buffer(); // what the next paint shows
    GraphicsRecorder::Stop();
    int32_t frames = 0;
    for (const auto& c : GraphicsRecorder::Calls()) {
        if (c.Op == "DrawRect" && c.Source == p->Graphics().get()) {
            ++frames;
        }
    }
    EXPECT_EQ(frames, 1) << "each click ends with exactly one redraw";
    EXPECT_EQ(p->Pixel(8, 30), RGB(0, 0, 200));
    EXPECT_EQ(p->Pixel(8, 10), RGB(255, 255, 255));

    // Row 12 lies past the ten rows, so the click selects a number that no row has, and no band
    // turns blue until rows 11 and 12 are added.
    Click(12);
    EXPECT_EQ(list->ListIndex, 12);
    for (int32_t row = 1; row <= 10; ++row) {
        EXPECT_EQ(list->Buffer()->Pixel(8, row * 20 - 10), RGB(255, 255, 255)) << row;
    }
    list->AddRow("later");
    list->AddRow("later");
    EXPECT_EQ(list->Buffer()->Pixel(8, 11 * 20 + 10), RGB(0, 0, 200))
        << "a row added as row 12 shows selected";
    EXPECT_EQ(list->Buffer()->Pixel(8, 10 * 20 + 10), RGB(255, 255, 255));
}

TEST_F(ListClicks, DoubleClickWindow) {
    // The first click stores row 2 in DClick and starts the 500 ms timer; each further click on
    // that row while the timer runs raises DoubleClicks.
    Click(2);
    EXPECT_TRUE(doubles.empty());
    EXPECT_EQ(list->DClick, 2);
    EXPECT_EQ(list->DTime->Period(), 500);
    EXPECT_EQ(list->DTime->Mode(), 1);
    Click(2);
    Click(2);
    EXPECT_EQ(doubles, (std::vector<int32_t>{2, 2})) << "the second and the third click";

    Elapse();
    EXPECT_EQ(list->DClick, 0);
    EXPECT_EQ(list->DTime->Mode(), 0);
    Click(2);
    EXPECT_EQ(doubles.size(), 2u) << "a click after the window closed opens a new one";

    doubles.clear();
    Elapse();
    // A click on row 3 while the window is open for row 2 moves the window to row 3, so only the
    // third click raises.
    Click(2);
    Click(3);
    Click(3);
    EXPECT_EQ(doubles, (std::vector<int32_t>{3}));
}

TEST_F(ListClicks, ClickBelowTheRowsLeavesTheWindowOpen) {
    // A click below the rows neither raises, nor resets DClick, nor stops the timer; once the
    // window has closed, clicks there never open a new one.
    Click(2);
    Click(12);
    EXPECT_TRUE(doubles.empty());
    EXPECT_EQ(list->DClick, 2);
    EXPECT_EQ(list->DTime->Mode(), 1);
    Click(2);
    EXPECT_EQ(doubles, (std::vector<int32_t>{2}));

    Elapse();
    Click(12);
    Click(12);
    EXPECT_EQ(doubles.size(), 1u);
    EXPECT_EQ(list->DClick, 0);
}

TEST_F(ListClicks, ModifierKeysAndDoubleClicks) {
    list->SelectionType = 1;
    // In multiple mode a modified click on the same row raises nothing but keeps row 4 in DClick;
    // in single mode the keys are ignored, so both modified clicks count.
    Click(4);
    Click(4, true, false);
    EXPECT_TRUE(doubles.empty()) << "a shifted second click in multiple mode is no double click";
    EXPECT_EQ(list->DClick, 4) << "but it restarts the window";
    Click(4, false, true);
    EXPECT_TRUE(doubles.empty());
    Click(4);
    EXPECT_EQ(doubles, (std::vector<int32_t>{4}));

    Elapse();
    doubles.clear();
    list->SelectionType = 0;
    Click(5);
    Click(5, true, false);
    Click(5, false, true);
    EXPECT_EQ(doubles, (std::vector<int32_t>{5, 5}));
}

TEST_F(ListClicks, NoHandlerAndRowsDeletedMeanwhile) {
    list->Raise.DoubleClicks = nullptr;
    Click(3);
    EXPECT_NO_THROW(Click(3));
    EXPECT_EQ(list->ListIndex, 3);

    list->Raise.DoubleClicks = [this](int32_t row) { doubles.push_back(row); };
    Elapse();
    Click(3);
    // DClick holds a row number, not a row, so the next click on number 3 matches even though a
    // different row now stands there.
    list->DeleteRow(1); // the row that now has number 3 counts as the second click
    Click(3);
    EXPECT_EQ(doubles, (std::vector<int32_t>{3}));
}

TEST_F(ListClicks, TheTimerClosesTheWindowByItself) {
    Click(6);
    ASSERT_EQ(list->DClick, 6);
    // Here the timer runs by itself: events are processed until it fires and DClick is back to 0.
    EXPECT_TRUE(RunEventsUntil([&] { return list->DClick == 0; }, 20000));
    Click(6);
    EXPECT_TRUE(doubles.empty());
}
