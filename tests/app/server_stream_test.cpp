// Listener sockets against real loopback clients: the header, the song bytes, the limit, the drop.
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/streaming/DownloadTimer.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/Date.h"
#include "framework/core/FolderItem.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/TextArea.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/SongFiles.h"
#include "widgets/ListCell.h"
#include "widgets/ListVas.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The name line joins the fixture's server name "Test Radio" with " [Powered by Vellisk]"; the
// empty-name test checks the same line with no name.
const std::string kHeader = "ICY 200 OK\r\n"
                            "icy-notice1: Vellisk MP3Server\r\n"
                            "icy-name: Test Radio [Powered by Vellisk]\r\n"
                            "icy-genre: misc\r\n"
                            "icy-url:http://vellisk.example/\r\n"
                            "content-type:audio/mpeg\r\n"
                            "icy-pub:1\r\n"
                            "icy-metaint:0\r\n"
                            "icy-br:192\r\n"
                            "\r\n";

class StreamTest : public MainWindowTest {};

TEST_F(StreamTest, HeaderIsWrittenOnceOnTheFirstBytesFollowedByTheSong) {
    // Each song gets its own seed, so the songs differ and any reordering or repeat shows in the
    // byte comparison.
    const std::string a = RandomBytes(3000, 1), b = RandomBytes(3000, 2), c = RandomBytes(3000, 3);
    AddSong("a.mp3", a);
    AddSong("b.mp3", b);
    AddSong("c.mp3", c);
    OpenWindow();
    LoopbackClient client;
    Connect(client);
    client.Send("GET / HTTP/1.0\r\n\r\n");
    // Waiting for 4,000 bytes past the header, more than one 3,000-byte song, makes sure the
    // second song has begun before the further requests are sent.
    ASSERT_TRUE(WaitFor([&] { return client.Received().size() >= kHeader.size() + 4000; }));
    EXPECT_EQ(client.Received().substr(0, kHeader.size()), kHeader);

    // More requests from the same listener change nothing: the bytes go on as the songs' bytes.
    client.Send("GET / HTTP/1.0\r\n\r\n");
    client.Send("anything at all");
    const size_t want = kHeader.size() + 4 * 3000;
    ASSERT_TRUE(WaitFor([&] { return client.Received().size() >= want; }));
    // A new listener starts at entry 3 (c) and wraps to a, b, c, so the first 12,000 body bytes
    // are c + a + b + c, and no second header appears.
    EXPECT_EQ(client.Received().substr(0, want), kHeader + c + a + b + c);
}

TEST_F(StreamTest, EmptyServerNameLeavesTwoBlanksInTheNameLine) {
    app->ServerName = "";
    AddSong("a.mp3", "x");
    OpenWindow();
    LoopbackClient client;
    Connect(client);
    client.Send("hello");
    ASSERT_TRUE(WaitFor([&] { return client.Received().find("\r\n\r\n") != std::string::npos; }));
    // The format puts a blank after the colon and another before the bracket, so an empty name
    // leaves "icy-name:" followed by two spaces.
    EXPECT_NE(client.Received().find("\r\nicy-name:  [Powered by Vellisk]\r\n"), std::string::npos);
}

TEST_F(StreamTest, SilentClientGetsNothingButHasItsRowTimerAndNextListener) {
    AddSong("a.mp3", "aaaa");
    auto& w = OpenWindow();
    LoopbackClient client;
    Connect(client);
    // The row appears on connect, before the client has sent any request.
    ASSERT_TRUE(WaitFor([&] { return w.Playing->LastIndex == 1; }));
    ASSERT_EQ(w.SocketCount(), 2);
    // Only the connected socket has a timer; the new listening socket sock[2] has none and gets a
    // larger id.
    EXPECT_TRUE(w.sock[1]->t);
    EXPECT_FALSE(w.sock[2]->t);
    EXPECT_GT(w.sock[2]->id, w.sock[1]->id);
    // Give the server every chance to write; nothing may come.
    WaitFor([&] { return !client.Received().empty(); }, 1500);
    EXPECT_EQ(client.Received(), "");
    EXPECT_FALSE(w.sock[1]->sent);
}

