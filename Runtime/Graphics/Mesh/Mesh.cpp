/*
 * Edits a mesh's vertex channels, indices, sub-meshes, blend shapes and skin data, held in a
 * SharedMeshData record that other holders can share, and tracks what has to follow each change. A
 * vertex channel setter runs PrepareChannelForWrite, which unshares the record and lays out the
 * channel, then CopyIntoChannel, then FinishChannelWrite. Index setters meet in SetIndicesComplex,
 * which checks everything before SetIndexData moves any bytes. Changes end in SetChannelsDirty or
 * set the state bits directly; the bits mark vertex or index data as changed, and users are told
 * by message. MainThreadCleanup takes the mesh apart in a fixed order, users first and the shared
 * record late.
 */
#include "Runtime/Graphics/Mesh/Mesh.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Pools/HandleManager.h"
#include "Runtime/Threads/CurrentThread.h"

#include <algorithm>
#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Mesh)
ZELTO_REGISTER_CLASS(Mesh, "Mesh", "", 43, kTypeNoFlags, HasNoReferencesAttribute, HasNoGameReleaseDependenciesAttribute)

MessageIdentifier kDidModifyMesh("OnDidModifyMesh", MessageIdentifier::kNoOptions);
MessageIdentifier kDidModifyBounds("OnDidModifyMeshBounds", MessageIdentifier::kNoOptions);
MessageIdentifier kDidDeleteMesh("OnDidModifyMeshDelete", MessageIdentifier::kNoOptions, "Mesh");

namespace
{
    RuntimeStatic<UniqueIDGenerator, true> s_MeshIDGenerator(kMemGeometry, kDefaultMemoryAlignment, "Rendering", "MeshIDGenerator");

    MemLabelId SharedLabelFor(MemLabelId label)
    {
        return GetMemoryManager().GetCorrespondingThreadLabel(label);
    }

    // A Vector3f can be read from three or four floats alike, because the iterator steps by the
    // stream stride and passes over the fourth.
    bool IsFloat3Or4(const VertexChannelInfo& c)
    {
        return c.format == kFormatFloat && (c.GetComponentCount() == 3 || c.GetComponentCount() == 4);
    }

    // The channel's bytes, or null when the vertex data has no block.
    uint8_t* ChannelPointer(const VertexData& data, int channel)
    {
        const VertexChannelInfo& c = data.GetChannel(channel);
        uint8_t* block = const_cast<uint8_t*>(data.GetDataPtr());
        if (block == nullptr)
            return nullptr;
        // A channel's first element lies at the stream's offset in the block plus the channel's
        // offset inside one vertex of that stream. The next element is one stream stride further
        // on.
        return block + data.GetStream(c.stream).offset + c.offset;
    }

    // Gives typed access to a channel in place, without conversion, so the caller must first
    // establish that the stored form matches T and pass the result as formOk. A wrong form gives a
    // default iterator; a right form without data gives a null pointer with stride 1.
    template<class T>
    StrideIterator<T> ChannelIterator(const VertexData& data, int channel, bool formOk)
    {
        if (!formOk)
            return StrideIterator<T>();
        const VertexChannelInfo& c = data.GetChannel(channel);
        uint8_t* p = ChannelPointer(data, channel);
        if (p == nullptr || !c.IsValid())
            return StrideIterator<T>(nullptr, 1);
        return StrideIterator<T>(p, data.GetStream(c.stream).stride);
    }

    bool HasForm(const VertexData& data, int channel, VertexFormatAndDimension form)
    {
        if (!data.HasChannel(channel))
            return false;
        const VertexChannelInfo& c = data.GetChannel(channel);
        // Only the low four bits of the requested dimension take part in the comparison with the
        // component count.
        return c.format == form.format && c.GetComponentCount() == uint32_t(form.dimension & 15);
    }

    // Copies `count` elements of `size` bytes into a channel with the channel's stream stride.
    void CopyIntoChannel(VertexData& data, int channel, const void* source, uint32_t count, size_t size)
    {
        uint8_t* target = ChannelPointer(data, channel);
        if (target == nullptr || source == nullptr)
            return;
        const size_t stride = data.GetStream(data.GetChannel(channel).stream).stride;
        const uint8_t* s = static_cast<const uint8_t*>(source);
        // Equal stride and size mean the channel is alone in its stream, so one copy covers it.
        // With a position and a normal of three floats each in one stream, the stride is 24: each
        // step copies 12 bytes, moves the target by 24 and the source by 12, and leaves the
        // normals alone.
        if (stride == size)
        {
            std::memcpy(target, s, size * count);
            return;
        }
        for (uint32_t i = 0; i < count; ++i, target += stride, s += size)
            std::memcpy(target, s, size);
    }
}

// ---- life cycle ---------------------------------------------------------------------------

Mesh::Mesh(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode)
    , m_BonesAABB(label)
    , m_BoneNameHashes(label)
{
    const MemLabelId shared = SharedLabelFor(label);
    m_SharedData = ZELTO_NEW(SharedMeshData, shared)(shared);
    // A new mesh has one empty sub-mesh, so indices can be set on sub-mesh 0 without calling
    // SetSubMeshCount first.
    m_SharedData->m_SubMeshes.push_back(SubMesh());
    // Renderers batch, instance and sort by the mesh ID, and a mesh built at
    // run time is never woken from a load: it takes its number now. The
    // generator is the main thread's; a mesh made on a loading thread takes
    // its number when it is woken on the main thread.
    if (CurrentThread::IsMainThread())
        m_MeshID = s_MeshIDGenerator->CreatePureIndex();
}

