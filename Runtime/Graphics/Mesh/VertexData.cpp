/*
 * Lays vertex channels out in interleaved streams of one memory block, and allocates, resizes,
 * copies, converts, clears and byte-swaps that block. The channel records and the vertex count are
 * the input: UpdateFormat and SetAsSingleChannel edit a copy of them, UpdateImplicitData derives
 * strides, stream offsets, channel mask and block size, and the copy replaces the object only when
 * that succeeds. VertexData owns the block: Resize and CopyFrom set the new format first, then
 * move the values through CopyChannels unless the layout allows a plain reallocation or block
 * copy. CopyChannels decides per channel between a raw copy and a conversion function looked up by
 * the two format codes.
 */
#include "Runtime/Graphics/Mesh/VertexData.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/FloatToHalfConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Bytes of one component, indexed by format code, so the order has to follow the codes.
const uint8_t kVertexFormatSizes[kVertexFormatCount] = {4, 2, 1, 1, 2, 2, 1, 1, 2, 2, 4, 4};

const char* const kMeshComponentNamePluralForError[kShaderChannelCount] = {
    "vertices", "normals", "tangents", "colors", "uv", "uv2", "uv3", "uv4", "uv5", "uv6", "uv7", "uv8", "blend weights", "blend indices",
};

// Each byte holds the stream in its high four bits and the channel in its low four, and the order
// of the bytes is the order of the channels inside a stream. The last two bytes are filler:
// UpdateFormat reads only the first kShaderChannelCount.
const VertexStreamsLayout VertexStreamsLayout::kDefault = {
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0}};
// The first three channels stay in stream 0 and the rest go to stream 1: 0x13 is channel 3 in
// stream 1.
const VertexStreamsLayout VertexStreamsLayout::kSkinnedHotColdSplit = {
    {0x00, 0x01, 0x02, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0, 0}};

const VertexAttributeFormats VertexAttributeFormats::kDefault = {{
    {kFormatFloat, 3}, {kFormatFloat, 3}, {kFormatFloat, 4}, {kFormatUNorm8, 4},
    {kFormatFloat, 2}, {kFormatFloat, 2}, {kFormatFloat, 2}, {kFormatFloat, 2},
    {kFormatFloat, 2}, {kFormatFloat, 2}, {kFormatFloat, 2}, {kFormatFloat, 2},
    {kFormatFloat, 4}, {kFormatUInt32, 4},
}};

namespace
{
    bool IsValidFormatAndDimension(VertexFormatAndDimension f)
    {
        // Only the low four bits are the component count. The high four can carry a second count,
        // which CalcChannelLayoutForCaps uses when it widens a channel to float.
        const uint32_t dim = f.dimension & 15u;
        return f.format < kVertexFormatCount && dim >= 1 && dim <= kMaxVertexComponents;
    }

    uint32_t FormatSize(VertexFormatAndDimension f) { return (f.dimension & 15u) * GetVertexFormatSize(f.format); }

    bool HasBit(ShaderChannelMask mask, int channel) { return (mask >> channel) & 1u; }

    // The channel lies inside its stream's vertex: offsets that do not fit are
    // refused rather than read past the stream.
    bool ChannelFitsStream(const VertexChannelInfo& channel, const VertexStreamInfo* streams)
    {
        return channel.IsWellFormed() && uint32_t(channel.offset) + channel.CalcSize() <= streams[channel.stream].stride;
    }
}

bool VertexChannelsInfo::operator==(const VertexChannelsInfo& o) const
{
    // A byte comparison, so the records of absent channels and the high bits of the dimension
    // count as well.
    return std::memcmp(channels, o.channels, sizeof(channels)) == 0;
}

VertexFormatSupport VertexFormatSupport::All()
{
    VertexFormatSupport support;
    // Bit d - 1 stands for d components, so 0xF allows one to four.
    std::memset(support.dimensionMask, 0xF, sizeof(support.dimensionMask));
    support.nonFloatSkinningInput = true;
    return support;
}

// ---- VertexDataInfo ------------------------------------------------------------------

VertexDataInfo::VertexDataInfo() = default;

// The highest stream in use plus one, so gaps count: channels in streams 0 and 2 give 3.
uint32_t VertexDataInfo::GetStreamCount() const
{
    uint32_t count = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (HasChannel(c))
            count = std::max<uint32_t>(count, m_Channels.channels[c].stream + 1u);
    return count;
}

