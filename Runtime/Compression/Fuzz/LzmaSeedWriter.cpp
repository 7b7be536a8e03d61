// Writes the seed corpus of the LZMA fuzz target: each sample as 5 property
// bytes and raw LZMA data (as archives store it), for whole-block decoding
// and for streaming in small pieces, with and without the finish flag.
#include "Runtime/Compression/Fuzz/DecompressorFuzzInput.h"
#include "Runtime/Compression/Fuzz/DecompressorSeedSamples.h"
#include "cmake/FuzzSeedWriter.h"
#include "Tools/ArchiveWriter/ArchiveWriter.h"

namespace
{
    const uint32_t kLzmaKind = 1;                   // the archive writer's kind for raw LZMA
    const uint32_t kDictionarySize = 64 * 1024;     // the samples are small
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    bool ok = true;
    for (const auto& [name, sample] : decompressorfuzz::SeedSamples())
    {
        std::vector<uint8_t> packed;
        if (!ArchiveWriter::Compress(kLzmaKind, sample, packed, kDictionarySize))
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
