#pragma once
// Archive fixtures on disk for the storage-reader and file-system tests: a
// temporary folder, sample contents and archives written by the engine's own
// archive writer.
#include "Tools/ArchiveWriter/ArchiveWriter.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace archivetest
{
    // Paths resolve through the process file system, started per test.
    template<class Base = ::testing::Test>
    class WithFileSystem : public Base
    {
    protected:
        void SetUp() override { FileSystem::Start(); ASSERT_NE(GetFileSystem(), nullptr); }
        void TearDown() override { FileSystem::Shutdown(); }
    };

    // Text-like bytes that LZ4 and LZMA shrink.
    inline std::vector<uint8_t> Compressible(size_t size, uint32_t seed = 1)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = uint8_t("material shader mesh "[(i + seed) % 21] + (i / 4099 + seed) % 5);
        return bytes;
    }

    // Bytes that do not compress (their blocks are stored at plain size).
    inline std::vector<uint8_t> Noise(size_t size, uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes)
            b = uint8_t(rng());
        return bytes;
    }

    class TempFolder
    {
    public:
        TempFolder()
        {
            char pattern[] = "/tmp/tavrin-archive-XXXXXX";
            EXPECT_NE(mkdtemp(pattern), nullptr);
            m_Root = pattern;
        }
        ~TempFolder()
        {
            const std::string cmd = "rm -rf '" + m_Root + "'";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
        }
        std::string Path(const std::string& name) const { return m_Root + "/" + name; }

        void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const
        {
            FILE* f = std::fopen(Path(name).c_str(), "wb");
            ASSERT_NE(f, nullptr) << name;
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }

        // Writes the archive of `files` to `name`; returns its path.
        std::string WriteArchive(const std::string& name, const std::vector<ArchiveWriter::File>& files, const ArchiveWriter::Options& options) const
        {
            std::vector<uint8_t> bytes;
            std::string error;
            EXPECT_TRUE(ArchiveWriter::Write(files, options, bytes, error)) << error;
            WriteBytes(name, bytes);
            return Path(name);
        }

    private:
        std::string m_Root;
    };

    // The uncompressed stream of an archive written from `files`.
    inline std::vector<uint8_t> Stream(const std::vector<ArchiveWriter::File>& files)
    {
        std::vector<uint8_t> stream;
        for (const ArchiveWriter::File& file : files)
            stream.insert(stream.end(), file.bytes.begin(), file.bytes.end());
        return stream;
    }

    // Block layouts every read is checked over.
    struct BlockLayout
    {
        const char* name;
        uint32_t compression;
        bool streamed;
        uint32_t blockSize;
    };

    inline const std::vector<BlockLayout>& Layouts()
    {
        static const std::vector<BlockLayout> layouts = {
            { "plain", 0, false, 48 * 1024 },
            { "lz4", 2, false, 48 * 1024 },
            { "lz4hc", 3, false, 40 * 1024 },
            { "lzma", 1, false, 64 * 1024 },
            // Blocks several windows long, decoded window by window.
            { "lzmaStreamed", 1, true, 200 * 1024 },
        };
        return layouts;
    }

    inline ArchiveWriter::Options OptionsFor(const BlockLayout& layout)
    {
        ArchiveWriter::Options options;
        options.blockCompression = layout.compression;
        options.streamed = layout.streamed;
        options.blockSize = layout.blockSize;
        return options;
    }
}
