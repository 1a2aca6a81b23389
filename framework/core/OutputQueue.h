#pragma once

// The sockets' own output path; public only so it can be tested without sockets.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

class OutputQueue;

// Where an OutputQueue's bytes go and whom it tells: the system and the socket, or a fake in tests.
class OutputSink {
  public:
    virtual ~OutputSink() = default;
    // Hands bytes over: how many were taken (fewer than `size`, or 0, once the sink refuses more for
    // now), or -errno after a failure.
    virtual int64_t Send(const char* bytes, size_t size) = 0;
    // What the sink would take now without refusing; asked only when the known room is short.
    virtual uint64_t FreeRoom() = 0;
    // Bytes wait for room (on) or none wait any more (off).
    virtual void WaitForRoom(bool on) = 0;
    // A hand-over failed; the queue is empty and ignores writes from now on.
    virtual void Failed(int error) = 0;
    // Writes were completed: TakeCompletion has something to give.
    virtual void CompletionsDue() = 0;
};

// The hold every queue of one loop shares, one queue at a time: writes made while the loop
// dispatches gather here and go to the sink in one hand-over. Taking it for another queue first
// hands the holder's bytes over.
class SharedHold {
  public:
    SharedHold() = default;
    ~SharedHold();
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;

    const OutputQueue* Holder() const { return holder_; }
    // Hands the holder's bytes over, if there is a holder.
    void Flush();

  private:
    friend class OutputQueue;
    std::string bytes_;
    OutputQueue* holder_ = nullptr;
};

// One connection's bytes on their way out, its writes and the completions they earn.
//
// Counts, in bytes since the queue was last cleared:
//   sent <= taken <= queued
//   queued - sent  == the held bytes + the waiting bytes (nothing unsent is anywhere else)
//   taken - sent   <= kHeldBytes: bytes counted taken but not yet sent are held ones, in the hold
//                     or first among the waiting bytes: refused from a hold, or counted taken when
//                     the sink reported room for them (TakeWaitingIfRoom)
// Holding:
//   - the hold belongs to at most one queue; a holding queue has no waiting bytes, its held bytes
//     are exactly taken - sent, and queued == taken
//   - a write is held only while nothing waits and the sink has room for all held bytes, so a
//     slow sink keeps at most the refused part of one hold, never a growing tail of it
//   - a write that does not fit the hold or the room leaves with the held bytes in one hand-over;
//     writes after it in the batch wait for room, unless the room known is enough to hold them
//   - waiting bytes that all count as taken move into the hold at the next held write, and leave
//     with it
//   - the room is asked only when the room known is short, it was not found short in this batch,
//     and bytes were handed over since it was last asked
// Writes and completions:
//   - the end of every incomplete write (queued when it was made) is kept in order, each one
//     > taken and <= queued
//   - a write is complete once its end <= taken; its completion is then owed, in write order
// The queue never waits: it hands over what the sink takes and keeps the rest.
class OutputQueue {
  public:
    static constexpr uint64_t kHeldBytes = 64 * 1024;
    static constexpr size_t kKeptCapacity = 4 * 1024; // an empty queue keeps at most this much

    explicit OutputQueue(OutputSink& sink) : sink_(sink) {}
    ~OutputQueue();
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    // Takes one write. With `hold` (the loop is dispatching), its bytes may be gathered there and
    // count as taken at once; otherwise they go straight to the sink when nothing waits before them.
    void Write(std::string_view bytes, SharedHold* hold);
    // Hands the held bytes, or else the waiting ones, to the sink; false after a failure.
    bool Flush();
    // A new batch of events: the sink may be asked for its room again, unless nothing left since
    // it was last asked.
    void NewBatch() {
        roomShort_ = false;
        handedOver_ = false;
    }
    // The sink reports room while bytes wait: asks how much, and if all that waits fits, counts it
    // taken (its writes complete) without handing it over; it leaves with the writes those
    // completions bring, in one hand-over. False when nothing was counted: nothing waits, it was
    // taken already, or the room is short.
    bool TakeWaitingIfRoom();
    // Takes one owed completion; false when none is owed.
    bool TakeCompletion();
    int64_t CompletionsOwed() const { return due_; }

    bool Holding() const { return hold_ != nullptr; }
    bool Waiting() const { return pending_.size() > offset_; }
    bool Failed() const { return failed_; }
    uint64_t Queued() const { return queued_; }
    uint64_t Taken() const { return taken_; }
    uint64_t Sent() const { return sent_; }

    // The bytes the sink has not taken yet, in order; the queue is cleared.
    std::string TakeUnsent();
    // Forgets every byte, write and owed completion, and lets the hold go.
    void Clear();

  private:
    friend class SharedHold;
    bool FlushHold();
    // Hands bytes over until the sink refuses: how many it took, or -1 after a failure.
    int64_t SendWhatFits(const char* bytes, size_t size);
    bool HasRoomFor(uint64_t bytes);
    // Waiting bytes that all count as taken go into the hold, ahead of the next write.
    void HoldTakenWaiting(SharedHold& hold);
    void TakeHold(SharedHold& hold);
    void Settle();
    void SetWaiting();
    void Fail(int error);
    void EndHold();
    void CheckInvariants() const;

    OutputSink& sink_;
    SharedHold* hold_ = nullptr; // the hold, while this queue has it
    std::string pending_;        // bytes waiting for room, from offset_ on
    size_t offset_ = 0;
    uint64_t queued_ = 0;
    uint64_t sent_ = 0;
    uint64_t taken_ = 0;
    uint64_t room_ = 0;        // what the sink takes without refusing: as last asked, less what it took since
    bool roomShort_ = false;   // asked (in this batch) and found too little
    bool roomFresh_ = false;   // asked, and nothing handed over since: asking again tells nothing new
    bool handedOver_ = false;  // the sink took bytes in this batch
    bool waitingTold_ = false; // what the sink was last told about waiting
    bool failed_ = false;
    std::deque<uint64_t> writeEnds_; // queued_ at the end of each incomplete write
    int64_t due_ = 0;
};
