#pragma once
// The slots of one shader stage that were bound since the encoder's reset
// (the bound part) and since the last time they were sent to the encoder
// (the dirty part), each as a first and last slot. Plain value; used by the
// thread that drives its device.
#include <algorithm>
#include <cstdint>

namespace metal
{
struct BufferBindRange
{
    int32_t firstBound = -1;
    int32_t firstDirty = -1;
    int32_t lastBound = 0;
    int32_t lastDirty = 0;

    // A negative slot is ignored.
    void BindIndex(int32_t slot)
    {
        if (slot < 0)
            return;
        const bool noDirty = firstDirty < 0;
        firstDirty = noDirty ? slot : std::min(firstDirty, slot);
        lastDirty = noDirty ? slot : std::max(lastDirty, slot);
        const bool noBound = firstBound < 0;
        firstBound = noBound ? firstDirty : std::min(firstBound, firstDirty);
        lastBound = noBound ? lastDirty : std::max(lastBound, lastDirty);
    }
    bool HasDirty() const { return firstDirty >= 0; }
    int32_t DirtyCount() const { return firstDirty < 0 ? 0 : lastDirty - firstDirty + 1; }
    int32_t BoundCount() const { return firstBound < 0 ? 0 : lastBound - firstBound + 1; }
    void ResetDirty()
    {
        firstDirty = -1;
        lastDirty = 0;
    }
    void Reset() { *this = BufferBindRange(); }
};
} // namespace metal
