// Listeners that misbehave: the server keeps every other listener's stream whole and at speed, its
// memory does not follow what a client sends, and short connections leave nothing behind.
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/streaming/DownloadTimer.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/Runtime.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/TextArea.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/SongFiles.h"
#include "widgets/ListCell.h"
#include "widgets/ListVas.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {

// Open sockets and files of this process. Qt's own threads come and go with event descriptors of
// their own, which say nothing about the server.
int OpenSocketsAndFiles() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            char target[256] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (e->d_name[0] != '.' && readlink(link.c_str(), target, sizeof target - 1) > 0) {
                const std::string t = target;
                n += t.rfind("socket:", 0) == 0 ||
                     (t[0] == '/' && t != "/proc/self/fd" && t.rfind("/dev/", 0) != 0);
            }
        }
        closedir(d);
    }
    return n;
}

// Three songs of distinct bytes; a new listener hears c, a, b, c, a ... (it starts at entry 3).
class ListenerFaultTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        a = RandomBytes(700 * 1024, 1);
        b = RandomBytes(300 * 1024 + 5, 2);
        c = RandomBytes(1024 * 1024 + 2048, 3);
        AddSong("a.mp3", a);
        AddSong("b.mp3", b);
        AddSong("c.mp3", c);
    }

    // The first n bytes a new listener must hear.
    std::string Expected(size_t n) const {
        std::string s;
        while (s.size() < n) {
            s += c + a + b;
        }
        return s.substr(0, n);
    }

    // Reads n bytes of a healthy listener's stream and checks that none was lost or changed.
    void ExpectWholeStream(LoopbackClient& listener, size_t n) {
        const std::string body = ReadBody(listener, n);
        ASSERT_EQ(body.size(), n);
        const std::string want = Expected(n);
        EXPECT_TRUE(body == want) << "first difference at byte "
                                  << std::mismatch(body.begin(), body.end(), want.begin()).first -
                                         body.begin();
    }

    std::string a, b, c;
};

TEST_F(ListenerFaultTest, ListenerThatAsksAndClosesWithoutReadingIsDroppedAlone) {
    auto& w = OpenWindow();
    LoopbackClient healthy, rude;
    Connect(healthy);
    Connect(rude);
    ASSERT_TRUE(rude.Send("GET / HTTP/1.0\r\n\r\n"));
    // The header and the first chunks arrive unread; closing with them unread resets the connection.
    ASSERT_TRUE(WaitFor([&] { return w.sock[2]->sent; }));
    rude.Close();

    ASSERT_TRUE(WaitFor([&] { return w.Playing->LastIndex == 1; }));
    EXPECT_EQ(w.Playing->CellData[1]->data[4], std::to_string(w.sock[1]->id));
    ExpectWholeStream(healthy, 3 * 1024 * 1024);
}

TEST_F(ListenerFaultTest, ListenerThatNeverReadsStallsOnlyItsOwnStream) {
    auto& w = OpenWindow();
    LoopbackClient stuck, healthy;
    Connect(stuck);
    Connect(healthy);
    ASSERT_TRUE(stuck.Send("GET / HTTP/1.0\r\n\r\n"));
    // Its buffers fill and its writes stop being taken, while the other streams at full speed.
    ExpectWholeStream(healthy, 24 * 1024 * 1024);
    auto& s = *w.sock[1];
    EXPECT_TRUE(s.sent);
    EXPECT_TRUE(s.IsConnected());
    EXPECT_LT(static_cast<size_t>(s.current), 24u * 1024 * 1024) << "the stalled stream went on";
    EXPECT_EQ(w.Playing->LastIndex, 2);

    // Once it reads, its stream is whole as well.
    ExpectWholeStream(stuck, 4 * 1024 * 1024);
}

TEST_F(ListenerFaultTest, ClientSendingAGibibyteWithoutReadingLeavesMemoryBoundedAndOthersServed) {
    auto& w = OpenWindow();
    LoopbackClient flood, healthy;
    Connect(flood);
    Connect(healthy);
    ProcessEvents();
    const int64_t before = CurrentRssBytes();
#ifdef VELLISK_SANITIZE
    constexpr uint64_t kFlood = 64ull
                                << 20; // the sanitizer's quarantine holds freed memory; the flow is checked
#else
    constexpr uint64_t kFlood = 1ull << 30;
#endif

    flood.SendInBackground(kFlood);
    ExpectWholeStream(healthy, 4 * 1024 * 1024);
    ASSERT_TRUE(WaitFor([&] { return flood.BackgroundBytesSent() >= kFlood; }, 240000))
        << flood.BackgroundBytesSent() << " bytes sent";
    EXPECT_EQ(flood.JoinSender(), kFlood);
    const int64_t grown = CurrentRssBytes() - before;

#ifndef VELLISK_SANITIZE
    // The healthy listener's 4 MiB live in this process too; the flood may cost a little beside them.
    EXPECT_LT(grown, 64ll * 1024 * 1024) << "memory grew by " << grown << " bytes";
#else
    (void)grown;
#endif
    EXPECT_TRUE(w.sock[1]->IsConnected());
    EXPECT_TRUE(w.sock[1]->sent); // its first bytes got the header
    EXPECT_EQ(w.Playing->LastIndex, 2);
    ExpectWholeStream(healthy, 6 * 1024 * 1024);
}

