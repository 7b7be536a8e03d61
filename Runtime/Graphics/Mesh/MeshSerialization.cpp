// The mesh's serialized form (class version 10), its older forms and the
// validation of what was read.
#include "Runtime/Graphics/Mesh/Mesh.h"

#include "Runtime/Graphics/Mesh/CompressedMesh.h"
#include "Runtime/Graphics/Mesh/VertexDataTransfer.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/RemapPPtrTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/SerializeToMemory.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace
{
    // In a copy in memory (and in JSON) the raw data travels, never the
    // compressed form.
    bool IsCompressedTransfer(int compression, TransferInstructionFlags flags)
    {
        return compression != 0 && (flags & kTransferInMemory) == 0;
    }

    // Writes `count` elements of `size` bytes into a channel whose vertex
    // size is exactly `size` (the default formats of the older arrays).
    void CopyIntoChannel(VertexData& data, int channel, const void* source, uint32_t count, size_t size)
    {
        // A channel in another format is skipped, since its elements would be copied with the
        // wrong size: 12-byte normals go only into a channel of exactly 12 bytes. An absent
        // channel is skipped as well, which lets the caller pass every array without testing it.
        if (!data.HasChannel(channel) || data.GetDataPtr() == nullptr || data.GetChannel(channel).CalcSize() != size)
            return;
        const VertexChannelInfo& info = data.GetChannel(channel);
        const VertexStreamInfo& stream = data.GetStream(info.stream);
        uint8_t* out = data.GetDataPtr() + stream.offset + info.offset;
        const uint8_t* in = static_cast<const uint8_t*>(source);
        // Extra elements are dropped so the copy stays inside the vertex data: 10 normals on a
        // mesh of 8 vertices copy 8.
        count = std::min(count, data.GetVertexCount());
        // The source is tightly packed while the channel may be interleaved: with 12-byte elements
        // and a stride of 32, vertex 2 is read at byte 24 and written 64 bytes past the channel's
        // start.
        for (uint32_t v = 0; v < count; ++v)
            std::memcpy(out + size_t(v) * stream.stride, in + size_t(v) * size, size);
    }

    // Makes no bounds check of its own: the caller must have shown that the whole index lies
    // inside the bytes. Any size other than 4 is read as a 16-bit index and widened.
    bool IndexAt(const dynamic_array<uint8_t>& bytes, uint32_t indexSize, uint64_t byte, uint32_t& index)
    {
        if (indexSize == 4)
            std::memcpy(&index, bytes.data() + byte, 4);
        else
        {
            uint16_t v;
            std::memcpy(&v, bytes.data() + byte, 2);
            index = v;
        }
        return true;
    }
}

// ---- the older vertex arrays -----------------------------------------------------------------

template<class TransferFunction>
void Mesh::TransferLegacyVertexArrays(TransferFunction& transfer)
{
    // The arrays are read into temporaries first, because the vertex layout can be decided only
    // once it is known which of them are empty. The order of the calls is the order of the arrays
    // in the stream.
    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    dynamic_array<Vector2f> uv(kMemTempAlloc);
    dynamic_array<Vector2f> uv1(kMemTempAlloc);
    dynamic_array<Vector4f> tangents(kMemTempAlloc);
    dynamic_array<Vector3f> normals(kMemTempAlloc);
    dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
    transfer.Transfer(vertices, "m_Vertices");
    transfer.Transfer(uv, "m_UV");
    transfer.Transfer(uv1, "m_UV1");
    transfer.Transfer(tangents, "m_Tangents");
    transfer.Transfer(normals, "m_Normals");
    transfer.Transfer(colors, "m_Colors");

    ShaderChannelMask mask = 0;
    if (!vertices.empty())
        mask |= 1u << kChannelPosition;
    if (!normals.empty())
        mask |= 1u << kChannelNormal;
    if (!tangents.empty())
        mask |= 1u << kChannelTangent;
    if (!uv.empty())
        mask |= 1u << kChannelTexCoord0;
    if (!uv1.empty())
        mask |= 1u << (kChannelTexCoord0 + 1);
    if (!colors.empty())
        mask |= 1u << kChannelColor;
    // Positions alone set the vertex count; the other arrays are fitted to it by CopyIntoChannel.
    const uint32_t count = uint32_t(vertices.size());
    if (GetVertexCount() != count || GetAvailableChannels() != mask)
    {
        // The layout is rebuilt from scratch in the default formats.
        VertexData empty(GetVertexData().GetMemoryLabel());
        // The old data is swapped into `empty` and freed at the end of this block, so
        // ResizeVertices starts without the previous channel formats.
        GetVertexDataForWrite().Swap(empty);
        ResizeVertices(count, mask, mask, VertexAttributeFormats::kDefault);
    }
    VertexData& data = GetVertexDataForWrite();
    CopyIntoChannel(data, kChannelPosition, vertices.data(), uint32_t(vertices.size()), sizeof(Vector3f));
    CopyIntoChannel(data, kChannelNormal, normals.data(), uint32_t(normals.size()), sizeof(Vector3f));
    CopyIntoChannel(data, kChannelTangent, tangents.data(), uint32_t(tangents.size()), sizeof(Vector4f));
    CopyIntoChannel(data, kChannelTexCoord0, uv.data(), uint32_t(uv.size()), sizeof(Vector2f));
    CopyIntoChannel(data, kChannelTexCoord0 + 1, uv1.data(), uint32_t(uv1.size()), sizeof(Vector2f));
    CopyIntoChannel(data, kChannelColor, colors.data(), uint32_t(colors.size()), sizeof(ColorRGBA32));
}

