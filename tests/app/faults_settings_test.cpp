// Bad settings at start: a port in use or out of range, a preferences file of binary bytes, of one
// huge line or cut short. The settings follow the file's rules, a port that cannot be opened is
// named in the log with the reason, and nothing crashes or ends the process.
// (An unreadable preferences file, which ends the process through the unhandled-exception
// handling, is covered by the application's own tests.)
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/Runtime.h"
#include "framework/gui/ImplicitWindow.h"
#include "framework/gui/TextArea.h"
#include "tests/support/AppTest.h"
#include "tests/support/LoopbackClient.h"

#include <gtest/gtest.h>
#include <typeinfo>

namespace {

class SettingsFaultTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        folder.MakeFolder("Songs");
        folder.WriteFile("Songs/a.mp3", std::string(100000, 'a'));
        SetQuitObserver([this] { ++quits; });
    }

    std::shared_ptr<MainWindow> Main() const {
        return std::dynamic_pointer_cast<MainWindow>(FindOpenWindow(typeid(MainWindow)));
    }

    int quits = 0;
};

struct PortCase {
    const char* name;
    std::string line; // empty: a free port that something else already listens on
    int32_t wantPort;
    std::string reason;
};

class BadPortTest : public SettingsFaultTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(BadPortTest, LogNamesThePortAndTheReasonAndTheWindowStays) {
    const int busy = FreePort();
    PortBlocker blocker(busy);
    ASSERT_TRUE(blocker.Ok());
    const std::string line = GetParam().line.empty() ? std::to_string(busy) : GetParam().line;
    WritePreferences("Radio", line, "10");

    app->Load();

    EXPECT_EQ(app->ServerPort, GetParam().line.empty() ? busy : GetParam().wantPort);
    auto w = Main();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(RunEventsUntil([&] { return w->SocketCount() == 0; }, 10000))
        << w->SocketCount() << " sockets";
    // One line in the log's form, "[date time] Port N could not be opened: reason", and no other.
    const std::string log = w->Log->Text();
    const int32_t port = GetParam().line.empty() ? busy : GetParam().wantPort;
    const std::string tail =
        "] Port " + std::to_string(port) + " could not be opened: " + GetParam().reason + "\r";
    EXPECT_EQ(log.rfind('['), 0u) << log;
    ASSERT_GE(log.size(), tail.size()) << log;
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
    EXPECT_EQ(log.find(" has disconnected"), std::string::npos) << log;
    EXPECT_EQ(quits, 0);
    EXPECT_NE(Main(), nullptr);
}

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
    auto blocker = std::make_unique<PortBlocker>(port);
    WritePreferences("Radio", std::to_string(port), "10");
    app->Load();
    auto w = Main();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(RunEventsUntil([&] { return w->SocketCount() == 0; }, 10000));

    blocker.reset();
    w->StartServer();
    LoopbackClient listener;
    ASSERT_EQ(listener.Connect(port), LoopbackClient::Result::Connected);
    listener.Send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(RunEventsUntil([&] { return listener.Received().size() > 1000; }, 10000));
}

struct FileCase {
    const char* name;
    std::string bytes;
    std::string wantName;
    int32_t wantPortOffset; // added to the test's port; -1: the port is 0
    int32_t wantMax;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.name;
}

class BadFileTest : public SettingsFaultTest, public ::testing::WithParamInterface<FileCase> {};

std::string Binary(size_t n, unsigned seed) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) {
        auto c = static_cast<char>((i * 131 + seed * 17 + (i >> 3)) & 0xFF);
        if (c != '\r' && c != '\n') {
            s.push_back(c);
        }
    }
    return s;
}

const std::string kPort = "@PORT@";

TEST_P(BadFileTest, SettingsFollowTheFileRulesAndTheServerRuns) {
    const int port = FreePort();
    std::string bytes = GetParam().bytes;
    for (size_t at; (at = bytes.find(kPort)) != std::string::npos;) {
        bytes.replace(at, kPort.size(), std::to_string(port));
    }
    folder.WriteFile("Vellisk Preferences", bytes);

    app->Load();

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
    ASSERT_TRUE(RunEventsUntil(
        [&] { return listener.Received().find("icy-br:192\r\n") != std::string::npos; }, 30000));
    EXPECT_NE(listener.Received().find(nameLine), std::string::npos)
        << "the name goes out as its bytes stand";
    EXPECT_EQ(quits, 0);
}

const std::string kBinaryName = Binary(300, 2);
const std::string kHugeName(10 * 1024 * 1024, 'n');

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

} // namespace