// Derives everything that follows from the channel records and the vertex count. Results are
// gathered in locals and stored only after every check has passed, so a refused format leaves the
// derived members as they were.
bool VertexDataInfo::UpdateImplicitData()
{
    VertexStreamInfo streams[kMaxVertexStreams];
    uint32_t strides[kMaxVertexStreams] = {0, 0, 0, 0};
    uint32_t vertexSize = 0;
    ShaderChannelMask mask = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const VertexChannelInfo& channel = m_Channels.channels[c];
        if (!channel.IsValid())
            continue;
        if (!channel.IsWellFormed())
        {
            ErrorStringMsg("Invalid vertex channel %d (stream %u, format %u, dimension %u)", c, channel.stream, channel.format, channel.dimension & 15u);
            return false;
        }
        const uint32_t size = channel.CalcSize();
        vertexSize += size;
        mask |= 1u << c;
        streams[channel.stream].channelMask |= 1u << c;
        strides[channel.stream] += size;
    }
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        // The stride is the plain sum of the channel sizes and is stored in one byte, so the check
        // has to come before the narrowing.
        if (strides[s] > 0xFFu)
        {
            ErrorStringMsg("Vertex stream %d is %u bytes a vertex, more than 255", s, strides[s]);
            return false;
        }
        streams[s].stride = uint8_t(strides[s]);
    }
    // A second pass, because a stride is known only once all channels are summed. With two 12-byte
    // channels the stride is 24: the second one fits at offset 12, while at 16 it would end at 28
    // and is refused. Gaps between channels therefore do not pass.
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (HasBit(mask, c) && !ChannelFitsStream(m_Channels.channels[c], streams))
        {
            ErrorStringMsg("Vertex channel %d at offset %u does not fit its stream of %u bytes", c, m_Channels.channels[c].offset,
                           streams[m_Channels.channels[c].stream].stride);
            return false;
        }
    }
    // Stream offsets are 32-bit; the block size is computed in 64 bits.
    uint64_t position = 0;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        if (streams[s].stride == 0)
            continue;
        // Each stream in use starts at a multiple of 16. Three vertices of 20 bytes end at 60, so
        // the next stream starts at (60 + 15) & ~15 = 64. The end of the last stream is not
        // rounded up.
        position = (position + 15u) & ~uint64_t(15u);
        if (position > UINT32_MAX)
        {
            ErrorStringMsg("Vertex data of %u vertices is too large", m_VertexCount);
            return false;
        }
        streams[s].offset = uint32_t(position);
        position += uint64_t(streams[s].stride) * m_VertexCount;
    }
    std::memcpy(m_Streams, streams, sizeof(m_Streams));
    m_VertexSize = vertexSize;
    m_CurrentChannels = mask;
    m_DataSize = position;
    // The check reads this object, so it runs after the new members are stored.
    m_DynamicBatchingCompatible = IsVertexFormatCompatibleWithDynamicBatching(*this);
    return true;
}

// Kept channels retain their format but take the stream and offset the layout gives them; added
// channels take their format from the argument. A channel in both masks ends up present, with its
// old record reset first. All work is done on a copy, so a failure leaves the object unchanged.
bool VertexDataInfo::UpdateFormat(uint32_t vertexCount, ShaderChannelMask addChannels, ShaderChannelMask removeChannels, const VertexStreamsLayout& layout,
                                  const VertexAttributeFormats& formats)
{
    addChannels &= kShaderChannelsAll;
    removeChannels &= kShaderChannelsAll;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (HasBit(addChannels, c) && !IsValidFormatAndDimension(formats.formats[c]))
        {
            ErrorStringMsg("Invalid vertex format %u with dimension %u for %s", formats.formats[c].format, formats.formats[c].dimension & 15u,
                           kMeshComponentNamePluralForError[c]);
            return false;
        }
    }

    VertexDataInfo next(*this);
    const ShaderChannelMask newMask = (m_CurrentChannels & ~removeChannels) | addChannels;
    next.m_VertexCount = vertexCount;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (HasBit(removeChannels, c))
            next.m_Channels.channels[c] = VertexChannelInfo();

    // Bytes placed so far in each stream, which is the offset of the next channel there. Default
    // formats for channels 0, 1 and 3 in the default layout give offsets 0, 12 and 24.
    uint32_t running[kMaxVertexStreams] = {0, 0, 0, 0};
    ShaderChannelMask placed = 0;
    for (int i = 0; i < kShaderChannelCount && placed != newMask; ++i)
    {
        const uint8_t b = layout.channels[i];
        const int c = b & 15;
        const uint32_t stream = b >> 4;
        // Entries for channels that are not wanted are skipped, and when a channel is listed twice
        // its first place counts.
        if (c >= kShaderChannelCount || !HasBit(newMask, c) || HasBit(placed, c))
            continue;
        if (stream >= kMaxVertexStreams)
        {
            ErrorStringMsg("Vertex layout puts %s in stream %u; there are %d streams", kMeshComponentNamePluralForError[c], stream, int(kMaxVertexStreams));
            return false;
        }
        VertexChannelInfo& record = next.m_Channels.channels[c];
        // The offset is about to be narrowed to one byte; an unchecked 256 would turn into 0 and
        // overlap the first channel.
        if (running[stream] > 0xFFu)
        {
            ErrorStringMsg("Vertex layout puts %s at offset %u, past a 255-byte vertex", kMeshComponentNamePluralForError[c], running[stream]);
            return false;
        }
        record.stream = uint8_t(stream);
        record.offset = uint8_t(running[stream]);
        if (HasBit(addChannels, c))
        {
            record.format = formats.formats[c].format;
            // Replaces the component count only; the high four bits of a kept record survive.
            record.dimension = uint8_t((record.dimension & 0xF0u) | (formats.formats[c].dimension & 15u));
        }
        running[stream] += record.CalcSize();
        placed |= 1u << c;
    }
    if (!next.UpdateImplicitData())
        return false;
    *this = next;
    return true;
}

// Starts from a default object, so no channel of the previous format survives. As in UpdateFormat,
// the object changes only on success.
bool VertexDataInfo::SetAsSingleChannel(uint32_t vertexCount, ShaderChannel channel, VertexFormatAndDimension format)
{
    if (channel < 0 || channel >= kShaderChannelCount || !IsValidFormatAndDimension(format))
    {
        ErrorStringMsg("Invalid single vertex channel %d (format %u, dimension %u)", int(channel), format.format, format.dimension & 15u);
        return false;
    }
    VertexDataInfo next;
    next.m_VertexCount = vertexCount;
    VertexChannelInfo& record = next.m_Channels.channels[channel];
    record.format = format.format;
    record.dimension = uint8_t(format.dimension & 15u);
    if (!next.UpdateImplicitData())
        return false;
    *this = next;
    return true;
}

