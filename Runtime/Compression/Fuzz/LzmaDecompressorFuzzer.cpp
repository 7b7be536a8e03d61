// Feeds outside bytes to the LZMA decoder as an archive reader would: the
// 5 property bytes and the data, decoded as one block into a destination of
// the given size, or streamed in small pieces. Whatever the bytes: no fault,
// counts that never exceed what was offered, sizes left alone on failure,
// and no dictionary larger than the destination (whole block) or the memory
// limit (streaming) is ever allocated (the fuzzer's memory limit catches it).
#include "Runtime/Compression/Decompressor.h"
#include "Runtime/Compression/Fuzz/DecompressorFuzzInput.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
    void Check(bool condition)
    {
        if (!condition)
            std::abort();
    }

    void DecodeWholeBlock(LzmaDecompressor& decoder, const decompressorfuzz::Input& input)
    {
        std::vector<uint8_t> source(input.data, input.data + input.size);
        std::vector<uint8_t> destination(input.capacity);
        size_t srcSize = source.size();
        size_t dstSize = destination.size();
        if (decoder.DecompressMemory(source.data(), &srcSize, destination.data(), &dstSize))
            Check(dstSize == input.capacity && srcSize <= source.size() && srcSize >= 5);
        else
            Check(srcSize == source.size() && dstSize == input.capacity);
    }

    void DecodeStreaming(LzmaDecompressor& decoder, const decompressorfuzz::Input& input)
    {
        void* context = nullptr;
        Check(decoder.DecompressStreamInit(&context));
        std::vector<uint8_t> destination(input.capacity);
        size_t inPos = 0;
        size_t outPos = 0;
        // Every call either makes progress or ends the stream; the bound is
        // only a guard against a decoder that stops making progress.
        for (size_t calls = 0; calls < input.size + input.capacity + 16; ++calls)
        {
            const size_t piece = std::min(input.pieceSize, input.size - inPos);
            const bool last = inPos + piece == input.size;
            // Each piece in its own allocation, so a read past it is seen.
            std::vector<uint8_t> source(input.data + inPos, input.data + inPos + piece);
            size_t srcSize = piece;
            size_t room = std::min<size_t>(destination.size() - outPos, 4096);
            size_t dstSize = room;
            if (!decoder.DecompressStream(context, source.data(), &srcSize, destination.data() + outPos, &dstSize, input.finish && last))
            {
                Check(srcSize == piece && dstSize == room);
                break;
            }
            Check(srcSize <= piece && dstSize <= room);
            inPos += srcSize;
            outPos += dstSize;
            if (outPos == destination.size() || (srcSize == 0 && dstSize == 0))
                break;
        }
        decoder.DecompressStreamDeinit(context);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    decompressorfuzz::Input input;
    if (!decompressorfuzz::Parse(bytes, size, input))
        return 0;
    LzmaDecompressor decoder;
    if (input.mode == decompressorfuzz::kModeWholeBlock)
        DecodeWholeBlock(decoder, input);
    else
        DecodeStreaming(decoder, input);
    return 0;
}
