// Bad settings: a port in use or out of range, a preferences file of binary bytes, of one huge line,
// cut short, unreadable or with a limit below 1; a disk that is full when the settings are saved;
// temporary files a killed Save left. The settings follow the file's rules, a port that cannot be
// opened is named in the log with the reason, a file that cannot be read or written is reported
// with the system's reason, and nothing crashes, ends the process or cuts a listener.
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/Preferences.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/FolderItem.h"
#include "framework/core/Runtime.h"
#include "framework/core/TextOutputStream.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/MsgBox.h"
#include "framework/gui/PushButton.h"
#include "framework/gui/TextArea.h"
#include "framework/gui/TextField.h"
#include "tests/support/AppTest.h"
#include "tests/support/LoopbackClient.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <typeinfo>
#include <unistd.h>

namespace {
// While not 0, every fsync of this process fails with this error, as on a full disk.
std::atomic<int> fsyncFails{0};
} // namespace

// Takes the place of the C library's fsync for the whole test program.
extern "C" int fsync(int fd) {
    // While fsyncFails holds an error number, the call fails with that errno without touching the
    // file; at 0 it falls through to the real call.
    if (const int error = fsyncFails.load()) {
        errno = error;
        return -1;
    }
    // Goes to the kernel through syscall, because calling fsync here would call this same function
    // again and never end.
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

// Each test starts with a Songs folder holding one 100000-byte song and counts quit requests, so
// tests can check that a bad setting never ended the program.
class SettingsFaultTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        folder.MakeFolder("Songs");
        folder.WriteFile("Songs/a.mp3", std::string(100000, 'a'));
        SetQuitObserver([this] { ++quits; });
    }

    // Null when no window is open or the one found is not a MainWindow, since dynamic_pointer_cast
    // of a null or foreign pointer gives null.
    std::shared_ptr<MainWindow> Main() const {
        return std::dynamic_pointer_cast<MainWindow>(FindOpenWindow(typeid(MainWindow)));
    }

    int quits = 0;
};

// name labels the instance, line is written as the port line, wantPort is the ServerPort expected
// after Load, and reason is what the log line must end with.
struct PortCase {
    const char* name;
    std::string line; // empty: a free port that something else already listens on
    int32_t wantPort;
    std::string reason;
};

class BadPortTest : public SettingsFaultTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(BadPortTest, LogNamesThePortAndTheReasonAndTheWindowStays) {
    // Taken before the line is built, so that for the InUse case the port written to the file is
    // one already occupied.
    const int busy = FreePort();
    PortBlocker blocker(busy);
    ASSERT_TRUE(blocker.Ok());
    // For the InUse case, FreePort giving 40123 makes the port line "40123".
    const std::string line = GetParam().line.empty() ? std::to_string(busy) : GetParam().line;
    WritePreferences("Radio", line, "10");

    app->Load();

    // InUse keeps the busy number, Zero and Letters read as 0, and Above65535 keeps 70000 as read,
    // though no socket can open on it.
    EXPECT_EQ(app->ServerPort, GetParam().line.empty() ? busy : GetParam().wantPort);
    auto w = Main();
    ASSERT_NE(w, nullptr);
    // Waits until no socket is open, which shows that the listener was never opened.
    ASSERT_TRUE(RunEventsUntil([&] { return w->SocketCount() == 0; }, 10000))
        << w->SocketCount() << " sockets";
    // One line in the log's form, "[date time] Port N could not be opened: reason", and no other.
    const std::string log = w->Log->Text();
    const int32_t port = GetParam().line.empty() ? busy : GetParam().wantPort;
    const std::string tail =
        "] Port " + std::to_string(port) + " could not be opened: " + GetParam().reason + "\r";
    // rfind finding the last '[' at 0 means the log holds no other '[', so exactly one dated entry
    // was written.
    EXPECT_EQ(log.rfind('['), 0u) << log;
    // Checked first, because with a shorter log the substr start would wrap around and substr
    // would throw.
    ASSERT_GE(log.size(), tail.size()) << log;
    // The tail ends in "\r", so the port entry is the log's last line.
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
    EXPECT_EQ(log.find(" has disconnected"), std::string::npos) << log;
    EXPECT_EQ(quits, 0);
    EXPECT_NE(Main(), nullptr);
}

