/*
 * Carries graph changes from the main thread to the executing side and results back. The main
 * thread fills command blocks with packets and completes them onto a lock-free queue;
 * ProcessCommandQueue drains it and applies each packet to the node and connection model. Work
 * that belongs on the main thread, such as disposing node jobs, dispatching events and handing
 * over update results, returns through a second queue that MainThreadUpdate drains. Payloads,
 * packet lists and return carriers share one pool of fixed-size buffers, zeroed whenever they go
 * back. The factory at the end owns the graphs and resolves handles to them.
 */
#include "Modules/DSPGraph/Public/DSPGraphCommands.h"

#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Jobs/JobReflectionData.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Threads/AtomicQueue.h"

#include <cstring>
#include <new>

namespace
{
    // Slots added at a time when no free one is left. Slots are reused, so the arrays grow with
    // the peak number of open blocks or undisposed requests, not with the total ever created.
    constexpr size_t kBlockGrowth = 16;
    constexpr size_t kRequestGrowth = 16;
    // Whole packets that fit in one pooled buffer. A block with no more commands than this needs
    // no heap allocation for its list.
    constexpr size_t kPacketsInStorage = DSPCommandGraph::kCommandBufferSize / sizeof(CommandPacket);

    // Views a node's buffer as a command or return payload. Nothing checks the type: T has to be
    // what was built there, which the packet type or the return kind tells.
    template<class T>
    T& PayloadOf(AtomicNode* node)
    {
        return *static_cast<T*>(node->GetData(0));
    }
}

// ---- construction ---------------------------------------------------------------------

DSPCommandGraph::DSPCommandGraph()
    : DSPGraph(ZELTO_NEW(ConcurrentFreeList<AudioHandleNode>, kMemAudio)(128, kMemAudio)),
      m_CommandNodePool(CreateAtomicStack()), m_CommandQueue(CreateAtomicQueue(kMemAudio)),
      m_ReturnQueue(CreateAtomicQueue(kMemAudio)), m_FreeNodeQueue(CreateAtomicQueue(kMemAudio))
{
}

// Teardown runs from users to pools: queued work first, then requests, nodes and open blocks, each
// of which gives buffers or handles back, and last the queues, the pool and the handle list they
// went to.
DSPCommandGraph::~DSPCommandGraph()
{
    // Waits for the scheduled execution before nodes are touched. The first pass applies the
    // blocks still queued; the update after it may answer a returned clear by queueing a
    // destroy-everything block, and the second pass applies that one. The destroy returns it posts
    // are collected by the last update.
    Sync();
    ProcessCommandQueue();
    MainThreadUpdate(false);
    ProcessCommandQueue();
    // Results that came back after the last update, and requests the
    // script side never disposed, go with the graph.
    MainThreadUpdate(true);
    for (DSPNodeUpdateRequest& request : m_UpdateRequests)
        if (request.inUse)
        {
            // Read before the reset, which overwrites the whole request and with it the handle
            // node.
            AudioHandleNode* node = request.handleNode;
            ResetUpdateRequest(request);
            AudioHandle{node, node->m_Version}.Invalidate();
            m_HandleFreeList->Free(node);
        }
    // Releases the delegates' GC handles while the rest of the graph still exists.
    m_EventDispatcher.Clear();
    // Every node goes, the root too, while the handle list still lives.
    for (size_t i = 0; i < m_Nodes.size(); ++i)
        if (!m_Nodes[i].IsFree())
            DestroyNodeInternal(m_Nodes, m_Connections, m_ParameterKeys, uint32_t(i), *m_HandleFreeList, m_OwnedProviderIds);
    // Blocks opened and never completed: their commands' buffers, their
    // storage and their handles go back to the pools freed below.
    for (DSPCommandBlock& block : m_CommandBlocks)
    {
        if (!block.inUse)
            continue;
        // A completed block has handed its storage node on and cleared this field, so buffers
        // released here are those of blocks still being filled.
        if (block.storageNode != nullptr)
        {
            for (size_t i = 0; i < block.packets.size(); ++i)
                ReleaseCommandNode(block.packets[i].commandNode);
            // The list may be a view into the storage buffer, so it is replaced before that buffer
            // is zeroed and pooled. A list that had moved to the heap frees its memory here.
            block.packets = dynamic_array<CommandPacket>(kMemAudio);
            ReleaseCommandNode(block.storageNode);
        }
        if (block.handleNode != nullptr)
        {
            AudioHandle{block.handleNode, block.handleNode->m_Version}.Invalidate();
            m_HandleFreeList->Free(block.handleNode);
        }
    }
    DestroyAtomicQueue(m_CommandQueue, kMemAudio);
    DestroyAtomicQueue(m_ReturnQueue, kMemAudio);
    // Nodes in this queue are bare carriers without a buffer, so freeing the node is enough. Pool
    // nodes below own the buffer in data slot 0, which has to be freed first.
    while (AtomicNode* node = m_FreeNodeQueue->Dequeue())
        ZELTO_FREE(kMemAudio, node);
    DestroyAtomicQueue(m_FreeNodeQueue, kMemAudio);
    // Drained after every step that calls ReleaseCommandNode; a buffer returned later would miss
    // this loop.
    while (AtomicNode* node = m_CommandNodePool->Pop())
    {
        ZELTO_FREE(kMemAudio, node->GetData(0));
        ZELTO_FREE(kMemAudio, node);
    }
    DestroyAtomicStack(m_CommandNodePool);
    // Goes last because requests, connections, nodes and blocks above all free their handle nodes
    // into it. The member is nulled before the base destructor runs.
    ConcurrentFreeList<AudioHandleNode>* handles = m_HandleFreeList;
    ZELTO_DELETE(handles, kMemAudio);
    m_HandleFreeList = nullptr;
}

