// The application object: the songs-folder check at Open, App.Load and the preferences file rules,
// the build date, and failures that go to the unhandled-exception handling.
#include "app/AboutWin.h"
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/Preferences.h"
#include "app/Startup.h"
#include "framework/core/Date.h"
#include "framework/core/FolderItem.h"
#include "framework/core/Runtime.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/MsgBox.h"
#include "framework/gui/TextField.h"
#include "tests/support/AppTest.h"
#include "tests/support/LoopbackClient.h"

#include <filesystem>
#include <typeinfo>

namespace {

// The only message-box text these tests expect; it is compared whole against the recorded boxes,
// so a changed wording or an extra box fails the check.
const char* kSongsMessage = "You need to put songs in the 'Songs' Folder";

// The class names of the open windows, in the order they were opened.
std::vector<std::string> OpenWindowClasses() {
    // Maps each open window to a short class name through dynamic_cast, keeping the order
    // OpenWindows() gives, so one comparison checks both which windows are open and their order.
    std::vector<std::string> names;
    for (const auto& w : OpenWindows()) {
        if (dynamic_cast<MainWindow*>(w.get())) {
            names.push_back("MainWindow");
        } else if (dynamic_cast<AboutWin*>(w.get())) {
            names.push_back("AboutWin");
        } else if (dynamic_cast<Preferences*>(w.get())) {
            names.push_back("Preferences");
        } else {
            names.push_back("other");
        }
    }
    return names;
}

using Windows = std::vector<std::string>;

} // namespace

// Unlike AppLoadTest, this fixture makes no Songs entry, so Event_Open sees whatever each test
// leaves in the folder.
class AppOpenTest : public AppTest {};

// With no Songs folder and no preferences file, Open must create the folder, show the message once
// and still go on to load, which opens only the Preferences window.
TEST_F(AppOpenTest, MissingSongsFolderIsMadeAndTheUserIsToldThenLoadingGoesOn) {
    app->Event_Open();

    EXPECT_TRUE(std::filesystem::is_directory(folder.PathOf("Songs")));
    EXPECT_EQ(RecordedMsgBoxes(), std::vector<std::string>{kSongsMessage});
    EXPECT_EQ(OpenWindowClasses(), Windows{"Preferences"});
}

TEST_F(AppOpenTest, AnExistingSongsEntryOfEitherKindIsLeftAlone) {
    struct Case {
        const char* what;
        bool asFolder;
    };
    // Both cases share one fixture. Each pass removes the entry, clears the recorded boxes and
    // closes every window at its end, so no case sees what the last one left.
    for (const Case& c : {Case{"empty folder", true}, Case{"ordinary file", false}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder.PathOf("Songs"));
        if (c.asFolder) {
            folder.MakeFolder("Songs");
        } else {
            folder.WriteFile("Songs", "not a folder");
        }
        ClearRecordedMsgBoxes();

        app->Event_Open();

        EXPECT_TRUE(RecordedMsgBoxes().empty());
        // An ordinary file named Songs is neither replaced nor rewritten and raises no message, so
        // Open only asks whether an entry of that name exists.
        EXPECT_EQ(std::filesystem::is_directory(folder.PathOf("Songs")), c.asFolder);
        if (!c.asFolder) {
            EXPECT_EQ(folder.ReadFile("Songs"), "not a folder");
        }
        EXPECT_EQ(OpenWindowClasses(), Windows{"Preferences"});
        CloseAllWindows();
    }
}

TEST_F(AppOpenTest, SongsFolderThatCannotBeMadeStillShowsTheMessageAndLoads) {
    // The application's folder lies below an ordinary file, so nothing can be made in it.
    folder.WriteFile("blocker", "");
    // Pointing the application folder below an ordinary file makes creating Songs fail. The test
    // expects the message and the load to go on regardless, with nothing raised.
    SetApplicationFolder(folder.PathOf("blocker/app"));

    app->Event_Open();

    EXPECT_FALSE(std::filesystem::exists(folder.PathOf("blocker/app/Songs")));
    EXPECT_EQ(RecordedMsgBoxes(), std::vector<std::string>{kSongsMessage});
    EXPECT_EQ(OpenWindowClasses(), Windows{"Preferences"});
}

class AppLoadTest : public AppTest {
  protected:
    // Songs is made first so Open and Load never show the songs message, which leaves only the
    // preferences behaviour under test.
    void SetUp() override {
        AppTest::SetUp();
        folder.MakeFolder("Songs");
    }
};

TEST_F(AppLoadTest, SettingsAreEmptyBeforeLoad) {
    EXPECT_EQ(app->ServerName, "");
    EXPECT_EQ(app->ServerPort, 0);
    EXPECT_EQ(app->MaxConnections, 0);
}

// With no preferences file, Load sets ServerPort to 2600. MaxConnections stays 0 even though the
// window's field shows 10, and opening the window writes no file.
TEST_F(AppLoadTest, FirstRunShowsOnlyThePreferencesWindowAndNothingListens) {
    app->Load();

    EXPECT_EQ(OpenWindowClasses(), Windows{"Preferences"});
    auto prefs = Preferences::Instance();
    EXPECT_EQ(prefs->name()->Text(), "");
    EXPECT_EQ(prefs->port()->Text(), "2600");
    EXPECT_EQ(prefs->MaxUsers()->Text(), "10");
    EXPECT_EQ(app->ServerName, "");
    EXPECT_EQ(app->ServerPort, 2600);
    EXPECT_EQ(app->MaxConnections, 0);
    // The server lives in the main window; with no main window no socket exists.
    EXPECT_EQ(FindOpenWindow(typeid(MainWindow)), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.PathOf("Vellisk Preferences")));
}

