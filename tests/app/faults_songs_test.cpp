// What a Songs folder may hold and how it may change under running streams: pipes, socket files,
// empty and unreadable files, links good and bad, subfolders, "._" companions; a song deleted,
// truncated, emptied or replaced by a dangling link while it streams, the folder emptied or replaced
// by a file. The song being sent goes out whole (or up to its cut), entries that cannot stream are
// passed over without ever blocking, a folder with nothing left lets the listeners go; nothing
// crashes, nothing is garbled, and the server keeps answering.
#include "app/MainWindow.h"
#include "app/streaming/MP3Socket.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/SongFiles.h"
#include "widgets/ListVas.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

class SongCutTest : public SongFaultTest, public ::testing::WithParamInterface<uintmax_t> {};

TEST_P(SongCutTest, SongCutWhileItStreamsEndsThereAndTheNextSongFollowsWhole) {
    OpenWindow();
    LoopbackClient first;
    Connect(first);
    ASSERT_GE(Stream(first, 64 * 1024).size(), 64u * 1024);
    fs::resize_file(folder.PathOf("Songs/c.mp3"), GetParam());

    // What was read of c before the cut, then a and b whole.
    const std::string body = Stream(first, c.size() + a.size() + b.size());
    const size_t cut = body.find(a.substr(0, 64));
    ASSERT_NE(cut, std::string::npos) << "the next song never came";
    EXPECT_GE(cut, 64u * 1024);
    EXPECT_LE(cut, c.size());
    EXPECT_TRUE(body.compare(0, cut, c, 0, cut) == 0) << "the cut song's bytes changed";
    ExpectSame(body.substr(cut, a.size() + b.size()), a + b);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SongCutTest, ::testing::Values(uintmax_t{16 * 1024}, uintmax_t{0}),
                         [](const auto& p) {
                             return p.param == 0 ? std::string("Emptied") : std::string("Truncated");
                         });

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

