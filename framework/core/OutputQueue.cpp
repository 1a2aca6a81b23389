#include "framework/core/OutputQueue.h"

#include <algorithm>
#include <cassert>

SharedHold::~SharedHold() {
    // The loop ends before its sockets: a holder left now keeps nothing pointing here.
    if (holder_) {
        holder_->hold_ = nullptr;
    }
}

void SharedHold::Flush() {
    if (OutputQueue* holder = holder_) {
        holder->FlushHold();
        holder->CheckInvariants();
    }
}

OutputQueue::~OutputQueue() {
    EndHold();
}

void OutputQueue::Write(std::string_view bytes, SharedHold* hold) {
    if (failed_) {
        return;
    }
    if (hold && Waiting() && taken_ == queued_) {
        HoldTakenWaiting(*hold);
    }
    const uint64_t held = taken_ - sent_;
    const bool nothingWaits = !Waiting();
    queued_ += bytes.size();
    assert(writeEnds_.empty() || writeEnds_.back() <= queued_);
    writeEnds_.push_back(queued_);
    if (hold && nothingWaits && held + bytes.size() <= kHeldBytes && HasRoomFor(held + bytes.size())) {
        TakeHold(*hold);
        hold->bytes_.append(bytes);
        taken_ = queued_;
        Settle();
        CheckInvariants();
        return;
    }
    if (Holding() && bytes.size() <= kHeldBytes) {
        // The hold is as full as the room or its size allows: this write leaves with the held bytes
        // in one hand-over; what the sink refuses waits.
        hold_->bytes_.append(bytes);
        if (!FlushHold()) {
            return;
        }
        Settle();
        CheckInvariants();
        return;
    }
    // A write larger than a hold leaves after the held bytes.
    if (Holding() && !FlushHold()) {
        return;
    }
    // Straight to the sink when nothing waits before these bytes, keeping only what it refuses; in a
    // batch that handed bytes over and found the room short, it waits for room instead of going out
    // in a send of its own.
    size_t taken = 0;
    if (!Waiting() && !(hold && roomShort_ && handedOver_)) {
        const int64_t n = SendWhatFits(bytes.data(), bytes.size());
        if (n < 0) {
            return;
        }
        taken = static_cast<size_t>(n);
    }
    if (taken < bytes.size()) {
        pending_.append(bytes.substr(taken));
        SetWaiting();
    }
    Settle();
    CheckInvariants();
}

int64_t OutputQueue::SendWhatFits(const char* bytes, size_t size) {
    size_t taken = 0;
    while (taken < size) {
        const size_t asked = size - taken;
        const int64_t n = sink_.Send(bytes + taken, asked);
        if (n < 0) {
            Fail(static_cast<int>(-n));
            return -1;
        }
        taken += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < asked) {
            break; // full: asking again now would only be refused
        }
    }
    handedOver_ = handedOver_ || taken > 0;
    roomFresh_ = roomFresh_ && taken == 0;
    sent_ += taken;
    taken_ = std::max(taken_, sent_);
    // Counted twice: the system charges small sends much more than their bytes, and room reported
    // that is not there would let a hold be refused after its writes were told complete.
    room_ = taken < size ? 0 : room_ - std::min<uint64_t>(room_, 2 * taken);
    return static_cast<int64_t>(taken);
}

bool OutputQueue::HasRoomFor(uint64_t bytes) {
    if (room_ < bytes && !roomShort_) {
        if (!roomFresh_) {
            room_ = sink_.FreeRoom();
            roomFresh_ = true;
        }
        roomShort_ = room_ < bytes;
    }
    return room_ >= bytes;
}

bool OutputQueue::TakeWaitingIfRoom() {
    const uint64_t waiting = queued_ - sent_;
    if (failed_ || !Waiting() || taken_ == queued_ || waiting > kHeldBytes) {
        return false;
    }
    room_ = sink_.FreeRoom();
    roomFresh_ = true;
    if (room_ < waiting) {
        return false;
    }
    taken_ = queued_;
    Settle();
    CheckInvariants();
    return true;
}

void OutputQueue::TakeHold(SharedHold& hold) {
    if (hold.holder_ != this) {
        hold.Flush();
        hold.holder_ = this;
        hold_ = &hold;
        hold.bytes_.reserve(kHeldBytes);
    }
}

