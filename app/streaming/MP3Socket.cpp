#include "app/streaming/MP3Socket.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/streaming/DownloadTimer.h"
#include "framework/core/BinaryStream.h"
#include "framework/core/Date.h"
#include "framework/core/Exceptions.h"
#include "framework/core/FolderItem.h"
#include "framework/core/Text.h"
#include "framework/core/Timer.h"
#include "framework/gui/CheckBox.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/TextArea.h"
#include "widgets/ListCell.h"
#include "widgets/ListVas.h"

#include <algorithm>
#include <utility>

namespace {

// A listener that misbehaves, a song that vanishes or a nil object ends only the step it broke:
// the socket keeps what the steps before had set, and nothing reaches the other listeners.
template <class F> void Silently(F&& steps) noexcept {
    try {
        steps();
    } catch (...) {
    }
}

const int32_t kChunk = 2048;
// How long a listener with nothing to play is kept before it is let go.
const int32_t kNothingToPlayGraceMs = 500;

} // namespace

MP3Socket::MP3Socket() {
    // Never restarted, so that two sockets never share a row key, whatever the server did meanwhile.
    static int64_t lastId = 0;
    id = ++lastId;
}

MP3Socket::~MP3Socket() = default;

std::string MP3Socket::Header(const std::string& serverName) {
    const std::string eol = Chr(13) + Chr(10);
    return "ICY 200 OK" + eol +                                        //
           "icy-notice1: Vellisk MP3Server" + eol +                    //
           "icy-name: " + serverName + " [Powered by Vellisk]" + eol + //
           "icy-genre: misc" + eol +                                   //
           "icy-url:http://vellisk.example/" + eol +                   //
           "content-type:audio/mpeg" + eol +                           //
           "icy-pub:1" + eol +                                         //
           "icy-metaint:0" + eol +                                     //
           "icy-br:192" + eol +                                        //
           eol; // players read the header up to its empty line
}

void MP3Socket::Event_SendComplete(bool /*userAborted*/) {
    Silently([&] {
        if (!bin) {
            // No song could be had for this listener: its header is out, so it is let go.
            Drop();
            return;
        }
        if (bin->Length() < current) {
            current = 0;
            const bool chosen = PickNextSong();
            Deref(bin).Close();
            bin = chosen ? TakeChosenStream() : nullptr;
            if (!bin) {
                // The folder has nothing left that streams: the listener goes instead of hanging.
                Drop();
                return;
            }
        }
        SendNextChunk(*this);
    });
}

void MP3Socket::Event_DataAvailable() {
    // The request is never read: whatever the listener sends, it gets the header once.
    Silently([&] {
        if (!sent) {
            Write(Header(Deref(App::Instance()).ServerName));
            sent = true;
        }
    });
}

void MP3Socket::Event_Connected() {
    Silently([&] {
        accepted_ = true;
        auto& window = Deref(MainWindow::Instance());
        Deref(window.Connected).SetText("Stream Count: " + Str(window.SocketCount()));
        window.conn = window.conn + 1;
        if (window.SocketCount() < Deref(App::Instance()).MaxConnections) {
            window.OpenListeningSocket();
        } else {
            window.AddNew = true;
        }
        song = 2;
        bin = PickNextSong() ? TakeChosenStream() : nullptr;
        bitrate = kChunk;
        AppendLogLine(RemoteAddress() + " has connected");

        auto& list = Deref(window.Playing);
        list.AddRow(RemoteAddress());
        row_ = list.CellData.back();
        list.Cell(bin ? Deref(f).Name() : "", *row_, 2);
        list.Cell("0 kbs a sec", *row_, 3);
        list.Cell(std::to_string(id), *row_, 4);

        t = std::make_shared<DownloadTimer>();
        t->seconds = 0;
        t->SetPeriod(1000);
        t->id = id;
        t->SetMode(2);

        if (!bin) {
            // Nothing to play (or no descriptor left for the song): the header goes out if the
            // listener asks at once, and the listener is let go within a second either way.
            std::weak_ptr<TCPSocket> self = weak_from_this();
            dropTimer_ = std::make_shared<Timer>();
            dropTimer_->On.Action = [self] {
                if (auto s = self.lock()) {
                    static_cast<MP3Socket&>(*s).Drop();
                }
            };
            dropTimer_->SetPeriod(kNothingToPlayGraceMs);
            dropTimer_->SetMode(1);
        }
    });
}

void MP3Socket::Event_Error() {
    Silently([&] {
        if (!accepted_) {
            // Only a listen that failed gets here before a connection: say which port and why.
            AppendLogLine("Port " + Str(Port()) + " could not be opened: " + LastErrorText());
            LeaveServer();
            return;
        }
        // A listener closing and a reset end the same way.
        Drop();
    });
}

