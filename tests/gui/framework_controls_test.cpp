// Controls: bevel button clicks, text area appends and scrolling, scroll bar values, canvas paints.
#include "framework/core/Runtime.h"
#include "framework/gui/BevelButton.h"
#include "framework/gui/Canvas.h"
#include "framework/gui/CheckBox.h"
#include "framework/gui/Clipboard.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Picture.h"
#include "framework/gui/PushButton.h"
#include "framework/gui/ScrollBar.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/TextArea.h"
#include "framework/gui/Window.h"
#include "framework/gui/testing/Simulate.h"
#include "tests/support/WindowTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

class ControlWindow : public Window {
  public:
    std::shared_ptr<BevelButton> Bevel;
    std::shared_ptr<TextArea> Log;
    std::shared_ptr<ScrollBar> Bar;
    std::shared_ptr<Canvas> Surface;
    std::shared_ptr<CheckBox> Check;
    int actions = 0;
    int textChanges = 0;
    int valueChanges = 0;
    int paints = 0;
    int shade = 0;
    bool setValueInHandler = false;

    void Layout() override { SetProperties({{"Width", 400}, {"Height", 300}, {"Frame", 4}}); }
    void CreateControls() override {
        Bevel = AddControl("Bevel", std::make_shared<BevelButton>());
        Bevel->SetProperties({{"Left", 10}, {"Top", 10}, {"Width", 100}, {"Height", 22}, {"Caption", "Tab"}});
        Bevel->On.Action = [this] {
            ++actions;
            if (setValueInHandler) {
                Bevel->SetValue(true);
            }
        };
        Log = AddControl("Log", std::make_shared<TextArea>());
        Log->SetProperties({{"Left", 10}, {"Top", 40}, {"Width", 200}, {"Height", 100}, {"ReadOnly", true}});
        Log->On.TextChange = [this] { ++textChanges; };
        Bar = AddControl("Bar", std::make_shared<ScrollBar>());
        Bar->SetProperties({{"Left", 220}, {"Top", 40}, {"Width", 16}, {"Height", 100}, {"Maximum", 0}});
        Bar->On.ValueChanged = [this] { ++valueChanges; };
        Surface = AddControl("Surface", std::make_shared<Canvas>());
        Surface->SetProperties({{"Left", 250}, {"Top", 150}, {"Width", 40}, {"Height", 30}});
        Surface->On.Paint = [this](Graphics& g) {
            ++paints;
            g.SetForeColor(RGB(200, shade, 0));
            g.FillRect(0, 0, 10, 10);
        };
        Check = AddControl("Check", std::make_shared<CheckBox>());
        Check->SetProperties({{"Left", 10}, {"Top", 160}, {"Width", 21}, {"Height", 20}});
    }
};

using GuiControlsTest = WindowTest<ControlWindow>;

TEST_F(GuiControlsTest, BevelClickRaisesActionAndLeavesValueToTheHandler) {
    SimulateClick(*w, 50, 20);
    EXPECT_EQ(w->actions, 1);
    EXPECT_FALSE(w->Bevel->Value()); // the click alone never sets it

    w->setValueInHandler = true;
    SimulateClick(*w, 50, 20);
    EXPECT_EQ(w->actions, 2);
    EXPECT_TRUE(w->Bevel->Value());

    w->setValueInHandler = false;
    SimulateClick(*w, 50, 20);
    EXPECT_EQ(w->actions, 3);
    EXPECT_TRUE(w->Bevel->Value()); // nor clears it
}

TEST_F(GuiControlsTest, DisabledBevelIgnoresClicks) {
    w->Bevel->SetEnabled(false);
    SimulateClick(*w, 50, 20);
    EXPECT_EQ(w->actions, 0);
}

TEST_F(GuiControlsTest, AppendedLinesKeepTextExactAndScrollPosition) {
    std::string text;
    for (int i = 1; i <= 60; ++i) {
        text += "[date time] 10.0.0." + std::to_string(i) + " has connected\r";
        w->Log->SetText(w->Log->Text() + "[date time] 10.0.0." + std::to_string(i) + " has connected\r");
    }
    EXPECT_EQ(w->Log->Text(), text); // CR line ends kept as given
    EXPECT_EQ(w->textChanges, 60);
    EXPECT_GE(w->Log->LineCount(), 60);

    w->Log->SetScrollPosition(5);
    EXPECT_EQ(w->Log->ScrollPosition(), 5);
    // Appending lays out only the new line: the view stays where it was.
    w->Log->SetText(w->Log->Text() + "one more\r");
    EXPECT_EQ(w->Log->ScrollPosition(), 5);
    EXPECT_EQ(w->textChanges, 61);

    // Replacing the text is a change too.
    w->Log->SetText("short\r");
    EXPECT_EQ(w->Log->Text(), "short\r");
    EXPECT_EQ(w->textChanges, 62);
    w->Log->SetText("short\r"); // unchanged: no event
    EXPECT_EQ(w->textChanges, 62);
}

