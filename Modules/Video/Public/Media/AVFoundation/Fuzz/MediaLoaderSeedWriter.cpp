// Writes the media loader fuzzer's seeds: the playback layer's test clips
// (with a tone, silent, two audio tracks) behind option bytes that play,
// loop, step, seek and pause.
#include "Platform/AVPlayback/Testing/TestClipWriter.h"
#include "cmake/FuzzSeedWriter.h"

#include <cstdint>
#include <vector>

namespace
{
    std::vector<uint8_t> Seed(uint8_t options, const std::vector<unsigned char>& clip)
    {
        std::vector<uint8_t> out(1, options);
        out.insert(out.end(), clip.begin(), clip.end());
        return out;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    avp_testing::TestClip small;
    small.width = 32;
    small.height = 32;
    small.frameCount = 5;
    avp_testing::TestClip silent = small;
    silent.toneFrequencies.clear();
    avp_testing::TestClip twoTracks = small;
    twoTracks.toneFrequencies = {440.0, 660.0};
    twoTracks.languages = {"eng", "fra"};
    const std::vector<unsigned char> clip = avp_testing::MakeTestClipBytes(small, nullptr);
    bool ok = !clip.empty();
    ok &= fuzzseeds::WriteSeed(argv[1], "play", Seed(0, clip));
    ok &= fuzzseeds::WriteSeed(argv[1], "loop-fast-step-seek-pause", Seed(0x1f, clip));
    ok &= fuzzseeds::WriteSeed(argv[1], "silent-split-alpha", Seed(0x88, avp_testing::MakeTestClipBytes(silent, nullptr)));
    ok &= fuzzseeds::WriteSeed(argv[1], "two-tracks", Seed(0x06, avp_testing::MakeTestClipBytes(twoTracks, nullptr)));
    return ok ? 0 : 1;
}