TEST_F(ListenerFaultTest, AThousandConnectAndCloseCyclesLeaveNothingBehind) {
    app->MaxConnections = 2000;
    auto& w = OpenWindow();
    LoopbackClient healthy;
    Connect(healthy);
    ASSERT_TRUE(healthy.Send("GET / HTTP/1.0\r\n\r\n"));

    // Everything the server made for the short connections, to see afterwards what still lives.
    std::map<const void*, std::weak_ptr<MP3Socket>> sockets;
    std::map<const void*, std::weak_ptr<DownloadTimer>> timers;
    auto look = [&] {
        for (size_t i = 1; i < w.sock.size(); ++i) {
            sockets.emplace(w.sock[i].get(), w.sock[i]);
            if (w.sock[i]->t) {
                timers.emplace(w.sock[i]->t.get(), w.sock[i]->t);
            }
        }
    };
    auto cycle = [&](int i) {
        LoopbackClient shortLived;
        Connect(shortLived);
        look();
        if (i % 2 == 0) {
            shortLived.Send("GET / HTTP/1.0\r\n\r\n");
        }
        if (i % 6 == 0) { // some read their first bytes before they go
            WaitFor([&] { return !shortLived.Received().empty(); }, 5000);
        }
        shortLived.Close(i % 5 == 0);
    };
    auto settled = [&] { return w.SocketCount() == 2 && w.Playing->LastIndex == 1; };

    // A few first: the first connections may make what the process keeps for good.
    for (int i = 0; i < 10; ++i) {
        cycle(i);
    }
    ASSERT_TRUE(WaitFor(settled));
    WaitFor([] { return false; }, 200);
    const int descriptors = OpenSocketsAndFiles();
    const std::shared_ptr<MP3Socket> healthySocket = w.sock[1];

    for (int i = 0; i < 1000; ++i) {
        cycle(i);
        if (HasFatalFailure()) {
            return;
        }
    }
    ASSERT_TRUE(WaitFor(settled));
    WaitFor([] { return false; }, 200); // notifiers of closed sockets go with deleteLater

    EXPECT_EQ(w.sock[1], healthySocket);
    EXPECT_FALSE(w.sock[2]->t) << "the last socket listens";
    EXPECT_EQ(w.Playing->CellData[1]->data[4], std::to_string(healthySocket->id));
    EXPECT_EQ(OpenSocketsAndFiles(), descriptors);
    EXPECT_GE(sockets.size(), 1000u);
    int socketsAlive = 0, timersAlive = 0;
    for (const auto& [p, weak] : sockets) {
        auto s = weak.lock();
        socketsAlive += s && s != w.sock[1] && s != w.sock[2];
    }
    for (const auto& [p, weak] : timers) {
        auto t = weak.lock();
        timersAlive += t && t != healthySocket->t;
    }
    EXPECT_EQ(socketsAlive, 0);
    EXPECT_EQ(timersAlive, 0);
    EXPECT_EQ(w.conn, 1 + 1011) << "every connection counted";
    ExpectWholeStream(healthy, 3 * 1024 * 1024);
}

// Lines of the log that end with `text`.
int LogLinesEndingWith(MainWindow& w, const std::string& text) {
    const std::string log = w.Log->Text();
    int n = 0;
    for (size_t at = log.find(text + "\r"); at != std::string::npos; at = log.find(text + "\r", at + 1)) {
        ++n;
    }
    return n;
}

// Listeners that reach a full server: however often the settings are saved, no more than the limit
// stream, and a place that comes free is taken at once.
class FullServerTest : public ListenerFaultTest {
  protected:
    void TearDown() override {
        MP3Socket::SilentConnectionTimeoutMs = MP3Socket::kSilentConnectionTimeoutMs;
        ListenerFaultTest::TearDown();
    }
    // Connects and asks; waits for song bytes.
    void Stream(LoopbackClient& l) {
        Connect(l);
        ASSERT_FALSE(ReadBody(l, 4096).empty());
    }
};