Mesh::~Mesh()
{
    // MainThreadCleanup normally released the record; an object destroyed
    // without it (a failed load) must not leak it.
    if (m_SharedData != nullptr)
    {
        m_SharedData->Release();
        m_SharedData = nullptr;
    }
}

void Mesh::MainThreadCleanup()
{
    // Users hear of the deletion while the vertex and index data still exist; the lists are
    // emptied afterwards so that later steps reach nobody.
    NotifyObjectUsers(kDidDeleteMesh);
    m_ObjectUsers.Clear();
    m_IntermediateUsers.ForEach([this](MeshIntermediateUser* user) { user->OnMeshCleanup(*this); });
    m_IntermediateUsers.Clear();
    // A pending upload makes buffers on the device thread: they are taken
    // and freed with the others.
    if (m_AsyncUpload != nullptr)
        FinishAsyncUpload();
    UnloadFromGfxDevice();
    m_CollisionMesh.Cleanup();
    if (m_SharedData != nullptr)
    {
        m_SharedData->Release();
        m_SharedData = nullptr;
    }
    if (m_MeshID != 0)
    {
        // GetIfInitialized avoids creating the generator just to return a number to it. Clearing
        // the id afterwards keeps it from being returned twice.
        if (UniqueIDGenerator* ids = s_MeshIDGenerator.GetIfInitialized())
            ids->DestroyPureIndex(m_MeshID);
        m_MeshID = 0;
    }
    Super::MainThreadCleanup();
}

void Mesh::AwakeFromLoad(AwakeFromLoadMode mode)
{
    m_CollisionMesh.AwakeFromLoad(int(mode));
    (void)mode;
    // A streamed mesh takes its buffers from the upload; anything changed
    // since it was queued is uploaded as usual.
    if (m_AsyncUpload != nullptr)
        FinishAsyncUpload();
    // The upload is asked to treat the mesh differently when it is not readable, so the flag has
    // to be loaded before this call.
    UploadMeshData(!m_IsReadable);
    if (m_MeshID == 0)
        m_MeshID = s_MeshIDGenerator->CreatePureIndex();
}

int64_t Mesh::GetRuntimeMemorySize() const
{
    return Super::GetRuntimeMemorySize() + int64_t(sizeof(Mesh)) + int64_t(m_GeometryBuffers.GetRuntimeMemorySize());
}

void Mesh::UnloadFromGfxDevice()
{
    m_GeometryBuffers.Free();
    m_BlendShapesBuffer.Free();
    m_SkinBuffers.Free();
    // The processor-side data stays. Marking both kinds dirty records that the freed vertex and
    // index buffers no longer hold it.
    m_StateBits |= kVerticesDirty | kIndicesDirty;
}

// ---- sharing --------------------------------------------------------------------------------

SharedMeshData* Mesh::AcquireSharedMeshData() const
{
    // The leading :: selects the free function; without it the name would resolve to this member,
    // which takes no argument.
    return ::AcquireSharedMeshData(m_SharedData);
}

void Mesh::UnshareMeshData()
{
    ::UnshareMeshData(m_SharedData, SharedLabelFor(GetMemoryLabel()));
}

// ---- vertex layout ----------------------------------------------------------------------------

VertexStreamsLayout Mesh::CalculateStreamsLayout(ShaderChannelMask channels) const
{
    const VertexData& data = GetVertexData();
    const BlendShapeData* shapes = m_SharedData->GetBlendShapes();
    const bool hasShapeChannels = shapes != nullptr && !shapes->channels.empty();
    // The split is used when the channels asked for include bone indices, or when the mesh has
    // variable bone weights or blend shape channels. Any other mesh takes the vertex data's own
    // default layout.
    if ((channels & (1u << kChannelBlendIndices)) == 0 && m_SharedData->m_VariableBoneCountWeights.empty() && !hasShapeChannels)
        return data.CalculateStreamsLayout();

    // Hot/cold split: what skinning rewrites, what it only reads, and the bones.
    VertexStreamsLayout layout;
    // Entries that the loop below does not fill keep the value 0xFF.
    std::memset(layout.channels, 0xFF, sizeof(layout.channels));
    const bool hasStream1 = (channels & ((1u << kChannelColor) | kShaderChannelsTexCoords)) != 0;
    // Bones take the stream after the last one in use. With a color or texture coordinates they go
    // to stream 2; without either, stream 1 would be empty, so they move down into it.
    const uint8_t boneStream = hasStream1 ? 2 : 1;
    int i = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        uint8_t stream = 0;
        if (c == kChannelColor || (c >= kChannelTexCoord0 && c <= kChannelTexCoord7))
            stream = 1;
        else if (c == kChannelBlendWeights || c == kChannelBlendIndices)
            stream = boneStream;
        // The high four bits hold the stream and the low four the channel, so channel 3 in stream
        // 1 is stored as 0x13.
        layout.channels[i++] = uint8_t((stream << 4) | c);
    }
    return layout;
}

void Mesh::ResizeVertices(uint32_t count, ShaderChannelMask channels)
{
    ResizeVertices(count, channels, 0, VertexAttributeFormats::kDefault, CalculateStreamsLayout(channels));
}

void Mesh::ResizeVertices(uint32_t count, ShaderChannelMask channels, ShaderChannelMask formatChannels, const VertexAttributeFormats& formats)
{
    ResizeVertices(count, channels, formatChannels, formats, CalculateStreamsLayout(channels));
}

