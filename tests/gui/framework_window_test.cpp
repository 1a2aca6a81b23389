// Windows: property lists, placement, locks, the implicit instance, recorded settings.
#include "framework/core/Runtime.h"
#include "framework/core/Timer.h"
#include "framework/gui/BevelButton.h"
#include "framework/gui/Canvas.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Picture.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Log of callback names shared by ListedWindow and its Label. SetUp clears it before each test, so
// a test sees only the calls made by windows opened in its own body; BuiltInOrderAndFoundByName
// compares the whole sequence.
std::vector<std::string> events;

// Opens with a full property list, then adds a Label and a Timer. Each step appends its name to
// events, which records the order the window runs them in.
class ListedWindow : public Window {
  public:
    std::shared_ptr<StaticText> Label;
    std::shared_ptr<Timer> Timer1;

    void Layout() override {
        events.push_back("Layout");
        // The tests read these values back. With Placement 0, Left 120 and Top 90 stay as given.
        // Composite is only stored as a setting. MinHeight 64 is not enforced afterwards
        // (HeightMaySinkBelowMinHeight).
        SetProperties({{"Placement", 0},
                       {"Left", 120},
                       {"Top", 90},
                       {"Width", 320},
                       {"Height", 200},
                       {"MinWidth", 64},
                       {"MinHeight", 64},
                       {"MaxWidth", 32000},
                       {"MaxHeight", 32000},
                       {"Frame", 4},
                       {"Composite", true},
                       {"HasBackColor", true},
                       {"BackColor", RGB(8, 8, 8)},
                       {"Title", "Untitled"},
                       {"Visible", true},
                       {"MacProcID", 0}});
    }
    void CreateControls() override {
        events.push_back("CreateControls");
        // AddControl registers the control under this name and returns it typed. ControlByName and
        // Control<T> later find it by the same name.
        Label = AddControl("Label", std::make_shared<StaticText>());
        Label->SetProperties({{"Left", 10}, {"Top", 150}, {"Width", 100}, {"Height", 20}, {"Text", "x"}});
        // This handler fires after CreateControls and before the window's own Open, as the
        // expected order in BuiltInOrderAndFoundByName shows.
        Label->On.Open = [] { events.push_back("Label.Open"); };
        Timer1 = AddControl("Timer1", std::make_shared<Timer>());
    }
    void Event_Open() override { events.push_back("Open"); }
};

class OtherWindow : public Window {
    // Placement 2 centres the window. CentredPlacementSharesTheScreenCentre compares this 100 x 80
    // window with WideWindow's 300 x 160 and expects the same centre but a different Left.
    void Layout() override { SetProperties({{"Width", 100}, {"Height", 80}, {"Placement", 2}}); }
};

class WideWindow : public Window {
    void Layout() override { SetProperties({{"Width", 300}, {"Height", 160}, {"Placement", 2}}); }
};

// The exception passes out of ImplicitWindow, and FindOpenWindow then finds no instance of this
// class.
class FailingWindow : public Window {
    void Event_Open() override { throw std::runtime_error("open failed"); }
};

class GuiWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { events.clear(); }
    // Closes every window so no implicit per-class instance carries into the next test. A closed
    // window is replaced by a fresh one on the next ImplicitWindow call. ProcessEvents then runs
    // the events the closes left pending.
    void TearDown() override {
        for (auto& w : OpenWindows()) {
            w->Close();
        }
        ProcessEvents();
    }
};

TEST_F(GuiWindowTest, PropertyListGivesSizePlaceAndColours) {
    auto w = ImplicitWindow<ListedWindow>();
    EXPECT_EQ(w->Left(), 120);
    EXPECT_EQ(w->Top(), 90);
    EXPECT_EQ(w->Width(), 320);
    EXPECT_EQ(w->Height(), 200);
    EXPECT_EQ(w->Frame(), 4);
    EXPECT_TRUE(w->HasBackColor());
    EXPECT_EQ(w->BackColor(), RGB(8, 8, 8));
    EXPECT_EQ(w->Title(), "Untitled");
    ASSERT_TRUE(w->Setting("Composite").has_value()); // accepted, kept, otherwise ignored
    EXPECT_TRUE(std::get<bool>(*w->Setting("Composite")));

    auto shot = w->Snapshot();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->Width(), 320);
    EXPECT_EQ(shot->Height(), 200);
    // (300, 5) lies inside the 320-wide picture, near its top right and away from the label at
    // (10, 150), so it shows the BackColor.
    EXPECT_EQ(shot->Pixel(300, 5), RGB(8, 8, 8));
}

