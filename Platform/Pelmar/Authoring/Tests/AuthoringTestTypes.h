// Script classes of the authoring tests' assembly, written with the
// authoring API; the tests compare the runtime's view against these layouts.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace authoringtest
{
constexpr const char kAssemblyFileName[] = "Tavrin.AuthoringTests.dll";

// The core library's attribute base, imported into the assembly.
struct CoreAttribute
{
    static constexpr const char* kScriptName = "System.Attribute";
    PelmarObject header;
};

struct SerializeField
{
    static constexpr const char* kScriptName = "ZeltoEngine.SerializeField";
    using Parent = CoreAttribute;
    CoreAttribute base;
};

// A class attribute with a value filled in by its registration.
struct ExecutionOrder
{
    static constexpr const char* kScriptName = "ZeltoEngine.DefaultExecutionOrder";
    using Parent = CoreAttribute;
    CoreAttribute base;
    int32_t m_Order;
};

struct Vector3
{
    static constexpr const char* kScriptName = "ZeltoEngine.Vector3";
    static constexpr bool kValueType = true;
    float x, y, z;
};

struct EffectController
{
    static constexpr const char* kScriptName = "Tavrin.EffectController";

    PelmarObject header;
    int32_t m_Priority;
    float m_Intensity;
    PelmarString* m_Name;
    EffectController* m_Next;
    Vector3 m_Offset;
    pelmar::ListRef<EffectController*> m_Children;
    int32_t m_Changes;

    struct Statics
    {
        pelmar::DictionaryRef<PelmarString*, EffectController*> s_Registry;
        pelmar::PelmarDelegate* s_Changed;
        int32_t s_Constructed;
    };

    void Construct();
    void SetIntensity(float intensity);
    float GetIntensity() const;
    int32_t GetPriority() const { return m_Priority; }
    void SetPriority(int32_t priority) { m_Priority = priority; }
    PelmarString* Describe() const;
    void Register(pelmar::StringRef name);
    void OnChanged();
    void Fail();
    void SubscribeAgain();
    Vector3 Offset(Vector3 delta, float scale);
    static int32_t NativeAdd(int32_t a, int32_t b);
    static bool TryParse(pelmar::StringRef text, float& value);
    static int32_t RaiseChanged();
};

struct SpecialController
{
    static constexpr const char* kScriptName = "Tavrin.SpecialController";
    using Parent = EffectController;
    EffectController base;
    double m_Weight;

    void Boost(float amount); // private: reached by name only
    double Weigh() const;
    void Rename(PelmarString* name);
};

// A coroutine body: counts down from m_Remaining, yielding each count boxed.
struct Countdown
{
    static constexpr const char* kScriptName = "Tavrin.Countdown";
    PelmarObject header;
    int32_t m_Start;
    int32_t m_Remaining;
    PelmarObject* m_Current;

    bool MoveNext();
    PelmarObject* GetCurrent() const { return m_Current; }
    void Reset();
    // "Countdown <remaining>"; InvalidOperationException once overrun.
    PelmarString* ToString() const;
    static Countdown* Create(int32_t start);
};

// An enumerator with an explicit MoveNext beside a public one of the same
// name; each counts its calls.
struct TwoFacedEnumerator
{
    static constexpr const char* kScriptName = "Tavrin.TwoFacedEnumerator";
    PelmarObject header;
    int32_t m_ExplicitCalls;
    int32_t m_PublicCalls;

    bool ExplicitMoveNext() { return ++m_ExplicitCalls < 3; }
    bool MoveNext() { return ++m_PublicCalls < 3; }
};

// The entry points native code calls to step coroutines and to deliver
// messages whose argument does not fit the target method directly.
struct SetupCoroutine
{
    static constexpr const char* kScriptName = "ZeltoEngine.SetupCoroutine";
    PelmarObject header;

    static void InvokeMoveNext(PelmarObject* enumerator, pelmar::IntPtr returnValueAddress);
    static PelmarObject* InvokeMember(PelmarObject* behaviour, PelmarString* name, PelmarObject* variable);
};

// A generic script class, registered for each argument it is used with.
template<class T>
struct Holder
{
    static constexpr const char* kScriptName = "Tavrin.Holder`1";
    using GenericArguments = std::tuple<T>;
    PelmarObject header;
    int32_t m_Reads;
    T m_Value;

    T Get()
    {
        ++m_Reads;
        return m_Value;
    }
    void Set(T value) { pelmar::StoreElement(&header, &m_Value, value); }
};

// The bridge's proxy pattern: a native address and an ownership flag,
// disposal under the proxy's own lock, and a finalizer for a proxy that was
// never disposed. Deleting the native object is counted.
struct ImageProxy
{
    static constexpr const char* kScriptName = "Tavrin.ImageProxy";
    PelmarObject header;
    pelmar::IntPtr swigCPtr;
    bool swigCMemOwn;

    struct Statics
    {
        int32_t s_Deleted;
    };

    void Dispose();
    void Dispose(bool disposing);
    void Finalize();
    static ImageProxy* Create(bool owns);
};

// Events, monitors and thread statics used from script code.
struct Notifier
{
    static constexpr const char* kScriptName = "Tavrin.Notifier";
    PelmarObject header;
    pelmar::PelmarDelegate* m_Changed; // an event

    struct Statics
    {
        pelmar::QueueRef<PelmarString*> s_Pending;
        pelmar::HashSetRef<PelmarObject*> s_Roots;
    };

    static pelmar::ThreadStatic<PelmarObject*> s_Current; // [ThreadStatic]

    void Subscribe(EffectController* controller);
    void Unsubscribe(EffectController* controller);
    void Raise();
};
} // namespace authoringtest