// Brings the vertex data to exactly the given count and set of channels; the other overloads only
// fill in defaults and end here. Channels in formatChannels are laid out again even if they exist,
// which is how a format is changed.
void Mesh::ResizeVertices(uint32_t count, ShaderChannelMask channels, ShaderChannelMask formatChannels, const VertexAttributeFormats& formats,
                          const VertexStreamsLayout& layout)
{
    const VertexData& current = GetVertexData();
    const ShaderChannelMask present = current.GetChannelMask();
    // With position and normal present and position and color asked for, color is added and normal
    // removed. Position appears in neither mask and is kept.
    const ShaderChannelMask add = (channels & ~present) | formatChannels;
    const ShaderChannelMask remove = present & ~channels;
    const uint32_t oldCount = current.GetVertexCount();
    // Returning before UnshareMeshData spares a shared record from being copied for a call that
    // changes nothing.
    if (count == oldCount && add == 0 && remove == 0)
        return;
    UnshareMeshData();
    if (!GetVertexDataForWrite().Resize(count, add, remove, layout, formats))
        return;
    // Variable bone weights lie outside the vertex block, so they are resized separately, and only
    // after the block itself was resized. Both counts are needed, hence the old one was saved
    // above.
    if (count != oldCount && !m_SharedData->m_VariableBoneCountWeights.empty())
        m_SharedData->m_VariableBoneCountWeights.ResizeVertices(oldCount, count);
    m_StateBits |= kVerticesDirty;
}

void Mesh::CreateDefaultFormatChannels(ShaderChannelMask channels)
{
    CreateCustomFormatChannels(channels, VertexAttributeFormats::kDefault);
}

void Mesh::CreateCustomFormatChannels(ShaderChannelMask channels, const VertexAttributeFormats& formats)
{
    VertexData& data = GetVertexDataForWrite();
    // Nothing to do when every channel already exists in the form asked for:
    // the per-frame path never relays its vertex block.
    ShaderChannelMask needed = 0;
    // A channel counts as needed when it is missing or has another form. If colors are stored as
    // four bytes and four floats are asked for, HasForm fails and the color channel is laid out
    // again; a second call with the same form finds nothing to do.
    for (int c = 0; c < kShaderChannelCount; ++c)
        if ((channels >> c) & 1u)
            if (!HasForm(data, c, formats.formats[c]))
                needed |= 1u << c;
    if (needed == 0)
        return;
    // The layout is worked out for the union of old and new channels, since adding one can move
    // others: a first texture coordinate on a skinned mesh pushes the bones from stream 1 to
    // stream 2.
    if (data.Resize(data.GetVertexCount(), needed, 0, CalculateStreamsLayout(channels | data.GetChannelMask()), formats))
        m_StateBits |= kVerticesDirty;
}

void Mesh::RemoveChannels(ShaderChannelMask channels)
{
    VertexData& data = GetVertexDataForWrite();
    if ((data.GetChannelMask() & channels) == 0)
        return;
    // The layout is computed from what remains, because the stream of the bones depends on whether
    // a color or texture coordinate is left.
    const ShaderChannelMask remaining = data.GetChannelMask() & ~channels;
    data.Resize(data.GetVertexCount(), 0, channels, CalculateStreamsLayout(remaining), VertexAttributeFormats::kDefault);
}

void Mesh::UpdateVertexFormat()
{
    VertexData& data = GetVertexDataForWrite();
    VertexAttributeFormats formats;
    ShaderChannelMask changed = 0;
    VertexUtility::CalcChannelLayoutForCaps(VertexFormatSupport::All(), data, formats, changed);
    if (changed == 0)
        return;
    data.Resize(data.GetVertexCount(), changed, 0, CalculateStreamsLayout(data.GetChannelMask()), formats);
}

// ---- channel writers -------------------------------------------------------------------------

void Mesh::SetVertices(const Vector3f* positions, uint32_t count)
{
    const uint32_t old = GetVertexCount();
    // Only a shrinking mesh can leave existing indices without a vertex, so only then are the
    // indices scanned. A refusal comes before anything has been changed.
    if (count < old && !ValidateVertexCount(count))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "%s",
                                   "Mesh.vertices is too small. The supplied vertex array has less vertices than are referenced by the triangles array.");
        return;
    }
    if (positions == nullptr && count > 0)
    {
        ErrorString("Mesh.vertices: the supplied array is null.");
        return;
    }
    UnshareMeshData();
    if (count != old)
    {
        const ShaderChannelMask present = GetAvailableChannels();
        ResizeVertices(count, present | (1u << kChannelPosition));
        const ShaderChannelMask others = present & ~(1u << kChannelPosition);
        // Growing from 4 to 6 vertices clears elements 4 and 5 of the other channels, which the
        // caller did not supply. Positions are left out because the copy below writes all of them.
        if (old > 0 && count > old && others != 0)
            ClearVertexDataChannels(old, count - old, others, GetVertexDataForWrite());
    }
    // Also needed when the count is unchanged: positions stored in another form must become three
    // floats before the raw copy.
    CreateDefaultFormatChannels(1u << kChannelPosition);
    CopyIntoChannel(GetVertexDataForWrite(), kChannelPosition, positions, count, sizeof(Vector3f));
    SetChannelsDirty(1u << kChannelPosition, false, kMeshUpdateDefault);
    // With an unchanged count the bounds are left as they are, so moving vertices in place does
    // not pay for a recalculation.
    if (count != old)
        RecalculateBounds(kMeshUpdateDefault);
}

