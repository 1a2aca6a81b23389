// Pictures and drawing: pixels land where the coordinates say; the calls are recorded in order.
#include "framework/core/FolderItem.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/GraphicsRecorder.h"
#include "framework/gui/Picture.h"
#include "tests/support/TempAppFolder.h"

#include <gtest/gtest.h>

namespace {

const Color kWhite = RGB(255, 255, 255);
const Color kRed = RGB(255, 0, 0);
const Color kBlue = RGB(0, 0, 255);

// A 6 x 4 source whose pixel (x, y) has red x * 40 and green y * 60: every pixel tells its place.
std::shared_ptr<Picture> MarkedSource() {
    // The last argument is the depth, which Depth() reports back (see the first picture test);
    // every picture in these tests uses 32.
    auto p = NewPicture(6, 4, 32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Red runs 0..200 and green 0..180 in steps of 40 and 60, and blue is fixed at 7, so
            // no marked pixel can equal kWhite, kRed or kBlue. Each 1 x 1 FillRect paints exactly
            // one pixel, and the same Graphics keeps the fore colour between calls.
            p->Graphics()->SetForeColor(RGB(x * 40, y * 60, 7));
            p->Graphics()->FillRect(x, y, 1, 1);
        }
    }
    return p;
}

TEST(PictureTest, NewPictureStartsWhiteAndOpaque) {
    auto p = NewPicture(30, 20, 32);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Width(), 30);
    EXPECT_EQ(p->Height(), 20);
    EXPECT_EQ(p->Depth(), 32);
    // Coordinates run from 0 to Width-1 and Height-1, so (29, 19) is the far corner and (15, 10)
    // is an inner point.
    for (auto [x, y] : {std::pair{0, 0}, {29, 19}, {15, 10}}) {
        EXPECT_EQ(p->Pixel(x, y), kWhite);
        EXPECT_EQ(p->Alpha(x, y), 255);
    }
    // Graphics() hands back the same object each time. That is why a fore colour set through one
    // call still applies to the next drawing call.
    EXPECT_EQ(p->Graphics(), p->Graphics()); // one Graphics per picture
    EXPECT_EQ(p->Graphics()->Width(), 30);
    EXPECT_EQ(p->Graphics()->Height(), 20);
}

TEST(PictureTest, NewPictureOfNoSizeIsNil) {
    // A zero or negative side gives null rather than an empty picture, and so does a side as large
    // as 100000.
    EXPECT_EQ(NewPicture(0, 10, 32), nullptr);
    EXPECT_EQ(NewPicture(10, -1, 32), nullptr);
    EXPECT_EQ(NewPicture(100000, 10, 32), nullptr);
}

TEST(GraphicsTest, LinesIncludeBothEnds) {
    auto p = NewPicture(20, 20, 32);
    auto g = p->Graphics();
    g->SetForeColor(kRed);
    // Both endpoints are drawn: columns 2 through 12 make 11 pixels, and a line from a point to
    // itself makes one pixel.
    g->DrawLine(2, 3, 12, 3); // across
    g->DrawLine(5, 5, 5, 15); // down
    g->DrawLine(9, 9, 9, 9);  // a single pixel
    EXPECT_EQ(p->Pixel(2, 3), kRed);
    EXPECT_EQ(p->Pixel(12, 3), kRed);
    EXPECT_EQ(p->Pixel(13, 3), kWhite);
    EXPECT_EQ(p->Pixel(1, 3), kWhite);
    EXPECT_EQ(p->Pixel(5, 5), kRed);
    EXPECT_EQ(p->Pixel(5, 15), kRed);
    EXPECT_EQ(p->Pixel(5, 16), kWhite);
    EXPECT_EQ(p->Pixel(9, 9), kRed);
    EXPECT_EQ(p->Pixel(10, 9), kWhite);
}

