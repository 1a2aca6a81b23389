// The main window's one-second tick.
#include "app/MainWindow.h"

#include "app/App.h"
#include "app/streaming/DownloadTimer.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/Exceptions.h"
#include "framework/core/Text.h"
#include "framework/gui/BevelButton.h"
#include "framework/gui/DockItem.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/Picture.h"
#include "framework/gui/StaticText.h"
#include "widgets/ListVas.h"
#include "widgets/Pictures.h"
#include "widgets/TopWindow.h"

#include <algorithm>

namespace {

std::string TwoDigits(int32_t v) {
    std::string digits = Str(v);
    if (v < 10) {
        digits.insert(0, 1, '0');
    }
    return digits;
}

} // namespace

void MainWindow::Timer1_Action() {
    if (Deref(BevelButton2).Value()) {
        UpdateRates();
    }

    auto& list = Deref(Playing);
    Deref(Connected).SetText("Stream Count: " + Str(list.LastIndex));

    AdvanceClock();
    Deref(RunningTime).SetText(RunningTimeText());

    if (AddNew && SocketCount() < Deref(App::Instance()).MaxConnections) {
        Deref(Canvas1).ReDraw();
        conn = conn + 1;
        OpenListeningSocket();
        AddNew = false;
    }

    if (LastCount != list.LastIndex) {
        LastCount = list.LastIndex;
        DrawDockBadge();
    }
}

void MainWindow::UpdateRates() {
    auto& list = Deref(Playing);
    list.NoRedraw = true;
    for (size_t i = 1; i < sock.size(); ++i) {
        auto& s = Deref(sock[i]);
        if (!s.t) {
            continue; // still listening
        }
        // In its first second, and the second after each reset, a socket has no rate yet.
        if (s.t->seconds == 0) {
            continue;
        }
        if (const auto& row = s.Row()) {
            const int32_t rate = ToInt32(s.BytesSent / 1000.0 / s.t->seconds);
            list.Cell(Str(rate) + " k per second", *row, 3);
        }
    }
    list.NoRedraw = false;
    list.redraw();
}

void MainWindow::AdvanceClock() {
    if (seconds >= 59) {
        seconds = 0;
        if (minutes >= 59) {
            minutes = 0;
            if (hours >= 23) {
                hours = 0;
                days = days + 1;
            } else {
                hours = hours + 1;
            }
        } else {
            minutes = minutes + 1;
        }
    } else {
        seconds = seconds + 1;
    }
}

std::string MainWindow::RunningTimeText() const {
    std::string text = "Running Time: ";
    if (days > 0) {
        text += Str(days) + " days ";
    }
    text += TwoDigits(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(seconds);
    return text + " | Total Connections: " + Str(conn - 1);
}

void MainWindow::DrawDockBadge() {
    auto& tile = Deref(Deref(App::Instance()).DockItem());
    tile.ResetIcon();
    // A tile picture that cannot be loaded leaves the badge as it is; it is not drawn here anyway.
    if (auto icon = dockitem1()) {
        icon->SetTransparent(1);
    }

    const std::string s = "Streams: " + Str(LastCount);
    const int32_t L = Len(s);
    auto& g = Deref(tile.Graphics());
    const int32_t half = ToInt32(g.Width() / 2.0);
    int32_t x = half - 3 * L - 10;
    // 9 pixels a character is too little for the font's digits: the box grows with the text (its
    // width, the white copy's pixel and a red pixel before the outline), and moves left as far as the
    // tile needs.
    const int32_t boxWidth = std::max(9 * L, 4 + g.StringWidth(s, 16) + 1 + 2);
    x -= std::clamp(x - 4 + boxWidth - g.Width(), 0, std::max(x - 4, 0));
    g.SetForeColor(RGB(155, 50, 50));
    g.FillRect(x - 4, 105, boxWidth, 23);
    g.SetForeColor(RGB(0, 0, 0));
    g.DrawRect(x - 4, 105, boxWidth, 25);
    g.SetTextSize(16);
    g.DrawString(s, x, 120, 0, false);
    g.SetForeColor(RGB(255, 255, 255));
    g.DrawString(s, x + 1, 121, 0, false);
    tile.UpdateNow();
}
