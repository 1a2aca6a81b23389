// The menu bar MenuBar1: its tree, captions and shortcuts, the enabling of the two items the program
// serves, and what the shortcuts do.
#include "app/AboutWin.h"
#include "app/App.h"
#include "app/MenuBar1.h"
#include "app/Preferences.h"
#include "framework/core/Runtime.h"
#include "framework/gui/AppleMenuItem.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Keyboard.h"
#include "framework/gui/PrefsMenuItem.h"
#include "framework/gui/PushButton.h"
#include "framework/gui/QuitMenuItem.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/TextField.h"
#include "framework/gui/testing/Simulate.h"
#include "tests/support/AppTest.h"

#include <typeinfo>

namespace {

// typeid of the dereferenced window gives its most-derived type, so only exact matches count and a
// subclass of type does not.
size_t OpenCount(const std::type_info& type) {
    size_t n = 0;
    for (const auto& w : OpenWindows()) {
        n += typeid(*w) == type ? 1 : 0;
    }
    return n;
}

} // namespace

class MenusTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        // Made before each test, so that the windows opened from the menus have a Songs folder to
        // find.
        folder.MakeFolder("Songs");
    }
};

TEST_F(MenusTest, StartUpInstallsTheOneMenuBar) {
    EXPECT_EQ(app->MenuBar, MenuBar1::Instance());
    // Two calls give the same object, so the bar is shared and not rebuilt.
    EXPECT_EQ(MenuBar1::Instance(), MenuBar1::Instance());
}

TEST_F(MenusTest, TreeCaptionsAndShortcuts) {
    struct Entry {
        const char* name;
        const char* caption;
        const char* shortcut;
        const char* kind; // "quit", "prefs", "about", "item", "separator"
    };
    struct Menu {
        const char* name;
        const char* caption;
        std::vector<Entry> items;
    };
    // Kept in bar order, because items are compared by index below.
    const std::vector<Menu> menus = {
        {"FileMenu",
         "&File",
         {{"FileQuit", "&Quit", "Cmd+Q", "quit"},
          {"FilePref", "Preferences", "Cmd+,", "prefs"},
          {"UntitledSeparator", "-", "", "separator"},
          {"FileAbout", "About Vellisk", "Cmd+;", "about"}}},
        {"EditMenu",
         "&Edit",
         {{"EditUndo", "&Undo", "Cmd+Z", "item"},
          {"UntitledMenu1", "-", "", "separator"},
          {"EditCut", "Cu&t", "Cmd+X", "item"},
          {"EditCopy", "&Copy", "Cmd+C", "item"},
          {"EditPaste", "&Paste", "Cmd+V", "item"},
          {"EditClear", "&Delete", "", "item"},
          {"UntitledMenu0", "-", "", "separator"},
          {"EditSelectAll", "Select &All", "Cmd+A", "item"}}},
    };
    auto bar = MenuBar1::Instance();
    ASSERT_EQ(bar->Count(), static_cast<int32_t>(menus.size()));
    for (size_t m = 0; m < menus.size(); ++m) {
        auto menu = bar->Item(static_cast<int32_t>(m));
        ASSERT_NE(menu, nullptr);
        // Labels any failure inside with the menu's name, as the inner trace does with the item's.
        SCOPED_TRACE(menus[m].name);
        EXPECT_EQ(menu->Name(), menus[m].name);
        EXPECT_EQ(menu->Text(), menus[m].caption);
        // Top-level menus carry no shortcut of their own.
        EXPECT_EQ(menu->KeyboardShortcut(), "");
        ASSERT_EQ(menu->Count(), static_cast<int32_t>(menus[m].items.size()));
        for (size_t i = 0; i < menus[m].items.size(); ++i) {
            const Entry& e = menus[m].items[i];
            auto item = menu->Item(static_cast<int32_t>(i));
            ASSERT_NE(item, nullptr);
            SCOPED_TRACE(e.name);
            EXPECT_EQ(item->Name(), e.name);
            EXPECT_EQ(item->Text(), e.caption);
            EXPECT_EQ(item->KeyboardShortcut(), e.shortcut);
            EXPECT_TRUE(item->AutoEnable());
            std::string kind = e.kind;
            EXPECT_EQ(item->IsSeparator(), kind == "separator");
            // Each item is of at most one of these three classes; "item" and "separator" match
            // none of them.
            EXPECT_EQ(std::dynamic_pointer_cast<QuitMenuItem>(item) != nullptr, kind == "quit");
            EXPECT_EQ(std::dynamic_pointer_cast<PrefsMenuItem>(item) != nullptr, kind == "prefs");
            EXPECT_EQ(std::dynamic_pointer_cast<AppleMenuItem>(item) != nullptr, kind == "about");
        }
    }
    // The accessors give the same objects that a lookup by name finds.
    EXPECT_EQ(FilePref(), bar->Lookup("FilePref"));
    EXPECT_EQ(FileAbout(), bar->Lookup("FileAbout"));
}

