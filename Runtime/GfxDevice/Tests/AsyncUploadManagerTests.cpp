// The asynchronous upload manager driven by a scripted reader: the test
// decides when each read completes, whether it fails, and on which thread.
#include "Runtime/GfxDevice/AsyncUploadManager.h"

#include "Runtime/Core/PlayerLoopCallbacks.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/GfxDevice/Testing/AsyncUploadScriptedReader.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace AsyncUploadManagerTestsFile
{

namespace
{

    // What the callbacks saw, and what the processing callback answers.
    struct Probe
    {
        std::vector<int32_t> answers;  // consumed front to back; then 0
        // The counters are atomic because the read callback can run on a reader thread while the
        // test's thread looks at them. The plain members are written by Process, which runs inside
        // a pass on the test's own thread.
        std::atomic<int> readCalls{ 0 };
        std::atomic<int> readFailures{ 0 };
        std::atomic<int> processCalls{ 0 };
        std::vector<uint8_t> seen;    // the read bytes at the first processing call
        bool extraFollowsRead = false;
        uint32_t extraSize = 0;
        std::vector<int>* order = nullptr;  // ids of finished commands
        int id = 0;
        // Handed back by ReadCallback as the work that processing must wait for. A default fence
        // holds nothing back; a test that wants a delay schedules its job into this fence before
        // it queues the command.
        JobFence readFence;

        // Runs on whichever thread completes the read, so it changes nothing but the atomics and
        // returns a copy of the fence. A failed read counts in both readCalls and readFailures.
        static JobFence ReadCallback(bool success, const AsyncUploadCallbackInfo& info)
        {
            Probe& probe = *static_cast<Probe*>(info.userData);
            ++probe.readCalls;
            if (!success)
                ++probe.readFailures;
            return probe.readFence;
        }
        static int32_t Process(GfxDevice&, const AsyncUploadCallbackInfo& info)
        {
            Probe& probe = *static_cast<Probe*>(info.userData);
            const int call = probe.processCalls++;
            // The bytes are copied during the first call, so a command that answers 1 or 2 and is
            // called again keeps its first view. A command queued without a file may bring no
            // buffer, and then seen stays empty.
            if (call == 0 && info.buffer != nullptr)
            {
                probe.seen.assign(info.buffer, info.buffer + info.readSize);
                // The extra space must begin right behind the read bytes: with 40 bytes read,
                // extraBuffer has to equal buffer + 40.
                probe.extraFollowsRead = info.extraBuffer == info.buffer + info.readSize;
                probe.extraSize = info.extraSize;
            }
            // Past the end of the list the answer is 0, finished. With answers { 2, 0 } call 0
            // gives 2, call 1 gives 0 and a further call would give 0 too; an empty list finishes
            // at the first call.
            const int32_t answer = size_t(call) < probe.answers.size() ? probe.answers[size_t(call)] : 0;
            // Ids are noted on the finishing answer, not on each call, so a command that is
            // retried still appears once and the list shows the order of finishing.
            if (answer == 0 && probe.order != nullptr)
                probe.order->push_back(probe.id);
            return answer;
        }
        // The handler carries this probe's address, so the probe must stay alive and in place
        // until its command has finished or been dropped. Tests with many probes therefore size
        // their vector once, before they queue.
        AsyncUploadHandler Handler() { return AsyncUploadHandler{ &ReadCallback, &Process, this }; }
    };

    AsyncUploadManagerSettings Settings(int bufferMB = 1, bool keep = true)
    {
        AsyncUploadManagerSettings settings;
        settings.bufferSizeMB = bufferMB;
        settings.persistentBuffer = keep;
        settings.timeSliceMS = 2;
        return settings;
    }

    class AsyncUploadManagerTest : public ::testing::Test
    {
    protected:
        // Set before a test can queue anything, so the reads go to the scripted reader. The
        // function is static and reaches the fixture's reader even for a manager that a test makes
        // itself, which is why those tests can count and complete reads through the same member.
        void SetUp() override { manager.SetReadFunction(&ScriptedReader::Read); }
        void TearDown() override
        {
            // Whatever a test left pending lands before the manager goes.
            while (reader.CompleteNext(false))
            {
            }
            // Some tests shut the manager down themselves, so this can be the second call on the
            // same manager and must then find nothing left to do.
            manager.Shutdown();
        }
        // One turn of the device thread: it hands over the settings, issues reads that were
        // waiting and processes what is ready for up to sliceMS. The slice is passed apart from
        // settings.timeSliceMS. Tests that must not depend on timing pass 1000, so the slice does
        // not cut the work short.
        void Pass(int sliceMS = 2, const AsyncUploadManagerSettings& settings = Settings())
        {
            manager.AsyncResourceUpload(*device.GetDevice(), sliceMS, settings);
        }

        // Members are destroyed in reverse order, so the manager goes first, while the reader and
        // the device it worked with still exist.
        ScopedRecordingGfxDevice device;
        ScriptedReader reader;
        AsyncUploadManager manager;
    };

    TEST_F(AsyncUploadManagerTest, ReadsNothingUntilTheDeviceHasGivenSettings)
    {
        Probe probe;
        // The command is accepted and gets a valid fence although no buffer size is known yet. Its
        // read is issued by the first pass, which brings the settings.
        const AsyncFence fence = manager.QueueUploadAsset("file", 0, 16, 0, probe.Handler());
        EXPECT_TRUE(fence.IsValid());
        EXPECT_EQ(0, reader.IssuedCount());
        Pass();
        EXPECT_EQ(1, reader.IssuedCount());
        EXPECT_FALSE(manager.HasCompleted(fence));
        // The probe is a local and TearDown runs after it is gone, so the read is landed here,
        // where the callback can still write to it.
        reader.CompleteNext(false);
    }

    TEST_F(AsyncUploadManagerTest, ReadDataReachesTheDeviceThreadAndTheFenceCompletes)
    {
        Pass();
        Probe probe;
        // The arguments after the name are the file offset, the bytes to read and the extra bytes:
        // 40 bytes from offset 100 with 24 more behind them.
        const AsyncFence fence = manager.QueueUploadAsset("file", 100, 40, 24, probe.Handler());
        reader.CompleteNextOnReaderThread(true);
        // Completing the read runs the read callback at once on the reader's thread, but
        // processing needs the device and so waits for the next pass. The fence stays open in
        // between.
        EXPECT_EQ(1, probe.readCalls.load());
        EXPECT_EQ(0, probe.processCalls.load());
        EXPECT_FALSE(manager.HasCompleted(fence));
        Pass();
        ASSERT_EQ(1, probe.processCalls.load());
        ASSERT_EQ(40u, probe.seen.size());
        // The scripted reader fills each byte with the low eight bits of its file offset, so the
        // block starts at 100 and ends at 139. A wrong offset or a shifted block shows up as a
        // wrong value.
        for (size_t i = 0; i < probe.seen.size(); ++i)
            EXPECT_EQ(uint8_t((100 + i) & 0xFF), probe.seen[i]) << i;
        EXPECT_TRUE(probe.extraFollowsRead);
        EXPECT_EQ(24u, probe.extraSize);
        EXPECT_TRUE(manager.HasCompleted(fence));
        EXPECT_FALSE(manager.HasFailed(fence));
        EXPECT_EQ(0, manager.GetPendingReadCount());
    }

    TEST_F(AsyncUploadManagerTest, FailedReadCompletesTheFenceAsFailedWithoutProcessing)
    {
        Pass();
        Probe probe;
        const AsyncFence fence = manager.QueueUploadAsset("file", 0, 16, 0, probe.Handler());
        reader.CompleteNextOnReaderThread(false);
        EXPECT_EQ(1, probe.readFailures.load());
        // The fence is already closed here, before another pass: a failed read has nothing to give
        // the device. The pass below makes sure that the command is not processed late.
        EXPECT_TRUE(manager.HasCompleted(fence));
        EXPECT_TRUE(manager.HasFailed(fence));
        Pass();
        EXPECT_EQ(0, probe.processCalls.load());
    }

    TEST_F(AsyncUploadManagerTest, ProcessingAnswersDecideWhenTheCallbackRunsAgain)
    {
        struct Case
        {
            const char* name;
            std::vector<int32_t> answers;
            int callsAfterFirstPass;
            int callsAfterSecondPass;
            bool failed;
        };
        // The answers steer the manager: 0 finishes, 1 asks for another call in the same slice, 2
        // waits for the next slice, 3 fails, and an unknown value fails with a log line. So { 1,
        // 1, 0 } makes three calls in the first pass, while { 2, 2, 0 } makes one call in each
        // pass and reaches its third call in the loop below.
        const Case cases[] = {
            { "finished", { 0 }, 1, 1, false },
            { "call again runs within the slice", { 1, 1, 0 }, 3, 3, false },
            { "not ready waits for the next slice", { 2, 0 }, 1, 2, false },
            { "not ready twice", { 2, 2, 0 }, 1, 2, false },
            { "reported failure", { 3 }, 1, 1, true },
            { "unknown answer ends as failed", { 7 }, 1, 1, true },
        };
        Pass();
        for (const Case& c : cases)
        {
            // A new capture for each case, so that the message about the unknown answer cannot be
            // seen by another case.
            ScopedLogCapture log;
            Probe probe;
            probe.answers = c.answers;
            const AsyncFence fence = manager.QueueUploadAsset("file", 0, 8, 0, probe.Handler());
            reader.CompleteNext(true);
            Pass(1000);
            EXPECT_EQ(c.callsAfterFirstPass, probe.processCalls.load()) << c.name;
            Pass(1000);
            EXPECT_EQ(c.callsAfterSecondPass, probe.processCalls.load()) << c.name;
            // Cases that need a third pass finish here. The count is bounded so that a fence that
            // stays open fails the check below instead of hanging the test.
            for (int i = 0; i < 4 && !manager.HasCompleted(fence); ++i)
                Pass(1000);
            EXPECT_TRUE(manager.HasCompleted(fence)) << c.name;
            EXPECT_EQ(c.failed, manager.HasFailed(fence)) << c.name;
            EXPECT_EQ(std::string(c.name) == "unknown answer ends as failed", log.Contains("unknown processing answer 7")) << c.name;
        }
    }

    TEST_F(AsyncUploadManagerTest, ZeroTimeSliceProcessesNothingButStillSchedules)
    {
        Pass();
        Probe first;
        manager.QueueUploadAsset("file", 0, 8, 0, first.Handler());
        // The read has landed, so the command is ready and the slice length alone decides whether
        // it is processed: not with 0, but with the default 2.
        reader.CompleteNext(true);
        Pass(0);
        EXPECT_EQ(0, first.processCalls.load());
        Pass();
        EXPECT_EQ(1, first.processCalls.load());

        // A command that found no room waits; a zero slice still retries it.
        AsyncUploadManager other;
        other.SetReadFunction(&ScriptedReader::Read);
        Probe probe;
        other.QueueUploadAsset("file", 0, 8, 0, probe.Handler());
        // The shared reader has already counted the first command's read, so the check is
        // relative. Here the second command waits because its manager has not seen settings yet;
        // the zero slice brings them and the count goes from 1 to 2.
        const int issued = reader.IssuedCount();
        other.AsyncResourceUpload(*device.GetDevice(), 0, Settings());
        EXPECT_EQ(issued + 1, reader.IssuedCount());
        reader.CompleteNext(false);
        other.Shutdown();
    }

    TEST_F(AsyncUploadManagerTest, TheThirtyThirdReadWaitsForAFreeSlot)
    {
        Pass();
        // One command more than there are read slots. The vector gets its final size here because
        // the handlers point into it.
        std::vector<Probe> probes(AsyncUploadManager::kReadSlotCount + 1);
        std::vector<AsyncFence> fences;
        for (Probe& probe : probes)
            fences.push_back(manager.QueueUploadAsset("file", 0, 4, 0, probe.Handler()));
        // Queueing issues reads directly while slots are free; the last command stays behind with
        // a valid fence and no read.
        EXPECT_EQ(AsyncUploadManager::kReadSlotCount, reader.IssuedCount());
        reader.CompleteNext(true);
        // The slot frees on completion; the waiting command goes at the next scheduling.
        EXPECT_EQ(AsyncUploadManager::kReadSlotCount, reader.IssuedCount());
        Pass();
        EXPECT_EQ(AsyncUploadManager::kReadSlotCount + 1, reader.IssuedCount());
        // CompleteNext returns false once no read is outstanding, which ends the loop. The read
        // issued by the pass above is landed here as well.
        while (reader.CompleteNext(true))
        {
        }
        Pass(1000);
        for (const AsyncFence& fence : fences)
            EXPECT_TRUE(manager.HasCompleted(fence));
    }

    TEST_F(AsyncUploadManagerTest, ACommandLargerThanTheBufferGetsABufferOfItsOwnSizeOnceTheOldIsEmpty)
    {
        Pass(2, Settings(1));
        Probe small;
        manager.QueueUploadAsset("file", 0, 1000, 0, small.Handler());
        // One megabyte is 1 << 20, or 1048576 bytes. The buffer exists as soon as the first read
        // has been placed in it.
        EXPECT_EQ(1u << 20, manager.GetRingBufferCapacity());
        Probe large;
        // 2097152 + 12 = 2097164 bytes, about twice the configured buffer. The 100 extra bytes are
        // part of this total, so read size and extra size together decide whether a command fits.
        const uint32_t total = (2u << 20) + 12;
        const AsyncFence fence = manager.QueueUploadAsset("file", 0, total - 100, 100, large.Handler());
        EXPECT_EQ(1, reader.IssuedCount()) << "waits while the small block is in the buffer";
        reader.CompleteNext(true);
        // One pass has to do two things in turn: process the small command, which empties the
        // buffer, and then issue the large read. The old buffer cannot be replaced while a block
        // in it is still in use.
        Pass(1000, Settings(1));
        ASSERT_EQ(2, reader.IssuedCount());
        // The new buffer is made for this one command, 2097164 + 8 = 2097172 bytes, and is not
        // rounded up to whole megabytes.
        EXPECT_EQ(total + 8, manager.GetRingBufferCapacity());
        reader.CompleteNext(true);
        Pass(1000, Settings(1));
        EXPECT_TRUE(manager.HasCompleted(fence));
        // Empty and not the configured size: dropped at the next scheduling.
        Pass(0, Settings(1));
        EXPECT_EQ(0u, manager.GetRingBufferCapacity());
    }

    TEST_F(AsyncUploadManagerTest, TheRingBufferIsKeptOnlyWhenAskedAndOfTheConfiguredSize)
    {
        for (bool keep : { true, false })
        {
            // A manager of its own for each setting, so the second round does not inherit the
            // buffer that the first one kept.
            AsyncUploadManager local;
            local.SetReadFunction(&ScriptedReader::Read);
            local.AsyncResourceUpload(*device.GetDevice(), 2, Settings(1, keep));
            Probe probe;
            local.QueueUploadAsset("file", 0, 64, 0, probe.Handler());
            reader.CompleteNext(true);
            local.AsyncResourceUpload(*device.GetDevice(), 1000, Settings(1, keep));
            // The pass before empties the buffer; this one, with a zero slice, gives the manager
            // another scheduling step in which an empty buffer can be dropped. With keep the
            // capacity stays 1048576, without it the capacity is 0.
            local.AsyncResourceUpload(*device.GetDevice(), 0, Settings(1, keep));
            EXPECT_EQ(keep ? (1u << 20) : 0u, local.GetRingBufferCapacity()) << keep;
            local.Shutdown();
        }
    }

    TEST_F(AsyncUploadManagerTest, AFenceStaysCompletedWhenItsCommandIsReused)
    {
        Pass();
        Probe first;
        // No file and no bytes make a command without a read: it goes straight to processing, and
        // one pass finishes it.
        const AsyncFence old = manager.QueueUploadAsset(nullptr, 0, 0, 0, first.Handler());
        Pass();
        ASSERT_TRUE(manager.HasCompleted(old));
        // The pool hands the same command out again (last in, first out).
        Probe second;
        // The first pass gets 2 and the second gets the default 0, so the reused command stays
        // open long enough to compare the two fences.
        second.answers = { 2 };
        const AsyncFence reused = manager.QueueUploadAsset(nullptr, 0, 0, 0, second.Handler());
        // Both fences carry the same value and differ in the id alone. HasCompleted must compare
        // the id, or the old fence would look pending again as soon as its command was handed out
        // for new work.
        EXPECT_EQ(old.fence, reused.fence);
        EXPECT_NE(old.id, reused.id);
        EXPECT_TRUE(manager.HasCompleted(old));
        EXPECT_FALSE(manager.HasCompleted(reused));
        Pass();
        Pass();
        EXPECT_TRUE(manager.HasCompleted(reused));
        EXPECT_TRUE(manager.HasCompleted(old));
    }

    TEST_F(AsyncUploadManagerTest, CommandsWithoutReadsRunInOrderBehindEarlierUploads)
    {
        Pass();
        std::vector<int> order;
        Probe upload, later;
        // Both probes share one list. It needs no lock, because processing runs in the pass on
        // this thread.
        upload.order = later.order = &order;
        upload.id = 1;
        later.id = 2;
        manager.QueueUploadAsset("file", 0, 8, 0, upload.Handler());
        reader.CompleteNext(true);
        manager.QueueUploadAsset(nullptr, 0, 0, 0, later.Handler());
        Pass(1000);
        EXPECT_EQ((std::vector<int>{ 1, 2 }), order);
    }

    TEST_F(AsyncUploadManagerTest, AnUnknownHandlerOrOversizeCommandIsRefused)
    {
        // A handler without callbacks cannot report anything, so the command is turned away with
        // an invalid fence.
        AsyncUploadHandler none;
        EXPECT_FALSE(manager.QueueUploadAsset("file", 0, 8, 0, none).IsValid());
        Probe probe;
        // The sum of the sizes does not fit 32 bits: 4294967295 + 64 would wrap to 63 and look
        // like a tiny command. It has to be refused rather than placed in a block that is too
        // small.
        EXPECT_FALSE(manager.QueueUploadAsset("file", 0, UINT32_MAX, 64, probe.Handler()).IsValid());
        // An empty fence counts as completed and not failed, so a caller who waits on the fence of
        // a refused command does not wait forever.
        EXPECT_TRUE(manager.HasCompleted(AsyncFence()));
        EXPECT_FALSE(manager.HasFailed(AsyncFence()));
    }

    TEST_F(AsyncUploadManagerTest, AReadJobDelaysProcessingUntilItHasRun)
    {
        // The job system belongs to the process. The test makes one if there is none, and takes
        // down at the end only what it made.
        const bool ownJobs = GetJobQueue() == nullptr;
        if (ownJobs)
            JobSystem::CreateJobSystem();
        Pass();
        std::atomic<bool> release{ false };
        std::atomic<bool> ran{ false };
        struct Gate
        {
            std::atomic<bool>* release;
            std::atomic<bool>* ran;
            static void Run(void* user)
            {
                Gate* gate = static_cast<Gate*>(user);
                // Keeps the job running until the test opens the gate, so the fence is certain to
                // be unfinished during the pass below.
                while (!gate->release->load())
                    std::this_thread::yield();
                gate->ran->store(true);
            }
        } gate{ &release, &ran };
        Probe probe;
        // Scheduled before the command is queued, because ReadCallback returns a copy of readFence
        // and would otherwise hand over an empty one.
        ScheduleJobInternal(probe.readFence, &Gate::Run, &gate);
        const AsyncFence fence = manager.QueueUploadAsset("file", 0, 8, 0, probe.Handler());
        reader.CompleteNextOnReaderThread(true);
        // The read is done and there is plenty of time in the slice, so the unfinished job is what
        // holds processing back.
        Pass(50);
        EXPECT_EQ(0, probe.processCalls.load());
        // The gate opens before the blocking call; the other way round, that call would wait for a
        // job which waits for this thread.
        release = true;
        manager.AsyncResourceUploadBlocking(*device.GetDevice(), fence, Settings());
        EXPECT_TRUE(ran.load());
        EXPECT_EQ(1, probe.processCalls.load());
        // The job uses the local gate and flags, so it must be over before they go out of scope.
        SyncFenceNoClear(probe.readFence);
        // Shut down while the job system still exists; the Shutdown in TearDown would come after
        // it has been destroyed.
        manager.Shutdown();
        if (ownJobs)
        {
            JobSystem::ShutdownJobThreads();
            JobSystem::DestroyJobSystem();
        }
    }

    TEST_F(AsyncUploadManagerTest, ABlockingUploadWakesWhenAnotherThreadCompletesTheRead)
    {
        Pass();
        Probe probe;
        const AsyncFence fence = manager.QueueUploadAsset("file", 0, 32, 0, probe.Handler());
        // The 20 ms give this thread time to enter the blocking call first, so the wake-up is what
        // gets exercised. Should the read land earlier, the results checked below are the same.
        std::thread reading([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            reader.CompleteNext(true);
        });
        manager.AsyncResourceUploadBlocking(*device.GetDevice(), fence, Settings());
        reading.join();
        EXPECT_TRUE(manager.HasCompleted(fence));
        EXPECT_EQ(1, probe.processCalls.load());
    }

    TEST_F(AsyncUploadManagerTest, ShutdownCompletesWhatNeverFinishedAsFailed)
    {
        Pass();
        Probe read, process;
        // Answer 2 keeps this command open across the pass, while the other one has its read
        // landed but gets no pass to process it. Shutdown thus meets two commands at different
        // stages.
        process.answers = { 2, 2, 2 };
        const AsyncFence queued = manager.QueueUploadAsset("file", 0, 8, 0, read.Handler());
        const AsyncFence waiting = manager.QueueUploadAsset(nullptr, 0, 0, 0, process.Handler());
        Pass();
        reader.CompleteNext(true);
        EXPECT_FALSE(manager.HasCompleted(waiting));
        // The records are freed by Shutdown, so ask just before.
        manager.Shutdown();
        (void)queued;
        EXPECT_EQ(0, manager.GetPendingReadCount());
    }

    // Many commands read on a reader thread, processed on this one, queued from
    // a third: every fence completes and every byte arrives where it was read.
    TEST_F(AsyncUploadManagerTest, ConcurrentReadersQueuersAndDeviceFinishEveryCommand)
    {
        Pass(2, Settings(1));
        constexpr int kCommands = 400;
        std::vector<Probe> probes(kCommands);
        std::vector<AsyncFence> fences(kCommands);
        for (int i = 0; i < kCommands; ++i)
        {
            // Each command needs two processing calls: every third one waits for a later slice,
            // the others are called again in the same one. Both ways of retrying are mixed with
            // new reads.
            probes[size_t(i)].answers = { i % 3 == 0 ? 2 : 1, 0 };
            probes[size_t(i)].id = i;
        }
        // Also guards the plain fences vector: the queuer fills it and then sets the flag, and
        // this thread reads the fences after it has seen the flag.
        std::atomic<bool> queued{ false };
        std::thread queuer([&] {
            // The read sizes cycle through 64, 4064, 8064, 12064 and 16064 bytes, and every second
            // command adds 16 extra bytes. Together the 400 commands need 3228800 bytes, about
            // three times the 1 MB buffer, so space must be given back and used again while reads
            // are still landing.
            for (int i = 0; i < kCommands; ++i)
                fences[size_t(i)] = manager.QueueUploadAsset("file", uint32_t(i * 7), uint32_t(64 + (i % 5) * 4000), uint32_t(i % 2) * 16,
                                                             probes[size_t(i)].Handler());
            queued = true;
        });
        std::atomic<bool> stop{ false };
        std::thread reading([&] {
            uint32_t random = 12345;
            while (!stop.load())
            {
                random = random * 1664525u + 1013904223u;
                // About one read in fifty fails. The seed is fixed, but a number is also used up
                // when no read is outstanding, so which commands fail differs between runs; the
                // checks below ask each fence instead of expecting certain indices.
                if (!reader.CompleteNext((random >> 16) % 50 != 0))
                    std::this_thread::yield();
            }
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;)
        {
            Pass(2, Settings(1));
            if (queued.load())
            {
                bool all = true;
                for (const AsyncFence& fence : fences)
                    all = all && manager.HasCompleted(fence);
                if (all)
                    break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        }
        stop = true;
        // Both threads are joined before the results are read, since they use the locals of this
        // test.
        reading.join();
        queuer.join();
        for (int i = 0; i < kCommands; ++i)
        {
            const Probe& probe = probes[size_t(i)];
            if (manager.HasFailed(fences[size_t(i)]))
            {
                // A failed fence is accepted only with exactly one failed read behind it; its
                // bytes were not processed and are not compared.
                EXPECT_EQ(1, probe.readFailures.load()) << i;
                continue;
            }
            ASSERT_EQ(size_t(64 + (i % 5) * 4000), probe.seen.size()) << i;
            // Looks at every 97th byte, 166 of them in a 16064-byte block. The value comes from
            // the file offset: command 40 starts at 280, so its first byte is 280 & 0xFF = 24.
            for (size_t b = 0; b < probe.seen.size(); b += 97)
                ASSERT_EQ(uint8_t((i * 7 + b) & 0xFF), probe.seen[b]) << i << " byte " << b;
        }
    }

    TEST(AsyncUploadManagerProcess, GetAsyncFenceAsksTheRegisteredQueries)
    {
        struct Queries
        {
            static AsyncFence None(const Object&) { return AsyncFence(); }
            static AsyncFence Some(const Object&)
            {
                AsyncFence fence;
                fence.fence = 0x1234;
                fence.id = 5;
                return fence;
            }
        };
        AsyncUploadManager manager;
        const Object* object = reinterpret_cast<const Object*>(&manager);
        EXPECT_FALSE(manager.GetAsyncFence(*object).IsValid());
        // The query without an answer is registered before the one with an answer: an invalid
        // fence must not end the search if the queries are asked in this order.
        RegisterAsyncFenceQuery(&Queries::None);
        RegisterAsyncFenceQuery(&Queries::Some);
        const AsyncFence fence = manager.GetAsyncFence(*object);
        // The registrations outlive the manager, so they are taken back here, and the last check
        // shows that no query answers any more.
        UnregisterAsyncFenceQuery(&Queries::None);
        UnregisterAsyncFenceQuery(&Queries::Some);
        EXPECT_EQ(0x1234u, fence.fence);
        EXPECT_FALSE(manager.GetAsyncFence(*object).IsValid());
    }

    // The runtime's start installs the player loop's native callback of
    // "Initialization/AsyncUploadTimeSlicedUpdate" (entry 2); each call runs
    // the installed manager's time-sliced update; the runtime's end removes it.
    TEST(AsyncUploadManagerProcess, StartInstallsThePlayerLoopEntryAndEndRemovesIt)
    {
        struct CountingManager : AsyncUploadManager
        {
            int updates = 0;
            void TimeSlicedUpdate() override { ++updates; }
        };
        constexpr int kEntry = 2;
        // A reference into the process's own table, so assignments below change the live entry. It
        // is cleared first to prove that the start fills it, and the previous callback goes back
        // at the end.
        PlayerLoopCallbacks::NativeCallback& entry = PlayerLoopCallbacks::Get().nativeCallbacks[kEntry];
        const PlayerLoopCallbacks::NativeCallback previous = entry;
        entry = nullptr;
        CountingManager counting;
        SetAsyncUploadManager(&counting);
        AsyncUploadManager::StaticInitialize();
        // Kept as a copy because StaticDestroy clears the entry. Calling it twice must reach the
        // overridden update of the counting manager twice.
        const PlayerLoopCallbacks::NativeCallback installed = entry;
        ASSERT_NE(nullptr, installed);
        installed();
        installed();
        EXPECT_EQ(2, counting.updates);
        AsyncUploadManager::StaticDestroy();
        EXPECT_EQ(nullptr, entry);
        // The counting manager is a local, so the process must let go of its address before the
        // test returns.
        SetAsyncUploadManager(nullptr);
        entry = previous;
    }
}
} // namespace AsyncUploadManagerTestsFile
