#pragma once
// The per-vertex attributes of a mesh in one memory block: up to 14 channels,
// each with its own component format and dimension, placed in up to 4
// interleaved streams. VertexDataInfo is the layout alone; VertexData adds
// the block it describes.
//
// Ownership: a VertexData owns its block (allocated under "VertexData",
// 32-byte aligned, zero-filled, with 16 spare zero bytes past the data so
// vector code may read a little beyond the last vertex). The memory label a
// VertexData carries is handed on to copies.
//
// Threads: no lock. A VertexData shared read-only through SharedMeshData may
// be read by any thread; it changes only on the thread that owns its mesh.
//
// Failures: layout operations check every channel record they use (stream
// below 4, a known format, 1 to 4 components) and every offset and stride
// against the byte they are stored in; a bad record or a layout that would
// not fit is logged and refused, leaving the info unchanged. An unsupported
// format pair in CopyChannels logs an error and leaves that channel's target
// bytes as they were; the other channels are still copied.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include <cstddef>
#include <cstdint>

struct GraphicsCaps;

enum ShaderChannel : int32_t
{
    kShaderChannelNone = -1,
    kShaderChannelVertex = 0,
    kShaderChannelNormal = 1,
    kShaderChannelTangent = 2,
    kShaderChannelColor = 3,
    kShaderChannelTexCoord0 = 4,
    kShaderChannelTexCoord1 = 5,
    kShaderChannelTexCoord2 = 6,
    kShaderChannelTexCoord3 = 7,
    kShaderChannelTexCoord4 = 8,
    kShaderChannelTexCoord5 = 9,
    kShaderChannelTexCoord6 = 10,
    kShaderChannelTexCoord7 = 11,
    kShaderChannelBlendWeights = 12,
    kShaderChannelBlendIndices = 13,
    kShaderChannelCount = 14,
};

// Short names used throughout the mesh code.
enum : int32_t
{
    kChannelPosition = kShaderChannelVertex,
    kChannelNormal = kShaderChannelNormal,
    kChannelTangent = kShaderChannelTangent,
    kChannelColor = kShaderChannelColor,
    kChannelTexCoord0 = kShaderChannelTexCoord0,
    kChannelTexCoord7 = kShaderChannelTexCoord7,
    kChannelBlendWeights = kShaderChannelBlendWeights,
    kChannelBlendIndices = kShaderChannelBlendIndices,
};

enum : ShaderChannelMask
{
    kShaderChannelsNone = 0,
    kShaderChannelsAll = (1u << kShaderChannelCount) - 1,
    kShaderChannelsTexCoords = 0xFFu << kShaderChannelTexCoord0,
    kShaderChannelsSkinning = (1u << kShaderChannelBlendWeights) | (1u << kShaderChannelBlendIndices),
};

// Component formats; the number is the serialized code.
enum VertexFormat : uint8_t
{
    kFormatFloat = 0,
    kFormatFloat16 = 1,
    kFormatUNorm8 = 2,
    kFormatSNorm8 = 3,
    kFormatUNorm16 = 4,
    kFormatSNorm16 = 5,
    kFormatUInt8 = 6,
    kFormatSInt8 = 7,
    kFormatUInt16 = 8,
    kFormatSInt16 = 9,
    kFormatUInt32 = 10,
    kFormatSInt32 = 11,
    kVertexFormatCount = 12,
};

enum { kMaxVertexStreams = 4, kMaxVertexComponents = 4 };

extern const uint8_t kVertexFormatSizes[kVertexFormatCount];
// The plural words of the channels, for messages ("vertices", "normals", ...).
extern const char* const kMeshComponentNamePluralForError[kShaderChannelCount];

// Bytes of one component; 0 for a code that is not a format.
inline uint32_t GetVertexFormatSize(uint32_t format) { return format < kVertexFormatCount ? kVertexFormatSizes[format] : 0; }

// One channel inside a vertex. All four bytes zero: the channel is absent.
// The low 4 bits of `dimension` are the component count; the high 4 bits
// are the count the channel takes when it falls back to float (kept as they
// are by every layout operation).
struct VertexChannelInfo
{
    uint8_t stream = 0;
    uint8_t offset = 0;
    uint8_t format = 0;
    uint8_t dimension = 0;

    bool IsValid() const { return stream != 0 || offset != 0 || format != 0 || dimension != 0; }
    uint32_t GetComponentCount() const { return dimension & 15u; }
    // Byte size inside a vertex (0 for a record whose format is unknown).
    uint32_t CalcSize() const { return (GetComponentCount() * GetVertexFormatSize(format)) & 0xFFu; }
    // A present record that every layout operation may use: stream below 4,
    // a known format and 1 to 4 components.
    bool IsWellFormed() const
    {
        return stream < kMaxVertexStreams && format < kVertexFormatCount && GetComponentCount() >= 1 && GetComponentCount() <= kMaxVertexComponents;
    }
    bool operator==(const VertexChannelInfo& o) const { return stream == o.stream && offset == o.offset && format == o.format && dimension == o.dimension; }
    bool operator!=(const VertexChannelInfo& o) const { return !(*this == o); }

