// Script code of the playable tests: a behaviour that counts the calls the
// director makes and the versions it is handed, one that overrides nothing,
// a component that counts the notifications it receives, and assets with
// and without a duration of their own.
#pragma once

#include "ScriptAPI/CoreModule/PlayableClasses.h"

namespace coremoduletest
{
// Gives the playable tests script classes whose effects can be read from outside. PlayCounter and
// NotifyCounter record the calls they get in script statics, which static getters return and Reset
// clears; OutputMaker and the assets answer with fixed or computed values. Statics belong to the
// class, so all instances add to the same counters. The registration function imports the engine
// types first and then ties each C++ method to the script name under which the engine and the
// tests find it.
struct PlayCounter
{
    static constexpr const char* kScriptName = "Tavrin.Tests.PlayCounter";
    using Parent = ZeltoEngine::PlayableBehaviour;
    // The parent's part comes first, so a pointer to the object is also a pointer to its base.
    ZeltoEngine::PlayableBehaviour base;
    struct Statics
    {
        int32_t s_Plays;
        int32_t s_Starts;
        uint32_t s_LastVersion;
        int32_t s_LastFlags;
    };

    void OnBehaviourPlay(ZeltoEngine::Playable playable, ZeltoEngine::FrameData frame)
    {
        ++pelmar::Statics<PlayCounter>().s_Plays;
        // The version and the flags are overwritten on each call, so they describe the latest play
        // only.
        pelmar::Statics<PlayCounter>().s_LastVersion = playable.m_Handle.m_Version;
        pelmar::Statics<PlayCounter>().s_LastFlags = frame.m_Flags;
    }
    // Leaves the last version and flags alone; those come from OnBehaviourPlay.
    void OnGraphStart(ZeltoEngine::Playable) { ++pelmar::Statics<PlayCounter>().s_Starts; }

    static int32_t Plays() { return pelmar::Statics<PlayCounter>().s_Plays; }
    static int32_t Starts() { return pelmar::Statics<PlayCounter>().s_Starts; }
    static int32_t LastVersion() { return int32_t(pelmar::Statics<PlayCounter>().s_LastVersion); }
    static int32_t LastFlags() { return pelmar::Statics<PlayCounter>().s_LastFlags; }
    // Assigning an empty value zeroes all the statics at once, and would cover a newly added one
    // too.
    static void Reset() { pelmar::Statics<PlayCounter>() = {}; }
};

// A component that receives an output's notifications.
struct NotifyCounter
{
    static constexpr const char* kScriptName = "Tavrin.Tests.NotifyCounter";
    using Parent = ZeltoEngine::RediZizudezor;
    ZeltoEngine::RediZizudezor base;
    struct Statics
    {
        int32_t s_Notified;
    };

    // The parameters are ignored but must stay: the test looks this method up by its name and a
    // parameter count of 3.
    void OnNotify(ZeltoEngine::Playable, PelmarObject*, PelmarObject*) { ++pelmar::Statics<NotifyCounter>().s_Notified; }
    static int32_t Notified() { return pelmar::Statics<NotifyCounter>().s_Notified; }
    static void Reset() { pelmar::Statics<NotifyCounter>().s_Notified = 0; }
};

// Output-creating methods and a call of both through one combined
// CreateOutputMethod delegate.
struct OutputMaker
{
    static constexpr const char* kScriptName = "Tavrin.Tests.OutputMaker";
    PelmarObject header;
    struct Statics
    {
        int32_t s_Calls;
    };

    static ZeltoEngine::PlayableOutput First(ZeltoEngine::PlayableGraph graph, PelmarString*)
    {
        ++pelmar::Statics<OutputMaker>().s_Calls;
        // The fixed version 1 marks this output, so that it can be told from the one Second
        // returns.
        return ZeltoEngine::PlayableOutput{ZeltoEngine::PlayableOutputHandle{graph.m_Handle, 1}};
    }
    static ZeltoEngine::PlayableOutput Second(ZeltoEngine::PlayableGraph graph, PelmarString* name)
    {
        ++pelmar::Statics<OutputMaker>().s_Calls;
        // The version depends on both arguments, so a graph or name that arrives damaged changes
        // the result. Graph version 40 and the name "main" give 40 + 4 = 44; the name's length is
        // counted in UTF-8 bytes.
        return ZeltoEngine::PlayableOutput{ZeltoEngine::PlayableOutputHandle{graph.m_Handle, graph.m_Version + uint32_t(pelmar::ToUtf8(name).size())}};
    }
    // The version of the output the combined delegate returns, times 100,
    // plus the number of calls made.
    static int32_t InvokeBoth(ZeltoEngine::PlayableGraph graph, PelmarString* name)
    {
        PelmarClass* klass = pelmar::RegisteredClass<OutputMaker>();
        // The target is null because the methods are static. The lookup goes by registered name
        // and parameter count, so renaming either method in the registration breaks it.
        auto first = ZeltoEngine::CreateOutputMethod::Create(nullptr, pelmar_class_get_method_from_name(klass, "First", 2));
        auto second = ZeltoEngine::CreateOutputMethod::Create(nullptr, pelmar_class_get_method_from_name(klass, "Second", 2));
        // The order matters: first runs before second, and a combined delegate returns the value
        // of its last call.
        ZeltoEngine::CreateOutputMethod both(pelmar::DelegateCombine(first.Get(), second.Get()));
        // Cleared right before the call, so that a repeated run again counts from 0.
        pelmar::Statics<OutputMaker>().s_Calls = 0;
        const ZeltoEngine::PlayableOutput output = both.Invoke(graph, name);
        return int32_t(output.m_Handle.m_Version) * 100 + pelmar::Statics<OutputMaker>().s_Calls;
    }
};

// Registered without a single method, so there is nothing in it for the director to call.
struct QuietBehaviour
{
    static constexpr const char* kScriptName = "Tavrin.Tests.QuietBehaviour";
    using Parent = ZeltoEngine::PlayableBehaviour;
    ZeltoEngine::PlayableBehaviour base;
};

struct SpanAsset
{
    static constexpr const char* kScriptName = "Tavrin.Tests.SpanAsset";
    using Parent = ZeltoEngine::PlayableAsset;
    ZeltoEngine::PlayableAsset base;

