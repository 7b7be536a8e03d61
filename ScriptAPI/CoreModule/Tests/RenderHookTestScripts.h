// Script code of the render-hook tests: a pipeline asset and its pipeline
// as a script render pipeline derives them from the core module's bases,
// counting what the manager does to them (creations, renders with their
// camera counts, disposals), with an asset that fails its creation plainly
// or with the silencing marker.
#pragma once

#include "ScriptAPI/CoreModule/CullingClasses.h"
#include "ScriptAPI/CoreModule/LightBakingClasses.h"
#include "ScriptAPI/CoreModule/ReflectionProbeClasses.h"
#include "ScriptAPI/CoreModule/ReflectionSystemClasses.h"
#include "ScriptAPI/CoreModule/RenderPipelineClasses.h"
#include "ScriptAPI/CoreModule/SpriteClasses.h"

#include <string>

namespace coremoduletest
{
// Supplies script classes that the render-hook tests drive and then read back. The pipeline
// classes count into statics, which Counts turns into one line of text; the culling, atlas, probe
// and reflection-system callbacks append entries to the shared log in HookLog. HookLog also holds
// a mode and a target, written by some of the set-up methods and read later by the callbacks, so
// setting up another listener can change how an earlier one behaves. Listeners are found by their
// script names, so the registration at the end has to run before any is set up.
struct TestPipeline
{
    static constexpr const char* kScriptName = "Tavrin.Tests.TestPipeline";
    using Parent = ZeltoEngine::RenderPipeline;
    ZeltoEngine::RenderPipeline base;
    // The value of s_Created when this pipeline was made; it tells which of several pipelines
    // rendered last.
    int32_t m_Serial;
    struct Statics
    {
        int32_t s_Renders;
        // Overwritten by each render, unlike the running counts beside it.
        int32_t s_LastCameraCount;
        int32_t s_Disposals;
        int32_t s_LastRenderedSerial;
    };

    void Render(ZeltoEngine::ScriptableRenderContext, pelmar::ArrayRef<ZeltoEngine::Camera*> cameras)
    {
        Statics& statics = pelmar::Statics<TestPipeline>();
        ++statics.s_Renders;
        statics.s_LastCameraCount = static_cast<int32_t>(cameras.Length());
        statics.s_LastRenderedSerial = m_Serial;
    }
    // Counts each call whatever its argument, so a pipeline disposed twice shows up as two
    // disposals.
    void Dispose(bool) { ++pelmar::Statics<TestPipeline>().s_Disposals; }
};

struct TestPipelineAsset
{
    static constexpr const char* kScriptName = "Tavrin.Tests.TestPipelineAsset";
    using Parent = ZeltoEngine::RenderPipelineAsset;
    ZeltoEngine::RenderPipelineAsset base;
    // 0 makes a pipeline, 1 raises InvalidOperationException, 2 raises the
    // silencing marker.
    int32_t m_Failure;
    struct Statics
    {
        // Counts completed creations only: both failure modes leave CreatePipeline before the
        // increment.
        int32_t s_Created;
    };

    ZeltoEngine::RenderPipeline* CreatePipeline()
    {
        if (m_Failure == 1)
            pelmar::Throw("InvalidOperationException", "no pipeline today");
        if (m_Failure == 2)
        {
            // Nothing is set on the marker after its allocation, so its type is all it tells
            // whoever catches it.
            PelmarObject* marker = pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::RenderPipelineCreationSilenced>());
            pelmar_raise_exception(marker);
        }
        auto* pipeline = reinterpret_cast<TestPipeline*>(pelmar_object_new(pelmar::RegisteredClass<TestPipeline>()));
        // Allocation does not run a constructor, so the base part is constructed by hand before
        // the pipeline is handed out.
        pipeline->base.Construct();
        // The counter is raised first and then copied, so the first pipeline gets serial 1 and no
        // pipeline has 0.
        pipeline->m_Serial = ++pelmar::Statics<TestPipelineAsset>().s_Created;
        // base is the first member, so this is the address of the whole pipeline object seen as
        // its parent type.
        return &pipeline->base;
    }