// ---- the transfer ----------------------------------------------------------------------------

template<class TransferFunction>
void Mesh::Transfer(TransferFunction& transfer)
{
    constexpr bool kReading = TransferFunction::IsReading();
    constexpr bool kWriting = TransferFunction::IsWriting();
    Super::Transfer(transfer);
    // Unsharing comes before `shared` is bound: a mesh that shares its data with another must have
    // its own before a read writes into it.
    UnshareMeshData();
    transfer.SetVersion(10);
    if constexpr (kReading)
        ClearSkinCache();
    // Refreshed here because m_BonesAABB is written further down.
    if constexpr (kWriting)
        UpdateCachedBonesBounds();
    SharedMeshData& shared = *m_SharedData;

    transfer.Transfer(shared.m_SubMeshes, "m_SubMeshes");
    transfer.Align();
    {
        // Blend shapes pass through a temporary so that an empty set can be recognised after
        // reading: the mesh then drops its shapes instead of holding an empty block. In both cases
        // m_BlendShapesBuffer is freed before the shapes change.
        BlendShapeData shapes(kMemTempAlloc);
        if constexpr (!kReading)
        {
            if (shared.GetBlendShapes() != nullptr)
                shapes = *shared.GetBlendShapes();
        }
        transfer.Transfer(shapes, "m_Shapes");
        if constexpr (kReading)
        {
            if (!shapes.channels.empty())
            {
                m_BlendShapesBuffer.Free();
                shared.SetBlendShapes(shapes);
            }
            else if (shared.GetBlendShapes() != nullptr)
            {
                m_BlendShapesBuffer.Free();
                shared.ClearBlendShapes();
            }
        }
    }
    transfer.Transfer(shared.m_BindPoses, "m_BindPose");
    transfer.Align();
    transfer.Transfer(m_BoneNameHashes, "m_BoneNameHashes");
    transfer.Align();
    transfer.Transfer(m_RootBoneNameHash, "m_RootBoneNameHash");
    transfer.Transfer(m_BonesAABB, "m_BonesAABB");
    transfer.Align();
    transfer.Transfer(shared.m_VariableBoneCountWeights, "m_VariableBoneCountWeights");
    transfer.Transfer(m_MeshCompression, "m_MeshCompression");
    transfer.Transfer(m_IsReadable, "m_IsReadable");
    transfer.Transfer(m_KeepVertices, "m_KeepVertices");
    transfer.Transfer(m_KeepIndices, "m_KeepIndices");
    transfer.Align();

    // Must follow the transfer of m_MeshCompression: when reading, the value just read decides
    // which form the rest of the stream has.
    const bool compressed = IsCompressedTransfer(m_MeshCompression, transfer.GetFlags());
    transfer.Transfer(shared.m_IndexFormat, "m_IndexFormat");
    dynamic_array<BoneWeights4> skin(kMemTempAlloc);
    bool vertexDataPresent = true;
    if (compressed)
    {
        // The real data travels further down in m_CompressedMesh. These empty temporaries keep the
        // field sequence the same in both branches, and leave the mesh's own buffers untouched
        // when reading.
        dynamic_array<uint8_t> indices(kMemTempAlloc);
        VertexData vertices(kMemTempAlloc);
        transfer.Transfer(indices, "m_IndexBuffer");
        transfer.Align();
        if constexpr (kReading)
            if (transfer.IsVersionSmallerOrEqual(8))
                transfer.Transfer(skin, "m_Skin");
        transfer.Transfer(vertices, "m_VertexData");
        transfer.Align();
    }
    else
    {
        transfer.Transfer(shared.m_IndexBuffer, "m_IndexBuffer");
        transfer.Align();
        if constexpr (kReading)
        {
            // The index bytes are raw, so the transfer cannot swap them itself; m_IndexFormat has
            // been read by now and gives the width of an index.
            if (transfer.ConvertEndianess())
                ByteSwapIndices();
            // Streams up to version 8 hold the weights as a separate array between the indices and
            // the vertices. They are only read here and applied after the vertex data, when the
            // vertex count is known.
            if (transfer.IsVersionSmallerOrEqual(8))
                transfer.Transfer(skin, "m_Skin");
        }
        if constexpr (kReading)
        {
            // A version 5 stream has the separate arrays in place of m_VertexData, while a version
            // 7 stream has m_VertexData. Reading both would take bytes that belong to the next
            // field.
            if (transfer.IsVersionSmallerOrEqual(5))
            {
                TransferLegacyVertexArrays(transfer);
                vertexDataPresent = false;
            }
        }
        if (vertexDataPresent)
        {
            // The remapper visits the vertex data with the hidden flag pushed.
            if constexpr (std::is_same_v<TransferFunction, RemapPPtrTransfer>)
                transfer.Transfer(GetVertexDataForWrite(), "m_VertexData", kHideInEditorMask);
            else
                transfer.Transfer(GetVertexDataForWrite(), "m_VertexData");
            if constexpr (kReading)
                if (transfer.ConvertEndianess())
                    GetVertexDataForWrite().SwapEndianess();
        }
        transfer.Align();
        if constexpr (kReading)
        {
            if (transfer.IsVersionSmallerOrEqual(8) && !skin.empty())
            {
                // One entry a vertex is required: 100 weights on 80 vertices are logged and
                // dropped, and the rest of the load goes on.
                if (skin.size() == GetVertexCount())
                    SetBoneWeights4Internal(skin.data(), uint32_t(skin.size()));
                else
                    ErrorString("Serialized bone weights have unexpected size");
            }
        }
    }

    {
        // Transferred whichever branch was taken, and left empty when writing a mesh that is not
        // compressed, so the field sequence does not change.
        CompressedMesh packed;
        if constexpr (kWriting)
            if (compressed)
                packed.Compress(*this, CompressedMesh::GetQuality(m_MeshCompression));
        const bool packedPresent = transfer.Transfer(packed, "m_CompressedMesh");
        if constexpr (kReading)
        {
            if (compressed && packedPresent)
            {
                // An unknown index format is set to 16-bit before unpacking, so 7 becomes 0, where
                // the uncompressed path leaves it for ValidateLoadedData to refuse.
                if (transfer.IsVersionSmallerOrEqual(10) && shared.m_IndexFormat > 1)
                    shared.m_IndexFormat = 0;
                if (!packed.Decompress(*this))
                    Clear(false);
            }
        }
    }
    transfer.Transfer(m_LocalAABB, "m_LocalAABB");
    transfer.Transfer(m_MeshUsageFlags, "m_MeshUsageFlags");
    {
        // No physics module here: baked collision data is read and dropped,
        // and none is ever written.
        dynamic_array<uint8_t> convex(kMemTempAlloc);
        dynamic_array<uint8_t> triangles(kMemTempAlloc);
        transfer.Transfer(convex, "m_BakedConvexCollisionMesh");
        transfer.Align();
        transfer.Transfer(triangles, "m_BakedTriangleCollisionMesh");
        transfer.Align();
    }
    transfer.Transfer(m_MeshMetrics[0], "m_MeshMetrics[0]");
    transfer.Transfer(m_MeshMetrics[1], "m_MeshMetrics[1]");
    transfer.Align();
    // Needed before validation, which accepts absent vertex bytes only when m_StreamData names a
    // file and a large enough size.
    transfer.TransferResourceImage(2, "m_StreamData", m_StreamData);

    if constexpr (kReading)
    {
        core::string reason;
        // A failed read is reported as such without validating, since the fields may hold values
        // that were never stored.
        if (transfer.HasFailed())
            RefuseLoadedData("the stored data is truncated or damaged");
        else if (!ValidateLoadedData(reason))
            RefuseLoadedData(reason);
        m_StateBits |= kVerticesDirty | kIndicesDirty;
    }
}

