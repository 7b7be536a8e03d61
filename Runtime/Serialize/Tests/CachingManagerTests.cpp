/*
 * Checks that a cache keeps an exclusive lock on its file while someone holds a reference, and
 * that the file is deleted with the last reference, be it CleanupCachingManagers or a later
 * Release.
 */
#include "Runtime/Serialize/CachingManager.h"
#include "Runtime/VirtualFileSystem/Tests/FileSystemTestFixture.h"

// Its own namespace: test files share translation units in unity builds.
namespace CachingManagerTestsFile
{

TEST_F(FileSystemTest, CachesUnlockAndDeleteTheirFilesWhenTheLastReferenceGoes)
{
    Write("a.cache", "a");
    Write("b.cache", "b");
    Cache* global = ZELTO_NEW(Cache, kMemFile)(kMemFile, core::string("global"), core::string(m_Root.c_str()));
    Cache* own = ZELTO_NEW(Cache, kMemFile)(kMemFile, core::string("own"), core::string(m_Root.c_str()));
    ASSERT_TRUE(global->HoldLocked(core::string(Path("a.cache").c_str())));
    ASSERT_TRUE(own->HoldLocked(core::string(Path("b.cache").c_str())));
    // A second entry on the same path is refused, so the lock is on the file itself and not just
    // noted in the cache.
    FileSystemEntry other(Path("a.cache").c_str());
    EXPECT_FALSE(other.Lock(kFileLockExclusive, nullptr)) << "held by the cache";

    GetGlobalCachingManager().AddCache(global);
    GetCachingManager().AddCache(own);
    own->Retain();  // someone else still uses this cache
    EXPECT_EQ(GetGlobalCachingManager().GetCacheCount(), 1u);

    CleanupCachingManagers();
    EXPECT_EQ(ReadText("a.cache"), "<missing>") << "the global cache is gone with its file";
    EXPECT_EQ(ReadText("b.cache"), "b") << "one reference remains";
    own->Release();
    EXPECT_EQ(ReadText("b.cache"), "<missing>");
    EXPECT_EQ(GetGlobalCachingManager().GetCacheCount(), 0u) << "a fresh, empty manager";
    // The count query brought a manager back after the cleanup, so clean up once more.
    CleanupCachingManagers();
}
} // namespace CachingManagerTestsFile
