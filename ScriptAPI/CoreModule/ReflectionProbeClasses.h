// The script side of the reflection-probe manager's events: ReflectionProbe
// (a component) with its two static events, reflectionProbeChanged (a probe
// was added to, or removed from, the native manager) and
// defaultReflectionSet (the scene's default reflection cubemap changed),
// and the two static entries the native manager calls to raise them (found
// by name in the core table). Without a listener nothing happens; an error
// a listener raises propagates to the native caller.
//
// Threads: main thread, like all script code.
#pragma once

#include "ScriptAPI/CoreModule/GraphicsClasses.h"

#include <cstdint>

namespace ZeltoEngine
{
enum class ReflectionProbeEvent : int32_t
{
    ReflectionProbeAdded = 0,
    ReflectionProbeRemoved = 1,
};

struct ReflectionProbe
{
    static constexpr const char* kScriptName = "ZeltoEngine.ReflectionProbe";
    using Parent = Behaviour;
    Behaviour base;
    struct Statics
    {
        pelmar::ActionRef<ReflectionProbe*, ReflectionProbeEvent> reflectionProbeChanged;
        pelmar::ActionRef<Cubemap*> defaultReflectionSet;
    };
    static Statics& Fields() { return pelmar::Statics<ReflectionProbe>(); }

    static void CallReflectionProbeEvent(ReflectionProbe* probe, ReflectionProbeEvent probeEvent);
    static void CallSetDefaultReflection(Cubemap* defaultReflectionCubemap);

    static void AddReflectionProbeChanged(pelmar::ActionRef<ReflectionProbe*, ReflectionProbeEvent> handler)
    {
        pelmar::EventAdd(nullptr, &Fields().reflectionProbeChanged, handler);
    }
    static void RemoveReflectionProbeChanged(pelmar::ActionRef<ReflectionProbe*, ReflectionProbeEvent> handler)
    {
        pelmar::EventRemove(nullptr, &Fields().reflectionProbeChanged, handler);
    }
    static void AddDefaultReflectionSet(pelmar::ActionRef<Cubemap*> handler) { pelmar::EventAdd(nullptr, &Fields().defaultReflectionSet, handler); }
    static void RemoveDefaultReflectionSet(pelmar::ActionRef<Cubemap*> handler)
    {
        pelmar::EventRemove(nullptr, &Fields().defaultReflectionSet, handler);
    }
};

void RegisterReflectionProbeClasses(pelmar::Registration& registration);
} // namespace ZeltoEngine

PELMAR_SCRIPT_ENUM(ZeltoEngine::ReflectionProbeEvent, "ZeltoEngine.ReflectionProbeEvent");
