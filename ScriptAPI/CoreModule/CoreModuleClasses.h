// The engine core module's script classes as script code sees them: the
// layouts the engine reads (the native pointer of every engine object's
// wrapper, the coroutine and operation handles, the wait times), and the
// thin members that forward to the engine's internal calls.
//
// The header serves two kinds of script assembly:
//  - "ZeltoEngine.CoreModule.dll" itself, which registers these classes
//    (CoreModuleAssembly.cpp);
//  - an assembly of script behaviours, which opens the core module,
//    imports its classes (ImportCoreModuleClasses) and derives from
//    RediZizudezor:
//
//        struct Spinner
//        {
//            static constexpr const char* kScriptName = "Demo.Spinner";
//            using Parent = ZeltoEngine::RediZizudezor;
//            ZeltoEngine::RediZizudezor base;
//            void Update() { base.GetTransform()->SetLocalRotation(...); }
//        };
//
// Members are inline so either assembly calls them without linking the
// other: each call site resolves its internal call by name on first use
// (pelmar::InternalCall), so both reach the same engine function.
//
// Threads and errors: script code, on a thread attached to the script
// runtime. An engine object used as the receiver must be alive: the engine
// side raises System.NullReferenceException for a null or destroyed one,
// and every exception an internal call raises propagates to the caller as a
// pelmar::ScriptException. A call whose engine service is not part of the
// build raises ZeltoEngine.ZeltoException naming the call.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptEnumerator.h"
#include "Platform/Pelmar/ScriptException.h"
#include "Platform/Pelmar/ScriptReflection.h"

#include <cstdint>

namespace ZeltoEngine
{
using pelmar::IntPtr;
using pelmar::TypeRef;

// ---- Values -------------------------------------------------------------

struct Vector3
{
    static constexpr const char* kScriptName = "ZeltoEngine.Vector3";
    static constexpr bool kValueType = true;
    float x;
    float y;
    float z;
};

struct Quaternion
{
    static constexpr const char* kScriptName = "ZeltoEngine.Quaternion";
    static constexpr bool kValueType = true;
    float x;
    float y;
    float z;
    float w;

    static Quaternion Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    // Degrees about z, then x, then y.
    static Quaternion Euler(Vector3 degrees)
    {
        constexpr float kDegToRad = 0.017453292519943295f;
        Vector3 radians{degrees.x * kDegToRad, degrees.y * kDegToRad, degrees.z * kDegToRad};
        Quaternion result;
        static pelmar::InternalCall<void(Vector3*, Quaternion*)> s_Call(
            "ZeltoEngine.Quaternion::Internal_FromEulerRad_Injected(ZeltoEngine.Vector3&,ZeltoEngine.Quaternion&)");
        s_Call(&radians, &result);
        return result;
    }
    static Quaternion LookRotation(Vector3 forward, Vector3 upwards)
    {
        Quaternion result;
        static pelmar::InternalCall<void(Vector3*, Vector3*, Quaternion*)> s_Call(
            "ZeltoEngine.Quaternion::LookRotation_Injected(ZeltoEngine.Vector3&,ZeltoEngine.Vector3&,ZeltoEngine.Quaternion&)");
        s_Call(&forward, &upwards, &result);
        return result;
    }
};

// ---- Engine objects ----------------------------------------------------

// The base of every engine object's wrapper. m_CachedPtr is the engine
// object's address, written by the engine when it links the wrapper and
// cleared when the object is destroyed; script code only reads it.
struct Object
{
    static constexpr const char* kScriptName = "ZeltoEngine.Object";
    PelmarObject header;
    IntPtr m_CachedPtr;

    PelmarObject* Self() { return &header; }
    // Whether the engine object is still there (the script "bool" operator).
    bool IsAlive() const { return m_CachedPtr != IntPtr{}; }
    static bool Exists(Object* object) { return object != nullptr && object->IsAlive(); }