// True when, inside each stream, the offsets do not decrease as the channel number rises. Streams
// are judged separately, so a split over two streams can still be in default order.
bool VertexDataInfo::IsDefaultChannelOrder() const
{
    uint32_t lastOffset[kMaxVertexStreams] = {0, 0, 0, 0};
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (!HasChannel(c))
            continue;
        const VertexChannelInfo& record = m_Channels.channels[c];
        // The mask keeps the index inside lastOffset whatever the record holds.
        const uint32_t stream = record.stream & (kMaxVertexStreams - 1);
        if (record.offset < lastOffset[stream])
            return false;
        lastOffset[stream] = record.offset;
    }
    return true;
}

// Produces the layout from which UpdateFormat would place the present channels in the same streams
// and order again.
VertexStreamsLayout VertexDataInfo::CalculateStreamsLayout() const
{
    VertexStreamsLayout layout = {};
    if (IsDefaultChannelOrder())
    {
        for (int c = 0; c < kShaderChannelCount; ++c)
            layout.channels[c] = uint8_t(((HasChannel(c) ? m_Channels.channels[c].stream : 0u) << 4) | uint32_t(c));
        return layout;
    }
    uint32_t keys[kShaderChannelCount];
    int count = 0;
    // The key sorts by stream, then offset, then channel. Channel 3 at offset 12 of stream 1 gives
    // 0x01000C03, which becomes the layout byte 0x13.
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (HasChannel(c))
            keys[count++] = (uint32_t(m_Channels.channels[c].stream) << 24) | (uint32_t(m_Channels.channels[c].offset) << 8) | uint32_t(c);
    // Insertion sort: at most 14 keys.
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && keys[j - 1] > keys[j]; --j)
            std::swap(keys[j - 1], keys[j]);
    int out = 0;
    for (int i = 0; i < count; ++i)
        layout.channels[out++] = uint8_t(((keys[i] >> 24) << 4) | (keys[i] & 15u));
    // Absent channels follow the present ones with stream 0, so a channel added later with this
    // layout lands behind the existing data of that stream.
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (!HasChannel(c))
            layout.channels[out++] = uint8_t(c);
    return layout;
}

// Drops the high four bits of each dimension, so formats compare by component count alone.
VertexAttributeFormats VertexDataInfo::GetAttributeFormats() const
{
    VertexAttributeFormats formats;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        formats.formats[c].format = m_Channels.channels[c].format;
        formats.formats[c].dimension = uint8_t(m_Channels.channels[c].dimension & 15u);
    }
    return formats;
}

void VertexDataInfo::Copy(const VertexDataInfo& source, VertexDataInfo& target)
{
    if (&source != &target)
        target = source;
}

// ---- VertexData ---------------------------------------------------------------------------

uint8_t* VertexData::AllocateMemory(uint64_t size)
{
    // A null result therefore also means an empty format, not just a failed allocation.
    if (size == 0)
        return nullptr;
    // The 16 bytes beyond the data are cleared together with it. Since the whole block starts at
    // zero, gaps between streams and channels that receive no values have defined contents.
    uint8_t* block = static_cast<uint8_t*>(ZELTO_MALLOC_ALIGNED(kMemVertexData, size_t(size) + 16, 32));
    if (block != nullptr)
        std::memset(block, 0, size_t(size) + 16);
    return block;
}

// oldSize is the data size without the 16 extra bytes, so the old tail is cleared again and new
// vertices start at zero. Growing from 60 to 100 bytes clears bytes 60 to 115.
uint8_t* VertexData::ReallocateMemory(uint8_t* block, uint64_t newSize, uint64_t oldSize)
{
    uint8_t* grown = static_cast<uint8_t*>(ZELTO_REALLOC_ALIGNED(kMemVertexData, block, size_t(newSize) + 16, 32));
    if (grown != nullptr && oldSize < newSize + 16)
        std::memset(grown + oldSize, 0, size_t(newSize + 16 - oldSize));
    return grown;
}

void VertexData::FreeMemory(uint8_t* block)
{
    if (block != nullptr)
        ZELTO_FREE(kMemVertexData, block);
}

VertexData::VertexData(MemLabelId label) : m_Label(label) {}

VertexData::VertexData(MemLabelId label, const VertexData& source, ShaderChannelMask mask) : m_Label(label)
{
    // Only channels the source has: the others have no format to take.
    CopyFrom(source, mask & source.GetChannelMask(), source.CalculateStreamsLayout(), source.GetAttributeFormats());
}

VertexData::VertexData(MemLabelId label, const VertexData& source, ShaderChannelMask mask, const VertexStreamsLayout& layout,
                       const VertexAttributeFormats& formats)
    : m_Label(label)
{
    // The mask may name channels the source lacks: they take their format from the argument and
    // stay zero, because CopyChannels skips a channel that is missing on either side.
    CopyFrom(source, mask, layout, formats);
}

