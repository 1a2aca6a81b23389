// The choice of songs, seen on the wire by a real listener: every song is 3,000 bytes of its own
// letter, so the stream reads as the sequence of songs played.
#include "CheckBox.h"
#include "FolderItem.h"
#include "ListCell.h"
#include "ListVas.h"
#include "LoopbackClient.h"
#include "MP3Socket.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Size of every fake song. Plays cuts the stream into pieces of exactly this size.
const size_t kSong = 3000;

// "CDAB" for a stream of whole songs of one letter each.
std::string Plays(const std::string& body) {
    // Letters of the songs read so far, one per whole piece.
    std::string letters;
    // Only whole pieces are read, so a trailing partial song is ignored. Since at + kSong <= size,
    // each piece is non-empty and song[0] exists.
    for (size_t at = 0; at + kSong <= body.size(); at += kSong) {
        const std::string song = body.substr(at, kSong);
        // A piece that is not all one letter means the stream left song boundaries. Reading stops
        // with "?", so the comparison shows where it went wrong, e.g. "CD?".
        if (song != std::string(kSong, song[0])) {
            return letters + "?";
        }
        letters += song[0];
    }
    return letters;
}

// One listing and the songs a listener should hear. The test reads exactly expected.size() songs
// from the stream.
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
        // '0' + index gives one digit, so names sort by entry order only up to nine entries; the
        // cases here use at most four.
        const std::string stem = std::string("-") + static_cast<char>('0' + index) + letter;
        if (kind == '/') {
            // The subfolder holds a song with its own letter. That letter never appears in the
            // expected stream, so its content is not played.
            folder.MakeFolder("Songs/" + stem);
            AddSong(stem + "/inner.mp3", std::string(kSong, letter));
        } else if (kind == '@') {
            // The link points at a path that does not exist. The assertion makes sure the dangling
            // entry really is in the listing before the window opens.
            ASSERT_EQ(symlink("/nonexistent/song.mp3", folder.PathOf("Songs/" + stem).c_str()), 0);
        } else {
            AddSong(stem, std::string(kSong, letter));
        }
    }
    auto& w = OpenWindow();
    // Randomize is set before the listener connects, so it governs the connection's first pick.
    w.Randomize->SetValue(param.random);
    LoopbackClient client;
    Connect(client);
    // Reads just the bytes of the expected songs; Plays then turns them back into letters.
    const std::string body = ReadBody(client, kSong * param.expected.size());
    EXPECT_EQ(Plays(body), param.expected);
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

// Non-random play here starts at the fourth entry, "a". The listing order is checked first so that
// the hidden entry really is the third.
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
    EXPECT_EQ(Plays(ReadBody(client, kSong * 6)), "DEABDE");
}

// With nothing playable, no row is added (LastIndex stays 0) and the connection has no file (f is
// nullptr).
TEST_F(SongsTest, AllEntriesHiddenGivesNoSongAndEndsTheChoice) {
    AddSong(".a", std::string(kSong, 'A'));
    AddSong(".b", std::string(kSong, 'B'));
    auto& w = OpenWindow();
    LoopbackClient client;
    Connect(client);
    // No entry can be streamed: no row, nothing after the header.
    client.Send("GET /\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return client.Received().find("\r\n\r\n") != std::string::npos; }));
    // Gives the server up to a second to send anything at all. The result is ignored because the
    // expectation is an empty body.
    WaitFor([&] { return !Body(client).empty(); }, 1000);
    EXPECT_EQ(Body(client), "");
    EXPECT_EQ(w.Playing->LastIndex, 0);
    EXPECT_EQ(w.sock[1]->f, nullptr);
}

// The second listener starts at C just as the first did. The first keeps its own position, and
// each has its own row in Playing.
TEST_F(SongsTest, TwoListenersKeepTheirOwnPositionsAndRows) {
    AddSong("a", std::string(kSong, 'A'));
    AddSong("b", std::string(kSong, 'B'));
    AddSong("c", std::string(kSong, 'C'));
    AddSong("d", std::string(kSong, 'D'));
    auto& w = OpenWindow();
    LoopbackClient one, two;
    Connect(one);
    EXPECT_EQ(Plays(ReadBody(one, kSong * 3)), "CDA");
    Connect(two);
    EXPECT_EQ(Plays(ReadBody(two, kSong * 5)), "CDABC");
    const size_t had = one.Received().size();
    // Waits for four more songs on the first connection, so it has heard seven songs in all.
    ASSERT_TRUE(WaitFor([&] { return one.Received().size() >= had + kSong * 4; }));
    EXPECT_EQ(Plays(Body(one).substr(0, kSong * 7)), "CDABCDA");
    ASSERT_EQ(w.Playing->LastIndex, 2);
    // Row r belongs to sock[r]. Column 4 shows the socket's id and column 2 the name of its
    // current file.
    for (int32_t row = 1; row <= 2; ++row) {
        const auto& data = w.Playing->CellData[row]->data;
        const auto& s = w.sock[row];
        EXPECT_EQ(data[4], std::to_string(s->id));
        EXPECT_EQ(data[2], s->f->Name()) << "row " << row;
    }
}

// Calls NextSong directly instead of waiting for songs to end, so each change of choice can be
// checked one step at a time.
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
        // In random mode, this test accepts only index 2 or 3 for any of the 20 picks.
        EXPECT_TRUE(s.song == 2 || s.song == 3) << s.song;
    }
    const int32_t last = s.song;
    w.Randomize->SetValue(false);
    s.NextSong();
    // Folder order resumes from the last random pick rather than from where it was before random
    // mode.
    EXPECT_EQ(s.song, last + 1);
    EXPECT_EQ(w.Playing->CellData[1]->data[2], s.f->Name());
}

} // namespace
