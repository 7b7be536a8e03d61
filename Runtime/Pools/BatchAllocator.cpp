/*
 * Lays out several sub-allocations in one block: AllocateInternal records an offset for each, and
 * Commit makes the block and writes the final addresses into the callers' slots. A child record
 * names its parent by index, so the parent must be recorded first.
 */
#include "Runtime/Pools/BatchAllocator.h"
#include "Runtime/Logging/LogAssert.h"
#include <cstring>

bool BatchAllocator::AllocateInternal(void** slot, int32_t parentIndex, size_t elementSize, size_t count, size_t alignment)
{
    if (m_Count >= kMaxRecords || parentIndex >= m_Count || parentIndex < -1 || alignment == 0)
    {
        ErrorString("BatchAllocator: too many sub-allocations or a bad parent");
        return false;
    }
    // Dividing instead of multiplying keeps the check itself from overflowing; a zero count is let
    // through and takes no space.
    if (count != 0 && elementSize > (SIZE_MAX / 2) / count)
    {
        ErrorString("BatchAllocator: sub-allocation size overflows");
        return false;
    }
    // Rounds up to the alignment: a total of 10 with alignment 8 gives (10 + 7) / 8 * 8 = 16.
    size_t offset = (m_TotalSize + alignment - 1) / alignment * alignment;
    Record& r = m_Records[m_Count++];
    r.slot = slot;
    r.parentIndex = parentIndex;
    r.offset = offset;
    r.copyBytes = 0;
    m_TotalSize = offset + elementSize * count;
    if ((alignment & (alignment - 1)) == 0 && alignment > m_MaxAlignment)
        m_MaxAlignment = alignment;
    return true;
}

void BatchAllocator::SetCopyBytes(int32_t record, size_t copyBytes)
{
    if (record >= 0 && record < m_Count)
        m_Records[record].copyBytes = copyBytes;
}

void* BatchAllocator::Commit(MemLabelId label)
{
    if (m_Count == 0)
        return nullptr;
    uint8_t* block = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED_NULL(label, m_TotalSize, m_MaxAlignment));
    if (block == nullptr)
        return nullptr;
    for (int32_t i = 0; i < m_Count; ++i)
    {
        const Record& r = m_Records[i];
        // A child's slot is an offset into its parent's new memory. Parents come first in the
        // loop, so a parent's copied bytes already hold the child's old pointer when the child's
        // own copy reads it.
        void** slot = r.parentIndex < 0 ? r.slot
                                        : reinterpret_cast<void**>(block + m_Records[r.parentIndex].offset + reinterpret_cast<uintptr_t>(r.slot));
        void* target = block + r.offset;
        if (r.copyBytes != 0 && *slot != nullptr)
            std::memcpy(target, *slot, r.copyBytes);
        *slot = target;
    }
    return block;
}