// Overwrites m_Data without freeing it, so the object must not own a block yet, as in the
// constructors. If the format is refused, the object stays empty.
void VertexData::CopyFrom(const VertexData& source, ShaderChannelMask mask, const VertexStreamsLayout& layout, const VertexAttributeFormats& formats)
{
    if (!UpdateFormat(source.GetVertexCount(), mask, 0, layout, formats))
        return;
    m_Data = AllocateMemory(m_DataSize);
    // A source without a block still leaves a zeroed block of the right format here.
    if (m_Data == nullptr || source.m_Data == nullptr)
        return;
    // One block copy only when the layouts are identical: equal sizes alone
    // could still place the channels differently.
    if (m_DataSize == source.m_DataSize && m_CurrentChannels == source.m_CurrentChannels && m_Channels == source.m_Channels &&
        std::equal(m_Streams, m_Streams + kMaxVertexStreams, source.m_Streams))
        std::memcpy(m_Data, source.m_Data, size_t(m_DataSize));
    else
        VertexUtility::CopyChannels(m_VertexCount, m_CurrentChannels, source, source.m_Data, *this, m_Data);
}

VertexData::~VertexData()
{
    Deallocate();
}

void VertexData::Deallocate()
{
    FreeMemory(m_Data);
    m_Data = nullptr;
}

bool VertexData::Resize(uint32_t vertexCount, ShaderChannelMask addChannels, ShaderChannelMask removeChannels, const VertexStreamsLayout& layout,
                        const VertexAttributeFormats& formats)
{
    // UpdateFormat overwrites the description of the existing block, and both ways of moving the
    // data below still need the old sizes and offsets.
    const VertexDataInfo old(*this);
    if (!UpdateFormat(vertexCount, addChannels, removeChannels, layout, formats))
        return false;
    // Zero vertices free the block but keep the new format, so a later Resize can build on it.
    if (vertexCount == 0)
    {
        Deallocate();
        return true;
    }
    // Stream offsets are compared too, because a new vertex count usually moves every stream after
    // the first. With strides 12 and 8, going from 4 to 8 vertices moves the second stream from 48
    // to 96, and a plain reallocation would leave its data behind.
    const bool sameLayout = m_Channels == old.GetChannels() && std::equal(m_Streams, m_Streams + kMaxVertexStreams, old.GetStreams());
    if (m_Data != nullptr && sameLayout && m_DataSize != 0)
    {
        m_Data = ReallocateMemory(m_Data, m_DataSize, old.GetDataSize());
        return true;
    }
    // Only channels present before and after are copied, for the smaller of the two vertex counts;
    // everything else keeps the zeros of the fresh block. The old block is the source of the copy,
    // so it is freed afterwards.
    uint8_t* block = AllocateMemory(m_DataSize);
    if (m_Data != nullptr && block != nullptr)
        VertexUtility::CopyChannels(std::min(vertexCount, old.GetVertexCount()), old.GetChannelMask() & m_CurrentChannels, old, m_Data, *this, block);
    FreeMemory(m_Data);
    m_Data = block;
    return true;
}

void VertexData::Swap(VertexData& other)
{
    std::swap(static_cast<VertexDataInfo&>(*this), static_cast<VertexDataInfo&>(other));
    std::swap(m_Label, other.m_Label);
    std::swap(m_Data, other.m_Data);
}

void VertexData::SwapEndianess()
{
    VertexUtility::SwapEndianess(*this, m_Data);
}

// ---- channel copies and conversions --------------------------------------------------------

