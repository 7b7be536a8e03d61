#pragma once
// A graph with its handle pool, and nodes made the way the command queue
// makes them.
#include "Modules/DSPGraph/Public/DSPGraph.h"

namespace dspgraph_test
{
    struct GraphFixture
    {
        ConcurrentFreeList<AudioHandleNode> handles{8, kMemAudio};
        DSPGraph graph{&handles};

        // A node with one stereo input and one stereo output port.
        uint32_t Node(const DSPParameterDescription* params = nullptr, int32_t paramCount = 0,
                      const DSPSampleProviderSlotDescription* slots = nullptr, int32_t slotCount = 0)
        {
            const DSPNodeHandle handle = handles.AllocateHandle();
            const uint32_t n = uint32_t(graph.CreateNode(handle, nullptr, nullptr, params, paramCount, slots, slotCount, nullptr));
            graph.AddPort(n, PortDescription{2, 0}, true);
            graph.AddPort(n, PortDescription{2, 0}, false);
            return n;
        }
        DSPNodeHandle HandleOf(uint32_t node) const
        {
            return DSPNodeHandle{graph.m_Nodes[node].handleNode, graph.m_Nodes[node].handleNode->m_Version};
        }
        // output of from into input of to
        uint32_t Connect(uint32_t from, uint32_t to, uint32_t outPort = 0, uint32_t inPort = 0)
        {
            const DSPConnectionHandle handle = handles.AllocateHandle();
            const uint32_t c = ConnectDSPNode(to, inPort, from, outPort, graph.m_Connections, graph.m_Nodes, handle);
            if (c == 0xFFFFFFFFu)
                handles.Free(handle.m_Node);
            else
                graph.InvalidateNodeOrder();
            return c;
        }
        int ConnectionCount() const
        {
            int n = 0;
            for (const Connection& c : graph.m_Connections)
                n += c.IsFree() ? 0 : 1;
            return n;
        }
    };
}
