#pragma once
// MeshVertexDeclarationMemo: the declarations a device handed out for a
// mesh's vertex format and a shader's channel mask, so that a draw of the
// same mesh layout with the same shader needs neither the declaration's
// channel records built (MeshVertexFormat::BuildDeclarationChannels) nor the
// device's cache asked (GfxDevice::GetMeshVertexDeclaration). Four entries,
// replaced in turn.
//
// An entry is known by the format's address, the mask and a copy of the
// format's channel records: formats are interned and immutable, and a
// format made again at a freed one's address answers only if its layout
// is the same, which gives the same declaration.
//
// Ownership: the declarations belong to the device's declaration cache;
// the memo lives in the device (GfxDevice's set of MRU caches) and goes
// with it, so it never holds one past its device.
//
// Threads: no lock; used by the thread that drives its device object.
#include "Runtime/Graphics/Mesh/VertexData.h"

#include <cstdint>

class MeshVertexFormat;
class VertexDeclaration;

class MeshVertexDeclarationMemo
{
public:
    static constexpr int kSlotCount = 4;

    // The remembered declaration (null is a valid one) into `out`; false
    // when the pair was not remembered.
    bool Find(const MeshVertexFormat& format, uint32_t channels, VertexDeclaration*& out) const;
    // Remembers the pair's declaration in the next slot.
    void Remember(const MeshVertexFormat& format, uint32_t channels, VertexDeclaration* declaration);

private:
    struct Entry
    {
        const MeshVertexFormat* format = nullptr;
        uint32_t channels = 0;
        VertexChannelsInfo layout{};
        VertexDeclaration* declaration = nullptr;
    };
    Entry m_Entries[kSlotCount];
    uint8_t m_Next = 0;
};
