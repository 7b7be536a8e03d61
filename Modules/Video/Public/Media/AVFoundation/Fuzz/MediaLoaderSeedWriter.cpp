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
    const avp_testing::SmallClipSet clips = avp_testing::MakeSmallClipSet();
    bool ok = !clips.withTone.empty() && !clips.silent.empty() && !clips.twoTracks.empty();
    ok &= fuzzseeds::WriteSeed(argv[1], "play", Seed(0, clips.withTone));
    ok &= fuzzseeds::WriteSeed(argv[1], "loop-fast-step-seek-pause", Seed(0x1f, clips.withTone));
    ok &= fuzzseeds::WriteSeed(argv[1], "silent-split-alpha", Seed(0x88, clips.silent));
    ok &= fuzzseeds::WriteSeed(argv[1], "two-tracks", Seed(0x06, clips.twoTracks));
    return ok ? 0 : 1;
}