// The lambda gives each instance its name field as the test name's suffix, such as ".../InUse".
INSTANTIATE_TEST_SUITE_P(Ports, BadPortTest,
                         ::testing::Values(PortCase{"InUse", "", 0, "address already in use"},
                                           PortCase{"Zero", "0", 0, "not a port number (1 to 65535)"},
                                           PortCase{"Above65535", "70000", 70000,
                                                    "not a port number (1 to 65535)"},
                                           PortCase{"Letters", "port", 0, "not a port number (1 to 65535)"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SettingsFaultTest, PortInUseAtStartListensOnceTheOtherProgramLetsGoAfterASave) {
    // The operator frees the port and saves again: the server listens anew on it.
    const int port = FreePort();
    // Held in a unique_ptr so the port can be freed in the middle of the test.
    auto blocker = std::make_unique<PortBlocker>(port);
    WritePreferences("Radio", std::to_string(port), "10");
    app->Load();
    auto w = Main();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(RunEventsUntil([&] { return w->SocketCount() == 0; }, 10000));

    // Freeing the port alone does not make the server listen; StartServer, as after a Save, has to
    // be called.
    blocker.reset();
    w->StartServer();
    LoopbackClient listener;
    ASSERT_EQ(listener.Connect(port), LoopbackClient::Result::Connected);
    listener.Send("GET / HTTP/1.0\r\n\r\n");
    // More than 1000 bytes means a stream body followed the header.
    EXPECT_TRUE(RunEventsUntil([&] { return listener.Received().size() > 1000; }, 10000));
}

struct FileCase {
    const char* name;
    std::string bytes;
    std::string wantName;
    // Every case uses 0 or -1.
    int32_t wantPortOffset; // added to the test's port; -1: the port is 0
    int32_t wantMax;
};

// Google Test prints parameters with these overloads; printing only the name keeps 10 MiB strings
// and raw bytes out of failure messages.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.name;
}

class BadFileTest : public SettingsFaultTest, public ::testing::WithParamInterface<FileCase> {};

// Builds the same bytes on every run for a given seed and skips '\r' and '\n', so the result stays
// inside one line of the file.
std::string Binary(size_t n, unsigned seed) {
    std::string s;
    // The loop stops on s.size(), not i, because skipped bytes do not count toward n.
    for (size_t i = 0; s.size() < n; ++i) {
        // For example, seed 1 and i 0 give (0 + 17 + 0) & 0xFF = 17, which is kept.
        auto c = static_cast<char>((i * 131 + seed * 17 + (i >> 3)) & 0xFF);
        if (c != '\r' && c != '\n') {
            s.push_back(c);
        }
    }
    return s;
}

// A placeholder in a case's bytes for the port the test picks at run time.
const std::string kPort = "@PORT@";

TEST_P(BadFileTest, SettingsFollowTheFileRulesAndTheServerRuns) {
    const int port = FreePort();
    std::string bytes = GetParam().bytes;
    // Replaces every occurrence, because the case bytes are fixed before the port is known.
    for (size_t at; (at = bytes.find(kPort)) != std::string::npos;) {
        bytes.replace(at, kPort.size(), std::to_string(port));
    }
    // Written raw rather than through WritePreferences, so that malformed bytes reach the file as
    // they stand.
    folder.WriteFile("Vellisk Preferences", bytes);

    app->Load();

    // EXPECT_TRUE with == instead of EXPECT_EQ, so a failure prints sizes rather than a 10 MiB
    // name.
    EXPECT_TRUE(app->ServerName == GetParam().wantName)
        << "name of " << app->ServerName.size() << " bytes, expected " << GetParam().wantName.size();
    EXPECT_EQ(app->ServerPort, GetParam().wantPortOffset < 0 ? 0 : port);
    EXPECT_EQ(app->MaxConnections, GetParam().wantMax);
    auto w = Main();
    ASSERT_NE(w, nullptr);
    if (GetParam().wantPortOffset < 0) {
        return; // nothing can listen on port 0; the bad-port cases show what follows
    }
    LoopbackClient listener;
    ASSERT_EQ(listener.Connect(port), LoopbackClient::Result::Connected);
    listener.Send("GET / HTTP/1.0\r\n\r\n");
    const std::string nameLine = "icy-name: " + GetParam().wantName + " [Powered by Vellisk]\r\n";
    // icy-br is awaited first, so that the header has arrived before the name line is searched
    // for.
    ASSERT_TRUE(RunEventsUntil(
        [&] { return listener.Received().find("icy-br:192\r\n") != std::string::npos; }, 30000));
    EXPECT_NE(listener.Received().find(nameLine), std::string::npos)
        << "the name goes out as its bytes stand";
    EXPECT_EQ(quits, 0);
}

// kBinaryName is 300 bytes with no line breaks, and kHugeName is 10 MiB.
const std::string kBinaryName = Binary(300, 2);
const std::string kHugeName(10 * 1024 * 1024, 'n');

// The name is the second '\r' line and the port the third. BinaryBytes keeps its port despite the
// "\x01" and junk after it and gets 10 from an unreadable limit. OneHugeLineWithoutEnd has no
// second line, so its name is empty and its port 0. Both CutShort cases read the partly written
// last line.
INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(FileCase{"BinaryBytes",
                               Binary(64, 1) + "\r" + kBinaryName + "\r@PORT@\x01" + Binary(20, 3) + "\r" +
                                   std::string("\0\x01\xff", 3) + "\r" + Binary(1000, 4),
                               kBinaryName, 0, 10},
                      FileCase{"HugeNameLine", "\r" + kHugeName + "\r@PORT@\r25\r", kHugeName, 0, 25},
                      FileCase{"OneHugeLineWithoutEnd", std::string(10 * 1024 * 1024, '7'), "", -1, 10},
                      FileCase{"CutShortInThePortLine", "\rRadio\r@PORT@", "Radio", 0, 10},
                      FileCase{"CutShortInTheNameLine", "\rRad", "Rad", -1, 10}),
    [](const auto& p) { return std::string(p.param.name); });

