// What a Linux desktop adds to the program's windows: the window manager's close request, a process
// never left without a window, and the left button for the drawn controls with the right one for
// the menus.
#include "app/AboutWin.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/Preferences.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/Exceptions.h"
#include "framework/core/Runtime.h"
#include "framework/gui/BevelButton.h"
#include "framework/gui/DockItem.h"
#include "framework/gui/GraphicsRecorder.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Keyboard.h"
#include "framework/gui/MenuBar.h"
#include "framework/gui/Picture.h"
#include "framework/gui/PushButton.h"
#include "framework/gui/ScrollBar.h"
#include "framework/gui/System.h"
#include "framework/gui/TextField.h"
#include "framework/gui/testing/Simulate.h"
#include "framework/gui/testing/TestInput.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/MainWindowFixture.h"
#include "widgets/ListVas.h"
#include "widgets/TopWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// The titles of the menus a right click pops up, in order, as the popup recorder lists them.
const std::vector<std::string> kMenus = {"&File", "&Edit"};

// Returns the open window of type W, or null if there is none or it is not a W.
template <class W> std::shared_ptr<W> Open() {
    return std::dynamic_pointer_cast<W>(FindOpenWindow(typeid(W)));
}

// ---- Closing --------------------------------------------------------------------------------------

class DesktopTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Records each menu popup so tests can count them and check their titles.
        MenuBar::SetPopupRecording(true);
        MenuBar::ClearRecordedPopups();
    }
    void TearDown() override {
        MenuBar::SetPopupRecording(false);
        MainWindowTest::TearDown();
    }
};

TEST_F(DesktopTest, CloseRequestOnTheMainWindowQuits) {
    auto& w = OpenWindow();

    SimulateCloseRequest(w);
    ProcessEvents();

    EXPECT_EQ(quits, 1);
    // The window stays until the loop ends, and with it every socket, closed only at exit.
    EXPECT_TRUE(w.IsOpen());
    EXPECT_EQ(w.SocketCount(), 1);
}

TEST_F(DesktopTest, CloseRequestOnTheAboutWindowClosesOnlyIt) {
    OpenWindow();
    auto about = AboutWin::Instance();

    SimulateCloseRequest(*about);
    ProcessEvents();

    EXPECT_FALSE(about->IsOpen());
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(window->IsOpen());
}

struct LastWindowCase {
    const char* name;
    bool withPreferencesFile; // false: the first run, where only the Preferences window opens
    std::function<void(Preferences&)> close;
    // The expected count of application quits after the Preferences window closes.
    int wantQuits;
};

class LastWindowTest : public AppTest, public ::testing::WithParamInterface<LastWindowCase> {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        folder.MakeFolder("Songs");
    }
};

TEST_P(LastWindowTest, QuitsOnlyWhenTheMainWindowNeverOpened) {
    // Load with a preferences file also opens the About window; closing it leaves the main window
    // as the only other window.
    if (GetParam().withPreferencesFile) {
        WritePreferences("Radio", std::to_string(FreePort()), "10");
        app->Load();
        Deref(Open<AboutWin>()).Close();
    } else {
        app->Load();
    }
    // Gets the Preferences window: on the first run this is the one Load opened.
    auto prefs = Preferences::Instance();

    GetParam().close(*prefs);
    ProcessEvents();

    EXPECT_FALSE(prefs->IsOpen());
    // One quit on the first run, where closing Preferences leaves no window; none while the main
    // window is open.
    EXPECT_EQ(appQuits, GetParam().wantQuits);
    EXPECT_EQ(Open<MainWindow>() != nullptr, GetParam().withPreferencesFile);
    if (auto main = Open<MainWindow>()) {
        // Closes the main window's sockets so they do not outlive the test.
        for (auto& s : main->sock) {
            if (s) {
                s->Close();
            }
        }
    }
}

// The two ways to close Preferences: its second push button and the Escape key.
void CloseButton(Preferences& p) {
    Deref(p.PushButton2()).Push();
}
void EscapeKey(Preferences& p) {
    // SimulateKey takes a window pointer, so the Preferences object's shared pointer is cast to
    // Window.
    SimulateKey(std::static_pointer_cast<Window>(p.shared_from_this()), "Escape");
}

