// The picture files as the drawing code needs them: sizes, the highlighted row tile, and the three
// title-bar buttons under the zones the bar reacts to (the picture starts at x = 4 of the bar).
#include "framework/core/FolderItem.h"
#include "framework/gui/Picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::shared_ptr<Picture> Load(const std::string& file) {
    return OpenAsPicture(FolderItem(std::string(VELLISK_APP_DIR) + "/Resources/" + file));
}

int Distance(Color a, Color b) {
    return std::abs(a.Red - b.Red) + std::abs(a.Green - b.Green) + std::abs(a.Blue - b.Blue);
}

int Brightness(Color c) {
    return c.Red + c.Green + c.Blue;
}

TEST(ResourcesTest, EveryPictureHasItsSize) {
    const struct {
        const char* file;
        int32_t w, h;
    } sizes[] = {{"Splash.png", 500, 300}, {"Normal.png", 16, 20},    {"Selected.png", 16, 20},
                 {"bar.jpg", 10, 24},      {"left.jpg", 4, 24},       {"right.jpg", 4, 24},
                 {"objects.jpg", 66, 24},  {"objectsmo.jpg", 66, 24}, {"dockitem.png", 128, 128}};
    for (const auto& s : sizes) {
        auto p = Load(s.file);
        ASSERT_TRUE(p) << s.file;
        EXPECT_EQ(p->Width(), s.w) << s.file;
        EXPECT_EQ(p->Height(), s.h) << s.file;
    }
}

TEST(ResourcesTest, SelectedRowIsClearlyHighlighted) {
    auto normal = Load("Normal.png");
    auto selected = Load("Selected.png");
    ASSERT_TRUE(normal && selected);
    EXPECT_GT(Distance(normal->Pixel(8, 10), selected->Pixel(8, 10)), 150);
    EXPECT_GT(Brightness(normal->Pixel(8, 10)), 600); // black cell text reads on it
}

TEST(ResourcesTest, ButtonsStandUnderTheirZones) {
    auto objects = Load("objects.jpg");
    auto hover = Load("objectsmo.jpg");
    auto fill = Load("bar.jpg");
    ASSERT_TRUE(objects && hover && fill);
    // Zones in bar coordinates: close 6..22, roll up 32..42, unroll 53..66; the hover zone reaches
    // to ow + 4, so the picture must reach past 66.
    EXPECT_GE(objects->Width() + 4, 66);
    for (int barX : {14, 37, 59}) { // the middle of each zone
        const int x = barX - 4;
        bool marked = false;
        for (int y = 6; y <= 16; ++y) {
            marked = marked || Distance(objects->Pixel(x, y), fill->Pixel(5, y)) > 60;
        }
        EXPECT_TRUE(marked) << "no button at bar x " << barX;
        EXPECT_GE(Brightness(hover->Pixel(x, 11)), Brightness(objects->Pixel(x, 11))) << barX;
    }
    // Between the zones the bar shows plain.
    for (int barX : {27, 48}) {
        EXPECT_LT(Distance(objects->Pixel(barX - 4, 20), fill->Pixel(5, 20)), 40) << barX;
    }
    // The hover picture is a highlight: brighter over the buttons as a whole.
    long plain = 0, lit = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < objects->Width(); ++x) {
            plain += Brightness(objects->Pixel(x, y));
            lit += Brightness(hover->Pixel(x, y));
        }
    }
    EXPECT_GT(lit, plain + plain / 10);
}

TEST(ResourcesTest, TitleBarPiecesAreNearBlack) {
    for (const char* file : {"bar.jpg", "left.jpg", "right.jpg"}) {
        auto p = Load(file);
        ASSERT_TRUE(p) << file;
        EXPECT_LT(Brightness(p->Pixel(p->Width() / 2, 12)), 3 * 80) << file;
    }
    auto splash = Load("Splash.png");
    ASSERT_TRUE(splash);
    EXPECT_LT(Brightness(splash->Pixel(5, 5)), 3 * 60);
}

} // namespace
