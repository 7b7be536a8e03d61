#pragma once
// Block decompression for archive and serialized-file readers. The decoding
// itself is done by the LZ4 and LZMA libraries; this layer adapts their size
// checks and memory to the engine.
#include "Runtime/Allocator/MemoryMacros.h"
#include <cstddef>
#include <cstdint>

enum CompressionType : uint32_t
{
    kCompressionNone = 0,
    kCompressionLzma = 1,
    kCompressionLz4 = 2,
    kCompressionLz4HC = 3,  // same block format as LZ4, decoded the same way
};

class IDecompressor
{
public:
    virtual ~IDecompressor() {}
    virtual CompressionType GetType() const = 0;

    // Decodes one whole block. On entry *srcSize is the bytes available and
    // *dstSize the destination capacity; on success they become the bytes
    // consumed and produced. On failure nothing is updated.
    virtual bool DecompressMemory(const void* src, size_t* srcSize, void* dst, size_t* dstSize) = 0;

    // Streaming: a context is owned by the caller from Init to Deinit and may
    // be re-initialised for a new stream.
    virtual bool DecompressStreamInit(void** context) = 0;
    virtual void DecompressStreamDeinit(void* context) = 0;
    virtual bool DecompressStream(void* context, const void* src, size_t* srcSize, void* dst, size_t* dstSize, bool finish) = 0;
};

class Lz4Decompressor : public IDecompressor
{
public:
    CompressionType GetType() const override { return kCompressionLz4; }
    bool DecompressMemory(const void* src, size_t* srcSize, void* dst, size_t* dstSize) override;
    bool DecompressStreamInit(void**) override { return false; }
    void DecompressStreamDeinit(void*) override {}
    bool DecompressStream(void*, const void*, size_t*, void*, size_t*, bool) override { return false; }
};

// The dictionary size comes from the data's 5-byte header, and the decoder
// allocates it up front, so a damaged or hostile header could ask for 4 GiB.
// Whole-block decoding caps the dictionary at the destination size: a block
// never refers further back than its own output, so nothing valid is lost.
// Streaming cannot know the output size, so it takes a memory limit instead:
// a header whose decoder would need more is refused (DecompressStream fails).
class LzmaDecompressor : public IDecompressor
{
public:
    // Enough for the largest dictionary the standard presets write (64 MiB)
    // and the decoder's tables. A limit of 0 means none.
    static constexpr size_t kDefaultStreamMemoryLimit = size_t(65) << 20;

    explicit LzmaDecompressor(size_t streamMemoryLimit = kDefaultStreamMemoryLimit)
        : m_StreamMemoryLimit(streamMemoryLimit) {}

    size_t GetStreamMemoryLimit() const { return m_StreamMemoryLimit; }
    CompressionType GetType() const override { return kCompressionLzma; }
    bool DecompressMemory(const void* src, size_t* srcSize, void* dst, size_t* dstSize) override;
    bool DecompressStreamInit(void** context) override;
    void DecompressStreamDeinit(void* context) override;
    bool DecompressStream(void* context, const void* src, size_t* srcSize, void* dst, size_t* dstSize, bool finish) override;

private:
    // Set once at construction, so one decompressor may still be shared.
    const size_t m_StreamMemoryLimit;
};

// Null for kCompressionNone and for unsupported types (the latter logged).
// The result is allocated under the caller's label; destroy it with
// ZELTO_DELETE under the same label.
IDecompressor* CreateDecompressor(uint32_t type, MemLabelId label);