// Returns true only when the caller should go on and copy its data. False covers both a completed
// removal and a refused array, so it does not by itself mean an error.
bool Mesh::PrepareChannelForWrite(int channel, const void* data, uint32_t count, bool customFormat, const VertexAttributeFormats& formats)
{
    UnshareMeshData();
    // An empty array removes the channel. This is tested before the count, otherwise clearing a
    // channel on a mesh with vertices would be reported as a size mismatch.
    if (data == nullptr || count == 0)
    {
        RemoveChannels(1u << channel);
        SetChannelsDirty(1u << channel, false, kMeshUpdateDefault);
        return false;
    }
    if (count != GetVertexCount())
    {
        ErrorStringMsg("Mesh.%s is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.",
                       kMeshComponentNamePluralForError[channel]);
        return false;
    }
    if (customFormat)
        CreateCustomFormatChannels(1u << channel, formats);
    else
        CreateDefaultFormatChannels(1u << channel);
    return GetVertexData().HasChannel(channel);
}

void Mesh::FinishChannelWrite(int channel)
{
    SetChannelsDirty(1u << channel, false, kMeshUpdateDefault);
}

void Mesh::SetNormals(const Vector3f* normals, uint32_t count)
{
    if (!PrepareChannelForWrite(kChannelNormal, normals, count, false, VertexAttributeFormats::kDefault))
        return;
    CopyIntoChannel(GetVertexDataForWrite(), kChannelNormal, normals, count, sizeof(Vector3f));
    FinishChannelWrite(kChannelNormal);
}

void Mesh::SetTangents(const Vector4f* tangents, uint32_t count)
{
    if (!PrepareChannelForWrite(kChannelTangent, tangents, count, false, VertexAttributeFormats::kDefault))
        return;
    CopyIntoChannel(GetVertexDataForWrite(), kChannelTangent, tangents, count, sizeof(Vector4f));
    FinishChannelWrite(kChannelTangent);
}

void Mesh::SetColors(const ColorRGBA32* colors, uint32_t count)
{
    if (!PrepareChannelForWrite(kChannelColor, colors, count, false, VertexAttributeFormats::kDefault))
        return;
    CopyIntoChannel(GetVertexDataForWrite(), kChannelColor, colors, count, sizeof(ColorRGBA32));
    FinishChannelWrite(kChannelColor);
}

void Mesh::SetColors(const ColorRGBAf* colors, uint32_t count)
{
    VertexAttributeFormats formats = VertexAttributeFormats::kDefault;
    // Asks for four floats in place of the default color form, so values outside 0 to 1 survive;
    // the byte overload changes the channel back to the default form.
    formats.formats[kChannelColor] = {kFormatFloat, 4};
    if (!PrepareChannelForWrite(kChannelColor, colors, count, true, formats))
        return;
    CopyIntoChannel(GetVertexDataForWrite(), kChannelColor, colors, count, sizeof(ColorRGBAf));
    FinishChannelWrite(kChannelColor);
}

void Mesh::SetUv(int set, const float* data, int dimension, uint32_t count)
{
    if (set < 0 || set > 7 || dimension < 1 || dimension > 4)
        return;
    const int channel = kChannelTexCoord0 + set;
    VertexAttributeFormats formats;
    // The other entries are blanked because only the entry of the channel being written is read
    // when it is created.
    for (VertexFormatAndDimension& f : formats.formats)
        f = VertexFormatAndDimension();
    formats.formats[channel] = {kFormatFloat, uint8_t(dimension)};
    if (!PrepareChannelForWrite(channel, data, count, true, formats))
        return;
    CopyIntoChannel(GetVertexDataForWrite(), channel, data, count, sizeof(float) * size_t(dimension));
    FinishChannelWrite(channel);
}

void Mesh::SetBoneWeights4Internal(const BoneWeights4* weights, uint32_t count)
{
    CreateDefaultFormatChannels(kShaderChannelsSkinning);
    const VertexData& data = GetVertexData();
    if (!data.HasChannel(kChannelBlendWeights) || weights == nullptr)
        return;
    // Extra records are ignored; if there are fewer records than vertices, the remaining vertices
    // are not written.
    count = std::min(count, data.GetVertexCount());
    uint8_t* weightBytes = ChannelPointer(data, kChannelBlendWeights);
    uint8_t* indexBytes = ChannelPointer(data, kChannelBlendIndices);
    if (weightBytes == nullptr || indexBytes == nullptr)
        return;
    // The split layout puts exactly the weights and the indices in one
    // stream, so the records usually land as they are; any other placement
    // is written field by field.
    const size_t weightStride = data.GetStream(data.GetChannel(kChannelBlendWeights).stream).stride;
    const size_t indexStride = data.GetStream(data.GetChannel(kChannelBlendIndices).stream).stride;
    // One record is 16 bytes of weights followed by 16 bytes of bone indices. A block copy is
    // right only if the stream repeats exactly that: a stride of one record and the indices 16
    // bytes after the weights.
    if (weightStride == sizeof(BoneWeights4) && indexBytes == weightBytes + 16)
    {
        std::memcpy(weightBytes, weights, size_t(count) * sizeof(BoneWeights4));
        return;
    }
    for (uint32_t v = 0; v < count; ++v)
    {
        std::memcpy(weightBytes + size_t(v) * weightStride, weights[v].weight, 16);
        std::memcpy(indexBytes + size_t(v) * indexStride, weights[v].boneIndex, 16);
    }
}

// ---- channel readers ---------------------------------------------------------------------------