void MP3Socket::Drop() {
    if (dropped_) {
        return;
    }
    dropped_ = true;
    Silently([&] {
        AppendLogLine(RemoteAddress() + " has disconnected");
        if (t) {
            t->SetMode(0);
        }
        if (dropTimer_) {
            dropTimer_->SetMode(0);
        }
        auto& window = Deref(MainWindow::Instance());
        Deref(window.Connected).SetText("Stream Count: " + Str(window.SocketCount()));

        DeleteRow();
        LeaveServer();
    });
}

void MP3Socket::LeaveServer() {
    auto& all = Deref(MainWindow::Instance()).sock;
    auto self = std::find_if(all.begin() + 1, all.end(), [this](const auto& s) { return s.get() == this; });
    if (self != all.end()) {
        all.erase(self);
    }
    Close();
}

void MP3Socket::SendNextChunk(TCPSocket& s) {
    Silently([&] {
        if (BytesSent > 100000000) {
            Deref(t).seconds = 0;
            BytesSent = 0;
        } else {
            BytesSent = BytesSent + bitrate;
        }
        const std::string bytes = Deref(bin).Read(bitrate);
        current = current + bitrate;
        s.Write(bytes);
    });
}

void MP3Socket::NextSong() {
    PickNextSong();
}

bool MP3Socket::PickNextSong() {
    bool chosen = false;
    Silently([&] { chosen = ChooseNextSong(); });
    return chosen;
}

std::shared_ptr<BinaryStream> MP3Socket::TakeChosenStream() {
    return std::exchange(chosen_, nullptr);
}

bool MP3Socket::ChooseNextSong() {
    auto& window = Deref(MainWindow::Instance());
    // One reading of the folder per choice: songs added or removed while serving are seen at the
    // next choice, and a folder of thousands of entries costs one listing, not one per entry.
    const auto songs = GetFolderItem("Songs");
    const auto names = Deref(songs).ItemNames();
    const auto n = static_cast<int32_t>(names.size()) - 1;
    chosen_.reset();

    // An entry streams when it is visible, a regular file that opens and not empty; its open stream
    // is kept for the caller. Pipes, devices and sockets are refused by the open without waiting.
    auto streams = [&](int32_t i) {
        if (i < 1 || i > n || Left(names[static_cast<size_t>(i)], 1) == ".") {
            return false;
        }
        auto stream = songs->Child(names[static_cast<size_t>(i)])->OpenAsBinaryFile(false);
        if (!stream || stream->Length() <= 0) {
            return false;
        }
        chosen_ = std::move(stream);
        return true;
    };
    auto following = [n](int32_t i) { return i >= n ? 1 : i + 1; };
    auto randomPick = [n] {
        const int32_t pick = 2 + ToInt32(Rnd() * static_cast<double>(n - 2));
        return pick > n ? 1 : pick; // a folder of one song
    };

    bool found = false;
    if (!Deref(window.Randomize).Value()) {
        song = following(song);
        found = streams(song);
    } else {
        // A pick that lands on an entry that cannot stream picks again at random, as many times as
        // the folder has entries, so a block of such entries does not favour the song after it.
        song = randomPick();
        found = streams(song);
        for (int32_t again = 0; again < n && !found; ++again) {
            song = randomPick();
            found = streams(song);
        }
    }
    // Then the entries after it in folder order, once around the folder at most.
    int32_t candidate = song;
    for (int32_t step = 1; step < n && !found; ++step) {
        candidate = following(candidate);
        found = streams(candidate);
    }
    if (!found) {
        return false; // song keeps its number, f and the row stay
    }
    song = candidate;
    f = songs->Child(names[static_cast<size_t>(candidate)]);

    ShowSongInRow();
    return true;
}

void MP3Socket::ShowSongInRow() {
    if (!row_) {
        return; // a new listener's first song: its row is made afterwards
    }
    Deref(Deref(MainWindow::Instance()).Playing).Cell(Deref(f).Name(), *row_, 2);
}

void MP3Socket::DeleteRow() {
    if (!row_) {
        return;
    }
    Deref(Deref(MainWindow::Instance()).Playing).DeleteRow(*row_);
    row_.reset();
}

void MP3Socket::AppendLogLine(const std::string& text) {
    auto& log = Deref(Deref(MainWindow::Instance()).Log);
    Date now;
    log.AppendText("[" + now.ShortDate() + " " + now.ShortTime() + "] " + text + Chr(13));
}
