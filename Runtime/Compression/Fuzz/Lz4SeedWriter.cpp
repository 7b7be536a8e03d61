// Writes the seed corpus of the LZ4 fuzz target: each sample as an LZ4 block
// (and in high-compression form) with its true destination size, plus one
// whose destination is a byte short.
#include "Runtime/Compression/Fuzz/DecompressorFuzzInput.h"
#include "Runtime/Compression/Fuzz/DecompressorSeedSamples.h"
#include "cmake/FuzzSeedWriter.h"

#include <lz4.h>
#include <lz4hc.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    bool ok = true;
    for (const auto& [name, sample] : decompressorfuzz::SeedSamples())
    {
        std::vector<uint8_t> packed(size_t(LZ4_compressBound(int(sample.size()))));
        const char* src = reinterpret_cast<const char*>(sample.data());
        char* dst = reinterpret_cast<char*>(packed.data());
        std::vector<uint8_t> fast(packed.begin(), packed.begin() + LZ4_compress_default(src, dst, int(sample.size()), int(packed.size())));
        std::vector<uint8_t> high(packed.begin(), packed.begin() + LZ4_compress_HC(src, dst, int(sample.size()), int(packed.size()), 9));
        ok &= fuzzseeds::WriteSeed(argv[1], name + ".lz4", decompressorfuzz::Make(0, sample.size(), fast));
        ok &= fuzzseeds::WriteSeed(argv[1], name + ".lz4hc", decompressorfuzz::Make(0, sample.size(), high));
        if (!sample.empty())
            ok &= fuzzseeds::WriteSeed(argv[1], name + "-short.lz4", decompressorfuzz::Make(0, sample.size() - 1, fast));
    }
    return ok ? 0 : 1;
}
