/*
 * Holds the data model of a DSP graph: nodes, connections and parameter keys sit in growing arrays
 * and refer to each other by index, with -1 ending a list. Creating something takes the first free
 * slot, and destroying it resets the slot for reuse, so other indexes stay valid. A connection is
 * on two lists at once, the output list of its source and the input list of its destination.
 * Destroying a node first disconnects it, then returns its keys, providers and handle. The
 * functions take no lock, so one thread at a time may change a graph.
 */
#include "Modules/DSPGraph/Public/DSPGraph.h"

#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <vector>

namespace
{
    constexpr size_t kNodeGrowth = 64;
    constexpr size_t kConnectionGrowth = 128;
    constexpr size_t kKeyGrowth = 128;
    // The largest 64-bit clock: FreeKeys compares with <=, so passing this empties a parameter's
    // whole key list.
    constexpr uint64_t kAllClocks = 0xFFFFFFFFFFFFFFFFull;

    void ResetConnection(Connection& c) { c = Connection(); }

    // Follows output lists downstream from node, depth first: true when
    // target is reached.
    bool ContainsCycleRecursive(uint32_t node, uint32_t target, const DSPConnections& connections, const DSPNodes& nodes,
                                std::vector<uint8_t>& visited)
    {
        if (node == target)
            return true;
        if (visited[node])
            return false;  // already searched from here
        visited[node] = 1;
        // A connection's outputNode is where the signal comes from and its inputNode is where it
        // goes, so inputNode is the next step downstream.
        for (int32_t c = nodes[node].firstOutputConnection; c != -1; c = connections[size_t(c)].nextOutputConnection)
            if (ContainsCycleRecursive(connections[size_t(c)].inputNode, target, connections, nodes, visited))
                return true;
        return false;
    }

    // Walks the links themselves rather than the entries, so the head needs no special case. With
    // the list 5, 2, 7, removing 2 stops at the link inside 5 and writes 7 there. An index that is
    // not on the list changes nothing.
    void Unlink(int32_t& head, int32_t index, DSPConnections& connections, int32_t Connection::*next)
    {
        for (int32_t* link = &head; *link != -1; link = &(connections[size_t(*link)].*next))
            if (*link == index)
            {
                *link = connections[size_t(index)].*next;
                return;
            }
    }

    void LetProviderGo(DSPSampleProvider& entry, DSPProviderIdSet& ids)
    {
        AudioSampleProvider* provider = entry.Get();
        if (provider == nullptr)
            return;
        const uint32_t id = provider->GetId();
        // erase returns 0 for an id that is no longer in the set, so a provider held by two
        // entries is removed once while both entries are cleared.
        if (ids.erase(id) != 0)
            AudioSampleProvider::Remove(id);
        entry.Clear();
    }
}

// ---- parameters -------------------------------------------------------------------

int32_t DSPParameter::AppendKey(DSPParameterKeys& keys, int32_t previous, uint64_t clock, const float (&v)[4])
{
    // The key array is shared by many parameters, so a free slot can lie anywhere and neighbouring
    // slots may belong to different lists.
    size_t slot = 0;
    while (slot < keys.size() && keys[slot].inUse)
        ++slot;
    if (slot == keys.size())
        keys.resize_initialized(keys.size() + kKeyGrowth, DSPParameterKey(), dynamic_array_detail::kGrowExact);
    // Taken after the resize, which may move the array.
    DSPParameterKey& key = keys[slot];
    key.inUse = 1;
    key.next = -1;
    key.dspClock = clock;
    std::copy(v, v + 4, key.value);
    // The new key always ends the list, so previous must be the current last key. Passing -1
    // replaces the head and is right only when the parameter has no keys.
    if (previous == -1)
        firstKey = int32_t(slot);
    else
        keys[size_t(previous)].next = int32_t(slot);
    return int32_t(slot);
}

// Returns the first key at or after clock, or the last key if all are earlier, or -1 without keys.
// With keys at 100, 200 and 300, clock 150 gives the key at 200 and clock 400 gives the one at
// 300.
int32_t DSPParameter::GetLastKey(const DSPParameterKeys& keys, uint64_t clock) const
{
    int32_t last = -1;
    for (int32_t k = firstKey; k != -1; k = keys[size_t(k)].next)
    {
        last = k;
        if (keys[size_t(k)].dspClock >= clock)
            break;
    }
    return last;
}

