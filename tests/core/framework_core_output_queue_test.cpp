// OutputQueue against a scripted sink, without sockets: the shared hold, flushing it, a sink that
// takes part of a write, refuses (would block) or fails, and closing with bytes held or waiting.
// After every step: the sink got a prefix of what was written, in order, and a write's completion
// was owed only once all its bytes were in the sink or in the hold.
#include "framework/core/OutputQueue.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class ScriptedSink : public OutputSink {
  public:
    uint64_t budget = UINT64_MAX; // bytes it still takes before refusing
    int failWith = 0;             // the next Send fails with this errno
    uint64_t room = UINT64_MAX;   // what FreeRoom says
    std::string received;
    bool waiting = false;
    int failed = 0;
    int roomAsked = 0;
    int sends = 0;

    int64_t Send(const char* bytes, size_t size) override {
        ++sends;
        if (failWith != 0) {
            return -std::exchange(failWith, 0);
        }
        const uint64_t n = std::min<uint64_t>(size, budget);
        budget -= n;
        received.append(bytes, n);
        return static_cast<int64_t>(n);
    }
    uint64_t FreeRoom() override {
        ++roomAsked;
        return room;
    }
    void WaitForRoom(bool on) override {
        EXPECT_NE(on, waiting) << "told the same twice";
        waiting = on;
    }
    void Failed(int error) override { failed = error; }
    void CompletionsDue() override {}
};

enum class Op {
    Write,     // n bytes, straight on
    HeldWrite, // n bytes while the loop dispatches (may be held)
    Writes2K,  // n held writes of 2,048 bytes each, as the stream makes them
    Wake,      // the sink reports room: what waits may count as taken (TakeWaitingIfRoom)
    Flush,
    Budget, // the sink takes n more bytes
    Room,   // the sink reports n bytes of room
    Break,  // the next send fails with errno n
    NewBatch,
    Close, // takes the unsent bytes
};

struct Step {
    Op op;
    uint64_t n = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Expected at the end.
    uint64_t received;
    int completions; // raised over the whole run
    bool waiting;
    bool holding;
    int failed;
    uint64_t unsentOnClose; // bytes TakeUnsent gave back
    int sends = -1;         // hand-overs to the sink, when it matters
    int asks = -1;          // times the sink's room was asked, when it matters
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class OutputQueueTest : public ::testing::TestWithParam<Case> {};

TEST_P(OutputQueueTest, BytesArriveInOrderAndCompletionsNeverGoAheadOfThem) {
    const Case& c = GetParam();
    ScriptedSink sink;
    SharedHold hold;
    OutputQueue queue(sink);
    std::string written; // every byte written, in order
    std::vector<uint64_t> ends;
    std::string unsent;
    int completions = 0;
    char next = 'a';
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        const auto write = [&](uint64_t n, SharedHold* into) {
            std::string bytes(n, next);
            next = next == 'z' ? 'a' : static_cast<char>(next + 1);
            written += bytes;
            ends.push_back(written.size());
            queue.Write(bytes, into);
            while (queue.TakeCompletion()) {
                ++completions;
            }
        };
        switch (step.op) {
        case Op::Write:
        case Op::HeldWrite:
            write(step.n, step.op == Op::HeldWrite ? &hold : nullptr);
            break;
        case Op::Writes2K:
            for (uint64_t k = 0; k < step.n; ++k) {
                write(2048, &hold);
            }
            break;
        case Op::Wake:
            queue.TakeWaitingIfRoom();
            break;
        case Op::Flush:
            queue.Flush();
            break;
        case Op::Budget:
            sink.budget = step.n;
            break;
        case Op::Room:
            sink.room = step.n;
            break;
        case Op::Break:
            sink.failWith = static_cast<int>(step.n);
            break;
        case Op::NewBatch:
            queue.NewBatch();
            break;
        case Op::Close:
            unsent += queue.TakeUnsent();
            break;
        }
        while (queue.TakeCompletion()) {
            ++completions;
        }
        SCOPED_TRACE("after step " + std::to_string(i));
        ASSERT_EQ(sink.received, written.substr(0, sink.received.size())) << "bytes out of order";
        if (sink.failed == 0 && step.op != Op::Close) {
            ASSERT_EQ(queue.Sent(), sink.received.size());
            // Held bytes (in the hold, or waiting: refused from it, or counted taken at a wake that
            // found room for them) count as taken, never more than one hold's worth.
            const uint64_t held = queue.Taken() - queue.Sent();
            ASSERT_LE(held, OutputQueue::kHeldBytes);
            const auto reached = static_cast<uint64_t>(std::count_if(
                ends.begin(), ends.end(), [&](uint64_t end) { return end <= sink.received.size() + held; }));
            ASSERT_LE(static_cast<uint64_t>(completions), reached)
                << "a write completed before its bytes were taken";
        }
        ASSERT_EQ(sink.waiting, queue.Waiting());
    }
    EXPECT_EQ(sink.received.size(), c.received);
    EXPECT_EQ(completions, c.completions);
    EXPECT_EQ(queue.Waiting(), c.waiting);
    EXPECT_EQ(queue.Holding(), c.holding);
    EXPECT_EQ(hold.Holder() == &queue, c.holding);
    EXPECT_EQ(sink.failed, c.failed);
    EXPECT_EQ(unsent.size(), c.unsentOnClose);
    if (c.sends >= 0) {
        EXPECT_EQ(sink.sends, c.sends);
    }
    if (c.asks >= 0) {
        EXPECT_EQ(sink.roomAsked, c.asks);
    }
    if (c.unsentOnClose > 0) {
        EXPECT_EQ(sink.received + unsent, written) << "closing gave back other bytes than those unsent";
    }
}

