// The main window: its opening state, tab switch, log scrolling, scroll-bar link, grip and keys.
#include "app/MainWindow.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/Text.h"
#include "framework/core/Timer.h"
#include "framework/gui/BevelButton.h"
#include "framework/gui/CheckBox.h"
#include "framework/gui/GraphicsRecorder.h"
#include "framework/gui/Keyboard.h"
#include "framework/gui/MsgBox.h"
#include "framework/gui/ScrollBar.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/TextArea.h"
#include "framework/gui/testing/TestInput.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/MainWindowFixture.h"
#include "widgets/ListVas.h"
#include "widgets/Resize.h"
#include "widgets/TopWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Adds nothing to MainWindowTest; the tests below use its OpenWindow, Connect, AddSong and WaitFor
// helpers as they stand.
class WindowTest : public MainWindowTest {};

// A control's bounds; the defaulted == lets one EXPECT_EQ compare all four at once.
struct Place {
    int32_t left, top, width, height;
    bool operator==(const Place&) const = default;
};

Place PlaceOf(const RectControl& c) {
    return {c.Left(), c.Top(), c.Width(), c.Height()};
}

// At opening the log tab is pressed and shown. The list and ScrollBar1 sit away from the log's
// place, the scroll bar at left 743, beyond the 563-pixel width, until the tab switch moves them.
// One listening socket exists, in sock[1] on the fixture's port, with sock[0] left null.
TEST_F(WindowTest, OpensWithTheLogShownAndTheServerListening) {
    auto& w = OpenWindow();
    EXPECT_EQ(w.Width(), 563);
    EXPECT_EQ(w.Height(), 350);
    EXPECT_EQ(w.Frame(), 4);
    EXPECT_EQ(w.Title(), "Untitled");
    EXPECT_TRUE(w.BevelButton1->Value());
    EXPECT_FALSE(w.BevelButton2->Value());
    EXPECT_TRUE(w.Log->Visible());
    EXPECT_FALSE(w.Playing->Visible());
    EXPECT_FALSE(w.Canvas2->Visible());
    EXPECT_EQ(PlaceOf(*w.ScrollBar1), (Place{743, 328, 16, 261}));
    EXPECT_EQ(PlaceOf(*w.Playing), (Place{214, 328, 517, 263}));
    EXPECT_EQ(PlaceOf(*w.Log), (Place{16, 46, 531, 262}));
    EXPECT_EQ(w.BevelButton1->Caption(), "Connection Log");
    EXPECT_EQ(w.BevelButton2->Caption(), "Currently Playing");
    EXPECT_EQ(w.StaticText1->Text(), "Randomize");
    EXPECT_EQ(w.Connected->Text(), "Stream Count: 0");
    // Before the first tick the label holds its first text, not the tick's "Running Time:" form.
    EXPECT_EQ(w.RunningTime->Text(), "Running For:  Total Connections: ");
    EXPECT_FALSE(w.Randomize->Value());
    EXPECT_EQ(w.Playing->Scroller, w.ScrollBar1);
    EXPECT_FALSE(w.AddNew);
    EXPECT_EQ(w.LastCount, 0);
    EXPECT_EQ(w.conn, 1);
    ASSERT_EQ(w.SocketCount(), 1);
    EXPECT_EQ(w.sock[0], nullptr);
    EXPECT_EQ(w.sock[1]->Port(), port);
    // MyWin is a weak reference; lock() must give back the fixture's own window.
    EXPECT_EQ(w.Canvas1->MyWin.lock(), window);
    EXPECT_EQ(w.Canvas2->MyWin.lock(), window);
    EXPECT_EQ(w.Control<Timer>("Timer1"), w.Timer1);
    EXPECT_EQ(w.Control<TextArea>("Log"), w.Log);
    EXPECT_EQ(w.Timer1->Period(), 1000);
}

