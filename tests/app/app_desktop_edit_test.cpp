// The Edit menu in the read-only connection log, the window icon from start-up, and settings that
// survive an unedited Save byte for byte.
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/MenuBar1.h"
#include "app/Preferences.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/Exceptions.h"
#include "framework/core/FolderItem.h"
#include "framework/core/Runtime.h"
#include "framework/gui/Clipboard.h"
#include "framework/gui/DockItem.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Keyboard.h"
#include "framework/gui/MenuBar.h"
#include "framework/gui/Picture.h"
#include "framework/gui/PushButton.h"
#include "framework/gui/TextArea.h"
#include "framework/gui/TextField.h"
#include "framework/gui/testing/Simulate.h"
#include "framework/gui/testing/WindowIcon.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/MainWindowFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

namespace {

// ---- The log's Edit menu --------------------------------------------------------------------------

const std::string kLog = "[14/12/26 08:00] 10.0.0.1 has connected\r"
                         "[14/12/26 08:01] 10.0.0.2 has connected\r"
                         "[14/12/26 08:02] 10.0.0.1 has disconnected\r";
// The same text as the clipboard holds it: the desktop's line breaks.
const std::string kCopied = "[14/12/26 08:00] 10.0.0.1 has connected\n"
                            "[14/12/26 08:01] 10.0.0.2 has connected\n"
                            "[14/12/26 08:02] 10.0.0.1 has disconnected\n";

// Opens the main window with the sample log focused, a known clipboard and popup recording on, so
// each test can tell whether a command copied anything.
class LogEditTest : public MainWindowTest {
  public:
    // Chooses a menu item by its name and expects Choose to report that the item acted.
    void Choose(const std::string& item) { EXPECT_TRUE(Deref(MenuBar1::Instance()->Lookup(item)).Choose()); }
    // Presses the key with only the middle of the three modifier flags set, the combination this
    // file uses for Select All and Copy.
    void CtrlKey(const std::string& key) { SimulateKey(window, key, false, true, false); }

  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        auto& w = OpenWindow();
        w.Log->SetText(kLog);
        w.Log->SetFocus();
        // The log never holds this value, so a copy that did nothing stays visible.
        Clipboard::SetText("before");
        MenuBar::SetPopupRecording(true);
        // Starts each test with an empty popup list, so a count reflects only its own clicks.
        MenuBar::ClearRecordedPopups();
    }
    void TearDown() override {
        MenuBar::SetPopupRecording(false);
        MainWindowTest::TearDown();
    }
};

// One way to issue Select All and Copy: through the menu bar or through keyboard shortcuts.
struct CommandCase {
    const char* name;
    std::function<void(LogEditTest&)> selectAll;
    std::function<void(LogEditTest&)> copy;
};

class LogSelectAllCopyTest : public LogEditTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(LogSelectAllCopyTest, CopiesTheWholeLog) {
    GetParam().selectAll(*this);
    GetParam().copy(*this);
    ProcessEvents();

    // The clipboard gets the newline form of the whole log, while the log itself keeps its
    // carriage returns.
    EXPECT_EQ(Clipboard::Text(), kCopied);
    EXPECT_EQ(window->Log->Text(), kLog);
}

// Runs the same test twice, named MenuItems and Shortcuts after each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Desktop, LogSelectAllCopyTest,
    ::testing::Values(CommandCase{"MenuItems", [](LogEditTest& test) { test.Choose("EditSelectAll"); },
                                  [](LogEditTest& test) { test.Choose("EditCopy"); }},
                      CommandCase{"Shortcuts", [](LogEditTest& test) { test.CtrlKey("a"); },
                                  [](LogEditTest& test) { test.CtrlKey("c"); }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(LogEditTest, CopyWithNothingSelectedLeavesTheClipboard) {
    // No Select All has run, so nothing is selected and the clipboard keeps the value SetUp put
    // there.
    CtrlKey("c");
    EXPECT_EQ(Clipboard::Text(), "before");
}

TEST_F(LogEditTest, CutPasteAndDeleteChangeNothingInTheReadOnlyLog) {
    // A cut that reached the clipboard would replace this value with the log.
    Clipboard::SetText("pasted");
    Choose("EditSelectAll");
    Choose("EditCut");
    Choose("EditPaste");
    Choose("EditClear");
    // Each edit command is tried both from the menu and by its shortcut.
    CtrlKey("x");
    CtrlKey("v");
    ProcessEvents();

    EXPECT_EQ(window->Log->Text(), kLog);
    EXPECT_EQ(Clipboard::Text(), "pasted");
}

TEST_F(LogEditTest, TheMouseSelectsTheLogsText) {
    auto& w = *window;
    const int32_t left = w.Log->Left() + 6; // inside the frame, at the start of the text
    const int32_t firstLine = w.Log->Top() + 6;

    // Along the first line, past its end.
    SimulateMousePress(w, left, firstLine, 1);
    // The second move ends 30 pixels inside the right edge, past the end of the first line's text,
    // so the selection stops at that line's end without its break.
    SimulatePointerMove(w, left + 200, firstLine);
    SimulatePointerMove(w, w.Log->Left() + w.Log->Width() - 30, firstLine);
    SimulateMouseRelease(w, w.Log->Left() + w.Log->Width() - 30, firstLine, 1);
    CtrlKey("c");
    EXPECT_EQ(Clipboard::Text(), "[14/12/26 08:00] 10.0.0.1 has connected");

    // From the same start down below the last line: everything.
    const int32_t below = w.Log->Top() + w.Log->Height() - 10;
    SimulateMousePress(w, left, firstLine, 1);
    // Ten pixels above the bottom edge lies below the last line, so the selection runs to the end
    // of the log.
    SimulatePointerMove(w, left + 100, below);
    SimulateMouseRelease(w, left + 100, below, 1);
    Choose("EditCopy");
    EXPECT_EQ(Clipboard::Text(), kCopied);

    // The right button leaves the selection alone and opens the menus.
    SimulateMousePress(w, left + 50, firstLine, 2);
    SimulateMouseRelease(w, left + 50, firstLine, 2);
    // The right button opened exactly one popup, and the copy below shows that it kept the full
    // selection.
    EXPECT_EQ(MenuBar::RecordedPopups().size(), 1u);
    // Resets the clipboard so the next copy must come from the text that is still selected.
    Clipboard::SetText("again");
    CtrlKey("c");
    EXPECT_EQ(Clipboard::Text(), kCopied);
}

// ---- The window icon ------------------------------------------------------------------------------

class IconTest : public AppTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        folder.MakeFolder("Songs");
    }
};

