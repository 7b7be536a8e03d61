#pragma once
// A shader's compiled GPU programs. A shader is built for several back ends
// at once; the programs of all its variants are stored as one compressed
// blob with, per shader compiler platform, a list of chunks (offset, length
// in the blob, decompressed length), each chunk one LZ4 block
// (ShaderCompressedProgramData, the serialized form).
//
// Reading keeps only the chunks of the platform the running device uses,
// decompressed, each into its own 4-byte aligned array
// (ShaderProgramData); the compressed bytes and the other platforms' lists
// never outlive the read. Chunk 0 starts with the entry table: a count N,
// then N entries of (offset, size, chunk) words, or (offset, size) in the
// first layout, where every entry is in chunk 0. GetBlobData finds a
// variant's bytes by its entry index.
//
// Damaged data is refused without reading past any array: a platform whose
// lists are shorter than its chunk count, a chunk whose bytes do not lie
// inside the blob, a chunk that does not decode to exactly its length (each
// logged, the chunk left empty, so lookups into it fail).
//
// Threads: filled on the loading thread, read while the runtime form is
// built on the main thread, freed then.
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <type_traits>

// Shader compiler platforms (values stored in "platforms").
enum ShaderCompilerPlatform : uint32_t
{
    kShaderCompPlatformD3D11 = 4,
    kShaderCompPlatformGLES20 = 5,
    kShaderCompPlatformGLES3Plus = 9,
    kShaderCompPlatformPS4 = 11,
    kShaderCompPlatformXboxOne = 12,
    kShaderCompPlatformMetal = 14,
    kShaderCompPlatformOpenGLCore = 15,
    kShaderCompPlatformVulkan = 18,
    kShaderCompPlatformSwitch = 19,
    kShaderCompPlatformXboxOneD3D12 = 20,
    kShaderCompPlatformNone = 21,
};

// The compiler platform of a renderer id (GfxDeviceRenderer); 21 for ids
// without one or out of range.
uint32_t ShaderCompilerPlatformFromGfxDeviceRenderer(int32_t renderer);
// The index in `platforms` of the running real device's platform. The Null
// renderer (or no device) gives 0 without a message; a platform that is not
// listed logs "Desired shader compiler platform %u is not available in
// shader blob" and gives 0.
uint32_t GetShaderCompilerPlatformForGfxDevice(const dynamic_array<uint32_t>& platforms);

// The serialized program data of a shader (see the file comment).
struct ShaderCompressedProgramData
{
    dynamic_array<uint32_t> platforms{ kMemShader };
    dynamic_array<dynamic_array<uint32_t> > offsets{ kMemShader };
    dynamic_array<dynamic_array<uint32_t> > compressedLengths{ kMemShader };
    dynamic_array<dynamic_array<uint32_t> > decompressedLengths{ kMemShader };
    dynamic_array<uint8_t> compressedBlob{ kMemShader };

    // The nested (version 2) form.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(platforms, "platforms");
        transfer.Align();
        TransferNested(transfer, offsets, "offsets");
        TransferNested(transfer, compressedLengths, "compressedLengths");
        TransferNested(transfer, decompressedLengths, "decompressedLengths");
        transfer.Transfer(compressedBlob, "compressedBlob");
        transfer.Align();
    }

private:
    template<class TransferFunction>
    static void TransferNested(TransferFunction& transfer, dynamic_array<dynamic_array<uint32_t> >& lists, const char* name)
    {
        transfer.Transfer(lists, name);
        transfer.Align();
    }
};

class ShaderProgramData
{
public:
    // Reads the serialized fields (as the open record's version says) and
    // decompresses the running device's chunks; whatever was held before
    // is dropped. The first layout (record version 1 and below, read only
    // by the type-tree-checked reader) stores one chunk per platform.
    template<class TransferFunction>
    void Read(TransferFunction& transfer);

    // Decompresses the chunks of the platform at `platformIndex` (see the
    // file comment); `oldLayout` selects the two-word entry table.
    void Decompress(const ShaderCompressedProgramData& data, uint32_t platformIndex, bool oldLayout);

    bool GetBlobData(uint32_t blobIndex, const uint8_t*& data, uint32_t& size) const;

    void Clear();
    bool HasOldLayout() const { return m_OldLayout; }
    size_t GetChunkCount() const { return m_Chunks.size(); }
    const dynamic_array<uint32_t>& GetChunk(size_t i) const { return m_Chunks[i]; }
    size_t GetChunkByteSize(size_t i) const { return m_ChunkSizes[i]; }

private:
    // Words, so the table reads as aligned 32-bit values.
    dynamic_array<dynamic_array<uint32_t> > m_Chunks{ kMemShader };
    dynamic_array<uint32_t> m_ChunkSizes{ kMemShader };
    bool m_OldLayout = false;
};

template<class TransferFunction>
void ShaderProgramData::Read(TransferFunction& transfer)
{
    Clear();
    ShaderCompressedProgramData data;
    bool oldLayout = false;
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            dynamic_array<uint32_t> offsets(kMemShader), compressed(kMemShader), decompressed(kMemShader);
            transfer.Transfer(data.platforms, "platforms");
            transfer.Transfer(offsets, "offsets");
            transfer.Transfer(compressed, "compressedLengths");
            transfer.Transfer(decompressed, "decompressedLengths");
            transfer.Transfer(data.compressedBlob, "compressedBlob");
            for (uint32_t v : offsets) data.offsets.emplace_back(1, v, kMemShader);
            for (uint32_t v : compressed) data.compressedLengths.emplace_back(1, v, kMemShader);
            for (uint32_t v : decompressed) data.decompressedLengths.emplace_back(1, v, kMemShader);
            oldLayout = true;
        }
    }
    if (!oldLayout)
        data.Transfer(transfer);
    if (data.platforms.empty())
        return;
    Decompress(data, GetShaderCompilerPlatformForGfxDevice(data.platforms), oldLayout);
}