void DSPParameter::FreeKeys(DSPParameterKeys& keys, uint64_t clock)
{
    // Stops at the first later key, which relies on the list being in clock order: with keys at
    // 100, 200 and 300, clock 200 leaves only 300.
    while (firstKey != -1 && keys[size_t(firstKey)].dspClock <= clock)
    {
        DSPParameterKey& key = keys[size_t(firstKey)];
        // The next index is read before the reset below wipes it.
        firstKey = key.next;
        key = DSPParameterKey();
    }
}

void SetParameterInternal(DSPParameter& parameter, DSPParameterKeys& keys, const float (&value)[4], uint32_t length,
                          uint64_t dspClock)
{
    // Setting a value cancels all scheduled keys, even when the value turns out to be the current
    // one.
    parameter.FreeKeys(keys, kAllClocks);
    if (std::equal(value, value + 4, parameter.value))
        return;
    if (length == 0)
    {
        std::copy(value, value + 4, parameter.value);
        return;
    }
    const uint64_t end = dspClock + length;
    // The key sits on the last sample of the span: clock 1000 and length 4 give 1003. As length is
    // not 0 here, end is 0 only if the sum wraps, and the test then keeps the subtraction from
    // wrapping back.
    parameter.AppendKey(keys, -1, end == 0 ? 0 : end - 1, value);
}

bool AddParameterKeyInternal(DSPParameter& parameter, DSPParameterKeys& keys, uint64_t keyClock, const float (&value)[4],
                             bool holdPrevious, uint64_t dspClock)
{
    // A key exactly at the current clock is still accepted.
    if (keyClock < dspClock)
    {
        ErrorString("Scheduling float key for DSP clock in the past");
        return false;
    }
    const int32_t last = parameter.GetLastKey(keys, keyClock);
    // GetLastKey returns a key at or after keyClock if there is one, so this refuses any insertion
    // before or on an existing key. Keys can only be added at the end, which keeps the list in
    // clock order.
    if (last != -1 && keys[size_t(last)].dspClock >= keyClock)
    {
        ErrorString("Adding non-consecutive change key to parameter, aborting.");
        return false;
    }
    // A local copy is needed because the held value may lie in the key array, which AppendKey can
    // resize while it still reads its argument.
    float v[4];
    if (holdPrevious)
        std::copy_n(last != -1 ? keys[size_t(last)].value : parameter.value, 4, v);
    else
        std::copy_n(value, 4, v);
    parameter.AppendKey(keys, last, keyClock, v);
    return true;
}

// ---- connections ------------------------------------------------------------------

int32_t FindConnectionIndex(uint32_t inputNode, uint32_t inputPort, uint32_t outputNode, uint32_t outputPort,
                            const DSPConnections& connections, const DSPNodes& nodes)
{
    // A connection is on its source node's output list, so searching that one list is enough.
    for (int32_t c = nodes[outputNode].firstOutputConnection; c != -1; c = connections[size_t(c)].nextOutputConnection)
    {
        const Connection& x = connections[size_t(c)];
        if (x.outputNode == outputNode && x.inputNode == inputNode && x.inputPort == inputPort && x.outputPort == outputPort)
            return c;
    }
    return -1;
}

