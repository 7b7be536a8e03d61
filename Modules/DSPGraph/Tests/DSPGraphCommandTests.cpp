/*
 * Tests the command side of a DSP graph: work is recorded into command blocks, and a completed
 * block takes effect when ProcessCommandQueue runs. ScopedGraph takes a graph from the factory or
 * drives one the test owns, and its helpers push a block through that whole path, so the graph is
 * up to date when they return. On top of that the tests check queue order across threads, the log
 * lines of refused commands, disposal of node jobs during MainThreadUpdate, and the ownership of
 * providers and graph handles. Log capture starts after the setup, so the lines seen belong to the
 * commands under test.
 */
#include "Modules/DSPGraph/Public/DSPGraphCommands.h"
#include "Runtime/Jobs/JobReflectionData.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace DSPGraphCommandTestsFile
{
    // A graph from the factory for the scope of a test.
    struct ScopedGraph
    {
        // Members are initialised in declaration order, so handle has to stay declared before
        // graph; the other way round Resolve would read a handle that is not set yet.
        ScopedGraph() : handle(DSPGraphFactory::Get().Create()), graph(DSPGraphFactory::Get().Resolve(handle)) {}
        // Drives a graph someone else releases.
        explicit ScopedGraph(DSPCommandGraph* other) : graph(other) {}
        // A graph passed in from outside leaves handle unset, so this Release names no graph and
        // the owner still has to release it.
        ~ScopedGraph() { DSPGraphFactory::Get().Release(handle); }
        DSPCommandGraph* operator->() const { return graph; }

        // Creates a node through a command block; its handle.
        DSPNodeHandle MakeNode(const JobReflectionData* reflection = nullptr, void* jobData = nullptr,
                               ResourceContextNode* context = nullptr, int32_t parameters = 0)
        {
            // Four descriptions are available, so parameters may be 0 to 4; a larger count would
            // read past the array.
            static const DSPParameterDescription kParams[4] = {{{0, 0}, 0.0f}, {{0, 0}, 0.0f}, {{0, 0}, 0.0f}, {{0, 0}, 0.0f}};
            // The slot starts with no entries, which is why the provider test below passes -1 to
            // add one instead of index 0.
            static const DSPSampleProviderSlotDescription kSlots[1] = {{1, 0}};
            // The handle is allocated before the node exists, so the port commands in the same
            // block can already name it. It resolves to an index once the create command has been
            // applied.
            const DSPNodeHandle node = graph->m_HandleFreeList->AllocateHandle();
            const DSPCommandBlockHandle block = graph->CreateCommandBlock();
            graph->QueueCommand(block, kCreateDSPNodeCommand,
                                CreateDSPNodeCommand{node, reflection, jobData, kParams, parameters, kSlots, 1, context});
            // The two port commands differ in the last field and give the node one port on each
            // side; Connect relies on port 0 being there at both ends.
            graph->QueueCommand(block, kAddPortCommand, AddPortCommand{node, {2, 0}, 1});
            graph->QueueCommand(block, kAddPortCommand, AddPortCommand{node, {2, 0}, 0});
            graph->CompleteCommandBlock(block);
            graph->ProcessCommandQueue();
            return node;
        }
        // Returns the handle even when the connect was refused or dropped, so the caller has to
        // resolve it to learn whether the connection exists; -1 means it does not.
        DSPConnectionHandle Connect(const DSPNodeHandle& from, const DSPNodeHandle& to)
        {
            const DSPConnectionHandle c = graph->m_HandleFreeList->AllocateHandle();
            const DSPCommandBlockHandle block = graph->CreateCommandBlock();
            graph->QueueCommand(block, kConnectCommand, ConnectCommand{c, from, 0, to, 0});
            graph->CompleteCommandBlock(block);
            graph->ProcessCommandQueue();
            return c;
        }

        AudioHandle handle;
        DSPCommandGraph* graph;
    };

    // One thread fills blocks while another applies them, and the outcome must equal a sequential
    // run. The clock doubles as a sequence number: it rises by one per key across the blocks, so a
    // lost, repeated or reordered command shows up in the finished key list.
    TEST(DSPGraphCommands, BlocksOfAnyLengthApplyInOrderFromAnotherThread)
    {
        ScopedGraph g;
        const DSPNodeHandle node = g.MakeNode(nullptr, nullptr, nullptr, 1);
        ASSERT_GE(g->ResolveNode(node), 1);
        std::atomic<bool> stop{false};
        std::thread executing([&] {
            while (!stop.load())
                g->ProcessCommandQueue();
        });
        ScopedLogCapture log;
        uint64_t clock = 0;
        // b % 12 gives 1 to 12 keys: b = 7 makes 8, b = 12 starts again at 1. Sixteen full rounds
        // of 78 keys and a last run of 1 to 8 (36 keys) leave the clock at 1284.
        for (int b = 0; b < 200; ++b)
        {
            const DSPCommandBlockHandle block = g->CreateCommandBlock();
            const int commands = 1 + b % 12;  // 8 fit the block's own storage, more move to the heap
            // A braced list is evaluated left to right, so ++clock happens before float(clock) and
            // the key's value equals its own clock. Numbers this small are exact in a float.
            for (int i = 0; i < commands; ++i)
                g->QueueCommand(block, kAddParameterKeyCommand, AddParameterKeyCommand{node, nullptr, 0, ++clock, float(clock), 0});
            g->QueueCommand(block, kUnusedCommand12);  // no effect
            g->CompleteCommandBlock(block);
            EXPECT_FALSE(block.IsValid()) << "a completed block's handle is stale";
        }
        stop.store(true);
        // The thread can see stop before it has taken the last blocks, so the rest is applied
        // after the join. Joining first keeps two threads from executing the queue at once.
        executing.join();
        g->ProcessCommandQueue();
        EXPECT_TRUE(log.GetLines().empty()) << "a key out of order would have been refused";
        const DSPParameter& p = g->m_Nodes[size_t(g->ResolveNode(node))].parameters[0];
        uint64_t expected = 0;
        for (int32_t k = p.firstKey; k != -1; k = g->m_ParameterKeys[size_t(k)].next)
        {
            ASSERT_EQ(g->m_ParameterKeys[size_t(k)].dspClock, ++expected);
            ASSERT_EQ(g->m_ParameterKeys[size_t(k)].value[0], float(expected));
        }
        // The loop alone would also pass on a list that ends early, so the number of keys found is
        // compared too.
        EXPECT_EQ(expected, clock) << "every command, once";
    }

    // The refused commands below use a handle that names nothing, either stale (its node was
    // destroyed) or dropped (its connect was ignored), or ask for a connection that does not
    // exist.
    TEST(DSPGraphCommands, StaleHandlesAreDroppedOrReportedAsTheProtocolSays)
    {
        ScopedGraph g;
        const DSPNodeHandle a = g.MakeNode(), b = g.MakeNode();
        const DSPNodeHandle stale = g.MakeNode();
        const DSPCommandBlockHandle kill = g->CreateCommandBlock();
        g->QueueCommand(kill, kDestroyNodeCommand, DestroyNodeCommand{stale});
        g->CompleteCommandBlock(kill);
        g->ProcessCommandQueue();
        // Destroying a node has a part on the executing side and a part on the main thread; both
        // have run before the handle is checked.
        g->MainThreadUpdate(false);
        ASSERT_EQ(g->ResolveNode(stale), -1);

        ScopedLogCapture log;
        const DSPConnectionHandle dropped = g.Connect(a, stale);
        EXPECT_TRUE(log.GetLines().empty()) << "a connect with a stale node is dropped silently";
        EXPECT_EQ(g->ResolveConnection(dropped), -1);
        const DSPConnectionHandle ab = g.Connect(a, b);
        EXPECT_GE(g->ResolveConnection(ab), 0);

        struct Case
        {
            DSPGraphCommandType type;
            const char* error;
        };
        // The command type is also the key of the switch below. A new row needs its own case
        // there, because the default builds an attenuation key command and would queue it under
        // the wrong type.
        const Case cases[] = {
            {kDisconnectByPortsCommand, "DisconnectNodes failed to do disconnection"},
            {kSetParameterCommand, "Invalid DSP node handle when updating DSPNode parameter keys"},
            {kDestroyNodeCommand, "Invalid DSP node handle when trying to destroy it"},
            {kAddPortCommand, "Invalid DSP node handle trying to add ports"},
            {kRemoveSampleProviderCommand, "Invalid DSP sample provider handle when trying to destroy it"},
            {kSetAttenuationCommand, "Invalid DSP connection handle when updating attenuation"},
            {kAddAttenuationKeyCommand, "Invalid DSP connection handle when updating attenuation keys"},
        };
        for (const Case& c : cases)
        {
            // The attenuation text is also the beginning of the attenuation key text, so a line
            // left from one row could satisfy another if the log were not cleared.
            log.Clear();
            const DSPCommandBlockHandle block = g->CreateCommandBlock();
            switch (c.type)
            {
                // The ends are swapped: a -> b exists but b -> a does not, so the lookup fails
                // although both node handles are live.
                case kDisconnectByPortsCommand: g->QueueCommand(block, c.type, DisconnectByPortsCommand{b, 0, a, 0}); break;
                case kSetParameterCommand: g->QueueCommand(block, c.type, SetParameterCommand{stale, nullptr, 0, 1.0f, 0}); break;
                case kDestroyNodeCommand: g->QueueCommand(block, c.type, DestroyNodeCommand{stale}); break;
                case kAddPortCommand: g->QueueCommand(block, c.type, AddPortCommand{stale, {1, 0}, 1}); break;
                case kRemoveSampleProviderCommand: g->QueueCommand(block, c.type, RemoveSampleProviderCommand{stale, 0, -1}); break;
                case kSetAttenuationCommand: g->QueueCommand(block, c.type, SetAttenuationCommand{dropped, {1, 1, 1, 1}, 0}); break;
                default: g->QueueCommand(block, c.type, AddAttenuationKeyCommand{dropped, 10, {1, 1, 1, 1}, 0}); break;
            }
            g->CompleteCommandBlock(block);
            g->ProcessCommandQueue();
            EXPECT_TRUE(log.Contains(c.error)) << c.error;
        }
        EXPECT_GE(g->ResolveConnection(ab), 0) << "nothing else changed";

        log.Clear();
        const DSPCommandBlockHandle block = g->CreateCommandBlock();
        // The same command as in the first row, now with the ends the right way round, finds ab
        // and removes it.
        g->QueueCommand(block, kDisconnectByPortsCommand, DisconnectByPortsCommand{a, 0, b, 0});
        g->CompleteCommandBlock(block);
        g->ProcessCommandQueue();
        EXPECT_TRUE(log.GetLines().empty());
        EXPECT_EQ(g->ResolveConnection(ab), -1);
    }

    // A fake job entry for disposal. The reflection data holds a plain function pointer, so the
    // entry reports through static members, which a test has to set before use.
    struct DisposeLog
    {
        static int s_Disposed;
        static int s_LeaveBehind;
        static void Entry(JobDataBlock* blocks, int count, void* context, void* operation, void*, int)
        {
            // A failed ASSERT returns from Entry alone, before the counter is raised, so the count
            // checked in the test fails as well.
            ASSERT_EQ(count, 1);
            ASSERT_NE(blocks[0].jobData, nullptr);
            EXPECT_EQ(reinterpret_cast<intptr_t>(operation), 2);
            EXPECT_EQ(GetCurrentResourceContext(), context) << "the node's context is current";
            ++s_Disposed;
            // The pointers are dropped on purpose: each pass leaves one allocation in the node's
            // context, and the leak message has to report that number.
            for (int i = 0; i < s_LeaveBehind; ++i)
                AllocateInResourceContext(16);
        }
    };
    int DisposeLog::s_Disposed = 0;
    int DisposeLog::s_LeaveBehind = 0;

    TEST(DSPGraphCommands, ADestroyedNodesJobIsDisposedOnTheMainThreadAndItsLeaksCounted)
    {
        ScopedGraph g;
        JobReflectionData reflection;
        reflection.compiledEntries[0] = &DisposeLog::Entry;
        DisposeLog::s_Disposed = 0;
        DisposeLog::s_LeaveBehind = 3;
        // The context and the job data are handed over with the create command; the test does not
        // free them itself after the node is destroyed.
        ResourceContextNode* context = ZELTO_NEW(ResourceContextNode, kMemAudio)();
        void* jobData = ZELTO_MALLOC(kMemAudio, 32);
        const DSPNodeHandle node = g.MakeNode(&reflection, jobData, context);
        const DSPCommandBlockHandle block = g->CreateCommandBlock();
        g->QueueCommand(block, kDestroyNodeCommand, DestroyNodeCommand{node});
        g->CompleteCommandBlock(block);
        g->ProcessCommandQueue();
        EXPECT_EQ(DisposeLog::s_Disposed, 0) << "disposal is the main thread's";
        ScopedLogCapture log;
        g->MainThreadUpdate(false);
        EXPECT_EQ(DisposeLog::s_Disposed, 1);
        EXPECT_TRUE(log.Contains("3 leaked DSP node allocations"));
        EXPECT_EQ(GetCurrentResourceContext(), nullptr) << "the previous context is back";
    }

    TEST(DSPGraphCommands, ClearingDestroysEveryNodeButTheRootAndReleaseTwiceDoesNothing)
    {
        AudioHandle handle = DSPGraphFactory::Get().Create();
        DSPCommandGraph* graph = DSPGraphFactory::Get().Resolve(handle);
        ASSERT_NE(graph, nullptr);
        // Taken while the new graph is already counted, so the first release must give live - 1
        // and the second must leave it there.
        const size_t live = DSPGraphFactory::Get().GetLiveGraphCount();
        const uint32_t providerId = AudioSampleProvider::Create(1, 100);
        AudioSampleProvider::Handle provider;
        AudioSampleProvider::Acquire(providerId, provider);
        {
            ScopedGraph scoped(graph);
            const DSPNodeHandle a = scoped.MakeNode(), b = scoped.MakeNode();
            scoped.Connect(a, b);
            const DSPCommandBlockHandle block = graph->CreateCommandBlock();
            graph->QueueCommand(block, kSetSampleProviderCommand, SetSampleProviderCommand{a, provider, 0, -1, 1, 1});
            graph->CompleteCommandBlock(block);
            graph->ProcessCommandQueue();
            EXPECT_EQ(provider->GetRefCount(), 3) << "registry, ours, the node's";
        }
        ScopedLogCapture log;
        graph->Clear();  // queues the destruction; the executing side applies it
        graph->ProcessCommandQueue();
        // The 2 are a and b; the root at index 0 is not counted.
        EXPECT_TRUE(log.Contains("Destroyed 2 DSPNodes that were not cleaned up. Memory leak may result."));
        EXPECT_FALSE(graph->m_Nodes[0].IsFree());
        AudioSampleProvider::Handle probe;
        EXPECT_FALSE(AudioSampleProvider::Acquire(providerId, probe)) << "the graph owned it";
        // The registry and the node have let go, 3 - 2 = 1, so the provider lives on through our
        // handle until its Release.
        EXPECT_EQ(provider->GetRefCount(), 1);
        provider.Release();

        DSPGraphFactory::Get().Release(handle);
        EXPECT_EQ(DSPGraphFactory::Get().GetLiveGraphCount(), live - 1);
        EXPECT_EQ(DSPGraphFactory::Get().Resolve(handle), nullptr);
        DSPGraphFactory::Get().Release(handle);
        EXPECT_EQ(DSPGraphFactory::Get().GetLiveGraphCount(), live - 1);
    }
}
