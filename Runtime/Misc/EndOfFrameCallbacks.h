#pragma once
// Work handed to the main thread to run at the very end of a frame, at least
// one whole frame later: the engine's lock-free read caches publish a grown
// table, then enqueue a deleter for the old one, which must not run while a
// reader that loaded the old table may still be in its frame.
//
// Frames are counted by an epoch that every drain advances. An enqueue
// stamps its callback with the epoch it reads (after a full fence, so a
// table the caller published before the call is ordered before the read)
// plus one when it asks for the next frame; a drain runs only callbacks
// whose stamp is at most its own epoch, and keeps any other for the drain it
// is due at. So a next-frame callback runs at the second drain after its
// enqueue whichever point of the frame the enqueue raced with, including
// the flip at the end of a drain; a same-frame callback runs at the next
// drain (in the drain under way, when enqueued from one of its callbacks).
// Readers on other threads must finish with a table within the frame they
// loaded it in (the job fence at the end of a frame gives that for jobs).
//
// Ownership: a callback owns itself; operator() does its work and frees the
// callback. Queue nodes are allocated per enqueue under "Manager" and freed
// by the drain. The destructor drains both queues, due or not, so every
// pending callback runs exactly once.
// Threads: Enqueue from any thread, lock-free, never blocks; DequeAll and
// destruction on the main thread only.
#include <atomic>
#include <cstdint>

class AtomicQueue;

class EndOfFrameCallback
{
public:
    // Runs the work and frees this object.
    virtual void operator()() = 0;

protected:
    virtual ~EndOfFrameCallback() = default;
};

class EndOfFrameCallbacks
{
public:
    EndOfFrameCallbacks();
    ~EndOfFrameCallbacks();
    EndOfFrameCallbacks(const EndOfFrameCallbacks&) = delete;
    EndOfFrameCallbacks& operator=(const EndOfFrameCallbacks&) = delete;

    // Null is ignored.
    void Enqueue(EndOfFrameCallback* callback, bool nextFrame);
    // Runs every due callback of the current queue (also those enqueued
    // meanwhile onto it), then advances the epoch.
    void DequeAll();

    // Drains run so far.
    uint64_t GetEpoch() const { return m_Epoch.load(std::memory_order_acquire); }
    // 0 or 1: the queue the next drain runs.
    int GetCurrentIndex() const { return int(GetEpoch() & 1); }

    // The process-wide queue (a runtime static, created on first use and
    // destroyed, drained, at runtime clean-up); GetIfExists never creates it.
    static EndOfFrameCallbacks& Get();
    static EndOfFrameCallbacks* GetIfExists();

private:
    void Drain(AtomicQueue& queue, uint64_t epoch, bool runAll);

    AtomicQueue* m_Queues[2];
    std::atomic<uint64_t> m_Epoch{0};
};