// Counts by emptying the stack and pushing the nodes back, which reverses their order. While it
// runs, a concurrent AllocateCommandNode can find the pool empty and allocate a new node, so the
// result is a snapshot.
size_t DSPCommandGraph::GetPooledCommandNodeCount() const
{
    size_t n = 0;
    dynamic_array<AtomicNode*> popped(kMemAudio);
    while (AtomicNode* node = m_CommandNodePool->Pop())
        popped.push_back(node);
    n = popped.size();
    for (AtomicNode* node : popped)
        m_CommandNodePool->Push(node);
    return n;
}

// ---- nodes and buffers -------------------------------------------------------------------

AtomicNode* DSPCommandGraph::AllocateCommandNode()
{
    // A popped node still has its buffer in data slot 0, zeroed by ReleaseCommandNode. A new one
    // is zeroed below, so callers get a clean buffer either way and may leave unused fields unset.
    AtomicNode* node = m_CommandNodePool->Pop();
    if (node == nullptr)
    {
        // Sixteen-byte alignment for both the node and its buffer; payloads are constructed
        // directly in the buffer.
        node = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kMemAudio, sizeof(AtomicNode), 16));
        node->Reset();
        void* buffer = ZELTO_MALLOC_ALIGNED(kMemAudio, kCommandBufferSize, 16);
        std::memset(buffer, 0, kCommandBufferSize);
        node->SetData(0, buffer);
    }
    return node;
}

// Zeroes the buffer and pools the node. No destructor runs here: a payload with a non-trivial
// member, such as a provider handle or a packet list, has to be destroyed by the caller first, and
// nothing may read the payload afterwards.
void DSPCommandGraph::ReleaseCommandNode(AtomicNode* node)
{
    std::memset(node->GetData(0), 0, kCommandBufferSize);
    m_CommandNodePool->Push(node);
}

// Carriers for the return queue go round: taken here by the posting side, sent back by
// MainThreadUpdate once handled. One is allocated only when none has come back yet, so the number
// settles at the peak of pending returns.
AtomicNode* DSPCommandGraph::TakeFreeNode()
{
    AtomicNode* node = m_FreeNodeQueue->Dequeue();
    if (node == nullptr)
    {
        node = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kMemAudio, sizeof(AtomicNode), 16));
        node->Reset();
    }
    return node;
}

// A version that no longer matches means the handle was already retired and its node may serve
// another object; freeing it a second time could give one node to two owners.
void DSPCommandGraph::RetireHandle(const AudioHandle& handle)
{
    // A handle whose object never came to be: it must never resolve, and
    // its node goes back to the pool.
    if (handle.m_Node == nullptr || handle.m_Node->m_Version != handle.m_Version)
        return;
    handle.Invalidate();
    m_HandleFreeList->Free(handle.m_Node);
}

// Slot 0 holds the kind as an integer stored in a pointer and slot 1 the payload, the layout
// MainThreadUpdate reads back. Both are set before the enqueue, since the main thread may take the
// node at once.
void DSPCommandGraph::PostReturn(ReturnKind kind, void* payload)
{
    AtomicNode* node = TakeFreeNode();
    node->SetData(0, reinterpret_cast<void*>(intptr_t(kind)));
    node->SetData(1, payload);
    m_ReturnQueue->Enqueue(node);
}

// ---- blocks (main thread) ------------------------------------------------------------------

DSPCommandBlockHandle DSPCommandGraph::CreateCommandBlock()
{
    // Opens a block in the first free slot. With 16 slots all in use, the array grows to 32 and
    // the new block takes slot 16.
    DSPCommandBlockHandle handle = m_HandleFreeList->AllocateHandle();
    size_t slot = 0;
    while (slot < m_CommandBlocks.size() && m_CommandBlocks[slot].inUse)
        ++slot;
    if (slot == m_CommandBlocks.size())
        m_CommandBlocks.resize_initialized(m_CommandBlocks.size() + kBlockGrowth, DSPCommandBlock(), dynamic_array_detail::kGrowExact);
    // Taken after the possible growth, which may move the array. References to blocks must not be
    // kept across a call that creates one.
    DSPCommandBlock& block = m_CommandBlocks[slot];
    block.inUse = 1;
    block.handleNode = handle.m_Node;
    block.storageNode = AllocateCommandNode();
    CommandPacket* storage = static_cast<CommandPacket*>(block.storageNode->GetData(0));
    // An empty view at the start of the pooled buffer: the list begins there without owning
    // memory, and owns_data stays false until it moves to the heap.
    block.packets.assign_external(storage, storage);
    // The slot is stored in the handle's node, which is how QueueCommand and CompleteCommandBlock
    // find the block again.
    handle.m_Node->m_Index = int32_t(slot);
    return handle;
}

