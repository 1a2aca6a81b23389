#include "app/streaming/MP3Socket.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/streaming/DownloadTimer.h"
#include "framework/core/BinaryStream.h"
#include "framework/core/Date.h"
#include "framework/core/Exceptions.h"
#include "framework/core/FolderItem.h"
#include "framework/core/FolderListing.h"
#include "framework/core/Text.h"
#include "framework/core/Timer.h"
#include "framework/gui/CheckBox.h"
#include "framework/gui/StaticText.h"
#include "framework/gui/TextArea.h"
#include "widgets/ListCell.h"
#include "widgets/ListVas.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <set>
#include <utility>

namespace {

// Tells stderr what a step swallowed and where, once per kind of fault and place, so that a fault
// in the field leaves a trace and a storm of the same one does not flood the output.
void Trace(const char* function, unsigned line, const std::string& kind, const std::string& what) {
    static std::set<std::string> told;
    const std::string where = "MP3Socket::" + std::string(function) + " line " + std::to_string(line);
    if (told.insert(where + kind).second) {
        std::fprintf(stderr, "Vellisk: %s ended at a fault: %s: %s (each such fault is told once)\n",
                     where.c_str(), kind.c_str(), what.c_str());
        std::fflush(stderr);
    }
}

// A listener that misbehaves, a song that vanishes or a nil object ends only the step it broke:
// the socket keeps what the steps before had set, and nothing reaches the other listeners.
// The place is the caller's (the compilers' builtins that std::source_location rests on, which the
// fuzzing build's clang lacks).
template <class F>
void Silently(F&& steps, const char* function = __builtin_FUNCTION(),
              unsigned line = __builtin_LINE()) noexcept {
    try {
        steps();
    } catch (const std::exception& e) {
        try {
            Trace(function, line, ExceptionKind(e), e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            Trace(function, line, "unknown exception", "");
        } catch (...) {
        }
    }
}

const int32_t kChunk = 2048;
// How long a listener with nothing to play has to ask (and be told so) before it is let go: long
// enough for a busy machine to hand over a request sent right after the connection.
const int32_t kNothingToPlayGraceMs = 2000;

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

std::string MP3Socket::NothingToPlayReply() {
    const std::string eol = Chr(13) + Chr(10);
    // A refusal that players take as "no stream here", so they stop instead of asking again.
    return "HTTP/1.0 503 Service Unavailable" + eol + "Content-Length: 0" + eol + eol;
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
            // With no song to play the listener is refused, and let go once the refusal is out.
            Write(bin ? Header(Deref(App::Instance()).ServerName) : NothingToPlayReply());
            sent = true;
            if (dropTimer_) {
                dropTimer_->SetMode(0);
            }
        }
    });
}

void MP3Socket::Event_Connected() {
    Silently([&] {
        accepted_ = true;
        // Should a later step fail, a connection that never asks is still let go in time.
        StartAskTimer(SilentConnectionTimeoutMs);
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

        // With nothing to play there is nothing to wait for: a short grace, then it goes.
        StartAskTimer(bin ? SilentConnectionTimeoutMs : kNothingToPlayGraceMs);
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
        // A listener closing and a reset end the same way; any other failure is named.
        const int32_t code = LastErrorCode();
        const bool left = code == 0 || code == ENOTCONN || code == ECONNRESET || code == EPIPE;
        Drop(left ? "" : LastErrorText());
    });
}

bool MP3Socket::Listening() const {
    return !accepted_ && !dropped_ && LastErrorCode() == 0;
}

void MP3Socket::StartAskTimer(int32_t periodMs) {
    if (dropTimer_) {
        dropTimer_->SetMode(0);
    }
    std::weak_ptr<TCPSocket> self = weak_from_this();
    dropTimer_ = std::make_shared<Timer>();
    dropTimer_->On.Action = [self] {
        if (auto s = self.lock()) {
            auto& socket = static_cast<MP3Socket&>(*s);
            // A listener that has asked is never timed out, however slowly it reads.
            if (!socket.sent) {
                socket.Drop();
            }
        }
    };
    dropTimer_->SetPeriod(periodMs);
    dropTimer_->SetMode(1);
}

