#include "Runtime/Compression/Decompressor.h"
#include "Runtime/Logging/LogAssert.h"

#include <lz4.h>
#include <lzma.h>
#include <algorithm>
#include <cstring>

namespace
{
    // LZ4's block decoder takes int sizes; larger blocks can't be described.
    const size_t kMaxLz4BlockSize = 2147483646u;
    const size_t kLzmaPropertiesSize = 5;

    void* LzmaAlloc(void*, size_t count, size_t size)
    {
        if (size != 0 && count > SIZE_MAX / size)
            return nullptr;
        return malloc_internal(count * size, 16, kMemFile, kAllocateMayFail, __FILE__, __LINE__);
    }

    void LzmaFree(void*, void* ptr)
    {
        free_alloc_internal(ptr, kMemFile, __FILE__, __LINE__);
    }

    const lzma_allocator kLzmaAllocator = { LzmaAlloc, LzmaFree, nullptr };

    // What bounds the decoder's memory: a cap on the dictionary (0 for none)
    // and a limit on all it would allocate (0 for none).
    struct LzmaDecoderBounds
    {
        uint64_t dictionaryCap;
        uint64_t memoryLimit;
    };

    // Sets up a raw LZMA decoder from the 5 property bytes that precede the
    // compressed data. False for malformed properties and for a decoder that
    // would need more memory than the bounds allow; nothing large has been
    // allocated then.
    bool InitLzmaDecoder(lzma_stream& stream, const uint8_t* properties, const LzmaDecoderBounds& bounds)
    {
        lzma_filter filters[2];
        filters[0].id = LZMA_FILTER_LZMA1;
        filters[0].options = nullptr;
        filters[1].id = LZMA_VLI_UNKNOWN;
        filters[1].options = nullptr;
        if (lzma_properties_decode(&filters[0], &kLzmaAllocator, properties, kLzmaPropertiesSize) != LZMA_OK)
            return false;
        lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
        if (bounds.dictionaryCap != 0 && options->dict_size > bounds.dictionaryCap)
            options->dict_size = uint32_t(std::max<uint64_t>(bounds.dictionaryCap, LZMA_DICT_SIZE_MIN));
        if (bounds.memoryLimit != 0 && lzma_raw_decoder_memusage(filters) > bounds.memoryLimit)
        {
            kLzmaAllocator.free(nullptr, filters[0].options);
            return false;
        }
        stream.allocator = &kLzmaAllocator;
        lzma_ret ret = lzma_raw_decoder(&stream, filters);
        // The decoder copied what it needs from the options.
        kLzmaAllocator.free(nullptr, filters[0].options);
        return ret == LZMA_OK;
    }

    // Decodes into the stream's output until it is full, the input runs out
    // or the end mark is reached. False on a decoder error.
    bool RunLzmaDecoder(lzma_stream& stream, bool& ended)
    {
        ended = false;
        while (stream.avail_out > 0)
        {
            lzma_ret ret = lzma_code(&stream, LZMA_RUN);
            if (ret == LZMA_STREAM_END) { ended = true; return true; }
            if (ret == LZMA_BUF_ERROR) return true;  // no progress possible: input used up
            if (ret != LZMA_OK) return false;
            if (stream.avail_in == 0)
            {
                // One more call lets the decoder flush what it buffered.
                ret = lzma_code(&stream, LZMA_RUN);
                if (ret == LZMA_STREAM_END) { ended = true; return true; }
                return ret == LZMA_OK || ret == LZMA_BUF_ERROR;
            }
        }
        return true;
    }

    struct LzmaStreamContext
    {
        lzma_stream stream;
        bool headerRead;
    };
}

bool Lz4Decompressor::DecompressMemory(const void* src, size_t* srcSize, void* dst, size_t* dstSize)
{
    if (src == nullptr || srcSize == nullptr || dst == nullptr || dstSize == nullptr)
        return false;
    if (*srcSize > kMaxLz4BlockSize || *dstSize > kMaxLz4BlockSize)
        return false;
    int produced = LZ4_decompress_safe(static_cast<const char*>(src), static_cast<char*>(dst), int(*srcSize), int(*dstSize));
    // The caller sizes the destination to the block's uncompressed size: a
    // block that decodes to less is damaged, not a success.
    if (produced <= 0 || size_t(produced) != *dstSize)
        return false;
    *dstSize = size_t(produced);
    return true;
}