TEST_F(MenusTest, EnableMenuItemsEnablesPreferencesAndAbout) {
    // Disabled first, so that only EnableItems can make the checks below pass.
    FilePref()->SetEnabled(false);
    FileAbout()->SetEnabled(false);

    MenuBar1::Instance()->EnableItems();

    EXPECT_TRUE(FilePref()->Enabled());
    EXPECT_TRUE(FileAbout()->Enabled());
}

TEST_F(MenusTest, CtrlCommaBringsTheSamePreferencesWindowForwardWithItsEdits) {
    app->Load(); // first run: the Preferences window is open
    auto prefs = Preferences::Instance();
    // An unsaved edit shows whether the window brought forward is the same one.
    prefs->name()->SetText("typed, not saved");

    SimulateKey(prefs, ",", false, true, false);
    ProcessEvents();

    // Instance still returns the window that was open and does not replace it.
    EXPECT_EQ(Preferences::Instance(), prefs);
    EXPECT_EQ(OpenCount(typeid(Preferences)), 1u);
    EXPECT_EQ(prefs->name()->Text(), "typed, not saved");

    // Closes the window without saving, which leaves no window open.
    prefs->PushButton2()->Push();
    ASSERT_TRUE(OpenWindows().empty());
    // With no window open, the menu item itself still opens a new one.
    EXPECT_TRUE(FilePref()->Choose());
    auto fresh = std::dynamic_pointer_cast<Preferences>(FindOpenWindow(typeid(Preferences)));
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, prefs);
    // The new window starts empty, so the unsaved edit did not carry over.
    EXPECT_EQ(fresh->name()->Text(), "");
}

TEST_F(MenusTest, CtrlSemicolonOpensTheAboutWindowAndThenBringsTheSameOneForward) {
    app->Load();
    auto prefs = Preferences::Instance();

    SimulateKey(prefs, ";", false, true, false);
    ProcessEvents();
    auto about = std::dynamic_pointer_cast<AboutWin>(FindOpenWindow(typeid(AboutWin)));
    ASSERT_NE(about, nullptr);
    // A marker that a rebuilt window would not have.
    about->Version()->SetText("marker");

    SimulateKey(about, ";", false, true, false);
    ProcessEvents();

    EXPECT_EQ(FindOpenWindow(typeid(AboutWin)), about);
    EXPECT_EQ(OpenCount(typeid(AboutWin)), 1u);
    EXPECT_EQ(about->Version()->Text(), "marker"); // brought forward, not rebuilt
}

TEST_F(MenusTest, TheTwoHandlersAreBoundByNameAndReportHandled) {
    EXPECT_TRUE(app->HandleMenu("FilePref"));
    EXPECT_NE(FindOpenWindow(typeid(Preferences)), nullptr);
    EXPECT_TRUE(app->HandleMenu("FileAbout"));
    EXPECT_NE(FindOpenWindow(typeid(AboutWin)), nullptr);
    // Returns false for Quit, leaving it to the framework's own handling.
    EXPECT_FALSE(app->HandleMenu("FileQuit")); // the framework serves Quit, not the program
}

TEST_F(MenusTest, CtrlQQuitsFromAnyWindow) {
    int quits = 0;
    // Counts quit requests, so that one key press can be shown to ask exactly once.
    SetQuitObserver([&] { ++quits; });
    // No Load comes before, so this window is the one Instance makes.
    auto prefs = Preferences::Instance();

    SimulateKey(prefs, "q", false, true, false);
    ProcessEvents();

    EXPECT_EQ(quits, 1);
}
