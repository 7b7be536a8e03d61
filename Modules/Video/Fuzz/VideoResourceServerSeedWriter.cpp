// Writes the video resource server fuzzer's seeds: the playback layer's
// test clips (with and without audio, two audio tracks) behind request
// headers that ask for the start, a middle range, the end, nothing, and a
// range past the end.
#include "Modules/Video/Fuzz/VideoResourceServerFuzzInput.h"
#include "Platform/AVPlayback/Testing/TestClipWriter.h"
#include "cmake/FuzzSeedWriter.h"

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
    bool ok = true;
    const std::vector<uint8_t> clip = avp_testing::MakeTestClipBytes(small, nullptr);
    ok &= !clip.empty();
    ok &= fuzzseeds::WriteSeed(argv[1], "start", video_fuzz::Encode(0, 4096, 0, clip));
    ok &= fuzzseeds::WriteSeed(argv[1], "middle-odd", video_fuzz::Encode(101, 3000, 5000, clip));
    ok &= fuzzseeds::WriteSeed(argv[1], "nothing", video_fuzz::Encode(0, 0, 1, clip));
    ok &= fuzzseeds::WriteSeed(argv[1], "past-end", video_fuzz::Encode(uint32_t(clip.size() + 10), 100, 0, clip));
    ok &= fuzzseeds::WriteSeed(argv[1], "silent", video_fuzz::Encode(0, 1 << 20, 7, avp_testing::MakeTestClipBytes(silent, nullptr)));
    ok &= fuzzseeds::WriteSeed(argv[1], "two-tracks", video_fuzz::Encode(8, 65536, 0, avp_testing::MakeTestClipBytes(twoTracks, nullptr)));
    return ok ? 0 : 1;
}