namespace
{
    // The exponent bias changes from 15 to 127, hence the 112, and the 10-bit mantissa moves up to
    // fill 23 bits. 0x3C00 has exponent 15, which becomes 127, and gives 1.0.
    float HalfToFloat(uint16_t h)
    {
        const uint32_t sign = uint32_t(h & 0x8000u) << 16;
        const uint32_t exponent = (h >> 10) & 0x1Fu;
        const uint32_t mantissa = h & 0x3FFu;
        uint32_t bits;
        if (exponent == 0)
        {
            // Zero or subnormal: mantissa x 2^-24, exact in float.
            const float value = float(mantissa) * (1.0f / 16777216.0f);
            // Negating the float keeps the sign of a negative zero.
            return sign != 0 ? -value : value;
        }
        // Infinity and NaN keep an all-ones exponent, which the bias shift would not produce.
        if (exponent == 31)
            bits = sign | 0x7F800000u | (mantissa << 13);
        else
            bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    // Float group: Float, Float16, UNorm8, SNorm8 (codes 0-3).
    template<int F>
    inline float ReadComponent(const uint8_t* p, uint32_t i)
    {
        // Wider components are read with memcpy, since strides and offsets are byte counts and
        // need not be aligned for the type. A signed byte of -128 reads as slightly less than -1;
        // clamping is left to WriteComponent.
        if constexpr (F == kFormatFloat)
        {
            float v;
            std::memcpy(&v, p + 4 * i, 4);
            return v;
        }
        else if constexpr (F == kFormatFloat16)
        {
            uint16_t v;
            std::memcpy(&v, p + 2 * i, 2);
            return HalfToFloat(v);
        }
        else if constexpr (F == kFormatUNorm8)
            return float(p[i]) / 255.0f;
        else
            return float(int8_t(p[i])) * (1.0f / 127.0f);
    }

    // Inverse of ReadComponent. Both 8-bit formats clamp and then round to nearest: 0.5 as an
    // unsigned byte is 127.5 + 0.5 = 128.
    template<int F>
    inline void WriteComponent(uint8_t* p, uint32_t i, float x)
    {
        if constexpr (F == kFormatFloat)
            std::memcpy(p + 4 * i, &x, 4);
        else if constexpr (F == kFormatFloat16)
        {
            const uint16_t h = FloatToHalfConverter::Convert(x);
            std::memcpy(p + 2 * i, &h, 2);
        }
        else if constexpr (F == kFormatUNorm8)
        {
            // Written so that NaN lands on 0.
            x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
            p[i] = uint8_t(255.0f * x + 0.5f);
        }
        else
        {
            // NaN fails both outer comparisons and becomes 0. The lowest input gives floor(-127 +
            // 0.5) = -127, so -128 is never written.
            x = x > -1.0f ? (x < 1.0f ? x : 1.0f) : (x <= -1.0f ? -1.0f : 0.0f);
            p[i] = uint8_t(int8_t(std::floor(127.0f * x + 0.5f)));
        }
    }

    typedef void (*ChannelCopyFunc)(uint32_t count, const uint8_t* src, size_t srcStride, uint32_t srcDim, uint8_t* dst, size_t dstStride, uint32_t dstDim,
                                    float fourthDefault);

    // ReadComponent multiplies a signed byte by a rounded 1 / 127, which can differ from the
    // division in the last bit.
    template<int S, int D>
    inline float ConvertValue(const uint8_t* src, uint32_t i)
    {
        if constexpr (S == kFormatSNorm8 && D == kFormatFloat16)
            // The normalised half of a signed byte is byte / 127, rounded once.
            return float(int8_t(src[i])) / 127.0f;
        else
            return ReadComponent<S>(src, i);
    }

    // Equal dimensions on both sides (the common case): a fixed count the
    // compiler can unroll.
    template<int S, int D, uint32_t N>
    void ConvertFloatChannelFixed(uint32_t count, const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride)
    {
        for (uint32_t v = 0; v < count; ++v, src += srcStride, dst += dstStride)
            for (uint32_t i = 0; i < N; ++i)
                WriteComponent<D>(dst, i, ConvertValue<S, D>(src, i));
    }

    // Every float-group pair goes through a float per component. Equal dimensions take the
    // fixed-count loop and return; the general loop below handles the rest by dropping surplus
    // source components or filling missing ones.
    template<int S, int D>
    void ConvertFloatChannel(uint32_t count, const uint8_t* src, size_t srcStride, uint32_t srcDim, uint8_t* dst, size_t dstStride, uint32_t dstDim,
                             float fourthDefault)
    {
        if (srcDim == dstDim)
        {
            switch (srcDim)
            {
                case 1: return ConvertFloatChannelFixed<S, D, 1>(count, src, srcStride, dst, dstStride);
                case 2: return ConvertFloatChannelFixed<S, D, 2>(count, src, srcStride, dst, dstStride);
                case 3: return ConvertFloatChannelFixed<S, D, 3>(count, src, srcStride, dst, dstStride);
                case 4: return ConvertFloatChannelFixed<S, D, 4>(count, src, srcStride, dst, dstStride);
                default: break;
            }
        }
        const uint32_t common = std::min(srcDim, dstDim);
        for (uint32_t v = 0; v < count; ++v, src += srcStride, dst += dstStride)
        {
            for (uint32_t i = 0; i < common; ++i)
                WriteComponent<D>(dst, i, ConvertValue<S, D>(src, i));
            // A missing second or third component becomes 0, and a missing fourth takes the
            // caller's default.
            for (uint32_t i = common; i < dstDim; ++i)
                WriteComponent<D>(dst, i, i == 3 ? fourthDefault : 0.0f);
        }
    }

    // Nothing is clamped: 300 as 16 bits becomes 44 in an unsigned byte, and a signed byte of -1
    // widens to 0xFFFFFFFF in a 32-bit target. Missing components become 0. The unnamed last
    // parameter is there only to match ChannelCopyFunc.
    template<class S, class D>
    void ConvertIntegerChannel(uint32_t count, const uint8_t* src, size_t srcStride, uint32_t srcDim, uint8_t* dst, size_t dstStride, uint32_t dstDim, float)
    {
        const uint32_t common = std::min(srcDim, dstDim);
        for (uint32_t v = 0; v < count; ++v, src += srcStride, dst += dstStride)
        {
            for (uint32_t i = 0; i < common; ++i)
            {
                S s;
                std::memcpy(&s, src + i * sizeof(S), sizeof(S));
                // Integer casts: widening extends by the source's signedness,
                // narrowing keeps the low bits.
                const D d = static_cast<D>(s);
                std::memcpy(dst + i * sizeof(D), &d, sizeof(D));
            }
            if (dstDim > common)
                std::memset(dst + common * sizeof(D), 0, (dstDim - common) * sizeof(D));
        }
    }

    // Both byte counts must be multiples of Unit, or the last step would run past the channel.
    // Unit is a template argument so that every memcpy has a constant size.
    template<size_t Unit>
    void CopySameFormatChannel(uint32_t count, const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, uint32_t copyBytes, uint32_t clearBytes)
    {
        for (uint32_t v = 0; v < count; ++v, src += srcStride, dst += dstStride)
        {
            for (uint32_t b = 0; b < copyBytes; b += Unit)
                std::memcpy(dst + b, src + b, Unit);
            for (uint32_t b = 0; b < clearBytes; b += Unit)
                std::memset(dst + copyBytes + b, 0, Unit);
        }
    }

    // The position in the row is the target's format code, so the order here is tied to the codes
    // ReadComponent and WriteComponent test.
    template<int S>
    constexpr ChannelCopyFunc kFloatRow[4] = {&ConvertFloatChannel<S, 0>, &ConvertFloatChannel<S, 1>, &ConvertFloatChannel<S, 2>, &ConvertFloatChannel<S, 3>};
    // [source][target] by format code; unsupported pairs are null.
    const ChannelCopyFunc kFloatConversions[4][4] = {
        {kFloatRow<0>[0], kFloatRow<0>[1], kFloatRow<0>[2], kFloatRow<0>[3]},
        {kFloatRow<1>[0], kFloatRow<1>[1], kFloatRow<1>[2], kFloatRow<1>[3]},
        {kFloatRow<2>[0], kFloatRow<2>[1], kFloatRow<2>[2], nullptr},
        {kFloatRow<3>[0], kFloatRow<3>[1], nullptr, kFloatRow<3>[3]},
    };

    // Columns follow the integer format codes counted from kFormatUInt8, and the rows in the table
    // below use the same order.
    template<class S>
    constexpr ChannelCopyFunc kIntegerRow[6] = {&ConvertIntegerChannel<S, uint8_t>, &ConvertIntegerChannel<S, int8_t>,  &ConvertIntegerChannel<S, uint16_t>,
                                                &ConvertIntegerChannel<S, int16_t>, &ConvertIntegerChannel<S, uint32_t>, &ConvertIntegerChannel<S, int32_t>};
    const ChannelCopyFunc* const kIntegerConversions[6] = {kIntegerRow<uint8_t>,  kIntegerRow<int8_t>,  kIntegerRow<uint16_t>,
                                                           kIntegerRow<int16_t>, kIntegerRow<uint32_t>, kIntegerRow<int32_t>};

    // Conversions stay inside the float group or inside the integer group. The 16-bit normalised
    // codes lie between the two and find none, so such channels can only be copied to their own
    // format.
    ChannelCopyFunc FindConversion(uint32_t sourceFormat, uint32_t targetFormat)
    {
        if (sourceFormat <= kFormatSNorm8 && targetFormat <= kFormatSNorm8)
            return kFloatConversions[sourceFormat][targetFormat];
        if (sourceFormat >= kFormatUInt8 && sourceFormat < kVertexFormatCount && targetFormat >= kFormatUInt8 && targetFormat < kVertexFormatCount)
            return kIntegerConversions[sourceFormat - kFormatUInt8][targetFormat - kFormatUInt8];
        return nullptr;
    }
}

// Works channel by channel: one that cannot be copied is logged and skipped, and the others still
// go through. Both blocks must hold vertexCount vertices and must not overlap, since the values
// are moved with memcpy.
void CopyChannels(uint32_t vertexCount, ShaderChannelMask mask, const VertexStreamInfo* sourceStreams, const VertexChannelInfo* sourceChannels,
                  const uint8_t* sourceData, const VertexStreamInfo* targetStreams, const VertexChannelInfo* targetChannels, uint8_t* targetData)
{
    if (vertexCount == 0 || sourceData == nullptr || targetData == nullptr)
        return;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (!HasBit(mask, c))
            continue;
        const VertexChannelInfo& source = sourceChannels[c];
        const VertexChannelInfo& target = targetChannels[c];
        if (!source.IsValid() || !target.IsValid())
            continue;
        // This must come before the stream lookups below, because it also establishes that the
        // stream numbers are usable as indices.
        if (!ChannelFitsStream(source, sourceStreams) || !ChannelFitsStream(target, targetStreams))
        {
            ErrorStringMsg("Invalid vertex channel %d in a channel copy (stream %u to %u, format %u to %u, dimension %u to %u)", c, source.stream, target.stream,
                           source.format, target.format, source.dimension & 15u, target.dimension & 15u);
            continue;
        }
        const VertexStreamInfo& sourceStream = sourceStreams[source.stream];
        const VertexStreamInfo& targetStream = targetStreams[target.stream];
        const uint8_t* src = sourceData + sourceStream.offset + source.offset;
        uint8_t* dst = targetData + targetStream.offset + target.offset;
        const uint32_t srcDim = source.GetComponentCount();
        const uint32_t dstDim = target.GetComponentCount();

        if (source.format == target.format)
        {
            // Equal formats are moved as raw bytes, so values keep their exact bits. Three floats
            // into four copy 12 bytes and clear 4.
            const uint32_t srcBytes = source.CalcSize();
            const uint32_t dstBytes = target.CalcSize();
            const uint32_t copyBytes = std::min(srcBytes, dstBytes);
            const uint32_t clearBytes = dstBytes - copyBytes;
            // In the tests further down, the OR of both counts is a multiple of 4 only if each of
            // them is. Three halves into four copy 6 bytes and clear 2: 6 | 2 = 6, so the 2-byte
            // unit is used.
            if (clearBytes == 0 && copyBytes == sourceStream.stride && copyBytes == targetStream.stride)
                // The channel is its stream on both sides: one contiguous run.
                std::memcpy(dst, src, size_t(vertexCount) * copyBytes);
            else if ((copyBytes | clearBytes) % 4 == 0)
                CopySameFormatChannel<4>(vertexCount, src, sourceStream.stride, dst, targetStream.stride, copyBytes, clearBytes);
            else if ((copyBytes | clearBytes) % 2 == 0)
                CopySameFormatChannel<2>(vertexCount, src, sourceStream.stride, dst, targetStream.stride, copyBytes, clearBytes);
            else
                CopySameFormatChannel<1>(vertexCount, src, sourceStream.stride, dst, targetStream.stride, copyBytes, clearBytes);
            continue;
        }
        const ChannelCopyFunc convert = FindConversion(source.format, target.format);
        if (convert == nullptr)
        {
            ErrorStringMsg("Unsupported conversion of vertex data (format %d to %d, dimensions %d to %d)", int(source.format), int(target.format), int(srcDim),
                           int(dstDim));
            continue;
        }
        // A position widened to four components gets w = 1, so it remains a point when multiplied
        // by a matrix.
        const float fourthDefault = c == kChannelPosition ? 1.0f : 0.0f;
        convert(vertexCount, src, sourceStream.stride, srcDim, dst, targetStream.stride, dstDim, fourthDefault);
    }
}