    static TestPipelineAsset* New(int32_t failure)
    {
        // A ScriptableObject comes from CreateInstance because it needs an engine object as well,
        // which a bare allocation would not give it. The failure mode is set only after that call
        // has returned.
        auto* asset = ZeltoEngine::ScriptableObject::CreateInstance<TestPipelineAsset>();
        asset->m_Failure = failure;
        return asset;
    }
    // "created renders cameras disposals serial".
    static PelmarString* Counts()
    {
        const TestPipeline::Statics& p = pelmar::Statics<TestPipeline>();
        // Two pipelines made, three renders, the last of them with one camera by the second
        // pipeline, and one disposal read "2 3 1 1 2". Reading does not reset anything, so the
        // counts go on from one read to the next.
        const std::string text = std::to_string(pelmar::Statics<TestPipelineAsset>().s_Created) + " " +
                                 std::to_string(p.s_Renders) + " " + std::to_string(p.s_LastCameraCount) + " " +
                                 std::to_string(p.s_Disposals) + " " + std::to_string(p.s_LastRenderedSerial);
        return pelmar::NewString(text);
    }
};

// Curves and gradients as script code makes, compares and drops them.
struct CurveCalls
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CurveCalls";
    PelmarObject header;

    static ZeltoEngine::AnimationCurve* NewCurve(float scale)
    {
        // The two keys make a curve from 0 at time 0 to scale at time 1, so curves of different
        // scale differ in a single key value.
        auto keys = pelmar::ArrayRef<ZeltoEngine::Keyframe>::New(2);
        // Out of time order: the engine sorts them.
        keys.MutableElements()[0] = ZeltoEngine::Keyframe{1.0f, scale, 0.0f, 0.0f, 0, 0.333f, 0.333f};
        keys.MutableElements()[1] = ZeltoEngine::Keyframe{0.0f, 0.0f, 0.0f, 0.0f, 0, 0.333f, 0.333f};
        auto* curve = reinterpret_cast<ZeltoEngine::AnimationCurve*>(pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::AnimationCurve>()));
        curve->Construct(keys);
        return curve;
    }
    static ZeltoEngine::Gradient* NewGradient()
    {
        auto* gradient = reinterpret_cast<ZeltoEngine::Gradient*>(pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::Gradient>()));
        gradient->Construct();
        return gradient;
    }
    // "<equal> <same hash> <equals null> <equals self> <equals other type>
    // <different keys equal> <gradients equal>", each 0 or 1.
    static PelmarString* Compare()
    {
        // a and b are separate objects with equal keys, and c differs from them in its scale. g
        // and h are two gradients left as constructed.
        ZeltoEngine::AnimationCurve* a = NewCurve(2.0f);
        ZeltoEngine::AnimationCurve* b = NewCurve(2.0f);
        ZeltoEngine::AnimationCurve* c = NewCurve(3.0f);
        ZeltoEngine::Gradient* g = NewGradient();
        ZeltoEngine::Gradient* h = NewGradient();
        // EqualsObject takes any object by its header, which is what allows a curve to be compared
        // with a gradient; Equals is the typed form. The bools become ints so that they print as 0
        // or 1.
        const int values[] = {a->EqualsObject(&b->header), a->GetHashCode() == b->GetHashCode(), a->EqualsObject(nullptr),
                              a->EqualsObject(&a->header), a->EqualsObject(&g->header), a->Equals(c), g->EqualsObject(&h->header)};
        std::string text;
        for (int value : values)
        {
            if (!text.empty())
                text += ' ';
            text += std::to_string(value);
        }
        return pelmar::NewString(text);
    }
    // Runs each finalizer twice, as a resurrected object's would be: the
    // native object is freed by the first run only.
    static bool FinalizeTwice()
    {
        ZeltoEngine::AnimationCurve* curve = NewCurve(1.0f);
        ZeltoEngine::AnimationCurve* empty = reinterpret_cast<ZeltoEngine::AnimationCurve*>(
            pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::AnimationCurve>()));
        // This curve takes the constructor without keys, so that curves made either way go through
        // the finalizer.
        empty->ConstructEmpty();
        ZeltoEngine::Gradient* gradient = NewGradient();
        bool cleared = true;
        for (int run = 0; run < 2; ++run)
        {
            curve->Finalize();
            empty->Finalize();
            gradient->Finalize();
            // The pointers must be null after both runs: the first has to clear them, and the
            // second starts from null and must leave it so. Carrying cleared along keeps a failure
            // of the first run from being hidden by the second.
            cleared = cleared && curve->m_Ptr == pelmar::IntPtr{} && empty->m_Ptr == pelmar::IntPtr{} && gradient->m_Ptr == pelmar::IntPtr{};
        }
        return cleared;
    }
    // A gradient whose creation never ran.
    static ZeltoEngine::Gradient* FailedGradient()
    {
        // Allocated without Construct, so no engine gradient belongs to it. A constructor that
        // raised early would leave an object in this state.
        return reinterpret_cast<ZeltoEngine::Gradient*>(pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::Gradient>()));
    }
    // Calls the finalizer directly, so that a failure appears in this call and not at some later
    // collection.
    static void FinalizeFailedGradient() { FailedGradient()->Finalize(); }
    // count curves and gradients nothing holds, for the collector.
    static void Drop(int32_t count)
    {
        // The results are dropped on purpose: nothing here keeps a reference once each call has
        // returned. A count of 0 or less makes nothing.
        for (int32_t i = 0; i < count; ++i)
        {
            NewCurve(static_cast<float>(i));
            NewGradient();
        }
    }
};