TEST_P(SongsFolderFaultTest, RunningStreamsFinishTheirSongThenEndAndNewListenersGetTheHeaderThenEnd) {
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

    // Each stream ends after its song, which went out whole.
    for (LoopbackClient* l : {&first, &second}) {
        ASSERT_TRUE(WaitFor([&] { return l->PeerClosed(); }));
        ExpectSame(Body(*l), c);
    }
    ASSERT_TRUE(WaitFor([&] { return w.Playing->LastIndex == 0; }));

    LoopbackClient third;
    Connect(third);
    third.Send("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return third.PeerClosed(); }));
    // Nothing left to play: refused, so that players stop instead of asking again.
    EXPECT_EQ(third.Received().rfind("HTTP/1.0 503 Service Unavailable\r\n", 0), 0u) << third.Received();
    EXPECT_EQ(Body(third), "");
    EXPECT_TRUE(WaitFor([&] { return w.Playing->LastIndex == 0 && w.SocketCount() == 1; }));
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

const size_t kSong = kLetterSong;

struct EntriesCase {
    const char* name;
    // In listing order. "A" a song of letter A; "._" a companion file (hidden, listed first);
    // "|" a named pipe; "=" a socket file; "0" an empty file; "!" a file nobody may read;
    // "@" a dangling link; "*" a link to itself; ">A" a link to a song A outside the folder;
    // "/" a subfolder holding a song.
    std::vector<std::string> entries;
    // What a new listener hears; "" for nothing: the header, then the end of the stream.
    std::string expected;
};

// Root reads every file, mode or not: as root the test runs as nobody while the server serves, with
// the temporary folder handed to nobody but the unreadable file, which stays root's. Back to root at
// the end, however the test ends.
class UnprivilegedScope {
  public:
    static constexpr uid_t kNobody = 65534;
    static constexpr gid_t kNoGroup = 65534;

    UnprivilegedScope() = default;
    // Hands the folder to nobody but keptByRoot and becomes nobody; nothing when not root.
    void Enter(const std::string& folder, const std::string& keptByRoot) {
        if (geteuid() != 0) {
            return;
        }
        ASSERT_EQ(lchown(folder.c_str(), kNobody, kNoGroup), 0) << std::strerror(errno);
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string path = entry.path().string();
            if (path != keptByRoot) {
                ASSERT_EQ(lchown(path.c_str(), kNobody, kNoGroup), 0) << path << ": " << std::strerror(errno);
            }
        }
        ASSERT_EQ(setegid(kNoGroup), 0) << std::strerror(errno);
        groupSwitched = true;
        ASSERT_EQ(seteuid(kNobody), 0) << std::strerror(errno);
        userSwitched = true;
    }
    ~UnprivilegedScope() {
        if (userSwitched) {
            EXPECT_EQ(seteuid(0), 0) << std::strerror(errno);
        }
        if (groupSwitched) {
            EXPECT_EQ(setegid(0), 0) << std::strerror(errno);
        }
    }
    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

  private:
    bool groupSwitched = false;
    bool userSwitched = false;
};

class SongsFolderEntriesTest : public MainWindowTest, public ::testing::WithParamInterface<EntriesCase> {
  protected:
    void MakeEntry(int index, const std::string& entry) {
        const std::string kind = entry.substr(0, entry.size() == 1 && std::isupper(entry[0]) ? 0 : 1);
        const char letter = entry.back();
        const std::string stem = std::string("s") + static_cast<char>('a' + index);
        const std::string path = folder.PathOf("Songs/" + stem);
        if (entry == "._") {
            // Companions sort first; they hold what a song would.
            AddSong("._" + stem, std::string(4096, 'x'));
        } else if (kind.empty()) {
            AddSong(stem, std::string(kSong, letter));
        } else if (kind == "|") {
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        } else if (kind == "=") {
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            ASSERT_LT(path.size(), sizeof addr.sun_path);
            std::strcpy(addr.sun_path, path.c_str());
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            close(fd);
        } else if (kind == "0") {
            AddSong(stem, "");
        } else if (kind == "!") {
            AddSong(stem, std::string(kSong, 'U'));
            fs::permissions(path, fs::perms::none);
        } else if (kind == "@") {
            fs::create_symlink("/nonexistent/song.mp3", path);
        } else if (kind == "*") {
            fs::create_symlink(stem, path);
        } else if (kind == ">") {
            folder.WriteFile(std::string("outside-") + letter, std::string(kSong, letter));
            fs::create_symlink(folder.PathOf(std::string("outside-") + letter), path);
        } else if (kind == "/") {
            folder.MakeFolder("Songs/" + stem);
            AddSong(stem + "/inner.mp3", std::string(kSong, 'F'));
        }
    }
};

TEST_P(SongsFolderEntriesTest, ListenerHearsOnlyWhatStreamsAndTheServerKeepsAnswering) {
    const auto& param = GetParam();
    for (size_t i = 0; i < param.entries.size(); ++i) {
        MakeEntry(static_cast<int>(i), param.entries[i]);
        ASSERT_FALSE(HasFatalFailure());
    }
    const auto unreadable = std::find(param.entries.begin(), param.entries.end(), "!");
    UnprivilegedScope unprivileged;
    if (unreadable != param.entries.end()) {
        const std::string path = folder.PathOf(
            "Songs/s" + std::string(1, static_cast<char>('a' + (unreadable - param.entries.begin()))));
        unprivileged.Enter(folder.Path(), path);
        ASSERT_FALSE(HasFatalFailure());
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0) {
            close(fd);
            GTEST_SKIP() << "this user reads a file nobody may read";
        }
        ASSERT_EQ(errno, EACCES) << std::strerror(errno);
    }
    auto& w = OpenWindow();
    LoopbackClient first, second;
    Connect(first);
    if (param.expected.empty()) {
        first.Send("GET / HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(WaitFor([&] { return first.PeerClosed(); }));
        EXPECT_EQ(first.Received().rfind("HTTP/1.0 503 Service Unavailable\r\n", 0), 0u) << first.Received();
        EXPECT_EQ(Body(first), "");
    } else {
        const std::string body = ReadBody(first, kSong * param.expected.size());
        EXPECT_EQ(LettersPlayed(body), param.expected);
        EXPECT_EQ(body.find('U'), std::string::npos) << "the unreadable file was streamed";
    }

    // Meanwhile the server answers the next listener at once.
    Connect(second);
    second.Send("GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(WaitFor([&] { return second.Received().find("\r\n\r\n") != std::string::npos; }));
    EXPECT_EQ(w.Playing->LastIndex, param.expected.empty() ? 0 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SongsFolderEntriesTest,
    ::testing::Values(EntriesCase{"NamedPipe", {"A", "B", "|", "D"}, "DABDAB"},
                      EntriesCase{"SocketFile", {"A", "B", "=", "D"}, "DABDAB"},
                      EntriesCase{"EmptyFile", {"A", "B", "0", "D"}, "DABDAB"},
                      EntriesCase{"UnreadableFile", {"A", "B", "!", "D"}, "DABDAB"},
                      EntriesCase{"DanglingLink", {"A", "B", "@", "D"}, "DABDAB"},
                      EntriesCase{"LinkToItself", {"A", "B", "*", "D"}, "DABDAB"},
                      EntriesCase{"GoodLink", {"A", "B", ">C", "D"}, "CDABCD"},
                      EntriesCase{"Subfolder", {"A", "B", "/", "D"}, "DABDAB"},
                      EntriesCase{"CompanionFilesFirst", {"._", "._", "._", "._", "A", "B", "C"}, "ABCABC"},
                      EntriesCase{"OnlyEmptyFiles", {"0", "0"}, ""},
                      EntriesCase{"NothingThatStreams", {"._", "|", "0", "@", "/"}, ""}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