// Makes all its checks before changing anything, so a refusal returns 0xFFFFFFFF and leaves nodes,
// connections and handle as they were. The node indexes themselves are not checked and must be
// valid.
uint32_t ConnectDSPNode(uint32_t inputNode, uint32_t inputPort, uint32_t outputNode, uint32_t outputPort,
                        DSPConnections& connections, DSPNodes& nodes, const DSPConnectionHandle& handle)
{
    const DSPNode& out = nodes[outputNode];
    const DSPNode& in = nodes[inputNode];
    if (outputPort >= out.outputPorts.size())
    {
        ErrorStringMsg("Invalid output port %u on node %u", outputPort, outputNode);
        return 0xFFFFFFFFu;
    }
    if (inputPort >= in.inputPorts.size())
    {
        ErrorStringMsg("Invalid input port %u on node %u", inputPort, inputNode);
        return 0xFFFFFFFFu;
    }
    const PortDescription& ip = in.inputPorts[inputPort];
    const PortDescription& op = out.outputPorts[outputPort];
    if (ip.channels != op.channels || ip.format != op.format)
    {
        ErrorStringMsg("Trying to connect incompatible DSP ports together, aborting!\n\nInput: %d channel%s, format=%d.\n"
                       "Output: %d channel%s, format=%d.\n",
                       ip.channels, ip.channels == 1 ? "" : "s", ip.format, op.channels, op.channels == 1 ? "" : "s",
                       op.format);
        return 0xFFFFFFFFu;
    }
    if (FindConnectionIndex(inputNode, inputPort, outputNode, outputPort, connections, nodes) != -1)
    {
        ErrorString("Trying to make DSPNode connection that already exists, aborting!");
        return 0xFFFFFFFFu;
    }
    std::vector<uint8_t> visited(nodes.size(), 0);
    // The new link runs from outputNode to inputNode, so it closes a loop if outputNode can
    // already be reached from inputNode. If node 1 feeds node 2, a request for 2 to feed 1
    // searches from 1, reaches 2 and is refused. Connecting a node to itself is refused at the
    // first comparison.
    if (ContainsCycleRecursive(inputNode, outputNode, connections, nodes, visited))
    {
        ErrorString("Trying to connect two nodes that would result in a DSP cycle, aborting!");
        return 0xFFFFFFFFu;
    }
    size_t slot = 0;
    while (slot < connections.size() && !connections[slot].IsFree())
        ++slot;
    if (slot == connections.size())
        connections.resize_initialized(connections.size() + kConnectionGrowth, Connection(), dynamic_array_detail::kGrowExact);
    // A newly allocated handle has index -1 and so is not yet valid; the version test lets it
    // through, while a stale handle does not get an index.
    if (handle.IsValid() || (handle.m_Node != nullptr && handle.m_Node->m_Version == handle.m_Version))
        handle.m_Node->m_Index = int32_t(slot);
    Connection& c = connections[slot];
    c.handleNode = handle.m_Node != nullptr ? handle.m_Node : &gNULLNode;
    c.outputNode = outputNode;
    c.outputPort = outputPort;
    c.inputNode = inputNode;
    c.inputPort = inputPort;
    // The connection goes to the front of both lists, so the newest one comes first. Its next
    // index must be read from the head before the head is overwritten.
    c.nextInputConnection = nodes[inputNode].firstInputConnection;
    nodes[inputNode].firstInputConnection = int32_t(slot);
    c.nextOutputConnection = nodes[outputNode].firstOutputConnection;
    nodes[outputNode].firstOutputConnection = int32_t(slot);
    return uint32_t(slot);
}

void DisconnectConnection(int32_t index, DSPConnections& connections, DSPNodes& nodes, DSPParameterKeys& keys,
                          ConcurrentFreeList<AudioHandleNode>& handles)
{
    if (index < 0 || size_t(index) >= connections.size() || connections[size_t(index)].IsFree())
        return;
    Connection& c = connections[size_t(index)];
    // Both lists are unlinked while the slot still holds its node and next indexes, which
    // ResetConnection wipes at the end.
    Unlink(nodes[c.inputNode].firstInputConnection, index, connections, &Connection::nextInputConnection);
    Unlink(nodes[c.outputNode].firstOutputConnection, index, connections, &Connection::nextOutputConnection);
    c.attenuation.FreeKeys(keys, kAllClocks);
    AudioHandleNode* node = c.handleNode;
    node->m_Index = -1;
    node->m_Version += 1;
    handles.Free(node);
    ResetConnection(c);
}

// ---- nodes --------------------------------------------------------------------------

DSPGraph::DSPGraph(ConcurrentFreeList<AudioHandleNode>* handles) : m_HandleFreeList(handles)
{
}

DSPGraph::~DSPGraph()
{
    // Destroying the nodes also returns their handles to the shared pool, so the pool must outlive
    // the graph.
    for (size_t i = 0; i < m_Nodes.size(); ++i)
        if (!m_Nodes[i].IsFree())
            DestroyNode(uint32_t(i));
}

int32_t DSPGraph::ResolveNode(const DSPNodeHandle& handle) const
{
    const int32_t index = handle.Resolve();
    // An index from another graph or from the connection array may fit here too; comparing the
    // handle node makes sure the slot belongs to this handle.
    if (index < 0 || size_t(index) >= m_Nodes.size() || m_Nodes[size_t(index)].handleNode != handle.m_Node)
        return -1;
    return index;
}