// Appends one packet to an open block and takes over commandNode in every case. Commands run in
// the order they were queued here.
void DSPCommandGraph::QueueCommand(const DSPCommandBlockHandle& block, DSPGraphCommandType type, AtomicNode* commandNode)
{
    const int32_t slot = block.Resolve();
    if (slot < 0)
    {
        ErrorString("Invalid DSP command block handle when queueing a command");
        ReleaseCommandNode(commandNode);
        return;
    }
    DSPCommandBlock& b = m_CommandBlocks[size_t(slot)];
    CommandPacket packet{type, 0, commandNode};
    // The list has two states: a view into the storage buffer, or a heap array. Only a full view
    // moves; once the list owns its data, this test and the next fail and packets are simply
    // pushed.
    if (!b.packets.owns_data() && b.packets.size() == kPacketsInStorage)
    {
        // The ninth packet: the list moves from the storage buffer to the heap.
        dynamic_array<CommandPacket> heap(kMemAudio);
        // Room for twice the inline count, so with eight packets copied the next eight fit without
        // another allocation.
        heap.reserve(kPacketsInStorage * 2);
        heap.assign(b.packets.begin(), b.packets.end());
        // The swap leaves the old view in the local array, whose destruction frees nothing: the
        // buffer still belongs to the block's storage node and travels with it until the block is
        // processed.
        b.packets.swap(heap);
    }
    else if (!b.packets.owns_data())
    {
        // Inside the storage buffer: write in place, the view grows by one.
        CommandPacket* storage = static_cast<CommandPacket*>(b.storageNode->GetData(0));
        // Written first, then the view is extended over it. With three packets present, the new
        // one lands at index 3 and the view becomes storage to storage + 4.
        storage[b.packets.size()] = packet;
        b.packets.assign_external(storage, storage + b.packets.size() + 1);
        return;
    }
    b.packets.push_back(packet);
}

// Closes the block and hands its packets to the executing side. The block's handle is dead
// afterwards, so each block is completed once and a second call logs an error.
void DSPCommandGraph::CompleteCommandBlock(const DSPCommandBlockHandle& block)
{
    const int32_t slot = block.Resolve();
    if (slot < 0)
    {
        ErrorString("Invalid DSP command block handle when completing it");
        return;
    }
    DSPCommandBlock& b = m_CommandBlocks[size_t(slot)];
    AtomicNode* node = AllocateCommandNode();
    // The header is constructed inside a pooled buffer; ProcessCommandQueue runs its destructor by
    // hand.
    CompletedBlock* completed = new (node->GetData(0)) CompletedBlock();
    static_assert(sizeof(CompletedBlock) <= kCommandBufferSize, "a completed block's header fits a buffer");
    // The swap moves a heap list without copying, and a view keeps pointing into the storage
    // buffer. That is why the storage node has to travel with the packets.
    completed->packets.swap(b.packets);
    completed->storageNode = b.storageNode;
    // The header is complete before it is enqueued: from here on the executing side may read it
    // and release its buffers, so completed must not be touched again.
    m_CommandQueue->Enqueue(node);
    b.packets = dynamic_array<CommandPacket>(kMemAudio);
    // The slot is free for the next block. Clearing the storage node also keeps the graph's
    // destructor from releasing a buffer that now belongs to the queued block.
    b.inUse = 0;
    b.storageNode = nullptr;
    b.handleNode = nullptr;
    block.Invalidate();
    m_HandleFreeList->Free(block.m_Node);
}

// ---- the executing side ------------------------------------------------------------------

void DSPCommandGraph::ProcessCommandQueue()
{
    // Drains the queue until it is empty, so blocks completed while it runs are applied too.
    // Within a block the packets run in order, and a refused command does not stop those after it.
    while (AtomicNode* node = m_CommandQueue->Dequeue())
    {
        CompletedBlock* completed = static_cast<CompletedBlock*>(node->GetData(0));
        for (size_t i = 0; i < completed->packets.size(); ++i)
            Apply(completed->packets[i]);
        AtomicNode* storage = completed->storageNode;
        // Destroyed before either buffer is released: the packet list may be a view into the
        // storage buffer or own heap memory, and the header itself lies in the node's buffer,
        // which the release zeroes.
        completed->~CompletedBlock();
        if (storage != nullptr)
            ReleaseCommandNode(storage);
        ReleaseCommandNode(node);
    }
}

// Finds the parameter a command addresses, or logs why not and returns null, in which case the
// caller skips the change. The pointer leads into the node's own array and is meant for immediate
// use.
DSPParameter* DSPCommandGraph::NodeParameter(const DSPNodeHandle& handle, const JobReflectionData* reflection, uint32_t index,
                                             const char* invalidHandleMessage)
{
    const int32_t node = ResolveNode(handle);
    if (node < 0)
    {
        ErrorString(invalidHandleMessage);
        return nullptr;
    }
    DSPNode& n = m_Nodes[size_t(node)];
    // The command names the job type it was written for. Indices are only meaningful within one
    // job type, so a mismatch is refused before the index is looked at.
    if (n.jobReflectionData != reflection)
    {
        ErrorString("Using incorrect DSPNode for given IAudioJob implementation.");
        return nullptr;
    }
    if (index >= n.parameters.size())
    {
        ErrorStringMsg("Parameter index %u is out of range for a DSPNode with %u parameters", index, unsigned(n.parameters.size()));
        return nullptr;
    }
    return &n.parameters[index];
}

