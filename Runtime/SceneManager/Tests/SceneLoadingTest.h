#pragma once
// A fixture for tests that load files through the persistent manager: a
// fresh file system, the read thread, the object system and the awake
// groups; WriteDataFolder writes a data folder from a source and installs
// the path-name persistent manager. Everything loaded is unloaded again.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/SceneManager/Tests/SceneTestSupport.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/PathNamePersistentManager.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"
#include "Tools/DataFolderWriter/DataFolder.h"

#include <filesystem>

class SceneLoadingTest : public FileSystemTest
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        InitializeAsyncReadManager();
        EnsureObjectSystemInitialized();
        AwakeFromLoadQueue::InitializeClass();
    }

    void TearDown() override
    {
        scenetest::UnloadPersistentObjects();
        CleanupPersistentManager();
        AwakeFromLoadQueue::CleanupClass();
        CleanupAsyncReadManager();
        FileSystemTest::TearDown();
    }

    // Writes the folder (relative to the root; made when missing) and
    // installs the persistent manager.
    void WriteDataFolder(const DataFolderSource& source, const std::string& folder)
    {
        std::filesystem::create_directories(Path(folder));
        std::string error;
        std::vector<std::string> notes;
        ASSERT_TRUE(DataFolder::Write(source, Path(folder), error, notes)) << error;
        InitPathNamePersistentManager();
    }
};
