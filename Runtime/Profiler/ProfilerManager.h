#pragma once
// The registry of markers by name, their identifiers, the listeners told of
// new markers, categories and frames, and the per-frame recorders.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Threads/CurrentThread.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/ReadWriteLock.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/Utilities/dynamic_block_array.h"

#include <cstdint>

namespace profiling
{
    class ProfilerManager;

    // Sums the time spent inside one marker per frame.
    class Recorder
    {
    public:
        void SetEnabled(bool enabled);
        bool IsEnabled() const { return m_Enabled; }
        // Only samples from this thread count; a zero id means any thread.
        void SetThreadFilter(ThreadId thread) { m_ThreadFilter = thread; m_HasThreadFilter = true; }
        // The last finished frame's elapsed high-precision ticks and sample count.
        void GetLastFrame(int64_t& elapsedTicks, int64_t& sampleCount);
        const Marker* GetMarker() const { return m_Marker; }

        static void SampleCallback(const Marker* marker, uint16_t eventType, uint16_t metadataCount, const void* metadata, void* userData);
        void Record(int64_t ticks, uint16_t eventType);
        void FlipData(int64_t ticks);

        // Created only by the manager's CreateRecorder.
        explicit Recorder(Marker* marker);

    private:
        friend class ProfilerManager;

        Marker::Callback m_Node;
        bool m_Enabled = false;
        bool m_HasThreadFilter = false;
        ThreadId m_ThreadFilter{};
        uint32_t m_Depth = 0;
        ReadWriteSpinLock m_CurrentLock;
        int64_t m_Elapsed = 0;
        int64_t m_Count = 0;
        ReadWriteSpinLock m_ResultLock;
        int64_t m_LastElapsed = 0;
        int64_t m_LastCount = 0;
        Marker* m_Marker;
        int32_t m_RefCount = 1;
    };

    class ProfilerManager
    {
    public:
        typedef void (*NewCategoryCallback)(uint16_t category, void* userData);
        typedef void (*NewMarkerCallback)(const Marker* marker, void* userData);
        typedef void (*NewFrameCallback)(void* userData);

        static void Initialize();
        static void Shutdown();

        Marker* RegisterMarker(Marker* marker, bool ownedElsewhere, bool reuseExisting);
        Marker* RegisterExternalMarker(Marker* marker) { return RegisterMarker(marker, true, true); }
        // Creates (or finds) a marker the manager owns, with its own copy of the name.
        Marker* GetOrCreateMarker(uint16_t category, const char* name, uint16_t flags);
        Marker* FindMarker(const char* name);

        void RegisterMarkerCallback(Marker::Callback* node, Marker* marker);
        void UnregisterMarkerCallback(Marker::Callback* node, Marker* marker);

        void RegisterNewCategoryCallback(NewCategoryCallback function, void* userData);
        void UnregisterNewCategoryCallback(NewCategoryCallback function, void* userData);
        void RegisterNewMarkerCallback(NewMarkerCallback function, void* userData);
        void UnregisterNewMarkerCallback(NewMarkerCallback function, void* userData);
        void RegisterNewFrameCallback(NewFrameCallback function, void* userData);
        void UnregisterNewFrameCallback(NewFrameCallback function, void* userData);

        Recorder* CreateRecorder(Marker* marker);
        void DisposeRecorder(Recorder* recorder);

        void StartNewFrame();
        size_t GetMarkerCount() const { return m_Markers.size(); }

        // Created and destroyed only through Initialize and Shutdown.
        ProfilerManager();
        ~ProfilerManager();

    private:
        void RegisterBuiltins();
        void Destroy();

        template<class F>
        struct CallbackHolder
        {
            struct Entry { F function; void* userData; };
            Mutex mutex;
            dynamic_array<Entry> entries{ kMemProfiler };
        };

        int32_t m_IdCounter = -1;
        ReadWriteLock m_RegistryLock;
        // Keys are the manager's own copies of the names, so a caller's name
        // text may go away after registration.
        core::hash_map<core::string, Marker*> m_Registry{ kMemProfiler };
        // Tagged pointers: bit 0 set means the marker is owned elsewhere.
        dynamic_block_array<uintptr_t, 1024> m_Markers{ kMemProfiler };
        CallbackHolder<NewCategoryCallback> m_NewCategory;
        CallbackHolder<NewMarkerCallback> m_NewMarker;
        CallbackHolder<NewFrameCallback> m_NewFrame;
        ReadWriteSpinLock m_CallbackChainLock;
        Mutex m_RecordersMutex;
        dynamic_array<Recorder*> m_Recorders{ kMemProfiler };
        Mutex m_DisposedMutex;
        dynamic_array<Recorder*> m_Disposed[2] = { dynamic_array<Recorder*>(kMemProfiler), dynamic_array<Recorder*>(kMemProfiler) };
        int m_CollectingIndex = 0;

        friend ProfilerManager* GetProfilerManagerPtr();
    };

    ProfilerManager* GetProfilerManagerPtr();
}