int32_t DSPGraph::ResolveConnection(const DSPConnectionHandle& handle) const
{
    const int32_t index = handle.Resolve();
    if (index < 0 || size_t(index) >= m_Connections.size() || m_Connections[size_t(index)].handleNode != handle.m_Node)
        return -1;
    return index;
}

// Sets up the slot and returns its index without running the job. The descriptions, job data and
// context are kept as pointers, so the descriptions have to outlive the node.
int32_t DSPGraph::CreateNode(const DSPNodeHandle& handle, const JobReflectionData* reflection, void* jobData,
                             const DSPParameterDescription* descriptions, int32_t parameterCount,
                             const DSPSampleProviderSlotDescription* slots, int32_t slotCount, ResourceContextNode* context)
{
    size_t slot = 0;
    while (slot < m_Nodes.size() && !m_Nodes[slot].IsFree())
        ++slot;
    if (slot == m_Nodes.size())
        m_Nodes.resize_initialized(m_Nodes.size() + kNodeGrowth, DSPNode(), dynamic_array_detail::kGrowExact);
    if (handle.m_Node != nullptr && handle.m_Node->m_Version == handle.m_Version)
        handle.m_Node->m_Index = int32_t(slot);
    DSPNode& n = m_Nodes[slot];
    n.handleNode = handle.m_Node != nullptr ? handle.m_Node : &gNULLNode;
    n.graph = this;
    n.jobReflectionData = reflection;
    n.jobData = jobData;
    n.parameterDescriptions = descriptions;
    n.parameterCount = std::max(0, parameterCount);
    n.resourceContext = context;
    n.parameters.resize_initialized(size_t(n.parameterCount), DSPParameter(), dynamic_array_detail::kGrowExact);
    // Without descriptions each parameter starts at 0.
    for (int32_t i = 0; i < n.parameterCount; ++i)
        n.parameters[size_t(i)].SetScalar(descriptions != nullptr ? descriptions[i].initialValue : 0.0f);
    n.providerSlots.resize_initialized(size_t(std::max(0, slotCount)), dynamic_array<DSPSampleProvider>(kMemAudio),
                                       dynamic_array_detail::kGrowExact);
    for (int32_t s = 0; s < slotCount && slots != nullptr; ++s)
    {
        // A slot that is not an array gets exactly one entry whatever its size says; a negative
        // array size counts as 0.
        const size_t count = slots[s].isArray ? size_t(std::max(0, slots[s].size)) : 1;
        n.providerSlots[size_t(s)].resize_initialized(count, DSPSampleProvider(), dynamic_array_detail::kGrowExact);
    }
    return int32_t(slot);
}

void DSPGraph::AddPort(uint32_t node, const PortDescription& port, bool isInput)
{
    DSPNode& n = m_Nodes[node];
    if (isInput)
        n.inputPorts.push_back(port);
    else
    {
        n.outputPorts.push_back(port);
        // Kept in step with outputPorts, one word for each port at the same index.
        n.outputPortWords.push_back(0);
    }
}

void DestroyNodeInternal(DSPNodes& nodes, DSPConnections& connections, DSPParameterKeys& keys, uint32_t node,
                         ConcurrentFreeList<AudioHandleNode>& handles, DSPProviderIdSet& providerIds)
{
    DSPNode& n = nodes[node];
    // Each call unlinks the head, so the list shrinks until the head is -1.
    while (n.firstOutputConnection != -1)
        DisconnectConnection(n.firstOutputConnection, connections, nodes, keys, handles);
    while (n.firstInputConnection != -1)
        DisconnectConnection(n.firstInputConnection, connections, nodes, keys, handles);
    n.outputPortWords.clear_dealloc();
    n.inputPorts.clear_dealloc();
    n.outputPorts.clear_dealloc();
    // The keys are reachable only through the parameter's list head; if the parameters went first,
    // their slots in the shared key array would stay in use.
    for (size_t i = 0; i < n.parameters.size(); ++i)
        n.parameters[i].FreeKeys(keys, kAllClocks);
    n.parameters.clear_dealloc();
    // Must come before the slots are released, as the entries are what names the providers to let
    // go.
    RemoveDSPSampleProviders(nodes, node, providerIds);
    n.providerSlots.clear_dealloc();
    AudioHandleNode* handleNode = n.handleNode;
    n.handleNode = &gNULLNode;
    n.jobReflectionData = nullptr;
    // The job data is only forgotten here, not freed; nodeBuffer below is freed.
    n.jobData = nullptr;
    n.graph = nullptr;
    n.firstInputConnection = n.firstOutputConnection = -1;
    n.parameterDescriptions = nullptr;
    n.parameterCount = 0;
    if (n.nodeBuffer != nullptr)
    {
        ZELTO_FREE(kMemAudio, n.nodeBuffer);
        n.nodeBuffer = nullptr;
    }
    // The sentinel is shared and did not come from the pool, so it must be neither invalidated nor
    // freed.
    if (handleNode != &gNULLNode)
    {
        handleNode->m_Index = -1;
        handleNode->m_Version += 1;
        handles.Free(handleNode);
    }
}