// Applies one command to the model and returns its buffer to the pool. Handles are resolved here
// rather than when queued, so a command sees the effects of those before it, for example a node
// created earlier in the same block.
void DSPCommandGraph::Apply(const CommandPacket& packet)
{
    AtomicNode* node = packet.commandNode;
    bool release = true;
    switch (packet.type)
    {
        case kCreateDSPNodeCommand:
        {
            const CreateDSPNodeCommand& c = PayloadOf<CreateDSPNodeCommand>(node);
            CreateNode(c.node, c.reflection, c.jobData, c.parameters, c.parameterCount, c.providerSlots, c.providerSlotCount,
                       c.resourceContext);
            break;
        }
        case kSetParameterCommand:
        {
            const SetParameterCommand& c = PayloadOf<SetParameterCommand>(node);
            if (DSPParameter* p = NodeParameter(c.node, c.reflection, c.index, "Invalid DSP node handle when updating DSPNode parameter keys"))
            {
                // Scalar commands fill all four components: a value of 0.5 becomes {0.5, 0.5, 0.5,
                // 0.5}. Attenuation commands carry four values and pass them on as they are.
                const float v[4] = {c.value, c.value, c.value, c.value};
                SetParameterInternal(*p, m_ParameterKeys, v, c.interpolationLength, m_DSPClock);
            }
            break;
        }
        case kAddParameterKeyCommand:
        {
            const AddParameterKeyCommand& c = PayloadOf<AddParameterKeyCommand>(node);
            if (DSPParameter* p = NodeParameter(c.node, c.reflection, c.index, "Invalid DSP node handle when updating DSPNode parameter keys"))
            {
                const float v[4] = {c.value, c.value, c.value, c.value};
                AddParameterKeyInternal(*p, m_ParameterKeys, c.dspClock, v, c.hold != 0, m_DSPClock);
            }
            break;
        }
        case kConnectCommand:
        {
            const ConnectCommand& c = PayloadOf<ConnectCommand>(node);
            const int32_t out = ResolveNode(c.outputNode);
            const int32_t in = ResolveNode(c.inputNode);
            if (out >= 0 && in >= 0)
            {
                // The connection's handle was allocated before the command ran. When either node
                // is gone or the connection is refused, no slot will hold that handle, so it is
                // retired here.
                if (ConnectDSPNode(uint32_t(in), c.inputPort, uint32_t(out), c.outputPort, m_Connections, m_Nodes, c.connection) ==
                    0xFFFFFFFFu)
                    RetireHandle(c.connection);
                InvalidateNodeOrder();
            }
            else
                RetireHandle(c.connection);
            break;
        }
        case kDisconnectByHandleCommand:
        {
            const DisconnectByHandleCommand& c = PayloadOf<DisconnectByHandleCommand>(node);
            const int32_t index = ResolveConnection(c.connection);
            // A handle that no longer resolves is passed over without a message, since the
            // connection may already have gone with one of its nodes.
            if (index >= 0)
                DisconnectConnection(index, m_Connections, m_Nodes, m_ParameterKeys, *m_HandleFreeList);
            InvalidateNodeOrder();
            break;
        }
        case kDisconnectByPortsCommand:
        {
            const DisconnectByPortsCommand& c = PayloadOf<DisconnectByPortsCommand>(node);
            const int32_t out = ResolveNode(c.outputNode);
            const int32_t in = ResolveNode(c.inputNode);
            // The search by ports needs two live nodes; a dead one gives -1 and ends in the same
            // error as ports that are not connected.
            const int32_t index = out >= 0 && in >= 0
                                      ? FindConnectionIndex(uint32_t(in), c.inputPort, uint32_t(out), c.outputPort, m_Connections, m_Nodes)
                                      : -1;
            if (index < 0)
                ErrorString("DisconnectNodes failed to do disconnection");
            else
                DisconnectConnection(index, m_Connections, m_Nodes, m_ParameterKeys, *m_HandleFreeList);
            InvalidateNodeOrder();
            break;
        }
        case kSetAttenuationCommand:
        {
            const SetAttenuationCommand& c = PayloadOf<SetAttenuationCommand>(node);
            const int32_t index = ResolveConnection(c.connection);
            if (index < 0)
                ErrorString("Invalid DSP connection handle when updating attenuation");
            else
                SetParameterInternal(m_Connections[size_t(index)].attenuation, m_ParameterKeys, c.value, c.interpolationLength, m_DSPClock);
            break;
        }
        case kAddAttenuationKeyCommand:
        {
            const AddAttenuationKeyCommand& c = PayloadOf<AddAttenuationKeyCommand>(node);
            const int32_t index = ResolveConnection(c.connection);
            if (index < 0)
                ErrorString("Invalid DSP connection handle when updating attenuation keys");
            else
                AddParameterKeyInternal(m_Connections[size_t(index)].attenuation, m_ParameterKeys, c.dspClock, c.value, c.hold != 0,
                                        m_DSPClock);
            break;
        }
        case kDestroyNodeCommand:
        {
            const DestroyNodeCommand& c = PayloadOf<DestroyNodeCommand>(node);
            const int32_t index = ResolveNode(c.node);
            if (index < 0)
            {
                ErrorString("Invalid DSP node handle when trying to destroy it");
                break;
            }
            // Comes before DestroyNode because it takes the job data and resource context out of
            // the node. Afterwards the slot is freed and may be reused.
            PostDestroyReturn(m_Nodes[size_t(index)]);
            DestroyNode(uint32_t(index));
            break;
        }
        case kAddPortCommand:
        {
            const AddPortCommand& c = PayloadOf<AddPortCommand>(node);
            const int32_t index = ResolveNode(c.node);
            if (index < 0)
                ErrorString("Invalid DSP node handle trying to add ports");
            else
                AddPort(uint32_t(index), c.port, c.isInput != 0);
            break;
        }
        case kSetSampleProviderCommand:
        {
            // Not const, unlike the other payloads, because the provider handle in the buffer is
            // destroyed below.
            SetSampleProviderCommand& c = PayloadOf<SetSampleProviderCommand>(node);
            const int32_t index = ResolveNode(c.node);
            if (index < 0)
                ErrorString("Invalid DSP node handle when adding sample provider");
            else if (c.slot >= m_Nodes[size_t(index)].providerSlots.size())
                ErrorStringMsg("Trying to use provider slot %u of a DSPNode with %u slots", c.slot,
                               unsigned(m_Nodes[size_t(index)].providerSlots.size()));
            else
            {
                const bool done = c.insert ? InsertDSPSampleProvider(m_Nodes, uint32_t(index), c.provider, c.slot, c.index)
                                           : SetDSPSampleProvider(m_Nodes, uint32_t(index), c.provider, c.slot, c.index);
                // The id is recorded only after the slot accepted the provider, so a refused
                // command leaves no id behind in the owned set.
                if (done && c.registerId && c.provider)
                    m_OwnedProviderIds.insert(c.provider->GetId());
            }
            // The payload holds a counted reference, and zeroing the buffer would not drop it.
            // This runs on the refused paths too, so each of them must reach this line.
            c.provider.~Handle();
            break;
        }
        case kRemoveSampleProviderCommand:
        {
            const RemoveSampleProviderCommand& c = PayloadOf<RemoveSampleProviderCommand>(node);
            const int32_t index = ResolveNode(c.node);
            // The slot is signed here, so negative values are ruled out before the comparison with
            // the unsigned size.
            if (index < 0)
                ErrorString("Invalid DSP sample provider handle when trying to destroy it");
            else if (c.slot < 0 || size_t(c.slot) >= m_Nodes[size_t(index)].providerSlots.size())
                ErrorStringMsg("Trying to use provider slot %d of a DSPNode with %u slots", c.slot,
                               unsigned(m_Nodes[size_t(index)].providerSlots.size()));
            else
                RemoveDSPSampleProvider(m_Nodes, uint32_t(index), uint32_t(c.slot), c.index, m_OwnedProviderIds);
            break;
        }
        case kDestroyEverythingCommand:
            // The nodes' jobs are disposed on the main thread as for a single
            // destruction: a graph that is cleared or released leaves no job
            // data or job allocation behind.
            for (size_t i = 1; i < m_Nodes.size(); ++i)
                if (!m_Nodes[i].IsFree())
                    PostDestroyReturn(m_Nodes[i]);
            DestroyAllButRoot();
            break;
        case kClearCommand:
            // A clear makes a round trip: the main thread answers this return with
            // DestroyEverything, which queues a new block, and the nodes go when that block is
            // processed.
            PostReturn(kReturnClear, nullptr);
            break;
        case kUpdateJobCommand:
            RunUpdateJob(PayloadOf<UpdateJobCommand>(node));
            break;
        default:
            break;
    }
    // The buffer of ids 12, 14 and 15 (and unknown ids) carries nothing,
    // but it still came from the pool.
    if (release)
        ReleaseCommandNode(node);
}

