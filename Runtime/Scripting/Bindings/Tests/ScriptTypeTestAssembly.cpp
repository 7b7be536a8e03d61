// Script code of the tests of the calls that turn script types into engine
// objects and of the coroutine calls, opened as the engine's core module:
// the engine classes these calls know by name, the coroutine and operation
// objects with their finalisers, a behaviour with iterator methods, a
// scriptable object, abstract forms of both, and a class that only shares
// an engine type's name. Every life-cycle call and iterator step is reported
// through the tests' internal call.
#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptEnumerator.h"
#include "Runtime/Mono/Tests/BehaviourTestTypes.h"
#include "Runtime/Mono/Tests/CoroutineTestTypes.h"
#include "Runtime/Scripting/Tests/ScriptingTestTypes.h"

#include <string>

namespace scripttypetest
{
using scriptingtest::CoreException;
using scriptingtest::ZeltoException;
using scriptingtest::ZeltoObject;

using behaviourtypes::Behaviour;
using behaviourtypes::Component;
using behaviourtypes::ScriptBehaviour;

struct GameObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.GameObject";
    using Parent = ZeltoObject;
    ZeltoObject base;
};
struct Transform
{
    static constexpr const char* kScriptName = "ZeltoEngine.Transform";
    using Parent = Component;
    Component base;
};
struct RectTransform
{
    static constexpr const char* kScriptName = "ZeltoEngine.RectTransform";
    using Parent = Transform;
    Transform base;
};
struct ScriptableObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.ScriptableObject";
    using Parent = ZeltoObject;
    ZeltoObject base;
};

using coroutinetypes::AsyncOperation;
using coroutinetypes::Coroutine;

void Record(void* self, const std::string& event)
{
    static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Record("Tavrin.Tests.Events::Record(ZeltoEngine.Object,System.String)");
    s_Record(static_cast<PelmarObject*>(self), pelmar::NewString(event));
}

// Reports "<label> <n>" for each of its steps, then "<label> done".
struct Ticks
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Ticks";
    PelmarObject header;
    PelmarObject* m_Owner;
    PelmarString* m_Label;
    int32_t m_Step;
    int32_t m_Steps;

    static Ticks* Create(PelmarObject* owner, const std::string& label, int32_t steps)
    {
        auto* ticks = reinterpret_cast<Ticks*>(pelmar_object_new(pelmar::RegisteredClass<Ticks>()));
        pelmar::StoreReference(&ticks->header, &ticks->m_Owner, owner);
        pelmar::StoreReference(&ticks->header, &ticks->m_Label, pelmar::NewString(label));
        ticks->m_Steps = steps;
        return ticks;
    }
    bool MoveNext()
    {
        const std::string label = pelmar::ToUtf8(m_Label);
        if (m_Step == m_Steps)
        {
            Record(m_Owner, label + " done");
            return false;
        }
        Record(m_Owner, label + " " + std::to_string(++m_Step));
        return true;
    }
    PelmarObject* GetCurrent() { return nullptr; }
};

struct Mover
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Mover";
    using Parent = ScriptBehaviour;
    ScriptBehaviour base;

    PelmarObject* Self() { return reinterpret_cast<PelmarObject*>(this); }
    void Awake() { Record(this, "Awake"); }
    void OnEnable() { Record(this, "OnEnable"); }
    // Three steps labelled with the argument.
    pelmar::IEnumerator* Walk(PelmarString* label)
    {
        return reinterpret_cast<pelmar::IEnumerator*>(Ticks::Create(Self(), label ? pelmar::ToUtf8(label) : "walk", 3));
    }
    pelmar::IEnumerator* Hop() { return reinterpret_cast<pelmar::IEnumerator*>(Ticks::Create(Self(), "hop", 3)); }
};
struct AbstractMover
{
    static constexpr const char* kScriptName = "Tavrin.Tests.AbstractMover";
    using Parent = ScriptBehaviour;
    ScriptBehaviour base;
};

struct Palette
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Palette";
    using Parent = ScriptableObject;
    ScriptableObject base;

    void Awake() { Record(this, "Awake"); }
    void OnEnable() { Record(this, "OnEnable"); }
};
struct AbstractPalette
{
    static constexpr const char* kScriptName = "Tavrin.Tests.AbstractPalette";
    using Parent = ScriptableObject;
    ScriptableObject base;
};

// Shares the name of an engine component but is no engine class.
struct Impostor
{
    static constexpr const char* kScriptName = "Tavrin.Tests.RectTransform";
    PelmarObject header;
};

// Steps an iterator and stores the answer as one byte at the address.
struct SetupCoroutine
{
    static constexpr const char* kScriptName = "ZeltoEngine.SetupCoroutine";
    PelmarObject header;

    static void InvokeMoveNext(PelmarObject* enumerator, pelmar::IntPtr returnValueAddress)
    {
        *reinterpret_cast<uint8_t*>(static_cast<intptr_t>(returnValueAddress)) = pelmar::EnumeratorMoveNext(enumerator) ? 1 : 0;
    }
};
} // namespace scripttypetest

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    using namespace scripttypetest;
    constexpr uint32_t kAbstract = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT;
    pelmar::Registration registration(image);
    registration.Import<CoreException>(pelmar_get_corlib());
    registration.Import<pelmar::IEnumerator>(pelmar_get_corlib());
    registration.Class<ZeltoException>();
    registration.Class<ZeltoObject>().Field(PELMAR_MEMBER(ZeltoObject, m_CachedPtr));
    registration.Class<GameObject>();
    registration.Class<Component>();
    registration.Class<Transform>();
    registration.Class<RectTransform>();
    registration.Class<Behaviour>(kAbstract);
    registration.Class<ScriptBehaviour>();
    registration.Class<ScriptableObject>();
    registration.Class<Coroutine>().Field(PELMAR_MEMBER(Coroutine, m_Ptr));
    registration.Class<AsyncOperation>().Field(PELMAR_MEMBER(AsyncOperation, m_Ptr));
    registration.Class<Ticks>()
        .Implements<pelmar::IEnumerator>()
        .Field(PELMAR_MEMBER(Ticks, m_Owner))
        .Field(PELMAR_MEMBER(Ticks, m_Label))
        .Field(PELMAR_MEMBER(Ticks, m_Step))
        .Field(PELMAR_MEMBER(Ticks, m_Steps))
        .Method<&Ticks::MoveNext>("MoveNext", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL)
        .Property<&Ticks::GetCurrent>("Current");
    registration.Class<Mover>()
        .Method<&Mover::Awake>("Awake")
        .Method<&Mover::OnEnable>("OnEnable")
        .Method<&Mover::Walk>("Walk")
        .Method<&Mover::Hop>("Hop");
    registration.Class<AbstractMover>(kAbstract);
    registration.Class<Palette>().Method<&Palette::Awake>("Awake").Method<&Palette::OnEnable>("OnEnable");
    registration.Class<AbstractPalette>(kAbstract);
    registration.Class<Impostor>();
    registration.Class<SetupCoroutine>().Method<&SetupCoroutine::InvokeMoveNext>("InvokeMoveNext");
    return registration.Result();
}
