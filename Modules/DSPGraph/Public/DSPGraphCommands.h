#pragma once
// The DSP graph's command protocol. The main thread opens a command block,
// queues commands into it and completes it; a completed block goes whole
// into a lock-free queue that the thread executing the graph drains with
// ProcessCommandQueue, applying each command to the model in order. What
// must then happen on the main thread (disposing a destroyed node's job,
// clearing) comes back through a second lock-free queue that
// MainThreadUpdate drains.
//
// Each command and its arguments live in one pooled 128-byte buffer (the
// payloads below); queue nodes and buffers are recycled, so the execution
// side allocates nothing in the steady state, and a block of up to 8
// commands keeps its packet list inside its own storage buffer.
//
// Update requests and node-event delegates hold script GC handles (raw
// handles of the scripting back end); the graph releases a request's
// handle when the request is disposed and a delegate's when its
// registration goes. A script exception raised by a callback is logged and
// the update goes on.
//
// Threads: blocks, requests, delegates, MainThreadUpdate, Clear, Sync and
// the factory on the main thread; ProcessCommandQueue and PostNodeEvent on
// the executing thread. They share only the lock-free queues, pools and
// handle lists.
#include "Modules/DSPGraph/Public/DSPGraph.h"
#include "Modules/DSPGraph/Public/ResourceContext.h"
#include "Runtime/Threads/AtomicQueue.h"

#include <map>
#include <unordered_map>

#include <new>

#include <cstdint>

enum DSPGraphCommandType : uint32_t
{
    kCreateDSPNodeCommand = 0,
    kSetParameterCommand = 1,
    kAddParameterKeyCommand = 2,
    kUpdateJobCommand = 3,
    kConnectCommand = 4,
    kDisconnectByHandleCommand = 5,
    kDisconnectByPortsCommand = 6,
    kSetAttenuationCommand = 7,
    kAddAttenuationKeyCommand = 8,
    kDestroyNodeCommand = 9,
    kAddPortCommand = 10,
    kSetSampleProviderCommand = 11,
    kUnusedCommand12 = 12,
    kRemoveSampleProviderCommand = 13,
    kDestroyEverythingCommand = 14,
    kClearCommand = 15,
};

struct CreateDSPNodeCommand
{
    DSPNodeHandle node;
    const JobReflectionData* reflection;
    void* jobData;  // audio label; the graph frees it when the node's job is disposed
    const DSPParameterDescription* parameters;
    int32_t parameterCount;
    const DSPSampleProviderSlotDescription* providerSlots;
    int32_t providerSlotCount;
    ResourceContextNode* resourceContext;  // the graph frees it with the job
};
struct SetParameterCommand
{
    DSPNodeHandle node;
    const JobReflectionData* reflection;
    uint32_t index;
    float value;
    uint32_t interpolationLength;
};
struct AddParameterKeyCommand
{
    DSPNodeHandle node;
    const JobReflectionData* reflection;
    uint32_t index;
    uint64_t dspClock;
    float value;
    uint8_t hold;
};
struct UpdateJobCommand
{
    DSPNodeHandle node;
    DSPNodeUpdateRequestHandle request;  // may name nothing: the result is then freed
    JobFence fence;                      // completed after a successful run
    void* updateData;                    // audio label; handed to the request or freed
    const JobReflectionData* updateReflection;
    const JobReflectionData* nodeReflection;  // must be the node's own
};
struct ConnectCommand
{
    DSPConnectionHandle connection;
    DSPNodeHandle outputNode;
    uint32_t outputPort;
    DSPNodeHandle inputNode;
    uint32_t inputPort;
};
struct DisconnectByHandleCommand
{
    DSPConnectionHandle connection;
};
struct DisconnectByPortsCommand
{
    DSPNodeHandle outputNode;
    uint32_t outputPort;
    DSPNodeHandle inputNode;
    uint32_t inputPort;
};
struct SetAttenuationCommand
{
    DSPConnectionHandle connection;
    float value[4];
    uint32_t interpolationLength;
};
struct AddAttenuationKeyCommand
{
    DSPConnectionHandle connection;
    uint64_t dspClock;
    float value[4];
    uint8_t hold;
};
struct DestroyNodeCommand
{
    DSPNodeHandle node;
};
struct AddPortCommand
{
    DSPNodeHandle node;
    PortDescription port;
    uint8_t isInput;
};
struct SetSampleProviderCommand
{
    DSPNodeHandle node;
    AudioSampleProvider::Handle provider;  // one counted reference, dropped after the command
    uint32_t slot;
    int32_t index;
    uint8_t insert;
    uint8_t registerId;
};
struct RemoveSampleProviderCommand
{
    DSPNodeHandle node;
    int32_t slot;
    int32_t index;  // negative: every entry of the slot
};