// One text log the listeners of the hook tests append to.
struct HookLog
{
    static constexpr const char* kScriptName = "Tavrin.Tests.HookLog";
    PelmarObject header;
    struct Statics
    {
        // Null until the first Append; Text answers an empty string in that case, so callers never
        // get null from it.
        PelmarString* s_Text;
        PelmarObject* s_Target; // what a listener acts on (a group, an atlas)
        // What the number means depends on who wrote it last: for the culling groups it selects
        // the listener's behaviour, for the atlases mostly the number of answers.
        int32_t s_Mode;
    };
    static void Append(const std::string& what)
    {
        // Bound by reference, so that the store below replaces the static itself and not a local
        // copy.
        PelmarString*& text = pelmar::Statics<HookLog>().s_Text;
        // Script strings cannot be changed in place, so each append rebuilds the whole log. Each
        // entry ends in a semicolon: "tick a" followed by "dispose a" gives "tick a;dispose a;".
        const std::string now = (text != nullptr ? pelmar::ToUtf8(text) : std::string()) + what + ";";
        // The owner is null because the reference lives in a static and not in a field of an
        // object. Stores into fields pass the object's header instead.
        pelmar::StoreReference(nullptr, &text, pelmar::NewString(now));
    }
    static PelmarString* Text()
    {
        PelmarString* text = pelmar::Statics<HookLog>().s_Text;
        return text != nullptr ? text : pelmar::NewString("");
    }
    // The name is the registered script name, and count must equal the number of parameters. Every
    // listener in this header is bound through this lookup.
    static PelmarMethod* Method(PelmarClass* klass, const char* name, int count) { return pelmar_class_get_method_from_name(klass, name, count); }
};

