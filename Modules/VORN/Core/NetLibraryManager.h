#pragma once
// The low-level transport library's set-up object and the pieces of it this
// library has: the reactor thread, the hosts array, the inter-thread
// communication buses over the message queue, and the connection record's
// reset. Nothing here creates hosts or connections; what is present is torn
// down in the library's order: reactor stopped (unless it runs in the
// caller's mode), workers stopped, hosts freed, buses freed last.
//
// Threads: the manager is made and destroyed on the main thread; the
// reactor runs on its own thread and is stopped before anything it reads
// is freed. The hosts array has a mutex; each bus queue has one producer
// and one consumer.
#include "Modules/VORN/Core/MessageQueue.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/Threads/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace VORN
{
class Reactor
{
public:
    Reactor();
    ~Reactor();
    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    // Marks the reactor stopping, wakes its thread and waits for it to end.
    void Stop();
    // Marks it running, resets the packet counters and their time stamp,
    // and signals it.
    void Resume();
    bool IsRunning() const { return m_Running.load(); }
    uint32_t Wakeups() const { return m_Wakeups.load(); }
    uint32_t PacketTimeStamp() const { return m_PacketTimeStamp.load(); }

private:
    void Loop();

    std::atomic<bool> m_Running{true};
    std::atomic<bool> m_Stopping{false};
    std::atomic<uint32_t> m_Wakeups{0};
    std::atomic<uint32_t> m_PacketCount{0};
    std::atomic<uint32_t> m_PacketTimeStamp{0};
    Semaphore m_Semaphore;
    std::thread m_Thread;
};

struct MemoryBuffer
{
    std::atomic<int32_t> references{1};
};

// A bus between the library's threads and the user's: a pool of messages
// and a queue each way.
class InterThreadCommunicationBus
{
public:
    InterThreadCommunicationBus();
    ~InterThreadCommunicationBus();
    InterThreadCommunicationBus(const InterThreadCommunicationBus&) = delete;
    InterThreadCommunicationBus& operator=(const InterThreadCommunicationBus&) = delete;

    MessageQueue<MemoryBuffer>& ToUser() { return m_ToUser; }
    MessageQueue<MemoryBuffer>& FromUser() { return m_FromUser; }
    // A pooled message; the bus frees every one it made at destruction.
    MemoryBuffer* NewMessage();
    int32_t InFlight() const { return m_Counter.load(); }

private:
    std::atomic<int32_t> m_Counter{0};
    MessageQueue<MemoryBuffer> m_ToUser;
    MessageQueue<MemoryBuffer> m_FromUser;
    dynamic_array<MemoryBuffer*> m_Pool;
};

struct HostSlot
{
    void* host = nullptr;
    uint8_t kind = 0;  // 1: a user host
    void* reactorData = nullptr;
    bool inUse = false;
};

class HostsArray
{
public:
    explicit HostsArray(uint32_t slots);
    ~HostsArray();
    uint32_t Count() const { return uint32_t(m_Slots.size()); }
    HostSlot& Slot(uint32_t i) { return m_Slots[i]; }
    Mutex& Lock() { return m_Lock; }

private:
    dynamic_array<HostSlot> m_Slots;
    Mutex m_Lock;
};

class NetLibraryManager
{
public:
    // reactorMode 2: the reactor is driven by the caller and never stopped.
    explicit NetLibraryManager(int reactorMode = 0, uint32_t hostSlots = 16);
    ~NetLibraryManager();
    NetLibraryManager(const NetLibraryManager&) = delete;
    NetLibraryManager& operator=(const NetLibraryManager&) = delete;

    bool IsSetUp() const { return m_State != 0; }
    Reactor* GetReactor() { return m_Reactor; }
    HostsArray* GetHosts() { return m_Hosts; }
    InterThreadCommunicationBus& Bus(int i) { return *m_Buses[i]; }

private:
    uint32_t m_State = 1;
    int m_ReactorMode;
    HostsArray* m_Hosts;
    Reactor* m_Reactor;
    InterThreadCommunicationBus* m_Buses[3];
};

// The values of a connection that its reset returns to.
struct NetConnection
{
    uint16_t sequence = 0, acknowledged = 0;
    uint8_t sequenceFlags = 0;
    uint32_t lastSent = 0, lastReceived = 0, created = 0;
    uint8_t ackWindowSetting = 1;
    uint16_t perConnectionSize = 0;
    uint32_t random = 0;
    uint64_t replayWindow[8] = {};
    uint16_t replayPosition = 0;
    uint8_t replayFlag = 0;
    uint8_t receivedAcks[32] = {};
    uint32_t receivedAckBits = 0;
    uint32_t bandwidthSent = 0, bandwidthAllowed = 0;
    uint8_t* status = nullptr;
    uint8_t state = 0;
    std::atomic<uint32_t> lock{0};

    void Reset();
};
} // namespace VORN
