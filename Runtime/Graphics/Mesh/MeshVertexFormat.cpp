/*
 * Turns the channel mask a shader reads and the channel records a mesh has into a vertex
 * declaration, filling gaps from other mesh data or a default buffer. Formats are interned in one
 * lazily reached manager, so code can compare and keep them by address, and each caches its
 * declarations by class of need. Two halves must agree on stream numbers: the code that builds
 * channel records assigns a default stream after the mesh's own, and the code that fills
 * MeshBuffers appends the default buffer at that place. Fixed formats only queue themselves during
 * static initialisation and get their interned format in InitializeMeshVertexFormatManager.
 */
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"

#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>

namespace
{
    const ShaderChannelMask kNormalTangentColor = (1u << kChannelNormal) | (1u << kChannelTangent) | (1u << kChannelColor);
    const ShaderChannelMask kNonTexCoordChannels = (1u << kChannelPosition) | kNormalTangentColor | kShaderChannelsSkinning;

    bool IsTexCoord(int channel) { return channel >= kChannelTexCoord0 && channel <= kChannelTexCoord7; }
    bool HasBit(ShaderChannelMask mask, int channel) { return (mask >> channel) & 1u; }
    // The mask must not be zero, because __builtin_ctz has no defined result for it.
    int LowestBit(ShaderChannelMask mask) { return __builtin_ctz(mask); }

    // Where each channel reads the type 0 default buffer.
    uint8_t DefaultStreamOffset(int channel, bool floatNormals)
    {
        // With floatNormals the normal takes three floats, bytes 0 to 11, and the tangent follows
        // at 12. Otherwise each entry is a four-byte value, and channels without a case share
        // offset 0.
        switch (channel)
        {
            case kChannelNormal: return floatNormals ? 0 : 8;
            case kChannelTangent: return 12;
            case kChannelColor: return 4;
            case kChannelBlendWeights: return 16;
            default: return 0;
        }
    }

    ShaderChannelMask MaskOf(const VertexChannelsInfo& channels)
    {
        ShaderChannelMask mask = 0;
        for (int c = 0; c < kShaderChannelCount; ++c)
            if (channels.channels[c].IsValid())
                mask |= 1u << c;
        return mask;
    }

    RuntimeStatic<MeshVertexFormatManager> s_MeshVertexFormatManager(kMemManager, kDefaultMemoryAlignment, "Managers", "MeshVertexFormatManager");

    // The array and its count are initialised before any constructor runs, so formats in other
    // units can register whatever order the units start in.
    DefaultMeshVertexFormat* gStaticInitializedMeshVertexFormats[DefaultMeshVertexFormat::kMaxStaticFormats];
    int gStaticInitializedMeshVertexFormatCount = 0;

    VertexChannelsInfo MotionVectorChannels()
    {
        VertexChannelsInfo channels = {};
        channels.channels[kShaderChannelTexCoord4] = VertexChannelInfo{0, 0, kFormatFloat, 3};
        return channels;
    }
}

// This constructor keeps the records as given, whereas the two trail formats below hold only a
// mask until start-up lays them out.
DefaultMeshVertexFormat gMotionVectorRenderFormat(MotionVectorChannels());
// Declared in this one unit, in this order, so that the fixed formats are
// listed in the same order in every link.
DefaultMeshVertexFormat gParticleTrailVertexFormat((1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0));
DefaultMeshVertexFormat gParticleTrailLitVertexFormat((1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelTangent) |
                                                      (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0));

// ---- MeshVertexFormat --------------------------------------------------------------------

MeshVertexFormat::MeshVertexFormat(const VertexChannelsInfo& channels) : m_Channels(channels)
{
    // The stream count is the highest used stream plus one, so gaps count too: records in streams
    // 0 and 2 give 3. Second-format and default streams are numbered from there.
    m_AvailableChannels = MaskOf(channels);
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (HasBit(m_AvailableChannels, c))
            m_StreamCount = std::max<uint8_t>(m_StreamCount, uint8_t(channels.channels[c].stream + 1));
}

