// The drawn title bar: its composition from the five pictures (recorded calls and marker pixels),
// the title, the hover highlight, the close, roll-up and unroll zones and the start of a drag.
#include "framework/core/Exceptions.h"
#include "framework/core/Runtime.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/GraphicsRecorder.h"
#include "framework/gui/Picture.h"
#include "framework/gui/System.h"
#include "framework/gui/Window.h"
#include "framework/gui/testing/TestInput.h"
#include "tests/support/TempAppFolder.h"
#include "widgets/DragTimer.h"
#include "widgets/Pictures.h"
#include "widgets/TopWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr Color kLeft = RGB(10, 20, 30);
constexpr Color kObjects = RGB(40, 40, 160);
constexpr Color kObjectsMo = RGB(220, 160, 20);
constexpr Color kBar = RGB(30, 90, 30);
constexpr Color kRight = RGB(120, 0, 120);
constexpr Color kMarker = RGB(255, 0, 0);
constexpr int32_t kOw = 70; // width of the test buttons picture

// Writes a picture of one colour with a red marker pixel at its top left corner, under a .jpg or
// .png name (the reader goes by the content).
void WriteMarkerPicture(const TempAppFolder& folder, const std::string& name, int32_t w, int32_t h,
                        Color fill) {
    auto pic = NewPicture(w, h);
    auto g = pic->Graphics();
    g->SetForeColor(fill);
    g->FillRect(0, 0, w, h);
    g->SetForeColor(kMarker);
    g->FillRect(0, 0, 1, 1);
    ASSERT_TRUE(pic->SaveAsPNG(folder.PathOf("Resources/" + name)));
}

// The accessors keep the first picture they read for the whole process, so one folder of test
// pictures serves every test here.
class TitleBarPictures : public ::testing::Environment {
  public:
    void SetUp() override {
        folder = std::make_unique<TempAppFolder>();
        folder->MakeFolder("Resources");
        WriteMarkerPicture(*folder, "left.jpg", 4, 24, kLeft);
        WriteMarkerPicture(*folder, "objects.jpg", kOw, 24, kObjects);
        WriteMarkerPicture(*folder, "objectsmo.jpg", kOw + 10, 30, kObjectsMo);
        WriteMarkerPicture(*folder, "bar.jpg", 10, 24, kBar);
        WriteMarkerPicture(*folder, "right.jpg", 4, 24, kRight);
        ASSERT_NE(objects(), nullptr);
    }
    void TearDown() override { folder.reset(); }
    std::unique_ptr<TempAppFolder> folder;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TitleBarPictures);

class TitleBar : public ::testing::Test {
  protected:
    void SetUp() override {
        bar = std::make_shared<TopWindow>();
        bar->SetWidth(563);
        bar->SetHeight(24);
        bar->Event_Open();
        window = std::make_shared<Window>();
        window->SetTop(100);
        window->SetLeft(50);
        window->SetWidth(563);
        window->SetHeight(350);
        bar->MyWin = window;
        TestInput::SetMouse(0, 0, false);
    }
    void TearDown() override {
        TestInput::ClearMouse();
        SetQuitObserver({});
        GraphicsRecorder::Stop();
    }

    // The calls made on the bar's current picture while `action` ran.
    std::vector<GraphicsCall> Record(const std::function<void()>& action) {
        GraphicsRecorder::Start();
        action();
        GraphicsRecorder::Stop();
        std::vector<GraphicsCall> calls;
        for (const auto& c : GraphicsRecorder::Calls()) {
            if (c.Source == bar->pic->Graphics().get()) {
                calls.push_back(c);
            }
        }
        return calls;
    }
    static std::vector<GraphicsCall> Only(const std::vector<GraphicsCall>& calls, const std::string& op) {
        std::vector<GraphicsCall> out;
        for (const auto& c : calls) {
            if (c.Op == op) {
                out.push_back(c);
            }
        }
        return out;
    }

    std::shared_ptr<TopWindow> bar;
    std::shared_ptr<Window> window;
};

} // namespace

