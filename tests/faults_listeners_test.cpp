// Listeners that misbehave: the server keeps every other listener's stream whole and at speed, its
// memory does not follow what a client sends, and short connections leave nothing behind.
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/streaming/DownloadTimer.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/Runtime.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/SongFiles.h"
#include "widgets/ListCell.h"
#include "widgets/ListVas.h"

#include <algorithm>
#include <dirent.h>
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

} // namespace
