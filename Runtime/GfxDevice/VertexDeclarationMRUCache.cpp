/*
 * Answers a layout request from up to four remembered layouts before asking the device. Used
 * entries of the order array stay packed at its front, so a scan ends at the first empty one. Hits
 * and misses both finish by moving the slot to the front.
 */
#include "Runtime/GfxDevice/VertexDeclarationMRUCache.h"

#include "Runtime/GfxDevice/GfxDevice.h"

#include <cstring>

VertexDeclarationMRUCache::VertexDeclarationMRUCache()
{
    for (int i = 0; i < kSlotCount; ++i)
    {
        m_Declarations[i] = nullptr;
        m_Keys[i] = VertexChannelsInfo();
        m_Order[i] = kEmptySlot;
    }
}

VertexDeclaration* VertexDeclarationMRUCache::GetVertexDecl(GfxDevice& device, const VertexChannelsInfo& channels)
{
    int position = 0;
    for (; position < kSlotCount; ++position)
    {
        const uint8_t slot = m_Order[position];
        if (slot == kEmptySlot)
            break;
        if (std::memcmp(&m_Keys[slot], &channels, sizeof(VertexChannelsInfo)) == 0)
        {
            // Shifts the entries ahead of the hit back by one: order 2, 0, 1, 3 with a hit at
            // position 2 becomes 1, 2, 0, 3.
            for (int p = position; p > 0; --p)
                m_Order[p] = m_Order[p - 1];
            m_Order[0] = slot;
            return m_Declarations[slot];
        }
    }
    // A free position takes the next unused slot; a full cache reuses the
    // least recently used one.
    const uint8_t slot = position < kSlotCount ? static_cast<uint8_t>(position) : m_Order[kSlotCount - 1];
    std::memcpy(&m_Keys[slot], &channels, sizeof(VertexChannelsInfo));
    // A null answer is remembered like any other and returned on later hits.
    m_Declarations[slot] = device.GetVertexDeclaration(channels);
    const int last = position < kSlotCount ? position : kSlotCount - 1;
    for (int p = last; p > 0; --p)
        m_Order[p] = m_Order[p - 1];
    m_Order[0] = slot;
    return m_Declarations[slot];
}

VertexDeclaration* GfxDevice::GetVertexDeclaration(const VertexChannelsInfo& channels, VertexDeclarationMRUCacheIndex index)
{
    // An index outside the set skips the MRU caches and asks the device directly.
    if (index < 0 || index >= kVertexDeclarationCacheCount)
        return GetVertexDeclaration(channels);
    if (m_VertexDeclarationMRUCaches == nullptr)
        m_VertexDeclarationMRUCaches = ZELTO_NEW(VertexDeclarationMRUCacheSet, m_MemoryLabel)();
    return m_VertexDeclarationMRUCaches->caches[index].GetVertexDecl(*this, channels);
}
