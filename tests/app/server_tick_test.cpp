// The one-second tick, driven directly: clock and labels, rates, the owed socket, the dock badge.
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/streaming/DownloadTimer.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/FolderItem.h"
#include "framework/gui/BevelButton.h"
#include "framework/gui/DockItem.h"
#include "framework/gui/GraphicsRecorder.h"
#include "framework/gui/Picture.h"
#include "framework/gui/StaticText.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/MainWindowFixture.h"
#include "widgets/ListCell.h"
#include "widgets/ListVas.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

class TickTest : public MainWindowTest {};

// One clock case: the time written into the window before ticking, how many ticks follow, and the
// exact RunningTime label expected after the last one.
struct ClockCase {
    int32_t startDays, startHours, startMinutes, startSeconds;
    int32_t ticks;
    const char* label;
};

class ClockTest : public MainWindowTest, public ::testing::WithParamInterface<ClockCase> {};

// The clock fields are set directly, so each case reaches its carry boundary in one or a few ticks
// without waiting real seconds. With no client connected, both counts stay at 0.
TEST_P(ClockTest, RunningTimeLabel) {
    const auto& c = GetParam();
    auto& w = OpenWindow();
    w.days = c.startDays;
    w.hours = c.startHours;
    w.minutes = c.startMinutes;
    w.seconds = c.startSeconds;
    for (int32_t i = 0; i < c.ticks; ++i) {
        w.Timer1_Action();
    }
    // In these cases hours, minutes and seconds always show two digits, and the day part appears
    // only once days is above zero. So 86400 ticks from zero give "1 days 00:00:00", while 3600
    // give "01:00:00".
    EXPECT_EQ(w.RunningTime->Text(), c.label);
    EXPECT_EQ(w.Connected->Text(), "Stream Count: 0");
}

// Each case probes one carry: 0:59:59 plus a tick gives 01:00:00, and 1 day 23:59:59 gives 2 days
// 00:00:00. The 3 days 04:00:58 case shows that a second with no carry leaves the other fields
// alone.
INSTANTIATE_TEST_SUITE_P(
    Ticks, ClockTest,
    ::testing::Values(ClockCase{0, 0, 0, 0, 1, "Running Time: 00:00:01 | Total Connections: 0"},
                      ClockCase{0, 0, 0, 0, 60, "Running Time: 00:01:00 | Total Connections: 0"},
                      ClockCase{0, 0, 0, 0, 3600, "Running Time: 01:00:00 | Total Connections: 0"},
                      ClockCase{0, 0, 0, 0, 86400, "Running Time: 1 days 00:00:00 | Total Connections: 0"},
                      ClockCase{0, 10, 10, 9, 1, "Running Time: 10:10:10 | Total Connections: 0"},
                      ClockCase{1, 23, 59, 59, 1, "Running Time: 2 days 00:00:00 | Total Connections: 0"},
                      ClockCase{0, 0, 59, 59, 1, "Running Time: 01:00:00 | Total Connections: 0"},
                      ClockCase{3, 4, 0, 58, 1, "Running Time: 3 days 04:00:59 | Total Connections: 0"}),
    [](const auto& p) {
        // Builds each case's name from its fields, e.g. "From0d0h0m0sPlus60s". The eight cases
        // differ in at least one field, so the names stay unique as gtest requires.
        const ClockCase& c = p.param;
        return "From" + std::to_string(c.startDays) + "d" + std::to_string(c.startHours) + "h" +
               std::to_string(c.startMinutes) + "m" + std::to_string(c.startSeconds) + "sPlus" +
               std::to_string(c.ticks) + "s";
    });

// Two listeners connected before the first tick show in both labels. StartServer then sets Total
// Connections back to 0 while the clock goes on to 00:00:02, so starting the server again does not
// reset the running time.
TEST_F(TickTest, TotalConnectionsCountsSinceTheServerLastStarted) {
    AddSong("a", "a");
    auto& w = OpenWindow();
    LoopbackClient one, two;
    Connect(one);
    Connect(two);
    w.Timer1_Action();
    EXPECT_EQ(w.RunningTime->Text(), "Running Time: 00:00:01 | Total Connections: 2");
    EXPECT_EQ(w.Connected->Text(), "Stream Count: 2");
    w.StartServer();
    w.Timer1_Action();
    EXPECT_EQ(w.RunningTime->Text(), "Running Time: 00:00:02 | Total Connections: 0");
}