INSTANTIATE_TEST_SUITE_P(Desktop, LastWindowTest,
                         ::testing::Values(LastWindowCase{"FirstRunCloseButton", false, CloseButton, 1},
                                           LastWindowCase{"FirstRunEscape", false, EscapeKey, 1},
                                           LastWindowCase{"MainWindowOpenCloseButton", true, CloseButton, 0},
                                           LastWindowCase{"MainWindowOpenEscape", true, EscapeKey, 0}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(LastWindowTest, FirstRunSaveOpensTheMainWindowAndDoesNotQuit) {
    app->Load();
    auto prefs = Preferences::Instance();
    // Gives Save a free port to write.
    Deref(prefs->port()).SetText(std::to_string(FreePort()));

    Deref(prefs->PushButton1()).Push();
    ProcessEvents();

    auto main = Open<MainWindow>();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(appQuits, 0);
    Deref(AboutWin::Instance()).Close(); // a last window other than the main one, closed later
    EXPECT_EQ(appQuits, 0);
    for (auto& s : main->sock) {
        if (s) {
            s->Close();
        }
    }
}

// ---- Left and right button ------------------------------------------------------------------------

struct ButtonCase {
    const char* name;
    int32_t button; // 1 left, 2 right
    // Prepares the target and returns the point (window coordinates) to press.
    std::function<std::pair<int32_t, int32_t>(MainWindow&)> aim;
    // Whether the press acted (the left button's effect happened).
    std::function<bool(MainWindow&, int quits)> acted;
};

class ButtonTest : public DesktopTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTest, DrawnControlsAnswerTheLeftButtonAndTheRightOpensTheMenus) {
    auto& w = OpenWindow();
    // aim may change the window, so it runs before the press.
    const auto [x, y] = GetParam().aim(w);
    const int32_t button = GetParam().button;

    SimulateMousePress(w, x, y, button);
    SimulateMouseRelease(w, x, y, button);
    ProcessEvents();

    const bool left = button == 1;
    // A left press must have its effect, and a right one must not.
    EXPECT_EQ(GetParam().acted(w, quits), left);
    const auto& popups = MenuBar::RecordedPopups();
    if (left) {
        EXPECT_TRUE(popups.empty());
    } else {
        ASSERT_EQ(popups.size(), 1u) << "a right click opens the File and Edit menus";
        EXPECT_EQ(popups[0], kMenus);
    }
}

// A point on the title bar strip, five pixels down from the top of the window's content.
std::pair<int32_t, int32_t> TitleBar(int32_t x) {
    return {x, 5};
}

std::vector<ButtonCase> ButtonCases() {
    std::vector<ButtonCase> cases;
    // Each of the four targets is tried with the left and the right button, eight cases in all.
    for (const int32_t button : {1, 2}) {
        // The close zone at x 10 counts as acted when the click produced one quit.
        cases.push_back({"TitleBarCloseZone", button, [](MainWindow&) { return TitleBar(10); },
                         [](MainWindow&, int quits) { return quits == 1; }});
        // At x 36 a left click rolls the window up to its 22-pixel title bar and sets the canvas's
        // toggle.
        cases.push_back({"TitleBarRollUp", button, [](MainWindow&) { return TitleBar(36); },
                         [](MainWindow& w, int) { return w.Height() == 22 && w.Canvas1->toggle; }});
        cases.push_back(
            {"ListRow", button,
             [](MainWindow& w) {
                 // BevelButton2_Action brings the list into the log's place, and three rows are
                 // added to click on.
                 w.BevelButton2_Action();
                 for (const char* row : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
                     w.Playing->AddRow(row);
                 }
                 // Row 2 of the list, now in the log's place.
                 return std::pair<int32_t, int32_t>{w.Playing->Left() + 100, w.Playing->Top() + 30};
             },
             [](MainWindow& w, int) { return w.Playing->ListIndex == 2; }});
        cases.push_back({"ListScrollBar", button,
                         [](MainWindow& w) {
                             w.BevelButton2_Action();
                             auto& bar = *w.ScrollBar1;
                             // A maximum of 100 gives the thumb room to move, so a page down
                             // raises the value above zero.
                             bar.SetMaximum(100);
                             // In the groove below the thumb: a left press pages down.
                             return std::pair<int32_t, int32_t>{bar.Left() + bar.Width() / 2,
                                                                bar.Top() + bar.Height() - 40};
                         },
                         [](MainWindow& w, int) { return w.ScrollBar1->Value() > 0; }});
    }
    return cases;
}

std::string ButtonCaseName(const ::testing::TestParamInfo<ButtonCase>& testCase) {
    // Appends Left or Right to the case name, since each target appears once per button.
    return std::string(testCase.param.name) + (testCase.param.button == 1 ? "Left" : "Right");
}

INSTANTIATE_TEST_SUITE_P(Desktop, ButtonTest, ::testing::ValuesIn(ButtonCases()), ButtonCaseName);

class AboutButtonTest : public DesktopTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(AboutButtonTest, OnlyTheLeftButtonDismissesTheAboutWindow) {
    OpenWindow();
    auto about = AboutWin::Instance();

    // The middle of the 500 by 300 window, well below its version line.
    SimulateMousePress(*about, 250, 150, GetParam());
    SimulateMouseRelease(*about, 250, 150, GetParam());
    ProcessEvents();

    // Left closes it; right leaves it open and pops up the menus once.
    EXPECT_EQ(about->IsOpen(), GetParam() == 2);
    EXPECT_EQ(MenuBar::RecordedPopups().size(), GetParam() == 2 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Desktop, AboutButtonTest, ::testing::Values(1, 2),
                         [](const auto& testCase) { return testCase.param == 1 ? "Left" : "Right"; });

class DragButtonTest : public DesktopTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(DragButtonTest, OnlyTheLeftButtonDragsTheWindowByItsTitleBar) {
    auto& w = OpenWindow();
    const int32_t button = GetParam();

    // Presses at (300, 5) on the title bar, then moves 20 pixels to the right in two steps.
    SimulateMousePress(w, 300, 5, button);
    SimulatePointerMove(w, 310, 8);
    SimulatePointerMove(w, 320, 10);
    // Read before the release, since Moving goes false once the button is up.
    const bool dragging = w.Canvas1->Moving;
    SimulateMouseRelease(w, 320, 10, button);

    EXPECT_EQ(dragging, button == 1);
    // A drag ends at the first tick that finds the button up.
    EXPECT_TRUE(WaitFor([&] { return !w.Canvas1->Moving; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Desktop, DragButtonTest, ::testing::Values(1, 2),
                         [](const auto& testCase) { return testCase.param == 1 ? "Left" : "Right"; });

// ---- Dragging by the title bar ---------------------------------------------------------------------

TEST_F(DesktopTest, ADragByTheTitleBarMovesTheWindowAsFarAsThePointer) {
    auto& w = OpenWindow();
    w.SetLeft(100);
    w.SetTop(80);
    // Clears the test pointer when the test ends, even after a failed assertion, so later tests
    // see the desktop's pointer again.
    struct ClearPointer {
        ~ClearPointer() { TestInput::ClearMouse(); }
    } clear;
    // The pointer on the screen over (x, y) of the window's content.
    auto pointer = [&](int32_t x, int32_t y, bool down) { TestInput::SetMouse(100 + x, 80 + y, down); };

    // Sets the polled pointer state before each simulated event, so both report the same position
    // and button.
    pointer(300, 5, true);
    SimulateMousePress(w, 300, 5, 1);
    // The first move the window system reports already lies 20 pixels from the press.
    pointer(320, 5, true);
    SimulatePointerMove(w, 320, 5);
    ASSERT_TRUE(w.Canvas1->Moving);
    // Moves the pointer to window x 500, screen x 600, 200 pixels right of the press at screen
    // 400, with no further event, so the window must follow from the polled state alone.
    pointer(500, 5, true);

    // Left 300 is the starting 100 plus the 200 the pointer moved; Top stays 80 because the
    // pointer kept y 5.
    EXPECT_TRUE(WaitFor([&] { return w.Left() == 300 && w.Top() == 80; }, 20000))
        << "a drag of 200 pixels to the right moved the window to " << w.Left() << ", " << w.Top();
    pointer(500, 5, false);
    // The release is reported at the press's window point, which after a 200-pixel move lies under
    // the pointer at screen 600 again.
    SimulateMouseRelease(w, 300, 5, 1);
    EXPECT_TRUE(WaitFor([&] { return !w.Canvas1->Moving; }, 20000));
    EXPECT_EQ(w.Left(), 300);
    EXPECT_EQ(w.Top(), 80);
}

// ---- The badge on the window icon ------------------------------------------------------------------

TEST_F(DesktopTest, TheBadgeBoxHoldsItsWholeText) {
    auto& w = OpenWindow();
    // Grows the list to each size in turn; rows from earlier sizes stay, so each pass only adds
    // rows.
    for (const int32_t rows : {3, 10, 100, 1000}) {
        SCOPED_TRACE(rows);
        while (w.Playing->LastIndex < rows) {
            w.Playing->AddRow("row");
        }
        // Records the drawing Timer1_Action does, to find the badge outline on the dock tile.
        GraphicsRecorder::Start();
        w.Timer1_Action();
        GraphicsRecorder::Stop();
        std::vector<int32_t> box;
        for (const auto& c : GraphicsRecorder::Calls()) {
            // Keeps the last rectangle drawn on the dock tile, read as left, top, width and
            // height.
            if (c.Target == "dock tile" && c.Op == "DrawRect") {
                box = c.Args;
            }
        }
        ASSERT_EQ(box.size(), 4u);
        const int32_t left = box[0];
        const int32_t right = box[0] + box[2] - 1; // the outline's right column
        auto shown = app->DockItem()->Shown();
        ASSERT_TRUE(shown);
        EXPECT_GE(left, 0);
        EXPECT_LT(right, shown->Width()) << "the box stays on the tile";
        // The white text and its black copy lie between the outline's sides, with red beyond them.
        int32_t textLeft = shown->Width();
        int32_t textRight = -1;
        // Rows 106 to 126 span the badge's text band, and white pixels there are taken as the
        // text.
        for (int32_t y = 106; y <= 126; ++y) {
            for (int32_t x = 0; x < shown->Width(); ++x) {
                if (shown->Pixel(x, y) == RGB(255, 255, 255)) {
                    textLeft = std::min(textLeft, x);
                    textRight = std::max(textRight, x);
                }
            }
        }
        ASSERT_GE(textRight, 0) << "no text drawn";
        // The text must clear the outline by more than a pixel on both sides.
        EXPECT_GT(textLeft, left + 1);
        EXPECT_LT(textRight, right - 1);
        // Just right of the text, on row 126, the badge's red fill shows.
        EXPECT_EQ(shown->Pixel(textRight + 1, 126), RGB(155, 50, 50));
        EXPECT_EQ(shown->Pixel(right, 116), RGB(0, 0, 0));
    }
}

} // namespace
