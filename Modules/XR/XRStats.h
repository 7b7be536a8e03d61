#pragma once
// Per-frame statistics XR providers publish as named float values. A
// provider registers itself as a stat source, defines stats by name (each
// gets an id, 0, 1, 2, ... across all sources) and writes values from any
// thread. Writes go through a lock-free queue tagged with the writer
// thread's frame number; once a frame, at the XR hub's begin frame, the
// main thread drains the queue and keeps, for each stat, the value written
// for the frame that just ended. Writes for a later frame wait for their
// frame; writes for an earlier one are dropped.
//
// Providers reach it through a table of five functions registered at
// runtime initialisation under {0xAB695A1C94114266, 0x0BDB5A1B3F7A54B8}.
//
// Ownership: one instance, built on first use, destroyed when its last
// source unregisters (Shutdown) or at runtime clean-up.
// Threads: SetStatFloat and IncrementStatFrame from any thread; sources and
// definitions from one provider thread at a time; the drain on the main
// thread.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Streams/ThreadedStreamBuffer.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

struct IZeltoXRStats
{
    int (*RegisterStatSource)(void* handle);
    uint32_t (*RegisterStatDefinition)(void* handle, const char* name, unsigned flags);
    int (*SetStatFloat)(unsigned statId, float value);
    void (*IncrementStatFrame)();
    int (*UnregisterStatSource)(void* handle);
};
constexpr uint64_t kZeltoXRStatsInterfaceHigh = 0xAB695A1C94114266ULL;
constexpr uint64_t kZeltoXRStatsInterfaceLow = 0x0BDB5A1B3F7A54B8ULL;

class XRStats
{
public:
    enum Result
    {
        kWritten = 0,
        kQueueFull = 1,
        kInvalidId = 2,
    };
    static constexpr uint32_t kInvalidStatId = 0xFFFFFFFFu;
    static constexpr uint32_t kQueueBytes = 32768;
    // Flag bit 0 of a definition: the value returns to 0 every frame.
    static constexpr unsigned kResetEachFrame = 1;

    struct StatCommand
    {
        uint32_t statId;
        float value;
        int32_t frame;
    };
    static_assert(sizeof(StatCommand) == 12, "a queued write is 12 bytes");

    XRStats();
    ~XRStats();
    XRStats(const XRStats&) = delete;
    XRStats& operator=(const XRStats&) = delete;

    static XRStats& Get();
    static XRStats* GetIfInitialized();

    void RegisterStatSource(void* handle);
    uint32_t RegisterStatDefinition(void* handle, const char* name, unsigned flags);
    int SetStatFloat(uint32_t statId, float value);
    static void IncrementStatFrame();
    // 2 for an unknown handle; the last source's removal destroys the stats.
    int UnregisterStatSource(void* handle);
    // Unhooks, forgets every id and destroys the instance.
    static void Shutdown();
    // The main thread's once-a-frame drain.
    void XRBeginFrame();

    int32_t GetFrame() const { return m_Frame; }
    // The value of each id; 0 until written.
    const dynamic_array<float>& GetValues() const { return m_Values; }
    // The highest id handed out; -1 while none is.
    static int32_t GetHighestStatId();
    // The calling thread's write frame.
    static int32_t GetWriteFrame();

private:
    bool Put(const StatCommand& command);

    std::unordered_map<void*, std::unordered_map<std::string, uint32_t>> m_Sources;
    int32_t m_Frame = 0;
    MultiWriterSingleReaderAtomicCircularBuffer m_Queue{kQueueBytes};
    dynamic_array<float> m_Values{kMemVR};
    dynamic_array<uint32_t> m_ResetEachFrame{kMemVR};
};
