// The font and colour of the text controls: set by name or by setter, read back, and drawn.
#include "framework/core/Runtime.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Picture.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/TextArea.h"
#include "framework/gui/TextField.h"
#include "framework/gui/Window.h"
#include "tests/support/WindowTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

template <class C> class StyleWindow : public Window {
  public:
    std::shared_ptr<C> Subject;

    void Layout() override {
        SetProperties({{"Width", 300},
                       {"Height", 80},
                       {"Frame", 4},
                       {"HasBackColor", true},
                       {"BackColor", RGB(255, 255, 255)}});
    }
    void CreateControls() override {
        Subject = AddControl("Subject", std::make_shared<C>());
        Subject->SetProperties({{"Left", 0}, {"Top", 0}, {"Width", 300}, {"Height", 80}, {"Text", "WWWWWW"}});
    }
};

// Pixels of the window near `c` (anti-aliased edges count when close).
template <class W> int CountNear(W& w, Color c) {
    auto shot = w.Snapshot();
    int n = 0;
    for (int32_t y = 0; y < shot->Height(); ++y) {
        for (int32_t x = 0; x < shot->Width(); ++x) {
            const Color p = shot->Pixel(x, y);
            if (std::abs(p.Red - c.Red) < 60 && std::abs(p.Green - c.Green) < 60 &&
                std::abs(p.Blue - c.Blue) < 60) {
                ++n;
            }
        }
    }
    return n;
}

template <class C> class TextStyleTest : public WindowTest<StyleWindow<C>> {};

using TextControls = ::testing::Types<StaticText, TextField, TextArea>;
TYPED_TEST_SUITE(TextStyleTest, TextControls);

TYPED_TEST(TextStyleTest, PropertiesByNameReadBackAndAreKept) {
    auto& t = *this->w->Subject;
    EXPECT_EQ(t.TextFont(), "System");
    EXPECT_EQ(t.TextSize(), 0);
    EXPECT_FALSE(t.Bold());
    EXPECT_EQ(t.TextColor(), RGB(0, 0, 0));

    t.SetProperties(
        {{"TextFont", "verdana"}, {"TextSize", 14}, {"Bold", true}, {"TextColor", RGB(200, 0, 0)}});
    EXPECT_EQ(t.TextFont(), "verdana");
    EXPECT_EQ(t.TextSize(), 14);
    EXPECT_TRUE(t.Bold());
    EXPECT_EQ(t.TextColor(), RGB(200, 0, 0));
    ASSERT_TRUE(t.Setting("TextSize").has_value());
    EXPECT_EQ(std::get<int32_t>(*t.Setting("TextSize")), 14);

    // A value of the wrong kind: a colour keeps the old one, a Boolean reads 0/1.
    EXPECT_TRUE(t.SetProperty("TextColor", std::string("red")));
    EXPECT_EQ(t.TextColor(), RGB(200, 0, 0));
    EXPECT_TRUE(t.SetProperty("Bold", int32_t(0)));
    EXPECT_FALSE(t.Bold());
}

TYPED_TEST(TextStyleTest, ColourAndSizeReachTheScreen) {
    auto& t = *this->w->Subject;
    const Color red = RGB(220, 0, 0), blue = RGB(0, 0, 220);
    t.SetTextSize(10);
    t.SetTextColor(red);
    ProcessEvents();
    const int small = CountNear(*this->w, red);
    EXPECT_GT(small, 10);
    EXPECT_EQ(CountNear(*this->w, blue), 0);

    t.SetTextSize(30);
    t.SetBold(true);
    ProcessEvents();
    EXPECT_GT(CountNear(*this->w, red), small * 2); // the larger, bolder text takes more pixels

    t.SetTextColor(blue);
    ProcessEvents();
    EXPECT_EQ(CountNear(*this->w, red), 0);
    EXPECT_GT(CountNear(*this->w, blue), small * 2);
}

// A text area swaps its widget when ReadOnly changes; the new widget must show the style already set.
using TextAreaStyleTest = WindowTest<StyleWindow<TextArea>>;

TEST_F(TextAreaStyleTest, StyleSurvivesTheSwapBetweenEditorAndReadOnlyView) {
    auto& t = *w->Subject;
    const Color red = RGB(220, 0, 0), blue = RGB(0, 0, 220), back = RGB(150, 230, 150);
    t.SetTextColor(red);
    t.SetTextSize(10);
    ProcessEvents();
    const int small = CountNear(*w, red);
    EXPECT_GT(small, 10);

    t.SetTextSize(30);
    t.SetBold(true);
    t.SetReadOnly(true);
    ProcessEvents();
    EXPECT_GT(CountNear(*w, red), small * 2);

    // Set while read-only, then back to the editor.
    t.SetTextColor(blue);
    t.SetBackColor(back);
    t.SetReadOnly(false);
    ProcessEvents();
    EXPECT_EQ(CountNear(*w, red), 0);
    EXPECT_GT(CountNear(*w, blue), small * 2);
    EXPECT_GT(CountNear(*w, back), 300 * 80 / 4); // the background too
    EXPECT_EQ(t.TextColor(), blue);
    EXPECT_EQ(t.TextSize(), 30);
    EXPECT_TRUE(t.Bold());
}

} // namespace