// Two listeners; the rate is set on the second, whose row is moved to the top first.
class RateTest : public MainWindowTest {
  protected:
    // After the two connections the list must hold rows 1 and 2, counted from 1. Swapping them
    // puts socket 2's row first, so a tick that wrote rates by row position would land each rate
    // in the wrong row.
    void SetUp() override {
        MainWindowTest::SetUp();
        AddSong("a", "a");
        OpenWindow();
        Connect(one);
        Connect(two);
        ASSERT_EQ(window->Playing->LastIndex, 2);
        // Reorder the rows so the row of socket 2 stands first.
        std::swap(window->Playing->CellData[1], window->Playing->CellData[2]);
    }
    LoopbackClient one, two;
};

// Pushing BevelButton2 shows the list, which the tick needs before it writes rates. Socket 2 sent
// 1024000 bytes in 8 seconds, 128000 bytes a second, shown as "128 k per second" in row 1, whose
// column 4 holds socket 2's id. Socket 1's 0 bytes in 5 seconds give "0 k per second" in row 2.
TEST_F(RateTest, RateGoesIntoTheRowOfItsSocketWhereverItStands) {
    auto& w = *window;
    w.BevelButton2->Push();
    w.sock[1]->BytesSent = 0;
    w.sock[1]->t->seconds = 5;
    w.sock[2]->BytesSent = 1024000;
    w.sock[2]->t->seconds = 8;
    w.Timer1_Action();
    EXPECT_EQ(w.Playing->CellData[1]->data[4], std::to_string(w.sock[2]->id));
    EXPECT_EQ(w.Playing->CellData[1]->data[3], "128 k per second");
    EXPECT_EQ(w.Playing->CellData[2]->data[3], "0 k per second");
    EXPECT_FALSE(w.Playing->NoRedraw);
}

// A socket whose timer reads 0 seconds gets no rate. Row 1, socket 2's row after the swap, keeps
// the marker. Socket 1, also at 0 seconds, leaves row 2 with the "0 kbs a sec" text the rows start
// with.
TEST_F(RateTest, SocketAtZeroSecondsLeavesItsRateAsItWas) {
    auto& w = *window;
    w.BevelButton2->Push();
    w.sock[2]->BytesSent = 4096;
    w.sock[2]->t->seconds = 0;
    w.Playing->Cell("earlier", 1, 3);
    w.sock[1]->BytesSent = 0;
    w.sock[1]->t->seconds = 0;
    w.Timer1_Action();
    EXPECT_EQ(w.Playing->CellData[1]->data[3], "earlier");
    EXPECT_EQ(w.Playing->CellData[2]->data[3], "0 kbs a sec");
}

// With the log tab shown, as the window opens, a tick writes no rates and draws nothing. Pushing
// BevelButton2 makes the same tick write the rate and repaint the list.
TEST_F(RateTest, NoRateAndNoRepaintWhileTheLogIsShown) {
    auto& w = *window;
    w.Timer1_Action(); // draws the badge for the two rows
    w.sock[2]->BytesSent = 1024000;
    w.sock[2]->t->seconds = 8;
    w.Playing->Buffer(); // the redraws owed so far, made
    // Recording starts only after the earlier redraws are made, so any call seen comes from the
    // second tick alone. The dock badge stays still too, since the row count is still 2.
    GraphicsRecorder::Start();
    w.Timer1_Action();
    w.Playing->Buffer(); // what the next paint shows
    GraphicsRecorder::Stop();
    EXPECT_TRUE(GraphicsRecorder::Calls().empty());
    EXPECT_EQ(w.Playing->CellData[1]->data[3], "0 kbs a sec");
    // The same tick with the list shown repaints it.
    w.BevelButton2->Push();
    // Recorded the same way, this tick must draw something and write socket 2's 1024000 / 8 =
    // 128000 bytes a second into row 1.
    GraphicsRecorder::Start();
    w.Timer1_Action();
    w.Playing->Buffer();
    GraphicsRecorder::Stop();
    EXPECT_FALSE(GraphicsRecorder::Calls().empty());
    EXPECT_EQ(w.Playing->CellData[1]->data[3], "128 k per second");
}