// Here the timer runs for real instead of the tick being called directly. With Period 1000,
// seconds reaching 2 shows the tick ran at least twice.
TEST_F(WindowTest, Timer1RunsTheTickEverySecond) {
    auto& w = OpenWindow();
    w.Timer1->SetMode(2);
    EXPECT_TRUE(WaitFor([&] { return w.seconds >= 2; }, 20000));
    // The first 17 characters show the tick's format with zero hours.
    EXPECT_EQ(Left(w.RunningTime->Text(), 17), "Running Time: 00:");
}

// Switching tabs puts the list at the log's top-left (16, 46) with ScrollBar1 just right of it,
// and hides the log. Pressing the tab already pressed changes nothing. Switching back hides the
// list and its scroll bar but leaves them where they are.
TEST_F(WindowTest, TabSwitchMovesTheListAndItsScrollBarOntoTheLog) {
    auto& w = OpenWindow();
    w.BevelButton2->Push();
    EXPECT_TRUE(w.BevelButton2->Value());
    EXPECT_FALSE(w.BevelButton1->Value());
    EXPECT_EQ(PlaceOf(*w.Playing), (Place{16, 46, 517, 263}));
    EXPECT_EQ(PlaceOf(*w.ScrollBar1), (Place{532, 47, 16, 261}));
    EXPECT_TRUE(w.Playing->Visible());
    EXPECT_TRUE(w.ScrollBar1->Visible());
    EXPECT_FALSE(w.Log->Visible());

    // The pressed tab's own button does nothing.
    w.Playing->SetLeft(100);
    w.BevelButton2->Push();
    EXPECT_EQ(w.Playing->Left(), 100);
    w.Playing->SetLeft(16);

    w.BevelButton1->Push();
    EXPECT_TRUE(w.BevelButton1->Value());
    EXPECT_FALSE(w.BevelButton2->Value());
    EXPECT_FALSE(w.Playing->Visible());
    EXPECT_FALSE(w.ScrollBar1->Visible());
    EXPECT_TRUE(w.Log->Visible());
    EXPECT_EQ(PlaceOf(*w.Playing), (Place{16, 46, 517, 263}));
    EXPECT_EQ(PlaceOf(*w.ScrollBar1), (Place{532, 47, 16, 261}));
    w.Log->SetVisible(false);
    w.BevelButton1->Push();
    EXPECT_FALSE(w.Log->Visible()) << "the shown tab's button must change nothing";
    w.Log->SetVisible(true);

    // A second switch lands on the same places, so the handler sets fixed positions instead of
    // moving by an offset.
    w.BevelButton2->Push();
    EXPECT_EQ(PlaceOf(*w.Playing), (Place{16, 46, 517, 263}));
    EXPECT_EQ(PlaceOf(*w.ScrollBar1), (Place{532, 47, 16, 261}));
    EXPECT_TRUE(w.Playing->Visible());
    EXPECT_FALSE(w.Log->Visible());
}

// Lines end with "\r". Once the text holds more than 40 lines, each appended line must raise
// ScrollPosition by exactly one.
TEST_F(WindowTest, EachNewLogLineScrollsByOneLine) {
    auto& w = OpenWindow();
    auto& log = *w.Log;
    int32_t lines = 0;
    // Fill past the visible height, then every further line moves the first shown line by one.
    while (log.LineCount() <= 40) {
        log.SetText(log.Text() + "line " + Str(++lines) + "\r");
    }
    for (int i = 0; i < 10; ++i) {
        const int32_t before = log.ScrollPosition();
        log.SetText(log.Text() + "line " + Str(++lines) + "\r");
        EXPECT_EQ(log.ScrollPosition(), before + 1) << "line " << lines;
    }
    EXPECT_GT(log.ScrollPosition(), 0);
}