    ZeltoEngine::Playable CreatePlayable(ZeltoEngine::PlayableGraph, ZeltoEngine::GameObject*)
    {
        // The node 0x40 is only a recognisable value and does not point to a playable, so it must
        // not be dereferenced.
        return ZeltoEngine::Playable{ZeltoEngine::PlayableHandle{ZeltoEngine::IntPtr(0x40), 6}};
    }
    // Scripts and the engine know this as the property getter get_duration, the name given at
    // registration.
    double GetDuration() { return 2.5; }
};

// Overrides CreatePlayable alone, so its duration and outputs are those of PlayableAsset.
struct PlainAsset
{
    static constexpr const char* kScriptName = "Tavrin.Tests.PlainAsset";
    using Parent = ZeltoEngine::PlayableAsset;
    ZeltoEngine::PlayableAsset base;

    ZeltoEngine::Playable CreatePlayable(ZeltoEngine::PlayableGraph, ZeltoEngine::GameObject*) { return ZeltoEngine::Playable::GetNull(); }
};

inline void RegisterPlayableTestScripts(pelmar::Registration& registration)
{
    PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    if (!registration.Check(core != nullptr, "ZeltoEngine.CoreModule.dll", "cannot be opened"))
        return;
    PelmarImage* image = pelmar_assembly_get_image(core);
    using namespace ZeltoEngine;
    // The chain stops at the first import that fails, and then no test class is registered. The
    // classes below need these types as parents and in their method signatures.
    if (!registration.Import<PlayableBehaviour>(image) || !registration.Import<PlayableAsset>(image) ||
        !registration.Import<Playable>(image) || !registration.Import<PlayableHandle>(image) || !registration.Import<FrameData>(image) ||
        !registration.Import<PlayableGraph>(image) || !registration.Import<PlayableOutput>(image) ||
        !registration.Import<PlayableOutputHandle>(image) || !registration.Import<PlayableBinding>(image))
        return;
    constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    registration.Class<PlayCounter>()
        .StaticField(PELMAR_STATIC_MEMBER(PlayCounter, s_Plays))
        .StaticField(PELMAR_STATIC_MEMBER(PlayCounter, s_Starts))
        .StaticField(PELMAR_STATIC_MEMBER(PlayCounter, s_LastVersion))
        .StaticField(PELMAR_STATIC_MEMBER(PlayCounter, s_LastFlags))
        .Method<&PlayCounter::OnBehaviourPlay>("OnBehaviourPlay", kOverride)
        .Method<&PlayCounter::OnGraphStart>("OnGraphStart", kOverride)
        .Method<&PlayCounter::Plays>("Plays", kStatic)
        .Method<&PlayCounter::Starts>("Starts", kStatic)
        .Method<&PlayCounter::LastVersion>("LastVersion", kStatic)
        .Method<&PlayCounter::LastFlags>("LastFlags", kStatic)
        .Method<&PlayCounter::Reset>("Reset", kStatic);
    // OnNotify carries neither the override nor the static attributes: the test hands its method
    // to the output directly.
    registration.Class<NotifyCounter>()
        .StaticField(PELMAR_STATIC_MEMBER(NotifyCounter, s_Notified))
        .Method<&NotifyCounter::OnNotify>("OnNotify")
        .Method<&NotifyCounter::Notified>("Notified", kStatic)
        .Method<&NotifyCounter::Reset>("Reset", kStatic);
    registration.Class<OutputMaker>()
        .StaticField(PELMAR_STATIC_MEMBER(OutputMaker, s_Calls))
        .Method<&OutputMaker::First>("First", kStatic)
        .Method<&OutputMaker::Second>("Second", kStatic)
        .Method<&OutputMaker::InvokeBoth>("InvokeBoth", kStatic);
    registration.Class<QuietBehaviour>();
    // Both of SpanAsset's methods are registered as virtual overrides, so that calls made through
    // the PlayableAsset base reach them.
    registration.Class<SpanAsset>()
        .Method<&SpanAsset::CreatePlayable>("CreatePlayable", kOverride)
        .Method<&SpanAsset::GetDuration>("get_duration", kOverride);
    registration.Class<PlainAsset>().Method<&PlainAsset::CreatePlayable>("CreatePlayable", kOverride);
}
} // namespace coremoduletest