void DSPGraph::DestroyNode(uint32_t node)
{
    DestroyNodeInternal(m_Nodes, m_Connections, m_ParameterKeys, node, *m_HandleFreeList, m_OwnedProviderIds);
    InvalidateNodeOrder();
}

int DSPGraph::DestroyAllButRoot()
{
    int destroyed = 0;
    // Starts at 1 to spare the root in slot 0. The order is invalidated once after the loop rather
    // than for each node.
    for (size_t i = 1; i < m_Nodes.size(); ++i)
        if (!m_Nodes[i].IsFree())
        {
            DestroyNodeInternal(m_Nodes, m_Connections, m_ParameterKeys, uint32_t(i), *m_HandleFreeList, m_OwnedProviderIds);
            ++destroyed;
        }
    if (destroyed != 0)
    {
        WarningStringMsg("Destroyed %d DSPNodes that were not cleaned up. Memory leak may result.", destroyed);
        InvalidateNodeOrder();
    }
    return destroyed;
}

// ---- sample providers -------------------------------------------------------------------

bool SetDSPSampleProvider(DSPNodes& nodes, uint32_t node, const AudioSampleProvider::Handle& provider, uint32_t slot,
                          int32_t index)
{
    dynamic_array<DSPSampleProvider>& entries = nodes[node].providerSlots[slot];
    // Only an existing entry can be set: with two entries, indexes 0 and 1 pass and 2 is refused.
    if (index < 0 || size_t(index) >= entries.size())
    {
        ErrorStringMsg("Trying to set provider at index %d in array of size %d", index, int(entries.size()));
        return false;
    }
    entries[size_t(index)].Set(provider);
    return true;
}

bool InsertDSPSampleProvider(DSPNodes& nodes, uint32_t node, const AudioSampleProvider::Handle& provider, uint32_t slot,
                             int32_t index)
{
    dynamic_array<DSPSampleProvider>& entries = nodes[node].providerSlots[slot];
    DSPSampleProvider entry;
    entry.Set(provider);
    // A negative index appends, and others insert before the entry at that index. With three
    // entries 0 to 2 insert, while 3 is refused, so appending needs a negative index.
    if (index < 0)
        entries.push_back(entry);
    else if (size_t(index) < entries.size())
        entries.insert(entries.begin() + index, entry);
    else
    {
        ErrorStringMsg("Trying to insert provider at index %d in array of size %d", index, int(entries.size()));
        return false;
    }
    return true;
}

void RemoveDSPSampleProvider(DSPNodes& nodes, uint32_t node, uint32_t slot, int32_t index, DSPProviderIdSet& providerIds)
{
    dynamic_array<DSPSampleProvider>& entries = nodes[node].providerSlots[slot];
    // A negative index lets every provider in the slot go and empties its list.
    if (index < 0)
    {
        for (size_t i = 0; i < entries.size(); ++i)
            LetProviderGo(entries[i], providerIds);
        entries.clear_dealloc();
        return;
    }
    if (size_t(index) >= entries.size())
        return;  // nothing there to let go
    LetProviderGo(entries[size_t(index)], providerIds);
    // Later entries move down by one, so indexes above the removed one change.
    entries.erase(entries.begin() + index);
}

void RemoveDSPSampleProviders(DSPNodes& nodes, uint32_t node, DSPProviderIdSet& providerIds)
{
    // Empties each slot's list but keeps the slots, so the loop bound does not change.
    for (size_t s = 0; s < nodes[node].providerSlots.size(); ++s)
        RemoveDSPSampleProvider(nodes, node, uint32_t(s), -1, providerIds);
}