TEST_P(IconTest, TheApplicationPictureIsTheIconFromStartUpWithoutABadge) {
    const bool firstRun = GetParam();
    // With preferences written, Load goes on to the main window; without them it opens only the
    // Preferences window.
    if (!firstRun) {
        WritePreferences("Radio", std::to_string(FreePort()), "10");
    }
    // No icon exists before Load, so the one seen afterwards comes from start-up.
    ASSERT_EQ(ShownWindowIcon(), nullptr);

    app->Load();

    auto shown = ShownWindowIcon();
    ASSERT_NE(shown, nullptr) << "the first window shows the application's icon";
    auto picture = OpenAsPicture(Deref(Deref(ResourcesFolder()).Child("dockitem.png")));
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(shown->Width(), picture->Width());
    ASSERT_EQ(shown->Height(), picture->Height());
    // Compares every third pixel in both directions, about a ninth of the picture, which is enough
    // to catch a badge drawn over it.
    int differing = 0;
    for (int32_t y = 0; y < shown->Height(); y += 3) {
        for (int32_t x = 0; x < shown->Width(); x += 3) {
            differing += shown->Pixel(x, y) == picture->Pixel(x, y) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0) << "the icon is the dock picture as it stands: no badge";
    if (auto main = std::dynamic_pointer_cast<MainWindow>(FindOpenWindow(typeid(MainWindow)))) {
        EXPECT_EQ(main->LastCount, 0);
        // Closes the main window's sockets so none outlives the test.
        for (auto& s : main->sock) {
            if (s) {
                s->Close();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, IconTest, ::testing::Values(true, false), [](const auto& testCase) {
    return testCase.param ? "FirstRun" : "WithPreferences";
});

// ---- The preferences' bytes -----------------------------------------------------------------------

class PreferencesBytesTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        folder.MakeFolder("Songs");
        port = std::to_string(FreePort());
    }
    void TearDown() override {
        // Closes the sockets of any main window that a Save opened, before the base teardown.
        if (auto main = std::dynamic_pointer_cast<MainWindow>(FindOpenWindow(typeid(MainWindow)))) {
            for (auto& s : main->sock) {
                if (s) {
                    s->Close();
                }
            }
        }
        AppTest::TearDown();
    }
    std::string port;
};

struct BytesCase {
    const char* name;
    std::string serverName;
    std::string maxUsers;
};

class UneditedSaveTest : public PreferencesBytesTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(UneditedSaveTest, WritesTheFileBackByteForByte) {
    // The file as these tests lay it out: an empty first line, then name, port and maximum, each
    // ended by a carriage return.
    const std::string file = "\r" + GetParam().serverName + "\r" + port + "\r" + GetParam().maxUsers + "\r";
    folder.WriteFile("Vellisk Preferences", file);
    auto prefs = Preferences::Instance();

    // Presses Save without touching a field, so the bytes written should be the bytes read.
    Deref(prefs->PushButton1()).Push();

    EXPECT_EQ(folder.ReadFile("Vellisk Preferences"), file);
    EXPECT_EQ(app->ServerName, GetParam().serverName);
}

// The cases mix bytes that are not valid UTF-8 with a valid UTF-8 name, and each must come back
// unchanged.
INSTANTIATE_TEST_SUITE_P(Desktop, UneditedSaveTest,
                         ::testing::Values(BytesCase{"Latin1Name", "Caf\xE9", "10"},
                                           BytesCase{"StrayBytesInNameAndMaxUsers", "\x80 Radio \xFF",
                                                     "5\xA0users"},
                                           BytesCase{"Utf8Name", "Caf\xC3\xA9 \xE2\x80\xA2 Radio", "10"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PreferencesBytesTest, AnEditedNameIsWrittenAsUtf8) {
    folder.WriteFile("Vellisk Preferences", "\rCaf\xE9\r" + port + "\r5\xA0users\r");
    auto prefs = Preferences::Instance();
    Deref(prefs->name()).SetFocus();

    SimulateKey(prefs, "a", false, true, false); // Select All
    // Types N and then a two-byte UTF-8 sequence over the selected name.
    for (const char* key : {"N", "\xC3\xA9"}) {
        SimulateKey(prefs, key);
    }
    Deref(prefs->PushButton1()).Push();

    // Only the edited name changes; the untouched maximum keeps its raw bytes.
    EXPECT_EQ(folder.ReadFile("Vellisk Preferences"), "\rN\xC3\xA9\r" + port + "\r5\xA0users\r");
    EXPECT_EQ(app->ServerName, "N\xC3\xA9");
}

} // namespace