// Each listener's rate and song land in its own row, however many rows before it came and went.
TEST_F(TickTest, ListenersKeepTheirOwnRowsAfterEarlierListenersLeft) {
    // A new listener starts at the third entry.
    AddSong("a", std::string(50000, 'a'));
    AddSong("b", std::string(50000, 'b'));
    AddSong("c", std::string(50000, 'c'));
    auto& w = OpenWindow();
    w.BevelButton2->Push();
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>());
        Connect(*clients.back());
    }
    ASSERT_EQ(w.Playing->LastIndex, 5);
    // Copies the shared_ptrs of sock[1] to sock[5], so the test can reach the third and fifth
    // listener in their first order and keeps those objects alive.
    std::vector<std::shared_ptr<MP3Socket>> listeners(w.sock.begin() + 1, w.sock.begin() + 6);
    // Closing the first, second and fourth clients leaves the third and fifth. WaitFor polls until
    // the disconnects are handled and two rows remain.
    clients[0]->Close();
    clients[1]->Close();
    clients[3]->Close();
    ASSERT_TRUE(WaitFor([&] { return w.Playing->LastIndex == 2; }));

    // Finds a socket's row by the id in column 4, since row numbers shift as rows go. On no match
    // it records a non-fatal failure and returns a static row of five empty strings, so the
    // caller's [2] and [3] stay in range.
    auto rowOf = [&](const MP3Socket& s) -> const std::vector<std::string>& {
        for (int32_t r = 1; r <= w.Playing->LastIndex; ++r) {
            if (w.Playing->CellData[r]->data[4] == std::to_string(s.id)) {
                return w.Playing->CellData[r]->data;
            }
        }
        ADD_FAILURE() << "no row for socket " << s.id;
        static const std::vector<std::string> none(5);
        return none;
    };
    auto& third = *listeners[2];
    auto& fifth = *listeners[4];
    third.BytesSent = 1024000;
    third.t->seconds = 8;
    fifth.BytesSent = 3000;
    fifth.t->seconds = 1;
    w.Timer1_Action();
    EXPECT_EQ(rowOf(third)[3], "128 k per second");
    EXPECT_EQ(rowOf(fifth)[3], "3 k per second");

    // A change of song shows in the listener's own row.
    clients[4]->Send("GET / HTTP/1.0\r\n\r\n");
    // The listener reads, as a player does, so the server can go on to the next song.
    ASSERT_TRUE(WaitFor([&] {
        // The wait ends once the fifth listener's file f has a name other than "c", the song it
        // started on.
        clients[4]->Received();
        return fifth.f->Name() != "c";
    }));
    // The fifth listener's row shows its new song while the third's still names "c", so the change
    // touched only its own row.
    EXPECT_EQ(rowOf(fifth)[2], fifth.f->Name());
    EXPECT_EQ(rowOf(third)[2], "c");
}

// The connection counter starts again with the server; the rows' keys never repeat.
TEST_F(TickTest, IdsStayUniqueAfterTheServerStartsAgain) {
    // Listener one connects, StartServer runs, listener two connects, StartServer runs again. That
    // leaves two rows, three sockets and conn back at 1, yet the three ids all differ and so do
    // the two rows' keys.
    AddSong("a", "a");
    app->MaxConnections = 0; // no socket but StartServer's
    auto& w = OpenWindow();
    w.BevelButton2->Push();
    LoopbackClient one;
    Connect(one);
    w.StartServer();
    LoopbackClient two;
    Connect(two);
    w.StartServer();
    ASSERT_EQ(w.Playing->LastIndex, 2);
    ASSERT_EQ(w.SocketCount(), 3);
    EXPECT_EQ(w.conn, 1);
    std::set<int64_t> ids;
    for (size_t i = 1; i < w.sock.size(); ++i) {
        ids.insert(w.sock[i]->id);
    }
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_NE(w.Playing->CellData[1]->data[4], w.Playing->CellData[2]->data[4]);

    w.sock[1]->BytesSent = 2000;
    w.sock[1]->t->seconds = 1;
    w.sock[2]->BytesSent = 9000;
    w.sock[2]->t->seconds = 1;
    w.Timer1_Action();
    EXPECT_EQ(w.Playing->CellData[1]->data[3], "2 k per second");
    EXPECT_EQ(w.Playing->CellData[2]->data[3], "9 k per second");

    // When listener one leaves, its row goes, and listener two's row moves up to row 1 keeping its
    // key and the rate from the earlier tick.
    const std::string twosKey = std::to_string(w.sock[2]->id);
    one.Close();
    ASSERT_TRUE(WaitFor([&] { return w.Playing->LastIndex == 1; }));
    EXPECT_EQ(w.Playing->CellData[1]->data[4], twosKey);
    EXPECT_EQ(w.Playing->CellData[1]->data[3], "9 k per second");
}