TEST_F(GuiControlsTest, ReadOnlyLinesCountTheSameWhetherSetWholeOrAppendedInPieces) {
    // A CR LF cut between two appends is still one line end.
    const std::vector<std::vector<std::string>> cases = {
        {"a\r", "b\r"}, {"a\r", "\nb\r\n"}, {"a\n\n", "b"}, {"", "x\ry\nz\r\n"}, {"one", " line"}};
    for (const auto& pieces : cases) {
        std::string whole;
        w->Log->SetText("");
        for (const auto& piece : pieces) {
            whole += piece;
            w->Log->SetText(w->Log->Text() + piece);
        }
        const int32_t appended = w->Log->LineCount();
        w->Log->SetText("-");
        w->Log->SetText(whole);
        EXPECT_EQ(w->Log->Text(), whole);
        EXPECT_EQ(appended, w->Log->LineCount()) << whole;
    }
    w->Log->SetText("a\r\nb\rc\nd");
    EXPECT_EQ(w->Log->LineCount(), 4);
}

TEST_F(GuiControlsTest, CappedLogKeepsItsNewestLinesAndItsSelectionStaysOnItsText) {
    auto& log = *w->Log;
    log.SetMaximumLines(5);
    std::string newest;
    for (int i = 1; i <= 12; ++i) {
        log.AppendText("line " + std::to_string(i) + "\r");
        if (i >= 8) {
            newest += "line " + std::to_string(i) + "\r";
        }
    }
    EXPECT_EQ(log.Text(), newest);
    EXPECT_EQ(log.LineCount(), 6); // and the empty line the next one goes to
    EXPECT_EQ(w->textChanges, 12);

    // The selection made before older lines left covers what is left of the same text.
    log.SelectAll();
    log.AppendText("line 13\rline 14\r");
    log.AppendText("line 15\r");
    EXPECT_EQ(log.Text(), "line 11\rline 12\rline 13\rline 14\rline 15\r");
    Clipboard::SetText("before");
    log.Copy();
    EXPECT_EQ(Clipboard::Text(), "line 11\nline 12\n");
    log.SelectAll();
    log.Copy();
    EXPECT_EQ(Clipboard::Text(), "line 11\nline 12\nline 13\nline 14\nline 15\n");

    // A CR LF cut between two appends is one line break; a line still growing counts as a line.
    log.AppendText("a\r");
    log.AppendText("\nb");
    EXPECT_EQ(log.Text(), "line 13\rline 14\rline 15\ra\r\nb");
    log.AppendText(" more\r\n");
    EXPECT_EQ(log.Text(), "line 13\rline 14\rline 15\ra\r\nb more\r\n");

    // Lowering the cap lets the oldest lines go at once; 0 keeps everything.
    log.SetMaximumLines(2);
    EXPECT_EQ(log.Text(), "a\r\nb more\r\n");
    log.SetMaximumLines(0);
    log.AppendText("x\ry\rz\r");
    EXPECT_EQ(log.Text(), "a\r\nb more\r\nx\ry\rz\r");
}

TEST_F(GuiControlsTest, LinesLeavingTheTopKeepTheLinesInSight) {
    auto& log = *w->Log;
    log.SetMaximumLines(50);
    for (int i = 1; i <= 50; ++i) {
        log.AppendText("line " + std::to_string(i) + "\r");
    }
    log.SetScrollPosition(10);
    log.AppendText("line 51\rline 52\rline 53\r");
    EXPECT_EQ(log.ScrollPosition(), 7); // line 11 is still the first shown
    EXPECT_EQ(log.Text().substr(0, 8), "line 4\rl");
}

TEST_F(GuiControlsTest, AppendingCostsTheLineWhateverTheLogsLength) {
    // The storage's own count of bytes it copied, over a long log with and without a cap: a small
    // multiple of the bytes appended (a whole-text copy per line would be thousands of times more).
    for (const int32_t cap : {0, 1000}) {
        auto& log = *w->Log;
        log.SetText("");
        log.SetMaximumLines(cap);
        const uint64_t before = log.StorageBytesMoved();
        uint64_t appended = 0;
        for (int i = 0; i < 30000; ++i) {
            const std::string line = "[14/12/26 08:00] 10.0." + std::to_string(i) + " has connected\r";
            log.AppendText(line);
            appended += line.size();
        }
        const uint64_t moved = log.StorageBytesMoved() - before;
        EXPECT_GE(moved, appended) << "cap " << cap;
        EXPECT_LE(moved, 4 * appended) << "cap " << cap;
        const std::string text = log.Text();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), cap == 0 ? 30000 : cap);
        const std::string last = "10.0.29999 has connected\r";
        ASSERT_GE(text.size(), last.size());
        EXPECT_EQ(text.substr(text.size() - last.size()), last);
    }
}

