// Writes the playback layer's asset-read fuzzer's seeds: its own test clips
// (with a tone, silent, two audio tracks) behind answer-piece bytes that
// give small, middling and whole answers.
#include "Platform/AVPlayback/Testing/TestClipWriter.h"
#include "cmake/FuzzSeedWriter.h"

#include <cstdint>
#include <vector>

namespace
{
    std::vector<uint8_t> Seed(uint8_t piece, const std::vector<unsigned char>& clip)
    {
        std::vector<uint8_t> out(1, piece);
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
    ok &= fuzzseeds::WriteSeed(argv[1], "small-pieces", Seed(0, clips.withTone));
    ok &= fuzzseeds::WriteSeed(argv[1], "whole", Seed(255, clips.withTone));
    ok &= fuzzseeds::WriteSeed(argv[1], "silent", Seed(7, clips.silent));
    ok &= fuzzseeds::WriteSeed(argv[1], "two-tracks", Seed(31, clips.twoTracks));
    return ok ? 0 : 1;
}