// With MaxConnections 1, the listener's connection sets AddNew, but a tick with one socket already
// open adds none. When the listener leaves, the disconnect itself opens the owed socket and clears
// AddNew, so the next tick has nothing to open.
TEST_F(TickTest, OwedSocketIsOpenedOnlyWhenThereIsRoom) {
    app->MaxConnections = 1;
    AddSong("a", "a");
    auto& w = OpenWindow();
    LoopbackClient client;
    Connect(client);
    ASSERT_TRUE(w.AddNew);
    ASSERT_EQ(w.SocketCount(), 1);
    const int64_t firstId = w.sock[1]->id;
    w.Timer1_Action();
    EXPECT_TRUE(w.AddNew);
    EXPECT_EQ(w.SocketCount(), 1);
    EXPECT_EQ(w.conn, 2);

    // The listener's leaving opens the owed socket itself; the tick finds nothing owed.
    client.Close();
    ASSERT_TRUE(WaitFor([&] { return w.Playing->LastIndex == 0; }));
    EXPECT_FALSE(w.AddNew);
    // The replacement has a larger id than the first socket and no timer t until a listener
    // connects to it.
    ASSERT_EQ(w.SocketCount(), 1);
    EXPECT_EQ(w.conn, 3);
    EXPECT_GT(w.sock[1]->id, firstId);
    EXPECT_EQ(w.sock[1]->t, nullptr);
    w.Timer1_Action();
    EXPECT_EQ(w.SocketCount(), 1);
    EXPECT_NE(w.RunningTime->Text().find("Total Connections: 2"), std::string::npos);

    // The new socket takes a listener.
    LoopbackClient next;
    Connect(next);
    EXPECT_EQ(w.Playing->LastIndex, 1);
}

// The dock badge for `rows` rows, as the tile shows it.
class BadgeTest : public MainWindowTest {
  protected:
    // Adds "row" rows or deletes the last row until LastIndex equals rows, so the count the tick
    // reads is set without real clients.
    void SetRows(int32_t rows) {
        auto& list = *window->Playing;
        while (list.LastIndex < rows) {
            list.AddRow("row");
        }
        while (list.LastIndex > rows) {
            list.DeleteRow(list.LastIndex);
        }
    }
    // Records one tick's drawing and keeps only the calls aimed at the "dock tile" target, leaving
    // out any repaint of the list.
    std::vector<GraphicsCall> TickCalls() {
        GraphicsRecorder::Start();
        window->Timer1_Action();
        GraphicsRecorder::Stop();
        std::vector<GraphicsCall> onTile;
        for (const auto& c : GraphicsRecorder::Calls()) {
            if (c.Target == "dock tile") {
                onTile.push_back(c);
            }
        }
        return onTile;
    }
    std::shared_ptr<DockItem> Tile() { return app->DockItem(); }
};

bool IsRed(Color c) {
    return c == RGB(155, 50, 50);
}