TEST_F(GuiControlsTest, LongLinesWrapAtTheLogsWidth) {
    auto& log = *w->Log;
    // No blank to break at: the line breaks anywhere, and no character is lost past the right edge.
    const std::string line(150, 'W');
    log.SetText(line);
    ProcessEvents();
    auto darkIn = [&](int top, int bottom) {
        auto shot = w->Snapshot();
        int dark = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 12; x < 150; ++x) {
                const Color c = shot->Pixel(x, y);
                dark += c.Red + c.Green + c.Blue < 300;
            }
        }
        return dark;
    };
    EXPECT_GT(darkIn(95, 135), 0) << "the line's later rows fill the lower half";
    EXPECT_EQ(log.LineCount(), 1);
    // The bar's end shows the wrapped last line from its top; the same line set short needs none.
    log.SetScrollPosition(100);
    EXPECT_EQ(log.ScrollPosition(), 0);
    log.SetText("a\rb\r" + line);
    log.SetScrollPosition(100);
    EXPECT_EQ(log.ScrollPosition(), 2);
    log.SetText("a\rb\rW");
    log.SetScrollPosition(100);
    EXPECT_EQ(log.ScrollPosition(), 0);

    log.SelectAll();
    log.Copy();
    EXPECT_EQ(Clipboard::Text(), "a\nb\nW");
    log.SetText(line);
    log.SelectAll();
    log.Copy();
    EXPECT_EQ(Clipboard::Text(), line) << "wrapping adds no line breaks to the text";
}

TEST_F(GuiControlsTest, ScrollPositionMovesByLinesAndHoldsAtItsBounds) {
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += "line " + std::to_string(i) + "\r";
    }
    w->Log->SetText(text);
    ProcessEvents();
    ASSERT_EQ(w->Log->ScrollPosition(), 0);
    for (int i = 1; i <= 3; ++i) {
        w->Log->SetScrollPosition(w->Log->ScrollPosition() + 1);
        EXPECT_EQ(w->Log->ScrollPosition(), i);
    }
    w->Log->SetScrollPosition(100000);
    const int32_t bottom = w->Log->ScrollPosition();
    EXPECT_GT(bottom, 30);
    EXPECT_LT(bottom, 50);
    w->Log->SetScrollPosition(bottom + 1);
    EXPECT_EQ(w->Log->ScrollPosition(), bottom);
    w->Log->SetScrollPosition(-4);
    EXPECT_EQ(w->Log->ScrollPosition(), 0);
}

TEST_F(GuiControlsTest, ScrollBarRaisesValueChangedForEveryChange) {
    EXPECT_EQ(w->Bar->Maximum(), 0);
    w->Bar->SetValue(5); // held at Maximum 0: no change
    EXPECT_EQ(w->Bar->Value(), 0);
    EXPECT_EQ(w->valueChanges, 0);

    w->Bar->SetMaximum(10);
    w->Bar->SetValue(7);
    EXPECT_EQ(w->Bar->Value(), 7);
    EXPECT_EQ(w->valueChanges, 1);
    w->Bar->SetValue(7);
    EXPECT_EQ(w->valueChanges, 1);
    w->Bar->SetMaximum(3); // pulls the value down
    EXPECT_EQ(w->Bar->Value(), 3);
    EXPECT_EQ(w->valueChanges, 2);
    w->Bar->SetLineStep(1);
    w->Bar->SetPageStep(20);
    EXPECT_EQ(w->Bar->PageStep(), 20);

    // A click on the bar's lower arrow steps it like the user does.
    w->Bar->SetValue(0);
    const int before = w->valueChanges;
    SimulateClick(*w, 228, 135);
    EXPECT_EQ(w->Bar->Value(), 1);
    EXPECT_EQ(w->valueChanges, before + 1);
}