StrideIterator<Vector3f> Mesh::GetVertexBegin() const
{
    const VertexData& d = GetVertexData();
    return ChannelIterator<Vector3f>(d, kChannelPosition, d.HasChannel(kChannelPosition) && IsFloat3Or4(d.GetChannel(kChannelPosition)));
}

StrideIterator<Vector3f> Mesh::GetVertexEnd() const
{
    // The end is the begin moved by the vertex count, so walking from one to the other visits each
    // vertex once at the stream's stride.
    StrideIterator<Vector3f> begin = GetVertexBegin();
    return begin + GetVertexCount();
}

StrideIterator<Vector3f> Mesh::GetNormalBegin() const
{
    const VertexData& d = GetVertexData();
    return ChannelIterator<Vector3f>(d, kChannelNormal, d.HasChannel(kChannelNormal) && IsFloat3Or4(d.GetChannel(kChannelNormal)));
}

StrideIterator<Vector4f> Mesh::GetTangentBegin() const
{
    const VertexData& d = GetVertexData();
    // Unlike positions and normals, tangents need exactly four floats, since a Vector4f read from
    // a narrower channel would run into the neighboring data.
    return ChannelIterator<Vector4f>(d, kChannelTangent, HasForm(d, kChannelTangent, {kFormatFloat, 4}));
}

StrideIterator<ColorRGBA32> Mesh::GetColorBegin() const
{
    // Works only for colors stored as four bytes. Colors set as floats give a default iterator
    // here and have to be read with ExtractColorArray.
    const VertexData& d = GetVertexData();
    return ChannelIterator<ColorRGBA32>(d, kChannelColor, HasForm(d, kChannelColor, {kFormatUNorm8, 4}));
}

StrideIterator<ColorRGBA32> Mesh::GetColorEnd() const
{
    return GetColorBegin() + GetVertexCount();
}

namespace
{
    // Copies one channel into a caller's array in the requested form, whatever form it is stored
    // in. The array must have room for the current vertex count. If the channel or the vertex
    // block is missing, nothing is written, so the caller's previous contents remain.
    void ExtractChannel(const VertexData& data, int channel, VertexFormatAndDimension form, void* out)
    {
        if (!data.HasChannel(channel) || data.GetDataPtr() == nullptr || out == nullptr)
            return;
        VertexDataInfo target;
        if (!target.SetAsSingleChannel(data.GetVertexCount(), ShaderChannel(channel), form))
            return;
        VertexUtility::CopyChannels(data.GetVertexCount(), 1u << channel, data, data.GetDataPtr(), target, static_cast<uint8_t*>(out));
    }
}

void Mesh::ExtractVertexArray(Vector3f* out) const
{
    ExtractChannel(GetVertexData(), kChannelPosition, {kFormatFloat, 3}, out);
}

void Mesh::ExtractColorArray(ColorRGBA32* out) const
{
    ExtractChannel(GetVertexData(), kChannelColor, {kFormatUNorm8, 4}, out);
}

void Mesh::ExtractColorArray(ColorRGBAf* out) const
{
    ExtractChannel(GetVertexData(), kChannelColor, {kFormatFloat, 4}, out);
}

void Mesh::ExtractUvArray(int set, float* out, int dimension) const
{
    if (set < 0 || set > 7 || dimension < 1 || dimension > 4)
        return;
    ExtractChannel(GetVertexData(), kChannelTexCoord0 + set, {kFormatFloat, uint8_t(dimension)}, out);
}

// ---- indices and sub-meshes ------------------------------------------------------------------------

void Mesh::SetSubMeshCount(uint32_t count, bool recalculateBounds)
{
    UnshareMeshData();
    dynamic_array<SubMesh>& subMeshes = m_SharedData->m_SubMeshes;
    dynamic_array<uint8_t>& bytes = m_SharedData->m_IndexBuffer;
    const uint32_t current = uint32_t(subMeshes.size());
    if (count == current)
        return;
    if (count == 0)
    {
        bytes.clear_dealloc();
        subMeshes.clear_dealloc();
    }
    else if (count < current)
    {
        // Cuts the index bytes where the first dropped sub-mesh begins, which relies on sub-meshes
        // lying in byte order. With starts at 0, 12 and 24, a count of 2 keeps 24 bytes. The start
        // has to be read before the sub-mesh array is shortened.
        bytes.resize_uninitialized(std::min<size_t>(subMeshes[count].firstByte, bytes.size()));
        subMeshes.resize_uninitialized(count);
    }
    else
    {
        SubMesh added = SubMesh();
        // New sub-meshes are empty and start at the end of the bytes, which keeps the starts in
        // ascending order.
        added.firstByte = uint32_t(bytes.size());
        subMeshes.resize_initialized(count, added);
        if (recalculateBounds)
            RecalculateBounds(kMeshUpdateDefault);
    }
    m_StateBits |= kIndicesDirty;
}

bool Mesh::SetIndices(const uint32_t* indices, uint32_t count, uint32_t subMesh, GfxPrimitiveType topology, bool calculateBounds, int32_t baseVertex)
{
    uint32_t options = kMeshIndexTellCollision;
    if (!calculateBounds)
        options |= kMeshIndexDontCalculateBounds;
    return SetIndicesComplex(indices, count, subMesh, topology, options, baseVertex);
}

bool Mesh::SetIndices(const uint16_t* indices, uint32_t count, uint32_t subMesh, GfxPrimitiveType topology, bool calculateBounds, int32_t baseVertex)
{
    uint32_t options = kMeshIndexTellCollision | kMeshIndexSource16Bit;
    if (!calculateBounds)
        options |= kMeshIndexDontCalculateBounds;
    return SetIndicesComplex(indices, count, subMesh, topology, options, baseVertex);
}