    // The engine object's instance ID, read from the native object at the
    // offset the engine names; 0 once the object is destroyed.
    int32_t GetInstanceID()
    {
        if (!IsAlive())
            return 0;
        static pelmar::InternalCall<int32_t()> s_Offset("ZeltoEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject()");
        static const int32_t offset = s_Offset();
        return *reinterpret_cast<const int32_t*>(static_cast<intptr_t>(m_CachedPtr) + offset);
    }
    PelmarString* GetName()
    {
        static pelmar::InternalCall<PelmarString*(PelmarObject*)> s_Call("ZeltoEngine.Object::GetName(ZeltoEngine.Object)");
        return s_Call(Self());
    }
    void SetName(PelmarString* name)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Call(
            "ZeltoEngine.Object::SetName(ZeltoEngine.Object,System.String)");
        s_Call(Self(), name);
    }
    void SetHideFlags(int32_t flags)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t)> s_Call("ZeltoEngine.Object::set_hideFlags(ZeltoEngine.HideFlags)");
        s_Call(Self(), flags);
    }
    PelmarString* ToString()
    {
        static pelmar::InternalCall<PelmarString*(PelmarObject*)> s_Call("ZeltoEngine.Object::ToString(ZeltoEngine.Object)");
        return s_Call(Self());
    }
    // Destroys the object after delay seconds (now for 0).
    static void Destroy(Object* object, float delay)
    {
        static pelmar::InternalCall<void(PelmarObject*, float)> s_Call("ZeltoEngine.Object::Destroy(ZeltoEngine.Object,System.Single)");
        s_Call(object ? object->Self() : nullptr, delay);
    }
    // Every loaded object of the type (an array of its script class).
    static PelmarObject* FindObjectsOfType(TypeRef type)
    {
        static pelmar::InternalCall<PelmarObject*(PelmarObject*)> s_Call("ZeltoEngine.Object::FindObjectsOfType(System.Type)");
        return s_Call(type.Get());
    }
    // The script "==" of engine objects: equal references, or both null or
    // destroyed.
    static bool Equals(Object* a, Object* b)
    {
        if (a == b)
            return true;
        return !Exists(a) && !Exists(b);
    }
};

struct GameObject;
struct Transform;

struct Component
{
    static constexpr const char* kScriptName = "ZeltoEngine.Component";
    using Parent = Object;
    Object base;

    PelmarObject* Self() { return base.Self(); }
    GameObject* GetGameObject()
    {
        static pelmar::InternalCall<GameObject*(PelmarObject*)> s_Call("ZeltoEngine.Component::get_gameObject()");
        return s_Call(Self());
    }
    Transform* GetTransform()
    {
        static pelmar::InternalCall<Transform*(PelmarObject*)> s_Call("ZeltoEngine.Component::get_transform()");
        return s_Call(Self());
    }
    // The first component of the type on this component's game object, or
    // null. The engine writes its answer into the slot before the address
    // it is given.
    PelmarObject* GetComponent(TypeRef type)
    {
        struct
        {
            PelmarObject* result = nullptr;
            void* end = nullptr;
        } slot;
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*, void*)> s_Call(
            "ZeltoEngine.Component::GetComponentFastPath(System.Type,System.IntPtr)");
        s_Call(Self(), type.Get(), &slot.end);
        return slot.result;
    }
};

struct Behaviour
{
    static constexpr const char* kScriptName = "ZeltoEngine.Behaviour";
    using Parent = Component;
    Component base;

    PelmarObject* Self() { return base.Self(); }
    void SetEnabled(bool value)
    {
        static pelmar::InternalCall<void(PelmarObject*, uint8_t)> s_Call("ZeltoEngine.Behaviour::set_enabled(System.Boolean)");
        s_Call(Self(), value ? 1 : 0);
    }
};

struct Coroutine;

// The base class of script behaviours.
struct RediZizudezor
{
    static constexpr const char* kScriptName = "ZeltoEngine.RediZizudezor";
    using Parent = Behaviour;
    Behaviour base;

    PelmarObject* Self() { return base.Self(); }
    GameObject* GetGameObject() { return base.base.GetGameObject(); }
    Transform* GetTransform() { return base.base.GetTransform(); }