    // Stored as four bytes in member order ("ChannelInfo").
    static constexpr bool kAllowBlockTransfer = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(stream, "stream");
        transfer.Transfer(offset, "offset");
        transfer.Transfer(format, "format");
        transfer.Transfer(dimension, "dimension");
    }
    static const char* GetTypeString() { return "ChannelInfo"; }
};
static_assert(sizeof(VertexChannelInfo) == 4, "channel records are 4 bytes");

// The 14 channel records in channel order; compared and hashed as raw bytes.
struct VertexChannelsInfo
{
    VertexChannelInfo channels[kShaderChannelCount];

    bool operator==(const VertexChannelsInfo& o) const;
    bool operator!=(const VertexChannelsInfo& o) const { return !(*this == o); }
};
static_assert(sizeof(VertexChannelsInfo) == 56, "14 records of 4 bytes");

struct VertexStreamInfo
{
    ShaderChannelMask channelMask = 0;
    uint32_t offset = 0;
    uint8_t stride = 0;
    uint8_t reserved[3] = {0, 0, 0};  // kept zero

    bool operator==(const VertexStreamInfo& o) const { return channelMask == o.channelMask && offset == o.offset && stride == o.stride; }
    bool operator!=(const VertexStreamInfo& o) const { return !(*this == o); }
};
static_assert(sizeof(VertexStreamInfo) == 12, "stream records are 12 bytes");

// The order in which channels are placed: each byte is (stream << 4) | channel.
struct VertexStreamsLayout
{
    uint8_t channels[16];

    static const VertexStreamsLayout kDefault;
    static const VertexStreamsLayout kSkinnedHotColdSplit;
};

struct VertexFormatAndDimension
{
    uint8_t format = 0;
    uint8_t dimension = 0;

    bool operator==(const VertexFormatAndDimension& o) const { return format == o.format && (dimension & 15) == (o.dimension & 15); }
    bool operator!=(const VertexFormatAndDimension& o) const { return !(*this == o); }
};

struct VertexAttributeFormats
{
    VertexFormatAndDimension formats[kShaderChannelCount];

    // Float x 3 positions and normals, Float x 4 tangents, UNorm8 x 4
    // colours, Float x 2 texture coordinates, Float x 4 blend weights,
    // UInt32 x 4 blend indices.
    static const VertexAttributeFormats kDefault;
};

class VertexDataInfo
{
public:
    VertexDataInfo();

    // Recomputes streams, vertex size, channel mask, data size and the
    // dynamic-batching flag from the channel records. Returns false (and
    // changes nothing) when a present record is malformed or a stream's
    // stride would not fit its byte.
    bool UpdateImplicitData();
    // Sets the count, removes and adds channels (added ones take `formats`),
    // places every present channel by `layout` and recomputes the derived
    // data. Returns false and leaves the info unchanged when a format of an
    // added channel or a resulting offset or stride is not valid.
    bool UpdateFormat(uint32_t vertexCount, ShaderChannelMask addChannels, ShaderChannelMask removeChannels, const VertexStreamsLayout& layout,
                      const VertexAttributeFormats& formats);
    // On an empty info: `channel` alone in stream 0 at offset 0.
    bool SetAsSingleChannel(uint32_t vertexCount, ShaderChannel channel, VertexFormatAndDimension format);

    bool IsDefaultChannelOrder() const;
    VertexStreamsLayout CalculateStreamsLayout() const;
    VertexAttributeFormats GetAttributeFormats() const;
    static void Copy(const VertexDataInfo& source, VertexDataInfo& target);

    const VertexChannelInfo& GetChannel(int channel) const { return m_Channels.channels[channel]; }
    const VertexChannelsInfo& GetChannels() const { return m_Channels; }
    const VertexStreamInfo& GetStream(int stream) const { return m_Streams[stream]; }
    const VertexStreamInfo* GetStreams() const { return m_Streams; }
    bool HasChannel(int channel) const { return (m_CurrentChannels >> channel) & 1u; }
    ShaderChannelMask GetChannelMask() const { return m_CurrentChannels; }
    uint32_t GetVertexSize() const { return m_VertexSize; }
    uint32_t GetVertexCount() const { return m_VertexCount; }
    uint64_t GetDataSize() const { return m_DataSize; }
    bool IsCompatibleWithDynamicBatching() const { return m_DynamicBatchingCompatible; }
    uint32_t GetStreamCount() const;

    // Raw record access for readers that fill the records themselves
    // (deserialisation, tests); UpdateImplicitData must follow.
    VertexChannelInfo& GetChannelForWrite(int channel) { return m_Channels.channels[channel]; }
    void SetVertexCount(uint32_t count) { m_VertexCount = count; }

protected:
    VertexChannelsInfo m_Channels;
    VertexStreamInfo m_Streams[kMaxVertexStreams];
    uint32_t m_VertexSize = 0;
    ShaderChannelMask m_CurrentChannels = 0;
    uint32_t m_VertexCount = 0;
    uint64_t m_DataSize = 0;
    bool m_DynamicBatchingCompatible = true;
};