// Validates and stores the indices of one sub-mesh. Each refusal logs an error and returns false
// before the index data is altered, so the old triangles stay usable.
bool Mesh::SetIndicesComplex(const void* indices, uint32_t count, uint32_t subMesh, GfxPrimitiveType topology, uint32_t options, int32_t baseVertex)
{
    UnshareMeshData();
    const int32_t id = GetInstanceID();
    if (indices == nullptr && count > 0)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "%s", "failed setting triangles. triangles is NULL");
        return false;
    }
    if (subMesh >= GetSubMeshCount())
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "%s", "Failed setting triangles. Submesh index is out of bounds.");
        return false;
    }
    if (topology == kPrimitiveTriangles && count % 3 != 0)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "%s",
                                   "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.");
        return false;
    }
    // The unsigned comparison also catches negative topology values, which turn into very large
    // numbers.
    if (uint32_t(topology) > uint32_t(kPrimitivePoints))
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "Failed setting triangles. Unknown topology %d.", int(topology));
        return false;
    }
    // The range check in 64 bits: a large base vertex must not wrap an index
    // back into range. The largest index also decides whether 16 bits hold it.
    const bool source16 = (options & kMeshIndexSource16Bit) != 0;
    const uint64_t vertexCount = GetVertexCount();
    const int64_t base = baseVertex;
    uint32_t largest = 0;
    // A negative base vertex is refused whenever there are indices, even if each sum would be
    // valid: index 5 with base -2 would name vertex 3 but is still rejected.
    bool outOfRange = base < 0 && count > 0;
    for (uint32_t i = 0; i < count && !outOfRange; ++i)
    {
        const uint32_t index = source16 ? static_cast<const uint16_t*>(indices)[i] : static_cast<const uint32_t*>(indices)[i];
        largest = std::max(largest, index);
        if (int64_t(index) + base >= int64_t(vertexCount))
            outOfRange = true;
    }
    if (outOfRange)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id,
                                   "Failed setting triangles. Some indices are referencing out of bounds vertices. IndexCount: %d, VertexCount: %d", int(count),
                                   int(vertexCount));
        return false;
    }
    // Widening happens only when it must: the source is 32-bit, the mesh still holds 16-bit
    // indices, and some index exceeds 65535. The largest index is known to be complete here,
    // because a loop that stopped early has already returned.
    if (!source16 && GetIndexFormat() == 0 && largest > 0xFFFFu && !SwitchTo32BitIndices())
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id,
                                   "Failed setting triangles. Index %u does not fit 16-bit indices and the device cannot draw 32-bit indices.", largest);
        return false;
    }
    SetIndexData(subMesh, count, indices, topology, options);
    if ((options & kMeshIndexTellCollision) != 0)
        m_CollisionMesh.VertexDataHasChanged();
    // The base vertex is stored before the range update, which sets it back to 0 when the sub-mesh
    // is empty; the other order would leave a stale base on a sub-mesh without indices.
    m_SharedData->m_SubMeshes[subMesh].baseVertex = uint32_t(baseVertex);
    UpdateSubMeshVertexRange(subMesh);
    if ((options & kMeshIndexDontCalculateBounds) == 0)
        RecalculateSubmeshBounds(subMesh, kMeshUpdateDefault);
    SetChannelsDirty(0, true, kMeshUpdateDefault);
    return true;
}

// Makes the sub-mesh's byte range fit the new count, moves the later ranges along and copies the
// indices, converting their width if needed. It does not check index values: a caller passing
// 32-bit indices to a 16-bit mesh must ensure that they fit, as SetIndicesComplex does.
void Mesh::SetIndexData(uint32_t subMesh, uint32_t count, const void* indices, GfxPrimitiveType topology, uint32_t options)
{
    UnshareMeshData();
    dynamic_array<SubMesh>& subMeshes = m_SharedData->m_SubMeshes;
    dynamic_array<uint8_t>& bytes = m_SharedData->m_IndexBuffer;
    if (subMesh >= subMeshes.size())
        return;
    const size_t size = GetIndexSize();
    SubMesh& sm = subMeshes[subMesh];
    // A range outside the bytes (bad data) is pulled back inside first.
    const size_t first = std::min<size_t>(sm.firstByte, bytes.size());
    // Say two sub-meshes have six 16-bit indices each, and the first gets nine. Its old size is 12
    // bytes and the new one 18, so 6 bytes are inserted at offset 12 and the second sub-mesh's
    // start moves from 12 to 18.
    const size_t oldBytes = std::min<size_t>(size_t(sm.indexCount) * size, bytes.size() - first);
    const size_t newBytes = size_t(count) * size;
    if (newBytes > oldBytes)
        bytes.insert(bytes.begin() + first + oldBytes, newBytes - oldBytes, uint8_t(0));
    else if (newBytes < oldBytes)
        bytes.erase(bytes.begin() + first, bytes.begin() + first + (oldBytes - newBytes));
    sm.firstByte = uint32_t(first);
    sm.indexCount = count;
    sm.topology = topology;
    // Later sub-meshes are packed one directly behind the other, each start computed from its
    // already corrected predecessor, so the loop must run upward. The clamp keeps starts inside
    // the bytes.
    for (size_t k = subMesh + 1; k < subMeshes.size(); ++k)
        subMeshes[k].firstByte = uint32_t(std::min<size_t>(size_t(subMeshes[k - 1].firstByte) + size * subMeshes[k - 1].indexCount, bytes.size()));

    // Taken only now, since the insertion above may have moved the storage.
    uint8_t* target = bytes.data() + first;
    const bool source16 = (options & kMeshIndexSource16Bit) != 0;
    if (count == 0 || indices == nullptr)
        return;
    if (size == 2 && source16)
        std::memcpy(target, indices, newBytes);
    else if (size == 4 && !source16)
        std::memcpy(target, indices, newBytes);
    else if (size == 2)
    {
        const uint32_t* s = static_cast<const uint32_t*>(indices);
        uint16_t* d = reinterpret_cast<uint16_t*>(target);
        for (uint32_t i = 0; i < count; ++i)
            d[i] = uint16_t(s[i]);
    }
    else
    {
        const uint16_t* s = static_cast<const uint16_t*>(indices);
        uint32_t* d = reinterpret_cast<uint32_t*>(target);
        for (uint32_t i = 0; i < count; ++i)
            d[i] = s[i];
    }
}

