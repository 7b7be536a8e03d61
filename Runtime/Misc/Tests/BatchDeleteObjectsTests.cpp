#include "Runtime/Misc/BatchDeleteObjects.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Misc/SystemInfo.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BatchDeleteObjectsTestsFile
{

namespace
{
    std::vector<int32_t> MakeAssets(int count)
    {
        std::vector<int32_t> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(Object::Produce<TestAsset>()->GetInstanceID());
        return ids;
    }

    bool AThreadIsNamed(const std::string& name)
    {
        DIR* tasks = opendir("/proc/self/task");
        if (tasks == nullptr)
            return false;
        bool found = false;
        while (dirent* entry = readdir(tasks))
        {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            if (std::getline(comm, line) && line == name)
                found = true;
        }
        closedir(tasks);
        return found;
    }

    class BatchDeleteTest : public ::testing::Test
    {
    protected:
        void SetUp() override { EnsureObjectSystemInitialized(); }
        void TearDown() override { CleanupBatchDelete(); }
    };
}

// 600 objects go as batches of 256, 256 and 256 (88 used): a full batch is
// replaced by one of 256 slots. Only what was committed is unregistered; the thread frees them all by the time it is cleaned up.
TEST_F(BatchDeleteTest, DeletingSixHundredRunsThreeBatches)
{
    InitializeBatchDelete();
    // The thread names itself once it runs; the system keeps 15 characters.
    bool named = false;
    for (int attempt = 0; attempt < 200 && !named; ++attempt)
    {
        named = AThreadIsNamed("BatchDeleteObje");
        if (!named)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(named);
    const std::vector<int32_t> ids = MakeAssets(600);
    const int destroyedBefore = TestAsset::s_Destroyed;

    BatchDelete batch;
    CreateBatchDelete(batch, 600);
    std::vector<uint32_t> reserved;
    for (int32_t id : ids)
    {
        AddToBatchDeleteAndMakeUnpersistent(Object::IDToPointer(id), batch);
        if (batch.GetUsedCount() == 1)
            reserved.push_back(batch.GetReservedCount());
    }
    EXPECT_EQ(reserved, std::vector<uint32_t>({ 256, 256, 256 }));
    // Two batches are out already; the third is not yet committed.
    EXPECT_EQ(Object::IDToPointer(ids[511]), nullptr);
    EXPECT_NE(Object::IDToPointer(ids[512]), nullptr);
    CommitBatchDelete(batch);
    for (int32_t id : ids)
        ASSERT_EQ(Object::IDToPointer(id), nullptr);
    CleanupBatchDelete();
    EXPECT_EQ(TestAsset::s_Destroyed - destroyedBefore, 600);
}

// A batch announced too small never writes past its slots: it is committed
// and a new one reserved (the sanitizer would catch a write past the ring's
// reservation, and the count would miss objects).
TEST_F(BatchDeleteTest, MoreObjectsThanAnnouncedRollOverToNewBatches)
{
    for (bool thread : { true, false })
    {
        if (thread)
            InitializeBatchDelete();
        const std::vector<int32_t> ids = MakeAssets(700);
        const int destroyedBefore = TestAsset::s_Destroyed;
        BatchDelete batch;
        CreateBatchDelete(batch, 10);
        for (int32_t id : ids)
        {
            AddToBatchDelete(Object::IDToPointer(id), batch);
            ASSERT_LE(batch.GetUsedCount(), batch.GetReservedCount());
            ASSERT_LE(batch.GetReservedCount(), uint32_t(BatchDelete::kMaxObjectsPerBatch));
        }
        CommitBatchDelete(batch);
        CleanupBatchDelete();
        EXPECT_EQ(TestAsset::s_Destroyed - destroyedBefore, 700) << "thread " << thread;
    }
}

// Without the thread both steps run at the commit; IDs that no longer
// resolve are skipped.
TEST_F(BatchDeleteTest, WithoutTheThreadDeletionHappensAtTheCommit)
{
    ASSERT_FALSE(IsBatchDeleteThreadRunning());
    std::vector<int32_t> ids = MakeAssets(300);
    ids.insert(ids.begin() + 5, 123456780);  // never registered
    const int destroyedBefore = TestAsset::s_Destroyed;
    BatchDeleteObjectInternal(ids.data(), int(ids.size()));
    EXPECT_EQ(TestAsset::s_Destroyed - destroyedBefore, 300);
    for (int32_t id : ids)
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
}

// The ring (256 KiB on a device with little memory) is smaller than the
// batches pushed through it: the main thread waits for room while the
// thread deletes.
TEST_F(BatchDeleteTest, ManyBatchesPassThroughTheRing)
{
    systeminfo::SetPhysicalMemoryMBOverride(1024);
    InitializeBatchDelete();
    systeminfo::SetPhysicalMemoryMBOverride(0);
    const std::vector<int32_t> ids = MakeAssets(40000);
    const int destroyedBefore = TestAsset::s_Destroyed;
    BatchDeleteObjectInternal(ids.data(), int(ids.size()));
    CleanupBatchDelete();
    EXPECT_EQ(TestAsset::s_Destroyed - destroyedBefore, 40000);
}

namespace
{
    // Records, at each unpersisting, whether a watched object still exists.
    class WatchingPersistentManager : public FakePersistentManager
    {
    public:
        void MakeObjectUnpersistent(int32_t instanceID, UnpersistMode mode) override
        {
            calls.push_back(instanceID);
            watchedAliveAtCall.push_back(Object::IDToPointer(watched) != nullptr);
            FakePersistentManager::MakeObjectUnpersistent(instanceID, mode);
        }
        int32_t watched = 0;
        std::vector<int32_t> calls;
        std::vector<bool> watchedAliveAtCall;
    };
}

// 300 objects announced as 300: the 257th is added to a full batch, which is
// committed first; it lands at index 0 of a new batch of 256, and being
// persistent it is unpersisted before that commit. Only persistent objects
// reach the persistent manager.
TEST_F(BatchDeleteTest, ThreeHundredObjectsWithAPersistentOneAtTheBatchChange)
{
    for (bool thread : { true, false })
    {
        SCOPED_TRACE(thread);
        if (thread)
            InitializeBatchDelete();
        WatchingPersistentManager persistent;
        const std::vector<int32_t> ids = MakeAssets(300);
        persistent.watched = ids[0];
        Object::IDToPointer(ids[256])->SetIsPersistent(true);
        const int destroyedBefore = TestAsset::s_Destroyed;

        BatchDelete batch;
        CreateBatchDelete(batch, 300);
        EXPECT_EQ(256u, batch.GetReservedCount());
        for (int i = 0; i < 256; ++i)
            AddToBatchDeleteAndMakeUnpersistent(Object::IDToPointer(ids[size_t(i)]), batch);
        EXPECT_EQ(256u, batch.GetUsedCount());
        EXPECT_NE(nullptr, Object::IDToPointer(ids[0]));

        Object* persistentObject = Object::IDToPointer(ids[256]);
        AddToBatchDeleteAndMakeUnpersistent(persistentObject, batch);
        EXPECT_EQ(persistent.calls, std::vector<int32_t>{ ids[256] });
        EXPECT_EQ(persistent.watchedAliveAtCall, std::vector<bool>{ true });
        EXPECT_FALSE(persistentObject->IsPersistent());
        EXPECT_EQ(nullptr, Object::IDToPointer(ids[0]));
        EXPECT_EQ(1u, batch.GetUsedCount());
        EXPECT_EQ(256u, batch.GetReservedCount());

        for (int i = 257; i < 300; ++i)
            AddToBatchDeleteAndMakeUnpersistent(Object::IDToPointer(ids[size_t(i)]), batch);
        EXPECT_EQ(44u, batch.GetUsedCount());
        CommitBatchDelete(batch);
        CleanupBatchDelete();
        EXPECT_EQ(TestAsset::s_Destroyed - destroyedBefore, 300);
        EXPECT_EQ(1u, persistent.calls.size());
    }
}
} // namespace BatchDeleteObjectsTestsFile
