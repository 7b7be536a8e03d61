#include "Platform/GIKit/Tests/GIKitSampleData.h"
#include "Platform/GIKit/Tests/GIKitTestSupport.h"
#include "Platform/GIKit/UpdateManager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace GIKitCommandTestsFile
{
    using namespace Enlighten;

    struct Journal
    {
        std::mutex mutex;
        std::vector<int> order;
        std::vector<std::thread::id> threads;
    };

    class RecordingCommand : public Command
    {
    public:
        RecordingCommand(Journal& journal, int id, int* destroyed) : m_Journal(journal), m_Id(id), m_Destroyed(destroyed) {}
        ~RecordingCommand() override { ++*m_Destroyed; }
        void Execute(MultithreadCpuUpdateManager&) override
        {
            std::lock_guard<std::mutex> lock(m_Journal.mutex);
            m_Journal.order.push_back(m_Id);
            m_Journal.threads.push_back(std::this_thread::get_id());
        }

    private:
        Journal& m_Journal;
        int m_Id;
        int* m_Destroyed;
    };

    TEST(GIKitCommands, BeforeWorkingACommandRunsAtOnceOnTheCaller)
    {
        MultithreadCpuUpdateManager* manager = Geo::New<MultithreadCpuUpdateManager>(gikit_test::Properties(nullptr));
        Journal journal;
        int destroyed = 0;
        manager->EnqueueCommand(Geo::New<RecordingCommand>(journal, 1, &destroyed));
        ASSERT_EQ(1u, journal.order.size());
        EXPECT_EQ(std::this_thread::get_id(), journal.threads[0]);
        EXPECT_EQ(1, destroyed);
        EXPECT_FALSE(manager->IsWorking());
        manager->Release();
    }

    TEST(GIKitCommands, WhileWorkingCommandsRunInEnqueueOrderOnTheWorker)
    {
        int groupsReleased = 0;
        auto* group = new gikit_test::ThreadGroup(2, &groupsReleased);
        MultithreadCpuUpdateManager* manager = Geo::New<MultithreadCpuUpdateManager>(gikit_test::Properties(group));
        manager->Update();
        ASSERT_TRUE(manager->IsWorking());
        EXPECT_EQ(1, group->inits);
        Journal journal;
        int destroyed = 0;
        // More than the ring holds: the producer waits for room, the order holds.
        const int count = 3 * MultithreadCpuUpdateManager::kRingCapacity;
        for (int i = 0; i < count; ++i)
            manager->EnqueueCommand(Geo::New<RecordingCommand>(journal, i, &destroyed));
        manager->FlushCommands();
        {
            std::lock_guard<std::mutex> lock(journal.mutex);
            ASSERT_EQ(size_t(count), journal.order.size());
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(i, journal.order[size_t(i)]);
            for (const std::thread::id& id : journal.threads)
                EXPECT_NE(std::this_thread::get_id(), id);
        }
        EXPECT_EQ(count, destroyed);
        manager->StopWorking();
        EXPECT_EQ(1, group->shutdowns);
        // Stopped: at once again.
        manager->EnqueueCommand(Geo::New<RecordingCommand>(journal, -1, &destroyed));
        EXPECT_EQ(-1, journal.order.back());
        EXPECT_EQ(std::this_thread::get_id(), journal.threads.back());
        manager->Release();
        EXPECT_EQ(1, groupsReleased);
    }

    TEST(GIKitCommands, TheSolveRunsOnTheThreadGroupAndTheCallerWaitsForIt)
    {
        auto* group = new gikit_test::ThreadGroup(3);
        MultithreadCpuUpdateManager* manager = Geo::New<MultithreadCpuUpdateManager>(gikit_test::Properties(group));
        gikit_sample::SystemData data;
        auto* texture = new gikit_test::MemoryTexture(4, 4);
        IGpuTexture* textures[kOutputTextureTypeCount] = {texture, nullptr, nullptr};
        ASSERT_TRUE(manager->EnqueueAddSystem(manager->AllocateSystem(gikit_sample::SystemGuid(), &data.workspace, &data.core, nullptr, nullptr),
                                              manager->AllocateSystemSolutionSpace(&data.core, textures)));
        manager->Update();
        EXPECT_EQ(1, group->runs);
        EXPECT_EQ(3u, group->runThreads.size());
        EXPECT_EQ(0u, group->runThreads.count(std::this_thread::get_id()));
        EXPECT_EQ(1, texture->commits) << "written before Update returned";
        EXPECT_EQ(1u, manager->GetSolveCount());
        manager->Release();
    }

    TEST(GIKitCommands, AddsAndRemovesKeepTheirOrderAndOwnership)
    {
        MultithreadCpuUpdateManager* manager = Geo::New<MultithreadCpuUpdateManager>(gikit_test::Properties(new gikit_test::ThreadGroup(1)));
        manager->Update();
        gikit_sample::SystemData data;
        int texturesReleased = 0;
        auto add = [&]() {
            IGpuTexture* textures[kOutputTextureTypeCount] = {new gikit_test::MemoryTexture(4, 4, &texturesReleased), nullptr, nullptr};
            BaseSystem* s = manager->AllocateSystem(gikit_sample::SystemGuid(), &data.workspace, &data.core, nullptr, nullptr);
            SolutionSpace* space = manager->AllocateSystemSolutionSpace(&data.core, textures);
            const bool accepted = manager->EnqueueAddSystem(s, space);
            if (!accepted)
            {
                manager->FreeSolutionSpace(space);
                manager->FreeSystem(s);
            }
            return accepted;
        };
        EXPECT_FALSE(manager->EnqueueAddSystem(nullptr, nullptr));
        EXPECT_TRUE(add());
        EXPECT_TRUE(manager->HasSystem(gikit_sample::SystemGuid())) << "known as soon as accepted";
        EXPECT_FALSE(add()) << "the same GUID twice";
        EXPECT_EQ(1, texturesReleased) << "the refused one was the caller's to free";
        manager->EnqueueRemoveSystem(gikit_sample::SystemGuid());
        EXPECT_FALSE(manager->HasSystem(gikit_sample::SystemGuid()));
        EXPECT_TRUE(add()) << "a removal queued before makes room";
        manager->FlushCommands();
        EXPECT_EQ(2, texturesReleased) << "the removal released its system's textures";
        EXPECT_NE(nullptr, manager->GetSystem(gikit_sample::SystemGuid()));
        manager->EnqueueReleaseSystemSolutionSpaces(gikit_sample::SystemGuid());
        manager->FlushCommands();
        EXPECT_EQ(3, texturesReleased);
        EXPECT_EQ(nullptr, manager->GetSystem(gikit_sample::SystemGuid())->GetSolutionSpace());
        manager->Update();   // a system without output solves without writing
        manager->Release();
        EXPECT_EQ(3, texturesReleased);
    }

    TEST(GIKitCommands, KitMemoryComesFromTheInstalledAllocator)
    {
        struct Counting : Geo::IGeoMemoryAllocator
        {
            void* Allocate(size_t size, size_t alignment) override
            {
                ++live;
                return inner.Allocate(size, alignment);
            }
            void Free(void* block) override
            {
                --live;
                inner.Free(block);
            }
            Geo::AnsiAllocator inner;
            int live = 0;
        } counting;
        Geo::SetMemoryAllocator(&counting);
        {
            MultithreadCpuUpdateManager* manager = Geo::New<MultithreadCpuUpdateManager>(gikit_test::Properties(nullptr));
            gikit_sample::ProbeSetData data;
            float out[4 * 27];
            manager->EnqueueAddProbeSet(manager->AllocateProbeSet(&data.core, data.positions, 4, 9, out));
            manager->Update();
            EXPECT_GT(counting.live, 0);
            manager->Release();
        }
        Geo::SetMemoryAllocator(nullptr);
        EXPECT_EQ(0, counting.live);
        void* block = Geo::AlignedMalloc(24, 64);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 64);
        Geo::AlignedFree(block);
        EXPECT_EQ(nullptr, Geo::AlignedMalloc(0, 16));
    }
}
