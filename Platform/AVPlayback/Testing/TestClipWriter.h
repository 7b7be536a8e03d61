#pragma once
// Writes small clips with FFmpeg's encoders for tests and fuzz seeds: an
// MPEG-4 container with an MPEG-4 part 2 video track whose pictures have
// four quadrants of distinct colours (top-left red, top-right green,
// bottom-left blue, bottom-right white) above a grey band that carries the
// frame number (grey level 10 x n), and AAC audio tracks of sine tones.
//
// Threads: any. Failures: false with a message.
#include <string>
#include <vector>

namespace avp_testing
{
struct TestClip
{
    int width = 64;
    int height = 64;
    int framesPerSecond = 25;
    int frameCount = 25;
    int sampleRate = 44100;
    int channels = 1;
    // False: audio tracks only.
    bool withVideo = true;
    // One audio track a tone (Hz); empty: no audio.
    std::vector<double> toneFrequencies{440.0};
    // Language tags of the audio tracks (missing ones untagged).
    std::vector<std::string> languages;
};

// Band and quadrant geometry the readers of these clips check against.
constexpr int kBandHeight = 8;
constexpr int kBandStep = 10;

bool WriteTestClip(const std::string& path, const TestClip& clip, std::string* error);
// The clip's bytes (through a temporary file).
std::vector<unsigned char> MakeTestClipBytes(const TestClip& clip, std::string* error);

// Three small clips (32 x 32, 5 frames): with a tone, silent, and with two
// audio tracks ("eng", "fra"); the starting inputs of the fuzz targets over
// clip bytes. A clip that could not be made is empty.
struct SmallClipSet
{
    std::vector<unsigned char> withTone, silent, twoTracks;
};
SmallClipSet MakeSmallClipSet();
}
