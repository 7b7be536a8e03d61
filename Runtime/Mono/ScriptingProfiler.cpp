/*
 * Keeps one ScriptingProfiler behind a file-local pointer and turns two collection event codes
 * into the begin and end of gGCCollect. The event hook touches only that static marker, so it
 * works whether or not the instance exists.
 */
#include "Runtime/Mono/ScriptingProfiler.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Profiler/ProfilerMarker.h"

#include <new>

namespace profiling
{
    Marker gGCCollect(17, "GC.Collect", 8);

    namespace
    {
        constinit ScriptingProfiler* s_ScriptingProfiler = nullptr;

        enum
        {
            kGCEventPreStopWorld = 6,
            kGCEventPostStartWorld = 9,
        };
    }

    void ScriptingProfiler::Initialize()
    {
        if (s_ScriptingProfiler != nullptr)
            return;
        // Placement new into labelled, aligned storage means Shutdown must run the destructor by
        // hand and free with the same label.
        void* storage = ZELTO_MALLOC_ALIGNED(kMemProfiler, sizeof(ScriptingProfiler), alignof(ScriptingProfiler));
        s_ScriptingProfiler = new (storage) ScriptingProfiler();
    }

    void ScriptingProfiler::Shutdown()
    {
        ScriptingProfiler* profiler = s_ScriptingProfiler;
        // Cleared before the object is destroyed, so GetScriptingProfiler returns null from here
        // on and a repeated Shutdown returns early.
        s_ScriptingProfiler = nullptr;
        if (profiler == nullptr)
            return;
        profiler->~ScriptingProfiler();
        ZELTO_FREE(kMemProfiler, profiler);
    }

    void ScriptingProfiler::UpdateRegisteredScriptingEvents()
    {
        // The runtime reports no profiler events; the mask is what a runtime
        // that does would be asked for.
        m_EventMask = kGCEventMask;
    }

    const Marker* ScriptingProfiler::GetGCCollectMarker()
    {
        return &gGCCollect;
    }

    ScriptingProfiler* GetScriptingProfiler()
    {
        return s_ScriptingProfiler;
    }

    void gc_collect_event(void*, int eventCode, int)
    {
        if (eventCode == kGCEventPreStopWorld)
            profiler_begin(&gGCCollect);
        else if (eventCode == kGCEventPostStartWorld)
            profiler_end(&gGCCollect);
    }
}