TEST_F(TitleBar, CompositionAt563) {
    EXPECT_EQ(bar->Title, "Vellisk MP3 Server");
    auto calls = Record([&] { bar->ReDraw(); });
    auto pictures = Only(calls, "DrawPicture");
    ASSERT_EQ(pictures.size(), 1u + 1u + 58u + 1u);
    EXPECT_EQ(pictures[0].Drawn, left1().get());
    EXPECT_EQ(pictures[0].Args, (std::vector<int32_t>{0, 0, 4, 24, 0, 0, 4, 24}));
    EXPECT_EQ(pictures[1].Drawn, objects().get());
    EXPECT_EQ(pictures[1].Args, (std::vector<int32_t>{4, 0, kOw, 24, 0, 0, kOw, 24}));
    for (int32_t i = 0; i < 58; ++i) {
        const auto& tile = pictures[static_cast<size_t>(2 + i)];
        EXPECT_EQ(tile.Drawn, ::bar().get());
        EXPECT_EQ(tile.Args, (std::vector<int32_t>{kOw + 4 + 10 * i, 0, 10, 24, 0, 0, 10, 24}));
    }
    EXPECT_EQ(pictures.back().Drawn, right1().get());
    EXPECT_EQ(pictures.back().Args, (std::vector<int32_t>{559, 0, 4, 24, 0, 0, 4, 24}));
    auto lines = Only(calls, "DrawLine");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Args, (std::vector<int32_t>{0, 23, 563, 23}));
    EXPECT_EQ(lines[0].Colour, RGB(75, 75, 75));

    // The pixels: ends, buttons, the fill's markers every 10 pixels, the bottom line.
    auto pic = bar->pic;
    ASSERT_EQ(pic->Width(), 563);
    EXPECT_EQ(pic->Pixel(0, 0), kMarker);
    EXPECT_EQ(pic->Pixel(2, 10), kLeft);
    EXPECT_EQ(pic->Pixel(4, 0), kMarker);
    EXPECT_EQ(pic->Pixel(30, 20), kObjects);
    for (int32_t x = kOw + 4; x < 559; x += 10) {
        EXPECT_EQ(pic->Pixel(x, 0), kMarker) << "fill tile at " << x;
        if (x + 5 < 559) {
            EXPECT_EQ(pic->Pixel(x + 5, 3), kBar);
        }
    }
    EXPECT_EQ(pic->Pixel(559, 0), kMarker);
    EXPECT_EQ(pic->Pixel(562, 10), kRight);
    EXPECT_EQ(pic->Pixel(300, 23), RGB(75, 75, 75));
    EXPECT_EQ(pic->Pixel(2, 23), RGB(75, 75, 75));

    // Paint copies the composition.
    bar->PaintNow();
    auto screen = bar->BackBuffer();
    EXPECT_EQ(screen->Pixel(562, 10), kRight);
    EXPECT_EQ(screen->Pixel(4, 0), kMarker);
}

TEST_F(TitleBar, TitleIsCentredWithShadow) {
    struct Case {
        int32_t width;
        std::string title;
        int32_t x;
    };
    for (const Case& c : {Case{564, "Vellisk MP3 Server", 228}, Case{563, "Vellisk MP3 Server", 227},
                          Case{200, "A title far too long to be centred", kOw + 10}}) {
        bar->SetWidth(c.width);
        bar->Title = c.title;
        auto calls = Record([&] { bar->ReDraw(); });
        auto texts = Only(calls, "DrawString");
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].Text, c.title);
        EXPECT_EQ(texts[0].Args[0], c.x + 1);
        EXPECT_EQ(texts[0].Args[1], 16);
        EXPECT_EQ(texts[0].Colour, RGB(155, 155, 155));
        EXPECT_EQ(texts[1].Args[0], c.x);
        EXPECT_EQ(texts[1].Args[1], 15);
        EXPECT_EQ(texts[1].Colour, RGB(255, 255, 255));
        auto bold = Only(calls, "Bold");
        ASSERT_FALSE(bold.empty());
        EXPECT_EQ(bold.back().Args[0], 1);
    }
    // The title shows in white on the bar.
    bar->SetWidth(563);
    bar->Title = "Vellisk MP3 Server";
    bar->ReDraw();
    int32_t white = 0;
    for (int32_t x = 228; x < 340; ++x) {
        for (int32_t y = 3; y < 17; ++y) {
            white += bar->pic->Pixel(x, y) == RGB(255, 255, 255) ? 1 : 0;
        }
    }
    EXPECT_GT(white, 20);
}