// Three rows give "Streams: 3", ten characters. The black copy starts at x = 64 - 3 * 10 - 10 =
// 24, the box four pixels to its left at 20, and 9 * 10 = 90 is the least box width. The eight
// calls fill in red, outline in black, set size 16, draw the black copy at (24, 120), then the
// white text at (25, 121).
TEST_F(BadgeTest, DrawnInRedBoxWithOutlineAndTwoTextsOnTheTile) {
    OpenWindow();
    SetRows(3);
    const auto calls = TickCalls();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0].Op, "ForeColor");
    EXPECT_EQ(calls[0].Colour, RGB(155, 50, 50));
    // The box is 9 pixels a character (90) or as wide as the font's text needs.
    EXPECT_EQ(calls[1].Op, "FillRect");
    ASSERT_EQ(calls[1].Args.size(), 4u);
    const int32_t width = calls[1].Args[2];
    EXPECT_GE(width, 90);
    EXPECT_EQ(calls[1].Args, (std::vector<int32_t>{20, 105, width, 23}));
    EXPECT_EQ(calls[2].Op, "ForeColor");
    EXPECT_EQ(calls[2].Colour, RGB(0, 0, 0));
    EXPECT_EQ(calls[3].Op, "DrawRect");
    EXPECT_EQ(calls[3].Args, (std::vector<int32_t>{20, 105, width, 25}));
    const int32_t right = 20 + width - 1;
    EXPECT_EQ(calls[4].Op, "TextSize");
    EXPECT_EQ(calls[4].Args, (std::vector<int32_t>{16}));
    EXPECT_EQ(calls[5].Op, "DrawString");
    EXPECT_EQ(calls[5].Text, "Streams: 3");
    EXPECT_EQ(calls[5].Colour, RGB(0, 0, 0));
    EXPECT_EQ((std::vector<int32_t>(calls[5].Args.begin(), calls[5].Args.begin() + 2)),
              (std::vector<int32_t>{24, 120}));
    EXPECT_EQ(calls[6].Op, "ForeColor");
    EXPECT_EQ(calls[6].Colour, RGB(255, 255, 255));
    EXPECT_EQ(calls[7].Op, "DrawString");
    EXPECT_EQ((std::vector<int32_t>(calls[7].Args.begin(), calls[7].Args.begin() + 2)),
              (std::vector<int32_t>{25, 121}));
    EXPECT_EQ(window->LastCount, 3);

    auto shown = Tile()->Shown();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->Width(), 128);
    // Outline: columns 20 and `right`, row 105; the box below the text is red up to row 127.
    EXPECT_EQ(shown->Pixel(20, 110), RGB(0, 0, 0));
    EXPECT_EQ(shown->Pixel(right, 126), RGB(0, 0, 0));
    EXPECT_EQ(shown->Pixel(60, 105), RGB(0, 0, 0));
    EXPECT_TRUE(IsRed(shown->Pixel(21, 127)));
    EXPECT_TRUE(IsRed(shown->Pixel(right - 1, 127)));
    EXPECT_TRUE(IsRed(shown->Pixel(22, 106)));
    EXPECT_FALSE(IsRed(shown->Pixel(19, 120)));
    EXPECT_FALSE(IsRed(shown->Pixel(right + 1, 126)));
    EXPECT_FALSE(IsRed(shown->Pixel(60, 104)));
    // The texts: white with a black copy one pixel up and left, between the box's sides.
    int whiteLeft = 1000, blackLeft = 1000, whites = 0;
    for (int y = 106; y <= 126; ++y) {
        for (int x = 21; x < right; ++x) {
            const Color c = shown->Pixel(x, y);
            if (c == RGB(255, 255, 255)) {
                ++whites;
                whiteLeft = std::min(whiteLeft, x);
            } else if (c == RGB(0, 0, 0)) {
                blackLeft = std::min(blackLeft, x);
            }
        }
    }
    // Over 20 white pixels means the text was drawn, and the black copy must start further left
    // than the white one.
    EXPECT_GT(whites, 20);
    EXPECT_GE(whiteLeft, 25);
    EXPECT_GE(blackLeft, 24);
    EXPECT_LT(blackLeft, whiteLeft);
}

// The badge is drawn only when the row count at tick time differs from LastCount, so a count
// changed and restored between two ticks goes unseen.
TEST_F(BadgeTest, DrawnOnlyWhenTheCountChanges) {
    OpenWindow();
    const auto before = Tile()->Shown();
    // The first tick finds 0 rows with LastCount already 0, so no call reaches the tile and the
    // same picture stays shown.
    EXPECT_TRUE(TickCalls().empty()) << "no rows at the first tick: the tile stays untouched";
    EXPECT_EQ(Tile()->Shown(), before);

    SetRows(10);
    EXPECT_EQ(TickCalls().size(), 8u);
    auto wide = Tile()->Shown();
    // "Streams: 10": L = 11, x = 64 - 33 - 10 = 21, the box spans columns 17 to 115 or more.
    EXPECT_TRUE(IsRed(wide->Pixel(113, 127)));

    EXPECT_TRUE(TickCalls().empty());
    SetRows(2);
    SetRows(10);
    EXPECT_TRUE(TickCalls().empty()) << "a count that changes and changes back draws nothing";

    // Dropping to 1 row draws again, and the narrower badge replaces the wider one instead of
    // being laid over it.
    SetRows(1);
    const auto calls = TickCalls();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[5].Text, "Streams: 1");
    // The earlier, wider badge is gone.
    EXPECT_FALSE(IsRed(Tile()->Shown()->Pixel(113, 127)));

    // Zero rows draw a badge here, unlike at the first tick, because LastCount was 1.
    SetRows(0);
    const auto zero = TickCalls();
    ASSERT_EQ(zero.size(), 8u);
    EXPECT_EQ(zero[5].Text, "Streams: 0");
    EXPECT_EQ(window->LastCount, 0);
}

} // namespace
