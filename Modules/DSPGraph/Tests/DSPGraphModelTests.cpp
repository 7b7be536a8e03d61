/*
 * Tests the graph's data model directly, without the command queue. Nodes, connections and
 * parameter keys sit in arrays addressed by index, and handles with a version number name nodes
 * and connections from outside. GraphFixture makes nodes with a stereo port each way and connects
 * them; the tests then look into the arrays to see that links, keys and slots agree after a
 * change. Refused operations have to leave those arrays as they were, while removed entries give
 * their slot back for reuse.
 */
#include "Modules/DSPGraph/Tests/DSPGraphTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace DSPGraphModelTestsFile
{
    using namespace dspgraph_test;

    TEST(DSPGraphModel, ConnectionsAreCheckedInOrderAndRefusalsChangeNothing)
    {
        GraphFixture f;
        // The root is created first and takes index 0, so a, b and c are 1, 2 and 3, the node
        // numbers that appear in the port errors below.
        const uint32_t root = f.Node(), a = f.Node(), b = f.Node(), c = f.Node();
        ASSERT_EQ(root, 0u);
        f.graph.AddPort(b, PortDescription{1, 0}, true);   // b input 1: mono
        f.graph.AddPort(c, PortDescription{2, 1}, true);   // c input 1: stereo, other format
        // 0xFFFFFFFF is the index of a refused connect; in that case the fixture puts the unused
        // handle back into its pool.
        ASSERT_NE(f.Connect(a, b), 0xFFFFFFFFu);
        ASSERT_NE(f.Connect(b, c), 0xFFFFFFFFu);
        struct Case
        {
            uint32_t from, to, outPort, inPort;
            const char* error;  // null: accepted
        };
        // The graph starts as a -> b -> c, so c -> a and c -> b would close a loop and a -> a is
        // one by itself. The row for input 1 of b reports the channel count, not a duplicate,
        // though a -> b exists on input 0. The accepted rows come last because they change the
        // graph the rows share.
        const Case cases[] = {
            {a, a, 0, 0, "Trying to connect two nodes that would result in a DSP cycle, aborting!"},
            {c, a, 0, 0, "Trying to connect two nodes that would result in a DSP cycle, aborting!"},
            {c, b, 0, 0, "Trying to connect two nodes that would result in a DSP cycle, aborting!"},
            {a, b, 0, 0, "Trying to make DSPNode connection that already exists, aborting!"},
            {a, b, 5, 0, "Invalid output port 5 on node 1"},
            {a, b, 0, 7, "Invalid input port 7 on node 2"},
            {a, b, 0, 1, "Input: 1 channel, format=0.\nOutput: 2 channels, format=0."},
            {a, c, 0, 1, "Input: 2 channels, format=1.\nOutput: 2 channels, format=0."},
            {a, c, 0, 0, nullptr},  // downstream, no loop
            {c, root, 0, 0, nullptr},
        };
        for (const Case& k : cases)
        {
            // Counted afresh for each row, since accepted rows add to the shared graph: 2
            // connections at the start, 3 and then 4 after the last two rows.
            const int before = f.ConnectionCount();
            ScopedLogCapture log;
            const uint32_t result = f.Connect(k.from, k.to, k.outPort, k.inPort);
            if (k.error == nullptr)
            {
                EXPECT_NE(result, 0xFFFFFFFFu) << k.from << "->" << k.to;
                EXPECT_EQ(f.ConnectionCount(), before + 1);
                EXPECT_TRUE(log.GetLines().empty());
            }
            else
            {
                EXPECT_EQ(result, 0xFFFFFFFFu) << k.error;
                EXPECT_EQ(f.ConnectionCount(), before) << k.error;
                EXPECT_TRUE(log.Contains(k.error)) << k.error;
            }
        }
    }

    // A connection sits in two lists at once, the outputs of its source and the inputs of its
    // target. Here ab lies behind ac in the first and behind cb in the second, so removing it
    // unlinks the tail of both.
    TEST(DSPGraphModel, DisconnectingUnlinksBothListsAndTheSlotStartsAfresh)
    {
        GraphFixture f;
        // Fills index 0, the root's place, so that a, b and c are ordinary nodes.
        f.Node();
        const uint32_t a = f.Node(), b = f.Node(), c = f.Node();
        const uint32_t ab = f.Connect(a, b);
        const uint32_t ac = f.Connect(a, c);
        const uint32_t cb = f.Connect(c, b);
        // The arguments run from the target to the source: node and input port first, then node
        // and output port, the same order as in ConnectDSPNode.
        EXPECT_EQ(FindConnectionIndex(b, 0, a, 0, f.graph.m_Connections, f.graph.m_Nodes), int32_t(ab));
        // New connections go to the front of both lists.
        EXPECT_EQ(f.graph.m_Nodes[a].firstOutputConnection, int32_t(ac));
        EXPECT_EQ(f.graph.m_Nodes[b].firstInputConnection, int32_t(cb));

        Connection& slot = f.graph.m_Connections[ab];
        // Built by hand from the slot's handle node and its current version, so the same handle
        // can be resolved before and after the disconnect.
        const DSPConnectionHandle handle{slot.handleNode, slot.handleNode->m_Version};
        const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        // Keys at clocks 100 and 200 give the disconnect something to return; without them the
        // pool check below would prove nothing.
        ASSERT_TRUE(AddParameterKeyInternal(slot.attenuation, f.graph.m_ParameterKeys, 100, half, false, 0));
        ASSERT_TRUE(AddParameterKeyInternal(slot.attenuation, f.graph.m_ParameterKeys, 200, half, true, 0));
        EXPECT_EQ(f.graph.ResolveConnection(handle), int32_t(ab));
        DisconnectConnection(int32_t(ab), f.graph.m_Connections, f.graph.m_Nodes, f.graph.m_ParameterKeys, f.handles);
        EXPECT_EQ(f.graph.ResolveConnection(handle), -1) << "the handle is stale";
        EXPECT_EQ(FindConnectionIndex(b, 0, a, 0, f.graph.m_Connections, f.graph.m_Nodes), -1);
        EXPECT_EQ(f.graph.m_Nodes[a].firstOutputConnection, int32_t(ac));
        // ac pointed to ab as its next output; -1 shows that it is now the end of the list.
        EXPECT_EQ(f.graph.m_Connections[ac].nextOutputConnection, -1);
        for (const DSPParameterKey& k : f.graph.m_ParameterKeys)
            EXPECT_EQ(k.inUse, 0) << "the keys went back to the pool";
        // -1 is what a failed lookup returns, so passing it on must be tolerated. The reuse of
        // slot ab afterwards shows that the free slots were left alone.
        DisconnectConnection(-1, f.graph.m_Connections, f.graph.m_Nodes, f.graph.m_ParameterKeys, f.handles);

        const uint32_t again = f.Connect(a, b);
        EXPECT_EQ(again, ab) << "the free slot is reused";
        // The old attenuation had keys at 0.5; the new connection in the same slot starts at 1
        // with an empty key list.
        EXPECT_EQ(f.graph.m_Connections[again].attenuation.value[0], 1.0f);
        EXPECT_EQ(f.graph.m_Connections[again].attenuation.firstKey, -1);
    }

    // b sits between a and c, while a -> c goes past it. Destroying b must therefore remove an
    // incoming and an outgoing connection and keep the third, with both neighbours' lists still
    // intact.
    TEST(DSPGraphModel, DestroyingANodeRemovesEveryConnectionAtEitherEnd)
    {
        GraphFixture f;
        f.Node();
        const uint32_t a = f.Node(), b = f.Node(), c = f.Node();
        f.Connect(a, b);
        f.Connect(b, c);
        f.Connect(a, c);
        const DSPNodeHandle handle = f.HandleOf(b);
        EXPECT_EQ(f.graph.ResolveNode(handle), int32_t(b));
        // A dummy entry makes the cache non-empty, so the check below shows that DestroyNode drops
        // the cached order.
        f.graph.m_NodeOrderCache.push_back(1);
        f.graph.DestroyNode(b);
        EXPECT_EQ(f.ConnectionCount(), 1) << "only a -> c is left";
        EXPECT_TRUE(f.graph.m_NodeOrderCache.empty());
        EXPECT_EQ(f.graph.ResolveNode(handle), -1);
        EXPECT_TRUE(f.graph.m_Nodes[b].IsFree());
        EXPECT_EQ(f.graph.m_Nodes[c].firstInputConnection, FindConnectionIndex(c, 0, a, 0, f.graph.m_Connections, f.graph.m_Nodes));
        EXPECT_EQ(f.Node(), b) << "the slot is reused";

        ScopedLogCapture log;
        // The node created inside the reuse check counts too: a, c and the new b make 3.
        EXPECT_EQ(f.graph.DestroyAllButRoot(), 3);
        EXPECT_TRUE(log.Contains("Destroyed 3 DSPNodes that were not cleaned up. Memory leak may result."));
        EXPECT_FALSE(f.graph.m_Nodes[0].IsFree()) << "the root stays";
        EXPECT_EQ(f.ConnectionCount(), 0);
    }

    TEST(DSPGraphModel, ParametersAndProviderSlotsStartFromTheirDescriptions)
    {
        GraphFixture f;
        const DSPParameterDescription params[2] = {{{0, 0}, 0.25f}, {{0, 0}, -3.0f}};
        // The first field tells an array (1) from a single slot (0), the second is the array's
        // size. {1, 3} gives 3 entries, {1, 0} none, {0, 0} one in spite of its size, and {1, -2}
        // none, as a negative size counts as empty.
        const DSPSampleProviderSlotDescription slots[4] = {{1, 3}, {1, 0}, {0, 0}, {1, -2}};
        const uint32_t n = f.Node(params, 2, slots, 4);
        const DSPNode& node = f.graph.m_Nodes[n];
        ASSERT_EQ(node.parameters.size(), 2u);
        // The description has one default, -3, which must be spread over the four lanes of the
        // value.
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(node.parameters[1].value[lane], -3.0f);
        EXPECT_EQ(node.parameters[0].firstKey, -1);
        ASSERT_EQ(node.providerSlots.size(), 4u);
        EXPECT_EQ(node.providerSlots[0].size(), 3u);
        EXPECT_EQ(node.providerSlots[1].size(), 0u);
        EXPECT_EQ(node.providerSlots[2].size(), 1u) << "a single slot has one entry";
        EXPECT_EQ(node.providerSlots[3].size(), 0u);
        EXPECT_EQ(node.outputPortWords.size(), 1u);
    }

    // Both providers sit in the same slot of the same node. Membership in m_OwnedProviderIds is
    // what decides which of them leaves the registry when the node goes.
    TEST(DSPGraphModel, ProvidersTheGraphOwnsLeaveTheRegistryWithTheirNode)
    {
        GraphFixture f;
        f.Node();
        const DSPSampleProviderSlotDescription slots[1] = {{1, 0}};
        const uint32_t n = f.Node(nullptr, 0, slots, 1);
        const uint32_t owned = AudioSampleProvider::Create(1, 100);
        const uint32_t shared = AudioSampleProvider::Create(1, 100);
        AudioSampleProvider::Handle ho, hs;
        AudioSampleProvider::Acquire(owned, ho);
        AudioSampleProvider::Acquire(shared, hs);
        {
            ScopedLogCapture log;
            EXPECT_FALSE(InsertDSPSampleProvider(f.graph.m_Nodes, n, ho, 0, 0)) << "an insert at the size is refused";
            EXPECT_TRUE(log.Contains("Trying to insert provider at index 0 in array of size 0"));
            EXPECT_FALSE(SetDSPSampleProvider(f.graph.m_Nodes, n, ho, 0, 0));
            EXPECT_TRUE(log.Contains("Trying to set provider at index 0 in array of size 0"));
        }
        // -1 appends, which makes the array one long. Index 0 is then in range, and the second
        // insert puts the shared provider in front of the owned one, so entry 0 is hs.
        EXPECT_TRUE(InsertDSPSampleProvider(f.graph.m_Nodes, n, ho, 0, -1));
        EXPECT_TRUE(InsertDSPSampleProvider(f.graph.m_Nodes, n, hs, 0, 0));
        f.graph.m_OwnedProviderIds.insert(owned);
        EXPECT_EQ(f.graph.m_Nodes[n].providerSlots[0][0].Get(), hs.Get());
        EXPECT_EQ(ho->GetRefCount(), 3) << "registry, our handle, the node";
        // Our handles go first, so afterwards the shared provider's count comes from the registry
        // and the probe alone: 2.
        ho.Release();
        hs.Release();
        f.graph.DestroyNode(n);
        AudioSampleProvider::Handle probe;
        EXPECT_FALSE(AudioSampleProvider::Acquire(owned, probe)) << "the owned one left the registry";
        EXPECT_TRUE(AudioSampleProvider::Acquire(shared, probe)) << "the other stays registered";
        EXPECT_EQ(probe->GetRefCount(), 2);
        probe.Release();
        // The shared provider outlives the node, so the test takes it out of the registry itself.
        EXPECT_TRUE(AudioSampleProvider::Remove(shared));
        EXPECT_TRUE(f.graph.m_OwnedProviderIds.empty());
    }

    TEST(DSPGraphModel, HandleNodesAreReusedWithANewVersion)
    {
        ConcurrentFreeList<AudioHandleNode> handles(2, kMemAudio);
        AudioHandle a = handles.AllocateHandle();
        EXPECT_FALSE(a.IsValid()) << "names nothing yet";
        // Writing the index into the node is what makes the handle name something; here the test
        // does it in place of a graph.
        a.m_Node->m_Index = 4;
        EXPECT_EQ(a.Resolve(), 4);
        a.Invalidate();
        EXPECT_EQ(a.Resolve(), -1);
        handles.Free(a.m_Node);
        AudioHandle b = handles.AllocateHandle();
        EXPECT_EQ(b.m_Node, a.m_Node);
        EXPECT_EQ(b.m_Version, a.m_Version + 1);
        // Both handles now point to one node with index 4, so the version is what tells the old
        // from the new.
        b.m_Node->m_Index = 4;
        EXPECT_EQ(a.Resolve(), -1) << "the old handle stays stale";
        EXPECT_EQ(b.Resolve(), 4);
        AudioHandle c = handles.AllocateHandle();
        AudioHandle d = handles.AllocateHandle();  // beyond the preallocated two
        EXPECT_NE(d.m_Node, nullptr);
        handles.Free(c.m_Node);
        handles.Free(d.m_Node);
        // a and b share one node, so it is freed once here, through b.
        handles.Free(b.m_Node);
    }
}