TEST_F(StreamTest, SongsOfAnySizeArriveWholeBackToBackEndlessly) {
    // Entries in folder order: a 5,000 bytes, b 4,096, c empty, d 3 MB. A new listener starts at
    // entry 3 (c).
    const std::string a = RandomBytes(5000, 11), b = RandomBytes(4096, 12),
                      d = RandomBytes(3 * 1024 * 1024, 14);
    AddSong("a.mp3", a);
    AddSong("b.mp3", b);
    AddSong("c.mp3", "");
    AddSong("d.mp3", d);
    auto& w = OpenWindow();
    LoopbackClient client;
    Connect(client);
    // The empty c adds no bytes, so the stream runs d, a, b, d, a, totalling 2 × 3 MB + 2 × 5,000
    // + 4,096 bytes.
    const std::string expected = d + a + b + d + a;
    const std::string body = ReadBody(client, expected.size());
    ASSERT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body == expected) << "first difference at byte "
                                  << std::mismatch(body.begin(), body.end(), expected.begin()).first -
                                         body.begin();
    // The row shows the song being streamed now.
    EXPECT_EQ(w.Playing->CellData[1]->data[2], w.sock[1]->f->Name());
}

TEST_F(StreamTest, RowOfANewListener) {
    AddSong("a.mp3", "a");
    AddSong("b.mp3", "b");
    AddSong("c.mp3", "c");
    auto& w = OpenWindow();
    LoopbackClient client;
    Connect(client);
    ASSERT_EQ(w.Playing->LastIndex, 1);
    const auto& data = w.Playing->CellData[1]->data;
    ASSERT_EQ(data.size(), 5u);
    EXPECT_EQ(data[1], "127.0.0.1");
    EXPECT_EQ(data[2], "c.mp3");
    // A new row starts at a rate of 0, and its last column holds the socket's id.
    EXPECT_EQ(data[3], "0 kbs a sec");
    EXPECT_EQ(data[4], std::to_string(w.sock[1]->id));
    EXPECT_EQ(w.sock[1]->bitrate, 2048);
    EXPECT_EQ(w.sock[1]->t->Period(), 1000);
    EXPECT_EQ(w.sock[1]->t->Mode(), 2);
    EXPECT_EQ(w.sock[1]->t->id, w.sock[1]->id);
    // Counted with the new stream, before the next listening socket was opened.
    EXPECT_EQ(w.Connected->Text(), "Stream Count: 1");
}

// The limit is stored in MaxConnections; socketsAfter is the expected SocketCount once every
// listener is connected, and addNew is the expected AddNew flag.
struct LimitCase {
    int32_t limit;
    int listeners;
    int32_t socketsAfter;
    bool addNew;
};

class LimitTest : public MainWindowTest, public ::testing::WithParamInterface<LimitCase> {};

// Traced cases: limit 2 with 1 listener leaves one connected socket and one listening; limit 2
// with 2 listeners opens no further listening socket; limits 1, 0 and -3 all stop at the single
// connected socket. In every case conn is 1 + listeners.
TEST_P(LimitTest, ListeningSocketsStopAtTheLimit) {
    const auto& param = GetParam();
    app->MaxConnections = param.limit;
    AddSong("a.mp3", "a");
    auto& w = OpenWindow();
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < param.listeners; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>());
        Connect(*clients.back());
    }
    EXPECT_EQ(w.SocketCount(), param.socketsAfter);
    EXPECT_EQ(w.AddNew, param.addNew);
    EXPECT_EQ(w.conn, 1 + param.listeners);
}

