// The About window: its line of version and build date over the splash picture, and the click that
// closes it.
#include "app/AboutWin.h"
#include "app/App.h"
#include "framework/core/Date.h"
#include "framework/core/Runtime.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Keyboard.h"
#include "framework/gui/Picture.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/testing/Simulate.h"
#include "tests/support/AppTest.h"
#include "widgets/Pictures.h"

#include <typeinfo>

// Adds nothing to AppTest; it only names the suite.
class AboutTest : public AppTest {};

TEST_F(AboutTest, LineShowsVersionAndTheShortBuildDate) {
    // The three asserts pin the date before it is formatted, so a failure on the line points at
    // the formatting, not at the day count.
    Date built;
    built.SetTotalSeconds(38776.0 * 86400.0); // 2010-03-01, the build day
    ASSERT_EQ(built.Year(), 2010);
    ASSERT_EQ(built.Month(), 3);
    ASSERT_EQ(built.Day(), 1);

    auto about = AboutWin::Instance();

    // The expected date is formatted with the same ShortDate call, so the check holds whatever
    // format that call produces.
    EXPECT_EQ(about->Version()->Text(), ":: Version 1.0 \xE2\x80\xA2 Built: " + built.ShortDate() + " ::");
}

TEST_F(AboutTest, BorderlessSplashWindowWithTheLineAlongItsTop) {
    auto about = AboutWin::Instance();

    EXPECT_EQ(about->Width(), 500);
    EXPECT_EQ(about->Height(), 300);
    EXPECT_EQ(about->Frame(), 4);
    EXPECT_TRUE(about->Visible());
    ASSERT_NE(Splash(), nullptr);
    EXPECT_EQ(about->Backdrop(), Splash());
    auto line = about->Version();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ((std::vector<int32_t>{line->Left(), line->Top(), line->Width(), line->Height()}),
              (std::vector<int32_t>{0, 28, 500, 20}));
    EXPECT_EQ(line->TextAlign(), 2);
    EXPECT_EQ(line->TextColor(), RGB(255, 255, 255));
    EXPECT_EQ(line->TextSize(), 10);
    EXPECT_EQ(line->TextFont(), "verdana");
    EXPECT_TRUE(line->Bold());
    EXPECT_FALSE(line->Multiline());
}

TEST_F(AboutTest, AClickAnywhereClosesItAndTheNextShowBuildsANewOne) {
    struct Case {
        const char* where;
        int32_t x, y;
    };
    for (const Case& c :
         {Case{"background", 250, 200}, Case{"version line", 400, 38}, Case{"corner", 0, 0}}) {
        SCOPED_TRACE(c.where);
        auto about = AboutWin::Instance();
        // The marker sets this instance apart from a fresh one, which must start again with the
        // version line.
        about->Version()->SetText("marker");

        SimulateClick(*about, c.x, c.y);
        ProcessEvents();

        EXPECT_FALSE(about->IsOpen());
        EXPECT_EQ(FindOpenWindow(typeid(AboutWin)), nullptr);
        // Reopening through the File menu action must build a new window rather than reuse the
        // closed one.
        ASSERT_TRUE(app->FileAbout_Action());
        auto again = std::dynamic_pointer_cast<AboutWin>(FindOpenWindow(typeid(AboutWin)));
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, about);
        EXPECT_EQ(again->Version()->Text().rfind(":: Version 1.0 ", 0), 0u);
        // Leaves no window for the next case's Instance call to find.
        CloseAllWindows();
    }
}

TEST_F(AboutTest, TypedKeysDoNothing) {
    auto about = AboutWin::Instance();

    // Neither an ordinary key nor Return closes the window, unlike a click.
    SimulateKey(about, "x");
    SimulateKey(about, "Return");
    ProcessEvents();

    EXPECT_TRUE(about->IsOpen());
}
