#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_CORE
#error "TCPSocketImpl.h is private to framework/core"
#endif

#include "framework/core/Poller.h"
#include "framework/core/TCPSocket.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

class PortListener;

// Private to the core library: one socket's state. Listening goes through the port's PortListener;
// SendComplete and Error are raised later by SocketEventQueue, never inside a call of the program.
//
// Writes made while the queue dispatches are held and handed to the system together when the
// socket's batch of events or the dispatch ends (or when the held bytes reach kHeldBytes), so a
// socket streaming 2048-byte writes costs one send per batch rather than one per write. The hold is
// the queue's, shared by all sockets one at a time. A held write counts as taken: its SendComplete
// is owed at once, in order after the writes before it. So a write is held only while the system
// has room for all the held bytes: a listener that reads slowly fills its buffer with writes that
// go straight on, and keeps at most the refused part of one write, not the tail of a hold. Held
// bytes the system still refuses wait for room like any others; no write is held while bytes wait.
struct TCPSocket::Impl {
    enum class State { Idle, Listening, Connected, Failed };

    explicit Impl(TCPSocket* socket) : owner(socket) {}
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Takes a connection the port's listener accepted (non-blocking fd), starts watching it and
    // raises Connected.
    void Accepted(int acceptedFd, const std::string& peerAddress);
    // The port's listener closed while this socket waited (the runtime ended).
    void ListenerGone();
    // Raises the owed SendCompletes, then an owed Error; called by SocketEventQueue.
    static void RaiseDue(TCPSocket& socket);

    void Write(const std::string& data);
    void OnReady(Channel::Ready ready);
    void OnReadable();
    void OnWritable();
    // Hands the held bytes, or else the queued ones, to the system; false after a failure.
    bool Flush();
    bool FlushHold();
    // Whether the system has room for this many bytes: asks it when the known room is short, until an
    // answer in this batch of events is too little.
    bool HasRoomFor(uint64_t bytes);
    // Hands bytes to the system until it refuses more: how many it took, or -1 after a failure
    // (the socket has then failed and owes its Error).
    int64_t SendWhatFits(const char* bytes, size_t size);
    // The connection is gone: stop watching it and owe the program one Error.
    void Fail(int error);
    void OweError(int error);
    // Before the program closes the socket: hands the held bytes (reported taken) to the system,
    // as far as it takes them without waiting.
    void SendHeld();
    // Stops watching the descriptor and closes it.
    void Release();
    bool Watched() const { return channel && channel->Watched(); }
    bool WantsOutput() const { return channel && channel->WantsOutput(); }
    void WantOutput(bool on);
    // Counts the writes whose bytes are all handed to the system, and schedules their SendComplete.
    void Settle();
    void Schedule();
    void StopListening();

    TCPSocket* owner;
    State state = State::Idle;
    int32_t port = 0;
    int fd = -1;
    std::optional<Channel> channel; // fd in the queue's poller, while connected
    bool holding = false;           // has the queue's hold
    PortListener* listener = nullptr;
    std::string remoteAddress;
    int32_t lastError = 0;
    // Bumped by Close and Listen: events owed to an earlier life of the socket are dropped.
    uint64_t generation = 0;

    std::string kept; // the peer's latest bytes, at most kKeptBytes
    std::string out;  // bytes the system did not take yet, from outOffset on
    size_t outOffset = 0;
    uint64_t queuedTotal = 0;
    uint64_t sentTotal = 0;
    uint64_t takenTotal = 0;        // sentTotal, or beyond it by the held bytes
    uint64_t room = 0;              // what the system takes without refusing: half its free space when
                                    // last asked, less what it took since
    bool roomShort = false;         // asked in this batch and found too little: writes go straight on
    std::deque<uint64_t> writeEnds; // queuedTotal at the end of each write not yet complete
    int64_t dueCompletions = 0;
    bool errorDue = false;
    bool scheduled = false;

    static constexpr size_t kKeptBytes = 64 * 1024;
    static constexpr uint64_t kHeldBytes = 64 * 1024;
    static constexpr size_t kKeptCapacity = 4 * 1024; // an empty queue keeps at most this much
    static constexpr int kBatchEvents = 64;           // SendCompletes of one socket raised in one go
};