// Packs the need into four bits: bit 0 for a missing normal, tangent or colour, bits 1-2 for how
// far the missing texture coordinates reach, bit 3 for skinning. If the mesh has position and set
// 0 and the shader also reads normal and set 1, the result is 1 + 2 = 3.
int MeshVertexFormat::CalculateIndex(ShaderChannelMask shaderChannels) const
{
    const ShaderChannelMask missing = shaderChannels & ~m_AvailableChannels;
    int index = (missing & kNormalTangentColor) != 0 ? 1 : 0;
    const ShaderChannelMask missingTexCoords = (missing & kShaderChannelsTexCoords) >> kChannelTexCoord0;
    if (missingTexCoords != 0)
    {
        if ((missingTexCoords & ~0x3u) == 0)
            index |= 1 << 1;  // only sets 0-1
        else if ((missingTexCoords & 0xF0u) != 0)
            index |= 3 << 1;  // some of sets 4-7
        else
            index |= 2 << 1;  // up to set 3
    }
    // Tests what the shader reads, not what is missing, because CalculateChannelsFromIndex strips
    // the skinning channels from classes without this bit even when the mesh has them.
    if ((shaderChannels & kShaderChannelsSkinning) != 0)
        index |= 1 << 3;
    return index;
}

// Widens a class to one mask that covers the optional channels of every shader mask in it, so one
// cached declaration serves them all. Index 3 adds normal, tangent, colour and sets 0-1 to the
// mesh's own channels. This must stay the counterpart of CalculateIndex, or a cached declaration
// would lack a channel its shader reads.
ShaderChannelMask MeshVertexFormat::CalculateChannelsFromIndex(int index) const
{
    ShaderChannelMask mask = m_AvailableChannels;
    if (index & 1)
        mask |= kNormalTangentColor;
    switch ((index >> 1) & 3)
    {
        case 1: mask |= 0x3u << kChannelTexCoord0; break;
        case 2: mask |= 0xFu << kChannelTexCoord0; break;
        case 3: mask |= 0xFFu << kChannelTexCoord0; break;
        default: break;
    }
    if (index & 8)
        mask |= kShaderChannelsSkinning;
    else
        mask &= ~kShaderChannelsSkinning;
    return mask;
}

// Resolves each requested channel in a fixed order: a real record, then the nearest lower
// texture-coordinate set, then the default stream.
void MeshVertexFormat::BuildDeclarationChannels(ShaderChannelMask channels, const MeshVertexFormat* secondFormat, VertexChannelsInfo& out) const
{
    VertexChannelsInfo records = m_Channels;
    int nextStream = m_StreamCount;
    if (secondFormat != nullptr)
    {
        for (int c = 0; c < kShaderChannelCount; ++c)
        {
            VertexChannelInfo record = secondFormat->m_Channels.channels[c];
            if (!record.IsValid())
                continue;
            // The second format's streams follow this one's: with two streams here, its stream 0
            // becomes 2. Its record also replaces this format's record for the same channel.
            const int stream = record.stream + nextStream;
            if (stream >= kMaxDeclarationStreams)
                continue;
            record.stream = uint8_t(stream);
            records.channels[c] = record;
        }
        // Advances by the full count even if some records were skipped, so the default stream
        // still comes after both formats.
        nextStream += secondFormat->m_StreamCount;
    }

    out = VertexChannelsInfo();
    // Clearing bits beyond the known channels keeps the loop's early stop exact: once 1 << c
    // exceeds the mask, no requested channel is left.
    channels &= kShaderChannelsAll;
    int defaultStream = -1;
    VertexChannelInfo lastTexCoord;
    for (int c = 0; c < kShaderChannelCount && (1u << c) <= channels; ++c)
    {
        const VertexChannelInfo& record = records.channels[c];
        // Remembered before the request test, so a set the shader does not read can still stand in
        // for a higher one. With sets 0 and 2 present, a request for set 1 gets set 0 and a
        // request for set 3 gets set 2.
        if (IsTexCoord(c) && record.IsValid())
            lastTexCoord = record;
        if (!HasBit(channels, c))
            continue;
        if (record.IsValid())
        {
            out.channels[c] = record;
            continue;
        }
        if (IsTexCoord(c) && lastTexCoord.IsValid())
        {
            // The nearest lower texture-coordinate set's data.
            out.channels[c] = lastTexCoord;
            continue;
        }
        // The stream number is taken on first need and shared by all fallback channels, matching
        // the single buffer that AddDefaultStreamsToMeshBuffers appends.
        if (defaultStream < 0)
            defaultStream = nextStream++;
        VertexChannelInfo& fallback = out.channels[c];
        fallback.stream = uint8_t(defaultStream);
        fallback.offset = DefaultStreamOffset(c, false);
        // Blend indices stay plain integers; a normalised format would turn them into fractions.
        fallback.format = c == kChannelBlendIndices ? kFormatUInt8 : kFormatUNorm8;
        fallback.dimension = 4;
    }
}

