#include "MP3Socket.h"

#include "App.h"
#include "BinaryStream.h"
#include "CheckBox.h"
#include "Date.h"
#include "DownloadTimer.h"
#include "Exceptions.h"
#include "FolderItem.h"
#include "ListVas.h"
#include "MainWindow.h"
#include "StaticText.h"
#include "Text.h"
#include "TextArea.h"

#include <algorithm>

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

} // namespace

MP3Socket::MP3Socket() = default;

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
            return;
        }
        if (bin->Length() < current) {
            current = 0;
            NextSong();
            Deref(bin).Close();
            bin = Deref(f).OpenAsBinaryFile(false);
        }
        if (bin) {
            SendNextChunk(*this);
        }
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
        auto& window = Deref(MainWindow::Instance());
        Deref(window.Connected).SetText("Stream Count: " + Str(window.SocketCount()));
        window.conn = window.conn + 1;
        if (window.SocketCount() < Deref(App::Instance()).MaxConnections) {
            window.OpenListeningSocket();
        } else {
            window.AddNew = true;
        }
        song = 2;
        NextSong();
        bin = Deref(f).OpenAsBinaryFile(false);
        bitrate = kChunk;
        AppendLogLine(" has connected");

        auto& list = Deref(window.Playing);
        list.AddRow(RemoteAddress());
        list.Cell(Deref(f).Name(), list.LastIndex, 2);
        list.Cell("0 kbs a sec", list.LastIndex, 3);
        list.Cell(Str(id), list.LastIndex, 4);

        t = std::make_shared<DownloadTimer>();
        t->seconds = 0;
        t->SetPeriod(1000);
        t->id = id;
        t->SetMode(2);
    });
}

void MP3Socket::Event_Error() {
    // A listener closing, a reset and a failed listen all end the same way.
    Silently([&] {
        AppendLogLine(" has disconnected");
        if (t) {
            t->SetMode(0);
        }
        auto& window = Deref(MainWindow::Instance());
        Deref(window.Connected).SetText("Stream Count: " + Str(window.SocketCount()));

        auto& list = Deref(window.Playing);
        const std::string key = Str(id);
        for (int32_t i = 1; i <= list.LastIndex; ++i) {
            if (window.RowKeyIs(i, key)) {
                // Ids repeat after a second StartServer; the first such row goes.
                list.DeleteRow(i);
                break;
            }
        }

        auto& all = window.sock;
        auto self =
            std::find_if(all.begin() + 1, all.end(), [this](const auto& s) { return s.get() == this; });
        if (self != all.end()) {
            all.erase(self);
        }
        Close();
    });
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
    Silently([&] { ChooseNextSong(); });
}

void MP3Socket::ChooseNextSong() {
    auto& window = Deref(MainWindow::Instance());
    auto songs = GetFolderItem("Songs");
    const int32_t n = Deref(songs).Count();

    if (!Deref(window.Randomize).Value()) {
        song = song >= n ? 1 : song + 1;
    } else {
        song = 2 + ToInt32(Rnd() * static_cast<double>(n - 2));
        if (song > n) {
            song = 1; // a folder of one song
        }
    }

    // Hidden entries, subfolders and files that cannot be opened are passed over in folder order,
    // once around the folder at most.
    std::shared_ptr<FolderItem> chosen;
    int32_t candidate = song;
    for (int32_t tries = 0; tries < n; ++tries) {
        auto entry = songs->Item(candidate);
        const bool hidden = Left(Deref(entry).Name(), 1) == ".";
        if (!hidden && !entry->Directory() && entry->OpenAsBinaryFile(false)) {
            chosen = entry;
            break;
        }
        candidate = candidate >= n ? 1 : candidate + 1;
    }
    // No entry at all, or none that streams: song keeps its number, f and the row stay.
    Deref(chosen);
    song = candidate;
    f = chosen;

    auto& list = Deref(window.Playing);
    const std::string key = Str(id);
    for (int32_t i = 1; i <= list.LastIndex; ++i) {
        if (window.RowKeyIs(i, key)) {
            list.Cell(Deref(f).Name(), i, 2);
        }
    }
}

void MP3Socket::AppendLogLine(const std::string& what) {
    auto& log = Deref(Deref(MainWindow::Instance()).Log);
    Date now;
    log.SetText(log.Text() + "[" + now.ShortDate() + " " + now.ShortTime() + "] " + RemoteAddress() + what +
                Chr(13));
}
