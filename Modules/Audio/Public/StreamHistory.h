#pragma once
// A ring of recently played sample chunks from which a window can be copied
// back, cross-faded into what the destination already holds. Chunks are
// appended as the newest by swapping storage with a slot (no copy, and the
// caller gets the slot's old buffer back to refill), and removed oldest
// first; the slot array grows by one when every slot is full and gives back
// one empty slot per pop that skips empties. Samples are interleaved
// floats; sizes and distances are sample counts.
//
// Threads: one owner (the sample provider's consumer).
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class StreamHistory
{
public:
    typedef dynamic_array<float> Chunk;

    explicit StreamHistory(uint16_t channels);

    // Back to one empty slot, its storage freed; nothing when already empty.
    void Reset();
    // Appends chunk's contents as the newest chunk; chunk receives the
    // storage the slot held (empty, possibly with capacity).
    void AcquireSampleChunk(Chunk& chunk);
    // Removes the oldest chunk into chunk (empty when the history is).
    void PopOldestSampleChunk(Chunk& chunk);
    size_t OldestSampleChunkSize() const;
    // The newest chunk (the one last acquired); empty when there is none.
    const Chunk& NewestSampleChunk() const { return m_Slots[m_NewestIndex]; }

    // Copies the window of length samples that starts distance samples
    // before the newest end into destination[0, length), oldest first; the
    // first crossFade samples are cross-faded over what destination holds
    // (old content fading out). A window that does not lie inside the
    // history (distance above the total, length above distance) is not
    // copied: false, destination untouched.
    bool Copy(float* destination, uint64_t distance, uint64_t length, uint64_t crossFade) const;

    uint64_t GetTotal() const { return m_Total; }
    size_t GetSlotCount() const { return m_Slots.size(); }
    uint16_t GetChannelCount() const { return m_ChannelCount; }

private:
    size_t FirstNonEmptyAfterNewest() const;

    uint16_t m_ChannelCount;
    uint64_t m_NewestIndex = 0;
    uint64_t m_Total = 0;
    dynamic_array<Chunk> m_Slots;
};
