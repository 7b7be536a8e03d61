#pragma once
// The DSP graph's model: nodes that carry a job (its data block and the
// reflection data that says how to run it), input and output ports,
// animatable parameters and sample-provider slots; connections from an
// output port of one node to an input port of another, each with an
// attenuation parameter; and the parameter keys every parameter's pending
// changes are chained through. Node 0 is the graph's root.
//
// Every change reaches the model through the graph's command queue, on the
// one thread that executes the graph: nothing here locks. Refused changes
// are logged as errors and leave the model as it was. The audio processing
// (running node jobs, mixing along connections, advancing the DSP clock) is
// the execution side's and is not part of this module; it reads this model.
// All memory is charged to the audio label.
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/DSPGraph/Public/AudioHandle.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <unordered_set>

struct JobReflectionData;
struct ResourceContextNode;

struct PortDescription
{
    int32_t channels;
    int32_t format;
};

// The job type's parameter description: the third word is the initial value.
struct DSPParameterDescription
{
    uint32_t words[2];
    float initialValue;
};
static_assert(sizeof(DSPParameterDescription) == 12, "a parameter description is 12 bytes");

// A provider slot of the job type: 8 bytes.
struct DSPSampleProviderSlotDescription
{
    uint8_t isArray;
    int32_t size;
};
static_assert(sizeof(DSPSampleProviderSlotDescription) == 8, "a provider slot description is 8 bytes");

struct DSPParameterKey
{
    int32_t next = -1;
    uint8_t inUse = 0;
    uint64_t dspClock = 0;
    float value[4] = {0, 0, 0, 0};
};

typedef dynamic_array<DSPParameterKey> DSPParameterKeys;

struct DSPParameter
{
    float value[4] = {0, 0, 0, 0};
    int32_t firstKey = -1;

    void SetScalar(float v) { value[0] = value[1] = value[2] = value[3] = v; }
    // Takes the first free key (the array grows by 128 when none is) and
    // links it after previous, or first when previous is -1. Returns its index.
    int32_t AppendKey(DSPParameterKeys& keys, int32_t previous, uint64_t clock, const float (&v)[4]);
    // The last key of the chain, stopping at the first key at or after clock; -1 when none.
    int32_t GetLastKey(const DSPParameterKeys& keys, uint64_t clock) const;
    // Frees keys from the front while their clock is not after clock.
    void FreeKeys(DSPParameterKeys& keys, uint64_t clock);
};

// One counted reference to a provider, or nothing.
class DSPSampleProvider
{
public:
    DSPSampleProvider() = default;
    DSPSampleProvider(const DSPSampleProvider& other) : m_Handle(other.m_Handle) {}
    DSPSampleProvider& operator=(const DSPSampleProvider& other)
    {
        m_Handle = other.m_Handle;
        return *this;
    }
    // Drops the previous reference and takes provider's.
    void Set(const AudioSampleProvider::Handle& provider) { m_Handle = provider; }
    void Clear() { m_Handle.Release(); }
    AudioSampleProvider* Get() const { return m_Handle.Get(); }

private:
    AudioSampleProvider::Handle m_Handle;
};

struct DSPNode
{
    AudioHandleNode* handleNode = &gNULLNode;
    uint32_t reserved = 0;
    dynamic_array<uint32_t> outputPortWords{kMemAudio};
    struct DSPGraph* graph = nullptr;
    const JobReflectionData* jobReflectionData = nullptr;
    void* jobData = nullptr;
    dynamic_array<PortDescription> inputPorts{kMemAudio};
    dynamic_array<PortDescription> outputPorts{kMemAudio};
    int32_t firstInputConnection = -1;
    int32_t firstOutputConnection = -1;
    const DSPParameterDescription* parameterDescriptions = nullptr;
    int32_t parameterCount = 0;
    dynamic_array<DSPParameter> parameters{kMemAudio};
    dynamic_array<dynamic_array<DSPSampleProvider>> providerSlots{kMemAudio};
    ResourceContextNode* resourceContext = nullptr;
    void* nodeBuffer = nullptr;
    // The root node only: the fence of the graph's last scheduled execution.
    JobFence fence;

    bool IsFree() const { return handleNode == &gNULLNode; }
};

struct Connection
{
    AudioHandleNode* handleNode = &gNULLNode;
    DSPParameter attenuation = OneAttenuation();
    uint32_t outputNode = 0;
    uint32_t outputPort = 0;
    int32_t nextOutputConnection = -1;
    uint32_t inputNode = 0;
    uint32_t inputPort = 0;
    int32_t nextInputConnection = -1;

