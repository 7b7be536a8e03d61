/*
 * Keeps past samples as a circle of chunks, swapped in and out, and copies stretches of them back
 * out. As long as the chunks added hold samples, the slots after m_NewestIndex are first the empty
 * ones, then the chunks from oldest to newest; adding, popping and Copy rely on that order.
 * m_Total is the sum of the chunk sizes and limits how far back Copy may reach.
 */
#include "Modules/Audio/Public/StreamHistory.h"

#include "Modules/Audio/Public/CrossFadeHelper.h"

#include <algorithm>

StreamHistory::StreamHistory(uint16_t channels) : m_ChannelCount(channels), m_Slots(kMemAudio)
{
    m_Slots.emplace_back(kMemAudio);
}

void StreamHistory::Reset()
{
    if (m_Total == 0)
        return;
    m_Slots.resize_initialized(1, Chunk(kMemAudio));
    m_Slots[0].clear_dealloc();
    m_NewestIndex = 0;
    m_Total = 0;
}

void StreamHistory::AcquireSampleChunk(Chunk& chunk)
{
    const size_t count = m_Slots.size();
    const size_t next = size_t((m_NewestIndex + 1) % count);
    if (m_Slots[next].empty())
    {
        m_NewestIndex = next;
        m_Total += chunk.size();
        m_Slots[next].swap(chunk);
        return;
    }
    // Every slot is in use: an empty one goes in right after the newest.
    m_Slots.insert(m_Slots.begin() + (m_NewestIndex + 1), Chunk(kMemAudio));
    // With D newest and B oldest in [C, D, B], E goes in at index 2 and gives [C, D, E, B], so B
    // is still found first after the newest.
    m_NewestIndex += 1;
    m_Total += chunk.size();
    m_Slots[m_NewestIndex].swap(chunk);
}

size_t StreamHistory::FirstNonEmptyAfterNewest() const
{
    const size_t count = m_Slots.size();
    size_t index = size_t((m_NewestIndex + 1) % count);
    while (m_Slots[index].empty() && index != m_NewestIndex)
        index = (index + 1) % count;
    return index;
}

void StreamHistory::PopOldestSampleChunk(Chunk& chunk)
{
    const size_t count = m_Slots.size();
    const size_t start = size_t((m_NewestIndex + 1) % count);
    const size_t index = FirstNonEmptyAfterNewest();
    // The slot receives this chunk in exchange, and must be empty to count as free.
    chunk.clear();
    chunk.swap(m_Slots[index]);
    m_Total -= chunk.size();
    if (index != start)
    {
        // The slot at start was already empty and the popped one now is too, so one is dropped to
        // keep spares from piling up. The newest index shifts only when start wrapped to 0:
        // [empty, A, B] with newest 2 becomes [empty, B] with newest 1.
        m_Slots.erase(m_Slots.begin() + start);
        if (m_NewestIndex >= start)
            m_NewestIndex -= 1;
    }
}

size_t StreamHistory::OldestSampleChunkSize() const
{
    return m_Slots[FirstNonEmptyAfterNewest()].size();
}

bool StreamHistory::Copy(float* destination, uint64_t distance, uint64_t length, uint64_t crossFade) const
{
    if (distance > m_Total || length > distance)
        return false;
    if (length == 0)
        return true;
    crossFade = std::min(crossFade, length);
    // Walk from the newest chunk back. A sample at back-distance b (1 is the
    // newest sample) goes to destination[distance - b].
    const size_t count = m_Slots.size();
    size_t index = size_t(m_NewestIndex);
    uint64_t chunkEnd = 0;  // back-distance of the current chunk's end
    for (size_t visited = 0; visited < count && chunkEnd < distance; ++visited)
    {
        const Chunk& chunk = m_Slots[index];
        const uint64_t size = chunk.size();
        // Destination range this chunk covers: back-distances (chunkEnd,
        // chunkEnd + size] are destination [distance - chunkEnd - size,
        // distance - chunkEnd), clipped to [0, length).
        const int64_t lo = int64_t(distance) - int64_t(chunkEnd + size);
        const int64_t hi = int64_t(distance) - int64_t(chunkEnd);
        // With distance 100, length 50 and chunks of 60 and 80 from the newest back, the first
        // fills 40 to 50; the second has lo = -40 and fills 0 to 40 from its sample 40, hence the
        // signed bounds.
        const uint64_t from = uint64_t(std::max<int64_t>(lo, 0));
        const uint64_t to = uint64_t(std::min<int64_t>(hi, int64_t(length)));
        if (from < to)
        {
            const float* src = chunk.data() + (int64_t(from) - lo);
            // The cross-faded part first, then the plain copy.
            const uint64_t fadeTo = std::min(to, crossFade);
            if (from < fadeTo)
            {
                // What destination already holds fades out as the history fades in. A fade of 128
                // split at 48 by a chunk boundary runs from 1 to 0.625 and from 0.625 to 0.
                const float c = float(crossFade);
                CrossFadeHelper::CrossFade(destination + from, destination + from, src, size_t(fadeTo - from), m_ChannelCount,
                                           1.0f - float(from) / c, 1.0f - float(fadeTo) / c);
            }
            const uint64_t plainFrom = std::max(from, fadeTo);
            if (plainFrom < to)
                std::copy(src + (plainFrom - from), src + (to - from), destination + plainFrom);
        }
        chunkEnd += size;
        index = (index + count - 1) % count;
    }
    return true;
}
