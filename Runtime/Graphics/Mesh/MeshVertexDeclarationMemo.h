#pragma once
// The declaration of a mesh's vertex format (with an optional additional
// stream format after its streams) read through a shader's channel mask,
// remembered per device, formats and mask: a draw of the same mesh layout
// with the same shader then needs neither the declaration's channel records
// built (MeshVertexFormat::BuildDeclarationChannels) nor the device's
// declaration cache probed (GfxDevice::GetVertexDeclaration).
//
// Each thread keeps its own four entries, replaced in turn. An entry is
// known by the device's address, the two formats' addresses (the additional
// one may be null), the mask and a copy of each format's channel records
// (formats are interned and immutable; a format made again at a freed one's
// address answers only if its layout is the same, which gives the same
// declaration). An entry keeps the device
// destruction count of when it was made (GfxDeviceDestructions.h) and is
// void once any device was destroyed since, so it never outlives the
// device whose cache owns its declaration, nor answers for a new device
// made at the same address.
//
// Threads: any thread that draws (its entries are its own).
#include "Runtime/Graphics/Mesh/VertexData.h"

#include <cstdint>

class GfxDevice;
class MeshVertexFormat;
class VertexDeclaration;

// What device.GetVertexDeclaration gives for the records
// format.BuildDeclarationChannels(channels, additional) builds (null when the
// device has no declaration for them).
VertexDeclaration* GetMeshVertexDeclaration(GfxDevice& device, const MeshVertexFormat& format, ShaderChannelMask channels,
                                            const MeshVertexFormat* additional = nullptr);

class MeshVertexDeclarationMemo
{
public:
    static constexpr int kSlotCount = 4;

    // The remembered declaration (null is a valid one) into `out`; false
    // when the pair was not remembered at this destruction count.
    bool Find(const GfxDevice& device, const MeshVertexFormat& format, const MeshVertexFormat* additional, uint32_t channels, uint64_t generation,
              VertexDeclaration*& out) const;
    // Remembers the pair's declaration in the next slot.
    void Remember(const GfxDevice& device, const MeshVertexFormat& format, const MeshVertexFormat* additional, uint32_t channels, uint64_t generation,
                  VertexDeclaration* declaration);

private:
    struct Entry
    {
        const GfxDevice* device = nullptr;
        const MeshVertexFormat* format = nullptr;
        const MeshVertexFormat* additional = nullptr;
        uint64_t generation = 0;
        uint32_t channels = 0;
        VertexChannelsInfo layout{};
        // The additional format's records (unused without one).
        VertexChannelsInfo additionalLayout{};
        VertexDeclaration* declaration = nullptr;
    };
    Entry m_Entries[kSlotCount];
    uint8_t m_Next = 0;
};