TEST_F(FullServerTest, SavesWhileFullLetNoMoreThanTheLimitStream) {
    app->MaxConnections = 3;
    auto& w = OpenWindow();
    std::array<LoopbackClient, 3> streaming;
    for (auto& l : streaming) {
        Stream(l);
    }
    ASSERT_EQ(w.SocketCount(), 3);
    EXPECT_TRUE(w.AddNew);

    // Three Saves of unchanged settings, each as the Preferences window's Save starts the server.
    for (int i = 0; i < 3; ++i) {
        w.StartServer();
    }
    EXPECT_EQ(w.SocketCount(), 3) << "a Save opened a socket on a full server";
    EXPECT_EQ(w.conn, 1) << "the count restarts at a Save";
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FALSE(w.sock[i]->Listening()) << "socket " << i;
    }
    EXPECT_TRUE(w.AddNew);

    // A place comes free: one listener more, and then the server is full again.
    streaming[0].Close();
    ASSERT_TRUE(WaitFor([&] { return w.SocketCount() == 3 && w.sock[3]->Listening(); }));
    LoopbackClient next;
    Stream(next);
    EXPECT_EQ(w.Playing->LastIndex, 3);
}

TEST_F(FullServerTest, SaveDoesNotPileASecondListenerOnAPortThatHasOneWaiting) {
    auto& w = OpenWindow();
    for (int i = 0; i < 5; ++i) {
        w.StartServer();
    }
    EXPECT_EQ(w.SocketCount(), 1);
    // A new port gets its own.
    app->ServerPort = FreePort();
    w.StartServer();
    EXPECT_EQ(w.SocketCount(), 2);
    LoopbackClient onNew;
    EXPECT_EQ(onNew.Connect(app->ServerPort), LoopbackClient::Result::Connected);
}

TEST_F(FullServerTest, AListenerLeavingAFullServerReopensListeningAtOnce) {
    // The fixture's tick never runs: only the drop itself can open the owed socket.
    app->MaxConnections = 1;
    auto& w = OpenWindow();
    LoopbackClient first;
    Stream(first);
    ASSERT_EQ(w.SocketCount(), 1);
    ASSERT_TRUE(w.AddNew);

    first.Close();
    ASSERT_TRUE(WaitFor([&] { return w.Playing->LastIndex == 0; }));
    EXPECT_EQ(w.SocketCount(), 1);
    EXPECT_FALSE(w.AddNew);
    EXPECT_TRUE(w.sock[1]->Listening());
    LoopbackClient second;
    Stream(second);
    EXPECT_EQ(w.Playing->LastIndex, 1);
}

TEST_F(FullServerTest, ConnectionsThatNeverAskAreLetGoAndOthersGetIn) {
    MP3Socket::SilentConnectionTimeoutMs = 1000;
    app->MaxConnections = 3;
    auto& w = OpenWindow();
    // One listener asks (its request there before it is accepted) but never reads: it stays.
    LoopbackClient paused;
    ASSERT_EQ(paused.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(paused.Send("GET / HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(WaitFor([&] { return w.sock[1]->sent; }));
    std::array<LoopbackClient, 2> silent;
    for (auto& l : silent) {
        Connect(l);
    }
    ASSERT_EQ(w.SocketCount(), 3);

    EXPECT_TRUE(WaitFor([&] { return silent[0].PeerClosed() && silent[1].PeerClosed(); }));
    EXPECT_EQ(LogLinesEndingWith(w, "127.0.0.1 has disconnected"), 2) << w.Log->Text();
    EXPECT_TRUE(w.sock[1]->IsConnected());
    EXPECT_FALSE(paused.PeerClosed());
    EXPECT_EQ(w.Playing->LastIndex, 1);

    LoopbackClient next;
    Stream(next);
    ExpectWholeStream(paused, 2 * 1024 * 1024);
}

TEST_F(FullServerTest, AFaultInAHandlerIsToldOnStderrOncePerKind) {
    auto& w = OpenWindow();
    // The handlers' faults go to stderr; catch it in a file for the test.
    std::fflush(stderr);
    const std::string path = folder.PathOf("stderr.txt");
    const int saved = dup(2);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    close(file);
    // The list gone from the window: every accepted connection fails at its row.
    auto playing = w.Playing;
    w.Playing.reset();
    std::array<LoopbackClient, 3> listeners;
    for (auto& l : listeners) {
        Connect(l);
    }
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    w.Playing = playing;

    const std::string told = folder.ReadFile("stderr.txt");
    const std::string line = "MP3Socket::Event_Connected";
    EXPECT_NE(told.find(line), std::string::npos) << told;
    EXPECT_NE(told.find("NilObjectException"), std::string::npos) << told;
    EXPECT_EQ(told.find(line), told.rfind(line)) << "told more than once:\n" << told;
}

// A Songs folder with nothing to play: the listener is refused with a status line that players take
// as "no stream here", and the connection is closed.
TEST_F(MainWindowTest, NothingToPlayRefusesWithAStatusLineAndCloses) {
    auto& w = OpenWindow();
    LoopbackClient listener;
    Connect(listener);
    ASSERT_TRUE(listener.Send("GET / HTTP/1.0\r\n\r\n"));

    ASSERT_TRUE(WaitFor([&] { return listener.PeerClosed(); }));
    EXPECT_EQ(listener.Received(), "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(WaitFor([&] { return w.Playing->LastIndex == 0 && w.SocketCount() == 1; }));
}

} // namespace