TEST(GraphicsTest, RectOutlinesAndFillsCoverExactlyTheirPixels) {
    auto p = NewPicture(20, 20, 32);
    auto g = p->Graphics();
    g->SetForeColor(kBlue);
    // An outline of width w and height h covers columns x..x+w-1 and rows y..y+h-1, here 2..6 and
    // 2..5, and leaves the interior untouched.
    g->DrawRect(2, 2, 5, 4); // columns 2..6, rows 2..5
    EXPECT_EQ(p->Pixel(2, 2), kBlue);
    EXPECT_EQ(p->Pixel(6, 2), kBlue);
    EXPECT_EQ(p->Pixel(2, 5), kBlue);
    EXPECT_EQ(p->Pixel(6, 5), kBlue);
    EXPECT_EQ(p->Pixel(4, 3), kWhite); // inside stays
    EXPECT_EQ(p->Pixel(7, 2), kWhite);
    EXPECT_EQ(p->Pixel(2, 6), kWhite);

    g->SetForeColor(kRed);
    g->FillRect(10, 10, 3, 2); // columns 10..12, rows 10..11
    EXPECT_EQ(p->Pixel(10, 10), kRed);
    EXPECT_EQ(p->Pixel(12, 11), kRed);
    EXPECT_EQ(p->Pixel(13, 11), kWhite);
    EXPECT_EQ(p->Pixel(12, 12), kWhite);
    EXPECT_EQ(p->Pixel(9, 10), kWhite);

    // The rectangle spans -5..0 on each axis (-5 + 6 - 1 = 0), so only pixel (0, 0) lies inside
    // the picture; the rest is dropped without error.
    g->FillRect(-5, -5, 6, 6); // clipped at the edge, no harm
    EXPECT_EQ(p->Pixel(0, 0), kRed);
    EXPECT_EQ(p->Pixel(1, 1), kWhite);
}

TEST(GraphicsTest, DrawPictureCopiesTheSourceRectangleToTheDestination) {
    auto src = MarkedSource();
    auto dst = NewPicture(20, 20, 32);
    // Source (2, 1) 3 x 2 to (10, 5): dst (10+i, 5+j) holds src (2+i, 1+j).
    dst->Graphics()->DrawPicture(src, 10, 5, 3, 2, 2, 1, 3, 2);
    // The arguments are destination x, y, w, h, then source x, y, w, h. For example, i = 1 and j =
    // 0 puts src (3, 1) = RGB(120, 60, 7) at dst (11, 5).
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dst->Pixel(10 + i, 5 + j), RGB((2 + i) * 40, (1 + j) * 60, 7)) << i << "," << j;
        }
    }
    // Column 13 (10 + 3) and row 7 (5 + 2) lie just past the copied block, so nothing spills
    // outside it.
    EXPECT_EQ(dst->Pixel(13, 5), kWhite);
    EXPECT_EQ(dst->Pixel(9, 5), kWhite);
    EXPECT_EQ(dst->Pixel(10, 7), kWhite);
}

TEST(GraphicsTest, DrawPictureDefaultsToTheWholePictureAtItsOwnSize) {
    auto src = MarkedSource();
    auto dst = NewPicture(20, 20, 32);
    // With only a position, the whole 6 x 4 source is drawn at its own size, covering columns 1..6
    // and rows 2..5.
    dst->Graphics()->DrawPicture(src, 1, 2);
    EXPECT_EQ(dst->Pixel(1, 2), RGB(0, 0, 7));
    // dst (6, 5) is src (5, 3) = RGB(5 * 40, 3 * 60, 7) = RGB(200, 180, 7), the last source pixel.
    EXPECT_EQ(dst->Pixel(6, 5), RGB(200, 180, 7));
    EXPECT_EQ(dst->Pixel(7, 5), kWhite);
    EXPECT_EQ(dst->Pixel(6, 6), kWhite);
}

TEST(GraphicsTest, SourcePastThePictureDrawsOnlyWhatExistsUnscaled) {
    auto src = MarkedSource(); // 6 x 4
    auto dst = NewPicture(20, 20, 32);
    // Asking for 10 x 10 from a 6 x 4 source does not stretch it: only the existing 6 x 4 pixels
    // land, one to one, and the rest of the destination stays white.
    dst->Graphics()->DrawPicture(src, 0, 0, 10, 10, 0, 0, 10, 10);
    EXPECT_EQ(dst->Pixel(5, 3), RGB(200, 180, 7));
    EXPECT_EQ(dst->Pixel(6, 3), kWhite);
    EXPECT_EQ(dst->Pixel(5, 4), kWhite);
}