TEST_F(TitleBar, HoverZoneShowsTheHighlightedButtons) {
    struct Case {
        int32_t x, y;
        bool hover;
    };
    for (const Case& c : {Case{3, 5, false}, Case{4, 5, true}, Case{kOw + 4, 23, true},
                          Case{kOw + 5, 0, false}, Case{40, 200, true}}) {
        auto calls = Record([&] { bar->Event_MouseMove(c.x, c.y); });
        auto pictures = Only(calls, "DrawPicture");
        ASSERT_GE(pictures.size(), 2u);
        EXPECT_EQ(pictures[1].Drawn, c.hover ? objectsmo().get() : objects().get()) << "x " << c.x;
        EXPECT_EQ(pictures[1].Args, (std::vector<int32_t>{4, 0, kOw, 24, 0, 0, kOw, 24}))
            << "the highlight is cut to the buttons' size";
        EXPECT_EQ(bar->pic->Pixel(30, 10), c.hover ? kObjectsMo : kObjects);
        EXPECT_EQ(bar->pic->Pixel(kOw + 5, 5), kBar) << "never scaled over the fill";
        EXPECT_FALSE(Only(calls, "DrawString").empty()) << "the title is drawn on every move";
    }
    Record([&] { bar->Event_MouseExit(); });
    EXPECT_EQ(bar->pic->Pixel(30, 10), kObjects);
    EXPECT_EQ(bar->t, nullptr) << "moves without the button start no drag";
}

TEST_F(TitleBar, NoTitleWhileResizing) {
    bar->Resize = true;
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { bar->ReDraw(); }, [&] { bar->Event_MouseMove(200, 5); },
             [&] { bar->Event_MouseMove(10, 5); }, [&] { bar->Event_MouseExit(); }}) {
        EXPECT_TRUE(Only(Record(action), "DrawString").empty());
    }
    bar->Resize = false;
    EXPECT_EQ(Only(Record([&] { bar->ReDraw(); }), "DrawString").size(), 2u);
}

TEST_F(TitleBar, CloseZoneQuits) {
    int32_t quits = 0;
    SetQuitObserver([&] { ++quits; });
    struct Case {
        int32_t x, y;
        bool quits;
    };
    for (const Case& c : {Case{5, 10, false}, Case{6, 0, true}, Case{22, 23, true}, Case{23, 10, false},
                          Case{14, 12, true}}) {
        quits = 0;
        EXPECT_FALSE(bar->Event_MouseDown(c.x, c.y));
        EXPECT_EQ(quits, c.quits ? 1 : 0) << "x " << c.x;
    }
    EXPECT_EQ(window->Height(), 350);
}

TEST_F(TitleBar, RollUpAndUnroll) {
    window->SetRecording(true);
    for (int32_t x : {31, 43, 52, 67, 53, 66}) {
        bar->Event_MouseDown(x, 5);
    }
    EXPECT_TRUE(window->Recorded().empty()) << "outside the zones, and unroll while unrolled, do nothing";

    for (int32_t x : {32, 42}) {
        for (int32_t y : {0, 23}) {
            bar->Event_MouseDown(x, y);
            EXPECT_EQ(window->Height(), 22);
            EXPECT_TRUE(bar->toggle);
            EXPECT_EQ(bar->oldheight, 350);
            bar->Event_MouseDown(x, y); // the second click in the zone unrolls
            EXPECT_EQ(window->Height(), 350);
            EXPECT_FALSE(bar->toggle);
        }
    }
    for (int32_t x : {53, 66}) {
        bar->Event_MouseDown(37, 5);
        EXPECT_EQ(window->Height(), 22);
        bar->Event_MouseDown(x, 5);
        EXPECT_EQ(window->Height(), 350);
        EXPECT_EQ(bar->oldheight, 350);
        EXPECT_FALSE(bar->toggle);
    }
}

TEST_F(TitleBar, RollUpNeedsItsWindow) {
    bar->MyWin.reset();
    EXPECT_THROW(bar->Event_MouseDown(35, 5), NilObjectException);
    EXPECT_FALSE(bar->Event_MouseDown(100, 5));
}

TEST_F(TitleBar, DragStartsOnce) {
    TestInput::SetMouse(400, 300, true);
    bar->Event_MouseMove(120, 7);
    ASSERT_NE(bar->t, nullptr);
    auto first = bar->t;
    EXPECT_TRUE(bar->Moving);
    EXPECT_EQ(first->Period(), 10);
    EXPECT_EQ(first->Mode(), 2);
    EXPECT_EQ(first->X, 120);
    EXPECT_EQ(first->Y, 7);
    EXPECT_FALSE(first->Resize);
    EXPECT_EQ(first->MyWin.lock(), window);
    EXPECT_EQ(first->MyPic.lock(), bar);

    bar->Event_MouseMove(10, 3);
    EXPECT_EQ(bar->t, first) << "no second drag while one runs";

    // The drag runs on its own: the window follows the pointer, and the release ends it.
    ASSERT_TRUE(RunEventsUntil([&] { return window->Top() == 293 && window->Left() == 280; }, 20000));
    TestInput::SetMouse(400, 300, false);
    ASSERT_TRUE(RunEventsUntil([&] { return !bar->Moving; }, 20000));
    EXPECT_EQ(first->Mode(), 0);
}
