#pragma once
// The event half of the device-based input system: where timestamped
// fixed-layout events (InputEventData.h) wait for the reader.
//
// Two buffers. Events queued on the main thread go, without a lock, into a
// growable byte buffer (8192 bytes at creation, grown in steps of at least
// 1,024 bytes, each event at a 4-byte aligned position, so a reader walks
// them in place); it is bounded at kMaxMainThreadBufferSize, past which
// events are refused. Events queued on any other thread go through a fixed
// 8192-byte lock-free multi-writer ring; an event that finds it full is
// dropped. Every accepted event takes the next id of one atomic counter
// (starting at 1), so ids are unique across both buffers.
//
// Input checks: the caller says how many bytes its record holds. A record too
// small for the 20-byte header, an event whose size field is below the header
// or beyond the record, and an event larger than 1,024 bytes that is not a
// whole device state are refused (false), and nothing is copied or counted.
// A larger state event is split into delta-state pieces of at most 1,024
// bytes, each queued and numbered on its own.
//
// Threads: QueueEvent from any thread; DrainEvents and the main-thread
// accessors on the main thread only (the one reader). Queueing allocates
// nothing in the steady state.
#include "Modules/Input/InputEventData.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Streams/ThreadedStreamBuffer.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class InputEventState
{
public:
    enum : uint32_t
    {
        kCrossThreadBufferSize = 8192,
        kInitialMainThreadBufferSize = 8192,
        kMainThreadGrowStep = 1024,
        kMaxMainThreadBufferSize = 1024 * 1024,
    };

    explicit InputEventState(MemLabelId label = kMemInput);
    InputEventState(const InputEventState&) = delete;
    InputEventState& operator=(const InputEventState&) = delete;

    // Copies the event that starts at `record` (at most `capacity` bytes of
    // it are read) into the buffer of the calling thread and writes its event
    // id at offset 16 of the record. False when the event is refused or does
    // not fit; a split state event is true only when every piece was queued.
    bool QueueEvent(void* record, size_t capacity);
    template<class Record>
    bool QueueEvent(Record& record) { return QueueEvent(&record, sizeof(Record)); }

    // Hands every queued event to `visit` (main-thread buffer in queue order,
    // then the cross-thread ring in its order) and empties both buffers.
    // Returns the number of events handed out. Main thread only.
    typedef void EventVisitor(const InputEventData& event, void* userData);
    size_t DrainEvents(EventVisitor* visit, void* userData);

    uint32_t GetMainThreadEventCount() const { return m_MainThreadEventCount; }
    uint32_t GetMainThreadWritePosition() const { return m_MainThreadWritePosition; }
    size_t GetMainThreadUsableSize() const { return m_MainThreadBuffer.size(); }
    const uint8_t* GetMainThreadBuffer() const { return m_MainThreadBuffer.data(); }
    uint64_t GetCrossThreadEventCount() const { return m_CrossThreadEventCount.load(std::memory_order_acquire); }
    uint64_t PeekNextEventId() const { return m_NextEventId.load(std::memory_order_relaxed); }

    void SetShutdown(bool shutdown) { m_Shutdown.store(shutdown ? 1 : 0, std::memory_order_release); }
    bool IsShutdown() const { return m_Shutdown.load(std::memory_order_acquire) != 0; }

private:
    bool QueueSplitState(const uint8_t* record, const InputEventData& header);
    bool QueueWholeEvent(uint8_t* record, uint32_t size);
    bool QueueOnMainThread(const uint8_t* record, uint32_t size);
    bool QueueCrossThread(const uint8_t* record, uint32_t size);

    MultiWriterSingleReaderAtomicCircularBuffer m_CrossThreadBuffer;
    std::atomic<uint64_t> m_CrossThreadEventCount{0};
    std::atomic<uint64_t> m_Shutdown{0};
    std::atomic<uint64_t> m_NextEventId{1};
    dynamic_array<uint8_t> m_MainThreadBuffer;
    uint32_t m_MainThreadWritePosition = 0;
    uint32_t m_MainThreadEventCount = 0;
};

// The engine's time since start-up in seconds: the clock of every event time.
double GetInputEventTimeNow();

// The process-wide queue (InputSystemState.h): QueueEvent on it.
bool QueueInputEvent(void* record, size_t capacity);
template<class Record>
bool QueueInputEvent(Record& record) { return QueueInputEvent(&record, sizeof(Record)); }

// Builds a 24-byte event of `type` (TEXT in practice) carrying one UTF-16
// unit and queues it.
bool QueueTextInputEvent(InputEventType type, int deviceId, double time, int character);