class VertexData : public VertexDataInfo
{
public:
    explicit VertexData(MemLabelId label = kMemVertexData);
    // A copy of `source` restricted to `mask`, in the source's own placement
    // order and formats.
    VertexData(MemLabelId label, const VertexData& source, ShaderChannelMask mask);
    // A copy of `source` with `mask` placed by `layout` in `formats`.
    VertexData(MemLabelId label, const VertexData& source, ShaderChannelMask mask, const VertexStreamsLayout& layout, const VertexAttributeFormats& formats);
    ~VertexData();
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    // Changes the layout and the count, keeping the data of the channels
    // that stay and the vertices that remain. False (nothing changed) when
    // UpdateFormat refuses the layout.
    bool Resize(uint32_t vertexCount, ShaderChannelMask addChannels, ShaderChannelMask removeChannels, const VertexStreamsLayout& layout,
                const VertexAttributeFormats& formats);
    void Deallocate();
    void Swap(VertexData& other);
    // Byte-swaps the float and half components (data read on another endianness).
    void SwapEndianess();

    // The serialized form (version 3: "m_VertexCount", "m_Channels",
    // "m_DataSize"), defined in VertexDataTransfer.h. Readers accept any
    // number of stored channel records and the older forms; stored records
    // that do not describe a usable layout, or a stored block smaller than
    // the layout needs, leave the vertex count with no channels and no block
    // (the mesh's validation refuses that).
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static const char* GetTypeString() { return "VertexData"; }
    // The channels of a version-1 record: six slots in the older order
    // (position, normal, colour, texcoord 0, texcoord 1, tangent), or more.
    static void ConvertLegacyShaderChannels(VertexChannelInfo* channels, const VertexChannelInfo* entries, size_t entryCount);

    uint8_t* GetDataPtr() { return m_Data; }
    const uint8_t* GetDataPtr() const { return m_Data; }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // The block allocator: size + 16 bytes, 32-byte aligned, zero-filled;
    // null for size 0.
    static uint8_t* AllocateMemory(uint64_t size);
    static uint8_t* ReallocateMemory(uint8_t* block, uint64_t newSize, uint64_t oldSize);
    static void FreeMemory(uint8_t* block);

private:
    void CopyFrom(const VertexData& source, ShaderChannelMask mask, const VertexStreamsLayout& layout, const VertexAttributeFormats& formats);

    MemLabelId m_Label;
    uint8_t* m_Data = nullptr;
};

inline void swap(VertexData& a, VertexData& b) { a.Swap(b); }

// Copies the channels of `mask` for `vertexCount` vertices from one layout to
// another, converting formats (see the header comment for failures).
void CopyChannels(uint32_t vertexCount, ShaderChannelMask mask, const VertexStreamInfo* sourceStreams, const VertexChannelInfo* sourceChannels,
                  const uint8_t* sourceData, const VertexStreamInfo* targetStreams, const VertexChannelInfo* targetChannels, uint8_t* targetData);

// Sets the bytes of the channels of `mask` for a vertex range: 0xFF for the
// colour channel, 0 for every other. A range past the vertex count is clipped.
void ClearVertexDataChannels(uint32_t firstVertex, uint32_t vertexCount, ShaderChannelMask mask, VertexData& data);

// Single-stream channel records for `mask`; a channel only in `aliasMask`
// copies the record of the last placed channel before it. Returns the stride,
// or 0 (records cleared) when a format is not valid.
uint32_t BuildSingleStreamChannelInfo(VertexChannelInfo* channels, const VertexAttributeFormats& formats, ShaderChannelMask mask, ShaderChannelMask aliasMask);
uint32_t BuildSingleStreamChannelInfoWithDefaults(VertexChannelInfo* channels, const VertexAttributeFormats& formats, ShaderChannelMask mask,
                                                  ShaderChannelMask defaultMask, ShaderChannelMask aliasMask);

// True when position, normal and tangent (those present) are float x 3,
// float x 3 and float x 4 packed from offset 0 of stream 0 in that order,
// followed in stream 0 by the colour and texture coordinates present, with a
// total size that is a multiple of 4.
bool IsVertexFormatCompatibleWithDynamicBatching(const VertexDataInfo& info);

// What the device can fetch: per format, bit d-1 set when d components are
// supported; and whether skinned meshes may keep non-float position, normal
// and tangent.
struct VertexFormatSupport
{
    uint8_t dimensionMask[kVertexFormatCount];
    bool nonFloatSkinningInput = true;

    // Everything supported.
    static VertexFormatSupport All();
};

namespace VertexUtility
{
    void CopyChannels(uint32_t vertexCount, ShaderChannelMask mask, const VertexDataInfo& source, const uint8_t* sourceData, const VertexDataInfo& target,
                      uint8_t* targetData);
    // The formats the device can fetch for the info's channels; `changed`
    // gets the channels whose format differs from the info's own.
    void CalcChannelLayoutForCaps(const VertexFormatSupport& caps, const VertexDataInfo& info, VertexAttributeFormats& formats, ShaderChannelMask& changed);
    void SwapEndianess(const VertexDataInfo& info, uint8_t* data);
}