// Culling groups and batch groups with listeners that log.
struct CullingCalls
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CullingCalls";
    PelmarObject header;

    // mode 0: no listener; 1: logging; 2: logging, clears the listener at
    // its first event.
    static ZeltoEngine::CullingGroup* NewGroup(int32_t mode)
    {
        // No constructor runs here, so the group carries only what is set below.
        auto* group = reinterpret_cast<ZeltoEngine::CullingGroup*>(pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::CullingGroup>()));
        // Written for mode 0 too, so that a value left by an earlier set-up does not linger.
        pelmar::Statics<HookLog>().s_Mode = mode;
        // OnEvent is not handed the group and finds it through this static. The reference also
        // keeps the group alive until another set-up replaces it.
        pelmar::StoreReference(nullptr, &pelmar::Statics<HookLog>().s_Target, &group->header);
        if (mode != 0)
            pelmar::StoreReference(&group->header, &group->m_OnStateChanged,
                                   ZeltoEngine::StateChanged::Create(nullptr, HookLog::Method(pelmar::RegisteredClass<CullingCalls>(), "OnEvent", 1)).Get());
        return group;
    }
    static void OnEvent(ZeltoEngine::CullingGroupEvent event)
    {
        // Sphere or not, an entry is just the numbers: index 3 going from state 1 to state 0 reads
        // "3:1>0".
        HookLog::Append(std::to_string(event.m_Index) + ":" + std::to_string(event.m_PrevState) + ">" + std::to_string(event.m_ThisState));
        if (pelmar::Statics<HookLog>().s_Mode == 2)
        {
            auto* group = reinterpret_cast<ZeltoEngine::CullingGroup*>(pelmar::Statics<HookLog>().s_Target);
            // The listener removes itself while it is being called. Its entry is already logged by
            // then, so the log holds the event that caused the removal, and any further entry
            // would show that the old listener was still in use.
            pelmar::StoreReference(&group->header, &group->m_OnStateChanged, nullptr);
        }
    }
    // mode 0: no callback; 1: answers a handle made of what it saw; 2: raises.
    static ZeltoEngine::BatchRendererGroup* NewBatchGroup(int32_t mode)
    {
        auto* group = reinterpret_cast<ZeltoEngine::BatchRendererGroup*>(pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::BatchRendererGroup>()));
        // HookLog's target is left alone here, unlike in NewGroup, because Perform does not need
        // it.
        pelmar::Statics<HookLog>().s_Mode = mode;
        if (mode != 0)
            pelmar::StoreReference(&group->header, &group->m_PerformCulling,
                                   ZeltoEngine::OnPerformCulling::Create(nullptr, HookLog::Method(pelmar::RegisteredClass<CullingCalls>(), "Perform", 2)).Get());
        return group;
    }
    static ZeltoEngine::JobHandle Perform(ZeltoEngine::BatchRendererGroup*, ZeltoEngine::BatchCullingContext context)
    {
        // Logged before the mode is looked at, so a call that raises leaves its entry too. The
        // three numbers are the lengths of the plane, visibility and index buffers, in that order.
        HookLog::Append("perform " + std::to_string(context.cullingPlanes.GetLength()) + " " + std::to_string(context.batchVisibility.GetLength()) +
                        " " + std::to_string(context.visibleIndices.GetLength()) + " h" + std::to_string(context.lodParameters.m_CameraPixelHeight));
        if (pelmar::Statics<HookLog>().s_Mode == 2)
            pelmar::Throw("InvalidOperationException", "culling failed");
        // An empty buffer has no item 0, so the length is tested before the write.
        if (context.visibleIndices.GetLength() > 0)
            context.visibleIndices.SetItem(0, 77); // written into the engine's buffer
        ZeltoEngine::JobHandle handle{};
        // The handle does not stand for a scheduled job; it holds values that a caller can
        // recognise. The version comes from the first plane's distance with its fraction cut off,
        // so 7.9 gives 7, and it is -1 when there are no planes.
        handle.jobGroup = pelmar::IntPtr(4242);
        handle.version = context.cullingPlanes.GetLength() > 0 ? static_cast<int32_t>(context.cullingPlanes.GetItem(0).m_Distance) : -1;
        return handle;
    }
};

// Sprite-atlas listeners: a request listener that answers with the atlas
// in HookLog's target (mode 1: once, 2: twice, 3: raises), and a
// registration listener.
struct AtlasCalls
{
    static constexpr const char* kScriptName = "Tavrin.Tests.AtlasCalls";
    PelmarObject header;

