// The Preferences window: filling from the file, Save (file, settings, server, main window), Close,
// its layout and keyboard order.
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/Preferences.h"
#include "framework/core/FolderItem.h"
#include "framework/core/Runtime.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/Keyboard.h"
#include "framework/gui/MsgBox.h"
#include "framework/gui/PushButton.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/TextField.h"
#include "framework/gui/testing/Simulate.h"
#include "tests/support/AppTest.h"
#include "tests/support/LoopbackClient.h"

#include <filesystem>
#include <typeinfo>

namespace {

// Looks up the open window whose type is MainWindow and casts it back; the result is null when no
// main window is open, which the tests use to tell whether Save or Close opened it.
std::shared_ptr<MainWindow> OpenMainWindow() {
    return std::dynamic_pointer_cast<MainWindow>(FindOpenWindow(typeid(MainWindow)));
}

} // namespace

// Every test starts after AppTest's setup with an empty "Songs" folder beside the preferences
// file, so a started server has a folder to list.
class PreferencesTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        folder.MakeFolder("Songs");
    }
};

// No preferences file exists, so Load leaves the defaults and the Preferences window is the first
// window; Save must turn that into a running main window.
TEST_F(PreferencesTest, FirstRunSaveWritesFourCrLinesAppliesTheSettingsAndListensOnce) {
    int port = FreePort();
    app->Load();
    auto prefs = Preferences::Instance();
    prefs->name()->SetText(" My Radio ");
    prefs->port()->SetText(std::to_string(port));
    prefs->MaxUsers()->SetText("0");

    prefs->PushButton1()->Push();

    // The file is a reserved empty first line, then name, port and max users, each ended by a
    // carriage return, with the name's spaces kept; for port 5123 that is "\r My Radio
    // \r5123\r0\r".
    EXPECT_EQ(folder.ReadFile("Vellisk Preferences"), "\r My Radio \r" + std::to_string(port) + "\r0\r");
    EXPECT_EQ(app->ServerName, " My Radio ");
    EXPECT_EQ(app->ServerPort, port);
    EXPECT_EQ(app->MaxConnections, 10); // read as the next start reads it
    EXPECT_FALSE(prefs->IsOpen());
    auto main = OpenMainWindow();
    ASSERT_NE(main, nullptr);
    // The Preferences window has closed, so the main window is the only one left.
    EXPECT_EQ(OpenWindows().size(), 1u);
    // The main window's Open starts the server; Save finds a socket waiting on the port already.
    EXPECT_EQ(main->SocketCount(), 1);
    LoopbackClient listener;
    // A real client reaching the chosen port shows the listener is on it rather than on the
    // default 2600.
    EXPECT_EQ(listener.Connect(port), LoopbackClient::Result::Connected);
}

TEST_F(PreferencesTest, LettersInThePortAreStoredAsTypedAndGivePortZero) {
    app->Load();
    auto prefs = Preferences::Instance();
    prefs->port()->SetText("abc");

    prefs->PushButton1()->Push();

    // The text "abc" is written unchanged, the untouched name gives the empty second line, and the
    // max users field keeps its default "10".
    EXPECT_EQ(folder.ReadFile("Vellisk Preferences"), "\r\rabc\r10\r");
    // Only the applied value converts the text, and text without digits converts to 0.
    EXPECT_EQ(app->ServerPort, 0);
    EXPECT_NE(OpenMainWindow(), nullptr);
}

// The third value holds a carriage return, so the file gets a fifth line; the max users field
// shows only "-2" up to that break.
TEST_F(PreferencesTest, OpenShowsLinesTwoToFourAsStoredAndSaveRewritesTheFileInItsFourLineForm) {
    int port = FreePort();
    WritePreferences("  Two  Words  ", "8000 kbps", "-2\rfifth line", "reserved text");

    auto prefs = Preferences::Instance();
    EXPECT_EQ(prefs->name()->Text(), "  Two  Words  ");
    EXPECT_EQ(prefs->port()->Text(), "8000 kbps");
    EXPECT_EQ(prefs->MaxUsers()->Text(), "-2");

    prefs->port()->SetText(std::to_string(port));
    prefs->PushButton1()->Push();

    // Save writes exactly four lines, so the fifth line from the old file is dropped.
    EXPECT_EQ(folder.ReadFile("Vellisk Preferences"), "\r  Two  Words  \r" + std::to_string(port) + "\r-2\r");
    EXPECT_EQ(app->MaxConnections, 10); // no limit below 1: a negative number means 10, as 0 does
}

// A file with only the first line's carriage return gives empty fields, not the defaults "2600"
// and "10" that the layout test sees without a file.
TEST_F(PreferencesTest, FileOfOnlyTheReservedLineGivesEmptyFields) {
    folder.WriteFile("Vellisk Preferences", "\r");

    auto prefs = Preferences::Instance();

    EXPECT_EQ(prefs->name()->Text(), "");
    EXPECT_EQ(prefs->port()->Text(), "");
    EXPECT_EQ(prefs->MaxUsers()->Text(), "");
}

