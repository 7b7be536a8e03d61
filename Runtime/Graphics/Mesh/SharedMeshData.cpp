/*
 * Manages the life of the reference-counted mesh record and turns its bone data into the
 * per-vertex form a caller asks for. GetBoneWeights looks in the caches first, then converts the
 * variable-count weights, then hands out the vertex stream itself if its bytes already match, and
 * last derives the form from four-bone records. The free functions at the end wrap the count for
 * holders and give a writer its private copy. Pointers returned by GetBoneWeights point into the
 * record, so they last no longer than the storage behind them.
 */
#include "Runtime/Graphics/Mesh/SharedMeshData.h"

#include "Runtime/Logging/LogAssert.h"

#include <cstring>

SharedMeshData::SharedMeshData(MemLabelId label)
    : m_IndexBuffer(label)
    , m_SubMeshes(label)
    , m_BindPoses(label)
    , m_VariableBoneCountWeights(label)
    , m_Label(label)
    , m_VertexData(label)
    , m_CachedBoneIndices(label)
    , m_CachedBoneWeights2(label)
    , m_CachedBoneWeights4(label)
{
}

// The reference count is not in this list, so it starts at 1 instead of taking the source's value.
// The caches are copied too, which spares the copy a new conversion.
SharedMeshData::SharedMeshData(MemLabelId label, const SharedMeshData& source)
    : m_IndexBuffer(source.m_IndexBuffer, label)
    , m_IndexFormat(source.m_IndexFormat)
    , m_SubMeshes(source.m_SubMeshes, label)
    , m_BindPoses(source.m_BindPoses, label)
    , m_VariableBoneCountWeights(source.m_VariableBoneCountWeights, label)
    , m_Label(label)
    , m_VertexData(label, source.m_VertexData, source.m_VertexData.GetChannelMask())
    , m_CachedBoneIndices(source.m_CachedBoneIndices, label)
    , m_CachedBoneWeights2(source.m_CachedBoneWeights2, label)
    , m_CachedBoneWeights4(source.m_CachedBoneWeights4, label)
{
    // Each record deletes its blend shapes in its destructor, so copying just the pointer would
    // make two records delete one object.
    if (source.m_BlendShapes != nullptr)
        m_BlendShapes = ZELTO_NEW(BlendShapeData, m_Label)(*source.m_BlendShapes, m_Label);
}

SharedMeshData::~SharedMeshData()
{
    ClearBlendShapes();
}

void SharedMeshData::Release() const
{
    // The full fence orders every read of the record before its destruction.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        // fetch_sub returns the count before the subtraction, so 1 means this was the last
        // reference. The label is copied out first because m_Label dies with the record.
        SharedMeshData* self = const_cast<SharedMeshData*>(this);
        const MemLabelId label = m_Label;
        ZELTO_DELETE(self, label);
    }
}

bool SharedMeshData::HasBoneWeights() const
{
    // Blend indices decide, not blend weights: indices alone count as bone data, with full weight
    // on the first bone, while weights alone do not.
    return m_VertexData.HasChannel(kChannelBlendIndices) || !m_VariableBoneCountWeights.empty();
}

// Needed after a change to the bone data, since GetBoneWeights returns a non-empty cache without
// comparing it with its source.
void SharedMeshData::ClearCachedBoneWeights()
{
    m_CachedBoneIndices.clear_dealloc();
    m_CachedBoneWeights2.clear_dealloc();
    m_CachedBoneWeights4.clear_dealloc();
}

void SharedMeshData::SetBlendShapes(const BlendShapeData& shapes)
{
    ClearBlendShapes();
    m_BlendShapes = ZELTO_NEW(BlendShapeData, m_Label)(shapes, m_Label);
}

void SharedMeshData::ClearBlendShapes()
{
    if (m_BlendShapes != nullptr)
        ZELTO_DELETE(m_BlendShapes, m_Label);
}