void VertexUtility::CopyChannels(uint32_t vertexCount, ShaderChannelMask mask, const VertexDataInfo& source, const uint8_t* sourceData,
                                 const VertexDataInfo& target, uint8_t* targetData)
{
    // Never read or write past either layout's vertices.
    vertexCount = std::min(vertexCount, std::min(source.GetVertexCount(), target.GetVertexCount()));
    ::CopyChannels(vertexCount, mask, source.GetStreams(), source.GetChannels().channels, sourceData, target.GetStreams(), target.GetChannels().channels,
                   targetData);
}

void ClearVertexDataChannels(uint32_t firstVertex, uint32_t vertexCount, ShaderChannelMask mask, VertexData& data)
{
    uint8_t* block = data.GetDataPtr();
    if (block == nullptr || firstVertex >= data.GetVertexCount())
        return;
    // Limits the range by subtraction, which cannot wrap as firstVertex + vertexCount could; the
    // early return has ensured that firstVertex is below the count.
    vertexCount = std::min(vertexCount, data.GetVertexCount() - firstVertex);
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (!HasBit(mask, c) || !data.HasChannel(c))
            continue;
        const VertexChannelInfo& channel = data.GetChannel(c);
        const VertexStreamInfo& stream = data.GetStream(channel.stream);
        const uint32_t size = channel.CalcSize();
        // The value is repeated over all bytes of the channel. For colours in the default 8-bit
        // normalised format, 0xFF reads as 1 in every component.
        const int value = c == kChannelColor ? 0xFF : 0;
        uint8_t* p = block + stream.offset + size_t(firstVertex) * stream.stride + channel.offset;
        for (uint32_t v = 0; v < vertexCount; ++v, p += stream.stride)
            std::memset(p, value, size);
    }
}

