/*
 * Builds and tears down the transport's pieces: a thread parked on a semaphore, a locked array of
 * host slots, and buses that own the messages they hand out. The manager creates them in its
 * constructor and frees them in its destructor. Resume and Stop steer the thread through atomics
 * followed by a signal, while NetConnection::Reset stands apart and rewrites only its own record
 * and the status byte it points to.
 */
#include "Modules/VORN/Core/NetLibraryManager.h"

#include "Modules/VORN/Core/VORNTime.h"
#include "Runtime/Allocator/MemoryMacros.h"

#include <cstring>

namespace VORN
{
Reactor::Reactor()
{
    m_Thread = std::thread([this] { Loop(); });
}

Reactor::~Reactor()
{
    if (m_Thread.joinable())
        Stop();
}

void Reactor::Loop()
{
    for (;;)
    {
        m_Semaphore.WaitForSignal();
        if (m_Stopping.load())
            return;
        m_Wakeups.fetch_add(1);
    }
}

void Reactor::Stop()
{
    if (!m_Thread.joinable())
        return;
    // Set before the signal: a thread that woke with this still false would count a wake-up and
    // wait again, and the join would not return.
    m_Stopping.store(true);
    m_Running.store(false);
    // Resuming wakes the thread, which then sees it must quit.
    m_Semaphore.Signal();
    m_Thread.join();
}

void Reactor::Resume()
{
    m_Running.store(true);
    m_PacketCount.store(0);
    m_PacketTimeStamp.store(GetCurrentTimeStamp());
    m_Semaphore.Signal();
}

// Both queues get the same counter, so InFlight covers the two directions together. The counter is
// declared before them and is therefore built first.
InterThreadCommunicationBus::InterThreadCommunicationBus()
    : m_ToUser(&m_Counter), m_FromUser(&m_Counter), m_Pool(kMemVorn)
{
}

InterThreadCommunicationBus::~InterThreadCommunicationBus()
{
    for (MemoryBuffer* message : m_Pool)
        ZELTO_DELETE(message, kMemVorn);
}

MemoryBuffer* InterThreadCommunicationBus::NewMessage()
{
    MemoryBuffer* message = ZELTO_NEW(MemoryBuffer, kMemVorn)();
    // The pool owns the message from here on, even after it is queued and popped, so callers must
    // not delete it.
    m_Pool.push_back(message);
    return message;
}

HostsArray::HostsArray(uint32_t slots) : m_Slots(slots, kMemVorn)
{
}

HostsArray::~HostsArray()
{
    Mutex::AutoLock lock(m_Lock);
    for (HostSlot& slot : m_Slots)
        slot = HostSlot();
}

NetLibraryManager::NetLibraryManager(int reactorMode, uint32_t hostSlots) : m_ReactorMode(reactorMode)
{
    m_Hosts = ZELTO_NEW(HostsArray, kMemVorn)(hostSlots);
    m_Reactor = ZELTO_NEW(Reactor, kMemVorn)();
    for (auto*& bus : m_Buses)
        bus = ZELTO_NEW(InterThreadCommunicationBus, kMemVorn)();
}

NetLibraryManager::~NetLibraryManager()
{
    // The reactor reads the hosts and buses: it stops first.
    if (m_ReactorMode != 2)
        m_Reactor->Stop();
    // In mode 2 the thread is still joinable here; ~Reactor then stops and joins it before the
    // hosts go.
    ZELTO_DELETE(m_Reactor, kMemVorn);
    ZELTO_DELETE(m_Hosts, kMemVorn);
    m_State = 0;
    for (auto*& bus : m_Buses)
        ZELTO_DELETE(bus, kMemVorn);
}

void NetConnection::Reset()
{
    sequence = 0;
    acknowledged = 0;
    sequenceFlags = 0;
    const uint32_t now = GetCurrentTimeStamp();
    // The subtraction may wrap: at now = 200 it gives 4294965996, yet now - lastSent is still 1500
    // in unsigned arithmetic.
    lastSent = now - 1500;
    lastReceived = now - 1500;
    created = now;
    switch (ackWindowSetting)
    {
        case 1: perConnectionSize = 12; break;
        case 2: perConnectionSize = 16; break;
        case 3: perConnectionSize = 20; break;
        case 4: perConnectionSize = 24; break;
        default: perConnectionSize = 6; break;
    }
    random = GetRand();
    std::memset(replayWindow, 0xFF, sizeof(replayWindow));
    replayPosition = 0;
    replayFlag = 0;
    std::memset(receivedAcks, 0, sizeof(receivedAcks));
    receivedAckBits = uint32_t(sizeof(receivedAcks) * 8);
    bandwidthSent = 0;
    bandwidthAllowed = 0;
    if (status != nullptr)
        *status = 255;
    state = 3;
    lock.store(0);
}
} // namespace VORN