    static void Listen(int32_t mode, PelmarObject* atlas)
    {
        // Mode and target are stored before the listeners are added, so that a request arriving
        // during the adding already finds them.
        pelmar::Statics<HookLog>().s_Mode = mode;
        pelmar::StoreReference(nullptr, &pelmar::Statics<HookLog>().s_Target, atlas);
        PelmarClass* self = pelmar::RegisteredClass<AtlasCalls>();
        // This struct has no method that takes the listeners off again, so they stay in place when
        // Listen returns.
        ZeltoEngine::SpriteAtlasManager::AddAtlasRequested(
            pelmar::ActionRef<PelmarString*, pelmar::ActionRef<ZeltoEngine::SpriteAtlas*>>::Create(nullptr, HookLog::Method(self, "Requested", 2)));
        ZeltoEngine::SpriteAtlasManager::AddAtlasRegistered(
            pelmar::ActionRef<ZeltoEngine::SpriteAtlas*>::Create(nullptr, HookLog::Method(self, "Registered", 1)));
    }
    static void Requested(PelmarString* tag, pelmar::ActionRef<ZeltoEngine::SpriteAtlas*> callback)
    {
        // The request is logged before mode 3 raises, so the log shows it even when no answer
        // follows.
        HookLog::Append("requested " + pelmar::ToUtf8(tag));
        const int32_t mode = pelmar::Statics<HookLog>().s_Mode;
        if (mode == 3)
            pelmar::Throw("InvalidOperationException", "no atlas here");
        auto* atlas = reinterpret_cast<ZeltoEngine::SpriteAtlas*>(pelmar::Statics<HookLog>().s_Target);
        // The mode doubles as the number of answers: 0 leaves the request open, 1 answers it once,
        // and 2 invokes the callback twice with the same atlas.
        for (int32_t i = 0; i < mode; ++i)
            callback.Invoke(atlas);
    }
    // A null atlas gets an entry of its own, so that it can be told from a real one in the log.
    static void Registered(ZeltoEngine::SpriteAtlas* atlas) { HookLog::Append(atlas != nullptr ? "registered" : "registered null"); }
};

// Reflection-probe listeners that log the event and the object's presence.
struct ProbeCalls
{
    static constexpr const char* kScriptName = "Tavrin.Tests.ProbeCalls";
    PelmarObject header;

    static void Listen()
    {
        PelmarClass* self = pelmar::RegisteredClass<ProbeCalls>();
        // The parameter counts 2 and 1 follow the arguments of the two events. Both listeners are
        // static, hence the null targets.
        ZeltoEngine::ReflectionProbe::AddReflectionProbeChanged(
            pelmar::ActionRef<ZeltoEngine::ReflectionProbe*, ZeltoEngine::ReflectionProbeEvent>::Create(nullptr, HookLog::Method(self, "Changed", 2)));
        ZeltoEngine::ReflectionProbe::AddDefaultReflectionSet(
            pelmar::ActionRef<ZeltoEngine::Cubemap*>::Create(nullptr, HookLog::Method(self, "DefaultSet", 1)));
    }
    static void Changed(ZeltoEngine::ReflectionProbe* probe, ZeltoEngine::ReflectionProbeEvent probeEvent)
    {
        // The event is logged as its number, so event 1 with a probe present reads "probe 1". The
        // probe is only compared with null and not used otherwise.
        HookLog::Append(std::string(probe != nullptr ? "probe" : "null") + " " + std::to_string(static_cast<int32_t>(probeEvent)));
    }
    static void DefaultSet(ZeltoEngine::Cubemap* cubemap) { HookLog::Append(cubemap != nullptr ? "cubemap" : "no cubemap"); }
};

// Reflection systems that log their ticks and disposals.
struct CountingReflectionSystem
{
    static constexpr const char* kScriptName = "Tavrin.Tests.CountingReflectionSystem";
    PelmarObject header;
    // Names the system in each of its entries, so that several systems can share the one log and
    // still be told apart.
    PelmarString* m_Name;
    // The answer to every tick, chosen when the system is made through New.
    bool m_Answer;

    bool TickRealtimeProbes()
    {
        HookLog::Append("tick " + pelmar::ToUtf8(m_Name));
        return m_Answer;
    }
    // Logs on each call and keeps no state, so a second disposal of the same system would show as
    // a second entry.
    void Dispose() { HookLog::Append("dispose " + pelmar::ToUtf8(m_Name)); }
    static CountingReflectionSystem* New(PelmarString* name, bool answer)
    {
        auto* system = reinterpret_cast<CountingReflectionSystem*>(pelmar_object_new(pelmar::RegisteredClass<CountingReflectionSystem>()));
        // The name sits in a field of the system, so the system is passed as the owner of the
        // reference.
        pelmar::StoreReference(&system->header, &system->m_Name, name);
        system->m_Answer = answer;
        return system;
    }
};

// A replacement light callback that writes only the first record.
struct LightCalls
{
    static constexpr const char* kScriptName = "Tavrin.Tests.LightCalls";
    PelmarObject header;

