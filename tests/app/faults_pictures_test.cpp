// Pictures missing from Resources: the title bar, the list's rows and the dock badge draw without
// them, the server keeps streaming, and standard error names each missing file once. (The pictures
// are kept for the process, and every test runs in a process of its own.)
#include "app/AboutWin.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "framework/core/Application.h"
#include "framework/core/Exceptions.h"
#include "framework/gui/DockItem.h"
#include "framework/gui/Picture.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/SongFiles.h"
#include "widgets/ListVas.h"
#include "widgets/TopWindow.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct MissingCase {
    const char* name;
    std::vector<std::string> files;
};

class MissingPictureTest : public MainWindowTest, public ::testing::WithParamInterface<MissingCase> {};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) {
        ++n;
    }
    return n;
}

TEST_P(MissingPictureTest, EverythingDrawsWithoutItAndTheServerGoesOn) {
    for (const auto& file : GetParam().files) {
        ASSERT_TRUE(std::filesystem::remove(folder.PathOf("Resources/" + file))) << file;
    }
    const std::string song = RandomBytes(64 * 1024, 5);
    AddSong("a.mp3", song);

    ::testing::internal::CaptureStderr();
    auto& w = OpenWindow();
    LoopbackClient listener;
    Connect(listener);
    const std::string first = ReadBody(listener, song.size());
    // The rows with their tiles, the badge, the bar under the pointer and after it, the About window.
    w.BevelButton2_Action();
    w.Timer1_Action();
    auto& titleBar = *w.Canvas1;
    titleBar.Event_MouseMove(4, 5);
    titleBar.Event_MouseExit();
    w.Timer1_Action();
    Deref(AboutWin::Instance()).Show();
    const std::string report = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(first, song);
    EXPECT_EQ(w.Playing->LastIndex, 1);
    ASSERT_TRUE(titleBar.pic);
    EXPECT_TRUE(Deref(app->DockItem()).Shown()) << "no badge was shown";
    const auto& files = GetParam().files;
    const bool noButtons = std::find(files.begin(), files.end(), "objects.jpg") != files.end();
    for (const auto& file : files) {
        if (noButtons && file == "objectsmo.jpg") {
            continue; // cut to the size of the missing buttons, it is never asked for
        }
        EXPECT_EQ(Count(report, "/Resources/" + file + " could not be loaded"), 1u) << file << "\n" << report;
    }
    EXPECT_TRUE(listener.IsOpen() && !listener.PeerClosed());
}

INSTANTIATE_TEST_SUITE_P(
    Files, MissingPictureTest,
    ::testing::Values(MissingCase{"Buttons", {"objects.jpg"}}, MissingCase{"DockTile", {"dockitem.png"}},
                      MissingCase{"RowTiles", {"Normal.png", "Selected.png"}},
                      MissingCase{"AllNine",
                                  {"Splash.png", "Normal.png", "Selected.png", "bar.jpg", "left.jpg",
                                   "objects.jpg", "objectsmo.jpg", "right.jpg", "dockitem.png"}}),
    [](const auto& p) { return std::string(p.param.name); });

class MissingButtonsTest : public MainWindowTest {};

TEST_F(MissingButtonsTest, TheirPlaceGoesToTheBarFill) {
    ASSERT_TRUE(std::filesystem::remove(folder.PathOf("Resources/objects.jpg")));
    auto& w = OpenWindow();
    w.Canvas1->ReDraw();
    const auto& pic = Deref(w.Canvas1->pic);
    // The fill tiles start right after the left end, so x = 5 shows what x = 205 shows.
    for (int32_t y = 0; y < 23; ++y) {
        EXPECT_EQ(pic.Pixel(5, y), pic.Pixel(205, y)) << "y = " << y;
    }
}

} // namespace