    // Calls the method by name after time seconds, then every repeatRate
    // seconds (once when repeatRate is 0).
    void Invoke(PelmarString* methodName, float time) { InvokeRepeating(methodName, time, 0.0f); }
    void InvokeRepeating(PelmarString* methodName, float time, float repeatRate)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarString*, float, float)> s_Call(
            "ZeltoEngine.RediZizudezor::InvokeDelayed(ZeltoEngine.RediZizudezor,System.String,System.Single,System.Single)");
        s_Call(Self(), methodName, time, repeatRate);
    }
    void CancelInvoke(PelmarString* methodName)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Call(
            "ZeltoEngine.RediZizudezor::CancelInvoke(ZeltoEngine.RediZizudezor,System.String)");
        s_Call(Self(), methodName);
    }
    void CancelAllInvokes()
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call(
            "ZeltoEngine.RediZizudezor::Internal_CancelInvokeAll(ZeltoEngine.RediZizudezor)");
        s_Call(Self());
    }
    bool IsInvoking(PelmarString* methodName)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, PelmarString*)> s_Call(
            "ZeltoEngine.RediZizudezor::IsInvoking(ZeltoEngine.RediZizudezor,System.String)");
        return s_Call(Self(), methodName) != 0;
    }
    bool IsInvokingAny()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call(
            "ZeltoEngine.RediZizudezor::Internal_IsInvokingAll(ZeltoEngine.RediZizudezor)");
        return s_Call(Self()) != 0;
    }
    bool GetUseGUILayout()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call("ZeltoEngine.RediZizudezor::get_useGUILayout()");
        return s_Call(Self()) != 0;
    }
    void SetUseGUILayout(bool value)
    {
        static pelmar::InternalCall<void(PelmarObject*, uint8_t)> s_Call("ZeltoEngine.RediZizudezor::set_useGUILayout(System.Boolean)");
        s_Call(Self(), value ? 1 : 0);
    }

    // Starts a coroutine over the enumerator; null starts nothing.
    Coroutine* StartCoroutine(pelmar::IEnumerator* routine)
    {
        if (routine == nullptr)
            pelmar::Throw("NullReferenceException", "routine is null");
        static pelmar::InternalCall<Coroutine*(PelmarObject*, pelmar::IEnumerator*)> s_Call(
            "ZeltoEngine.RediZizudezor::StartCoroutineManaged2(System.Collections.IEnumerator)");
        return s_Call(Self(), routine);
    }
    // Starts the coroutine method of that name with one argument (or none).
    Coroutine* StartCoroutine(PelmarString* methodName, PelmarObject* value)
    {
        static pelmar::InternalCall<Coroutine*(PelmarObject*, PelmarString*, PelmarObject*)> s_Call(
            "ZeltoEngine.RediZizudezor::StartCoroutineManaged(System.String,System.Object)");
        return s_Call(Self(), methodName, value);
    }
    void StopCoroutine(PelmarString* methodName)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Call("ZeltoEngine.RediZizudezor::StopCoroutine(System.String)");
        s_Call(Self(), methodName);
    }
    void StopCoroutine(pelmar::IEnumerator* routine)
    {
        if (routine == nullptr)
            return;
        static pelmar::InternalCall<void(PelmarObject*, pelmar::IEnumerator*)> s_Call(
            "ZeltoEngine.RediZizudezor::StopCoroutineFromEnumeratorManaged(System.Collections.IEnumerator)");
        s_Call(Self(), routine);
    }
    void StopCoroutine(Coroutine* routine)
    {
        if (routine == nullptr)
            return;
        static pelmar::InternalCall<void(PelmarObject*, Coroutine*)> s_Call(
            "ZeltoEngine.RediZizudezor::StopCoroutineManaged(ZeltoEngine.Coroutine)");
        s_Call(Self(), routine);
    }
    void StopAllCoroutines()
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.RediZizudezor::StopAllCoroutines()");
        s_Call(Self());
    }
    static bool IsObjectRediZizudezor(Object* object)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call(
            "ZeltoEngine.RediZizudezor::IsObjectRediZizudezor(ZeltoEngine.Object)");
        return s_Call(object ? object->Self() : nullptr) != 0;
    }
};

struct ScriptableObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.ScriptableObject";
    using Parent = Object;
    Object base;

    // A new instance of the scriptable-object class.
    static ScriptableObject* CreateInstance(TypeRef type)
    {
        static pelmar::InternalCall<ScriptableObject*(PelmarObject*, uint8_t)> s_Call(
            "ZeltoEngine.ScriptableObject::CreateScriptableObjectInstanceFromType(System.Type,System.Boolean)");
        return s_Call(type.Get(), 1);
    }
};