const Case kCases[] = {
    {"StraightWritesGoOutAtOnce",
     {{Op::Write, 10}, {Op::Write, 0}, {Op::Write, 5}},
     15,
     3,
     false,
     false,
     0,
     0},
    {"HeldWritesCompleteAtOnceAndGoOutInOneFlush",
     {{Op::HeldWrite, 2048}, {Op::HeldWrite, 2048}, {Op::HeldWrite, 2048}},
     0,
     3,
     false,
     true,
     0,
     0},
    {"FlushHandsTheHoldOver",
     {{Op::HeldWrite, 2048}, {Op::HeldWrite, 2048}, {Op::Flush}},
     4096,
     2,
     false,
     false,
     0,
     0},
    {"AWriteBeyondTheHoldsSizeFlushesItFirst",
     {{Op::HeldWrite, 60000}, {Op::HeldWrite, 8000}},
     68000,
     2,
     false,
     false,
     0,
     0},
    {"NoRoomNothingHeld", {{Op::Room, 100}, {Op::HeldWrite, 2048}}, 2048, 1, false, false, 0, 0},
    {"PartialTakeWaitsAndCompletesLater",
     {{Op::Budget, 3000}, {Op::Write, 4096}, {Op::Write, 10}, {Op::Budget, 100000}, {Op::Flush}},
     4106,
     2,
     false,
     false,
     0,
     0},
    {"RefusedWriteWaitsWithoutCompleting",
     {{Op::Budget, 0}, {Op::Write, 4096}, {Op::Flush}},
     0,
     0,
     true,
     false,
     0,
     0},
    {"RefusedHoldKeepsItsPartWaitingAndHoldsNoMore",
     {{Op::HeldWrite, 2048},
      {Op::HeldWrite, 2048},
      {Op::Budget, 1000},
      {Op::Flush},
      {Op::HeldWrite, 2048},
      {Op::Budget, UINT64_MAX},
      {Op::Flush}},
     6144,
     3,
     false,
     false,
     0,
     0},
    // The room asked for the first write still holds for the second (nothing left in between); the
    // next batch, after bytes left, asks again.
    {"ShortRoomIsAskedOncePerBatch",
     {{Op::Room, 3000}, {Op::HeldWrite, 2048}, {Op::HeldWrite, 2048}, {Op::NewBatch}, {Op::HeldWrite, 512}},
     4096,
     3,
     false,
     true,
     0,
     0,
     1,
     2},
    {"FailureForgetsEverythingAndIgnoresLaterWrites",
     {{Op::Budget, 0}, {Op::Write, 100}, {Op::Break, EPIPE}, {Op::Budget, 10}, {Op::Flush}, {Op::Write, 5}},
     0,
     0,
     false,
     false,
     EPIPE,
     0},
    {"FailureWhileFlushingTheHold",
     {{Op::HeldWrite, 2048}, {Op::Break, ECONNRESET}, {Op::Flush}},
     0,
     1,
     false,
     false,
     ECONNRESET,
     0},
    // Room for 8 writes: the hold takes 8, the 9th leaves with them in one send, and the writes
    // after it wait for room, without a send or an ask each; they leave together.
    {"WritesAfterAHoldThatFilledTheRoomWaitAndLeaveTogether",
     {{Op::Room, 16384}, {Op::Writes2K, 64}, {Op::Flush}},
     131072,
     64,
     false,
     false,
     0,
     0,
     2,
     1},
    // In a new batch, after bytes left, the room is asked again: the hold and the write that
    // overflows it leave in one send, and the writes after it wait.
    {"ANewBatchHoldsAgain",
     {{Op::Room, 16384}, {Op::Writes2K, 9}, {Op::Flush}, {Op::NewBatch}, {Op::Writes2K, 12}},
     36864,
     18,
     true,
     false,
     0,
     0,
     2,
     2},
    // A wake with room for the write that waits completes it without a send; it joins the next
    // batch's writes in the hold, to leave with them in one send.
    {"AWakeWithRoomHoldsWhatWaitsWithTheNextBatch",
     {{Op::Room, 16384}, {Op::Writes2K, 10}, {Op::Room, 8192}, {Op::Wake}, {Op::NewBatch}, {Op::Writes2K, 3}},
     18432,
     13,
     false,
     true,
     0,
     0,
     1,
     2},
    // Without room for what waits, a wake completes nothing; the bytes leave as the sink takes them.
    {"AWakeWithoutRoomCompletesNothing",
     {{Op::Budget, 0}, {Op::Write, 4096}, {Op::Room, 1000}, {Op::Wake}, {Op::Budget, 3000}, {Op::Flush}},
     3000,
     0,
     true,
     false,
     0,
     0},
    // Room for more than a hold: 32 writes fill it and the 33rd leaves with them in one send; a write
    // that overflows the next hold leaves with it too, and what the sink refuses of that send waits,
    // in order, with the writes after it.
    {"AGatheredSendRefusedInPartWaitsInOrder",
     {{Op::Room, 1 << 20}, {Op::Writes2K, 40}, {Op::Budget, 40000}, {Op::Writes2K, 32}},
     107584,
     65,
     true,
     false,
     0,
     0,
     2},
    {"CloseWithBytesHeld",
     {{Op::HeldWrite, 2048}, {Op::HeldWrite, 100}, {Op::Close}},
     0,
     2,
     false,
     false,
     0,
     2148},
    {"CloseWithBytesWaiting",
     {{Op::Budget, 500}, {Op::Write, 2048}, {Op::Write, 100}, {Op::Close}},
     500,
     0,
     false,
     false,
     0,
     1648},
    {"CloseWithPartOfAHoldRefused",
     {{Op::HeldWrite, 3000}, {Op::Budget, 1000}, {Op::Flush}, {Op::Close}},
     1000,
     1,
     false,
     false,
     0,
     2000},
};