// ---- single-stream records, dynamic batching, capability fallback, endianness ------------------

uint32_t BuildSingleStreamChannelInfoWithDefaults(VertexChannelInfo* channels, const VertexAttributeFormats& formats, ShaderChannelMask mask,
                                                  ShaderChannelMask defaultMask, ShaderChannelMask aliasMask)
{
    // A channel in mask takes its format from the argument, while one only in defaultMask takes
    // the built-in default. All formats are checked before anything is placed, so a bad one resets
    // every record and returns 0.
    const ShaderChannelMask placedMask = mask | defaultMask;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (!HasBit(placedMask, c))
            continue;
        const VertexFormatAndDimension format = HasBit(mask, c) ? formats.formats[c] : VertexAttributeFormats::kDefault.formats[c];
        if (!IsValidFormatAndDimension(format))
        {
            ErrorStringMsg("Invalid vertex format %u with dimension %u for %s", format.format, format.dimension & 15u, kMeshComponentNamePluralForError[c]);
            for (int k = 0; k < kShaderChannelCount; ++k)
                channels[k] = VertexChannelInfo();
            return 0;
        }
    }
    uint32_t offset = 0;
    VertexChannelInfo remembered;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        // The record array must be initialised by the caller: the high bits of each dimension are
        // kept, and channels in none of the masks are left as they are.
        if (HasBit(placedMask, c))
        {
            const VertexFormatAndDimension format = HasBit(mask, c) ? formats.formats[c] : VertexAttributeFormats::kDefault.formats[c];
            VertexChannelInfo& record = channels[c];
            record.stream = 0;
            record.offset = uint8_t(offset);  // at most 14 x 16 bytes: always fits
            record.format = format.format;
            record.dimension = uint8_t((record.dimension & 0xF0u) | (format.dimension & 15u));
            offset += FormatSize(format);
            // An aliased channel gets the record of the nearest placed channel before it and adds
            // no bytes. With channels 0 and 4 placed and 5 aliased, 5 reads the same bytes as 4.
            // If nothing was placed before it, it gets a default record.
            remembered = record;
        }
        else if (HasBit(aliasMask, c))
            channels[c] = remembered;
    }
    // The final offset is the size of one vertex: channels 0 and 3 in default formats give 12 + 4
    // = 16.
    return offset;
}

uint32_t BuildSingleStreamChannelInfo(VertexChannelInfo* channels, const VertexAttributeFormats& formats, ShaderChannelMask mask, ShaderChannelMask aliasMask)
{
    return BuildSingleStreamChannelInfoWithDefaults(channels, formats, mask, 0, aliasMask);
}

// Accepts vertices whose first three channels, as far as present, are floats of 3, 3 and 4
// components packed from offset 0 of stream 0 in that order. Colour and texture coordinates must
// follow them in the same stream. Channels after kChannelTexCoord7 are not looked at.
bool IsVertexFormatCompatibleWithDynamicBatching(const VertexDataInfo& info)
{
    static const uint8_t kDimensions[3] = {3, 3, 4};
    uint32_t end = 0;
    for (int c = kChannelPosition; c <= kChannelTangent; ++c)
    {
        if (!info.HasChannel(c))
            continue;
        const VertexChannelInfo& record = info.GetChannel(c);
        // Comparing with the running end rules out both gaps and another order. Without channel 1,
        // channel 2 has to start at 12.
        if (record.stream != 0 || record.format != kFormatFloat || record.GetComponentCount() != kDimensions[c] || record.offset != end)
            return false;
        end += record.CalcSize();
    }
    uint32_t total = end;
    for (int c = kChannelColor; c <= kChannelTexCoord7; ++c)
    {
        if (!info.HasChannel(c))
            continue;
        const VertexChannelInfo& record = info.GetChannel(c);
        if (record.stream != 0 || record.offset < end)
            return false;
        total += record.CalcSize();
    }
    // All three leading channels plus a 4-byte colour make 44 bytes and pass; one extra half would
    // make 46 and fail.
    return total % 4 == 0;
}