bool Mesh::SwitchTo32BitIndices()
{
    if (GetIndexFormat() == 1)
        return true;
    // A device without 32-bit index buffers is refused before the data is touched, so the mesh
    // remains valid with 16-bit indices.
    if (!GetGraphicsCaps().has32BitIndexBuffer)
        return false;
    UnshareMeshData();
    dynamic_array<uint8_t>& bytes = m_SharedData->m_IndexBuffer;
    // Two bytes make one old index and four one new index: 12 bytes hold 6 indices and become 24.
    const size_t count = bytes.size() / 2;
    dynamic_array<uint8_t> wide(bytes.get_memory_label());
    wide.resize_uninitialized(count * 4);
    const uint16_t* s = reinterpret_cast<const uint16_t*>(bytes.data());
    uint32_t* d = reinterpret_cast<uint32_t*>(wide.data());
    for (size_t i = 0; i < count; ++i)
        d[i] = s[i];
    bytes.swap(wide);
    // Every byte offset doubles; triangle lists are rebuilt at the next upload.
    for (SubMesh& sm : m_SharedData->m_SubMeshes)
    {
        sm.firstByte *= 2;
        sm.triangleFirstByte *= 2;
    }
    m_SharedData->m_IndexFormat = 1;
    m_StateBits |= kIndicesDirty;
    return true;
}

void Mesh::UpdateSubMeshVertexRange(uint32_t subMesh)
{
    UnshareMeshData();
    if (subMesh >= GetSubMeshCount())
        return;
    SubMesh& sm = m_SharedData->m_SubMeshes[subMesh];
    const dynamic_array<uint8_t>& bytes = m_SharedData->m_IndexBuffer;
    const size_t size = GetIndexSize();
    // Counts only whole indices that really lie in the buffer, so a sub-mesh with a bad start or
    // count is not read past the end; a start beyond the end gives 0.
    const size_t available = sm.firstByte <= bytes.size() ? (bytes.size() - sm.firstByte) / size : 0;
    const size_t n = std::min<size_t>(sm.indexCount, available);
    if (n == 0)
    {
        sm.baseVertex = 0;
        sm.firstVertex = 0;
        sm.vertexCount = 0;
        return;
    }
    uint32_t lo, hi = 0;
    if (size == 4)
    {
        lo = 0x7FFFFFFF;
        const uint32_t* p = reinterpret_cast<const uint32_t*>(bytes.data() + sm.firstByte);
        for (size_t i = 0; i < n; ++i)
        {
            lo = std::min(lo, p[i]);
            hi = std::max(hi, p[i]);
        }
    }
    else
    {
        lo = 0xFFFF;
        const uint16_t* p = reinterpret_cast<const uint16_t*>(bytes.data() + sm.firstByte);
        for (size_t i = 0; i < n; ++i)
        {
            lo = std::min<uint32_t>(lo, p[i]);
            hi = std::max<uint32_t>(hi, p[i]);
        }
    }
    // The range covers the raw indices, without the base vertex. Indices 0, 1 and 3 give a first
    // vertex of 0 and a count of 4: vertex 2 is included although nothing uses it.
    sm.firstVertex = lo;
    sm.vertexCount = hi >= lo ? hi - lo + 1 : 0;
}

// Tells whether every stored index would still name a vertex if the mesh had only this many. A
// mesh without indices accepts any count.
bool Mesh::ValidateVertexCount(uint32_t count) const
{
    if (GetIndexCount() == 0)
        return true;
    const dynamic_array<uint8_t>& bytes = m_SharedData->m_IndexBuffer;
    const size_t size = GetIndexSize();
    for (const SubMesh& sm : m_SharedData->m_SubMeshes)
    {
        const size_t available = sm.firstByte <= bytes.size() ? (bytes.size() - sm.firstByte) / size : 0;
        const size_t n = std::min<size_t>(sm.indexCount, available);
        for (size_t i = 0; i < n; ++i)
        {
            // Indices are copied out with memcpy, so a start that is not a multiple of the index
            // size can still be read.
            const uint8_t* p = bytes.data() + sm.firstByte + i * size;
            uint32_t index;
            if (size == 4)
                std::memcpy(&index, p, 4);
            else
            {
                uint16_t v;
                std::memcpy(&v, p, 2);
                index = v;
            }
            // The base vertex counts here, and the sum is made in 64 bits so it cannot wrap. With
            // 3 vertices, index 2 passes with base 0 but fails with base 1.
            if (uint64_t(index) + sm.baseVertex >= count)
                return false;
        }
    }
    return true;
}