VertexDeclaration* MeshVertexFormat::GetVertexDeclaration(GfxDevice& device, ShaderChannelMask shaderChannels, const MeshVertexFormat* secondFormat)
{
    VertexChannelsInfo records;
    // The cache index says nothing about the second format, so this path must bypass the cache.
    if (secondFormat != nullptr)
    {
        BuildDeclarationChannels(shaderChannels, secondFormat, records);
        return device.GetVertexDeclaration(records);
    }
    const int index = CalculateIndex(shaderChannels);
    if (m_CachedDeclarations[index] == nullptr)
    {
        // Builds for the widened class mask rather than shaderChannels, since later callers with
        // other masks of the class get the same pointer.
        BuildDeclarationChannels(CalculateChannelsFromIndex(index), nullptr, records);
        m_CachedDeclarations[index] = device.GetVertexDeclaration(records);
    }
    return m_CachedDeclarations[index];
}

void MeshVertexFormat::DropCachedDeclarations()
{
    // Nothing is released here; a null slot simply makes the next GetVertexDeclaration build
    // again.
    for (VertexDeclaration*& declaration : m_CachedDeclarations)
        declaration = nullptr;
}

VertexDeclaration* MeshVertexFormat::GetVertexDeclarationSprite(GfxDevice& device, ShaderChannelMask shaderChannels, int firstFreeStream, bool floatNormals) const
{
    VertexChannelsInfo records;
    // The result depends on firstFreeStream and floatNormals, which the class index does not
    // encode, hence no caching.
    AddDefaultStreamsToChannelInfo(m_Channels, shaderChannels, firstFreeStream, floatNormals, records);
    return device.GetVertexDeclaration(records);
}

// ---- interning ---------------------------------------------------------------------------------

bool MeshVertexFormatManager::Less::operator()(const VertexChannelsInfo& a, const VertexChannelsInfo& b) const
{
    // Copying into words avoids any alignment demand on the records. All 56 bytes take part, so
    // formats that differ only in an unused record are still distinct.
    uint64_t wa[7], wb[7];
    std::memcpy(wa, &a, sizeof(wa));
    std::memcpy(wb, &b, sizeof(wb));
    for (int i = 6; i >= 0; --i)
        if (wa[i] != wb[i])
            return wa[i] < wb[i];
    return false;
}

MeshVertexFormat* MeshVertexFormatManager::GetMeshVertexFormat(const VertexChannelsInfo& channels)
{
    auto found = m_Formats.find(channels);
    // The format is built in place because it can be neither copied nor moved. Map nodes do not
    // move on later insertions, so the returned address stays good.
    if (found == m_Formats.end())
        found = m_Formats.emplace(std::piecewise_construct, std::forward_as_tuple(channels), std::forward_as_tuple(channels)).first;
    return &found->second;
}

void MeshVertexFormatManager::DropCachedDeclarations()
{
    for (auto& entry : m_Formats)
        entry.second.DropCachedDeclarations();
}

MeshVertexFormatManager& GetMeshVertexFormatManager()
{
    return *s_MeshVertexFormatManager;
}

DefaultMeshVertexFormat::DefaultMeshVertexFormat(ShaderChannelMask channels) : m_BuiltFromChannels(false), m_ChannelMask(channels)
{
    m_Channels = VertexChannelsInfo();
    Register();
}

DefaultMeshVertexFormat::DefaultMeshVertexFormat(const VertexChannelsInfo& channels)
    : m_BuiltFromChannels(true), m_ChannelMask(MaskOf(channels)), m_Channels(channels)
{
    Register();
}