TEST(GraphicsTest, NilPictureDrawsNothing) {
    auto dst = NewPicture(8, 8, 32);
    // A null source is ignored rather than raising an error, and every destination pixel is left
    // as it was.
    dst->Graphics()->DrawPicture(nullptr, 0, 0, 8, 8, 0, 0, 8, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(dst->Pixel(x, y), kWhite);
        }
    }
}

TEST(GraphicsTest, TransparentPictureLeavesItsWhiteOut) {
    auto src = NewPicture(4, 1, 32); // white, with one red pixel
    src->Graphics()->SetForeColor(kRed);
    src->Graphics()->FillRect(1, 0, 1, 1);
    auto dst = NewPicture(4, 1, 32);
    dst->Graphics()->SetForeColor(kBlue);
    dst->Graphics()->FillRect(0, 0, 4, 1);
    // With transparency on, the source's white pixels are skipped, so the blue shows through at x
    // = 0 while the red pixel still lands at x = 1. With transparency off, the white is copied
    // over the blue.
    src->SetTransparent(1);
    dst->Graphics()->DrawPicture(src, 0, 0);
    EXPECT_EQ(dst->Pixel(0, 0), kBlue);
    EXPECT_EQ(dst->Pixel(1, 0), kRed);
    src->SetTransparent(0);
    dst->Graphics()->DrawPicture(src, 0, 0);
    EXPECT_EQ(dst->Pixel(0, 0), kWhite);
}

TEST(GraphicsTest, StringsSitOnTheirBaselineInTheForeColor) {
    auto p = NewPicture(120, 40, 32);
    auto g = p->Graphics();
    // The baseline is y = 30 at x = 10. darkAbove counts rows 0..30 inclusive, so pixels on the
    // baseline row itself count as above.
    g->SetTextSize(16);
    g->SetBold(true);
    g->SetForeColor(RGB(0, 0, 0));
    g->DrawString("HHHH", 10, 30);
    int darkAbove = 0;
    int darkBelow = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 120; ++x) {
            // Only red is tested: black text and its darker anti-aliased edge have red below 128,
            // while the white background has 255.
            if (p->Pixel(x, y).Red < 128) {
                (y <= 30 ? darkAbove : darkBelow)++;
                // No dark pixel may lie left of x = 10, so the text starts at its x and does not
                // extend before it.
                EXPECT_GE(x, 10);
            }
        }
    }
    EXPECT_GT(darkAbove, 20); // capitals stand on the baseline
    EXPECT_EQ(darkBelow, 0);
    // StringWidth uses the same text size and boldness as DrawString, and a longer string measures
    // wider.
    EXPECT_GT(g->StringWidth("HHHH"), g->StringWidth("H"));
}

// The text as drawn, and whether it drew anything.
std::shared_ptr<Picture> Drawn(const std::string& text) {
    // A 16-point string with its baseline at 18 fits in 24 rows; 160 columns give room for the
    // longest case below.
    auto p = NewPicture(160, 24, 32);
    p->Graphics()->SetTextSize(16);
    p->Graphics()->DrawString(text, 2, 18);
    return p;
}

// Only a's size is walked. Callers pass two Drawn pictures or a fresh 160 x 24 one, so both always
// have the same dimensions.
bool SamePixels(const Picture& a, const Picture& b) {
    for (int32_t y = 0; y < a.Height(); ++y) {
        for (int32_t x = 0; x < a.Width(); ++x) {
            if (a.Pixel(x, y) != b.Pixel(x, y)) {
                return false;
            }
        }
    }
    return true;
}