TEST_F(WindowTest, TheLogKeepsOnlyItsNewestLines) {
    AddSong("a.mp3", "a");
    auto& w = OpenWindow();
    EXPECT_EQ(w.Log->MaximumLines(), 100000);
    // The connection and disconnection lines go the same way at a cap small enough to see.
    w.Log->SetMaximumLines(2);
    // Two connects and one disconnect write three lines. At a cap of 2 only the second connect
    // line and the disconnect line remain, each ending in "\r", so counting "\r" counts lines.
    LoopbackClient one, two;
    Connect(one);
    Connect(two);
    one.Close();
    ASSERT_TRUE(WaitFor([&] { return w.Playing->LastIndex == 1; }));
    const std::string log = w.Log->Text();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 2) << log;
    // The kept connect line must be followed by the disconnect line, which starts with "[".
    EXPECT_NE(log.find("127.0.0.1 has connected\r["), std::string::npos) << log;
    const std::string last = "127.0.0.1 has disconnected\r";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

// With 20 rows the scroll bar's maximum is 7. Setting it to 3 makes the next paint start at row4,
// so a value v shows row v + 1 first.
TEST_F(WindowTest, MovingTheScrollBarRedrawsTheListFromTheNewPosition) {
    auto& w = OpenWindow();
    w.BevelButton2->Push();
    for (int i = 1; i <= 20; ++i) {
        w.Playing->AddRow("row" + Str(i));
    }
    EXPECT_EQ(w.ScrollBar1->Maximum(), 7);
    GraphicsRecorder::Start();
    w.ScrollBar1->SetValue(3);
    w.Playing->Buffer(); // what the next paint shows
    GraphicsRecorder::Stop();
    std::vector<std::string> drawn;
    for (const auto& call : GraphicsRecorder::Calls()) {
        if (call.Op == "DrawString" && Left(call.Text, 3) == "row") {
            drawn.push_back(call.Text);
        }
    }
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), "row4");
}

// MDown on Canvas2's Raise sets Canvas1's Resize flag, and RefreshTitle clears it again.
TEST_F(WindowTest, GripEventsHideAndRestoreTheTitle) {
    auto& w = OpenWindow();
    EXPECT_FALSE(w.Canvas1->Resize);
    w.Canvas2->Raise.MDown();
    EXPECT_TRUE(w.Canvas1->Resize);
    w.Canvas2->Raise.RefreshTitle();
    EXPECT_FALSE(w.Canvas1->Resize);
}

// One key event: which handler, the key, the modifiers, and the state after it.
struct KeyStep {
    bool button; // BevelButton1's KeyDown, else the window's
    const char* key;
    // One flag feeds both the first and the third argument of TestInput::SetKeys.
    bool optionShift;
    bool command;
    // Expected IdCheck and phrase after the step; in these cases 1 means armed and 0 disarmed.
    int32_t idCheck;
    const char* phrase;
    int beeps;    // beeps so far
    int messages; // credit messages so far
    int quits;    // quits so far
};

struct KeyCase {
    const char* name;
    std::vector<KeyStep> steps;
};

class KeyTest : public MainWindowTest, public ::testing::WithParamInterface<KeyCase> {};

// Each step sets the modifier keys, sends one key to BevelButton1_KeyDown or Event_KeyDown, and
// checks that neither handler reports the key handled. Beeps are counted from the window's
// opening.
TEST_P(KeyTest, HiddenSequenceArmsCompletesAndDisarms) {
    auto& w = OpenWindow();
    const int32_t beeps0 = BeepCount();
    int n = 0;
    for (const auto& step : GetParam().steps) {
        ++n;
        TestInput::SetKeys(step.optionShift, step.command, step.optionShift);
        const bool handled = step.button ? w.BevelButton1_KeyDown(step.key) : w.Event_KeyDown(step.key);
        EXPECT_FALSE(handled) << "step " << n;
        EXPECT_EQ(w.IdCheck, step.idCheck) << "step " << n;
        EXPECT_EQ(w.phrase, step.phrase) << "step " << n;
        EXPECT_EQ(BeepCount() - beeps0, step.beeps) << "step " << n;
        EXPECT_EQ(static_cast<int>(RecordedMsgBoxes().size()), step.messages) << "step " << n;
        EXPECT_EQ(quits, step.quits) << "step " << n;
    }
}

