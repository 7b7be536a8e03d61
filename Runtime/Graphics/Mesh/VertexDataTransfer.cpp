#include "Runtime/Graphics/Mesh/VertexDataTransfer.h"

namespace
{
    // The channel each slot of a version-1 mask stood for.
    const int kLegacyShaderChannelOrder[6] = {kChannelPosition, kChannelNormal, kChannelColor, kChannelTexCoord0, kChannelTexCoord0 + 1, kChannelTangent};
}

void VertexData::ConvertLegacyShaderChannels(VertexChannelInfo* channels, const VertexChannelInfo* entries, size_t entryCount)
{
    for (int c = 0; c < kShaderChannelCount; ++c)
        channels[c] = VertexChannelInfo();
    if (entryCount == 0)
        return;
    channels[kChannelPosition] = entries[0];
    if (entryCount > 1)
        channels[kChannelNormal] = entries[1];
    channels[kChannelTangent] = entries[entryCount - 1];
    for (size_t c = 3; c < entryCount && c < size_t(kShaderChannelCount); ++c)
        channels[c] = entries[c - 1];
    VertexChannelInfo& color = channels[kChannelColor];
    if (color.IsValid() && color.format == kFormatUNorm8)
        color.dimension = uint8_t((color.dimension & 0xF0u) | 4u);
}

namespace VertexDataTransferDetail
{
    void BuildLegacyShaderChannelsFromMask(uint32_t mask, dynamic_array<VertexChannelInfo>& entries)
    {
        entries.resize_initialized(6);
        uint32_t offset = 0;
        for (int slot = 0; slot < 6; ++slot)
        {
            entries[slot] = VertexChannelInfo();
            if ((mask & (1u << slot)) == 0)
                continue;
            const VertexFormatAndDimension f = VertexAttributeFormats::kDefault.formats[kLegacyShaderChannelOrder[slot]];
            VertexChannelInfo& e = entries[slot];
            e.stream = 0;
            e.offset = uint8_t(offset);
            e.format = f.format;
            e.dimension = f.dimension;
            offset += e.CalcSize();
        }
    }

    bool ApplyStoredChannels(VertexDataInfo& info, const VertexChannelInfo* channels, uint32_t storedSize)
    {
        for (int c = 0; c < kShaderChannelCount; ++c)
            info.GetChannelForWrite(c) = channels[c];
        if (!info.UpdateImplicitData())
            return false;
        // No stored bytes: the vertices are streamed from a resource file
        // (the mesh checks that it names one).
        return storedSize == 0 || info.GetDataSize() <= storedSize;
    }
}
