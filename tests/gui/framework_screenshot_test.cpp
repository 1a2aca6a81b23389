// A window with every kind of control, drawn by the real code and saved as
// <build>/screenshots/controls.png for a person to look at; the test checks a few of its pixels.
#include "framework/core/FolderItem.h"
#include "framework/core/Runtime.h"
#include "framework/gui/BevelButton.h"
#include "framework/gui/Canvas.h"
#include "framework/gui/CheckBox.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Picture.h"
#include "framework/gui/PushButton.h"
#include "framework/gui/ScrollBar.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/TextArea.h"
#include "framework/gui/TextField.h"
#include "framework/gui/Window.h"
#include "tests/support/MainWindowLook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

std::shared_ptr<Picture> Resource(const std::string& file) {
    // OpenAsPicture gives null for a missing file, and DrawPicture ignores null, so painting goes
    // on when a resource is absent.
    return OpenAsPicture(FolderItem(std::string(VELLISK_APP_DIR) + "/Resources/" + file));
}

class ShowcaseWindow : public MainWindowLook {
  public:
    std::shared_ptr<Canvas> Bar;

    void CreateControls() override {
        Bar = AddControl("Bar", std::make_shared<Canvas>());
        // Top is -1, so the bar's own row 23 lands on window row 22, which the screenshot check
        // uses.
        Bar->SetProperties({{"Left", 0}, {"Top", -1}, {"Width", 563}, {"Height", 24}, {"LockRight", true}});
        Bar->On.Paint = [this](Graphics& g) {
            // The objects picture's width decides where the tiling starts; a missing picture
            // counts as 0 wide.
            auto objects = Resource("objects.jpg");
            // The 4-pixel left cap comes first; the tiles and the right cap are drawn over it from
            // x = 4 onward.
            g.DrawPicture(Resource("left.jpg"), 0, 0, 4, 24, 0, 0, 4, 24);
            g.DrawPicture(objects, 4, 0);
            const int32_t ow = objects ? objects->Width() : 0;
            // The 10-wide tiles run from after the objects picture to the bar's width. The last
            // tile may reach past the edge and be clipped there.
            for (int32_t x = ow + 4; x < Bar->Width(); x += 10) {
                g.DrawPicture(Resource("bar.jpg"), x, 0, 10, 24, 0, 0, 10, 24);
            }
            // The right cap is drawn last, so it covers the final 4 columns over any tile.
            g.DrawPicture(Resource("right.jpg"), Bar->Width() - 4, 0, 4, 24, 0, 0, 4, 24);
            g.SetForeColor(RGB(75, 75, 75));
            g.DrawLine(0, 23, Bar->Width(), 23);
            g.SetBold(true);
            g.SetForeColor(RGB(155, 155, 155));
            // A grey copy one pixel down and to the right is drawn first, then white on top of it,
            // which gives the title a shadow.
            g.DrawString("Vellisk MP3 Server", 229, 16);
            g.SetForeColor(RGB(255, 255, 255));
            g.DrawString("Vellisk MP3 Server", 228, 15);
        };

        auto check = AddControl("Randomize", std::make_shared<CheckBox>());
        check->SetProperties({{"Left", 37}, {"Top", 25}, {"Width", 21}, {"Height", 20}, {"Value", true}});
        auto label = AddControl("StaticText1", std::make_shared<StaticText>());
        label->SetProperties({{"Left", 60},
                              {"Top", 24},
                              {"Width", 100},
                              {"Height", 20},
                              {"Text", "Randomize"},
                              {"TextColor", RGB(255, 255, 255)}});
        auto tab1 = AddControl("BevelButton1", std::make_shared<BevelButton>());
        tab1->SetProperties({{"Left", 165},
                             {"Top", 25},
                             {"Width", 114},
                             {"Height", 22},
                             {"Caption", "Connection Log"},
                             {"Value", true},
                             {"AcceptFocus", false}});
        auto tab2 = AddControl("BevelButton2", std::make_shared<BevelButton>());
        tab2->SetProperties({{"Left", 279},
                             {"Top", 25},
                             {"Width", 119},
                             {"Height", 22},
                             {"Caption", "Currently Playing"},
                             {"AcceptFocus", false}});
        auto count = AddControl("Connected", std::make_shared<StaticText>());
        count->SetProperties({{"Left", 410},
                              {"Top", 25},
                              {"Width", 137},
                              {"Height", 20},
                              {"Text", "Stream Count: 2"},
                              {"TextColor", RGB(255, 255, 255)}});
        auto log = AddControl("Log", std::make_shared<TextArea>());
        log->SetProperties({{"Left", 16},
                            {"Top", 46},
                            {"Width", 400},
                            {"Height", 200},
                            {"ReadOnly", true},
                            {"BackColor", RGB(255, 255, 255)},
                            {"TextColor", RGB(0, 0, 0)}});
        // Fourteen lines are added. i % 10 gives the minute digit 1..9 and then 0, and i divisible
        // by 3 (3, 6, 9, 12) gives a disconnect line.
        for (int i = 1; i <= 14; ++i) {
            log->SetText(log->Text() + "[12/14/25 10:0" + std::to_string(i % 10) + " AM] 127.0.0." +
                         std::to_string(i) + (i % 3 ? " has connected" : " has disconnected") + "\r");
        }
        auto bar = AddControl("ScrollBar1", std::make_shared<ScrollBar>());
        bar->SetProperties(
            {{"Left", 420}, {"Top", 46}, {"Width", 16}, {"Height", 200}, {"Maximum", 20}, {"Value", 5}});
        auto field = AddControl("name", std::make_shared<TextField>());
        field->SetProperties(
            {{"Left", 16}, {"Top", 256}, {"Width", 221}, {"Height", 22}, {"Text", "Test Radio"}});
        auto save = AddControl("PushButton1", std::make_shared<PushButton>());
        save->SetProperties({{"Left", 258},
                             {"Top", 256},
                             {"Width", 80},
                             {"Height", 22},
                             {"Caption", "Save"},
                             {"Default", true}});
        auto list = AddControl("Playing", std::make_shared<Canvas>());
        list->SetProperties({{"Left", 446}, {"Top", 46}, {"Width", 101}, {"Height", 200}});
        // Each row is 20 pixels high and tiled in 16-pixel steps; the third row (row == 2) uses
        // the selected picture. Six rows fill 120 of the 200 rows.
        list->On.Paint = [](Graphics& g) {
            auto normal = Resource("Normal.png");
            auto selected = Resource("Selected.png");
            for (int row = 0; row < 6; ++row) {
                for (int x = 0; x < g.Width(); x += 16) {
                    g.DrawPicture(row == 2 ? selected : normal, x, row * 20);
                }
                g.SetForeColor(RGB(0, 0, 0));
                g.SetTextSize(12);
                g.DrawString("row " + std::to_string(row + 1), 8, row * 20 + 15);
            }
            g.SetForeColor(RGB(75, 75, 75));
            // The border is drawn last so no row covers it.
            g.DrawRect(0, 0, g.Width(), g.Height());
        };
        auto running = AddControl("RunningTime", std::make_shared<StaticText>());
        running->SetProperties({{"Left", 0},
                                {"Top", 310},
                                {"Width", 563},
                                {"Height", 20},
                                {"Text", "Running Time: 00:12:05 | Total Connections: 7"},
                                {"TextAlign", 1},
                                {"TextColor", RGB(255, 255, 255)}});
    }
};