bool LzmaDecompressor::DecompressMemory(const void* src, size_t* srcSize, void* dst, size_t* dstSize)
{
    if (src == nullptr || srcSize == nullptr || dst == nullptr || dstSize == nullptr)
        return false;
    if (*srcSize < kLzmaPropertiesSize)
        return false;

    lzma_stream stream = LZMA_STREAM_INIT;
    const uint8_t* bytes = static_cast<const uint8_t*>(src);
    // The caller's destination size bounds the dictionary (see the header).
    const LzmaDecoderBounds bounds = { std::max<uint64_t>(*dstSize, 1), 0 };
    if (!InitLzmaDecoder(stream, bytes, bounds))
    {
        lzma_end(&stream);
        return false;
    }

    stream.next_in = bytes + kLzmaPropertiesSize;
    stream.avail_in = *srcSize - kLzmaPropertiesSize;
    stream.next_out = static_cast<uint8_t*>(dst);
    stream.avail_out = *dstSize;

    bool ended = false;
    bool ok = RunLzmaDecoder(stream, ended);

    size_t produced = *dstSize - stream.avail_out;
    size_t consumed = (*srcSize - kLzmaPropertiesSize) - stream.avail_in + kLzmaPropertiesSize;
    lzma_end(&stream);

    // Truncated input shows up as a destination left short without the end
    // mark; a stream that ends early with its mark is short output. Both fail.
    if (!ok || produced != *dstSize)
        return false;
    *srcSize = consumed;
    *dstSize = produced;
    return true;
}

bool LzmaDecompressor::DecompressStreamInit(void** context)
{
    if (context == nullptr)
        return false;
    LzmaStreamContext* ctx = static_cast<LzmaStreamContext*>(*context);
    if (ctx == nullptr)
    {
        ctx = ZELTO_NEW(LzmaStreamContext, kMemFile);
        *context = ctx;
    }
    else if (ctx->headerRead)
    {
        lzma_end(&ctx->stream);
    }
    ctx->stream = LZMA_STREAM_INIT;
    ctx->headerRead = false;
    return true;
}

void LzmaDecompressor::DecompressStreamDeinit(void* context)
{
    LzmaStreamContext* ctx = static_cast<LzmaStreamContext*>(context);
    if (ctx == nullptr)
        return;
    if (ctx->headerRead)
        lzma_end(&ctx->stream);
    ZELTO_DELETE(ctx, kMemFile);
}

bool LzmaDecompressor::DecompressStream(void* context, const void* src, size_t* srcSize, void* dst, size_t* dstSize, bool finish)
{
    LzmaStreamContext* ctx = static_cast<LzmaStreamContext*>(context);
    if (ctx == nullptr || srcSize == nullptr || dstSize == nullptr || (src == nullptr && *srcSize != 0) || (dst == nullptr && *dstSize != 0))
        return false;

    const uint8_t* in = static_cast<const uint8_t*>(src);
    size_t inAvailable = *srcSize;
    size_t headerBytes = 0;
    if (!ctx->headerRead)
    {
        if (inAvailable < kLzmaPropertiesSize)
            return false;
        const LzmaDecoderBounds bounds = { 0, m_StreamMemoryLimit };
        if (!InitLzmaDecoder(ctx->stream, in, bounds))
        {
            lzma_end(&ctx->stream);
            ctx->stream = LZMA_STREAM_INIT;
            return false;
        }
        ctx->headerRead = true;
        headerBytes = kLzmaPropertiesSize;
    }

    lzma_stream& stream = ctx->stream;
    stream.next_in = in + headerBytes;
    stream.avail_in = inAvailable - headerBytes;
    stream.next_out = static_cast<uint8_t*>(dst);
    stream.avail_out = *dstSize;

    bool ended = false;
    if (!RunLzmaDecoder(stream, ended))
        return false;

    size_t produced = *dstSize - stream.avail_out;
    size_t consumed = inAvailable - stream.avail_in;
    // With the finish flag the caller says no more input follows: a
    // destination left short without the end mark means the data was cut.
    if (finish && !ended && stream.avail_out > 0)
        return false;
    *srcSize = consumed;
    *dstSize = produced;
    return true;
}

IDecompressor* CreateDecompressor(uint32_t type, MemLabelId label)
{
    switch (type)
    {
        case kCompressionNone:
            return nullptr;
        case kCompressionLzma:
            return ZELTO_NEW(LzmaDecompressor, label);
        case kCompressionLz4:
        case kCompressionLz4HC:
            return ZELTO_NEW(Lz4Decompressor, label);
        default:
            ErrorStringMsg("Decompressing this format (%d) is not supported on this platform.", int(type));
            return nullptr;
    }
}