namespace
{
    // Whether the stream of the blend indices holds exactly the blend channels
    // as `dimension` float weights at offset 0 followed by as many 32-bit
    // indices (or, for dimension 0, only single 32-bit indices).
    bool StreamIsBoneArray(const VertexData& data, uint32_t dimension)
    {
        // Comparing the whole channel mask and the stride rules out other channels or padding
        // between records. For dimension 4 the indices must start at byte 16 with a stride of 32;
        // for dimension 2, at byte 8 with a stride of 16.
        if (!data.HasChannel(kChannelBlendIndices))
            return false;
        const VertexChannelInfo& indices = data.GetChannel(kChannelBlendIndices);
        const VertexStreamInfo& stream = data.GetStream(indices.stream);
        if (dimension == 0)
            return stream.channelMask == (1u << kChannelBlendIndices) && indices.format == kFormatUInt32 && indices.GetComponentCount() == 1 &&
                   indices.offset == 0 && stream.stride == 4;
        const VertexChannelInfo& weights = data.GetChannel(kChannelBlendWeights);
        return stream.channelMask == kShaderChannelsSkinning && weights.stream == indices.stream && weights.format == kFormatFloat &&
               weights.GetComponentCount() == dimension && weights.offset == 0 && indices.format == kFormatUInt32 &&
               indices.GetComponentCount() == dimension && indices.offset == 4 * dimension && stream.stride == 8 * dimension;
    }

    const uint8_t* StreamData(const VertexData& data)
    {
        // The stream's offset alone is enough only after StreamIsBoneArray has succeeded, which
        // requires the first blend channel to sit at offset 0.
        return data.GetDataPtr() + data.GetStream(data.GetChannel(kChannelBlendIndices).stream).offset;
    }
}

const BoneWeights4* SharedMeshData::GetBoneWeights4Source()
{
    // GetBoneWeights comes here once variable-count weights and empty vertex data are ruled out. A
    // request for one or two bones may therefore fill the four-bone cache on the way, and later
    // calls reuse it.
    if (StreamIsBoneArray(m_VertexData, 4))
        return reinterpret_cast<const BoneWeights4*>(StreamData(m_VertexData));
    if (m_CachedBoneWeights4.empty())
        ExtractBoneWeightsFromCompressedData(m_VertexData, m_CachedBoneWeights4);
    return m_CachedBoneWeights4.data();
}

const void* SharedMeshData::GetBoneWeights(uint32_t bonesPerVertex)
{
    size_t byteSize = 0;
    return GetBoneWeights(bonesPerVertex, byteSize);
}

