/*
 * Unpacks the program chunks of one platform and finds single programs inside them by entry index.
 * Decompress chooses the platform's lists, checks each chunk against the blob and decodes it;
 * GetBlobData then reads the entry table at the start of chunk 0 and returns a pointer into the
 * chunk named there. m_Chunks and m_ChunkSizes share their indices, and a size of 0 marks a chunk
 * that was skipped or failed. Sizes are recorded only after a full decode, so look-ups can rely on
 * them for bounds.
 */
#include "Runtime/Shaders/ShaderProgramData.h"

#include "Runtime/Compression/Decompressor.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>
#include <memory>

namespace
{
    // Indexed by renderer id, so the order must follow the renderer enumeration. Several ids may
    // share a platform: 2 and 18 both give D3D11. An entry left out at the end would become 0, not
    // kShaderCompPlatformNone.
    constexpr uint32_t kRendererToCompilerPlatform[kGfxRendererCount] = {
        kShaderCompPlatformNone, kShaderCompPlatformNone, kShaderCompPlatformD3D11, kShaderCompPlatformNone,
        kShaderCompPlatformNone, kShaderCompPlatformNone, kShaderCompPlatformNone, kShaderCompPlatformNone,
        kShaderCompPlatformGLES20, kShaderCompPlatformNone, kShaderCompPlatformNone, kShaderCompPlatformGLES3Plus,
        kShaderCompPlatformNone, kShaderCompPlatformPS4, kShaderCompPlatformXboxOne, kShaderCompPlatformNone,
        kShaderCompPlatformMetal, kShaderCompPlatformOpenGLCore, kShaderCompPlatformD3D11, kShaderCompPlatformNone,
        kShaderCompPlatformNone, kShaderCompPlatformVulkan, kShaderCompPlatformSwitch, kShaderCompPlatformXboxOneD3D12,
    };

    // The most an LZ4 block can expand: a sequence's match length grows by
    // 255 for each byte that extends it, so no block decodes to 255 times
    // its size or more.
    constexpr uint64_t kLz4MaxRatio = 255;

    struct DecompressorDeleter
    {
        // Must use the label that was passed to CreateDecompressor.
        void operator()(IDecompressor* d) const { ZELTO_DELETE(d, kMemShader); }
    };
}

uint32_t ShaderCompilerPlatformFromGfxDeviceRenderer(int32_t renderer)
{
    if (renderer < 0 || renderer >= kGfxRendererCount)
        return kShaderCompPlatformNone;
    return kRendererToCompilerPlatform[renderer];
}

uint32_t GetShaderCompilerPlatformForGfxDevice(const dynamic_array<uint32_t>& platforms)
{
    GfxDevice* device = GetUncheckedRealGfxDevice();
    const int32_t renderer = device != nullptr ? int32_t(device->GetRenderer()) : int32_t(kGfxRendererNull);
    if (renderer == kGfxRendererNull)
        return 0;
    const uint32_t wanted = ShaderCompilerPlatformFromGfxDeviceRenderer(renderer);
    for (size_t i = 0; i < platforms.size(); ++i)
        if (platforms[i] == wanted)
            return uint32_t(i);
    ErrorStringMsg("Desired shader compiler platform %u is not available in shader blob", wanted);
    return 0;
}

// Shrinking after clearing gives the memory back instead of keeping it as capacity. Pointers
// handed out by GetBlobData are invalid afterwards.
void ShaderProgramData::Clear()
{
    m_Chunks.clear();
    m_Chunks.shrink_to_fit();
    m_ChunkSizes.clear();
    m_ChunkSizes.shrink_to_fit();
    m_OldLayout = false;
}