TEST_F(GuiControlsTest, RefreshesMergeIntoOnePaintOfTheBackBuffer) {
    ASSERT_TRUE(RunEventsUntil([&] { return w->paints > 0; }, 5000));
    const int first = w->paints;
    for (int i = 0; i < 10; ++i) {
        w->Surface->Refresh(true);
    }
    ASSERT_TRUE(RunEventsUntil([&] { return w->paints > first; }, 5000));
    ProcessEvents();
    ProcessEvents();
    EXPECT_EQ(w->paints, first + 1);
    EXPECT_EQ(w->Surface->PaintCount(), w->paints);

    auto buffer = w->Surface->BackBuffer();
    EXPECT_EQ(buffer->Width(), 40);
    EXPECT_EQ(buffer->Pixel(5, 5), RGB(200, 0, 0));
    EXPECT_EQ(buffer->Alpha(20, 20), 0); // erased: the window shows through

    // The window shows what the canvas painted, at the canvas's place.
    EXPECT_EQ(w->Snapshot()->Pixel(255, 155), RGB(200, 0, 0));
}

TEST_F(GuiControlsTest, ChangesInManyLoopPassesArePaintedOnceAFrameAndTheLastOneShows) {
    ASSERT_TRUE(RunEventsUntil([&] { return w->paints > 0; }, 5000));
    const int first = w->paints;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 200; ++i) {
        w->shade = i;
        w->Surface->Refresh(true);
        ProcessEvents();
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    // Every pass asked for a paint; a frame is 16 ms, and it shows every change since the last.
    EXPECT_LE(w->paints - first, ms / 16 + 2);
    ASSERT_TRUE(RunEventsUntil([&] { return w->Snapshot()->Pixel(255, 155) == RGB(200, 200, 0); }, 20000));
    EXPECT_EQ(w->Surface->BackBuffer()->Pixel(5, 5), RGB(200, 200, 0));
}

TEST_F(GuiControlsTest, ScreenGraphicsDrawsWithoutAPaint) {
    w->Surface->PaintNow();
    const int paints = w->paints;
    auto g = w->Surface->ScreenGraphics();
    EXPECT_EQ(g, w->Surface->ScreenGraphics());
    g->SetForeColor(RGB(0, 0, 255));
    g->FillRect(30, 20, 5, 5);
    ProcessEvents();
    EXPECT_EQ(w->Surface->BackBuffer()->Pixel(32, 22), RGB(0, 0, 255));
    EXPECT_EQ(w->paints, paints);
}

TEST_F(GuiControlsTest, CheckBoxValueRaisesAction) {
    int actions = 0;
    w->Check->On.Action = [&] { ++actions; };
    w->Check->SetValue(true);
    EXPECT_TRUE(w->Check->Value());
    EXPECT_EQ(actions, 1);
    SimulateClick(*w, 15, 170);
    EXPECT_FALSE(w->Check->Value());
    EXPECT_EQ(actions, 2);
}

// A check box without caption and its label beside it, laid out as the main window does (the label's
// box a pixel higher): the label's text and the box it names sit at the same height.
class LabelledBoxWindow : public Window {
  public:
    void Layout() override {
        SetProperties({{"Width", 200},
                       {"Height", 70},
                       {"Frame", 4},
                       {"HasBackColor", true},
                       {"BackColor", RGB(8, 8, 8)}});
    }
    void CreateControls() override {
        AddControl("Box", std::make_shared<CheckBox>())
            ->SetProperties({{"Left", 37}, {"Top", 25}, {"Width", 21}, {"Height", 20}});
        AddControl("Label", std::make_shared<StaticText>())
            ->SetProperties({{"Left", 60},
                             {"Top", 24},
                             {"Width", 100},
                             {"Height", 20},
                             {"Text", "Randomize"},
                             {"TextColor", RGB(255, 255, 255)}});
    }
};

using LabelTest = WindowTest<LabelledBoxWindow>;

TEST_F(LabelTest, ALabelSitsLevelWithTheCheckBoxItNames) {
    auto shot = w->Snapshot();
    ASSERT_TRUE(shot);
    // The middle of the rows that hold anything but the window's back colour, within columns.
    auto middle = [&](int32_t fromX, int32_t toX) {
        int32_t top = 1000, bottom = -1;
        for (int32_t y = 0; y < shot->Height(); ++y) {
            for (int32_t x = fromX; x <= toX; ++x) {
                const Color c = shot->Pixel(x, y);
                if (c.Red + c.Green + c.Blue > 3 * 100) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        EXPECT_LE(top, bottom) << "nothing drawn in columns " << fromX << " to " << toX;
        return (top + bottom) / 2.0;
    };
    const double box = middle(37, 57);
    const double label = middle(60, 159);
    EXPECT_NEAR(label, box, 2.0); // the label's box lies a pixel higher, by the layout
}

} // namespace