void OutputQueue::HoldTakenWaiting(SharedHold& hold) {
    TakeHold(hold);
    hold.bytes_.append(pending_, offset_, std::string::npos);
    if (pending_.capacity() > kKeptCapacity) {
        std::string().swap(pending_);
    } else {
        pending_.clear();
    }
    offset_ = 0;
    SetWaiting();
}

bool OutputQueue::FlushHold() {
    SharedHold& hold = *hold_;
    const int64_t n = SendWhatFits(hold.bytes_.data(), hold.bytes_.size());
    if (n < 0) {
        return false; // failed: the hold is let go with everything else
    }
    // Nothing waited before the held bytes; what the sink refused now waits, in a buffer of its own
    // size, while the hold goes to the next queue.
    pending_.append(hold.bytes_, static_cast<size_t>(n), std::string::npos);
    EndHold();
    SetWaiting();
    return true; // checked by the caller: a write may be half counted in yet
}

bool OutputQueue::Flush() {
    if (Holding()) {
        const bool flushed = FlushHold();
        CheckInvariants();
        return flushed;
    }
    if (!Waiting()) {
        return true;
    }
    const int64_t n = SendWhatFits(pending_.data() + offset_, pending_.size() - offset_);
    if (n < 0) {
        return false;
    }
    offset_ += static_cast<size_t>(n);
    if (offset_ == pending_.size()) {
        // A thousand mostly idle sockets would each keep a dispatch's worth of bytes otherwise.
        if (pending_.capacity() > kKeptCapacity) {
            std::string().swap(pending_);
        } else {
            pending_.clear();
        }
        offset_ = 0;
    } else {
        // What waits for room is kept in a buffer of its own size, not in the hold's.
        const size_t waiting = pending_.size() - offset_;
        if (offset_ > 1024 * 1024 || pending_.capacity() > 2 * waiting + kKeptCapacity) {
            pending_ = pending_.substr(offset_);
            offset_ = 0;
        }
    }
    SetWaiting();
    Settle();
    CheckInvariants();
    return true;
}

bool OutputQueue::TakeCompletion() {
    if (due_ == 0) {
        return false;
    }
    --due_;
    return true;
}

std::string OutputQueue::TakeUnsent() {
    std::string unsent;
    if (Holding()) {
        unsent.swap(hold_->bytes_);
        hold_->bytes_.reserve(kHeldBytes);
    }
    unsent.append(pending_, offset_, std::string::npos);
    Clear();
    return unsent;
}

void OutputQueue::Clear() {
    EndHold();
    std::string().swap(pending_);
    offset_ = 0;
    queued_ = sent_ = taken_ = 0;
    room_ = 0;
    roomShort_ = false;
    roomFresh_ = false;
    handedOver_ = false;
    SetWaiting();
    failed_ = false;
    writeEnds_.clear();
    due_ = 0;
}

void OutputQueue::Settle() {
    bool completed = false;
    while (!writeEnds_.empty() && writeEnds_.front() <= taken_) {
        writeEnds_.pop_front();
        ++due_;
        completed = true;
    }
    if (completed) {
        sink_.CompletionsDue();
    }
}

void OutputQueue::SetWaiting() {
    if (waitingTold_ != Waiting()) {
        waitingTold_ = Waiting();
        sink_.WaitForRoom(waitingTold_);
    }
}

void OutputQueue::Fail(int error) {
    Clear();
    failed_ = true;
    sink_.Failed(error);
}

void OutputQueue::EndHold() {
    if (hold_) {
        assert(hold_->holder_ == this);
        hold_->holder_ = nullptr;
        hold_->bytes_.clear();
        hold_ = nullptr;
    }
}

void OutputQueue::CheckInvariants() const {
#ifndef NDEBUG
    assert(sent_ <= taken_ && taken_ <= queued_);
    assert(taken_ - sent_ <= kHeldBytes);
    const uint64_t held = Holding() ? hold_->bytes_.size() : 0;
    assert(held + (pending_.size() - offset_) == queued_ - sent_);
    if (Holding()) {
        assert(hold_->holder_ == this);
        assert(!Waiting());
        assert(held == taken_ - sent_ && taken_ == queued_);
    }
    assert(writeEnds_.empty() || (writeEnds_.front() > taken_ && writeEnds_.back() <= queued_));
    assert(due_ >= 0);
    assert(waitingTold_ == Waiting() || failed_);
#endif
}
