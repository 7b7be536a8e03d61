/*
 * Gives each test its own folder under /tmp and a file system started afresh with that folder as
 * current directory. SetUp points the sandbox and bundle below the root before starting, and
 * TearDown undoes this in reverse. Path, Write and ReadText go through stdio, so tests can check
 * results without relying on the code under test.
 */
#pragma once
// A started file system over a fresh temporary folder, with the host's
// sandbox and bundle inside it, torn down after each test.
#include "Runtime/VirtualFileSystem/FileSystem.h"
#include "Platform/Foundation/HostFolders.h"
#include "Runtime/VirtualFileSystem/Tests/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array.
        char pattern[] = "/tmp/tavrin-vfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        foundation::ResetHostFolders();
        foundation::SetSandboxRoot((m_Root + "/sandbox").c_str());
        foundation::SetMainBundlePath((m_Root + "/App.app").c_str());
        FileSystem::Start();
        ASSERT_NE(GetFileSystem(), nullptr);
        m_PreviousDirectory = GetFileSystem()->SetCurrentDirectory(core::string(m_Root.c_str()));
    }

    void TearDown() override
    {
        // Needs the running file system, so it comes before Shutdown.
        GetFileSystem()->SetCurrentDirectory(m_PreviousDirectory);
        FileSystem::Shutdown();
        foundation::SetSandboxRoot(nullptr);
        foundation::SetMainBundlePath(nullptr);
        foundation::ResetHostFolders();
        // Restores permissions first, so that rm can enter folders a test locked. The semicolon
        // drops chmod's status, and the assertion sees that of rm.
        std::string cmd = "chmod -R u+rwx '" + m_Root + "' 2>/dev/null; rm -rf '" + m_Root + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string Path(const std::string& name) const { return m_Root + "/" + name; }

    void Write(const std::string& name, const std::string& text) const
    {
        FILE* f = std::fopen(Path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    std::string ReadText(const std::string& name) const
    {
        std::string text;
        FILE* f = std::fopen(Path(name).c_str(), "rb");
        if (f == nullptr)
            return "<missing>";
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
        return text;
    }

    std::string m_Root;
    core::string m_PreviousDirectory;
};