// Moves the job data and the resource context out of the node into a return. The pointers are then
// nulled so that the node no longer refers to memory the main thread will free.
void DSPCommandGraph::PostDestroyReturn(DSPNode& n)
{
    AtomicNode* carrier = AllocateCommandNode();
    new (carrier->GetData(0)) DestroyReturnJobCommand{n.jobData, n.jobReflectionData, n.resourceContext};
    PostReturn(kReturnDestroy, carrier);
    n.jobData = nullptr;
    n.resourceContext = nullptr;
}

// Runs an update job against a live node on the executing side, then gives up the update data: to
// the request if there is one, otherwise by freeing it. The data therefore has to come from the
// audio label.
void DSPCommandGraph::RunUpdateJob(const UpdateJobCommand& c)
{
    bool ran = false;
    const int32_t index = ResolveNode(c.node);
    if (index < 0)
        ErrorString("Invalid DSP node handle when updating DSPNode job");
    else
    {
        DSPNode& n = m_Nodes[size_t(index)];
        // The update job is written for one node job type and gets that node's data as its second
        // block, so another type is refused before anything runs.
        if (n.jobReflectionData != c.nodeReflection)
            ErrorString("DSPNode passed to UpdateAudioJob does not match generic signature of method");
        else
        {
            {
                // The node's resource context is current only while the job runs; the braces end
                // the scope before the fence is completed.
                ResourceContextScope scope(n.resourceContext);
                JobDataBlock blocks[2] = {{c.updateData, c.updateReflection}, {n.jobData, n.jobReflectionData}};
                ExecuteJobWithSharedJobData(blocks, 2, 0, &n, nullptr, GetThreadOverrideFlags());
            }
            // The command is const, so the fence is completed through a copy. It comes after the
            // job, so whoever waits on it finds the node already updated.
            JobFence fence = c.fence;
            if (!fence.IsNull())
                CompleteManualJobFence(fence);
            ran = true;
        }
    }
    if (c.request.IsValid())
    {
        AtomicNode* carrier = AllocateCommandNode();
        // The last field tells the request that the job did not run: 0 after a run, 1 when the
        // node was gone or of another type. The update data goes back in both cases.
        new (carrier->GetData(0)) UpdateReturnJobCommand{c.request, c.updateData, uint8_t(ran ? 0 : 1)};
        PostReturn(kReturnUpdate, carrier);
    }
    else if (c.updateData != nullptr)
        ZELTO_FREE(kMemAudio, c.updateData);
}