struct GameObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.GameObject";
    using Parent = Object;
    Object base;

    PelmarObject* Self() { return base.Self(); }
    // Makes the engine game object behind a new wrapper.
    void Create(PelmarString* name)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Call(
            "ZeltoEngine.GameObject::Internal_CreateGameObject(ZeltoEngine.GameObject,System.String)");
        s_Call(Self(), name);
    }
    Transform* GetTransform()
    {
        static pelmar::InternalCall<Transform*(PelmarObject*)> s_Call("ZeltoEngine.GameObject::get_transform()");
        return s_Call(Self());
    }
    bool GetActiveSelf()
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call("ZeltoEngine.GameObject::get_activeSelf()");
        return s_Call(Self()) != 0;
    }
    void SetActive(bool value)
    {
        static pelmar::InternalCall<void(PelmarObject*, uint8_t)> s_Call("ZeltoEngine.GameObject::SetActive(System.Boolean)");
        s_Call(Self(), value ? 1 : 0);
    }
    void SetLayer(int32_t layer)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t)> s_Call("ZeltoEngine.GameObject::set_layer(System.Int32)");
        s_Call(Self(), layer);
    }
    PelmarObject* GetComponent(TypeRef type)
    {
        struct
        {
            PelmarObject* result = nullptr;
            void* end = nullptr;
        } slot;
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*, void*)> s_Call(
            "ZeltoEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)");
        s_Call(Self(), type.Get(), &slot.end);
        return slot.result;
    }
    PelmarObject* GetComponentInChildren(TypeRef type, bool includeInactive)
    {
        static pelmar::InternalCall<PelmarObject*(PelmarObject*, PelmarObject*, uint8_t)> s_Call(
            "ZeltoEngine.GameObject::GetComponentInChildren(System.Type,System.Boolean)");
        return s_Call(Self(), type.Get(), includeInactive ? 1 : 0);
    }
    PelmarObject* GetComponentInParent(TypeRef type)
    {
        static pelmar::InternalCall<PelmarObject*(PelmarObject*, PelmarObject*)> s_Call(
            "ZeltoEngine.GameObject::GetComponentInParent(System.Type)");
        return s_Call(Self(), type.Get());
    }
    // Every component of the type: on this object, or with recursive
    // downward (or upward) through the hierarchy. An array typed with the
    // search type when useSearchTypeAsArrayReturnType, else of components.
    PelmarObject* GetComponents(TypeRef type, bool useSearchTypeAsArrayReturnType, bool recursive, bool includeInactive,
                                bool reverse, PelmarObject* resultList)
    {
        static pelmar::InternalCall<PelmarObject*(PelmarObject*, PelmarObject*, uint8_t, uint8_t, uint8_t, uint8_t, PelmarObject*)> s_Call(
            "ZeltoEngine.GameObject::GetComponentsInternal(System.Type,System.Boolean,System.Boolean,System.Boolean,System.Boolean,System.Object)");
        return s_Call(Self(), type.Get(), useSearchTypeAsArrayReturnType, recursive, includeInactive, reverse, resultList);
    }
    PelmarObject* AddComponent(TypeRef type)
    {
        static pelmar::InternalCall<PelmarObject*(PelmarObject*, PelmarObject*)> s_Call(
            "ZeltoEngine.GameObject::Internal_AddComponentWithType(System.Type)");
        return s_Call(Self(), type.Get());
    }
    static GameObject* CreatePrimitive(int32_t type)
    {
        static pelmar::InternalCall<GameObject*(int32_t)> s_Call("ZeltoEngine.GameObject::CreatePrimitive(ZeltoEngine.PrimitiveType)");
        return s_Call(type);
    }
    static GameObject* Find(PelmarString* name)
    {
        static pelmar::InternalCall<GameObject*(PelmarString*)> s_Call("ZeltoEngine.GameObject::Find(System.String)");
        return s_Call(name);
    }
};