    static void FirstOnly(pelmar::ArrayRef<ZeltoEngine::Light*>, ZeltoEngine::NativeArray<ZeltoEngine::LightDataGI> output)
    {
        // The record starts zeroed, and only instanceID is given a value to recognise it by.
        // output must hold at least one record; those after the first keep what they held before
        // the call.
        ZeltoEngine::LightDataGI data{};
        data.instanceID = 99;
        output.SetItem(0, data);
    }
    static void InstallFirstOnly()
    {
        ZeltoEngine::Lightmapping::SetDelegate(
            ZeltoEngine::RequestLightsDelegate::Create(nullptr, HookLog::Method(pelmar::RegisteredClass<LightCalls>(), "FirstOnly", 2)));
    }
    static bool IsDefaultInstalled()
    {
        // Compares the delegate objects themselves, so another delegate made for the same method
        // would not count as the default.
        return ZeltoEngine::Lightmapping::GetDelegate().Get() == ZeltoEngine::Lightmapping::Fields().s_DefaultDelegate.Get();
    }
    // Passes an empty reference, not a delegate that does nothing. Calling IsDefaultInstalled
    // afterwards tells whether the default was put in its place.
    static void SetNull() { ZeltoEngine::Lightmapping::SetDelegate(ZeltoEngine::RequestLightsDelegate()); }
};