    bool IsFree() const { return handleNode == &gNULLNode; }
    static DSPParameter OneAttenuation()
    {
        DSPParameter p;
        p.SetScalar(1.0f);
        return p;
    }
};

typedef dynamic_array<DSPNode> DSPNodes;
typedef dynamic_array<Connection> DSPConnections;
typedef std::unordered_set<uint32_t> DSPProviderIdSet;

// The model half of a graph; the command queue half builds on it.
struct DSPGraph
{
    explicit DSPGraph(ConcurrentFreeList<AudioHandleNode>* handles);
    ~DSPGraph();
    DSPGraph(const DSPGraph&) = delete;
    DSPGraph& operator=(const DSPGraph&) = delete;

    // Resolves a node handle to a live slot; -1 otherwise.
    int32_t ResolveNode(const DSPNodeHandle& handle) const;
    int32_t ResolveConnection(const DSPConnectionHandle& handle) const;

    // Creates the node in the first free slot (64 more when none is).
    int32_t CreateNode(const DSPNodeHandle& handle, const JobReflectionData* reflection, void* jobData,
                       const DSPParameterDescription* descriptions, int32_t parameterCount,
                       const DSPSampleProviderSlotDescription* slots, int32_t slotCount, ResourceContextNode* context);
    void AddPort(uint32_t node, const PortDescription& port, bool isInput);
    void DestroyNode(uint32_t node);
    // Destroys every live node but the root; returns how many.
    int DestroyAllButRoot();

    AudioHandle m_Handle;
    ConcurrentFreeList<AudioHandleNode>* m_HandleFreeList;
    DSPNodes m_Nodes{kMemAudio};
    DSPConnections m_Connections{kMemAudio};
    DSPParameterKeys m_ParameterKeys{kMemAudio};
    dynamic_array<uint32_t> m_NodeOrderCache{kMemAudio};
    DSPProviderIdSet m_OwnedProviderIds;
    uint64_t m_DSPClock = 0;

    // Emptied, storage released, after every change of topology.
    void InvalidateNodeOrder() { m_NodeOrderCache.clear_dealloc(); }
};

// Connects output port outputPort of outputNode to input port inputPort of
// inputNode; the connection's slot, or 0xFFFFFFFF when refused (logged).
uint32_t ConnectDSPNode(uint32_t inputNode, uint32_t inputPort, uint32_t outputNode, uint32_t outputPort,
                        DSPConnections& connections, DSPNodes& nodes, const DSPConnectionHandle& handle);
int32_t FindConnectionIndex(uint32_t inputNode, uint32_t inputPort, uint32_t outputNode, uint32_t outputPort,
                            const DSPConnections& connections, const DSPNodes& nodes);
void DisconnectConnection(int32_t index, DSPConnections& connections, DSPNodes& nodes, DSPParameterKeys& keys,
                          ConcurrentFreeList<AudioHandleNode>& handles);
void DestroyNodeInternal(DSPNodes& nodes, DSPConnections& connections, DSPParameterKeys& keys, uint32_t node,
                         ConcurrentFreeList<AudioHandleNode>& handles, DSPProviderIdSet& providerIds);

void SetParameterInternal(DSPParameter& parameter, DSPParameterKeys& keys, const float (&value)[4], uint32_t length,
                          uint64_t dspClock);
// False (logged) when the key is refused.
bool AddParameterKeyInternal(DSPParameter& parameter, DSPParameterKeys& keys, uint64_t keyClock, const float (&value)[4],
                             bool holdPrevious, uint64_t dspClock);

// Sample providers of a node's slot. False (logged) when refused.
bool SetDSPSampleProvider(DSPNodes& nodes, uint32_t node, const AudioSampleProvider::Handle& provider, uint32_t slot,
                          int32_t index);
bool InsertDSPSampleProvider(DSPNodes& nodes, uint32_t node, const AudioSampleProvider::Handle& provider, uint32_t slot,
                             int32_t index);
void RemoveDSPSampleProvider(DSPNodes& nodes, uint32_t node, uint32_t slot, int32_t index, DSPProviderIdSet& providerIds);
void RemoveDSPSampleProviders(DSPNodes& nodes, uint32_t node, DSPProviderIdSet& providerIds);
