// The real title bar and list, with the real pictures, in a borderless window as the main window
// shows them; the window's content is grabbed and written as a PNG for people to look at
// (VELLISK_SCREENSHOT_DIR names the folder; the temporary folder otherwise).
#include "framework/core/FolderItem.h"
#include "framework/core/Runtime.h"
#include "framework/gui/Picture.h"
#include "framework/gui/Window.h"
#include "tests/support/MainWindowLook.h"
#include "widgets/ListVas.h"
#include "widgets/Pictures.h"
#include "widgets/TopWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class ShotWindow : public MainWindowLook {
  public:
    void CreateControls() override {
        Canvas1 = AddControl("Canvas1", std::make_shared<TopWindow>());
        Canvas1->SetProperties({{"Left", 0}, {"Top", -1}, {"Width", 563}, {"Height", 24}, {"Resize", false}});
        Playing = AddControl("Playing", std::make_shared<ListVas>());
        Playing->SetProperties({{"Left", 16},
                                {"Top", 46},
                                {"Width", 517},
                                {"Height", 263},
                                {"NoRedraw", false},
                                {"TextSize", 0},
                                {"TextFont", "System"}});
    }
    void Event_Open() override { Canvas1->MyWin = shared_from_this(); }

    std::shared_ptr<TopWindow> Canvas1;
    std::shared_ptr<ListVas> Playing;
};

} // namespace

TEST(Screenshot, TitleBarAndListFromTheRealControls) {
    SetApplicationFolder(VELLISK_APP_DIR);
    ASSERT_NE(Normal(), nullptr) << "the pictures are built into " << VELLISK_APP_DIR;
    ASSERT_NE(objects(), nullptr);

    auto window = std::make_shared<ShotWindow>();
    window->Constructor();
    auto& list = *window->Playing;
    const char* rows[][4] = {{"127.0.0.1", "Morning Tone.mp3", "128 kbps", "1"},
                             {"192.168.1.20", "A Song With A Rather Long File Name.mp3", "96 kbps", "2"},
                             {"10.0.0.7", "Evening Tone.mp3", "160 kbps", "3"}};
    for (const auto& r : rows) {
        list.AddRow(r[0]);
        const int32_t row = list.LastIndex;
        for (int32_t col = 2; col <= 4; ++col) {
            list.Cell(r[col - 1], row, col);
        }
    }
    list.Event_MouseDown(40, 25); // row 2 selected
    ProcessEvents();

    auto shot = window->Snapshot();
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->Width(), 563);

    // Title bar: the left end at the window's left edge (the bar stands at y -1), the bottom line.
    EXPECT_EQ(shot->Pixel(1, 5), left1()->Pixel(1, 6));
    EXPECT_EQ(shot->Pixel(300, 22), RGB(75, 75, 75));
    // List: the frame, an unselected and the selected tile, the first column's dotted line
    // (497 * 25 % = 124 pixels from x 20, so at 143, dots from the row's top + 1).
    EXPECT_EQ(shot->Pixel(16, 100), RGB(75, 75, 75));
    EXPECT_EQ(shot->Pixel(16 + 8, 46 + 2), Normal()->Pixel(8, 2));
    EXPECT_EQ(shot->Pixel(16 + 8, 46 + 22), Selected()->Pixel(8, 2));
    EXPECT_EQ(shot->Pixel(16 + 143, 46 + 1), RGB(75, 75, 75));
    EXPECT_EQ(shot->Pixel(16 + 143, 46 + 5), RGB(75, 75, 75));
    EXPECT_EQ(shot->Pixel(16 + 200, 46 + 200), RGB(255, 255, 255)) << "white below the rows";

    const char* dir = std::getenv("VELLISK_SCREENSHOT_DIR");
    const std::filesystem::path folder =
        dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    EXPECT_TRUE(shot->SaveAsPNG((folder / "widgets-list-and-title-bar.png").string()));
    window->Close();
}