// Names in the application's folder that a Save writes beside the preferences file.
std::vector<std::string> TemporaryFiles(const TempAppFolder& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder.Path())) {
        const std::string name = e.path().filename().string();
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (name.rfind(".Vellisk Preferences.", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

TEST_F(SettingsFaultTest, SaveOnAFullDiskIsReportedAndKeepsTheFileTheSettingsAndTheListeners) {
    const int port = FreePort();
    WritePreferences("Radio", std::to_string(port), "3");
    // Kept to prove that the failed Save left the file byte for byte.
    const std::string stored = folder.ReadFile("Vellisk Preferences");
    app->Load();
    auto w = Main();
    ASSERT_NE(w, nullptr);
    LoopbackClient listener;
    ASSERT_EQ(listener.Connect(port), LoopbackClient::Result::Connected);
    listener.Send("GET / HTTP/1.0\r\n\r\n");
    // More than the one 100000-byte song, so the stream is well under way before the Save.
    ASSERT_TRUE(RunEventsUntil([&] { return listener.Received().size() > 100000; }, 30000));
    // Clears earlier boxes, so that the one counted below is the Save's report.
    ClearRecordedMsgBoxes();

    ASSERT_TRUE(app->FilePref_Action());
    auto prefs = Preferences::Instance();
    prefs->name()->SetText("Renamed");
    // A new port, so a Save that wrongly took effect would move the server away from port.
    prefs->port()->SetText(std::to_string(FreePort()));
    // Every fsync fails during the push, and it is reset at once, so that the later Save and
    // cleanup work.
    fsyncFails = ENOSPC;
    RaiseEvent([&] { prefs->PushButton1()->Push(); });
    fsyncFails = 0;

    EXPECT_TRUE(unhandled.empty());
    EXPECT_EQ(quits, 0);
    ASSERT_EQ(RecordedMsgBoxes().size(), 1u);
    const std::string report = RecordedMsgBoxes()[0];
    EXPECT_NE(report.find(folder.PathOf("Vellisk Preferences")), std::string::npos) << report;
    // This is the system's text for ENOSPC.
    EXPECT_NE(report.find("No space left on device"), std::string::npos) << report;
    EXPECT_EQ(folder.ReadFile("Vellisk Preferences"), stored);
    EXPECT_TRUE(TemporaryFiles(folder).empty());
    EXPECT_EQ(app->ServerName, "Radio");
    EXPECT_EQ(app->ServerPort, port);
    EXPECT_EQ(app->MaxConnections, 3);
    EXPECT_TRUE(prefs->IsOpen());
    // Unchanged count: the failed Save neither dropped the listener nor reopened the server.
    EXPECT_EQ(w->SocketCount(), 2) << "the listener and the socket waiting for the next";
    // The listener goes on streaming.
    const size_t before = listener.Received().size();
    EXPECT_TRUE(RunEventsUntil([&] { return listener.Received().size() > before + 100000; }, 30000));

    // Once the disk has room, the same window saves.
    RaiseEvent([&] { prefs->PushButton1()->Push(); });
    EXPECT_FALSE(prefs->IsOpen());
    EXPECT_EQ(app->ServerName, "Renamed");
    // 9 bytes: an empty first line's "\r", the 7 letters of Renamed, then "\r".
    EXPECT_EQ(folder.ReadFile("Vellisk Preferences").substr(0, 9), "\rRenamed\r");
}

TEST_F(SettingsFaultTest, UnreadableFileAtStartIsReportedAndThePreferencesWindowOpens) {
    // Opening a folder as a text file fails with EISDIR, whose system text is "Is a directory".
    folder.MakeFolder("Vellisk Preferences"); // there, but no text file

    app->Event_Open();

    EXPECT_TRUE(unhandled.empty());
    EXPECT_EQ(quits, 0);
    ASSERT_EQ(RecordedMsgBoxes().size(), 1u);
    const std::string report = RecordedMsgBoxes()[0];
    EXPECT_NE(report.find("could not be read"), std::string::npos) << report;
    EXPECT_NE(report.find(folder.PathOf("Vellisk Preferences")), std::string::npos) << report;
    EXPECT_NE(report.find("Is a directory"), std::string::npos) << report;
    auto prefs = std::dynamic_pointer_cast<Preferences>(FindOpenWindow(typeid(Preferences)));
    ASSERT_NE(prefs, nullptr);
    // With the file unreadable, the defaults apply and 2600 is the port shown.
    EXPECT_EQ(prefs->port()->Text(), "2600");
    EXPECT_EQ(app->ServerPort, 2600);
    EXPECT_EQ(Main(), nullptr);
}

TEST_F(SettingsFaultTest, StartRemovesWhatASaveKilledMidwayLeftAndNothingElse) {
    const int port = FreePort();
    WritePreferences("Radio", std::to_string(port), "10");
    const std::string stored = folder.ReadFile("Vellisk Preferences");
    // A Save killed between writing its temporary file and putting it in place.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto out = TextOutputStream::Create(App::PreferencesFile());
        out->WriteLine("half");
        // SIGKILL cannot be caught, so no destructor renames or removes the temporary file; _exit
        // is reached only if kill returns.
        kill(getpid(), SIGKILL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Confirms that the child died by the signal and did not exit normally.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(TemporaryFiles(folder).size(), 1u);
    // Shares the prefix but was not made by a Save, so startup must leave it alone.
    folder.WriteFile(".Vellisk Preferences.backup-of-mine", "kept");

    app->Event_Open();

    EXPECT_TRUE(TemporaryFiles(folder) == std::vector<std::string>{".Vellisk Preferences.backup-of-mine"});
    EXPECT_EQ(folder.ReadFile("Vellisk Preferences"), stored);
    EXPECT_EQ(app->ServerName, "Radio");
    EXPECT_NE(Main(), nullptr);
}

class LimitBelowOneTest : public SettingsFaultTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LimitBelowOneTest, MeansTenAndTheServerGoesOnListening) {
    const int port = FreePort();
    WritePreferences("Radio", std::to_string(port), GetParam());

    app->Load();

    EXPECT_EQ(app->MaxConnections, 10);
    auto w = Main();
    ASSERT_NE(w, nullptr);
    // Three listeners all being served shows that the limit is above 3, matching 10.
    std::array<LoopbackClient, 3> listeners;
    for (auto& l : listeners) {
        ASSERT_EQ(l.Connect(port), LoopbackClient::Result::Connected);
        l.Send("GET / HTTP/1.0\r\n\r\n");
        // Each listener is streaming before the next connects.
        ASSERT_TRUE(RunEventsUntil([&] { return l.Received().size() > 4096; }, 30000));
    }
    // The three listeners plus the socket waiting for the next.
    EXPECT_EQ(w->SocketCount(), 4);
}

// Test names may hold only letters, digits and underscores, so "-5" becomes "Minus5".
INSTANTIATE_TEST_SUITE_P(Limits, LimitBelowOneTest, ::testing::Values("-1", "-5", "0", "none"),
                         [](const auto& p) {
                             return std::string(p.param[0] == '-' ? "Minus" + std::string(p.param + 1)
                                                                  : std::string(p.param));
                         });

} // namespace