// Transfer is defined only in this source file, so a transfer type used elsewhere needs its
// instantiation listed here.
template void Mesh::Transfer(StreamedBinaryRead&);
template void Mesh::Transfer(StreamedBinaryWrite&);
template void Mesh::Transfer(SafeBinaryRead&);
template void Mesh::Transfer(GenerateTypeTreeTransfer&);
template void Mesh::Transfer(RemapPPtrTransfer&);

// ---- validation --------------------------------------------------------------------------------

bool Mesh::ValidateLoadedData(core::string& reason) const
{
    // The first broken rule ends the check with its reason. The order matters, as later checks
    // compute and index with values that earlier ones have bounded.
    const SharedMeshData& shared = *m_SharedData;
    const VertexData& vd = shared.GetVertexData();
    // Widened to 64 bits to keep the products and sums below from wrapping: 200,000,000 vertices
    // at stride 32 need 6,400,000,000 bytes, more than 32 bits can hold.
    const uint64_t vertexCount = vd.GetVertexCount();

    // Vertex data: every record usable, every channel inside its stream,
    // every stream inside the block.
    if (vertexCount > 0 && vd.GetChannelMask() == 0)
    {
        reason = "its vertex data does not describe its vertices";
        return false;
    }
    // Vertex bytes are either in the object or in the resource file it names.
    if (vertexCount > 0 && vd.GetDataPtr() == nullptr && (m_StreamData.path.empty() || m_StreamData.size < vd.GetDataSize()))
    {
        reason = "its vertex data is missing";
        return false;
    }
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const VertexChannelInfo& ch = vd.GetChannel(c);
        if (!ch.IsValid())
            continue;
        // IsWellFormed comes first so that the size and the stream lookup after it use checked
        // values. A three-float channel at offset 24 ends at 24 + 12 = 36 and is refused in a
        // stream of stride 32.
        if (!ch.IsWellFormed() || uint32_t(ch.offset) + ch.CalcSize() > vd.GetStream(ch.stream).stride)
        {
            reason = "a vertex channel has an invalid stream, format, dimension or offset";
            return false;
        }
        // Channels are read in place as floats, halves and shorts: each
        // component must sit at a multiple of its size in every vertex.
        const uint32_t componentSize = GetVertexFormatSize(ch.format);
        const VertexStreamInfo& stream = vd.GetStream(ch.stream);
        // A float channel at offset 6 fails, as 6 % 4 = 2, while a half channel there passes. The
        // stride counts too: with a stride of 30, floats would be misaligned from the second
        // vertex on.
        if (componentSize > 1 && (ch.offset % componentSize != 0 || stream.stride % componentSize != 0 || stream.offset % componentSize != 0))
        {
            reason = "a vertex channel is not aligned to the size of its components";
            return false;
        }
    }
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        const VertexStreamInfo& stream = vd.GetStream(s);
        if (stream.stride != 0 && uint64_t(stream.offset) + uint64_t(stream.stride) * vertexCount > vd.GetDataSize())
        {
            reason = "a vertex stream lies outside the vertex data";
            return false;
        }
    }

    // Indices and sub-meshes.
    if (shared.m_IndexFormat != 0 && shared.m_IndexFormat != 1)
    {
        reason = "its index format is unknown";
        return false;
    }
    const uint32_t indexSize = shared.m_IndexFormat == 1 ? 4 : 2;
    const dynamic_array<uint8_t>& bytes = shared.m_IndexBuffer;
    if (bytes.size() % indexSize != 0)
    {
        reason = "its index buffer is not a whole number of indices";
        return false;
    }
    // Sub-meshes follow one another through the index bytes without
    // overlapping: changing one sub-mesh's indices or the sub-mesh count
    // moves the bytes of those after it by array order.
    uint64_t previousEnd = 0;
    for (const SubMesh& sm : shared.m_SubMeshes)
    {
        if (uint32_t(sm.topology) >= uint32_t(kPrimitiveTypeCount))
        {
            reason = "a sub-mesh has an unknown topology";
            return false;
        }
        const uint64_t end = uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * indexSize;
        // Six 16-bit indices from byte 12 end at 12 + 12 = 24, so the buffer needs at least 24
        // bytes. This test also covers the reads by IndexAt below.
        if (sm.firstByte % indexSize != 0 || end > bytes.size())
        {
            reason = "a sub-mesh lies outside the index buffer";
            return false;
        }
        // Gaps are allowed: after an end of 24 the next sub-mesh may start at 24 or 30 but not at
        // 18. A sub-mesh without indices must keep the order too.
        if (sm.firstByte < previousEnd)
        {
            reason = "its sub-meshes overlap or are out of order in the index buffer";
            return false;
        }
        previousEnd = end;
        if (sm.indexCount > 0 && uint64_t(sm.baseVertex) + sm.firstVertex + sm.vertexCount > vertexCount)
        {
            reason = "a sub-mesh's vertex range lies outside the vertices";
            return false;
        }
        for (uint64_t b = sm.firstByte; b < end; b += indexSize)
        {
            uint32_t index = 0;
            IndexAt(bytes, indexSize, b, index);
            // The base vertex is added before the comparison: index 20 with base 100 needs at
            // least 121 vertices.
            if (uint64_t(index) + sm.baseVertex >= vertexCount)
            {
                reason = "an index refers to a vertex the mesh does not have";
                return false;
            }
        }
    }

    // Blend shapes.
    if (const BlendShapeData* shapes = shared.GetBlendShapes())
    {
        for (const BlendShapeVertex& v : shapes->vertices)
            if (v.index >= vertexCount)
            {
                reason = "a blend-shape vertex refers to a vertex the mesh does not have";
                return false;
            }
        for (const BlendShape& shape : shapes->shapes)
            if (uint64_t(shape.firstVertex) + shape.vertexCount > shapes->vertices.size())
            {
                reason = "a blend shape lies outside its vertices";
                return false;
            }
        // Negative values are refused before the casts, since a frameIndex of -1 plus a frameCount
        // of 2 would wrap to 1 and pass. A frameIndex of 3 with a frameCount of 2 needs at least 5
        // shapes.
        for (const BlendShapeChannel& channel : shapes->channels)
            if (channel.frameIndex < 0 || channel.frameCount < 0 || uint64_t(channel.frameIndex) + uint64_t(channel.frameCount) > shapes->shapes.size())
            {
                reason = "a blend-shape channel lies outside its shapes";
                return false;
            }
        if (shapes->fullWeights.size() != shapes->shapes.size())
        {
            reason = "the blend-shape weights do not match the shapes";
            return false;
        }
    }
    if (!shared.m_VariableBoneCountWeights.empty() && !shared.m_VariableBoneCountWeights.IsValidFor(uint32_t(vertexCount)))
    {
        reason = "its bone weights do not match its vertices";
        return false;
    }
    return true;
}