inline void RegisterRenderHookTestScripts(pelmar::Registration& registration)
{
    // The image is taken from the registered Object class instead of being opened by name, so
    // Object has to be registered before this runs.
    PelmarImage* core = pelmar_class_get_image(pelmar::RegisteredClass<ZeltoEngine::Object>());
    // The first import that fails ends the function before any test class is registered. Each
    // NativeArray element type is imported separately, because every instantiation is a class of
    // its own to the runtime.
    if (!registration.Import<ZeltoEngine::ScriptableRenderContext>(core) || !registration.Import<ZeltoEngine::RenderPipeline>(core) ||
        !registration.Import<ZeltoEngine::RenderPipelineAsset>(core) ||
        !registration.Import<ZeltoEngine::RenderPipelineCreationSilenced>(core) ||
        !registration.Import<ZeltoEngine::Keyframe>(core) || !registration.Import<ZeltoEngine::AnimationCurve>(core) ||
        !registration.Import<ZeltoEngine::Gradient>(core) || !registration.Import<ZeltoEngine::CullingGroupEvent>(core) ||
        !registration.Import<ZeltoEngine::CullingGroup>(core) || !registration.Import<ZeltoEngine::BatchRendererGroup>(core) ||
        !registration.Import<ZeltoEngine::BatchCullingContext>(core) || !registration.Import<ZeltoEngine::BatchVisibility>(core) ||
        !registration.Import<ZeltoEngine::Plane>(core) || !registration.Import<ZeltoEngine::NativeArray<ZeltoEngine::Plane>>(core) ||
        !registration.Import<ZeltoEngine::NativeArray<ZeltoEngine::BatchVisibility>>(core) ||
        !registration.Import<ZeltoEngine::NativeArray<int32_t>>(core) || !registration.Import<ZeltoEngine::LODParameters>(core) ||
        !registration.Import<ZeltoEngine::JobHandle>(core) || !registration.Import<ZeltoEngine::SpriteAtlas>(core) ||
        !registration.Import<ZeltoEngine::SpriteAtlasManager>(core) || !registration.Import<ZeltoEngine::ReflectionProbe>(core) ||
        !registration.Import<ZeltoEngine::Cubemap>(core) || !registration.Import<ZeltoEngine::IScriptableRuntimeReflectionSystem>(core) ||
        !registration.Import<ZeltoEngine::Light>(core) || !registration.Import<ZeltoEngine::LightDataGI>(core) ||
        !registration.Import<ZeltoEngine::NativeArray<ZeltoEngine::LightDataGI>>(core) ||
        !registration.Import<ZeltoEngine::Lightmapping>(core))
        return;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    registration.Class<TestPipeline>()
        .Field(PELMAR_MEMBER(TestPipeline, m_Serial))
        .StaticField(PELMAR_STATIC_MEMBER(TestPipeline, s_Renders))
        .StaticField(PELMAR_STATIC_MEMBER(TestPipeline, s_LastCameraCount))
        .StaticField(PELMAR_STATIC_MEMBER(TestPipeline, s_Disposals))
        .StaticField(PELMAR_STATIC_MEMBER(TestPipeline, s_LastRenderedSerial))
        .Method<&TestPipeline::Render>("Render", kOverride)
        .Method<&TestPipeline::Dispose>("Dispose", kOverride);
    registration.Class<TestPipelineAsset>()
        .Field(PELMAR_MEMBER(TestPipelineAsset, m_Failure))
        .StaticField(PELMAR_STATIC_MEMBER(TestPipelineAsset, s_Created))
        .Method<&TestPipelineAsset::CreatePipeline>("CreatePipeline", kOverride)
        .Method<&TestPipelineAsset::New>("New", kStatic)
        .Method<&TestPipelineAsset::Counts>("Counts", kStatic);
    // NewCurve and NewGradient are left out because only the other methods of CurveCalls use them,
    // as plain C++ calls.
    registration.Class<CurveCalls>()
        .Method<&CurveCalls::Compare>("Compare", kStatic)
        .Method<&CurveCalls::FinalizeTwice>("FinalizeTwice", kStatic)
        .Method<&CurveCalls::FailedGradient>("FailedGradient", kStatic)
        .Method<&CurveCalls::FinalizeFailedGradient>("FinalizeFailedGradient", kStatic)
        .Method<&CurveCalls::Drop>("Drop", kStatic);
    // The enum's class is looked up and stored by hand, outside the import chain. It comes before
    // the registration of ProbeCalls, whose Changed method takes the enum as a parameter.
    pelmar::ScriptClassInfo<ZeltoEngine::ReflectionProbeEvent>::klass = pelmar_class_from_name(core, "ZeltoEngine", "ReflectionProbeEvent");
    // Append and Method are C++ helpers with parameter types that scripts do not have, so only
    // Text is registered.
    registration.Class<HookLog>()
        .StaticField(PELMAR_STATIC_MEMBER(HookLog, s_Text))
        .StaticField(PELMAR_STATIC_MEMBER(HookLog, s_Target))
        .StaticField(PELMAR_STATIC_MEMBER(HookLog, s_Mode))
        .Method<&HookLog::Text>("Text", kStatic);
    // OnEvent and Perform must be listed even though they are only reached through delegates:
    // NewGroup and NewBatchGroup look them up by these names.
    registration.Class<CullingCalls>()
        .Method<&CullingCalls::NewGroup>("NewGroup", kStatic)
        .Method<&CullingCalls::OnEvent>("OnEvent", kStatic)
        .Method<&CullingCalls::NewBatchGroup>("NewBatchGroup", kStatic)
        .Method<&CullingCalls::Perform>("Perform", kStatic);
    registration.Class<AtlasCalls>()
        .Method<&AtlasCalls::Listen>("Listen", kStatic)
        .Method<&AtlasCalls::Requested>("Requested", kStatic)
        .Method<&AtlasCalls::Registered>("Registered", kStatic);
    registration.Class<ProbeCalls>()
        .Method<&ProbeCalls::Listen>("Listen", kStatic)
        .Method<&ProbeCalls::Changed>("Changed", kStatic)
        .Method<&ProbeCalls::DefaultSet>("DefaultSet", kStatic);
    // Declaring the interface goes together with registering its two methods as virtual, so that
    // calls made through the interface arrive at this class.
    registration.Class<CountingReflectionSystem>()
        .Implements<ZeltoEngine::IScriptableRuntimeReflectionSystem>()
        .Field(PELMAR_MEMBER(CountingReflectionSystem, m_Name))
        .Field(PELMAR_MEMBER(CountingReflectionSystem, m_Answer))
        .Method<&CountingReflectionSystem::TickRealtimeProbes>("TickRealtimeProbes", kOverride)
        .Method<&CountingReflectionSystem::Dispose>("Dispose", kOverride)
        .Method<&CountingReflectionSystem::New>("New", kStatic);
    registration.Class<LightCalls>()
        .Method<&LightCalls::FirstOnly>("FirstOnly", kStatic)
        .Method<&LightCalls::InstallFirstOnly>("InstallFirstOnly", kStatic)
        .Method<&LightCalls::IsDefaultInstalled>("IsDefaultInstalled", kStatic)
        .Method<&LightCalls::SetNull>("SetNull", kStatic);
}
} // namespace coremoduletest
