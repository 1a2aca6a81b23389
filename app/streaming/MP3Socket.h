#pragma once

#include "framework/core/TCPSocket.h"

#include <cstdint>
#include <memory>
#include <string>

class BinaryStream;
class DownloadTimer;
class FolderItem;
class ListCell;
class Timer;

// One listener of the server. It starts as a listening socket, accepts one connection, answers the
// listener's first bytes with the ICY header and then streams the songs of the Songs folder in
// writes of 2048 bytes, each completed write triggering the next, until the listener goes away.
// Every operation ends silently at the first failure: a broken song or listener touches nothing else.
class MP3Socket : public TCPSocket {
  public:
    // The Songs folder entry being streamed.
    std::shared_ptr<FolderItem> f;
    // The open stream on f; nil when f cannot be opened (the stream is then silent).
    std::shared_ptr<BinaryStream> bin;
    // Chunk size in bytes, set when the connection is accepted.
    int32_t bitrate = 0;
    // Bytes asked for from the current song so far; 64 bits so that songs of any size stream whole.
    int64_t current = 0;
    // The ICY header has been written.
    bool sent = false;
    // Unique for the life of the process (the connection counter restarts when the server does);
    // its decimal text is the hidden key column of the listener's row.
    int64_t id = 0;
    // Number (from 1) of the current entry of the Songs folder.
    int32_t song = 0;
    // Seconds counter for the rate; nil while the socket only listens.
    std::shared_ptr<DownloadTimer> t;
    // Bytes counted for the rate since the last reset.
    int32_t BytesSent = 0;

    MP3Socket();
    ~MP3Socket() override;

    void Event_SendComplete(bool userAborted) override;
    void Event_DataAvailable() override;
    void Event_Connected() override;
    void Event_Error() override;
    // Reads the next chunk of the current song and writes it to s (always this socket).
    void SendNextChunk(TCPSocket& s);
    // Chooses the next song (folder order or at random) into f and shows it in the listener's row.
    // Entries that cannot stream (hidden, not a regular file, unreadable, empty) are passed over.
    void NextSong();

    // The listener's row in the main window's list; nil before the connection and after the drop.
    const std::shared_ptr<ListCell>& Row() const { return row_; }

    // The ICY response header as written to every listener.
    static std::string Header(const std::string& serverName);
    // The reply to a listener when nothing in the Songs folder can be played.
    static std::string NothingToPlayReply();

    // How long an accepted connection may stay without asking before it is let go.
    static constexpr int32_t kSilentConnectionTimeoutMs = 15000;
    // The timeout in use; a test may shorten it before it connects.
    static inline int32_t SilentConnectionTimeoutMs = kSilentConnectionTimeoutMs;

    // True while the socket waits for its connection (not yet accepted, not failed or dropped).
    bool Listening() const;

  private:
    // NextSong that tells whether it chose a song; its open stream then waits in chosen_.
    bool PickNextSong();
    bool ChooseNextSong();
    std::shared_ptr<BinaryStream> TakeChosenStream();
    // Lets the listener go: log line (with the reason for a failure), timer stopped, count, row and
    // socket gone, and the socket owed while the server was full opened. Once only.
    void Drop(const std::string& reason = "");
    // Lets the connection go unless it has asked for its stream in time.
    void StartAskTimer(int32_t periodMs);
    // The listener's row in the main window's list: the current song shown in it; the row deleted.
    // Both reach the row the socket holds, whatever rows came and went before it.
    void ShowSongInRow();
    void DeleteRow();
    // Takes the socket out of the main window's sockets and closes it.
    void LeaveServer();
    // Appends "[date time] " and text as one line of the main window's log.
    void AppendLogLine(const std::string& text);

    std::shared_ptr<BinaryStream> chosen_;
    // The listener's row in the main window's list, held so that it is reached without a search.
    std::shared_ptr<ListCell> row_;
    // Lets a connection go that never asks for its stream.
    std::shared_ptr<Timer> dropTimer_;
    bool accepted_ = false;
    bool dropped_ = false;
};
