#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_CORE
#error "TCPSocketImpl.h is private to framework/core"
#endif

#include "framework/core/OutputQueue.h"
#include "framework/core/Poller.h"
#include "framework/core/TCPSocket.h"
#include "framework/core/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class PortListener;

// Private to the core library: one socket's state. Listening goes through the port's PortListener;
// SendComplete and Error are raised later by SocketEventQueue, never inside a call of the program.
// The bytes on their way out, the writes and their completions are the OutputQueue's; writes made
// while the queue dispatches may be gathered in the loop's shared hold (see OutputQueue.h).
struct TCPSocket::Impl final : OutputSink {
    enum class State { Idle, Listening, Connected, Failed };

    explicit Impl(TCPSocket* socket) : owner(socket) {}
    ~Impl() override;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Takes a connection the port's listener accepted (non-blocking fd), starts watching it and
    // raises Connected.
    void Accepted(int acceptedFd, const std::string& peerAddress);
    // The port's listener closed while this socket waited (the runtime ended).
    void ListenerGone();
    // Raises the owed SendCompletes, then an owed Error; called by SocketEventQueue.
    static void RaiseDue(TCPSocket& socket);
    // Watches for room again after a back-off; called by SocketEventQueue.
    static void ResumeOutput(TCPSocket& socket);

    void Write(const std::string& data);
    void OnReady(Channel::Ready ready);
    void OnReadable();
    // The system timed out waiting for the peer to acknowledge bytes and retries them, backing off.
    bool RetransmittingUnanswered() const;
    void OnWritable();
    // The connection is gone: stop watching it, forget its bytes and owe the program one Error.
    void Fail(int error);
    void OweError(int error);
    // Stops watching the descriptor and closes it.
    void Release();
    // The program closed the socket or dropped it: the bytes it was told are written still go out,
    // from the queue's closing set when the system does not take them at once.
    void CloseConnection();
    bool Watched() const { return channel && channel->Watched(); }
    void WantOutput(bool on);
    void Schedule();
    void StopListening();

    // OutputSink: the system's side of the output queue.
    int64_t Send(const char* bytes, size_t size) override;
    uint64_t FreeRoom() override;
    void WaitForRoom(bool on) override;
    void Failed(int error) override;
    void CompletionsDue() override { Schedule(); }

    TCPSocket* owner;
    State state = State::Idle;
    int32_t port = 0;
    UniqueFd fd;
    std::optional<Channel> channel; // fd in the queue's poller, while connected
    PortListener* listener = nullptr;
    std::string remoteAddress;
    int32_t lastError = 0;
    // Bumped by Close and Listen: events owed to an earlier life of the socket are dropped.
    uint64_t generation = 0;

    std::string kept; // the peer's latest bytes, at most kKeptBytes
    OutputQueue output{*this};
    int watchFailure = 0;         // the system would not watch for room: the connection ends
    bool peerDoneSending = false; // the peer shut its side down: no more input, output goes on
    int refusedWakes = 0;         // reported writable, then refused every byte (the system short of memory)
    int sendBuffer = kFirstSendBuffer; // what the system was asked to buffer for this connection
    // Since bytes began to wait (refused, or held back while room was short), or since the last
    // measure: when, and the queue's sent bytes then.
    std::chrono::steady_clock::time_point fillMeasuredFrom{};
    uint64_t sentWhenFilled = 0;
    // A connection starts with a small send buffer, so a listener paced by its player is fed a few
    // seconds ahead, not tens; one that reads far faster than any stream plays grows it.
    static constexpr int kFirstSendBuffer = 32 * 1024;
    static constexpr int kLargestSendBuffer = 256 * 1024;
    static constexpr std::chrono::milliseconds kFastReaderWhile{200};
    static constexpr double kFastReaderBytesPerSecond = 1024.0 * 1024.0; // 40 x a 192 kbps stream
    void StartFillMeasure(std::chrono::steady_clock::time_point now);
    void GrowSendBufferForAFastReader();
    bool errorDue = false;
    bool scheduled = false;

    static constexpr size_t kKeptBytes = 64 * 1024;
    static constexpr uint64_t kRoomMargin = 4 * 1024; // kept back from the free space a hold may fill
    static constexpr int kBatchEvents = 64;           // SendCompletes of one socket raised in one go
};