// Posts an event for the main thread and takes over eventData, which MainThreadUpdate frees with
// the audio label whether or not a handler ran.
void DSPCommandGraph::PostNodeEvent(const DSPNodeHandle& node, int64_t eventTypeKey, void* eventData)
{
    AtomicNode* carrier = AllocateCommandNode();
    new (carrier->GetData(0)) NodeEventReturn{node, eventTypeKey, eventData};
    PostReturn(kReturnNodeEvent, carrier);
}

void DSPCommandGraph::Sync()
{
    if (m_Nodes.empty())
        return;
    // A reference, so the clear below acts on the root's own fence. Once waited for, it is null
    // and a second Sync returns at once. A graph without nodes has no root and nothing to wait
    // for.
    JobFence& fence = m_Nodes[0].fence;
    if (!fence.IsNull())
    {
        CompleteFenceInternal(fence);
        ClearFenceWithoutSync(fence);
    }
}

// ---- update requests (main thread) ------------------------------------------------------------

DSPNodeUpdateRequestHandle DSPCommandGraph::CreateUpdateRequest(uint64_t callback)
{
    const DSPNodeUpdateRequestHandle handle = m_HandleFreeList->AllocateHandle();
    size_t slot = 0;
    while (slot < m_UpdateRequests.size() && m_UpdateRequests[slot].inUse)
        ++slot;
    if (slot == m_UpdateRequests.size())
        m_UpdateRequests.resize_initialized(m_UpdateRequests.size() + kRequestGrowth, DSPNodeUpdateRequest(),
                                            dynamic_array_detail::kGrowExact);
    DSPNodeUpdateRequest& request = m_UpdateRequests[slot];
    // A reused slot is put back to defaults first, so no data or flag from its previous request
    // shows through.
    request = DSPNodeUpdateRequest();
    request.inUse = 1;
    request.callback = callback;
    request.handleNode = handle.m_Node;
    handle.m_Node->m_Index = int32_t(slot);
    return handle;
}

// Null when the handle is stale or the slot is not in use. The pointer leads into the array and
// holds only until a new request makes it grow.
const DSPNodeUpdateRequest* DSPCommandGraph::GetUpdateRequest(const DSPNodeUpdateRequestHandle& handle) const
{
    const int32_t slot = handle.Resolve();
    if (slot < 0 || size_t(slot) >= m_UpdateRequests.size() || !m_UpdateRequests[size_t(slot)].inUse)
        return nullptr;
    return &m_UpdateRequests[size_t(slot)];
}

// Frees what the request owns and marks the slot free. The handle is left alone: callers
// invalidate and free it themselves, as the slot no longer knows its handle node afterwards.
void DSPCommandGraph::ResetUpdateRequest(DSPNodeUpdateRequest& request)
{
    if (request.updateData != nullptr)
        ZELTO_FREE(kMemAudio, request.updateData);
    ScriptingGCHandle::ReleaseAndClear(request.callback);
    request = DSPNodeUpdateRequest();
}

// May be called while the update is still under way. Its result then finds no request in
// HandUpdateResult and is freed there. An unknown or already disposed handle does nothing.
void DSPCommandGraph::DisposeUpdateRequest(const DSPNodeUpdateRequestHandle& handle)
{
    if (GetUpdateRequest(handle) == nullptr)
        return;
    ResetUpdateRequest(m_UpdateRequests[size_t(handle.Resolve())]);
    handle.Invalidate();
    m_HandleFreeList->Free(handle.m_Node);
}

void DSPCommandGraph::HandUpdateResult(const UpdateReturnJobCommand& r, bool clearing)
{
    // A clear disposes the request before its result arrives, so the
    // result finds no request and is freed: nothing is left to a request
    // nobody will read, and no callback runs while the graph is cleared.
    if (clearing)
        DisposeUpdateRequest(r.request);
    if (GetUpdateRequest(r.request) == nullptr)
    {
        if (r.updateData != nullptr)
            ZELTO_FREE(kMemAudio, r.updateData);
        return;
    }
    DSPNodeUpdateRequest& request = m_UpdateRequests[size_t(r.request.Resolve())];
    // The request owns one data block at a time. The comparison keeps a block from being freed
    // when the same pointer comes back.
    if (request.updateData != nullptr && request.updateData != r.updateData)
        ZELTO_FREE(kMemAudio, request.updateData);
    request.updateData = r.updateData;
    request.notRun = r.notRun;
    // The request is filled in before the callback runs, so script code can read the result from
    // inside it. The request is not touched after Invoke: the callback may dispose it or create
    // others, which can move the array.
    if (ScriptingObjectPtr callback = ScriptingGCHandle::ResolveBackendNativeGCHandle(request.callback))
    {
        ScriptingInvocation invocation(callback, "Invoke");
        DSPNodeUpdateRequestHandle argument = r.request;
        invocation.Arguments().AddStruct(&argument);
        ScriptingExceptionPtr exception;
        invocation.Invoke(&exception);
    }
}