TEST_F(GuiWindowTest, BuiltInOrderAndFoundByName) {
    auto w = ImplicitWindow<ListedWindow>();
    EXPECT_EQ(events, (std::vector<std::string>{"Layout", "CreateControls", "Label.Open", "Open"}));
    EXPECT_EQ(w->ControlByName("Label"), w->Label);
    EXPECT_EQ(w->Control<StaticText>("Label"), w->Label);
    // The name exists but belongs to a StaticText, so Control<T> with another class gives nullptr.
    // ControlByName gives nullptr only for an unknown name.
    EXPECT_EQ(w->Control<BevelButton>("Label"), nullptr); // another class
    EXPECT_EQ(w->Control<Timer>("Timer1"), w->Timer1);
    EXPECT_EQ(w->ControlByName("Nothing"), nullptr);
}

TEST_F(GuiWindowTest, OneImplicitInstancePerClassUntilClosed) {
    auto a = ImplicitWindow<ListedWindow>();
    auto b = ImplicitWindow<ListedWindow>();
    EXPECT_EQ(a, b);
    // The second ImplicitWindow call returns the open instance without opening it again, so "Open"
    // is logged once.
    EXPECT_EQ(std::count(events.begin(), events.end(), "Open"), 1);
    // Both sides are cast to Window because the two classes' pointers can only be compared through
    // the common base.
    EXPECT_NE(std::static_pointer_cast<Window>(ImplicitWindow<OtherWindow>()),
              std::static_pointer_cast<Window>(a));

    a->Show(); // brings the same window forward
    EXPECT_EQ(ImplicitWindow<ListedWindow>(), a);
    EXPECT_TRUE(a->IsOpen());

    a->Close();
    EXPECT_FALSE(a->IsOpen());
    // After Close, the class has no open instance, so a new window is made and opened, bringing
    // the "Open" count to 2.
    auto c = ImplicitWindow<ListedWindow>();
    EXPECT_NE(c, a);
    EXPECT_EQ(std::count(events.begin(), events.end(), "Open"), 2);
}

TEST_F(GuiWindowTest, FailedOpenLeavesNoOpenInstance) {
    EXPECT_THROW(ImplicitWindow<FailingWindow>(), std::runtime_error);
    EXPECT_EQ(FindOpenWindow(typeid(FailingWindow)), nullptr);
}

TEST_F(GuiWindowTest, CentredPlacementSharesTheScreenCentre) {
    auto small = ImplicitWindow<OtherWindow>();
    auto wide = ImplicitWindow<WideWindow>();
    // Integer halves: the small window's centre is Left + 50 and the wide one's is Left + 150.
    // Equal centres mean the wide Left is 100 less, and likewise its Top is 40 less (80 / 2
    // against 160 / 2).
    EXPECT_EQ(small->Left() + small->Width() / 2, wide->Left() + wide->Width() / 2);
    EXPECT_EQ(small->Top() + small->Height() / 2, wide->Top() + wide->Height() / 2);
    EXPECT_NE(small->Left(), wide->Left());
}

TEST_F(GuiWindowTest, HeightMaySinkBelowMinHeight) {
    auto w = ImplicitWindow<ListedWindow>();
    // 22 is below MinHeight 64 and is kept as set. MinHeight itself is unchanged, and after
    // ProcessEvents the drawn picture is 22 high too.
    w->SetHeight(22);
    EXPECT_EQ(w->Height(), 22);
    EXPECT_EQ(w->MinHeight(), 64);
    ProcessEvents();
    EXPECT_EQ(w->Snapshot()->Height(), 22);
    w->SetWidth(20000);
    EXPECT_EQ(w->Width(), 20000); // no Max either
}

