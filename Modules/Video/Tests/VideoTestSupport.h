#pragma once
// Shared by the video module's tests: a temporary file that goes with its
// scope, and a clip file (made once per process with the playback layer's
// clip writer) embedded between junk bytes so a slice has to be found.
#include "Platform/AVPlayback/Testing/TestClipWriter.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace video_test
{
    // The engine's file system for the scope (files open through it), with
    // "/tmp" as the current folder; started and stopped here only when no
    // one had started it.
    class ScopedFileSystem
    {
    public:
        ScopedFileSystem() : m_Started(GetFileSystem() == nullptr)
        {
            FileSystem::Start();
            m_Previous = GetFileSystem()->SetCurrentDirectory(core::string("/tmp"));
        }
        ~ScopedFileSystem()
        {
            GetFileSystem()->SetCurrentDirectory(m_Previous);
            if (m_Started)
                FileSystem::Shutdown();
        }
        ScopedFileSystem(const ScopedFileSystem&) = delete;
        ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

    private:
        bool m_Started;
        core::string m_Previous;
    };

    class ScopedTempFile
    {
    public:
        explicit ScopedTempFile(const std::vector<unsigned char>& bytes)
        {
            char path[] = "/tmp/video-test-XXXXXX";
            const int fd = mkstemp(path);
            if (fd >= 0)
            {
                if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
                    m_Path.clear();
                close(fd);
                m_Path = path;
            }
        }
        ~ScopedTempFile()
        {
            if (!m_Path.empty())
                std::remove(m_Path.c_str());
        }
        ScopedTempFile(const ScopedTempFile&) = delete;
        ScopedTempFile& operator=(const ScopedTempFile&) = delete;
        const std::string& Path() const { return m_Path; }

    private:
        std::string m_Path;
    };

    inline const std::vector<unsigned char>& DefaultClipBytes()
    {
        static const std::vector<unsigned char> bytes = avp_testing::MakeTestClipBytes(avp_testing::TestClip(), nullptr);
        return bytes;
    }

    constexpr size_t kClipPrefix = 1000;
    // Junk, the clip, junk: the clip is the slice [kClipPrefix, + size).
    inline std::vector<unsigned char> EmbeddedClip(const std::vector<unsigned char>& clip)
    {
        std::vector<unsigned char> bytes(kClipPrefix, 0xA5);
        bytes.insert(bytes.end(), clip.begin(), clip.end());
        bytes.insert(bytes.end(), 777, 0x5A);
        return bytes;
    }
}