// ---- main thread: returns -------------------------------------------------------------------

void DSPCommandGraph::MainThreadUpdate(bool clearing)
{
    int ignored = 0;
    while (AtomicNode* message = m_ReturnQueue->Dequeue())
    {
        const intptr_t kind = reinterpret_cast<intptr_t>(message->GetData(0));
        void* payload = message->GetData(1);
        switch (kind)
        {
            case kReturnDestroy:
            {
                AtomicNode* carrier = static_cast<AtomicNode*>(payload);
                DestroyReturnJobCommand& r = PayloadOf<DestroyReturnJobCommand>(carrier);
                {
                    // Disposal runs inside the node's own resource context, and the context is
                    // deleted only after this scope has closed.
                    ResourceContextScope scope(r.resourceContext);
                    if (r.jobData != nullptr && r.reflection != nullptr)
                    {
                        JobDataBlock block{r.jobData, r.reflection};
                        ExecuteJobWithSharedJobData(&block, 1, 0, r.resourceContext, reinterpret_cast<void*>(intptr_t(2)), 0);
                    }
                }
                if (r.jobData != nullptr)
                    ZELTO_FREE(kMemAudio, r.jobData);
                if (r.resourceContext != nullptr)
                {
                    // Allocations still listed after the disposal job ran were left behind by the
                    // node's job; they are reported and freed before the context that lists them
                    // goes.
                    if (const uint32_t leaked = CountAllocations(r.resourceContext))
                    {
                        WarningStringMsg("%u leaked DSP node allocations", leaked);
                        DeallocateAllResourceContextFromList(r.resourceContext);
                    }
                    ZELTO_DELETE(r.resourceContext, kMemAudio);
                }
                ReleaseCommandNode(carrier);
                break;
            }
            case kReturnClear:
                // Skipped while clearing: Clear has queued its own destroy block already, and in
                // the destructor no further pass over the queue would follow.
                if (!clearing)
                    DestroyEverything();
                break;
            case kReturnNodeEvent:
            {
                AtomicNode* carrier = static_cast<AtomicNode*>(payload);
                const NodeEventReturn e = PayloadOf<NodeEventReturn>(carrier);
                if (!clearing)
                    m_EventDispatcher.Dispatch(m_Handle, e.node, e.eventTypeKey, e.eventData);
                // Freed after Dispatch returns, so handlers may use the pointer during the call
                // but must not keep it.
                if (e.eventData != nullptr)
                    ZELTO_FREE(kMemAudio, e.eventData);
                ReleaseCommandNode(carrier);
                ++ignored;
                break;
            }
            case kReturnUpdate:
            {
                AtomicNode* carrier = static_cast<AtomicNode*>(payload);
                // Copied out of the buffer, because the release on the next line zeroes it.
                const UpdateReturnJobCommand r = PayloadOf<UpdateReturnJobCommand>(carrier);
                ReleaseCommandNode(carrier);
                HandUpdateResult(r, clearing);
                ++ignored;
                break;
            }
            default:
                break;
        }
        // The carrier is wiped and offered back to TakeFreeNode. The payload was a separate pool
        // node and has been released above.
        message->Reset();
        m_FreeNodeQueue->Enqueue(message);
    }
    if (clearing && ignored != 0)
        WarningStringMsg("DSPGraph ignored %d node events while clearing.", ignored);
}

// Uses an ordinary command block, so the nodes go after all blocks completed before it and not
// during this call.
void DSPCommandGraph::DestroyEverything()
{
    const DSPCommandBlockHandle block = CreateCommandBlock();
    QueueCommand(block, kDestroyEverythingCommand);
    CompleteCommandBlock(block);
}

void DSPCommandGraph::Clear()
{
    // Handlers go first, so no event reaches a script during the clear. The destroy block is only
    // queued here: nodes disappear at the next ProcessCommandQueue, and their jobs are disposed by
    // an update after that. When a graph is released, its destructor makes both passes.
    m_EventDispatcher.Clear();
    DestroyEverything();
    Sync();
    MainThreadUpdate(true);
}

// ---- node events ------------------------------------------------------------------------------

DSPNodeEventDispatcher::~DSPNodeEventDispatcher()
{
    Clear();
}

uint32_t DSPNodeEventDispatcher::AddHandler(int64_t eventTypeKey, uint64_t delegateHandle)
{
    // Each id is kept with an iterator to its handler, so one registration can be removed even
    // when several share an event type. Multimap iterators stay valid while other entries come and
    // go.
    const uint32_t id = m_NextId++;
    // A multimap keeps equal keys in insertion order: delegates run in
    // registration order.
    m_Ids.emplace(id, m_Handlers.emplace(eventTypeKey, delegateHandle));
    return id;
}