INSTANTIATE_TEST_SUITE_P(Cases, OutputQueueTest, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SharedHold, TakingItForAnotherQueueHandsTheHoldersBytesOver) {
    ScriptedSink first;
    ScriptedSink second;
    SharedHold hold;
    OutputQueue a(first);
    OutputQueue b(second);
    a.Write("one", &hold);
    EXPECT_EQ(hold.Holder(), &a);
    b.Write("two", &hold);
    EXPECT_EQ(hold.Holder(), &b);
    EXPECT_FALSE(a.Holding());
    EXPECT_EQ(first.received, "one");
    EXPECT_EQ(second.received, "");
    hold.Flush();
    EXPECT_EQ(second.received, "two");
    EXPECT_EQ(hold.Holder(), nullptr);
}

TEST(SharedHold, AQueueGoneLetsTheHoldGo) {
    ScriptedSink sink;
    SharedHold hold;
    {
        OutputQueue queue(sink);
        queue.Write("bytes", &hold);
        EXPECT_EQ(hold.Holder(), &queue);
    }
    EXPECT_EQ(hold.Holder(), nullptr);
    ScriptedSink other;
    OutputQueue next(other);
    next.Write("more", &hold); // the old holder is not touched
    hold.Flush();
    EXPECT_EQ(other.received, "more");
}

} // namespace