INSTANTIATE_TEST_SUITE_P(Limits, LimitTest,
                         ::testing::Values(LimitCase{2, 1, 2, false}, LimitCase{2, 2, 2, true},
                                           LimitCase{1, 1, 1, true}, LimitCase{0, 1, 1, true},
                                           LimitCase{-3, 1, 1, true}, LimitCase{10, 3, 4, false}),
                         [](const auto& p) {
                             const LimitCase& c = p.param;
                             // Test names accept only letters, digits and underscores, so a
                             // negative limit is spelled out: {-3, 1} becomes
                             // "LimitMinus3With1Listeners".
                             return "Limit" + std::string(c.limit < 0 ? "Minus" : "") +
                                    std::to_string(c.limit < 0 ? -c.limit : c.limit) + "With" +
                                    std::to_string(c.listeners) + "Listeners";
                         });

TEST_F(StreamTest, StartServerTwiceLeavesOneListenerWaitingOnThePort) {
    AddSong("a.mp3", "a");
    auto& w = OpenWindow();
    // StartServer was already called by OpenWindow; calling it again must not add a second
    // listening socket or raise conn.
    w.StartServer();
    ASSERT_EQ(w.SocketCount(), 1);
    EXPECT_EQ(w.conn, 1);
    // It takes a listener and the next one waits after it.
    LoopbackClient one, two;
    Connect(one);
    Connect(two);
    EXPECT_TRUE(WaitFor([&] { return w.Playing->LastIndex == 2; }));
}

TEST_F(StreamTest, DropAfterASecondStartServerDeletesItsOwnRow) {
    AddSong("a.mp3", "a");
    app->MaxConnections = 0; // no socket but StartServer's
    auto& w = OpenWindow();
    LoopbackClient one;
    Connect(one);
    // Because the limit stopped new listening sockets, this second StartServer opens the only
    // socket that `two` can reach.
    w.StartServer();
    LoopbackClient two;
    Connect(two);
    ASSERT_EQ(w.Playing->LastIndex, 2);
    EXPECT_NE(w.Playing->CellData[1]->data[4], w.Playing->CellData[2]->data[4]);
    // Marking column 3 of each row shows which row the drop removes.
    w.Playing->Cell("first row", 1, 3);
    w.Playing->Cell("second row", 2, 3);
    two.Close();
    ASSERT_TRUE(WaitFor([&] { return w.Playing->LastIndex == 1; }));
    // The surviving row is the first one, so the drop removed the row carrying its own id and not
    // simply the last row.
    EXPECT_EQ(w.Playing->CellData[1]->data[3], "first row");
    EXPECT_EQ(w.SocketCount(), 1);
}

struct DropCase {
    const char* name;
    bool reset;
    bool midSong;
};

class DropTest : public MainWindowTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropTest, DroppedListenerLeavesTheOthersUntouched) {
    // Songs of 2 MB keep both streams mid-song while the drop happens.
    const std::string big = RandomBytes(2 * 1024 * 1024, 5);
    AddSong("a.mp3", big);
    AddSong("b.mp3", big);
    AddSong("c.mp3", big);
    auto& w = OpenWindow();
    LoopbackClient first, second;
    Connect(first);
    Connect(second);
    if (GetParam().midSong) {
        // Only the mid-song cases read from `first`; otherwise it closes without ever asking for
        // the stream.
        ReadBody(first, 100000);
    }
    ReadBody(second, 100000);
    ASSERT_EQ(w.SocketCount(), 3);
    auto dropped = w.sock[1];
    auto other = w.sock[2];
    const std::string logBefore = w.Log->Text();

