#pragma once
// The scripting profiler: turns the script runtime's garbage-collection
// events into the engine profiler marker "GC.Collect". One instance per
// process, created before the runtime starts and destroyed after it shut
// down. This runtime delivers no profiler events, so the marker is only
// driven where a runtime calls gc_collect_event; the hook stays in place for
// one that does.
//
// Threads: Initialize and Shutdown on the main thread; gc_collect_event on
// whatever thread the runtime collects on (the marker calls are safe there).
#include <cstdint>

namespace profiling
{
    struct Marker;

    // "GC.Collect", category 17 (GC), flags 8.
    extern Marker gGCCollect;

    class ScriptingProfiler
    {
    public:
        // Creates the instance when there is none (profiler label).
        static void Initialize();
        // Destroys the instance when there is one.
        static void Shutdown();

        // Asks the runtime for the garbage-collection events (mask 256).
        void UpdateRegisteredScriptingEvents();
        uint32_t GetRegisteredEventMask() const { return m_EventMask; }
        static const Marker* GetGCCollectMarker();

        enum { kGCEventMask = 256 };

    private:
        ScriptingProfiler() = default;
        uint32_t m_EventMask = 0;
    };

    // Null before Initialize and after Shutdown.
    ScriptingProfiler* GetScriptingProfiler();

    // The runtime's garbage-collection event: 6 (about to stop the world)
    // begins the marker, 9 (world restarted) ends it; other events do nothing.
    void gc_collect_event(void* userData, int eventCode, int generation);
}