void DefaultMeshVertexFormat::Register()
{
    // A refused format never enters the list, so start-up skips it and GetVertexFormat keeps
    // returning null.
    if (gStaticInitializedMeshVertexFormatCount >= kMaxStaticFormats)
    {
        ErrorStringMsg("Too many static mesh vertex formats (at most %d)", int(kMaxStaticFormats));
        return;
    }
    gStaticInitializedMeshVertexFormats[gStaticInitializedMeshVertexFormatCount++] = this;
}

void DropMeshVertexFormatDeclarations()
{
    if (MeshVertexFormatManager* manager = s_MeshVertexFormatManager.GetIfInitialized())
        manager->DropCachedDeclarations();
}

void InitializeMeshVertexFormatManager()
{
    CallbackArray& destroying = GetGfxDeviceLifetimeCallbacks().deviceDestroying;
    // The check keeps a repeated initialisation from registering the callback twice.
    if (!destroying.IsRegistered(&DropMeshVertexFormatDeclarations))
        destroying.Register(&DropMeshVertexFormatDeclarations);
    MeshVertexFormatManager& manager = GetMeshVertexFormatManager();
    for (int i = 0; i < gStaticInitializedMeshVertexFormatCount; ++i)
    {
        DefaultMeshVertexFormat* format = gStaticInitializedMeshVertexFormats[i];
        if (format->m_BuiltFromChannels)
        {
            format->m_VertexFormat = manager.GetMeshVertexFormat(format->m_Channels);
            continue;
        }
        // Starts from zeroed records because Less compares every byte, and leftovers in unused
        // channels would split equal layouts.
        VertexChannelsInfo channels = {};
        BuildSingleStreamChannelInfo(channels.channels, VertexAttributeFormats::kDefault, format->m_ChannelMask, 0);
        format->m_VertexFormat = manager.GetMeshVertexFormat(channels);
    }
}

void CleanupMeshVertexFormatManager()
{
    GetGfxDeviceLifetimeCallbacks().deviceDestroying.Unregister(&DropMeshVertexFormatDeclarations);
    // Only the pointers are cleared; the list itself stays, so a later initialisation can fill
    // them again.
    for (int i = 0; i < gStaticInitializedMeshVertexFormatCount; ++i)
        gStaticInitializedMeshVertexFormats[i]->m_VertexFormat = nullptr;
}

// ---- default streams ------------------------------------------------------------------------------

bool IsDefaultStreamNeeded(ShaderChannelMask shaderChannels, ShaderChannelMask meshChannels)
{
    const ShaderChannelMask missing = shaderChannels & ~meshChannels & kShaderChannelsAll;
    if (missing == 0)
        return false;
    // These channels have no substitute in the mesh, while a texture-coordinate set may borrow a
    // lower one.
    if ((missing & kNonTexCoordChannels) != 0)
        return true;
    if (HasBit(meshChannels, kChannelTexCoord0))
        return false;
    const ShaderChannelMask present = meshChannels & kShaderChannelsTexCoords;
    if (present == 0)
        return true;
    // Only a missing set below every present one has nothing lower to read.
    return LowestBit(missing) < LowestBit(present);
}

// Reports which channels to add rather than whether a stream is needed. A missing higher set is
// answered by adding set 0: for a position-only mesh and a shader reading normal and set 1, the
// result is normal plus set 0.
ShaderChannelMask CalculateDefaultChannelsToAdd(ShaderChannelMask shaderChannels, ShaderChannelMask meshChannels)
{
    const ShaderChannelMask missing = shaderChannels & ~meshChannels;
    ShaderChannelMask add = missing & kNormalTangentColor;
    if (!HasBit(meshChannels, kChannelTexCoord0) && (missing & kShaderChannelsTexCoords) != 0)
        add |= 1u << kChannelTexCoord0;
    return add;
}

namespace
{
    // Returns the index of the new buffer, which is its stream number, or -1 with the record
    // unchanged when it is full.
    int AppendDefaultBuffer(GfxDevice& device, MeshBuffers& buffers, GfxDefaultVertexBufferType type, uint32_t vertexCount)
    {
        if (buffers.vertexBufferCount >= MeshBuffers::kMaxStreams)
        {
            ErrorStringMsg("No stream left for a default vertex buffer (%d streams in use)", buffers.vertexBufferCount);
            return -1;
        }
        buffers.vertexBuffers[buffers.vertexBufferCount] = device.GetDefaultVertexBuffer(type, vertexCount);
        return buffers.vertexBufferCount++;
    }
}

