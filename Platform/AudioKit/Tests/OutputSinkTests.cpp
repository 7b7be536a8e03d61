/*
 * Checks what arrives at an output sink when a system mixes into it, either by direct calls to mix
 * or from the mixer thread. The WAV test reads the file back byte by byte, without the sink's
 * help, and compares the header and samples with the known ramp. In these tests the sink is
 * declared before the system, so it is still alive when the system is released.
 */
#include "Platform/AudioKit/OutputSink.h"
#include "Platform/AudioKit/System.h"
#include "Platform/AudioKit/Tests/AudioKitTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace OutputSinkTestsFile
{
    using namespace audiokit_test;

    std::string TempPath(const char* name)
    {
        // The process id keeps test processes running side by side from writing to the same file.
        return std::string(::testing::TempDir()) + "/" + name + "-" + std::to_string(::getpid()) + ".wav";
    }

    // A file that cannot be opened gives an empty vector, so callers check the size before they
    // index into it.
    std::vector<unsigned char> ReadAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }

    // Puts the little-endian bytes together by value, so the result does not depend on the byte
    // order of the host.
    uint32_t Get32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
    uint16_t Get16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

    TEST(OutputSink, TheWavSinkWritesAFileThatReadsBackAsTheMix)
    {
        const std::string path = TempPath("mix");
        {
            FMOD::WavFileOutputSink sink(path);
            SystemOwner system(2, 44100);
            ASSERT_EQ(system->setOutput(&sink), FMOD::kOK);
            RampSource ramp{-1.0f, 0.125f};
            FMOD::Channel* channel = nullptr;
            system->playDSP(FMOD::FMOD_CHANNEL_FREE, ramp.Create(system.system, 2), false, &channel);
            channel->setPan(-1.0f);
            // Two blocks of different lengths show that the sizes in the header grow with the
            // data: 10 + 6 = 16 frames.
            system->mix(10);
            system->mix(6);
            EXPECT_EQ(sink.GetFramesWritten(), 16u);
            const std::vector<unsigned char> midway = ReadAll(path);
            // A 44-byte header and 16 frames of 2 channels x 4 bytes make 172 bytes, readable
            // while the sink is still attached.
            ASSERT_EQ(midway.size(), 44u + 16u * 8u) << "well formed between blocks";
            EXPECT_EQ(Get32(&midway[40]), 16u * 8u);
            system->setOutput(nullptr);
        }
        const std::vector<unsigned char> file = ReadAll(path);
        std::remove(path.c_str());
        ASSERT_EQ(file.size(), 44u + 16u * 8u);
        EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
        // The RIFF size leaves out its own 8-byte chunk header: 172 - 8 = 164.
        EXPECT_EQ(Get32(&file[4]), 36u + 16u * 8u);
        EXPECT_EQ(std::memcmp(&file[8], "WAVEfmt ", 8), 0);
        EXPECT_EQ(Get32(&file[16]), 16u);
        EXPECT_EQ(Get16(&file[20]), 3u) << "float samples";
        EXPECT_EQ(Get16(&file[22]), 2u);
        EXPECT_EQ(Get32(&file[24]), 44100u);
        EXPECT_EQ(Get32(&file[28]), 44100u * 8u);
        EXPECT_EQ(Get16(&file[32]), 8u);
        EXPECT_EQ(Get16(&file[34]), 32u);
        EXPECT_EQ(std::memcmp(&file[36], "data", 4), 0);
        for (int f = 0; f < 16; ++f)
        {
            float left, right;
            // The bits are copied into a float, as a pointer cast would break the aliasing rules.
            // Frame 5 has its left sample at byte 84, -1 + 5 x 0.125 = -0.375, and its right one
            // at byte 88.
            uint32_t bits = Get32(&file[44 + 8 * f]);
            std::memcpy(&left, &bits, 4);
            bits = Get32(&file[48 + 8 * f]);
            std::memcpy(&right, &bits, 4);
            EXPECT_EQ(left, -1.0f + 0.125f * float(f)) << f;
            EXPECT_EQ(right, 0.0f) << "panned hard left";
        }
    }

    TEST(OutputSink, AWavSinkThatCannotCreateItsFileIsRefused)
    {
        FMOD::WavFileOutputSink sink("/nonexistent-folder/out.wav");
        SystemOwner system;
        EXPECT_EQ(system->setOutput(&sink), FMOD::kErrOutputOpen);
        EXPECT_EQ(system->mix(16), FMOD::kOK) << "the system goes on without a sink";
        // The sink never opened, so Write must fail on that before it touches the null sample
        // pointer.
        EXPECT_EQ(sink.Write(nullptr, 4), FMOD::kErrOutputWrite);
    }

    TEST(OutputSink, TheMixerThreadFeedsTheSinkUntilStopped)
    {
        FMOD::NullOutputSink sink;
        SystemOwner system(2, 48000, 64);
        system->setOutput(&sink);
        EXPECT_TRUE(sink.IsOpen());
        ASSERT_EQ(system->StartMixerThread(), FMOD::kOK);
        // The deadline keeps the test from hanging if the thread never mixes; the count is then
        // checked after the stop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (system->GetMixedFrames() < 64u * 4u && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(system->StopMixerThread(), FMOD::kOK);
        const uint64_t frames = system->GetMixedFrames();
        EXPECT_GE(frames, 64u * 4u);
        EXPECT_EQ(frames % 64u, 0u) << "whole blocks of the buffer size";
        // At 48000 Hz a block of 64 frames lasts about 1.3 ms, so this wait leaves room for
        // several more if the thread were still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(system->GetMixedFrames(), frames) << "nothing mixes once stopped";
        EXPECT_EQ(sink.GetFramesWritten(), frames);
    }
}