struct Transform
{
    static constexpr const char* kScriptName = "ZeltoEngine.Transform";
    using Parent = Component;
    Component base;

    PelmarObject* Self() { return base.Self(); }

#define ZELTO_TRANSFORM_VALUE(Type, Getter, Setter, scriptName)                                                         \
    Type Getter()                                                                                                      \
    {                                                                                                                  \
        Type value{};                                                                                                  \
        static pelmar::InternalCall<void(PelmarObject*, Type*)> s_Call(                                                \
            "ZeltoEngine.Transform::get_" scriptName "_Injected(ZeltoEngine." #Type "&)");                              \
        s_Call(Self(), &value);                                                                                        \
        return value;                                                                                                  \
    }                                                                                                                  \
    void Setter(Type value)                                                                                            \
    {                                                                                                                  \
        static pelmar::InternalCall<void(PelmarObject*, Type*)> s_Call(                                                \
            "ZeltoEngine.Transform::set_" scriptName "_Injected(ZeltoEngine." #Type "&)");                              \
        s_Call(Self(), &value);                                                                                        \
    }
    ZELTO_TRANSFORM_VALUE(Vector3, GetPosition, SetPosition, "position")
    ZELTO_TRANSFORM_VALUE(Vector3, GetLocalPosition, SetLocalPosition, "localPosition")
    ZELTO_TRANSFORM_VALUE(Vector3, GetLocalScale, SetLocalScale, "localScale")
    ZELTO_TRANSFORM_VALUE(Quaternion, GetRotation, SetRotation, "rotation")
    ZELTO_TRANSFORM_VALUE(Quaternion, GetLocalRotation, SetLocalRotation, "localRotation")
#undef ZELTO_TRANSFORM_VALUE

    int32_t GetChildCount()
    {
        static pelmar::InternalCall<int32_t(PelmarObject*)> s_Call("ZeltoEngine.Transform::get_childCount()");
        return s_Call(Self());
    }
    // The child at the index; the engine raises for an index out of range.
    Transform* GetChild(int32_t index)
    {
        static pelmar::InternalCall<Transform*(PelmarObject*, int32_t)> s_Call("ZeltoEngine.Transform::GetChild(System.Int32)");
        return s_Call(Self(), index);
    }
    void SetParent(Transform* parent, bool worldPositionStays)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*, uint8_t)> s_Call(
            "ZeltoEngine.Transform::SetParent(ZeltoEngine.Transform,System.Boolean)");
        s_Call(Self(), parent ? parent->Self() : nullptr, worldPositionStays ? 1 : 0);
    }
    // The descendant at the path ("a/b"), or null.
    Transform* Find(PelmarString* path)
    {
        if (path == nullptr)
            pelmar::Throw("ArgumentNullException", "Name cannot be null");
        static pelmar::InternalCall<Transform*(PelmarObject*, PelmarString*, uint8_t)> s_Call(
            "ZeltoEngine.Transform::FindRelativeTransformWithPath(ZeltoEngine.Transform,System.String,System.Boolean)");
        return s_Call(Self(), path, 0);
    }
    Vector3 TransformPoint(Vector3 point)
    {
        Vector3 result{};
        static pelmar::InternalCall<void(PelmarObject*, Vector3*, Vector3*)> s_Call(
            "ZeltoEngine.Transform::TransformPoint_Injected(ZeltoEngine.Vector3&,ZeltoEngine.Vector3&)");
        s_Call(Self(), &point, &result);
        return result;
    }
    Vector3 TransformDirection(Vector3 direction)
    {
        Vector3 result{};
        static pelmar::InternalCall<void(PelmarObject*, Vector3*, Vector3*)> s_Call(
            "ZeltoEngine.Transform::TransformDirection_Injected(ZeltoEngine.Vector3&,ZeltoEngine.Vector3&)");
        s_Call(Self(), &direction, &result);
        return result;
    }
};

// ---- Coroutines ------------------------------------------------------------

// What a coroutine yields to wait; the engine tests the classes below.
struct YieldInstruction
{
    static constexpr const char* kScriptName = "ZeltoEngine.YieldInstruction";
    PelmarObject header;
};

