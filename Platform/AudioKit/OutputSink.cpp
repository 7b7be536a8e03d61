/*
 * Takes mixed blocks either to a frame counter or to a WAV file on disk. For the file, Open writes
 * a header for an empty file, each Write appends samples and then has WriteSizes patch the header,
 * and Close patches it a last time. A non-null m_File is what marks the file as open, so Write
 * refuses to work before Open or after Close.
 */
#include "Platform/AudioKit/OutputSink.h"

#include <algorithm>
#include <cstring>

namespace FMOD
{
    Result NullOutputSink::Open(int, int)
    {
        m_Open = true;
        return kOK;
    }

    Result NullOutputSink::Write(const float*, unsigned int frames)
    {
        m_Frames += frames;
        return kOK;
    }

    namespace
    {
        // 12 bytes of RIFF and WAVE tags, 24 of the format chunk and 8 that start the data chunk;
        // samples begin right after.
        constexpr long kHeaderSize = 44;

        // Shifting instead of copying fixes the byte order on any host: 0x01020304 is stored as 04
        // 03 02 01.
        void Put32(unsigned char* p, uint32_t v)
        {
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v >> 16);
            p[3] = uint8_t(v >> 24);
        }

        void Put16(unsigned char* p, uint16_t v)
        {
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
        }
    }

    Result WavFileOutputSink::Open(int sampleRate, int channels)
    {
        // Finishes a file still open from an earlier Open, before "wb" empties the one at the same
        // path.
        Close();
        if (sampleRate <= 0 || channels <= 0)
            return kErrInvalidParameter;
        m_File = std::fopen(m_Path.c_str(), "wb");
        if (m_File == nullptr)
            return kErrOutputOpen;
        m_Channels = channels;
        m_Frames = 0;
        unsigned char header[kHeaderSize];
        std::memcpy(header, "RIFF", 4);
        // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 with no samples.
        Put32(header + 4, 36);
        std::memcpy(header + 8, "WAVEfmt ", 8);
        Put32(header + 16, 16);
        Put16(header + 20, 3);  // IEEE float samples
        Put16(header + 22, uint16_t(channels));
        Put32(header + 24, uint32_t(sampleRate));
        // Bytes per second: 48000 Hz in stereo gives 48000 * 2 * 4 = 384000.
        Put32(header + 28, uint32_t(sampleRate) * uint32_t(channels) * 4u);
        Put16(header + 32, uint16_t(channels * 4));
        Put16(header + 34, 32);
        std::memcpy(header + 36, "data", 4);
        Put32(header + 40, 0);
        if (std::fwrite(header, 1, sizeof(header), m_File) != sizeof(header) || std::fflush(m_File) != 0)
        {
            std::fclose(m_File);
            m_File = nullptr;
            return kErrOutputOpen;
        }
        return kOK;
    }

    bool WavFileOutputSink::WriteSizes()
    {
        // A RIFF chunk cannot describe more than 4 GiB: the sizes saturate.
        const uint64_t data = m_Frames * uint64_t(m_Channels) * 4u;
        // The limit lies 36 below the 32-bit maximum so that dataSize + 36 cannot wrap.
        const uint32_t dataSize = data > 0xFFFFFFFFull - 36u ? 0xFFFFFFFFu - 36u : uint32_t(data);
        unsigned char word[4];
        Put32(word, dataSize + 36u);
        if (std::fseek(m_File, 4, SEEK_SET) != 0 || std::fwrite(word, 1, 4, m_File) != 4)
            return false;
        Put32(word, dataSize);
        if (std::fseek(m_File, 40, SEEK_SET) != 0 || std::fwrite(word, 1, 4, m_File) != 4)
            return false;
        // Goes back to the end, or the next Write would overwrite the first samples.
        return std::fseek(m_File, 0, SEEK_END) == 0 && std::fflush(m_File) == 0;
    }

    Result WavFileOutputSink::Write(const float* samples, unsigned int frames)
    {
        if (m_File == nullptr)
            return kErrOutputWrite;
        if (frames == 0)
            return kOK;
        if (samples == nullptr)
            return kErrInvalidParameter;
        // Samples go out little-endian, as the format wants, on any host.
        unsigned char buffer[4096];
        const size_t total = size_t(frames) * size_t(m_Channels);
        size_t done = 0;
        while (done < total)
        {
            // At most 1024 samples per round: 1500 stereo frames go out as 1024, 1024 and 952.
            const size_t n = std::min(total - done, sizeof(buffer) / 4);
            for (size_t i = 0; i < n; ++i)
            {
                uint32_t bits;
                std::memcpy(&bits, samples + done + i, 4);
                Put32(buffer + 4 * i, bits);
            }
            if (std::fwrite(buffer, 4, n, m_File) != n)
                return kErrOutputWrite;
            done += n;
        }
        // Counted only once the whole block is out, so after a failure the header still describes
        // the earlier blocks.
        m_Frames += frames;
        return WriteSizes() ? kOK : kErrOutputWrite;
    }

    void WavFileOutputSink::Close()
    {
        if (m_File == nullptr)
            return;
        WriteSizes();
        std::fclose(m_File);
        m_File = nullptr;
    }
}