namespace
{
    bool IsSupported(const VertexFormatSupport& caps, uint32_t format, uint32_t dimension)
    {
        // The range tests come first, as they guard the array index and the shift.
        return format < kVertexFormatCount && dimension >= 1 && dimension <= 4 && ((caps.dimensionMask[format] >> (dimension - 1)) & 1u);
    }
}

// Finds for each channel a format the device supports and reports in `changed` the channels that
// need converting. It computes formats only and touches no vertex data.
void VertexUtility::CalcChannelLayoutForCaps(const VertexFormatSupport& caps, const VertexDataInfo& info, VertexAttributeFormats& formats,
                                             ShaderChannelMask& changed)
{
    formats = info.GetAttributeFormats();
    changed = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        if (!info.HasChannel(c))
            continue;
        const VertexChannelInfo& record = info.GetChannel(c);
        // Float channels are taken as they are without asking caps, and malformed records keep
        // their format.
        if (record.format == kFormatFloat || !record.IsWellFormed())
            continue;
        uint32_t format = record.format;
        uint32_t dimension = record.GetComponentCount();
        // Each pass either adds one component, if that is supported and so ends the loop, or moves
        // to a wider format. The widening chains end at float or 32-bit integers, so the loop
        // terminates.
        while (!IsSupported(caps, format, dimension))
        {
            // Only the next larger count is tried. An unsupported three-component channel becomes
            // four components of the same format if possible, but a single component is never
            // raised straight to four.
            if (dimension <= 3 && IsSupported(caps, format, dimension + 1))
            {
                ++dimension;
                continue;
            }
            bool stop = false;
            switch (format)
            {
                case kFormatUInt8: format = kFormatUInt16; break;
                case kFormatSInt8: format = kFormatSInt16; break;
                case kFormatUInt16: format = kFormatUInt32; break;
                case kFormatSInt16: format = kFormatSInt32; break;
                case kFormatUNorm8:
                case kFormatSNorm8: format = kFormatFloat16; break;
                case kFormatFloat16:
                case kFormatUNorm16:
                case kFormatSNorm16:
                    format = kFormatFloat;
                    // A channel may be stored with more components than it means. A dimension byte
                    // of 0x34 holds four components now and goes back to three as float.
                    if ((record.dimension >> 4) != 0)
                        dimension = record.dimension >> 4;
                    break;
                default: stop = true; break;  // 32-bit integers and float have nothing wider
            }
            // When nothing supported is left, the last format reached is still the result.
            if (stop)
                break;
        }
        const VertexFormatAndDimension result{uint8_t(format), uint8_t(dimension)};
        if (result != formats.formats[c])
        {
            formats.formats[c] = result;
            changed |= 1u << c;
        }
    }
    // For a device that skins only float input, this overrides the fallback chosen above: even a
    // supported half-precision position is turned into three floats.
    if (info.HasChannel(kChannelBlendIndices) && !caps.nonFloatSkinningInput)
    {
        static const uint8_t kDimensions[3] = {3, 3, 4};
        for (int c = kChannelPosition; c <= kChannelTangent; ++c)
        {
            if (!info.HasChannel(c))
                continue;
            const VertexFormatAndDimension wanted{kFormatFloat, kDimensions[c]};
            // The stored record is checked as well as the chosen format, so a channel is flagged
            // whenever its existing data does not already have the wanted form.
            if (formats.formats[c] != wanted || info.GetChannel(c).format != kFormatFloat || info.GetChannel(c).GetComponentCount() != kDimensions[c])
            {
                formats.formats[c] = wanted;
                changed |= 1u << c;
            }
        }
    }
}

// Reverses bytes in place, so a second call restores the data. It relies on stream strides and
// channel masks that UpdateImplicitData has derived for this block.
void VertexUtility::SwapEndianess(const VertexDataInfo& info, uint8_t* data)
{
    if (data == nullptr)
        return;
    for (int s = 0; s < kMaxVertexStreams; ++s)
    {
        const VertexStreamInfo& stream = info.GetStream(s);
        if (stream.stride == 0 || info.GetVertexCount() == 0)
            continue;
        for (uint32_t v = 0; v < info.GetVertexCount(); ++v)
        {
            uint8_t* vertex = data + stream.offset + size_t(v) * stream.stride;
            for (int c = 0; c < kShaderChannelCount; ++c)
            {
                if (!HasBit(stream.channelMask, c))
                    continue;
                const VertexChannelInfo& record = info.GetChannel(c);
                // The record's own offset: validated to lie inside the stream.
                uint8_t* p = vertex + record.offset;
                const uint32_t dim = record.GetComponentCount();
                for (uint32_t i = 0; i < dim; ++i)
                {
                    // Bytes are reversed within each component, never across them: a float stored
                    // as 3F 80 00 00 becomes 00 00 80 3F, and a half swaps its two bytes.
                    if (record.format == kFormatFloat)
                        std::reverse(p + 4 * i, p + 4 * i + 4);
                    else if (record.format == kFormatFloat16)
                        std::reverse(p + 2 * i, p + 2 * i + 2);
                }
            }
        }
    }
}