bool DSPNodeEventDispatcher::RemoveTypeHandler(uint32_t id)
{
    auto found = m_Ids.find(id);
    if (found == m_Ids.end())
        return false;
    // The GC handle is released while the entry still exists, and the id is erased last because
    // found supplies the iterator for both steps before it.
    ScriptingGCHandle::ReleaseAndClear(found->second->second);
    m_Handlers.erase(found->second);
    m_Ids.erase(found);
    return true;
}

void DSPNodeEventDispatcher::Clear()
{
    for (auto& entry : m_Handlers)
        ScriptingGCHandle::ReleaseAndClear(entry.second);
    m_Handlers.clear();
    m_Ids.clear();
}

// Calls each delegate registered for the event type and returns how many were invoked. An
// invocation that raised an exception counts too, and the remaining delegates still run.
int DSPNodeEventDispatcher::Dispatch(const AudioHandle& graph, const DSPNodeHandle& node, int64_t eventTypeKey, void* eventData)
{
    if (!node.IsValid())
        return 0;
    int invoked = 0;
    // One value serves all delegates; it pairs the node with its graph so that a handler knows
    // where the event came from.
    DSPNodeEventNode value{node, graph};
    const auto range = m_Handlers.equal_range(eventTypeKey);
    // A delegate may remove registrations while it runs: take the handles first.
    dynamic_array<uint64_t> delegates(kMemTempAlloc);
    for (auto it = range.first; it != range.second; ++it)
        delegates.push_back(it->second);
    for (uint64_t handle : delegates)
    {
        ScriptingObjectPtr target = ScriptingGCHandle::ResolveBackendNativeGCHandle(handle);
        // A delegate whose target no longer resolves is skipped and not counted.
        if (target == nullptr)
            continue;
        ScriptingInvocation invocation(target, "Invoke");
        invocation.Arguments().AddStruct(&value);
        invocation.Arguments().AddIntPtr(eventData);
        ScriptingExceptionPtr exception;
        invocation.Invoke(&exception);
        ++invoked;
    }
    return invoked;
}

// ---- the factory -------------------------------------------------------------------------------

namespace
{
    RuntimeStatic<DSPGraphFactory> g_GraphFactory(kMemAudio, kDefaultMemoryAlignment, "Audio", "DSPGraphFactory");
}

DSPGraphFactory& DSPGraphFactory::Get()
{
    return *g_GraphFactory.EnsureInitialized();
}

DSPGraphFactory::DSPGraphFactory() = default;

DSPGraphFactory::~DSPGraphFactory()
{
    // Release only nulls a graph's entry and never shortens the array, so the index loop stays
    // valid while graphs go.
    bool any = false;
    for (size_t i = 0; i < m_Graphs.size(); ++i)
        if (DSPCommandGraph* graph = m_Graphs[i])
        {
            any = true;
            Release(graph->m_Handle);
        }
    if (any)
        ErrorString("One or more DSPGraph's still exists on shutdown, destroy all graphs before program shutdown");
}

AudioHandle DSPGraphFactory::Create()
{
    // Graph handles come from the factory's own list, while nodes, connections, blocks and
    // requests use the list of their graph. The first empty slot is reused: with graphs in slots 0
    // to 2, releasing the one in 1 lets the next graph take 1.
    AudioHandle handle = m_Handles.AllocateHandle();
    size_t slot = 0;
    while (slot < m_Graphs.size() && m_Graphs[slot] != nullptr)
        ++slot;
    if (slot == m_Graphs.size())
        m_Graphs.push_back(nullptr);
    DSPCommandGraph* graph = ZELTO_NEW(DSPCommandGraph, kMemAudio)();
    m_Graphs[slot] = graph;
    handle.m_Node->m_Index = int32_t(slot);
    graph->m_Handle = handle;
    // The root node, index 0, carries no job.
    const DSPNodeHandle root = graph->m_HandleFreeList->AllocateHandle();
    // Created directly and not through a command, since no execution can know the graph yet. As
    // the first node of an empty graph it gets index 0, which Sync and the destroy loop rely on.
    graph->CreateNode(root, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr);
    return handle;
}

// Null for a stale handle as well as for a slot whose graph has been released.
DSPCommandGraph* DSPGraphFactory::Resolve(const AudioHandle& handle) const
{
    const int32_t slot = handle.Resolve();
    if (slot < 0 || size_t(slot) >= m_Graphs.size())
        return nullptr;
    return m_Graphs[size_t(slot)];
}

void DSPGraphFactory::Release(const AudioHandle& handle)
{
    DSPCommandGraph* graph = Resolve(handle);
    if (graph == nullptr)
        return;
    graph->Clear();
    // The entry is nulled before the graph is deleted, so the factory does not hold a pointer to a
    // graph under destruction.
    m_Graphs[size_t(handle.Resolve())] = nullptr;
    ZELTO_DELETE(graph, kMemAudio);
    AudioHandle copy = handle;
    copy.Invalidate();
    m_Handles.Free(copy.m_Node);
}

// Clears each graph but keeps it alive and its handle valid; removal is left to Release.
void DSPGraphFactory::TeardownGraphs()
{
    for (DSPCommandGraph* graph : m_Graphs)
        if (graph != nullptr)
            graph->Clear();
}

size_t DSPGraphFactory::GetLiveGraphCount() const
{
    size_t n = 0;
    // Released graphs leave null entries behind, so the array's size is not the count.
    for (DSPCommandGraph* graph : m_Graphs)
        n += graph != nullptr ? 1 : 0;
    return n;
}
