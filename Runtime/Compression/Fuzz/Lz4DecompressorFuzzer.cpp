// Feeds outside bytes to the LZ4 block decoder as an archive reader would:
// a block and the destination size it is said to decode to. Whatever the
// bytes, decoding either fails leaving the sizes alone or fills exactly the
// destination, and never reads or writes outside the two buffers.
#include "Runtime/Compression/Decompressor.h"
#include "Runtime/Compression/Fuzz/DecompressorFuzzInput.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    decompressorfuzz::Input input;
    if (!decompressorfuzz::Parse(bytes, size, input))
        return 0;
    // Exactly the source's size in its own allocation, so that a read past it
    // is seen.
    std::vector<uint8_t> source(input.data, input.data + input.size);
    std::vector<uint8_t> destination(input.capacity);
    Lz4Decompressor decoder;
    size_t srcSize = source.size();
    size_t dstSize = destination.size();
    if (decoder.DecompressMemory(source.data(), &srcSize, destination.data(), &dstSize))
    {
        if (dstSize != input.capacity || srcSize > source.size())
            std::abort();
    }
    else if (srcSize != source.size() || dstSize != input.capacity)
    {
        std::abort();
    }
    return 0;
}