const void* SharedMeshData::GetBoneWeights(uint32_t bonesPerVertex, size_t& byteSize)
{
    // This form is returned as stored. Blend channels are not converted to it, so a record that
    // has only those gives null.
    if (bonesPerVertex == kBonesPerVertexVariable)
    {
        if (m_VariableBoneCountWeights.empty())
            return nullptr;
        byteSize = 4 * m_VariableBoneCountWeights.size();
        return m_VariableBoneCountWeights.data();
    }
    if (!HasBoneWeights())
        return nullptr;
    const uint32_t n = m_VertexData.GetVertexCount();
    // The size is set before it is known whether data can be delivered, and the earlier null
    // returns leave it untouched, so only the pointer tells success. For 100 vertices it is 400,
    // 1600 or 3200 bytes.
    switch (bonesPerVertex)
    {
        case kBonesPerVertex1: byteSize = size_t(n) * 4; break;
        case kBonesPerVertex2: byteSize = size_t(n) * 16; break;
        case kBonesPerVertex4: byteSize = size_t(n) * 32; break;
        default:
            ErrorString("Unknown bonesPerVertex in GetBoneWeights()");
            return nullptr;
    }
    if (bonesPerVertex == kBonesPerVertex1 && !m_CachedBoneIndices.empty())
        return m_CachedBoneIndices.data();
    if (bonesPerVertex == kBonesPerVertex2 && !m_CachedBoneWeights2.empty())
        return m_CachedBoneWeights2.data();
    if (bonesPerVertex == kBonesPerVertex4 && !m_CachedBoneWeights4.empty())
        return m_CachedBoneWeights4.data();

    // Variable-count weights take precedence over blend channels when both exist. The result lands
    // in the cache that the checks above find next time.
    if (!m_VariableBoneCountWeights.empty())
    {
        bool ok = false;
        if (bonesPerVertex == kBonesPerVertex1)
            ok = m_VariableBoneCountWeights.ConvertToBoneIndices1(m_CachedBoneIndices, n);
        else if (bonesPerVertex == kBonesPerVertex2)
            ok = m_VariableBoneCountWeights.ConvertToBoneWeights2(m_CachedBoneWeights2, n);
        else
            ok = m_VariableBoneCountWeights.ConvertToBoneWeights4(m_CachedBoneWeights4, n);
        if (!ok || n == 0)
            return nullptr;
        return bonesPerVertex == kBonesPerVertex1 ? static_cast<const void*>(m_CachedBoneIndices.data())
             : bonesPerVertex == kBonesPerVertex2 ? static_cast<const void*>(m_CachedBoneWeights2.data())
                                                  : static_cast<const void*>(m_CachedBoneWeights4.data());
    }
    if (m_VertexData.GetDataPtr() == nullptr || n == 0)
        return nullptr;

    // The vertex data may already be an array of the requested form.
    if (bonesPerVertex == kBonesPerVertex4 && StreamIsBoneArray(m_VertexData, 4))
        return StreamData(m_VertexData);
    if (bonesPerVertex == kBonesPerVertex2 && StreamIsBoneArray(m_VertexData, 2))
        return StreamData(m_VertexData);
    if (bonesPerVertex == kBonesPerVertex1 && StreamIsBoneArray(m_VertexData, 0))
        return StreamData(m_VertexData);

    const BoneWeights4* source = GetBoneWeights4Source();
    if (source == nullptr)
        return nullptr;
    if (bonesPerVertex == kBonesPerVertex4)
        return source;
    if (bonesPerVertex == kBonesPerVertex2)
    {
        m_CachedBoneWeights2.resize_uninitialized(n);
        for (uint32_t v = 0; v < n; ++v)
        {
            // Dropping two bones would leave the weights short of their total, so the rest are
            // rescaled: 0.5, 0.3, 0.2, 0 has a sum of 0.8 here and becomes 0.625 and 0.375. The
            // first two slots are taken as they stand, without a search for the largest.
            const float sum = source[v].weight[0] + source[v].weight[1];
            BoneWeights2& out = m_CachedBoneWeights2[v];
            // A vertex with no weight on its first two bones keeps zero weights
            // instead of dividing by zero.
            out.weight[0] = sum != 0.0f ? source[v].weight[0] / sum : 0.0f;
            out.weight[1] = sum != 0.0f ? source[v].weight[1] / sum : 0.0f;
            out.boneIndex[0] = source[v].boneIndex[0];
            out.boneIndex[1] = source[v].boneIndex[1];
        }
        return m_CachedBoneWeights2.data();
    }
    // The one-bone form stores no weight: slot 0 is used whatever its weight is.
    m_CachedBoneIndices.resize_uninitialized(n);
    for (uint32_t v = 0; v < n; ++v)
        m_CachedBoneIndices[v] = uint32_t(source[v].boneIndex[0]);
    return m_CachedBoneIndices.data();
}

void ExtractBoneWeightsFromCompressedData(const VertexData& vertexData, dynamic_array<BoneWeights4>& out)
{
    const uint32_t n = vertexData.GetVertexCount();
    // A temporary copy brings just the blend channels into the default layout and formats. The
    // block copy below runs only if one vertex then takes exactly one BoneWeights4.
    const VertexData bones(kMemTempAlloc, vertexData, kShaderChannelsSkinning, VertexStreamsLayout::kDefault, VertexAttributeFormats::kDefault);
    out.resize_initialized(n);
    if (bones.GetDataPtr() != nullptr && bones.GetStream(0).stride == sizeof(BoneWeights4))
        std::memcpy(out.data(), bones.GetDataPtr(), size_t(n) * sizeof(BoneWeights4));
    // Must follow the block copy, which would otherwise overwrite these weights.
    if (!vertexData.HasChannel(kChannelBlendWeights))
        for (uint32_t v = 0; v < n; ++v)
            out[v].weight[0] = 1.0f;
}

SharedMeshData* AcquireSharedMeshData(SharedMeshData* data)
{
    if (data != nullptr)
        data->AddRef();
    return data;
}

void ReleaseSharedMeshData(const SharedMeshData* data)
{
    if (data != nullptr)
        data->Release();
}

void UnshareMeshData(SharedMeshData*& data, MemLabelId label)
{
    // With a count of 1 the caller is the only holder and may write in place.
    if (data == nullptr || data->GetRefCount() == 1)
        return;
    // The copy is made while the caller's own reference still keeps the shared record alive. If
    // the other holders let go meanwhile, the Release below is the last one and destroys it.
    SharedMeshData* copy = ZELTO_NEW(SharedMeshData, label)(label, *data);
    data->Release();
    data = copy;
}