void AddDefaultStreamsToMeshBuffers(GfxDevice& device, MeshBuffers& buffers, uint32_t vertexCount, ShaderChannelMask shaderChannels,
                                    ShaderChannelMask meshChannels)
{
    if (IsDefaultStreamNeeded(shaderChannels, meshChannels))
        AppendDefaultBuffer(device, buffers, kGfxDefaultVertexBufferBlack, vertexCount);
}

void AddDefaultStreamsToMeshBuffers(GfxDevice& device, MeshBuffers& buffers, const DrawBuffersRange& range, ShaderChannelMask shaderChannels,
                                    ShaderChannelMask meshChannels)
{
    // 64-bit sum: a range near the 32-bit limit must not wrap to a small buffer.
    const uint64_t count = uint64_t(range.baseVertex) + range.firstVertex + range.vertexCount;
    // Sized to reach the last vertex drawn: base 100, first 20 and count 30 need 150 vertices.
    // Larger sums saturate at UINT32_MAX.
    AddDefaultStreamsToMeshBuffers(device, buffers, count > UINT32_MAX ? UINT32_MAX : uint32_t(count), shaderChannels, meshChannels);
}

namespace
{
    // The slot serves both as an index into the two-entry arrays below and as the default buffer
    // type: 1 for float normals and tangents, 0 for the rest.
    int SpriteSlot(int channel, bool floatNormals)
    {
        return floatNormals && (channel == kChannelNormal || channel == kChannelTangent) ? 1 : 0;
    }
}

void AddDefaultStreamsToMeshBuffersSprite(GfxDevice& device, MeshBuffers& buffers, uint32_t vertexCount, ShaderChannelMask shaderChannels,
                                          ShaderChannelMask meshChannels, bool floatNormals)
{
    // Zero means that the slot has no buffer yet, which relies on the record already holding at
    // least one buffer.
    int position[2] = {0, 0};
    const ShaderChannelMask missing = shaderChannels & ~meshChannels & kShaderChannelsAll;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (!HasBit(missing, c))
            continue;
        const int slot = SpriteSlot(c, floatNormals);
        if (position[slot] == 0)
        {
            const int appended = AppendDefaultBuffer(device, buffers, GfxDefaultVertexBufferType(slot), vertexCount);
            if (appended < 0)
                return;
            position[slot] = appended;
        }
    }
}

// Unlike BuildDeclarationChannels, this form lends no lower texture-coordinate set; every missing
// channel reads a default stream. Streams are handed out in channel order, as
// AddDefaultStreamsToMeshBuffersSprite appends its buffers, so the two agree when firstFreeStream
// equals the buffer count before appending.
void AddDefaultStreamsToChannelInfo(const VertexChannelsInfo& channels, ShaderChannelMask shaderChannels, int firstFreeStream, bool floatNormals,
                                    VertexChannelsInfo& out)
{
    // Building in a local keeps the input records intact even if out refers to the same object.
    VertexChannelsInfo result = {};
    int slotStream[2] = {-1, -1};
    int nextStream = firstFreeStream;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (!HasBit(shaderChannels, c))
            continue;
        const VertexChannelInfo& record = channels.channels[c];
        if (record.IsValid())
        {
            result.channels[c] = record;
            continue;
        }
        const int slot = SpriteSlot(c, floatNormals);
        if (slotStream[slot] < 0)
            slotStream[slot] = nextStream++;
        VertexChannelInfo& fallback = result.channels[c];
        fallback.stream = uint8_t(slotStream[slot]);
        fallback.offset = DefaultStreamOffset(c, floatNormals && slot == 1);
        fallback.format = slot == 1 ? kFormatFloat : (c == kChannelBlendIndices ? kFormatUInt8 : kFormatUNorm8);
        // Only the low four bits are replaced, by 3 components for a float normal and 4 otherwise;
        // the high four bits carry over from the mesh's record.
        fallback.dimension = uint8_t((record.dimension & 0xF0u) | ((floatNormals && c == kChannelNormal) ? 3u : 4u));
    }
    out = result;
}