void Mesh::ByteSwapIndices()
{
    UnshareMeshData();
    dynamic_array<uint8_t>& bytes = m_SharedData->m_IndexBuffer;
    const size_t size = GetIndexSize();
    // Each index is reversed on its own, so the index format must already be the right one:
    // swapping 32-bit indices as pairs of 16-bit ones would give wrong values. Leftover bytes too
    // few for an index stay as they are.
    for (size_t i = 0; i + size <= bytes.size(); i += size)
        std::reverse(bytes.data() + i, bytes.data() + i + size);
    m_StateBits |= kIndicesDirty;
}

// ---- change tracking ------------------------------------------------------------------------------

void Mesh::SetChannelsDirty(ShaderChannelMask channels, bool indicesChanged, uint32_t flags)
{
    m_CollisionMesh.VertexDataHasChanged();
    if (channels != 0)
        m_StateBits |= kVerticesDirty;
    if (indicesChanged)
        m_StateBits |= kIndicesDirty;
    // The bone bounds depend on positions and on which vertices are used, so changes to normals,
    // colors or texture coordinates keep them. A caller that maintains them itself passes
    // kMeshUpdateKeepBonesAABB.
    if (indicesChanged || (channels & (1u << kChannelPosition)) != 0)
    {
        if ((flags & kMeshUpdateKeepBonesAABB) == 0)
            m_BonesAABB.clear_dealloc();
    }
    if ((flags & kMeshUpdateDontNotifyUsers) == 0)
        NotifyObjectUsers(kDidModifyMesh);
}

void Mesh::NotifyObjectUsers(const MessageIdentifier& message)
{
    // While Clear is running, messages are dropped, so no user looks at a half-emptied mesh.
    if ((m_StateBits & kClearing) != 0)
        return;
    m_ObjectUsers.ForEach([&](Object* user) {
        if (user == nullptr)
            return;
        MessageData data = MessageData::FromObject(this, TypeOf<Mesh>());
        SendMessageDirect(*user, message, data);
    });
}

void Mesh::NotifyBoundsChanged()
{
    NotifyObjectUsers(kDidModifyBounds);
    // Intermediate users are called directly rather than by message, and the clearing bit does not
    // hold these calls back.
    m_IntermediateUsers.ForEach([this](MeshIntermediateUser* user) { user->OnMeshBoundsChanged(*this); });
}

void Mesh::Clear(bool keepChannelLayout)
{
    // Several steps below send a change message of their own. The bit silences them, and users get
    // a single message at the end, when the mesh is consistent again.
    m_StateBits |= kClearing;
    UnshareMeshData();
    // Recorded before the channels can disappear, so that the removed ones are still reported as
    // changed below.
    const ShaderChannelMask before = GetAvailableChannels();
    m_SharedData->m_SubMeshes.clear();
    // As after construction, one empty sub-mesh remains, so sub-mesh 0 can be filled at once.
    m_SharedData->m_SubMeshes.push_back(SubMesh());
    ClearBlendShapeData();
    m_SharedData->m_IndexBuffer.clear_dealloc();
    if (GetVertexCount() > 0)
    {
        if (keepChannelLayout)
            ResizeVertices(0, before);
        else
        {
            VertexData empty(GetVertexData().GetMemoryLabel());
            // The old block moves into the local object and is freed with it at the end of this
            // scope, leaving the mesh without channels.
            GetVertexDataForWrite().Swap(empty);
            m_StateBits |= kVerticesDirty;
        }
    }
    ClearSkinCache();
    SetChannelsDirty(before, true, kMeshUpdateDefault);
    // The bit has to be cleared before the final message, or NotifyObjectUsers would drop that one
    // too.
    m_StateBits &= uint8_t(~kClearing);
    NotifyObjectUsers(kDidModifyMesh);
}

void Mesh::ClearBlendShapeData()
{
    UnshareMeshData();
    m_BlendShapesBuffer.Free();
    m_SharedData->ClearBlendShapes();
    NotifyObjectUsers(kDidModifyMesh);
}

void Mesh::SetBlendShapeData(const BlendShapeData& shapes)
{
    UnshareMeshData();
    m_BlendShapesBuffer.Free();
    m_SharedData->SetBlendShapes(shapes);
    // Blend shapes move vertices, so they are reported as a position change, which also discards
    // the bone bounds.
    SetChannelsDirty(1u << kChannelPosition, false, kMeshUpdateDefault);
}

void Mesh::ClearSkinCache()
{
    m_BonesAABB.clear_dealloc();
    m_SharedData->ClearCachedBoneWeights();
    // No real bone index is -1, so the reset value cannot be taken for a stored maximum.
    m_CachedMaxBoneIndex = -1;
    m_SkinBuffers.Free();
}

void Mesh::SetBindPoses(const Matrix4x4f* poses, uint32_t count)
{
    UnshareMeshData();
    // A null array empties the bind poses whatever count is passed.
    m_SharedData->m_BindPoses.assign(poses, poses + (poses != nullptr ? count : 0));
    // Bone bounds are tied to the bind poses, so the old ones cannot be kept for the new poses.
    m_BonesAABB.clear_dealloc();
    NotifyObjectUsers(kDidModifyMesh);
}

// ---- queries --------------------------------------------------------------------------------------

float Mesh::GetMeshMetric(int index) const
{
    // Only two metrics exist; any other index logs an error and yields 1, so the caller still gets
    // a usable factor.
    if (index == 0 || index == 1)
        return m_MeshMetrics[index];
    ErrorStringMsg("Invalid uvSetIndex %d for GetMeshMetric on %s", index, GetName());
    return 1.0f;
}
