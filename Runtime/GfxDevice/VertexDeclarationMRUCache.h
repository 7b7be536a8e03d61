#pragma once
// VertexDeclarationMRUCache: a four-entry most-recently-used cache in front
// of a device's GetVertexDeclaration. Repeated requests for the last four
// layouts are answered by comparing at most four 56-byte keys, with no hash
// and no virtual call. A device keeps four (meshes, immediate, sprites,
// other: GfxDevice::VertexDeclarationMRUCacheIndex).
//
// Ownership: the declarations belong to the device's declaration cache; the
// MRU cache only remembers them and is never flushed.
//
// Threads: no lock. Each cache belongs to one device object and is used by
// the thread that records or executes that device's calls.
#include "Runtime/Graphics/Mesh/VertexData.h"

#include <cstdint>

class GfxDevice;
class VertexDeclaration;

class VertexDeclarationMRUCache
{
public:
    static constexpr int kSlotCount = 4;
    static constexpr uint8_t kEmptySlot = 0xFF;

    VertexDeclarationMRUCache();

    // The cached declaration of the layout, or the device's
    // GetVertexDeclaration(layout) stored in the least recently used slot.
    VertexDeclaration* GetVertexDecl(GfxDevice& device, const VertexChannelsInfo& channels);

    // Slot numbers from most to least recently used; kEmptySlot for unused
    // positions (tests).
    uint8_t GetOrder(int position) const { return m_Order[position]; }
    const VertexChannelsInfo& GetKey(int slot) const { return m_Keys[slot]; }

private:
    VertexDeclaration* m_Declarations[kSlotCount];
    VertexChannelsInfo m_Keys[kSlotCount];
    uint8_t m_Order[kSlotCount];
};

// The four caches a device keeps, one per GfxDevice::VertexDeclarationMRUCacheIndex.
struct VertexDeclarationMRUCacheSet
{
    VertexDeclarationMRUCache caches[4];
};