    first.Close(GetParam().reset);
    // Dropping sock[1] moves the others down, so the remaining listener becomes sock[1] and the
    // listening socket becomes sock[2].
    ASSERT_TRUE(WaitFor([&] { return w.SocketCount() == 2; }));
    EXPECT_EQ(w.sock[1], other);
    EXPECT_EQ(w.sock[2]->t, nullptr); // the listening socket
    EXPECT_FALSE(dropped->IsConnected());
    EXPECT_EQ(dropped->t->Mode(), 0);
    ASSERT_EQ(w.Playing->LastIndex, 1);
    EXPECT_EQ(w.Playing->CellData[1]->data[4], std::to_string(other->id));
    // Counted before the socket left sock.
    EXPECT_EQ(w.Connected->Text(), "Stream Count: 3");
    const std::string added = w.Log->Text().substr(logBefore.size());
    // The new log text must end with the disconnect line, whose address is shown right after the
    // closing bracket of the date stamp.
    EXPECT_EQ(added.substr(added.size() - std::string(" has disconnected\r").size()), " has disconnected\r");
    EXPECT_NE(added.find("] 127.0.0.1 has disconnected\r"), std::string::npos);

    // The other listener goes on streaming.
    const size_t had = second.Received().size();
    // Another 500,000 bytes after the drop show the remaining stream was not disturbed.
    EXPECT_TRUE(WaitFor([&] { return second.Received().size() > had + 500000; }));
    EXPECT_EQ(w.SocketCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Ways, DropTest,
                         ::testing::Values(DropCase{"CloseBeforeRequest", false, false},
                                           DropCase{"CloseMidSong", false, true},
                                           DropCase{"ResetMidSong", true, true}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(StreamTest, LogLinesCarryDateTimeAddressAndEndWithCarriageReturn) {
    AddSong("a.mp3", "a");
    auto& w = OpenWindow();
    // Dates are taken before connecting and after the drop, so each log stamp must equal one of
    // the two.
    const Date before;
    LoopbackClient client;
    Connect(client);
    client.Close();
    ASSERT_TRUE(WaitFor([&] { return w.SocketCount() == 1; }));
    const Date after;
    const std::string text = w.Log->Text();
    auto line = [](const Date& d, const std::string& what) {
        return "[" + d.ShortDate() + " " + d.ShortTime() + "] 127.0.0.1 " + what + "\r";
    };
    // The minute may turn between the two stamps.
    const std::vector<std::string> allowed = {line(before, "has connected") +
                                                  line(before, "has disconnected"),
                                              line(before, "has connected") + line(after, "has disconnected"),
                                              line(after, "has connected") + line(after, "has disconnected")};
    // The log must be exactly the connect line followed by the disconnect line, with each stamp
    // drawn from before or after in an order that never goes backwards.
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), text), allowed.end()) << text;
    // Lines end with a carriage return only; no line feed is ever written.
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(StreamTest, EmptySongsFolderRefusesTheListenerAndLetsItGo) {
    auto& w = OpenWindow();
    LoopbackClient asking, silent;
    Connect(asking);
    Connect(silent);
    asking.Send("GET / HTTP/1.0\r\n\r\n");

    // The one that asks is refused and let go; the other only sees the end.
    ASSERT_TRUE(WaitFor([&] { return asking.PeerClosed() && silent.PeerClosed(); }, 10000));
    // With no song to stream, the listener that asked gets exactly this 503 reply and nothing
    // else.
    EXPECT_EQ(asking.Received(), "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(silent.Received(), "");
    // Both went the usual way: logged in and out, no row left, only the listening socket stays.
    const std::string log = w.Log->Text();
    size_t connected = 0, disconnected = 0;
    // Each search restarts one past the previous match, counting every occurrence without counting
    // the same one twice.
    for (size_t at = 0; (at = log.find(" has connected\r", at)) != std::string::npos; ++at) {
        ++connected;
    }
    for (size_t at = 0; (at = log.find(" has disconnected\r", at)) != std::string::npos; ++at) {
        ++disconnected;
    }
    EXPECT_EQ(connected, 2u) << log;
    EXPECT_EQ(disconnected, 2u) << log;
    EXPECT_EQ(w.Playing->LastIndex, 0);
    ASSERT_EQ(w.SocketCount(), 1);
    // The socket left has no timer, which marks it as the listening one.
    EXPECT_FALSE(w.sock[1]->t) << "the socket left listens";
}

} // namespace
