/*
 * Tests what passes between a graph's executing side and the main thread: update jobs with their
 * requests and fences, node events with their delegates, and the release of a graph with work
 * still pending. The last tests cover the output hook manager's flush and its engine callbacks.
 * The Graph fixture queues commands and applies them at once, so an accepted update job has run
 * when Update returns, while its delegate waits for MainThreadUpdate. Fake job entries record
 * their calls in static members, which have to be reset before use, and RecordingScriptBackend
 * notes delegate calls and released handles.
 */
#include "Modules/DSPGraph/Public/AudioOutputHookManager.h"
#include "Modules/DSPGraph/Public/DSPGraphCommands.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/ModuleEventCallbacks.h"
#include "Runtime/Jobs/JobReflectionData.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/TestSupport/RecordingScriptBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace DSPGraphUpdateAndEventTestsFile
{
    using testsupport::RecordingScriptBackend;

    // What the update job's entry saw.
    struct UpdateSeen
    {
        static int s_Calls;
        static int s_BlockCount;
        static void* s_UpdateData;
        static void* s_NodeData;
        static void* s_Context;
        // Block 0 holds the update data and block 1 the node's job data. With a single block there
        // is no node data to read, so the second one is touched only when count says it is there.
        static void Entry(JobDataBlock* blocks, int count, void* context, void*, void*, int)
        {
            ++s_Calls;
            s_BlockCount = count;
            s_UpdateData = blocks[0].jobData;
            s_NodeData = count > 1 ? blocks[1].jobData : nullptr;
            s_Context = context;
            // The update writes into the node's job data, as a parameter update would.
            if (count > 1)
                *static_cast<int*>(blocks[1].jobData) = *static_cast<int*>(blocks[0].jobData);
        }
        // The Graph constructor calls this, so a test starts from zero; a test that loops over
        // several updates has to call it again for each round.
        static void Reset()
        {
            s_Calls = 0;
            s_BlockCount = 0;
            s_UpdateData = s_NodeData = s_Context = nullptr;
        }
    };
    int UpdateSeen::s_Calls = 0;
    int UpdateSeen::s_BlockCount = 0;
    void* UpdateSeen::s_UpdateData = nullptr;
    void* UpdateSeen::s_NodeData = nullptr;
    void* UpdateSeen::s_Context = nullptr;

    // A heap block, not the address of a local, because the data changes hands: the tests pass it
    // on as job, update or event data and do not free it themselves.
    void* AudioInt(int value)
    {
        int* p = static_cast<int*>(ZELTO_MALLOC(kMemAudio, sizeof(int)));
        *p = value;
        return p;
    }

    struct Graph
    {
        Graph() : handle(DSPGraphFactory::Get().Create()), graph(DSPGraphFactory::Get().Resolve(handle))
        {
            UpdateSeen::Reset();
            // nodeReflection gets no entry; it serves as the job type that the node was created
            // with and that an update has to name.
            updateReflection.compiledEntries[0] = &UpdateSeen::Entry;
        }
        // The body runs before the members are destroyed, so nodes and queued commands released
        // here can still point to the two reflection records.
        ~Graph() { DSPGraphFactory::Get().Release(handle); }
        DSPCommandGraph* operator->() const { return graph; }

        // The job data starts at 0, so another value read through NodeValue shows that an update
        // has run.
        DSPNodeHandle MakeNode()
        {
            const DSPNodeHandle node = graph->m_HandleFreeList->AllocateHandle();
            const DSPCommandBlockHandle block = graph->CreateCommandBlock();
            graph->QueueCommand(block, kCreateDSPNodeCommand,
                                CreateDSPNodeCommand{node, &nodeReflection, AudioInt(0), nullptr, 0, nullptr, 0, nullptr});
            graph->CompleteCommandBlock(block);
            graph->ProcessCommandQueue();
            return node;
        }
        // claimedNodeReflection is the job type the update says the node has. Null means the true
        // one; a different record makes the graph refuse the update.
        void Update(const DSPNodeHandle& node, const DSPNodeUpdateRequestHandle& request, int value, JobFence fence = JobFence(),
                    const JobReflectionData* claimedNodeReflection = nullptr)
        {
            const DSPCommandBlockHandle block = graph->CreateCommandBlock();
            graph->QueueCommand(block, kUpdateJobCommand,
                                UpdateJobCommand{node, request, fence, AudioInt(value), &updateReflection,
                                                 claimedNodeReflection != nullptr ? claimedNodeReflection : &nodeReflection});
            graph->CompleteCommandBlock(block);
            graph->ProcessCommandQueue();
        }
        // The node has to be live: a stale handle resolves to -1, which is no index into m_Nodes.
        int NodeValue(const DSPNodeHandle& node) const { return *static_cast<int*>(graph->m_Nodes[size_t(graph->ResolveNode(node))].jobData); }

        AudioHandle handle;
        DSPCommandGraph* graph;
        JobReflectionData nodeReflection;
        JobReflectionData updateReflection;
    };

    // Runs the test with the job system the engine starts.
    struct JobSystemScope
    {
        JobSystemScope()
        {
            // A job system that is already running is used as it is. owns records whether this
            // scope started it, so the destructor does not shut down one that others still need.
            if (GetJobQueue() == nullptr)
            {
                JobSystem::CreateJobSystem();
                owns = true;
            }
        }
        ~JobSystemScope()
        {
            if (owns)
            {
                // The worker threads are stopped before the job system they work for is destroyed.
                JobSystem::ShutdownJobThreads();
                JobSystem::DestroyJobSystem();
            }
        }
        bool owns = false;
    };

    TEST(DSPGraphUpdateJobs, AnUpdateRunsWithBothBlocksCompletesItsFenceAndCallsBackWithItsRequest)
    {
        JobSystemScope jobs;
        RecordingScriptBackend script;
        // The size of the struct the delegate receives, because the passed request handle is
        // copied back out of the recorded bytes further down.
        script.structBytes = sizeof(DSPNodeUpdateRequestHandle);
        Graph g;
        const DSPNodeHandle node = g.MakeNode();
        // Script handle 3 is the callback; the backend records the call under the matching
        // Object(3).
        const DSPNodeUpdateRequestHandle request = g->CreateUpdateRequest(RecordingScriptBackend::Handle(3));
        // A manual fence stays open until something completes it, so finding it done after the
        // update shows that the run did that.
        JobFence fence = GetJobQueue()->CreateManualJobFence();
        ASSERT_FALSE(IsFenceDone(fence));
        g.Update(node, request, 42, fence);

        EXPECT_EQ(1, UpdateSeen::s_Calls);
        EXPECT_EQ(2, UpdateSeen::s_BlockCount);
        EXPECT_EQ(&g->m_Nodes[size_t(g->ResolveNode(node))], UpdateSeen::s_Context) << "the node is the context";
        // The 42 arrived through the entry, which copies the update's int over the node's.
        EXPECT_EQ(42, g.NodeValue(node));
        EXPECT_TRUE(IsFenceDone(fence)) << "completed after the run";
        EXPECT_TRUE(script.Calls().empty()) << "the result waits for the main-thread update";

        g->MainThreadUpdate(false);
        // The request outlives its callback, so the update data can still be read until
        // DisposeUpdateRequest.
        const DSPNodeUpdateRequest* r = g->GetUpdateRequest(request);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(UpdateSeen::s_UpdateData, r->updateData) << "the request holds the update data";
        EXPECT_EQ(0, r->notRun);
        const auto calls = script.Calls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(RecordingScriptBackend::Object(3), calls[0].target);
        EXPECT_EQ("Invoke", calls[0].method);
        ASSERT_EQ(1u, calls[0].arguments.size());
        DSPNodeUpdateRequestHandle passed;
        std::memcpy(&passed, calls[0].arguments[0].bytes, sizeof(passed));
        EXPECT_EQ(request.m_Node, passed.m_Node);
        EXPECT_EQ(request.m_Version, passed.m_Version);

        g->DisposeUpdateRequest(request);
        EXPECT_EQ(nullptr, g->GetUpdateRequest(request));
        ASSERT_EQ(1u, script.freed.size()) << "the callback's handle is released with the request";
        EXPECT_EQ(RecordingScriptBackend::Handle(3), script.freed[0]);
    }

    TEST(DSPGraphUpdateJobs, AnUpdateThatCannotRunIsReportedAsNotRun)
    {
        JobSystemScope jobs;
        RecordingScriptBackend script;
        Graph g;
        const DSPNodeHandle node = g.MakeNode();
        // Nothing is filled in: being a different record from the node's is enough for the update
        // to be refused.
        JobReflectionData otherType;
        const struct
        {
            const char* name;
            bool staleNode;
            const JobReflectionData* claimed;
            const char* error;
        } cases[] = {
            {"another job type", false, &otherType, "DSPNode passed to UpdateAudioJob does not match generic signature of method"},
            {"a destroyed node", true, nullptr, "Invalid DSP node handle when updating DSPNode job"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            UpdateSeen::Reset();
            DSPNodeHandle target = node;
            if (c.staleNode)
            {
                // This row destroys a node of its own, so the shared one is still there for the
                // other row and for the last check.
                target = g.MakeNode();
                const DSPCommandBlockHandle block = g->CreateCommandBlock();
                g->QueueCommand(block, kDestroyNodeCommand, DestroyNodeCommand{target});
                g->CompleteCommandBlock(block);
                g->ProcessCommandQueue();
                g->MainThreadUpdate(false);
            }
            const DSPNodeUpdateRequestHandle request = g->CreateUpdateRequest(RecordingScriptBackend::Handle(1));
            JobFence fence = GetJobQueue()->CreateManualJobFence();
            // Capture starts after the row's setup, so the refusal must account for the one line
            // expected below.
            ScopedLogCapture log;
            g.Update(target, request, 7, fence, c.claimed);
            EXPECT_EQ(0, UpdateSeen::s_Calls);
            EXPECT_FALSE(IsFenceDone(fence)) << "only a run completes the fence";
            ASSERT_EQ(1u, log.GetLines().size());
            EXPECT_NE(std::string::npos, log.GetLines()[0].find(c.error));
            // A refused update goes through the main-thread pass as well. The request then carries
            // notRun = 1, where a completed run leaves 0, so the callback's receiver can tell the
            // two apart.
            g->MainThreadUpdate(false);
            const DSPNodeUpdateRequest* r = g->GetUpdateRequest(request);
            ASSERT_NE(nullptr, r);
            EXPECT_EQ(1, r->notRun);
            EXPECT_EQ(7, *static_cast<int*>(r->updateData)) << "the data still comes back";
            g->DisposeUpdateRequest(request);
            // The refused update left the fence open, so the test completes it by hand.
            CompleteManualJobFence(fence);
        }
        // Both updates were refused, so the node still has the 0 that MakeNode stored.
        EXPECT_EQ(0, g.NodeValue(node));
    }

    TEST(DSPGraphUpdateJobs, AResultWithoutARequestIsFreedAndAClearDropsPendingResultsAndEvents)
    {
        JobSystemScope jobs;
        RecordingScriptBackend script;
        Graph g;
        const DSPNodeHandle node = g.MakeNode();
        // No request: the update data goes at once (the leak checker would see it otherwise).
        g.Update(node, DSPNodeUpdateRequestHandle(), 5);
        EXPECT_EQ(1, UpdateSeen::s_Calls);
        // Having no request affects the result alone; the job itself still runs and changes the
        // node.
        EXPECT_EQ(5, g.NodeValue(node));

        const DSPNodeUpdateRequestHandle request = g->CreateUpdateRequest(RecordingScriptBackend::Handle(2));
        // The job runs here, but its result stays pending because no main-thread update follows.
        g.Update(node, request, 6);
        g->GetEventDispatcher().AddHandler(9, RecordingScriptBackend::Handle(4));
        g->PostNodeEvent(node, 9, AudioInt(1));
        ScopedLogCapture log;
        // Two things are waiting at this point, the result of the second update and the posted
        // event. The message counts them together as node events, hence the 2.
        g->Clear();
        EXPECT_TRUE(script.Calls().empty()) << "no delegate runs while the graph is cleared";
        EXPECT_EQ(nullptr, g->GetUpdateRequest(request)) << "the clear disposed the request";
        EXPECT_TRUE(log.Contains("DSPGraph ignored 2 node events while clearing."));
        EXPECT_EQ(0u, g->GetEventDispatcher().GetHandlerCount());
    }

    TEST(DSPNodeEvents, DelegatesOfTheKeyRunInRegistrationOrderWithTheNodeAndTheData)
    {
        RecordingScriptBackend script;
        script.structBytes = sizeof(DSPNodeEventNode);
        Graph g;
        const DSPNodeHandle node = g.MakeNode();
        DSPNodeEventDispatcher& events = g->GetEventDispatcher();
        // Keys 7, 8 and 7 are registered with handles 5, 6 and 7, so event 7 should reach handles
        // 5 and 7 and pass by 6. The return value names this one registration for the removal
        // below.
        const uint32_t first = events.AddHandler(7, RecordingScriptBackend::Handle(5));
        events.AddHandler(8, RecordingScriptBackend::Handle(6));
        events.AddHandler(7, RecordingScriptBackend::Handle(7));
        script.throwingTargets.insert(RecordingScriptBackend::Object(5));
        void* data = AudioInt(11);
        g->PostNodeEvent(node, 7, data);
        g->MainThreadUpdate(false);

        auto calls = script.Calls();
        ASSERT_EQ(2u, calls.size()) << "only the key's delegates";
        EXPECT_EQ(RecordingScriptBackend::Object(5), calls[0].target);
        EXPECT_EQ(RecordingScriptBackend::Object(7), calls[1].target) << "a throwing delegate does not stop the next";
        EXPECT_EQ(1, script.loggedExceptions);
        ASSERT_EQ(2u, calls[1].arguments.size());
        DSPNodeEventNode value;
        std::memcpy(&value, calls[1].arguments[0].bytes, sizeof(value));
        EXPECT_EQ(node.m_Node, value.node.m_Node);
        EXPECT_EQ(node.m_Version, value.node.m_Version);
        EXPECT_EQ(g.handle.m_Node, value.graph.m_Node);
        // The second argument is the data pointer itself as an integer, not a copy of the int it
        // points to.
        EXPECT_EQ(reinterpret_cast<int64_t>(data), calls[1].arguments[1].value);

        EXPECT_TRUE(events.RemoveTypeHandler(first));
        EXPECT_FALSE(events.RemoveTypeHandler(first)) << "one registration is removed once";
        ASSERT_EQ(1u, script.freed.size());
        EXPECT_EQ(RecordingScriptBackend::Handle(5), script.freed[0]);
        // Null data is allowed, and the remaining delegate is still called.
        g->PostNodeEvent(node, 7, nullptr);
        g->MainThreadUpdate(false);
        calls = script.Calls();
        // The record runs on across events: indices 0 and 1 belong to the first event, index 2 to
        // this one.
        ASSERT_EQ(3u, calls.size());
        EXPECT_EQ(RecordingScriptBackend::Object(7), calls[2].target);

        // An event of a node that is gone reaches no one.
        const DSPCommandBlockHandle block = g->CreateCommandBlock();
        g->QueueCommand(block, kDestroyNodeCommand, DestroyNodeCommand{node});
        g->CompleteCommandBlock(block);
        g->ProcessCommandQueue();
        g->PostNodeEvent(node, 7, AudioInt(3));
        g->MainThreadUpdate(false);
        // Still 3: two calls from the first event and one from the second.
        EXPECT_EQ(3u, script.Calls().size());
    }

    // Counts calls whose operation is 2, the number a node's disposal carries, so a call made for
    // another purpose would not be counted.
    struct DisposeCount
    {
        static int s_Disposed;
        static void Entry(JobDataBlock*, int, void*, void* operation, void*, int)
        {
            if (reinterpret_cast<intptr_t>(operation) == 2)
                ++s_Disposed;
        }
    };
    int DisposeCount::s_Disposed = 0;

    // Leaves several kinds of state behind when the graph goes: connected nodes, a request, a
    // delegate, a posted event, a completed block not yet applied and a block still open.
    TEST(DSPGraphRelease, NothingIsLeftAfterAGraphWithNodesRequestsAndQueuedWorkIsReleased)
    {
        RecordingScriptBackend script;
        DisposeCount::s_Disposed = 0;
        JobReflectionData reflection;
        reflection.compiledEntries[0] = &DisposeCount::Entry;
        // Declared outside the inner scope to catch the lines written while the graph is released.
        // script and reflection stand outside for the same reason: the release still uses them.
        ScopedLogCapture log;
        {
            Graph g;
            DSPNodeHandle nodes[3];
            for (DSPNodeHandle& node : nodes)
            {
                ResourceContextNode* context = ZELTO_NEW(ResourceContextNode, kMemAudio)();
                {
                    // Makes the node's context current for this one allocation and then restores
                    // the previous one. The entry frees nothing, so each node leaks one allocation
                    // and the message says 1 per node, not 3 in total.
                    ResourceContextScope scope(context);
                    AllocateInResourceContext(16);  // what the job would have freed at disposal
                }
                node = g->m_HandleFreeList->AllocateHandle();
                const DSPCommandBlockHandle block = g->CreateCommandBlock();
                g->QueueCommand(block, kCreateDSPNodeCommand, CreateDSPNodeCommand{node, &reflection, AudioInt(0), nullptr, 0, nullptr, 0, context});
                g->QueueCommand(block, kAddPortCommand, AddPortCommand{node, {2, 0}, 1});
                g->QueueCommand(block, kAddPortCommand, AddPortCommand{node, {2, 0}, 0});
                g->CompleteCommandBlock(block);
            }
            // Applies the three blocks queued by the loop in one call.
            g->ProcessCommandQueue();
            const DSPCommandBlockHandle connect = g->CreateCommandBlock();
            g->QueueCommand(connect, kConnectCommand, ConnectCommand{g->m_HandleFreeList->AllocateHandle(), nodes[0], 0, nodes[1], 0});
            g->CompleteCommandBlock(connect);
            g->ProcessCommandQueue();
            g->CreateUpdateRequest(RecordingScriptBackend::Handle(8));  // never disposed by the script side
            g->GetEventDispatcher().AddHandler(1, RecordingScriptBackend::Handle(9));
            // The key has a delegate, so the absence of calls at the end shows that releasing a
            // graph does not deliver pending events.
            g->PostNodeEvent(nodes[2], 1, AudioInt(2));
            // Still queued when the graph goes.
            const DSPCommandBlockHandle late = g->CreateCommandBlock();
            // Names the record these nodes were created with, not g.nodeReflection, so the update
            // would not be refused for its job type.
            g->QueueCommand(late, kUpdateJobCommand, UpdateJobCommand{nodes[0], DSPNodeUpdateRequestHandle(), JobFence(), AudioInt(3), &g.updateReflection, &reflection});
            g->CompleteCommandBlock(late);
            g->CreateCommandBlock();  // opened, never completed
        }
        EXPECT_EQ(3, DisposeCount::s_Disposed) << "every node's job is disposed";
        EXPECT_TRUE(log.Contains("Destroyed 3 DSPNodes that were not cleaned up."));
        EXPECT_TRUE(log.Contains("1 leaked DSP node allocations"));
        // These are script handles 8 and 9.
        EXPECT_EQ(2u, script.freed.size()) << "the request's callback and the delegate are released";
        EXPECT_TRUE(script.Calls().empty());
        // The leak checker of the sanitized build sees anything else.
    }

    TEST(DSPGraphSync, ClearingWaitsForTheExecutionScheduledOnTheRootFence)
    {
        JobSystemScope jobs;
        Graph g;
        // Static because the job is a plain function pointer and its lambda captures nothing. The
        // store on the next line resets it, as a static's initialiser would not run again if the
        // test were repeated.
        static std::atomic<int> s_Executed;
        s_Executed = 0;
        // Scheduled on the graph's own execution fence, so waiting for that fence means waiting
        // for this lambda.
        ScheduleJobInternal(
            g->GetExecutionFence(),
            [](void*) {
                // The delay keeps the job unfinished while Clear starts; a Clear that did not wait
                // would leave s_Executed at 0 for the check.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                s_Executed.store(1);
            },
            nullptr);
        ASSERT_FALSE(g->GetExecutionFence().IsNull());
        g->Clear();
        EXPECT_EQ(1, s_Executed.load()) << "the clear waited for the execution";
        EXPECT_TRUE(g->GetExecutionFence().IsNull()) << "and cleared the fence";
        g->Sync();  // nothing scheduled: returns at once
    }

    // ---- output hooks: the flush semaphore and the engine events ------------------------------

    struct CountingJob
    {
        // Atomic because the flush test works on the manager from a second thread as well.
        static std::atomic<int> s_Disposed;
        static void Entry(JobDataBlock*, int, void*, void* operation, void*, int)
        {
            // Output jobs are disposed with operation 3, where the graph's nodes use 2.
            if (reinterpret_cast<intptr_t>(operation) == 3)
                s_Disposed.fetch_add(1);
        }
    };
    std::atomic<int> CountingJob::s_Disposed{0};

    TEST(AudioOutputHookFlush, WithoutInlineProcessingWaitForFlushSleepsUntilAnotherThreadHasFlushed)
    {
        AudioOutputHookManager manager;
        JobReflectionData reflection;
        reflection.compiledEntries[0] = &CountingJob::Entry;
        CountingJob::s_Disposed = 0;
        for (int i = 0; i < 3; ++i)
            manager.RequestAddJob(manager.CreateJobHandle(), &reflection, AudioInt(i));
        // Turns the three add requests into jobs before inline processing is switched off; after
        // that WaitForFlush depends on another thread.
        manager.FlushAddRemoveQueue();
        manager.SetProcessInline(false);

        // The second round shows that the wait blocks again after it has been woken once; a signal
        // left over from the first would let it return before flushed is set.
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            std::atomic<bool> flushed{false};
            std::thread audio([&] {
                // The audio side drains the requests some time later.
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                // Set before the flush: the flush is what wakes the waiting thread, so in the
                // other order that thread could read flushed while it is still false.
                flushed.store(true);
                manager.FlushAddRemoveQueue();
            });
            // Sleeps until the other thread flushes, so that thread has to be started first or the
            // test would hang.
            manager.WaitForFlush();
            EXPECT_TRUE(flushed.load()) << "returned only after the flush request was processed";
            // Joined before the job list is read, so the other thread is done with it.
            audio.join();
            for (const AudioOutputJob& job : manager.GetJobs())
                EXPECT_EQ(nullptr, job.reflection) << "every job was queued for removal";
        }
        // The count is read after Update and is 3, not 6, because the second round found no jobs
        // left to dispose.
        manager.Update();
        EXPECT_EQ(3, CountingJob::s_Disposed.load());
        // No audio thread is left to flush for the manager, so inline processing is turned back on
        // before it is destroyed.
        manager.SetProcessInline(true);
    }

    TEST(AudioOutputHookFlush, EachManagerClearsTheDefaultOutputOnTheFourEngineEvents)
    {
        GlobalCallbacks& callbacks = GlobalCallbacks::Get();
        CallbackArray* arrays[] = {&moduleevents::ExitPlayModeAfterOnEnableInEditMode(), &callbacks.beforeScriptDomainReload,
                                   &callbacks.enteringPlayMode, &moduleevents::ExitingPlayMode()};
        // The counts are compared with those from before, since other code may have callbacks
        // registered on the same events.
        uint32_t before[4];
        for (int i = 0; i < 4; ++i)
            before[i] = arrays[i]->GetNumRegistered();
        {
            // Construction alone must add one callback to each of the four arrays, and leaving the
            // scope must take it away again; a callback left behind would outlive its manager.
            AudioOutputHookManager manager;
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(before[i] + 1, arrays[i]->GetNumRegistered()) << i;
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(before[i], arrays[i]->GetNumRegistered()) << "gone with the manager " << i;

        // What the events run: the default output's jobs are disposed.
        AudioOutputHookManager& output = AudioOutputHookManager::GetDefault();
        JobReflectionData reflection;
        reflection.compiledEntries[0] = &CountingJob::Entry;
        CountingJob::s_Disposed = 0;
        output.RequestAddJob(output.CreateJobHandle(), &reflection, AudioInt(1));
        output.FlushAddRemoveQueue();
        // Called directly instead of firing the events. The default output is shared by the whole
        // process, so the job added here has to be gone when the test ends.
        AudioOutputHookManager::ClearDefaultOutput();
        EXPECT_EQ(1, CountingJob::s_Disposed.load());
    }
}
