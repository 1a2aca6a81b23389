// The choice of songs, seen on the wire by a real listener: every song is 3,000 bytes of its own
// letter, so the stream reads as the sequence of songs played.
#include "app/MainWindow.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/FolderItem.h"
#include "framework/gui/CheckBox.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/SongFiles.h"
#include "widgets/ListCell.h"
#include "widgets/ListVas.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

const size_t kSong = kLetterSong;

struct SongCase {
    const char* name;
    bool random;
    // Entries in listing order: "A" a song of letter A, "/A" a subfolder, "@A" a dangling symbolic link.
    std::vector<std::string> entries;
    std::string expected;
};

class SongOrderTest : public MainWindowTest, public ::testing::WithParamInterface<SongCase> {};

TEST_P(SongOrderTest, ListenerHearsTheSongsInTheExpectedOrder) {
    const auto& param = GetParam();
    // Names "-1A", "-2B", ... sort in entry order.
    int index = 0;
    for (const auto& entry : param.entries) {
        ++index;
        const char kind = entry[0];
        const char letter = entry.back();
        const std::string stem = std::string("-") + static_cast<char>('0' + index) + letter;
        if (kind == '/') {
            folder.MakeFolder("Songs/" + stem);
            AddSong(stem + "/inner.mp3", std::string(kSong, letter));
        } else if (kind == '@') {
            ASSERT_EQ(symlink("/nonexistent/song.mp3", folder.PathOf("Songs/" + stem).c_str()), 0);
        } else {
            AddSong(stem, std::string(kSong, letter));
        }
    }
    auto& w = OpenWindow();
    w.Randomize->SetValue(param.random);
    LoopbackClient client;
    Connect(client);
    const std::string body = ReadBody(client, kSong * param.expected.size());
    EXPECT_EQ(LettersPlayed(body), param.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SongOrderTest,
    ::testing::Values(SongCase{"FourEntriesStartAtTheThird", false, {"A", "B", "C", "D"}, "CDABCDA"},
                      SongCase{"TwoEntriesStartAtTheFirst", false, {"A", "B"}, "ABABA"},
                      SongCase{"OneSongAgainAndAgain", false, {"A"}, "AAAA"},
                      SongCase{"SubfolderPassedOver", false, {"A", "B", "/C", "D"}, "DABDAB"},
                      SongCase{"DanglingLinkPassedOver", false, {"A", "B", "@C", "D"}, "DABDAB"},
                      SongCase{"RandomTwoEntriesAlwaysTheSecond", true, {"A", "B"}, "BBBB"},
                      SongCase{"RandomThreeEntriesAlwaysTheSecond", true, {"A", "B", "C"}, "BBBB"},
                      SongCase{"RandomOneSong", true, {"A"}, "AAAA"},
                      SongCase{"RandomSubfolderPassedOver", true, {"A", "/B", "C"}, "CCCC"},
                      SongCase{"RandomDanglingLinkPassedOver", true, {"A", "@B", "C"}, "CCCC"}),
    [](const auto& c) { return std::string(c.param.name); });

class SongsTest : public MainWindowTest {};

TEST_F(SongsTest, HiddenThirdEntryIsSkipped) {
    // "-1", "-2", ".3", "a", "b": the third entry is hidden.
    AddSong("-1", std::string(kSong, 'A'));
    AddSong("-2", std::string(kSong, 'B'));
    AddSong(".3", std::string(kSong, 'H'));
    AddSong("a", std::string(kSong, 'D'));
    AddSong("b", std::string(kSong, 'E'));
    ASSERT_EQ(GetFolderItem("Songs")->Item(3)->Name(), ".3");
    OpenWindow();
    LoopbackClient client;
    Connect(client);
    EXPECT_EQ(LettersPlayed(ReadBody(client, kSong * 6)), "DEABDE");
}

TEST_F(SongsTest, AllEntriesHiddenGivesNoSongAndTheListenerIsLetGo) {
    AddSong(".a", std::string(kSong, 'A'));
    AddSong(".b", std::string(kSong, 'B'));
    auto& w = OpenWindow();
    LoopbackClient client;
    Connect(client);
    // No entry can be streamed: the header, then the end of the stream, and no row left.
    client.Send("GET /\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return client.PeerClosed(); }, 10000));
    EXPECT_NE(client.Received().find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(Body(client), "");
    EXPECT_EQ(w.Playing->LastIndex, 0);
    EXPECT_EQ(w.SocketCount(), 1);
}

TEST_F(SongsTest, TwoListenersKeepTheirOwnPositionsAndRows) {
    AddSong("a", std::string(kSong, 'A'));
    AddSong("b", std::string(kSong, 'B'));
    AddSong("c", std::string(kSong, 'C'));
    AddSong("d", std::string(kSong, 'D'));
    auto& w = OpenWindow();
    LoopbackClient one, two;
    Connect(one);
    EXPECT_EQ(LettersPlayed(ReadBody(one, kSong * 3)), "CDA");
    Connect(two);
    EXPECT_EQ(LettersPlayed(ReadBody(two, kSong * 5)), "CDABC");
    const size_t had = one.Received().size();
    ASSERT_TRUE(WaitFor([&] { return one.Received().size() >= had + kSong * 4; }));
    EXPECT_EQ(LettersPlayed(Body(one).substr(0, kSong * 7)), "CDABCDA");
    ASSERT_EQ(w.Playing->LastIndex, 2);
    for (int32_t row = 1; row <= 2; ++row) {
        const auto& data = w.Playing->CellData[row]->data;
        const auto& s = w.sock[row];
        EXPECT_EQ(data[4], std::to_string(s->id));
        EXPECT_EQ(data[2], s->f->Name()) << "row " << row;
    }
}

TEST_F(SongsTest, TickingRandomizeSwitchesTheNextChoice) {
    AddSong("a", std::string(kSong, 'A'));
    AddSong("b", std::string(kSong, 'B'));
    AddSong("c", std::string(kSong, 'C'));
    AddSong("d", std::string(kSong, 'D'));
    auto& w = OpenWindow();
    LoopbackClient client;
    Connect(client);
    auto& s = *w.sock[1];
    // Drive the choice directly: folder order from C, then random picks, then folder order again
    // from the last random pick.
    EXPECT_EQ(s.song, 3);
    s.NextSong();
    EXPECT_EQ(s.song, 4);
    w.Randomize->SetValue(true);
    for (int i = 0; i < 20; ++i) {
        s.NextSong();
        EXPECT_TRUE(s.song == 2 || s.song == 3) << s.song;
    }
    const int32_t last = s.song;
    w.Randomize->SetValue(false);
    s.NextSong();
    EXPECT_EQ(s.song, last + 1);
    EXPECT_EQ(w.Playing->CellData[1]->data[2], s.f->Name());
}

// How many times the Songs folder itself is opened for reading while `choose` runs (inotify sees
// every listing, and nothing else of the test lists the folder meanwhile). Closes are watched too:
// the system merges a notice with the one before when they are the same.
int FolderListings(const std::string& path, const std::function<void()>& choose) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0) {
        ADD_FAILURE() << "no inotify";
        return -1;
    }
    choose();
    int listings = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            listings += (event->mask & IN_OPEN) != 0 && (event->mask & IN_ISDIR) != 0 && event->len == 0;
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(fd);
    return listings;
}

TEST_F(SongsTest, TheFolderIsReadAgainOnlyAfterItChanged) {
    // Companion files sort first and are passed over on every way round the folder; "z" is empty.
    for (int i = 0; i < 40; ++i) {
        AddSong("._" + std::to_string(100 + i), "companion");
    }
    AddSong("a", std::string(kSong, 'A'));
    AddSong("b", std::string(kSong, 'B'));
    AddSong("z", "");
    auto& w = OpenWindow();
    LoopbackClient client;
    const std::string songs = folder.PathOf("Songs");
    EXPECT_LE(FolderListings(songs, [&] { Connect(client); }), 1) << "the first song of a new listener";
    auto& s = *w.sock[1];
    for (const bool random : {false, true}) {
        w.Randomize->SetValue(random);
        const int listings = FolderListings(songs, [&] {
            for (int i = 0; i < 10; ++i) {
                s.NextSong();
            }
        });
        EXPECT_EQ(listings, 0) << (random ? "random order" : "folder order");
        EXPECT_TRUE(s.f->Name() == "a" || s.f->Name() == "b") << s.f->Name();
    }

    // A song added, and an empty file filled in place (which leaves the folder's own times as they
    // were), are in folder order from the next choice on, after one reading of the folder.
    w.Randomize->SetValue(false);
    std::string heard;
    const int listings = FolderListings(songs, [&] {
        AddSong("c", std::string(kSong, 'C'));
        folder.WriteFile("Songs/z", std::string(kSong, 'Z'));
        for (int i = 0; i < 8; ++i) {
            s.NextSong();
            heard += s.f->Name();
        }
    });
    EXPECT_EQ(listings, 1);
    EXPECT_NE(heard.find("abcz"), std::string::npos) << heard;
}

struct SpreadCase {
    const char* name;
    int companions; // "._" entries, listed first and passed over
    std::string songs;
    std::string picked; // the songs a random pick may land on: not the first or the last entry
};

class RandomSpreadTest : public MainWindowTest, public ::testing::WithParamInterface<SpreadCase> {};

TEST_P(RandomSpreadTest, EverySongARandomPickMayLandOnIsAsLikelyWhateverLiesBeforeIt) {
    const auto& param = GetParam();
    for (int i = 0; i < param.companions; ++i) {
        AddSong("._" + std::to_string(10000 + i), "companion");
    }
    for (const char letter : param.songs) {
        AddSong(std::string(1, letter), std::string(kSong, letter));
    }
    auto& w = OpenWindow();
    LoopbackClient client;
    Connect(client); // asks for nothing, so only the calls below choose
    auto& s = *w.sock[1];
    w.Randomize->SetValue(true);
    std::map<std::string, int> picks;
    const int kPicks = 4000;
    for (int i = 0; i < kPicks; ++i) {
        s.NextSong();
        ++picks[s.f->Name()];
    }
    // Each count within five standard deviations of its share: a uniform pick essentially never
    // fails that; a pick that favours one song by a tenth of its share does.
    const double share = 1.0 / static_cast<double>(param.picked.size());
    const double bound = 5 * std::sqrt(kPicks * share * (1 - share));
    int total = 0;
    for (const char letter : param.picked) {
        const int got = picks[std::string(1, letter)];
        EXPECT_NEAR(got, kPicks * share, bound) << letter;
        total += got;
    }
    EXPECT_EQ(total, kPicks) << "a song a pick may not land on was chosen";
}

INSTANTIATE_TEST_SUITE_P(Folders, RandomSpreadTest,
                         ::testing::Values(SpreadCase{"FewCompanions", 20, "ABCDE", "ABCD"},
                                           SpreadCase{"ManyCompanionsFewSongs", 2000, "ABC", "AB"}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
