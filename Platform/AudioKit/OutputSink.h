#pragma once
// Where the kit's mixed blocks go: interleaved 32-bit float frames at the
// system's rate and channel count.
//
// The system opens its sink when it is initialised (or when the sink is set
// on an initialised system), writes each mixed block while output runs, and
// closes it when the sink is replaced or the system is released. A sink is
// owned by whoever made it and must outlive its use by the system. Calls
// come from the thread that mixes (Open and Close from the one that sets
// the sink or releases the system), one at a time.
#include "Platform/AudioKit/Result.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace FMOD
{
    class OutputSink
    {
    public:
        virtual ~OutputSink() = default;
        virtual Result Open(int sampleRate, int channels) = 0;
        virtual Result Write(const float* samples, unsigned int frames) = 0;
        virtual void Close() = 0;
    };

    // Throws every block away, counting frames.
    class NullOutputSink : public OutputSink
    {
    public:
        Result Open(int sampleRate, int channels) override;
        Result Write(const float* samples, unsigned int frames) override;
        void Close() override { m_Open = false; }

        uint64_t GetFramesWritten() const { return m_Frames; }
        bool IsOpen() const { return m_Open; }

    private:
        uint64_t m_Frames = 0;
        bool m_Open = false;
    };

    // Writes a RIFF WAVE file of 32-bit float samples (format tag 3). The
    // header's sizes are written at Open as for an empty file and brought
    // up to date after every block, so the file is well formed between
    // blocks as well as after Close. Open fails with kErrOutputOpen when the
    // file cannot be created; Write fails with kErrOutputWrite when the disk
    // refuses (the file then holds what was written before).
    class WavFileOutputSink : public OutputSink
    {
    public:
        explicit WavFileOutputSink(std::string path) : m_Path(std::move(path)) {}
        ~WavFileOutputSink() override { Close(); }
        WavFileOutputSink(const WavFileOutputSink&) = delete;
        WavFileOutputSink& operator=(const WavFileOutputSink&) = delete;

        Result Open(int sampleRate, int channels) override;
        Result Write(const float* samples, unsigned int frames) override;
        void Close() override;

        uint64_t GetFramesWritten() const { return m_Frames; }

    private:
        bool WriteSizes();

        std::string m_Path;
        std::FILE* m_File = nullptr;
        int m_Channels = 0;
        uint64_t m_Frames = 0;
    };
}