// FreePort gives a port no other test holds. AboutWin comes after MainWindow in the list, which is
// the order the test takes as front.
TEST_F(AppLoadTest, FileSetsTheSettingsThenOpensTheMainWindowListeningAndTheAboutWindowInFront) {
    int port = FreePort();
    WritePreferences("Night Owl", std::to_string(port), "25");
    folder.WriteFile("Songs/a.mp3", std::string(10000, 'a'));

    app->Load();

    EXPECT_EQ(app->ServerName, "Night Owl");
    EXPECT_EQ(app->ServerPort, port);
    EXPECT_EQ(app->MaxConnections, 25);
    EXPECT_EQ(OpenWindowClasses(), (Windows{"MainWindow", "AboutWin"}));
    LoopbackClient listener;
    ASSERT_EQ(listener.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(listener.Send("GET / HTTP/1.0\r\n\r\n"));
    EXPECT_TRUE(RunEventsUntil(
        [&] {
            return listener.Received().find("icy-name: Night Owl [Powered by Vellisk]\r\n") !=
                   std::string::npos;
        },
        10000))
        << listener.Received();
}

TEST_F(AppLoadTest, EachLineIsReadByTheFileRules) {
    int port = FreePort();
    std::string p = std::to_string(port);
    struct Case {
        std::string reserved, name, port, maxUsers;
        std::string wantName;
        int32_t wantPort;
        int32_t wantMax;
    };
    // Reading the fields from file lines: a fourth line of 0, empty, a non-number or a negative
    // falls back to 10, while "7 users" gives 7. The name keeps its spaces, "<port> tcp" still
    // gives the port, and any first line is ignored.
    const Case cases[] = {
        {"", "Radio", p, "0", "Radio", port, 10},
        {"", "Radio", p, "", "Radio", port, 10},
        {"", "Radio", p, "many", "Radio", port, 10},
        {"", "Radio", p, "-2", "Radio", port, 10},
        {"", "Radio", p, "7 users", "Radio", port, 7},
        {"", "  spaced out  ", p + " tcp", "3", "  spaced out  ", port, 3},
        {"text that is ignored", "", p, "12", "", port, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line 1 '" + c.reserved + "', line 2 '" + c.name + "', line 3 '" + c.port +
                     "', line 4 '" + c.maxUsers + "'");
        // A fresh App for each case, with the pointer taken again, so settings loaded in one case
        // cannot pass for the next case's result.
        NewAppInstance();
        app = App::Instance();
        WritePreferences(c.name, c.port, c.maxUsers, c.reserved);

        app->Load();

        EXPECT_EQ(app->ServerName, c.wantName);
        EXPECT_EQ(app->ServerPort, c.wantPort);
        EXPECT_EQ(app->MaxConnections, c.wantMax);
        CloseAllWindows();
    }
}

TEST_F(AppLoadTest, ShortFileGivesEmptyNamePortZeroAndTenListeners) {
    // A lone "\r" holds no name or port line, so the port reads as 0 rather than the first-run
    // 2600, while the listener limit still falls back to 10.
    folder.WriteFile("Vellisk Preferences", "\r");

    app->Load();

    EXPECT_EQ(app->ServerName, "");
    EXPECT_EQ(app->ServerPort, 0);
    EXPECT_EQ(app->MaxConnections, 10);
}

TEST_F(AppLoadTest, UnreadablePreferencesFileOpensThePreferencesWindowInsteadOfEnding) {
    // An entry that exists but is no text file.
    folder.MakeFolder("Vellisk Preferences");

    // RaiseEvent sends anything thrown to the unhandled-exception handling. An empty list
    // afterwards shows that the folder in the file's place was handled inside Open.
    RaiseEvent([&] { app->Event_Open(); });

    EXPECT_TRUE(unhandled.empty());
    ASSERT_EQ(OpenWindows().size(), 1u);
    EXPECT_NE(std::dynamic_pointer_cast<Preferences>(OpenWindows()[0]), nullptr);
    EXPECT_EQ(app->ServerName, "");
    EXPECT_EQ(app->ServerPort, 2600);
    EXPECT_EQ(app->MaxConnections, 0);
}

TEST(BuildDate, EveryReadIsANewDateOfTheSameMoment) {
    App app;
    auto first = app.BuildDate();
    auto second = app.BuildDate();
    ASSERT_NE(first, nullptr);
    // Distinct pointers: each call returns a new Date object.
    ASSERT_NE(first, second);
    EXPECT_EQ(first->TotalSeconds(), 3350258237.0);
    EXPECT_EQ((std::vector<int32_t>{first->Year(), first->Month(), first->Day(), first->Hour(),
                                    first->Minute(), first->Second()}),
              (std::vector<int32_t>{2010, 3, 1, 3, 17, 17}));

    // Changing the returned object must not change later reads, since each read builds its date
    // anew.
    first->SetTotalSeconds(0);
    EXPECT_EQ(app.BuildDate()->TotalSeconds(), 3350258237.0);
}