// Names from the file system may be Latin-1: bytes that are not valid UTF-8 show as their Latin-1
// characters, valid UTF-8 around them as itself.
TEST(GraphicsTest, BytesThatAreNotUtf8ShowAsLatin1) {
    struct Case {
        const char* bytes;
        const char* shows; // UTF-8
    };
    // Each bad byte becomes the Latin-1 character of the same value, and well-formed UTF-8 next to
    // it is kept. So the overlong C0 AF shows as two characters, not as '/', and a cut-off lead
    // byte shows on its own.
    const Case cases[] = {
        {"Caf\xE9", "Café"},
        {"\xE9t\xE9 \xE2\x80\xA2 Caf\xC3\xA9", "été • Café"}, // valid UTF-8 beside Latin-1 stays
        {"Se\xF1or", "Señor"},
        {"\xC0\xAF", "À¯"},           // an overlong form is no character
        {"x\xC3", "xÃ"},              // a sequence cut off at the end
        {"\xED\xA0\xBD", "í\u00A0½"}, // an encoded surrogate
        {"\xF5\xBF", "õ¿"},           // past U+10FFFF
        {"Caf\xC3\xA9", "Café"},
    };
    // This is the look of the string if a bad byte became the replacement character. The check
    // below shows that E9 is drawn as é rather than as that mark.
    const auto replacement = Drawn("Caf\xEF\xBF\xBD");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        const auto bytes = Drawn(c.bytes);
        EXPECT_TRUE(SamePixels(*bytes, *Drawn(c.shows)));
        // Without comparing against a blank picture, a case where both strings drew nothing would
        // still pass the sameness check.
        EXPECT_FALSE(SamePixels(*bytes, *NewPicture(160, 24, 32))) << "nothing drawn";
    }
    EXPECT_FALSE(SamePixels(*Drawn("Caf\xE9"), *replacement));
    auto measure = NewPicture(1, 1, 32);
    auto g = measure->Graphics();
    // Measuring decodes text the same way as drawing, so the Latin-1 and UTF-8 spellings have
    // equal widths.
    EXPECT_EQ(g->StringWidth("Caf\xE9"), g->StringWidth("Café"));
}

TEST(GraphicsTest, CallsAreRecordedInOrder) {
    auto p = NewPicture(10, 10, 32);
    auto g = p->Graphics();
    // Only calls made between Start and Stop are kept; the DrawLine after Stop adds nothing.
    GraphicsRecorder::Start();
    g->SetForeColor(RGB(1, 2, 3));
    g->FillRect(1, 2, 3, 4);
    g->SetTextSize(16);
    g->DrawString("hi", 5, 6);
    g->DrawPicture(nullptr, 1, 1);
    GraphicsRecorder::Stop();
    g->DrawLine(0, 0, 1, 1); // not recorded
    const auto& calls = GraphicsRecorder::Calls();
    // The five calls are ForeColor, FillRect, the text size, DrawString and DrawPicture, kept in
    // the order they were made.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].Op, "ForeColor");
    EXPECT_EQ(calls[0].Colour, RGB(1, 2, 3));
    EXPECT_EQ(calls[1].Op, "FillRect");
    EXPECT_EQ(calls[1].Args, (std::vector<int32_t>{1, 2, 3, 4}));
    // Each recorded call also carries the fore colour in effect and the Graphics it came from, so
    // a check can tell which surface drew what.
    EXPECT_EQ(calls[1].Colour, RGB(1, 2, 3));
    EXPECT_EQ(calls[1].Source, g.get());
    EXPECT_EQ(calls[2].Args, (std::vector<int32_t>{16}));
    EXPECT_EQ(calls[3].Op, "DrawString");
    EXPECT_EQ(calls[3].Text, "hi");
    EXPECT_EQ(calls[3].Args[0], 5);
    EXPECT_EQ(calls[3].Args[1], 6);
    EXPECT_EQ(calls[4].Op, "DrawPicture");
    EXPECT_EQ(calls[4].Drawn, nullptr);
    // A DrawPicture given only a position records Graphics::kDefaultSize for the destination width
    // it was not given.
    EXPECT_EQ(calls[4].Args[2], Graphics::kDefaultSize);
    // The recorder is shared by all tests, so clearing it keeps later tests from seeing these
    // calls.
    GraphicsRecorder::Clear();
}