TEST_F(GuiWindowTest, SettingsAreRecordedInOrder) {
    auto w = ImplicitWindow<ListedWindow>();
    // Only settings made while recording is on are kept, in call order, each as a property name
    // and value. SetTop(11) comes after SetRecording(false) and so is absent.
    w->SetRecording(true);
    w->SetTop(10);
    w->SetLeft(20);
    w->SetHeight(100);
    w->SetWidth(90);
    w->SetRecording(false);
    w->SetTop(11);
    using R = Window::SettingRecord;
    EXPECT_EQ(w->Recorded(), (std::vector<R>{{"Top", 10}, {"Left", 20}, {"Height", 100}, {"Width", 90}}));
}

// Which edges of the probe control are locked, and where it should stand after the window grows.
struct LockCase {
    bool left, top, right, bottom;
    int32_t expectLeft, expectTop, expectWidth, expectHeight;
};

// Inherits GuiWindowTest so the parameterised cases get the same SetUp and window cleanup.
class GuiLockTest : public GuiWindowTest, public ::testing::WithParamInterface<LockCase> {};

// The window grows by 50 x 30 from 320 x 200; the control starts at (10, 20), 100 x 40.
TEST_P(GuiLockTest, ControlFollowsItsLockedEdges) {
    const LockCase& c = GetParam();
    auto w = ImplicitWindow<ListedWindow>();
    auto canvas = w->AddControl("Probe", std::make_shared<Canvas>());
    canvas->SetProperties({{"Left", 10},
                           {"Top", 20},
                           {"Width", 100},
                           {"Height", 40},
                           {"LockLeft", c.left},
                           {"LockTop", c.top},
                           {"LockRight", c.right},
                           {"LockBottom", c.bottom}});
    // Growth is 370 - 320 = 50 wide and 230 - 200 = 30 high. A right lock alone moves Left from 10
    // to 60. Left and right locks stretch Width from 100 to 150. A bottom lock alone moves Top
    // from 20 to 50. Top and bottom locks stretch Height from 40 to 70.
    w->SetWidth(370);
    w->SetHeight(230);
    EXPECT_EQ(canvas->Left(), c.expectLeft);
    EXPECT_EQ(canvas->Top(), c.expectTop);
    EXPECT_EQ(canvas->Width(), c.expectWidth);
    EXPECT_EQ(canvas->Height(), c.expectHeight);
    // Back to the first size: back to the first place.
    w->SetWidth(320);
    w->SetHeight(200);
    // The shrink must undo the grow exactly, so any drift that builds up across resizes would show
    // here.
    EXPECT_EQ(canvas->Left(), 10);
    EXPECT_EQ(canvas->Width(), 100);
    EXPECT_EQ(canvas->Top(), 20);
    EXPECT_EQ(canvas->Height(), 40);
}

INSTANTIATE_TEST_SUITE_P(Locks, GuiLockTest,
                         ::testing::Values(LockCase{true, true, false, false, 10, 20, 100, 40},
                                           LockCase{true, true, true, false, 10, 20, 150, 40},
                                           LockCase{false, true, true, false, 60, 20, 100, 40},
                                           LockCase{true, true, false, true, 10, 20, 100, 70},
                                           LockCase{true, false, false, true, 10, 50, 100, 40},
                                           LockCase{true, true, true, true, 10, 20, 150, 70},
                                           LockCase{false, false, true, true, 60, 50, 100, 40}),
                         [](const auto& p) {
                             // Builds the case name from the set flags, e.g. {false, true, true,
                             // false} gives "TopRight". Every case has a distinct set of flags, so
                             // the names are unique.
                             const LockCase& c = p.param;
                             return std::string(c.left ? "Left" : "") + (c.top ? "Top" : "") +
                                    (c.right ? "Right" : "") + (c.bottom ? "Bottom" : "");
                         });

} // namespace