struct WaitForSeconds
{
    static constexpr const char* kScriptName = "ZeltoEngine.WaitForSeconds";
    using Parent = YieldInstruction;
    YieldInstruction base;
    float m_Seconds; // read by the engine as the class's first field
};

struct WaitForFixedUpdate
{
    static constexpr const char* kScriptName = "ZeltoEngine.WaitForFixedUpdate";
    using Parent = YieldInstruction;
    YieldInstruction base;
};

struct WaitForEndOfFrame
{
    static constexpr const char* kScriptName = "ZeltoEngine.WaitForEndOfFrame";
    using Parent = YieldInstruction;
    YieldInstruction base;
};

// A running coroutine. m_Ptr is the engine's record, kept alive until the
// finalizer hands it back.
struct Coroutine
{
    static constexpr const char* kScriptName = "ZeltoEngine.Coroutine";
    using Parent = YieldInstruction;
    YieldInstruction base;
    IntPtr m_Ptr;

    void Finalize()
    {
        if (m_Ptr == IntPtr{})
            return;
        static pelmar::InternalCall<void(IntPtr)> s_Call("ZeltoEngine.Coroutine::ReleaseCoroutine(System.IntPtr)");
        s_Call(m_Ptr);
        m_Ptr = IntPtr{};
    }
};

// A running engine operation (loading, unloading). m_Ptr is the engine's
// operation, released by the finalizer.
struct AsyncOperation
{
    static constexpr const char* kScriptName = "ZeltoEngine.AsyncOperation";
    using Parent = YieldInstruction;
    YieldInstruction base;
    IntPtr m_Ptr;

    void Finalize()
    {
        if (m_Ptr == IntPtr{})
            return;
        static pelmar::InternalCall<void(IntPtr)> s_Call("ZeltoEngine.AsyncOperation::InternalDestroy(System.IntPtr)");
        s_Call(m_Ptr);
        m_Ptr = IntPtr{};
    }
    // Called by the engine when the operation completes.
    void InvokeCompletionEvent() {}
};

// A resource load; asset is what was loaded (read by the engine's handler).
struct ResourceRequest
{
    static constexpr const char* kScriptName = "ZeltoEngine.ResourceRequest";
    using Parent = AsyncOperation;
    AsyncOperation base;
    PelmarString* m_Path;
    PelmarObject* m_Type;
};

// ---- Exceptions ---------------------------------------------------------

// The core library's exception, as the engine exception derives from it.
struct CoreException
{
    static constexpr const char* kScriptName = "System.Exception";
    PelmarObject header;
    PelmarString* m_Message;
    PelmarObject* m_Inner;
    PelmarString* m_StackTrace;
};

// What the engine raises for a failed engine operation.
struct ZeltoException
{
    static constexpr const char* kScriptName = "ZeltoEngine.ZeltoException";
    using Parent = CoreException;
    CoreException base;
};

// Makes the core module's classes above known to another script assembly
// (one deriving behaviours from RediZizudezor); false, with the failure
// reported by the registration, when the core module is not open.
inline bool ImportCoreModuleClasses(pelmar::Registration& registration)
{
    PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    if (!registration.Check(core != nullptr, "ZeltoEngine.CoreModule.dll", "cannot be opened"))
        return false;
    PelmarImage* image = pelmar_assembly_get_image(core);
    registration.Import<CoreException>(pelmar_get_corlib());
    registration.Import<pelmar::IEnumerator>(pelmar_get_corlib());
    return registration.Import<Vector3>(image) && registration.Import<Quaternion>(image) &&
           registration.Import<Object>(image) && registration.Import<Component>(image) &&
           registration.Import<Behaviour>(image) && registration.Import<RediZizudezor>(image) &&
           registration.Import<ScriptableObject>(image) && registration.Import<GameObject>(image) &&
           registration.Import<Transform>(image) && registration.Import<YieldInstruction>(image) &&
           registration.Import<WaitForSeconds>(image) && registration.Import<WaitForFixedUpdate>(image) &&
           registration.Import<WaitForEndOfFrame>(image) && registration.Import<Coroutine>(image) &&
           registration.Import<AsyncOperation>(image) && registration.Import<ResourceRequest>(image) &&
           registration.Import<ZeltoException>(image);
}
} // namespace ZeltoEngine
