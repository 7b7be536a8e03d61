// The delivery side of the engine's script-visible culling: a culling
// group's visibility events and a batch renderer group's culling callback.
// The engine culls natively and calls one static entry per group, found by
// name in the core table: CullingGroup.SendEvents after each camera's cull
// (twice per group: the now-visible changes, then the rest) and
// BatchRendererGroup.InvokeOnPerformCulling once per live group and scene
// cull. No script code of this system creates either group; the entries
// exist for the engine.
//
// Memory: the events and the batch culling buffers are the engine's for
// the duration of the call; the native arrays handed to the callback view
// them without owning them (allocator Invalid) and never free them.
//
// Threads: main thread, during culling. Errors raised by a subscriber
// propagate to the engine's invocation, which logs them; a batch group's
// batched jobs are scheduled whatever the callback did.
#pragma once

#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/CoreModule/NativeContainers.h"
#include "ScriptAPI/CoreModule/NestedDelegate.h"
#include "ScriptAPI/CoreModule/RenderPipelineClasses.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace ZeltoEngine
{
// One state change of a bounding sphere. A state byte holds the visible
// flag in bit 7 and the distance band in bits 0-6.
struct CullingGroupEvent
{
    static constexpr const char* kScriptName = "ZeltoEngine.CullingGroupEvent";
    static constexpr bool kValueType = true;
    int32_t m_Index;
    uint8_t m_PrevState;
    uint8_t m_ThisState;
};
static_assert(sizeof(CullingGroupEvent) == 8, "the engine hands 8-byte event records");

struct CullingGroup;
struct BatchRendererGroup;
struct BatchCullingContext;

// CullingGroup.StateChanged: one event by value.
class StateChanged : public pelmar::detail::TypedDelegate<void, CullingGroupEvent>
{
    using Base = pelmar::detail::TypedDelegate<void, CullingGroupEvent>;

public:
    using Base::Base;
    static PelmarClass* Class();
    static StateChanged Create(PelmarObject* target, PelmarMethod* method)
    {
        return StateChanged(Base::CreateOf(Class(), target, method).Get());
    }
};

// BatchRendererGroup.OnPerformCulling: the group and its culling context;
// the job handle of the culling work the callback scheduled.
class OnPerformCulling : public pelmar::detail::TypedDelegate<JobHandle, BatchRendererGroup*, BatchCullingContext>
{
    using Base = pelmar::detail::TypedDelegate<JobHandle, BatchRendererGroup*, BatchCullingContext>;

public:
    using Base::Base;
    static PelmarClass* Class();
    static OnPerformCulling Create(PelmarObject* target, PelmarMethod* method)
    {
        return OnPerformCulling(Base::CreateOf(Class(), target, method).Get());
    }
};
} // namespace ZeltoEngine

template<>
struct pelmar::ScriptClassTraits<ZeltoEngine::StateChanged>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return ZeltoEngine::StateChanged::Class(); }
};

template<>
struct pelmar::ScriptClassTraits<ZeltoEngine::OnPerformCulling>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return ZeltoEngine::OnPerformCulling::Class(); }
};

namespace ZeltoEngine
{
struct CullingGroup
{
    static constexpr const char* kScriptName = "ZeltoEngine.CullingGroup";
    PelmarObject header;
    IntPtr m_Ptr;
    StateChanged m_OnStateChanged; // null when nobody listens

    // Delivers count events from the engine's records, one callback call
    // each, in record order; nothing at all without a listener. The field
    // is read again before each event, so a listener that clears it ends
    // the delivery with NullReferenceException.
    static void SendEvents(CullingGroup* group, IntPtr eventsPtr, int32_t count);
};

struct BatchVisibility
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.BatchVisibility";
    static constexpr bool kValueType = true;
    int32_t offset;
    int32_t instancesCount;
    int32_t visibleCount;
};

// What the engine writes and reads by address for one group's cull.
struct BatchRendererCullingOutput
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.BatchRendererCullingOutput";
    static constexpr bool kValueType = true;
    JobHandle cullingJobsFence;
    IntPtr cullingPlanes;
    IntPtr batchVisibility;
    IntPtr visibleIndices;
    int32_t cullingPlanesCount;
    int32_t batchVisibilityCount;
    int32_t visibleIndicesCount;
};
static_assert(sizeof(BatchRendererCullingOutput) == 56, "the engine's culling output record");

struct BatchCullingContext
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.BatchCullingContext";
    static constexpr bool kValueType = true;
    NativeArray<Plane> cullingPlanes;
    NativeArray<BatchVisibility> batchVisibility;
    NativeArray<int32_t> visibleIndices;
    LODParameters lodParameters;

    void Construct(NativeArray<Plane> planes, NativeArray<BatchVisibility> visibility, NativeArray<int32_t> indices,
                   LODParameters lod)
    {
        cullingPlanes = planes;
        batchVisibility = visibility;
        visibleIndices = indices;
        lodParameters = lod;
    }
};

struct BatchRendererGroup
{
    static constexpr const char* kScriptName = "ZeltoEngine.Rendering.BatchRendererGroup";
    PelmarObject header;
    IntPtr m_GroupHandle;
    OnPerformCulling m_PerformCulling;

    // Wraps the engine's buffers as views, runs the callback and stores its
    // job handle as the group's fence; the batched jobs are scheduled
    // afterwards in every case (then an error of the callback, or the
    // null-reference error of a group without one, propagates).
    static void InvokeOnPerformCulling(BatchRendererGroup* group, BatchRendererCullingOutput& context, LODParameters& lodParameters);
};

inline PelmarClass* StateChanged::Class()
{
    return NestedDelegateClass(pelmar::RegisteredClass<CullingGroup>(), "StateChanged");
}

inline PelmarClass* OnPerformCulling::Class()
{
    return NestedDelegateClass(pelmar::RegisteredClass<BatchRendererGroup>(), "OnPerformCulling");
}

void RegisterCullingClasses(pelmar::Registration& registration);
} // namespace ZeltoEngine