void Mesh::RefuseLoadedData(const core::string& reason)
{
    ErrorStringMsg("Mesh '%s' has inconsistent serialized data and is not loaded: %s", GetName(), reason.c_str());
    Clear(false);
    // Clear keeps the vertex layout of a mesh without vertices; a refused
    // layout must go too, or the empty mesh would still be refused.
    VertexData empty(GetVertexData().GetMemoryLabel());
    GetVertexDataForWrite().Swap(empty);
    // The refused data may have carried an unknown format, which would make the empty mesh fail
    // validation too.
    m_SharedData->m_IndexFormat = 0;
    m_SharedData->m_BindPoses.clear_dealloc();
    m_SharedData->m_VariableBoneCountWeights.GetData().clear_dealloc();
    m_BonesAABB.clear_dealloc();
    m_BoneNameHashes.clear_dealloc();
    // Without this the empty mesh would still name the resource file of the refused data.
    m_StreamData = StreamingInfo();
    m_LocalAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

// ---- instances -----------------------------------------------------------------------------------

Mesh* Mesh::GetInstantiatedMesh(Mesh* mesh, Object& owner)
{
    // A mesh already instantiated for this owner is returned as it is, so repeated calls with the
    // result make no further copies.
    if (mesh != nullptr && mesh->m_InstantiatedForID == owner.GetInstanceID())
        return mesh;
    if (!IsWorldPlaying())
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, owner.GetInstanceID(), "%s",
                                   "Instantiating mesh due to calling MeshFilter.mesh during edit mode. This will leak meshes. Please use "
                                   "MeshFilter.sharedMesh instead.");
    if (mesh != nullptr && mesh->GetVertexData().GetDataPtr() != nullptr)
    {
        Mesh* copy = Object::Produce<Mesh>(0, kMemBaseObject);
        CopySerialized(*mesh, *copy);
        // Name and owner are set after the copy, so that CopySerialized cannot overwrite them with
        // the source's.
        copy->SetName((core::string(mesh->GetName()) + " Instance").c_str());
        copy->m_InstantiatedForID = owner.GetInstanceID();
        return copy;
    }
    if (mesh == nullptr)
        mesh = Object::Produce<Mesh>(0, kMemBaseObject);
    mesh->Reset();
    mesh->SetName(owner.GetName());
    // Stored so that the next call with this mesh and the same owner returns at the first test.
    mesh->m_InstantiatedForID = owner.GetInstanceID();
    mesh->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    return mesh;
}
