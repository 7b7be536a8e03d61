#pragma once
// Shared by the GI tests: a temporary folder on disk with the process file
// system started for the test, and the sample GI data written there under
// its hashes the way a scene's GI folder holds it.
#include "Platform/GIKit/Tests/GIKitSampleData.h"
#include "Runtime/GI/GIFilePaths.h"
#include "Runtime/GI/RadiosityDataManager.h"
#include "Runtime/VirtualFileSystem/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace gitest
{
    class TempFolder
    {
    public:
        TempFolder()
        {
            char pattern[] = "/tmp/tavrin-gi-XXXXXX";
            EXPECT_NE(mkdtemp(pattern), nullptr);
            m_Root = pattern;
        }
        ~TempFolder()
        {
            std::error_code ec;
            std::filesystem::remove_all(m_Root, ec);
        }
        TempFolder(const TempFolder&) = delete;
        TempFolder& operator=(const TempFolder&) = delete;

        const std::string& Root() const { return m_Root; }
        std::string Path(const std::string& name) const { return m_Root + "/" + name; }
        void Write(const std::string& name, const std::vector<uint8_t>& bytes) const
        {
            std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
            FILE* f = std::fopen(Path(name).c_str(), "wb");
            ASSERT_NE(f, nullptr) << name;
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }

    private:
        std::string m_Root;
    };

    // Starts the file system unless the process already has one, and puts
    // it back as it was.
    class ScopedFileSystem
    {
    public:
        ScopedFileSystem() : m_Started(GetFileSystem() == nullptr)
        {
            if (m_Started)
                FileSystem::Start();
        }
        ~ScopedFileSystem()
        {
            if (m_Started)
                FileSystem::Shutdown();
        }

    private:
        bool m_Started;
    };

    inline Hash128 HashOf(uint64_t a, uint64_t b)
    {
        Hash128 h;
        h.hashData.u64[0] = a;
        h.hashData.u64[1] = b;
        return h;
    }

    // The sample system's data (kit objects read back from its writers'
    // bytes) under `hash`, as the data manager holds a loaded system.
    inline SystemCoreData SampleSystemData(const Hash128& hash)
    {
        const gikit_sample::SystemFiles files = gikit_sample::WriteSystem();
        Geo::MemoryStream iws(files.inputWorkspace.data(), files.inputWorkspace.size()), rsc(files.core.data(), files.core.size()),
            vis(files.visibility.data(), files.visibility.size()), caw(files.albedo.data(), files.albedo.size());
        SystemCoreData d;
        d.inputWorkspace = Enlighten::ReadInputWorkspace(iws);
        d.radiosityCore = Enlighten::ReadRadSystemCore(rsc);
        d.visibility = Enlighten::ReadPrecomputedVisibilityData(vis);
        d.albedoWorkspace = Enlighten::ReadClusterAlbedoWorkspaceMaterialData(caw);
        d.hash = hash;
        return d;
    }
}