void MP3Socket::Drop(const std::string& reason) {
    if (dropped_) {
        return;
    }
    dropped_ = true;
    Silently([&] {
        AppendLogLine(RemoteAddress() + " has disconnected" + (reason.empty() ? "" : ": " + reason));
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
        // The socket owed while the server was full opens now, not at the next tick, so the next
        // listener is not refused in between.
        if (window.AddNew && window.SocketCount() < Deref(App::Instance()).MaxConnections) {
            window.conn = window.conn + 1;
            window.OpenListeningSocket();
            window.AddNew = false;
        }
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
        // One buffer for every listener's chunks (each read replaces it): the socket copies what it
        // is given.
        static std::string bytes;
        // A song that cannot be read further ends where it broke, as if it ended there: its stream
        // is closed, so its length is 0 at the next SendComplete. One that gives no byte at all is
        // passed over at once, once around the folder at most; a listener for whom nothing can be
        // read is let go rather than kept connected with nothing coming.
        for (int32_t unread = 0;; ++unread) {
            try {
                Deref(bin).Read(bitrate, bytes);
                break;
            } catch (const IOException&) {
                const bool gaveBytes = bin->Position() > 0;
                bin->Close();
                if (gaveBytes) {
                    break;
                }
            }
            current = 0;
            const bool another = unread < Deref(GetFolderItem("Songs")).Count() && PickNextSong();
            bin = another ? TakeChosenStream() : nullptr;
            if (!bin) {
                Drop();
                return;
            }
        }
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
    // The folder as last read; it is read again only when it changed, so songs added or removed
    // while serving are seen at the next choice, and a choice in an unchanged folder of thousands
    // of entries costs about what it costs in one of ten.
    const auto songs = GetFolderItem("Songs");
    const auto listing = Deref(songs).Listing();
    const int32_t n = listing->Count();
    const auto& files = listing->Files();
    chosen_.reset();

    // An entry streams when it was a visible, non-empty regular file at the reading and still opens
    // with bytes to read (it may have changed since); its open stream is kept for the caller. Pipes,
    // devices and sockets are refused by the open without waiting.
    auto streams = [&](int32_t i) {
        if (!listing->IsFile(i)) {
            return false;
        }
        auto stream = songs->Child(listing->Name(i))->OpenAsBinaryFile(false);
        if (!stream || stream->Length() <= 0) {
            return false;
        }
        chosen_ = std::move(stream);
        return true;
    };
    // The first entry from `from` on that streams, in folder order once around the folder; 0 for none.
    auto firstFrom = [&](int32_t from) {
        const auto at = std::lower_bound(files.begin(), files.end(), from);
        for (auto i = at; i != files.end(); ++i) {
            if (streams(*i)) {
                return *i;
            }
        }
        for (auto i = files.begin(); i != at; ++i) {
            if (streams(*i)) {
                return *i;
            }
        }
        return 0;
    };
    auto following = [n](int32_t i) { return i >= n ? 1 : i + 1; };
    auto randomPick = [n] {
        const int32_t pick = 2 + ToInt32(Rnd() * static_cast<double>(n - 2));
        return pick > n ? 1 : pick; // a folder of one song
    };

    int32_t found = 0;
    if (!Deref(window.Randomize).Value()) {
        song = following(song);
        found = firstFrom(song);
    } else {
        // At random among the entries a pick may land on (never the first or the last entry of the
        // folder) that stream, each as likely as the others whatever lies between them; one that no
        // longer opens is left out and the pick made again among the rest.
        const int32_t lo = std::min(2, n);
        const int32_t hi = std::max(lo, n - 1);
        const auto first = std::lower_bound(files.begin(), files.end(), lo);
        std::vector<int32_t> left(first, std::upper_bound(first, files.end(), hi));
        while (found == 0 && !left.empty()) {
            const auto count = static_cast<int32_t>(left.size());
            const int32_t k = std::clamp(ToInt32(Rnd() * static_cast<double>(count)), 0, count - 1);
            if (streams(left[static_cast<size_t>(k)])) {
                found = left[static_cast<size_t>(k)];
            } else {
                left[static_cast<size_t>(k)] = left.back();
                left.pop_back();
            }
        }
        // None: folder order from a pick, as from any entry that cannot stream.
        if (found == 0) {
            song = randomPick();
            found = firstFrom(following(song));
        }
    }
    if (found == 0) {
        return false; // song keeps its number, f and the row stay
    }
    song = found;
    f = songs->Child(listing->Name(found));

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
