// Writes the seed corpus of the LZMA fuzz target: each sample as 5 property
// bytes and raw LZMA data (as archives store it), for whole-block decoding
// and for streaming in small pieces, with and without the finish flag.
#include "Runtime/Compression/Fuzz/DecompressorFuzzInput.h"
#include "Runtime/Compression/Fuzz/DecompressorSeedSamples.h"
#include "cmake/FuzzSeedWriter.h"

#include <lzma.h>

namespace
{
    // Raw LZMA1 of unknown size: the encoder ends the data with its end mark.
    bool Compress(const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
    {
        lzma_options_lzma options;
        if (lzma_lzma_preset(&options, 1))
            return false;
        options.dict_size = 64 * 1024;
        lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
        out.assign(5 + in.size() + in.size() / 2 + 256, 0);
        if (lzma_properties_encode(&filters[0], out.data()) != LZMA_OK)
            return false;
        size_t outPos = 5;
        if (lzma_raw_buffer_encode(filters, nullptr, in.data(), in.size(), out.data(), &outPos, out.size()) != LZMA_OK)
            return false;
        out.resize(outPos);
        return true;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    bool ok = true;
    for (const auto& [name, sample] : decompressorfuzz::SeedSamples())
    {
        std::vector<uint8_t> packed;
        if (!Compress(sample, packed))
            return 1;
        const uint8_t whole = decompressorfuzz::kModeWholeBlock;
        const uint8_t streamSmallPieces = decompressorfuzz::kModeStreaming | (6 << 1);              // 7-byte pieces
        const uint8_t streamFinishing = decompressorfuzz::kModeStreaming | (31 << 1) | 0x80;         // 32-byte pieces, finish
        ok &= fuzzseeds::WriteSeed(argv[1], name + ".lzma", decompressorfuzz::Make(whole, sample.size(), packed));
        ok &= fuzzseeds::WriteSeed(argv[1], name + "-stream.lzma", decompressorfuzz::Make(streamSmallPieces, sample.size(), packed));
        ok &= fuzzseeds::WriteSeed(argv[1], name + "-stream-finish.lzma", decompressorfuzz::Make(streamFinishing, sample.size(), packed));
    }
    return ok ? 0 : 1;
}