struct CommandPacket
{
    DSPGraphCommandType type;
    uint32_t zero;
    AtomicNode* commandNode;
};
static_assert(sizeof(CommandPacket) == 16, "eight packets fill a command buffer");

struct DSPCommandBlock
{
    uint8_t inUse = 0;
    dynamic_array<CommandPacket> packets{kMemAudio};
    AtomicNode* storageNode = nullptr;
    AudioHandleNode* handleNode = nullptr;  // of a block still open
};

// What an update job left for the script side.
struct DSPNodeUpdateRequest
{
    uint8_t inUse = 0;
    void* updateData = nullptr;      // audio label, owned by the request
    uint64_t callback = ~uint64_t(0);  // script GC handle of a delegate; all bits set: none
    uint8_t notRun = 0;              // the update could not be applied
    AudioHandleNode* handleNode = nullptr;  // goes back to the pool with the graph
};

// Script delegates registered for node events, by event type key.
class DSPNodeEventDispatcher
{
public:
    DSPNodeEventDispatcher() = default;
    ~DSPNodeEventDispatcher();
    DSPNodeEventDispatcher(const DSPNodeEventDispatcher&) = delete;
    DSPNodeEventDispatcher& operator=(const DSPNodeEventDispatcher&) = delete;

    // Takes over the delegate's GC handle; the id removes this one registration.
    uint32_t AddHandler(int64_t eventTypeKey, uint64_t delegateHandle);
    // Releases the delegate's handle; false for an unknown id.
    bool RemoveTypeHandler(uint32_t id);
    // Removes (and releases) every registration.
    void Clear();
    // Invokes every delegate of the key in registration order with the node
    // value (node handle, then graph handle) and the event data, when the
    // node handle resolves in the graph. Returns how many were invoked.
    int Dispatch(const AudioHandle& graph, const DSPNodeHandle& node, int64_t eventTypeKey, void* eventData);
    size_t GetHandlerCount() const { return m_Ids.size(); }

private:
    typedef std::multimap<int64_t, uint64_t> Handlers;
    Handlers m_Handlers;
    std::unordered_map<uint32_t, Handlers::iterator> m_Ids;
    uint32_t m_NextId = 1;
};

// The value a node-event delegate receives first: the node, then its graph.
struct DSPNodeEventNode
{
    DSPNodeHandle node;
    AudioHandle graph;
};

class DSPGraphFactory;

// The command half of a graph, over its model.
class DSPCommandGraph : public DSPGraph
{
public:
    static constexpr size_t kCommandBufferSize = 128;

    // With a handle free list of its own (128 nodes).
    DSPCommandGraph();
    ~DSPCommandGraph();

    // ---- main thread
    DSPCommandBlockHandle CreateCommandBlock();
    // A pooled command node; its 128-byte buffer is zeroed.
    AtomicNode* AllocateCommandNode();
    void QueueCommand(const DSPCommandBlockHandle& block, DSPGraphCommandType type, AtomicNode* commandNode);
    // Copies payload into a pooled buffer and queues it.
    template<class Payload>
    void QueueCommand(const DSPCommandBlockHandle& block, DSPGraphCommandType type, const Payload& payload)
    {
        static_assert(sizeof(Payload) <= kCommandBufferSize, "a command fits its buffer");
        AtomicNode* node = AllocateCommandNode();
        new (node->GetData(0)) Payload(payload);
        QueueCommand(block, type, node);
    }
    void QueueCommand(const DSPCommandBlockHandle& block, DSPGraphCommandType type) { QueueCommand(block, type, AllocateCommandNode()); }
    void CompleteCommandBlock(const DSPCommandBlockHandle& block);
    void MainThreadUpdate(bool clearing);
    void DestroyEverything();
    void Clear();
    // Waits for the execution scheduled on the root node's fence (the
    // waiting thread may run queued jobs meanwhile) and clears the fence.
    void Sync();