TEST(ScreenshotTest, WindowWithEveryControlKind) {
    auto w = ImplicitWindow<ShowcaseWindow>();
    // The snapshot waits until the bar has painted at least once, so the screenshot includes it.
    ASSERT_TRUE(RunEventsUntil([&] { return w->Bar->PaintCount() > 0; }, 5000));
    auto shot = w->Snapshot();
    ASSERT_TRUE(shot);
    const std::string dir = std::string(VELLISK_APP_DIR) + "/../screenshots";
    // create_directories does nothing if the folder already exists, so repeated runs overwrite
    // controls.png.
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(shot->SaveAsPNG(dir + "/controls.png"));

    // (5, 300) lies outside every control, so it shows the window's own back colour.
    EXPECT_EQ(shot->Pixel(5, 300), RGB(8, 8, 8));         // the window's back colour
    // The log spans x 16..415 and y 46..245, and its 14 lines end well above y = 200, so this
    // pixel is its white background.
    EXPECT_EQ(shot->Pixel(300, 200), RGB(255, 255, 255)); // inside the log, below the text
    // Row 22 is the bar's line at y = 23, moved up one because the bar's top is -1.
    EXPECT_EQ(shot->Pixel(100, 22), RGB(75, 75, 75));     // the bar's bottom line (bar top is -1)
    w->Close();
}

} // namespace
