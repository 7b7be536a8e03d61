#pragma once
// The serialized form of VertexData (version 3): "m_VertexCount",
// "m_Channels" (one "ChannelInfo" of four bytes per channel; writers always
// write 14), alignment, then "m_DataSize", the data block as a typeless
// array. Included by the mesh's serialization only.
//
// Readers never trust the stored records: a record that is not well formed,
// a stride past its byte or a stored block smaller than the layout needs
// leaves the vertex count with no channels and no block, which the mesh's
// validation then refuses. A layout stored without any bytes keeps its
// layout and gets no block (the vertices are streamed from a resource file;
// the mesh checks that it names one). Older forms (safe reader only): version 1 stored
// the channel mask ("m_CurrentChannels") or six channel slots in another
// order; versions up to 2 numbered the formats above UNorm8 one higher.
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>

namespace VertexDataTransferDetail
{
    // Six slots from a version-1 channel mask: slot k present when bit k is
    // set, default formats, stream 0, offsets packed in slot order.
    void BuildLegacyShaderChannelsFromMask(uint32_t mask, dynamic_array<VertexChannelInfo>& entries);
    // Applies the stored records to `info` (vertex count set): false when
    // they do not describe a layout every operation can use, or when
    // `storedSize` is smaller than the layout needs.
    bool ApplyStoredChannels(VertexDataInfo& info, const VertexChannelInfo* channels, uint32_t storedSize);
}

template<class TransferFunction>
void VertexData::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    uint32_t vertexCount = m_VertexCount;
    transfer.Transfer(vertexCount, "m_VertexCount", kHideInEditorMask);

    dynamic_array<VertexChannelInfo> channels(kMemTempAlloc);
    if constexpr (!TransferFunction::IsReading())
        channels.assign(m_Channels.channels, m_Channels.channels + kShaderChannelCount);
    const bool hasChannels = transfer.Transfer(channels, "m_Channels", kHideInEditorMask);
    transfer.Align();

    VertexChannelInfo records[kShaderChannelCount] = {};
    if constexpr (TransferFunction::IsReading())
    {
        const bool legacyOrder = transfer.IsVersionSmallerOrEqual(1);
        if (!hasChannels && legacyOrder)
        {
            uint32_t mask = 0;
            if (transfer.Transfer(mask, "m_CurrentChannels"))
                VertexDataTransferDetail::BuildLegacyShaderChannelsFromMask(mask, channels);
        }
        if (legacyOrder && channels.size() > 5)
            ConvertLegacyShaderChannels(records, channels.data(), channels.size());
        else
            std::copy_n(channels.data(), std::min<size_t>(channels.size(), kShaderChannelCount), records);
        if (transfer.IsVersionSmallerOrEqual(2))
        {
            for (VertexChannelInfo& r : records)
                if (r.IsValid() && r.format > kFormatUNorm8)
                    --r.format;
        }
    }

    int32_t byteSize = 0;
    if constexpr (TransferFunction::IsWriting())
        byteSize = m_Data != nullptr && m_DataSize <= uint64_t(INT32_MAX) ? int32_t(m_DataSize) : 0;
    transfer.TransferTypeless(&byteSize, "m_DataSize", kHideInEditorMask);

    if constexpr (TransferFunction::IsReading())
    {
        Deallocate();
        VertexDataInfo info;
        info.SetVertexCount(vertexCount);
        const uint32_t storedSize = byteSize > 0 ? uint32_t(byteSize) : 0;
        if (VertexDataTransferDetail::ApplyStoredChannels(info, records, storedSize))
        {
            VertexDataInfo::Copy(info, *this);
            // Without stored bytes the layout keeps the size it needs and
            // no block: the bytes come from the mesh's resource file.
            if (storedSize > 0)
                m_DataSize = storedSize;
            m_Data = AllocateMemory(storedSize);
            transfer.TransferTypelessData(byteSize, m_Data);
            if (transfer.IsVersionSmallerOrEqual(1) && m_Data != nullptr && HasChannel(kChannelTangent))
            {
                VertexData rebuilt(m_Label, *this, GetChannelMask(), CalculateStreamsLayout(), GetAttributeFormats());
                Swap(rebuilt);
            }
        }
        else
        {
            // Refused: nothing describes these vertices.
            VertexDataInfo empty;
            VertexDataInfo::Copy(empty, *this);
            m_VertexCount = vertexCount;
            transfer.TransferTypelessData(byteSize, nullptr);
        }
    }
    else
        transfer.TransferTypelessData(byteSize, m_Data);
}