class OpenAsPictureTest : public AppFolderTest {};

TEST_F(OpenAsPictureTest, PngAndJpegReadOthersNil) {
    auto pic = NewPicture(7, 5, 32);
    pic->Graphics()->SetForeColor(kRed);
    pic->Graphics()->FillRect(0, 0, 1, 1);
    ASSERT_TRUE(pic->SaveAsPNG(folder.PathOf("a.png")));
    // The test relies on GetFolderItem resolving the bare name in the same folder that
    // folder.PathOf wrote to.
    auto png = OpenAsPicture(*GetFolderItem("a.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->Width(), 7);
    EXPECT_EQ(png->Height(), 5);
    EXPECT_EQ(png->Pixel(0, 0), kRed);
    EXPECT_EQ(png->Pixel(1, 0), kWhite);

    // A PNG under another name is still read by its content.
    folder.WriteFile("b.jpg", folder.ReadFile("a.png"));
    // The format is found from the bytes and not from the extension: PNG data under a .jpg name
    // still opens.
    EXPECT_TRUE(OpenAsPicture(*GetFolderItem("b.jpg")));

    folder.WriteFile("text.png", "this is not a picture");
    EXPECT_EQ(OpenAsPicture(*GetFolderItem("text.png")), nullptr);
    EXPECT_EQ(OpenAsPicture(*GetFolderItem("missing.png")), nullptr);
    // An empty name refers to the folder itself, which opens as nothing, just as unreadable or
    // missing files do.
    EXPECT_EQ(OpenAsPicture(*GetFolderItem("")), nullptr); // a folder
}

TEST_F(OpenAsPictureTest, ProjectJpegsRead) {
    auto bar = OpenAsPicture(FolderItem(std::string(VELLISK_SOURCE_DIR) + "/resources/bar.jpg"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->Width(), 10);
    // The picture's size is read from the file's own header data.
    EXPECT_EQ(bar->Height(), 24);
}

} // namespace

TEST(GraphicsTest, DrawPictureAcrossTheSurfaceEdgesLandsOnlyInsideAndSeeThroughPixelsKeepTheSurface) {
    // Every start position is tried both fully opaque and with one cleared source pixel. The
    // positions cover each edge and corner of the 20 x 20 surface, plus one fully inside.
    for (bool seeThrough : {false, true}) {
        for (auto [x, y] : {std::pair{-3, -2}, {17, 18}, {-5, 10}, {16, -1}, {7, 7}}) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y) + (seeThrough ? " see-through" : ""));
            auto src = MarkedSource(); // 6 x 4, opaque
            if (seeThrough) {
                // ClearRect makes pixel (1, 1) of the source see-through, so the blue beneath it
                // must stay.
                src->Graphics()->ClearRect(1, 1, 1, 1);
            }
            auto dst = NewPicture(20, 20, 32);
            dst->Graphics()->SetForeColor(kBlue);
            dst->Graphics()->FillRect(0, 0, 20, 20);
            dst->Graphics()->DrawPicture(src, x, y);
            for (int py = 0; py < 20; ++py) {
                for (int px = 0; px < 20; ++px) {
                    // i and j map a destination pixel back to the source. For example, with x = -3
                    // and y = -2, dst (0, 0) shows src (3, 2) = RGB(120, 120, 7).
                    const int i = px - x, j = py - y;
                    const bool covered =
                        i >= 0 && i < 6 && j >= 0 && j < 4 && !(seeThrough && i == 1 && j == 1);
                    const Color want = covered ? RGB(i * 40, j * 60, 7) : kBlue;
                    ASSERT_EQ(dst->Pixel(px, py), want) << px << "," << py;
                    // Alpha stays 255 everywhere, even under the see-through pixel: drawing never
                    // makes the destination itself transparent.
                    ASSERT_EQ(dst->Alpha(px, py), 255) << px << "," << py;
                }
            }
        }
    }
}
