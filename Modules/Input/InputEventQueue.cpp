#include "Modules/Input/InputEventQueue.h"
#include "Modules/Input/InputSystemState.h"
#include "Runtime/Platform/Dodozar.h"
#include "Runtime/Threads/CurrentThread.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr uint32_t RoundUp4(uint32_t value) { return (value + 3u) & ~3u; }
    constexpr size_t kHeaderSize = sizeof(InputEventData);
}

InputEventState::InputEventState(MemLabelId label)
    : m_CrossThreadBuffer(kCrossThreadBufferSize), m_MainThreadBuffer(label)
{
    m_MainThreadBuffer.reserve(kInitialMainThreadBufferSize);
    m_MainThreadBuffer.resize_uninitialized(kInitialMainThreadBufferSize);
}

bool InputEventState::QueueEvent(void* record, size_t capacity)
{
    if (record == nullptr || capacity < kHeaderSize)
        return false;
    uint8_t* bytes = static_cast<uint8_t*>(record);
    InputEventData header;
    std::memcpy(&header, bytes, kHeaderSize);
    const uint32_t size = header.sizeInBytes;
    // The size field is the producer's claim; never read past what it handed us.
    if (size < kHeaderSize || size > capacity)
        return false;
    if (size > InputEventLimits::kMaxEventSize)
    {
        if (header.type != kInputEventState)
            return false;
        return QueueSplitState(bytes, header);
    }
    return QueueWholeEvent(bytes, size);
}

bool InputEventState::QueueSplitState(const uint8_t* record, const InputEventData& header)
{
    uint32_t stateFormat;
    std::memcpy(&stateFormat, record + kHeaderSize, sizeof(stateFormat));
    const uint32_t stateBytes = header.sizeInBytes - uint32_t(InputEventLimits::kStateOffset);
    alignas(8) uint8_t piece[InputEventLimits::kMaxEventSize];
    bool allQueued = true;
    for (uint32_t offset = 0; offset < stateBytes;)
    {
        const uint32_t count = std::min<uint32_t>(uint32_t(InputEventLimits::kMaxDeltaStateBytes), stateBytes - offset);
        DeltaStateInputEventHeader delta;
        delta.header.Init(kInputEventDeltaState, uint16_t(sizeof(delta) + count), header.deviceId, header.time);
        delta.stateFormat = stateFormat;
        delta.stateOffset = offset;
        std::memcpy(piece, &delta, sizeof(delta));
        std::memcpy(piece + sizeof(delta), record + InputEventLimits::kStateOffset + offset, count);
        allQueued = QueueWholeEvent(piece, uint32_t(sizeof(delta) + count)) && allQueued;
        offset += count;
    }
    return allQueued;
}

bool InputEventState::QueueWholeEvent(uint8_t* record, uint32_t size)
{
    const bool mainThread = CurrentThread::IsMainThread();
    if (mainThread)
    {
        // Checked before an id is taken, as for the size checks.
        const uint32_t start = RoundUp4(m_MainThreadWritePosition);
        if (size_t(start) + size > kMaxMainThreadBufferSize)
            return false;
    }
    const uint32_t eventId = uint32_t(m_NextEventId.fetch_add(1, std::memory_order_relaxed));
    std::memcpy(record + offsetof(InputEventData, eventId), &eventId, sizeof(eventId));
    return mainThread ? QueueOnMainThread(record, size) : QueueCrossThread(record, size);
}

bool InputEventState::QueueOnMainThread(const uint8_t* record, uint32_t size)
{
    const uint32_t start = RoundUp4(m_MainThreadWritePosition);
    if (size_t(start) + size > m_MainThreadBuffer.size())
    {
        const size_t grow = std::max<size_t>(RoundUp4(size), kMainThreadGrowStep);
        const size_t usable = std::min<size_t>(m_MainThreadBuffer.size() + grow, kMaxMainThreadBufferSize);
        m_MainThreadBuffer.resize_uninitialized(usable);
    }
    // Padding bytes are zeroed so a walk over the buffer reads defined data.
    std::memset(m_MainThreadBuffer.data() + m_MainThreadWritePosition, 0, start - m_MainThreadWritePosition);
    std::memcpy(m_MainThreadBuffer.data() + start, record, size);
    m_MainThreadWritePosition = start + size;
    ++m_MainThreadEventCount;
    return true;
}

bool InputEventState::QueueCrossThread(const uint8_t* record, uint32_t size)
{
    AtomicCircularBufferHandle* handle = m_CrossThreadBuffer.ReserveSpaceForData(int32_t(size));
    if (handle == nullptr)
        return false;
    // Counted before it becomes readable, so the reader's decrement never
    // takes the count below zero.
    m_CrossThreadEventCount.fetch_add(1, std::memory_order_acq_rel);
    m_CrossThreadBuffer.CopyDataAndMakeAvailableForRead(handle, record, 0, int32_t(size));
    return true;
}

size_t InputEventState::DrainEvents(EventVisitor* visit, void* userData)
{
    size_t handed = 0;
    uint32_t position = 0;
    for (uint32_t i = 0; i < m_MainThreadEventCount; ++i)
    {
        position = RoundUp4(position);
        InputEventData header;
        std::memcpy(&header, m_MainThreadBuffer.data() + position, kHeaderSize);
        if (visit != nullptr)
            visit(*reinterpret_cast<const InputEventData*>(m_MainThreadBuffer.data() + position), userData);
        position += header.sizeInBytes;
        ++handed;
    }
    m_MainThreadWritePosition = 0;
    m_MainThreadEventCount = 0;

    alignas(8) uint8_t event[InputEventLimits::kMaxEventSize];
    uint32_t length = 0;
    while (m_CrossThreadBuffer.ReadNextPayload(event, sizeof(event), &length))
    {
        m_CrossThreadEventCount.fetch_sub(1, std::memory_order_acq_rel);
        if (length < kHeaderSize)
            continue;
        if (visit != nullptr)
            visit(*reinterpret_cast<const InputEventData*>(event), userData);
        ++handed;
    }
    return handed;
}

double GetInputEventTimeNow()
{
    return Dodozar_Timer_GetTimeSinceStartupInSeconds();
}

bool QueueInputEvent(void* record, size_t capacity)
{
    return GetInputSystemState().events.QueueEvent(record, capacity);
}

bool QueueTextInputEvent(InputEventType type, int deviceId, double time, int character)
{
    TextInputEventData event;
    event.header.Init(uint32_t(type), uint16_t(sizeof(event)), uint16_t(deviceId), time);
    event.character = uint32_t(character);
    return QueueInputEvent(event);
}