TEST_F(PreferencesTest, CloseChangesNothingAndTheNextOpeningShowsTheFileAgain) {
    const std::string stored = "\rStored\r1234\r5\r";
    folder.WriteFile("Vellisk Preferences", stored);
    app->ServerName = "Running";
    app->ServerPort = 4321;
    app->MaxConnections = 7;
    auto prefs = Preferences::Instance();
    prefs->name()->SetText("Edited");

    // PushButton2 is the button captioned "Close" in the layout test.
    prefs->PushButton2()->Push();

    EXPECT_FALSE(prefs->IsOpen());
    EXPECT_TRUE(OpenWindows().empty());
    EXPECT_EQ(folder.ReadFile("Vellisk Preferences"), stored);
    EXPECT_EQ(app->ServerName, "Running");
    EXPECT_EQ(app->ServerPort, 4321);
    EXPECT_EQ(app->MaxConnections, 7);
    auto again = Preferences::Instance();
    // Close ends this window, so Instance builds a new one, which reads the file again and shows
    // none of the edit.
    EXPECT_NE(again, prefs);
    EXPECT_EQ(again->name()->Text(), "Stored");
}

TEST_F(PreferencesTest, SaveThatCannotWriteTheFileChangesNoSettingAndKeepsTheWindowOpen) {
    app->Load();
    auto prefs = Preferences::Instance();
    prefs->name()->SetText("New");
    // From now on the application's folder lies below an ordinary file: the file cannot be made.
    folder.WriteFile("blocker", "");
    // Creating a file below a regular file fails with the system's "Not a directory", which the
    // report must quote together with the full path.
    SetApplicationFolder(folder.PathOf("blocker/app"));

    // The push runs as an event, so an exception escaping Save would be recorded in unhandled
    // instead of passing silently.
    RaiseEvent([&] { prefs->PushButton1()->Push(); });

    // Reported with the file and the system's reason; nothing reaches the unhandled-exception handling.
    EXPECT_TRUE(unhandled.empty());
    ASSERT_EQ(RecordedMsgBoxes().size(), 1u);
    const std::string& report = RecordedMsgBoxes()[0];
    EXPECT_NE(report.find("could not be saved"), std::string::npos) << report;
    EXPECT_NE(report.find(folder.PathOf("blocker/app") + "/Vellisk Preferences"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Not a directory"), std::string::npos) << report;
    EXPECT_EQ(appQuits, 0);
    // These are the values Load gave without a file; a failed Save must leave them as they were.
    EXPECT_EQ(app->ServerName, "");
    EXPECT_EQ(app->ServerPort, 2600);
    EXPECT_TRUE(prefs->IsOpen());
    EXPECT_EQ(OpenMainWindow(), nullptr);
}

// One row per way the close request can arrive; wantQuits is how many times the application is
// expected to quit.
struct CloseRequestCase {
    const char* name;
    bool mainWindowOpen; // false: the first run, where the Preferences window is the only one
    int wantQuits;
};

class PreferencesCloseRequestTest : public PreferencesTest,
                                    public ::testing::WithParamInterface<CloseRequestCase> {};

TEST_P(PreferencesCloseRequestTest, ActsAsTheCloseButton) {
    // The stored port is a free one so that the main window, opened by Load when the file exists,
    // can start listening.
    const std::string stored = "\rStored\r" + std::to_string(FreePort()) + "\r5\r";
    if (GetParam().mainWindowOpen) {
        folder.WriteFile("Vellisk Preferences", stored);
    }
    app->Load();
    auto prefs = Preferences::Instance();
    prefs->name()->SetText("Edited");

    SimulateCloseRequest(*prefs);
    // The simulated close request is queued, so events are processed before anything is checked.
    ProcessEvents();

    EXPECT_FALSE(prefs->IsOpen());
    EXPECT_EQ(appQuits, GetParam().wantQuits);
    EXPECT_EQ(OpenMainWindow() != nullptr, GetParam().mainWindowOpen);
    // Nothing saved: the file is as it was (or still missing).
    EXPECT_EQ(std::filesystem::exists(folder.PathOf("Vellisk Preferences")), GetParam().mainWindowOpen);
    if (GetParam().mainWindowOpen) {
        EXPECT_EQ(folder.ReadFile("Vellisk Preferences"), stored);
    }
}

// Each instance is named after its name field, e.g.
// "Preferences/PreferencesCloseRequestTest.ActsAsTheCloseButton/FirstRunQuits".
INSTANTIATE_TEST_SUITE_P(Preferences, PreferencesCloseRequestTest,
                         ::testing::Values(CloseRequestCase{"FirstRunQuits", false, 1},
                                           CloseRequestCase{"WithTheMainWindowClosesOnlyIt", true, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(PreferencesTest, SaveWhileServingAddsOneListenerOnTheNewPortAndKeepsTheOld) {
    int oldPort = FreePort();
    WritePreferences("Radio", std::to_string(oldPort), "25");
    app->Load();
    auto main = OpenMainWindow();
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->SocketCount(), 1);
    int newPort = FreePort();
    ASSERT_NE(newPort, oldPort);

    // The menu action must report that it handled the request before Instance is used to reach the
    // window it opened.
    ASSERT_TRUE(app->FilePref_Action());
    auto prefs = Preferences::Instance();
    prefs->port()->SetText(std::to_string(newPort));
    prefs->PushButton1()->Push();

    EXPECT_EQ(OpenMainWindow(), main);
    // Save opens a listening socket on the new port and leaves the socket already waiting on the
    // old one, giving two.
    EXPECT_EQ(main->SocketCount(), 2);
    EXPECT_EQ(app->ServerPort, newPort);
    LoopbackClient onOld, onNew;
    EXPECT_EQ(onOld.Connect(oldPort), LoopbackClient::Result::Connected);
    EXPECT_EQ(onNew.Connect(newPort), LoopbackClient::Result::Connected);
}

TEST_F(PreferencesTest, WindowAndControlsStandWhereTheyShould) {
    auto prefs = Preferences::Instance();
    EXPECT_EQ(prefs->Title(), "Vellisk Preferences");
    EXPECT_EQ(prefs->Width(), 358);
    EXPECT_EQ(prefs->Height(), 158);
    EXPECT_EQ(prefs->Frame(), 0);
    EXPECT_EQ(prefs->Placement(), 2);
    EXPECT_FALSE(prefs->CloseButton());
    EXPECT_FALSE(prefs->Resizeable());

    struct Place {
        const char* name;
        int32_t left, top, width, height;
        std::string text;
    };
    // Rows follow the order Controls() returns, and each row's index is also its expected tab
    // index: StaticText1 is 0, name 1, port 2, and so on up to MaxUsers at 7.
    const Place places[] = {
        {"StaticText1", 20, 15, 85, 20, "Server Name:"},
        {"name", 117, 14, 221, 22, ""},
        {"port", 117, 48, 221, 22, "2600"},
        {"StaticText2", 20, 49, 85, 20, "Server Port:"},
        {"PushButton1", 258, 116, 80, 22, "Save"},
        {"PushButton2", 166, 116, 80, 22, "Close"},
        {"StaticText3", 20, 83, 85, 20, "Max Users:"},
        {"MaxUsers", 117, 82, 221, 22, "10"},
    };
    auto controls = prefs->Controls();
    ASSERT_EQ(controls.size(), std::size(places));
    for (size_t i = 0; i < controls.size(); ++i) {
        const Place& p = places[i];
        SCOPED_TRACE(p.name);
        auto c = controls[i];
        EXPECT_EQ(c->Name(), p.name);
        // The five numbers are compared as one vector so that a failure prints the whole row at
        // once.
        EXPECT_EQ((std::vector<int32_t>{c->Left(), c->Top(), c->Width(), c->Height(), c->TabIndex()}),
                  (std::vector<int32_t>{p.left, p.top, p.width, p.height, static_cast<int32_t>(i)}));
        std::string text;
        if (auto label = std::dynamic_pointer_cast<StaticText>(c)) {
            text = label->Text();
            // Every label must have TextAlign 2.
            EXPECT_EQ(label->TextAlign(), 2);
        } else if (auto field = std::dynamic_pointer_cast<TextField>(c)) {
            text = field->Text();
        } else if (auto button = std::dynamic_pointer_cast<PushButton>(c)) {
            text = button->Caption();
        }
        EXPECT_EQ(text, p.text);
    }
    EXPECT_TRUE(prefs->PushButton1()->Default());
    EXPECT_TRUE(prefs->PushButton2()->Cancel());
}

// From name, Tab follows tab indexes and skips the labels: port (2), Save (4), Close (5), MaxUsers
// (7), then it wraps back to name (1).
TEST_F(PreferencesTest, TabRunsNamePortSaveCloseMaxUsers) {
    auto prefs = Preferences::Instance();
    prefs->name()->SetFocus();
    ProcessEvents();
    const std::vector<std::shared_ptr<RectControl>> order = {
        prefs->port(), prefs->PushButton1(), prefs->PushButton2(), prefs->MaxUsers(), prefs->name()};
    for (const auto& next : order) {
        SimulateKey(prefs, "Tab");
        ProcessEvents();
        EXPECT_TRUE(next->HasFocus()) << "expected the focus on " << next->Name();
    }
}
