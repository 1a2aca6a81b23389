// The Songs folder changing under running streams: a song deleted, truncated or replaced by a
// dangling link while it streams, the folder emptied or replaced by a file, a subfolder among the
// songs. The song being sent goes out whole (or up to its cut), entries that cannot stream are passed
// over, a folder with nothing left silences the streams; nothing crashes, nothing is garbled.
#include "ListVas.h"
#include "LoopbackClient.h"
#include "MP3Socket.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"
#include "SongFiles.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Entries a, b, c in folder order; a new listener starts at entry 3, c, the longest.
class SongFaultTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        a = RandomBytes(200 * 1024 + 7, 1);
        b = RandomBytes(150 * 1024 + 3, 2);
        // Longer than the system can buffer between server and listener (a 4 MiB send buffer at
        // most), so c is still under way whenever the test changes the folder.
        c = RandomBytes(6 * 1024 * 1024 + 11, 3);
        AddSong("a.mp3", a);
        AddSong("b.mp3", b);
        AddSong("c.mp3", c);
    }

    // The server runs ahead of what a listener has read by what the system buffers; a small receive
    // buffer keeps the song under way when the test changes the folder.
    void Connect(LoopbackClient& l) {
        l.SetReceiveBuffer(16 * 1024);
        MainWindowTest::Connect(l);
    }
    // Asks for the stream and waits until n bytes of it arrived (fewer when it stops short).
    std::string Stream(LoopbackClient& l, size_t n) { return ReadBody(l, n); }
    // True when no more bytes came within a second and a half.
    static bool StaysSilent(LoopbackClient& l) {
        const size_t had = l.Received().size();
        return !WaitFor([&] { return l.Received().size() > had; }, 1500);
    }
    static void ExpectSame(const std::string& got, const std::string& want) {
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want) << "first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
    }

    std::string a, b, c;
};

TEST_F(SongFaultTest, SongDeletedWhileItStreamsIsSentWholeThenTheRemainingSongsFollow) {
    auto& w = OpenWindow();
    LoopbackClient first;
    Connect(first);
    ASSERT_GE(Stream(first, 64 * 1024).size(), 64u * 1024);
    fs::remove(folder.PathOf("Songs/c.mp3"));

    // The open song is read to its end; the folder has two entries now, so the count starts again.
    ExpectSame(Stream(first, c.size() + a.size() + b.size() + a.size()), c + a + b + a);
    EXPECT_EQ(w.Playing->LastIndex, 1);

    LoopbackClient second;
    Connect(second);
    ExpectSame(Stream(second, 2 * (a.size() + b.size())), a + b + a + b);
}

TEST_F(SongFaultTest, SongTruncatedWhileItStreamsEndsThereAndTheNextSongFollowsWhole) {
    OpenWindow();
    LoopbackClient first;
    Connect(first);
    ASSERT_GE(Stream(first, 64 * 1024).size(), 64u * 1024);
    fs::resize_file(folder.PathOf("Songs/c.mp3"), 16 * 1024);

    // What was read of c before the cut, then a and b whole.
    const std::string body = Stream(first, c.size() + a.size() + b.size());
    const size_t cut = body.find(a.substr(0, 64));
    ASSERT_NE(cut, std::string::npos) << "the next song never came";
    EXPECT_GE(cut, 64u * 1024);
    EXPECT_LE(cut, c.size());
    EXPECT_TRUE(body.compare(0, cut, c, 0, cut) == 0) << "the cut song's bytes changed";
    ExpectSame(body.substr(cut, a.size() + b.size()), a + b);
}

TEST_F(SongFaultTest, NextSongReplacedByADanglingLinkIsPassedOver) {
    auto& w = OpenWindow();
    LoopbackClient first;
    Connect(first);
    ASSERT_GE(Stream(first, 64 * 1024).size(), 64u * 1024);
    fs::remove(folder.PathOf("Songs/a.mp3"));
    fs::create_symlink(folder.PathOf("nowhere.mp3"), folder.PathOf("Songs/a.mp3"));

    // Whether the link is listed or not, the song after c that streams is b.
    ExpectSame(Stream(first, c.size() + b.size() + c.size()), c + b + c);
    EXPECT_EQ(w.Playing->LastIndex, 1);

    LoopbackClient second;
    Connect(second);
    ExpectSame(Stream(second, c.size() + b.size()), c + b);
}

struct FolderCase {
    const char* name;
    bool replaceByFile;
};

class SongsFolderFaultTest : public SongFaultTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(SongsFolderFaultTest, RunningStreamsFinishTheirSongThenFallSilentAndNewListenersGetTheHeader) {
    auto& w = OpenWindow();
    LoopbackClient first, second;
    Connect(first);
    Connect(second);
    ASSERT_GE(Stream(first, 64 * 1024).size(), 64u * 1024);
    ASSERT_GE(Stream(second, 64 * 1024).size(), 64u * 1024);

    fs::remove_all(folder.PathOf("Songs"));
    if (GetParam().replaceByFile) {
        folder.WriteFile("Songs", "not a folder");
    } else {
        folder.MakeFolder("Songs");
    }

    for (LoopbackClient* l : {&first, &second}) {
        ASSERT_TRUE(WaitFor([&] { return Body(*l).size() >= c.size(); }));
    }
    EXPECT_TRUE(StaysSilent(first));
    ExpectSame(Body(first), c);
    ExpectSame(Body(second), c);

    LoopbackClient third;
    Connect(third);
    third.Send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(WaitFor([&] { return third.Received().find("icy-br:192\r\n") != std::string::npos; }));
    EXPECT_TRUE(StaysSilent(third));
    EXPECT_EQ(w.Playing->LastIndex, 2) << "a listener without a song gets no row";
    EXPECT_TRUE(w.sock[1]->IsConnected());
    EXPECT_TRUE(w.sock[2]->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Ways, SongsFolderFaultTest,
                         ::testing::Values(FolderCase{"Emptied", false}, FolderCase{"ReplacedByAFile", true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SongFaultTest, SubfolderAmongTheSongsIsPassedOver) {
    fs::remove(folder.PathOf("Songs/b.mp3"));
    folder.MakeFolder("Songs/b folder");
    folder.WriteFile("Songs/b folder/inside.mp3", "never streamed");
    auto& w = OpenWindow();
    LoopbackClient first, second;
    Connect(first);
    Connect(second);

    // Entries a, "b folder", c: a new listener hears c, a, c, a ...
    ExpectSame(Stream(first, 2 * (c.size() + a.size())), c + a + c + a);
    ExpectSame(Stream(second, c.size() + a.size()), c + a);
    EXPECT_EQ(w.Playing->LastIndex, 2);
}

} // namespace