    // An update request whose result the script side reads; callback is a
    // GC handle of a delegate (ScriptingGCHandle::kInvalid for none) the
    // request takes over.
    DSPNodeUpdateRequestHandle CreateUpdateRequest(uint64_t callback);
    // The request, or null for a handle that does not resolve.
    const DSPNodeUpdateRequest* GetUpdateRequest(const DSPNodeUpdateRequestHandle& handle) const;
    // Frees its update data, releases its callback and retires its handle.
    void DisposeUpdateRequest(const DSPNodeUpdateRequestHandle& handle);
    DSPNodeEventDispatcher& GetEventDispatcher() { return m_EventDispatcher; }
    // The fence the execution side schedules the graph's execution on.
    JobFence& GetExecutionFence() { return m_Nodes[0].fence; }

    // ---- executing thread
    void ProcessCommandQueue();
    // Posts a node event to the main thread; eventData is audio-label
    // memory the graph frees after the delegates ran (or the event was
    // dropped by a clear).
    void PostNodeEvent(const DSPNodeHandle& node, int64_t eventTypeKey, void* eventData);

    size_t GetPooledCommandNodeCount() const;

private:
    enum ReturnKind
    {
        kReturnDestroy = 0,
        kReturnClear = 1,
        kReturnNodeEvent = 2,
        kReturnUpdate = 3,
    };
    struct CompletedBlock
    {
        dynamic_array<CommandPacket> packets{kMemAudio};
        AtomicNode* storageNode = nullptr;
    };
    struct DestroyReturnJobCommand
    {
        void* jobData;
        const JobReflectionData* reflection;
        ResourceContextNode* resourceContext;
    };
    struct UpdateReturnJobCommand
    {
        DSPNodeUpdateRequestHandle request;
        void* updateData;
        uint8_t notRun;
    };
    struct NodeEventReturn
    {
        DSPNodeHandle node;
        int64_t eventTypeKey;
        void* eventData;
    };

    void Apply(const CommandPacket& packet);
    void RunUpdateJob(const UpdateJobCommand& command);
    // Hands the node's job to the main thread for disposal.
    void PostDestroyReturn(DSPNode& node);
    void HandUpdateResult(const UpdateReturnJobCommand& result, bool clearing);
    void ResetUpdateRequest(DSPNodeUpdateRequest& request);
    void ReleaseCommandNode(AtomicNode* node);
    void PostReturn(ReturnKind kind, void* payload);
    void RetireHandle(const AudioHandle& handle);
    AtomicNode* TakeFreeNode();
    DSPParameter* NodeParameter(const DSPNodeHandle& node, const JobReflectionData* reflection, uint32_t index,
                                const char* invalidHandleMessage);

    AtomicStack* m_CommandNodePool;
    AtomicQueue* m_CommandQueue;
    AtomicQueue* m_ReturnQueue;
    AtomicQueue* m_FreeNodeQueue;
    dynamic_array<DSPCommandBlock> m_CommandBlocks{kMemAudio};
    dynamic_array<DSPNodeUpdateRequest> m_UpdateRequests{kMemAudio};
    DSPNodeEventDispatcher m_EventDispatcher;
};

// Owns every graph and names each by a handle.
class DSPGraphFactory
{
public:
    DSPGraphFactory();
    ~DSPGraphFactory();
    DSPGraphFactory(const DSPGraphFactory&) = delete;
    DSPGraphFactory& operator=(const DSPGraphFactory&) = delete;

    // A new graph with its root node (index 0).
    AudioHandle Create();
    DSPCommandGraph* Resolve(const AudioHandle& handle) const;
    // Clears and destroys the graph; a stale handle does nothing.
    void Release(const AudioHandle& handle);
    // Clears every live graph, keeping them.
    void TeardownGraphs();
    size_t GetLiveGraphCount() const;

    // The process-wide factory, created on first use.
    static DSPGraphFactory& Get();

private:
    dynamic_array<DSPCommandGraph*> m_Graphs{kMemAudio};
    ConcurrentFreeList<AudioHandleNode> m_Handles{128, kMemAudio};
};