void ShaderProgramData::Decompress(const ShaderCompressedProgramData& data, uint32_t p, bool oldLayout)
{
    // Runs before any early return, so a refused read leaves an empty object whose look-ups fail.
    // It also resets m_OldLayout, so the flag has to be set after it.
    Clear();
    m_OldLayout = oldLayout;
    if (p >= data.decompressedLengths.size())
        return;
    const dynamic_array<uint32_t>& lengths = data.decompressedLengths[p];
    const size_t count = lengths.size();
    // The three lists of a platform must describe the same chunks.
    if (p >= data.offsets.size() || p >= data.compressedLengths.size() || data.offsets[p].size() < count ||
        data.compressedLengths[p].size() < count)
    {
        ErrorStringMsg("Shader program data is damaged: platform %u lists %u chunks but not their positions", p, unsigned(count));
        return;
    }
    std::unique_ptr<IDecompressor, DecompressorDeleter> decompressor(CreateDecompressor(kCompressionLz4HC, kMemShader));
    if (decompressor == nullptr)
        return;
    // Both arrays get their full length up front, so a skipped chunk keeps its place and the chunk
    // numbers in the entry table stay right.
    m_Chunks.resize_initialized(count, dynamic_array_detail::kGrowExact);
    m_ChunkSizes.resize_initialized(count, 0u, dynamic_array_detail::kGrowExact);
    const uint64_t blobSize = data.compressedBlob.size();
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t offset = data.offsets[p][i];
        const uint32_t packed = data.compressedLengths[p][i];
        const uint32_t unpacked = lengths[i];
        if (packed == 0 || unpacked == 0 || offset >= blobSize)
            continue;
        // Added in 64 bits, since two 32-bit values could wrap past the check. In a blob of 1000
        // bytes, offset 900 with 100 bytes passes and with 101 is refused.
        if (uint64_t(offset) + packed > blobSize)
        {
            ErrorStringMsg("Shader program chunk %u lies outside the program data (%u + %u > %u bytes)", unsigned(i), offset, packed,
                unsigned(blobSize));
            continue;
        }
        // The stored length is only a claim: no more is allocated than the
        // compressed bytes can decode to.
        if (uint64_t(unpacked) > uint64_t(packed) * kLz4MaxRatio)
        {
            ErrorStringMsg("Shader program chunk %u claims %u bytes, more than its %u compressed bytes can hold", unsigned(i), unpacked,
                packed);
            continue;
        }
        dynamic_array<uint32_t>& chunk = m_Chunks[i];
        chunk.set_memory_label(kMemShader);
        // Rounds up to whole words: 10 bytes take 3 words. The spare bytes at the end stay
        // uninitialised, so bounds must come from m_ChunkSizes and not from the array length.
        chunk.resize_uninitialized((size_t(unpacked) + 3) / 4, dynamic_array_detail::kGrowExact);
        size_t srcSize = packed;
        size_t dstSize = unpacked;
        // dstSize goes in as the capacity and is compared afterwards, so a block that decodes to
        // fewer bytes than stated is refused as well.
        if (!decompressor->DecompressMemory(data.compressedBlob.data() + offset, &srcSize, chunk.data(), &dstSize) || dstSize != unpacked)
        {
            ErrorStringMsg("Shader program chunk %u does not decompress to its %u bytes", unsigned(i), unpacked);
            chunk.clear();
            chunk.shrink_to_fit();
            continue;
        }
        m_ChunkSizes[i] = unpacked;
    }
}

// The pointer refers to memory owned by this object and is valid until the next Clear or
// Decompress. On failure it is null and the size 0.
bool ShaderProgramData::GetBlobData(uint32_t blobIndex, const uint8_t*& data, uint32_t& size) const
{
    data = nullptr;
    size = 0;
    if (m_Chunks.empty())
        return false;
    const dynamic_array<uint32_t>& table = m_Chunks[0];
    // Only complete words count. If chunk 0 failed to decode, its size is 0 and the look-up ends
    // here.
    const uint64_t tableWords = m_ChunkSizes[0] / 4;
    if (tableWords < 1)
        return false;
    const uint32_t n = table[0];
    if (blobIndex >= n)
        return false;
    const uint64_t stride = m_OldLayout ? 2 : 3;
    // Skips the count word. Entry 2 starts at word 1 + 2 * 3 = 7 and needs a table of at least 10
    // words; in the old layout it starts at word 5 and needs 7.
    const uint64_t first = 1 + uint64_t(blobIndex) * stride;
    if (first + stride > tableWords)
        return false;
    const uint32_t offset = table[first];
    const uint32_t length = table[first + 1];
    const uint32_t chunkIndex = m_OldLayout ? 0 : table[first + 2];
    if (chunkIndex >= m_Chunks.size())
        return false;
    const uint64_t chunkSize = m_ChunkSizes[chunkIndex];
    // An empty chunk fails the first test for every offset. The end is computed in 64 bits so that
    // a large length cannot wrap back into range.
    if (offset >= chunkSize || uint64_t(offset) + length > chunkSize)
        return false;
    data = reinterpret_cast<const uint8_t*>(m_Chunks[chunkIndex].data()) + offset;
    size = length;
    return true;
}