// An arming key with option and shift beeps once and sets IdCheck to 1. While armed, each right
// letter is added to phrase, in either case and from either handler. The fifth letter shows the
// credit message once, and the next key disarms. A wrong letter disarms without a beep. An arming
// key typed as the fifth letter completes the word, then arms again with phrase emptied and a
// second beep. Command-Q in the button quits armed or not, and disarms.
INSTANTIATE_TEST_SUITE_P(Sequences, KeyTest,
                         ::testing::Values(KeyCase{"WordWithoutArmingDoesNothing",
                                                   {{false, "m", false, false, 0, "", 0, 0, 0},
                                                    {false, "o", false, false, 0, "", 0, 0, 0},
                                                    {false, "r", false, false, 0, "", 0, 0, 0},
                                                    {false, "l", false, false, 0, "", 0, 0, 0},
                                                    {false, "o", false, false, 0, "", 0, 0, 0}}},
                                           KeyCase{"ArmedWordShowsTheMessageOnceThenDisarms",
                                                   {{false, "X", true, false, 1, "", 1, 0, 0},
                                                    {false, "m", false, false, 1, "m", 1, 0, 0},
                                                    {true, "O", false, false, 1, "mO", 1, 0, 0},
                                                    {false, "r", false, false, 1, "mOr", 1, 0, 0},
                                                    {false, "l", false, false, 1, "mOrl", 1, 0, 0},
                                                    {false, "o", false, false, 1, "mOrlo", 1, 1, 0},
                                                    {false, "o", false, false, 0, "", 1, 1, 0},
                                                    {false, "m", false, false, 0, "", 1, 1, 0}}},
                                           KeyCase{"WrongLetterDisarmsSilently",
                                                   {{true, "a", true, false, 1, "", 1, 0, 0},
                                                    {false, "m", false, false, 1, "m", 1, 0, 0},
                                                    {false, "x", false, false, 0, "", 1, 0, 0},
                                                    {false, "o", false, false, 0, "", 1, 0, 0}}},
                                           KeyCase{"ArmingKeyWhileArmedRunsItsOwnStepThenRearms",
                                                   {{false, "a", true, false, 1, "", 1, 0, 0},
                                                    {false, "m", false, false, 1, "m", 1, 0, 0},
                                                    {false, "o", false, false, 1, "mo", 1, 0, 0},
                                                    {false, "r", false, false, 1, "mor", 1, 0, 0},
                                                    {false, "l", false, false, 1, "morl", 1, 0, 0},
                                                    {false, "o", true, false, 1, "", 2, 1, 0}}},
                                           KeyCase{"CommandQInTheButtonQuitsEvenWhenArmed",
                                                   {{true, "q", false, true, 0, "", 0, 0, 1},
                                                    {true, "a", true, false, 1, "", 1, 0, 1},
                                                    {true, "Q", false, true, 0, "", 1, 0, 2},
                                                    {false, "Q", false, true, 0, "", 1, 0, 2},
                                                    {true, "W", false, true, 0, "", 1, 0, 2}}}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(WindowTest, CreditMessageIsTwoLinesNamingOneAuthor) {
    const std::string text = MainWindow::CreditMessage();
    const auto cr = text.find('\r');
    ASSERT_NE(cr, std::string::npos);
    EXPECT_EQ(text.find('\r', cr + 1), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const std::string first = text.substr(0, cr), second = text.substr(cr + 1);
    EXPECT_NE(first.find("written by Morlo Quennet"), std::string::npos);
    EXPECT_NE(second.find("Copyright 2010 Morlo Quennet"), std::string::npos);
}

} // namespace
