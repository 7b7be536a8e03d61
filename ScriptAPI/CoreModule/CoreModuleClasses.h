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
#include "Platform/Pelmar/ScriptDelegate.h"
#include "Platform/Pelmar/ScriptEnumerator.h"
#include "Platform/Pelmar/ScriptException.h"
#include "Platform/Pelmar/ScriptReflection.h"
#include "Platform/Pelmar/ScriptString.h"
#include "ScriptAPI/CoreModule/CoreModuleAttributes.h"
#include "ScriptAPI/CoreModule/MathValues.h"

#include <cstdint>
#include <cstring>

namespace ZeltoEngine
{
using pelmar::IntPtr;
using pelmar::TypeRef;

struct ZeltoException;
// Raises ZeltoEngine.ZeltoException with the message into the calling
// script code.
[[noreturn]] void ThrowZeltoException(const char* message);

// ---- Values -------------------------------------------------------------

struct Vector3
{
    static constexpr const char* kScriptName = "ZeltoEngine.Vector3";
    static constexpr bool kValueType = true;
    float x;
    float y;
    float z;

    void Construct(float vx, float vy, float vz)
    {
        x = vx;
        y = vy;
        z = vz;
    }
    static Vector3 Zero() { return {0.0f, 0.0f, 0.0f}; }
    static Vector3 One() { return {1.0f, 1.0f, 1.0f}; }
    static Vector3 Up() { return {0.0f, 1.0f, 0.0f}; }
    static Vector3 Down() { return {0.0f, -1.0f, 0.0f}; }
    static Vector3 Forward() { return {0.0f, 0.0f, 1.0f}; }
    static Vector3 Add(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    static Vector3 Subtract(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    static Vector3 Multiply(Vector3 a, float d) { return {a.x * d, a.y * d, a.z * d}; }
    // Plain float division: by 0 it gives infinities or NaN.
    static Vector3 Divide(Vector3 a, float d) { return {a.x / d, a.y / d, a.z / d}; }
    static float Dot(Vector3 a, Vector3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
    static Vector3 Cross(Vector3 a, Vector3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
    // The single-precision sum of squares, its root taken in double.
    static float Magnitude(Vector3 v) { return static_cast<float>(std::sqrt(static_cast<double>((v.x * v.x + v.y * v.y) + v.z * v.z))); }
    float GetSqrMagnitude() { return (x * x + y * y) + z * z; }
    // The zero vector when the length is not above 1e-5 (or is NaN).
    static Vector3 Normalize(Vector3 v)
    {
        const float magnitude = Magnitude(v);
        return magnitude > 9.99999975e-06f ? Divide(v, magnitude) : Zero();
    }
    Vector3 GetNormalized() { return Normalize(*this); }
    static float Distance(Vector3 a, Vector3 b) { return Magnitude(Subtract(a, b)); }
    // A negative step moves away from the target by its size.
    static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta)
    {
        const Vector3 d = Subtract(target, current);
        const float squared = (d.x * d.x + d.y * d.y) + d.z * d.z;
        if (squared == 0.0f || (maxDistanceDelta >= 0.0f && squared <= maxDistanceDelta * maxDistanceDelta))
            return target;
        const float distance = static_cast<float>(std::sqrt(static_cast<double>(squared)));
        return {current.x + d.x / distance * maxDistanceDelta, current.y + d.y / distance * maxDistanceDelta,
                current.z + d.z / distance * maxDistanceDelta};
    }

    // Plain IEEE comparison per component: a NaN makes the vectors unequal,
    // even to themselves; +0 equals -0.
    bool Equals(Vector3 other) { return x == other.x && y == other.y && z == other.z; }
    bool EqualsObject(PelmarObject* other)
    {
        const Vector3* value = UnboxedExactly<Vector3>(other);
        return value != nullptr && Equals(*value);
    }
    int32_t GetHashCode()
    {
        return FloatHash(x) ^ static_cast<int32_t>(static_cast<uint32_t>(FloatHash(y)) << 2) ^ (FloatHash(z) >> 2);
    }
    PelmarString* ToString() { return ZeltoString::FormatFloats("({0:F1}, {1:F1}, {2:F1})", {x, y, z}); }
};

struct Quaternion
{
    static constexpr const char* kScriptName = "ZeltoEngine.Quaternion";
    static constexpr bool kValueType = true;
    float x;
    float y;
    float z;
    float w;

    // Stores the four values as given, not normalized.
    void Construct(float qx, float qy, float qz, float qw)
    {
        x = qx;
        y = qy;
        z = qz;
        w = qw;
    }
    static Quaternion Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    // Degrees about z, then x, then y (the engine converts radians).
    static Quaternion Euler(Vector3 degrees)
    {
        // pi/180 rounded to single precision, as script code multiplies it.
        constexpr float kDegToRad = 0.0174532924f;
        return Internal_FromEulerRad(Vector3{degrees.x * kDegToRad, degrees.y * kDegToRad, degrees.z * kDegToRad});
    }
    static Quaternion EulerAngles(float xDegrees, float yDegrees, float zDegrees) { return Euler(Vector3{xDegrees, yDegrees, zDegrees}); }
    static Quaternion Internal_FromEulerRad(Vector3 radians)
    {
        Quaternion result{0.0f, 0.0f, 0.0f, 0.0f};
        static pelmar::InternalCall<void(Vector3*, Quaternion*)> s_Call(
            "ZeltoEngine.Quaternion::Internal_FromEulerRad_Injected(ZeltoEngine.Vector3&,ZeltoEngine.Quaternion&)");
        s_Call(&radians, &result);
        return result;
    }
    // The rotation looking along forward with up as near to up as it can;
    // the engine logs a zero forward direction and answers the identity.
    static Quaternion LookRotation(Vector3 forward, Vector3 upwards)
    {
        Quaternion result{0.0f, 0.0f, 0.0f, 0.0f};
        static pelmar::InternalCall<void(Vector3*, Vector3*, Quaternion*)> s_Call(
            "ZeltoEngine.Quaternion::LookRotation_Injected(ZeltoEngine.Vector3&,ZeltoEngine.Vector3&,ZeltoEngine.Quaternion&)");
        s_Call(&forward, &upwards, &result);
        return result;
    }
    void SetLookRotation(Vector3 forward, Vector3 upwards) { *this = LookRotation(forward, upwards); }

    // The point rotated (and, for a non-unit quaternion, scaled) by the
    // rotation matrix of this value, in the order script code computes it.
    static Vector3 Multiply(Quaternion rotation, Vector3 point)
    {
        const float x2 = rotation.x * 2.0f, y2 = rotation.y * 2.0f, z2 = rotation.z * 2.0f;
        const float xx = rotation.x * x2, yy = rotation.y * y2, zz = rotation.z * z2;
        const float xy = rotation.x * y2, xz = rotation.x * z2, yz = rotation.y * z2;
        const float wx = rotation.w * x2, wy = rotation.w * y2, wz = rotation.w * z2;
        Vector3 result;
        result.x = (1.0f - (yy + zz)) * point.x + (xy - wz) * point.y + (xz + wy) * point.z;
        result.y = (xy + wz) * point.x + (1.0f - (xx + zz)) * point.y + (yz - wx) * point.z;
        result.z = (xz - wy) * point.x + (yz + wx) * point.y + (1.0f - (xx + yy)) * point.z;
        return result;
    }

    // Component-wise, stopping at the first difference; two NaNs are equal.
    bool Equals(Quaternion other)
    {
        const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        return same(x, other.x) && same(y, other.y) && same(z, other.z) && same(w, other.w);
    }
    bool EqualsObject(PelmarObject* other)
    {
        const Quaternion* value = UnboxedExactly<Quaternion>(other);
        return value != nullptr && Equals(*value);
    }
    int32_t GetHashCode() { return CombineHashes4(FloatHash(x), FloatHash(y), FloatHash(z), FloatHash(w)); }
    PelmarString* ToString() { return ZeltoString::FormatFloats("({0:F5}, {1:F5}, {2:F5}, {3:F5})", {x, y, z, w}); }
};

// An axis-aligned box: its centre and half its size along each axis (the
// engine's box layout).
struct Bounds
{
    static constexpr const char* kScriptName = "ZeltoEngine.Bounds";
    static constexpr bool kValueType = true;
    Vector3 m_Center;
    Vector3 m_Extents;

    Vector3 GetCenter() { return m_Center; }
    Vector3 GetExtents() { return m_Extents; }
    // Centre, then extents, with the vectors' plain comparison.
    bool Equals(Bounds other) { return m_Center.Equals(other.m_Center) && m_Extents.Equals(other.m_Extents); }
    bool EqualsObject(PelmarObject* other)
    {
        const Bounds* value = UnboxedExactly<Bounds>(other);
        return value != nullptr && Equals(*value);
    }
    int32_t GetHashCode()
    {
        return m_Center.GetHashCode() ^ static_cast<int32_t>(static_cast<uint32_t>(m_Extents.GetHashCode()) << 2);
    }
    // Each vector in its own text form.
    PelmarString* ToString();
};

// A plane: its normal and its distance from the origin.
struct Plane
{
    static constexpr const char* kScriptName = "ZeltoEngine.Plane";
    static constexpr bool kValueType = true;
    Vector3 m_Normal;
    float m_Distance;

    PelmarString* ToString()
    {
        return ZeltoString::FormatFloats("(normal:({0:F1}, {1:F1}, {2:F1}), distance:{3:F1})",
                                         {m_Normal.x, m_Normal.y, m_Normal.z, m_Distance});
    }
};

// ---- Engine objects ----------------------------------------------------

// The hide-flags bits the engine keeps in an engine object's flags word.
enum class HideFlags : int32_t
{
    None = 0,
    HideInHierarchy = 1,
    HideInInspector = 2,
    DontSaveInEditor = 4,
    NotEditable = 8,
    DontSaveInBuild = 16,
    DontUnloadUnusedAsset = 32,
    DontSave = 52,
    HideAndDontSave = 61,
};

// The base of every engine object's wrapper. m_CachedPtr is the engine
// object's address, written by the engine when it links the wrapper and
// cleared when the object is destroyed; script code only reads it. A
// wrapper is "alive" exactly while m_CachedPtr is not zero: nothing else
// (no instance-ID lookup, no type test) enters that decision, so the
// comparisons and the bool conversion never call into the engine.
struct Object
{
    static constexpr const char* kScriptName = "ZeltoEngine.Object";
    PelmarObject header;
    IntPtr m_CachedPtr;
    struct Statics
    {
        // Byte offset of the instance ID inside an engine object: -1 until
        // the first GetInstanceID asks the engine (set when the class is
        // registered, as its static initialiser would). The answer is a
        // property of the engine's object layout, so two threads racing on
        // the first query store the same value.
        int32_t OffsetOfInstanceIDInCPlusPlusObject;
    };

    PelmarObject* Self() { return &header; }
    // Whether the engine object is still there (the script "bool" operator).
    bool IsAlive() const { return m_CachedPtr != IntPtr{}; }
    static bool IsNativeObjectAlive(Object* object) { return object != nullptr && object->IsAlive(); }
    static IntPtr GetCachedPtr(Object* object) { return object->m_CachedPtr; }

    static int32_t GetOffsetOfInstanceIDInCPlusPlusObject()
    {
        static pelmar::InternalCall<int32_t()> s_Call("ZeltoEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject()");
        return s_Call();
    }
    // The engine object's instance ID, read from the native object at the
    // offset the engine names (asked once); 0 for an unlinked or destroyed
    // wrapper.
    int32_t GetInstanceID()
    {
        if (!IsAlive())
            return 0;
        int32_t& offset = pelmar::Statics<Object>().OffsetOfInstanceIDInCPlusPlusObject;
        if (offset == -1)
            offset = GetOffsetOfInstanceIDInCPlusPlusObject();
        return *reinterpret_cast<const int32_t*>(static_cast<intptr_t>(m_CachedPtr) + offset);
    }
    // The runtime's identity hash of this script object, not the instance
    // ID: the same whether the engine object lives or not.
    int32_t GetHashCode() { return IdentityHash(&header); }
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
    void SetHideFlags(HideFlags flags)
    {
        static pelmar::InternalCall<void(PelmarObject*, int32_t)> s_Call("ZeltoEngine.Object::set_hideFlags(ZeltoEngine.HideFlags)");
        s_Call(Self(), static_cast<int32_t>(flags));
    }
    PelmarString* ToString()
    {
        static pelmar::InternalCall<PelmarString*(PelmarObject*)> s_Call("ZeltoEngine.Object::ToString(ZeltoEngine.Object)");
        return s_Call(Self());
    }
    // Schedules the destruction of the object after delay seconds; a null
    // or destroyed object is left alone.
    static void Destroy(Object* object) { Destroy(object, 0.0f); }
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
    // The first loaded object of the type (the smallest instance ID), or null.
    static Object* FindObjectOfType(TypeRef type)
    {
        PelmarObject* found = FindObjectsOfType(type);
        if (found == nullptr)
            pelmar::ThrowNullReference();
        auto objects = pelmar::ArrayRef<Object*>(reinterpret_cast<PelmarArray*>(found));
        return objects.Length() == 0 ? nullptr : objects[0];
    }

    // The comparison behind "==", the bool conversion and Equals: two null
    // references are equal, a null reference equals an object whose engine
    // object is gone, and two references are otherwise equal only when
    // they are the same script object.
    static bool CompareBaseObjects(Object* left, Object* right)
    {
        if (left == nullptr && right == nullptr)
            return true;
        if (left == nullptr)
            return !right->IsAlive();
        if (right == nullptr)
            return !left->IsAlive();
        return left == right;
    }
    // Equals(object): false for anything that is not an engine object.
    bool Equals(PelmarObject* other)
    {
        if (other != nullptr && !pelmar_class_is_subclass_of(pelmar_object_get_class(other), pelmar::RegisteredClass<Object>(), 0))
            return false;
        return CompareBaseObjects(this, reinterpret_cast<Object*>(other));
    }
    static bool IsTrue(Object* object) { return !CompareBaseObjects(object, nullptr); }
    static bool Inequality(Object* left, Object* right) { return !CompareBaseObjects(left, right); }

    // The first loaded object of the script class T (the smallest instance
    // ID), or null.
    template<class T>
    static T* FindObjectOfType()
    {
        return reinterpret_cast<T*>(FindObjectOfType(TypeRef::Of(pelmar::RegisteredClass<T>())));
    }
};

// What the engine makes for a script object whose script class could not
// be loaded: an engine object with no script behaviour of its own.
struct FailedToLoadScriptObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.FailedToLoadScriptObject";
    using Parent = Object;
    Object base;
};

struct GameObject;
struct Transform;

// The object as a T when it is one (T or derived from it), else null: the
// script "as" cast.
template<class T>
T* As(PelmarObject* object)
{
    if (object == nullptr || !pelmar_class_is_subclass_of(pelmar_object_get_class(object), pelmar::RegisteredClass<T>(), 1))
        return nullptr;
    return reinterpret_cast<T*>(object);
}

// The object as a T (T or derived from it); null stays null, and anything
// else raises System.InvalidCastException: the script cast "(T)".
template<class T>
T* CheckedCast(PelmarObject* object)
{
    if (object == nullptr)
        return nullptr;
    if (!pelmar_class_is_subclass_of(pelmar_object_get_class(object), pelmar::RegisteredClass<T>(), 1))
        pelmar::Throw("InvalidCastException", "Specified cast is not valid.");
    return reinterpret_cast<T*>(object);
}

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
    // null. The engine writes its answer into the result variable whose
    // address it is given.
    PelmarObject* GetComponent(TypeRef type)
    {
        PelmarObject* result = nullptr;
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*, PelmarObject**)> s_Call(
            "ZeltoEngine.Component::GetComponentFastPath(System.Type,System.IntPtr)");
        s_Call(Self(), type.Get(), &result);
        return result;
    }
    // The first component of the script class T on this component's game
    // object, or null. The engine writes it straight into the typed result
    // and only ever writes a T there, so the hot path neither allocates nor
    // checks the type.
    template<class T>
    T* GetComponent()
    {
        T* result = nullptr;
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*, T**)> s_Call(
            "ZeltoEngine.Component::GetComponentFastPath(System.Type,System.IntPtr)");
        s_Call(Self(), TypeRef::Of(pelmar::RegisteredClass<T>()).Get(), &result);
        return result;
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

    // Script-side refusals of the invoke and coroutine methods.
    static constexpr const char* kCoroutineNameMissing = "Coroutine method name must not be null or empty.";
    static constexpr const char* kRoutineMissing = "The routine to start or stop is null.";
    static constexpr const char* kNotAScriptBehaviour = "Coroutines can only be started or stopped on a RediZizudezor.";
    static constexpr const char* kRepeatRateTooSmall = "Invoke repeat rate has to be larger than 0.00001F.";

    // Calls the method by name after time seconds.
    void Invoke(PelmarString* methodName, float time) { InvokeDelayed(this, methodName, time, 0.0f); }
    // The same, then every repeatRate seconds; a rate that is not 0 but at
    // most 0.00001 (negative ones included) is refused.
    void InvokeRepeating(PelmarString* methodName, float time, float repeatRate)
    {
        if (repeatRate <= 0.00001f && repeatRate != 0.0f)
            ThrowZeltoException(kRepeatRateTooSmall);
        InvokeDelayed(this, methodName, time, repeatRate);
    }
    static void InvokeDelayed(RediZizudezor* behaviour, PelmarString* methodName, float time, float repeatRate)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarString*, float, float)> s_Call(
            "ZeltoEngine.RediZizudezor::InvokeDelayed(ZeltoEngine.RediZizudezor,System.String,System.Single,System.Single)");
        s_Call(behaviour ? behaviour->Self() : nullptr, methodName, time, repeatRate);
    }
    void CancelInvoke() { Internal_CancelInvokeAll(this); }
    void CancelInvoke(PelmarString* methodName) { CancelInvoke(this, methodName); }
    static void CancelInvoke(RediZizudezor* behaviour, PelmarString* methodName)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Call(
            "ZeltoEngine.RediZizudezor::CancelInvoke(ZeltoEngine.RediZizudezor,System.String)");
        s_Call(behaviour ? behaviour->Self() : nullptr, methodName);
    }
    static void Internal_CancelInvokeAll(RediZizudezor* behaviour)
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call(
            "ZeltoEngine.RediZizudezor::Internal_CancelInvokeAll(ZeltoEngine.RediZizudezor)");
        s_Call(behaviour ? behaviour->Self() : nullptr);
    }
    bool IsInvoking() { return Internal_IsInvokingAll(this); }
    bool IsInvoking(PelmarString* methodName) { return IsInvoking(this, methodName); }
    static bool IsInvoking(RediZizudezor* behaviour, PelmarString* methodName)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*, PelmarString*)> s_Call(
            "ZeltoEngine.RediZizudezor::IsInvoking(ZeltoEngine.RediZizudezor,System.String)");
        return s_Call(behaviour ? behaviour->Self() : nullptr, methodName) != 0;
    }
    static bool Internal_IsInvokingAll(RediZizudezor* behaviour)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call(
            "ZeltoEngine.RediZizudezor::Internal_IsInvokingAll(ZeltoEngine.RediZizudezor)");
        return s_Call(behaviour ? behaviour->Self() : nullptr) != 0;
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
    PelmarString* GetScriptClassName()
    {
        static pelmar::InternalCall<PelmarString*(PelmarObject*)> s_Call("ZeltoEngine.RediZizudezor::GetScriptClassName()");
        return s_Call(Self());
    }

    // Starts the coroutine method of that name with one argument (null for
    // none); the engine logs and answers null when it cannot start it.
    Coroutine* StartCoroutine(PelmarString* methodName) { return StartCoroutine(methodName, nullptr); }
    Coroutine* StartCoroutine(PelmarString* methodName, PelmarObject* value)
    {
        if (methodName == nullptr || pelmar::ToUtf8(methodName).empty())
            pelmar::Throw("NullReferenceException", kCoroutineNameMissing);
        RequireScriptBehaviour();
        static pelmar::InternalCall<Coroutine*(PelmarObject*, PelmarString*, PelmarObject*)> s_Call(
            "ZeltoEngine.RediZizudezor::StartCoroutineManaged(System.String,System.Object)");
        return s_Call(Self(), methodName, value);
    }
    // Runs the enumerator as a coroutine of this behaviour.
    Coroutine* StartCoroutine(pelmar::IEnumerator* routine)
    {
        if (routine == nullptr)
            pelmar::Throw("NullReferenceException", kRoutineMissing);
        RequireScriptBehaviour();
        static pelmar::InternalCall<Coroutine*(PelmarObject*, pelmar::IEnumerator*)> s_Call(
            "ZeltoEngine.RediZizudezor::StartCoroutineManaged2(System.Collections.IEnumerator)");
        return s_Call(Self(), routine);
    }
    void StopCoroutine(pelmar::IEnumerator* routine)
    {
        if (routine == nullptr)
            pelmar::Throw("NullReferenceException", kRoutineMissing);
        RequireScriptBehaviour();
        static pelmar::InternalCall<void(PelmarObject*, pelmar::IEnumerator*)> s_Call(
            "ZeltoEngine.RediZizudezor::StopCoroutineFromEnumeratorManaged(System.Collections.IEnumerator)");
        s_Call(Self(), routine);
    }
    void StopCoroutine(Coroutine* routine)
    {
        if (routine == nullptr)
            pelmar::Throw("NullReferenceException", kRoutineMissing);
        RequireScriptBehaviour();
        static pelmar::InternalCall<void(PelmarObject*, Coroutine*)> s_Call(
            "ZeltoEngine.RediZizudezor::StopCoroutineManaged(ZeltoEngine.Coroutine)");
        s_Call(Self(), routine);
    }
    // Stops the first running coroutine started by that method name.
    void StopCoroutine(PelmarString* methodName)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Call("ZeltoEngine.RediZizudezor::StopCoroutine(System.String)");
        s_Call(Self(), methodName);
    }
    void StopAllCoroutines()
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.RediZizudezor::StopAllCoroutines()");
        s_Call(Self());
    }
    void RequireScriptBehaviour()
    {
        if (!IsObjectRediZizudezor(&base.base.base))
            pelmar::Throw("ArgumentException", kNotAScriptBehaviour);
    }
    static bool IsObjectRediZizudezor(Object* object)
    {
        static pelmar::InternalCall<uint8_t(PelmarObject*)> s_Call(
            "ZeltoEngine.RediZizudezor::IsObjectRediZizudezor(ZeltoEngine.Object)");
        return s_Call(object ? object->Self() : nullptr) != 0;
    }
    // Debug.Log of the message.
    static void print(PelmarObject* message);
};

// Calls a static method of a core module class by name, the way code of
// another assembly reaches it; an exception of the method propagates.
inline PelmarObject* CallCoreStatic(const char* nameSpace, const char* className, const char* method, void** args, int count)
{
    PelmarImage* image = pelmar_class_get_image(pelmar::RegisteredClass<Object>());
    PelmarClass* klass = pelmar_class_from_name(image, nameSpace, className);
    PelmarMethod* target = klass ? pelmar_class_get_method_from_name(klass, method, count) : nullptr;
    if (target == nullptr)
        pelmar::Throw("MissingMethodException", method);
    PelmarObject* exception = nullptr;
    PelmarObject* result = pelmar_runtime_invoke(target, nullptr, args, &exception);
    if (exception != nullptr)
        pelmar_raise_exception(exception);
    return result;
}

inline void RediZizudezor::print(PelmarObject* message)
{
    void* args[] = {message};
    CallCoreStatic("ZeltoEngine", "Debug", "Log", args, 1);
}

struct ScriptableObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.ScriptableObject";
    using Parent = Object;
    Object base;

    // The constructor: creates the engine object behind this script object.
    void Construct()
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call(
            "ZeltoEngine.ScriptableObject::CreateScriptableObject(ZeltoEngine.ScriptableObject)");
        s_Call(base.Self());
    }
    // A new instance of the type's script class with its defaults applied;
    // null when the type has no script class.
    static ScriptableObject* CreateInstance(TypeRef type) { return CreateScriptableObjectInstanceFromType(type, true); }
    static ScriptableObject* CreateScriptableObjectInstanceFromType(TypeRef type, bool applyDefaults)
    {
        static pelmar::InternalCall<ScriptableObject*(PelmarObject*, uint8_t)> s_Call(
            "ZeltoEngine.ScriptableObject::CreateScriptableObjectInstanceFromType(System.Type,System.Boolean)");
        return s_Call(type.Get(), applyDefaults ? 1 : 0);
    }
    // A new instance of the script class T.
    template<class T>
    static T* CreateInstance()
    {
        return CheckedCast<T>(reinterpret_cast<PelmarObject*>(CreateInstance(TypeRef::Of(pelmar::RegisteredClass<T>()))));
    }
};

struct GameObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.GameObject";
    using Parent = Object;
    Object base;

    PelmarObject* Self() { return base.Self(); }
    // The constructors: a new engine game object with one Transform,
    // linked to this script object ("New Game Object" without a name).
    void Construct() { Internal_CreateGameObject(this, nullptr); }
    void Construct(PelmarString* name) { Internal_CreateGameObject(this, name); }
    static void Internal_CreateGameObject(GameObject* self, PelmarString* name)
    {
        static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Call(
            "ZeltoEngine.GameObject::Internal_CreateGameObject(ZeltoEngine.GameObject,System.String)");
        s_Call(self ? self->Self() : nullptr, name);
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
    // The first component of the type on this game object, or null.
    PelmarObject* GetComponent(TypeRef type)
    {
        PelmarObject* result = nullptr;
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*, PelmarObject**)> s_Call(
            "ZeltoEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)");
        s_Call(Self(), type.Get(), &result);
        return result;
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
    // The new component, or null (logged by the engine) when it refuses.
    PelmarObject* AddComponent(TypeRef type) { return Internal_AddComponentWithType(type); }
    PelmarObject* Internal_AddComponentWithType(TypeRef type)
    {
        static pelmar::InternalCall<PelmarObject*(PelmarObject*, PelmarObject*)> s_Call(
            "ZeltoEngine.GameObject::Internal_AddComponentWithType(System.Type)");
        return s_Call(Self(), type.Get());
    }
    // The generic forms script code calls with its own component classes.
    // GetComponent<T> is the hot path: the engine writes the component (or
    // null) straight into the typed result and only ever writes a T there,
    // so nothing is allocated and no type is checked.
    template<class T>
    T* GetComponent()
    {
        T* result = nullptr;
        static pelmar::InternalCall<void(PelmarObject*, PelmarObject*, T**)> s_Call(
            "ZeltoEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)");
        s_Call(Self(), TypeOf<T>().Get(), &result);
        return result;
    }
    // The new component when it is a T, else null.
    template<class T>
    T* AddComponent()
    {
        return As<T>(AddComponent(TypeOf<T>()));
    }
    template<class T>
    T* GetComponentInChildren(bool includeInactive = false)
    {
        return As<T>(GetComponentInChildren(TypeOf<T>(), includeInactive));
    }
    template<class T>
    T* GetComponentInParent()
    {
        return As<T>(GetComponentInParent(TypeOf<T>()));
    }
    // Every T on this game object and its descendants (only those on
    // active objects unless includeInactive), as an array of T.
    template<class T>
    pelmar::ArrayRef<T*> GetComponentsInChildren(bool includeInactive)
    {
        return pelmar::ArrayRef<T*>(reinterpret_cast<PelmarArray*>(GetComponents(TypeOf<T>(), true, true, includeInactive, false, nullptr)));
    }
    // Every T on this game object and its ancestors, nearest first (only
    // those on active objects unless includeInactive), as an array of T.
    template<class T>
    pelmar::ArrayRef<T*> GetComponentsInParent(bool includeInactive)
    {
        return pelmar::ArrayRef<T*>(reinterpret_cast<PelmarArray*>(GetComponents(TypeOf<T>(), true, true, includeInactive, true, nullptr)));
    }
    template<class T>
    static TypeRef TypeOf()
    {
        return TypeRef::Of(pelmar::RegisteredClass<T>());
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
    // The world z axis of the transform.
    Vector3 GetForward()
    {
        const Quaternion q = GetRotation();
        // q * (0, 0, 1)
        return {2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
    }
    // Reparents keeping the world position, rotation and scale; on a rect
    // transform it logs a warning first.
    void SetParentProperty(Transform* parent);
    // An enumerator over the direct children (TransformScriptApi.h).
    pelmar::IEnumerator* GetEnumerator();
    void SetParent(Transform* parent) { SetParent(parent, true); }
    // Moves by translation along the world axes (relativeTo 0) or the
    // transform's own axes (relativeTo 1, the default).
    void Translate(Vector3 translation) { Translate(translation, 1); }
    void Translate(Vector3 translation, int32_t relativeTo)
    {
        const Vector3 offset = relativeTo == 0 ? translation : TransformDirection(translation);
        const Vector3 position = GetPosition();
        SetPosition({position.x + offset.x, position.y + offset.y, position.z + offset.z});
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
        return FindRelativeTransformWithPath(this, path, false);
    }
    static Transform* FindRelativeTransformWithPath(Transform* transform, PelmarString* path, bool isActiveOnly)
    {
        static pelmar::InternalCall<Transform*(PelmarObject*, PelmarString*, uint8_t)> s_Call(
            "ZeltoEngine.Transform::FindRelativeTransformWithPath(ZeltoEngine.Transform,System.String,System.Boolean)");
        return s_Call(transform ? transform->Self() : nullptr, path, isActiveOnly ? 1 : 0);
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

// ---- Assets and small services ----------------------------------------

// A text asset's text, decoded from its stored bytes.
struct TextAsset
{
    static constexpr const char* kScriptName = "ZeltoEngine.TextAsset";
    using Parent = Object;
    Object base;

    PelmarString* GetText()
    {
        static pelmar::InternalCall<PelmarString*(PelmarObject*)> s_Call("ZeltoEngine.TextAsset::get_text()");
        return s_Call(base.Self());
    }
    PelmarString* ToString() { return GetText(); }
};

// A set of layers; the engine's native form is one 32-bit field.
struct LayerMask
{
    static constexpr const char* kScriptName = "ZeltoEngine.LayerMask";
    static constexpr bool kValueType = true;
    int32_t m_Mask;

    // The layer of that name, -1 when no layer has it.
    static int32_t NameToLayer(PelmarString* layerName)
    {
        static pelmar::InternalCall<int32_t(PelmarString*)> s_Call("ZeltoEngine.LayerMask::NameToLayer(System.String)");
        return s_Call(layerName);
    }
};

// The float limits Mathf chooses its epsilon from. Set when the class is
// registered, as its static initializer would, before Mathf's.
struct MathfInternal
{
    static constexpr const char* kScriptName = "ZeltoEngine.MathfInternal";
    PelmarObject header;
    struct Statics
    {
        float FloatMinNormal;   // 2^-126, the smallest normal float
        float FloatMinDenormal; // the smallest denormal float
        bool IsFlushToZeroEnabled;
    };
    static void InitializeStatics()
    {
        Statics& statics = pelmar::Statics<MathfInternal>();
        statics.FloatMinNormal = 1.17549435e-38f;
        statics.FloatMinDenormal = 1.4e-45f;
        statics.IsFlushToZeroEnabled = true;
    }
};

// Float helpers of script code, in single precision unless stated.
struct Mathf
{
    static constexpr const char* kScriptName = "ZeltoEngine.Mathf";
    PelmarObject header;
    struct Statics
    {
        float Epsilon;
    };
    // The smallest normal float where denormals flush to zero, else the
    // smallest denormal; called after MathfInternal's.
    static void InitializeStatics()
    {
        const MathfInternal::Statics& limits = pelmar::Statics<MathfInternal>();
        pelmar::Statics<Mathf>().Epsilon = limits.IsFlushToZeroEnabled ? limits.FloatMinNormal : limits.FloatMinDenormal;
    }

    // Through the double-precision C functions, rounded back to float.
    static float Sin(float f) { return static_cast<float>(std::sin(static_cast<double>(f))); }
    static float Cos(float f) { return static_cast<float>(std::cos(static_cast<double>(f))); }
    static float Tan(float f) { return static_cast<float>(std::tan(static_cast<double>(f))); }
    static float Atan(float f) { return static_cast<float>(std::atan(static_cast<double>(f))); }
    static float Abs(float f) { return std::fabs(f); }
    // A NaN passes through.
    static float Clamp01(float value)
    {
        if (value < 0.0f)
            return 0.0f;
        if (value > 1.0f)
            return 1.0f;
        return value;
    }
    static float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
    // b when either is NaN.
    static float Max(float a, float b) { return a > b ? a : b; }
    static float GammaToLinearSpace(float value)
    {
        static pelmar::InternalCall<float(float)> s_Call("ZeltoEngine.Mathf::GammaToLinearSpace(System.Single)");
        return s_Call(value);
    }
};

// One key of a curve, in the native key's layout (28 bytes).
struct Keyframe
{
    static constexpr const char* kScriptName = "ZeltoEngine.Keyframe";
    static constexpr bool kValueType = true;
    float m_Time;
    float m_Value;
    float m_InTangent;
    float m_OutTangent;
    int32_t m_WeightedMode;
    float m_InWeight;
    float m_OutWeight;
};
static_assert(sizeof(Keyframe) == 28, "the engine reads script keys as its own");

// The hash of a native handle, as the runtime hashes a pointer-sized
// integer: its two 32-bit halves XOR-ed.
inline int32_t HandleHash(IntPtr handle)
{
    const auto bits = static_cast<uint64_t>(static_cast<intptr_t>(handle));
    return static_cast<int32_t>(static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32));
}

// A curve owned by the engine through m_Ptr. Exactly one script object owns
// each native curve: the finalizer frees it once and clears m_Ptr, so a
// second run frees nothing. Finalizers run on the collector's finalizer
// thread; the native destroy does not need the main thread.
struct AnimationCurve
{
    static constexpr const char* kScriptName = "ZeltoEngine.AnimationCurve";
    PelmarObject header;
    IntPtr m_Ptr;

    // A curve through the keys (sorted by the engine); none for null.
    void Construct(pelmar::ArrayRef<Keyframe> keys)
    {
        static pelmar::InternalCall<IntPtr(PelmarArray*)> s_Create("ZeltoEngine.AnimationCurve::Internal_Create(ZeltoEngine.Keyframe[])");
        m_Ptr = s_Create(keys.Get());
    }
    void ConstructEmpty() { Construct(pelmar::ArrayRef<Keyframe>()); }
    void Finalize()
    {
        const IntPtr owned = m_Ptr;
        m_Ptr = IntPtr{};
        if (owned == IntPtr{})
            return;
        static pelmar::InternalCall<void(IntPtr)> s_Destroy("ZeltoEngine.AnimationCurve::Internal_Destroy(System.IntPtr)");
        s_Destroy(owned);
    }
    // Equal keys and settings; false for null, true for the same object or
    // the same native curve without asking the engine.
    bool Equals(AnimationCurve* other)
    {
        if (other == nullptr)
            return false;
        if (other == this || m_Ptr == other->m_Ptr)
            return true;
        static pelmar::InternalCall<uint8_t(PelmarObject*, IntPtr)> s_Call("ZeltoEngine.AnimationCurve::Internal_Equals(System.IntPtr)");
        return s_Call(&header, other->m_Ptr) != 0;
    }
    // False for another run-time type, without a native call.
    bool EqualsObject(PelmarObject* other)
    {
        if (other == nullptr)
            return false;
        if (other == &header)
            return true;
        if (pelmar_object_get_class(other) != pelmar_object_get_class(&header))
            return false;
        return Equals(reinterpret_cast<AnimationCurve*>(other));
    }
    // Of the native address: two equal curves hash differently.
    int32_t GetHashCode() { return HandleHash(m_Ptr); }
};

// A gradient owned by the engine through m_Ptr, with the curve's ownership.
// A gradient whose creation never ran (m_Ptr null) has nothing to free: its
// finalizer returns quietly instead of raising on the finalizer thread.
struct Gradient
{
    static constexpr const char* kScriptName = "ZeltoEngine.Gradient";
    PelmarObject header;
    IntPtr m_Ptr;

    void Construct()
    {
        static pelmar::InternalCall<IntPtr()> s_Init("ZeltoEngine.Gradient::Init()");
        m_Ptr = s_Init();
    }
    void Finalize()
    {
        if (m_Ptr == IntPtr{})
            return;
        Cleanup();
        m_Ptr = IntPtr{};
    }
    // Frees the native gradient (the engine clears m_Ptr); ArgumentNullException
    // ("_zelto_self") when there is none.
    void Cleanup()
    {
        static pelmar::InternalCall<void(PelmarObject*)> s_Call("ZeltoEngine.Gradient::Cleanup()");
        s_Call(&header);
    }
    // Equal values; false for null, true for the same object or gradient.
    bool Equals(Gradient* other)
    {
        if (other == nullptr)
            return false;
        if (other == this || m_Ptr == other->m_Ptr)
            return true;
        static pelmar::InternalCall<uint8_t(PelmarObject*, IntPtr)> s_Call("ZeltoEngine.Gradient::Internal_Equals(System.IntPtr)");
        return s_Call(&header, other->m_Ptr) != 0;
    }
    bool EqualsObject(PelmarObject* other)
    {
        if (other == nullptr)
            return false;
        if (other == &header)
            return true;
        if (pelmar_object_get_class(other) != pelmar_object_get_class(&header))
            return false;
        return Equals(reinterpret_cast<Gradient*>(other));
    }
    int32_t GetHashCode() { return HandleHash(m_Ptr); }
};

// Declared here so that the name below is this namespace's operation, not
// a class of the same name a file included earlier declares globally.
struct AsyncOperation;

struct Resources
{
    static constexpr const char* kScriptName = "ZeltoEngine.Resources";
    PelmarObject header;

    // The object of the type stored under the path in the built-in
    // resources, or null; the engine raises for a null type.
    static Object* Load(PelmarString* path, TypeRef type)
    {
        static pelmar::InternalCall<Object*(PelmarString*, PelmarObject*)> s_Call("ZeltoEngine.Resources::Load(System.String,System.Type)");
        return s_Call(path, type.Get());
    }
    // The object of the script class T stored under the path, or null.
    template<class T>
    static T* Load(PelmarString* path)
    {
        return CheckedCast<T>(reinterpret_cast<PelmarObject*>(Load(path, TypeRef::Of(pelmar::RegisteredClass<T>()))));
    }
    static struct AsyncOperation* UnloadUnusedAssets()
    {
        static pelmar::InternalCall<struct AsyncOperation*()> s_Call("ZeltoEngine.Resources::UnloadUnusedAssets()");
        return s_Call();
    }
};

// Graphics capabilities of the device, as the engine reports them
// (formats and device types are the engine's numbers).
struct SystemInfo
{
    static constexpr const char* kScriptName = "ZeltoEngine.SystemInfo";
    PelmarObject header;

    static bool IsFormatSupported(int32_t format, int32_t usage)
    {
        static pelmar::InternalCall<uint8_t(int32_t, int32_t)> s_Call(
            "ZeltoEngine.SystemInfo::IsFormatSupported(ZeltoEngine.Experimental.Rendering.GraphicsFormat,ZeltoEngine.Experimental.Rendering.FormatUsage)");
        return s_Call(format, usage) != 0;
    }
    static bool SupportsTextureFormatNative(int32_t format)
    {
        static pelmar::InternalCall<uint8_t(int32_t)> s_Call("ZeltoEngine.SystemInfo::SupportsTextureFormatNative(ZeltoEngine.TextureFormat)");
        return s_Call(format) != 0;
    }
    static int32_t GetCompatibleFormat(int32_t format, int32_t usage)
    {
        static pelmar::InternalCall<int32_t(int32_t, int32_t)> s_Call(
            "ZeltoEngine.SystemInfo::GetCompatibleFormat(ZeltoEngine.Experimental.Rendering.GraphicsFormat,ZeltoEngine.Experimental.Rendering.FormatUsage)");
        return s_Call(format, usage);
    }
    static int32_t GetGraphicsFormat(int32_t defaultFormat)
    {
        static pelmar::InternalCall<int32_t(int32_t)> s_Call(
            "ZeltoEngine.SystemInfo::GetGraphicsFormat(ZeltoEngine.Experimental.Rendering.DefaultFormat)");
        return s_Call(defaultFormat);
    }
    // The running graphics API: 8 OpenGL ES 2, 11 OpenGL ES 3, 16 Metal.
    static int32_t GetGraphicsDeviceType()
    {
        static pelmar::InternalCall<int32_t()> s_Call("ZeltoEngine.SystemInfo::GetGraphicsDeviceType()");
        return s_Call();
    }
    // The screen's stored channel order, as the texture format (4 RGBA32,
    // 14 BGRA32) a texture of that size needs for the device to copy it
    // onto the screen as it is; 0 where none is copied so.
    static int32_t GetScreenCopyFormat(int32_t width, int32_t height)
    {
        static pelmar::InternalCall<int32_t(int32_t, int32_t)> s_Call("ZeltoEngine.SystemInfo::GetScreenCopyFormat(System.Int32,System.Int32)");
        return s_Call(width, height);
    }
    // Whether the device samples the legacy texture format; a value that
    // names no format raises ArgumentException ("format") without asking
    // the device.
    static bool SupportsTextureFormat(int32_t textureFormat)
    {
        if (!IsValidEnumValue(textureFormat))
            pelmar::Throw("ArgumentException", "Failed SupportsTextureFormat; format is not a valid TextureFormat");
        return SupportsTextureFormatNative(textureFormat);
    }
    // Whether the value is a named TextureFormat (the one enumeration this
    // system validates; its members are the engine's legacy formats 1-34,
    // 41-53 and 60-71).
    static bool IsValidEnumValue(int32_t textureFormat)
    {
        return (textureFormat >= 1 && textureFormat <= 34) || (textureFormat >= 41 && textureFormat <= 53) ||
               (textureFormat >= 60 && textureFormat <= 71);
    }
};

// Frees native memory handed to script code, by the allocator it came from.
struct UnsafeUtility
{
    static constexpr const char* kScriptName = "Zelto.Collections.LowLevel.Unsafe.UnsafeUtility";
    PelmarObject header;

    static void Free(IntPtr memory, int32_t allocator)
    {
        static pelmar::InternalCall<void(void*, int32_t)> s_Call(
            "Zelto.Collections.LowLevel.Unsafe.UnsafeUtility::Free(System.Void*,Zelto.Collections.Allocator)");
        s_Call(reinterpret_cast<void*>(static_cast<intptr_t>(memory)), allocator);
    }
    // The typed element primitives of native arrays: sizeof(T) bytes at
    // pointer + index * sizeof(T), the index sign-extended first. No check.
    template<class T>
    static T ReadArrayElement(const void* source, int32_t index)
    {
        T value;
        std::memcpy(&value, static_cast<const char*>(source) + static_cast<int64_t>(index) * static_cast<int64_t>(sizeof(T)), sizeof(T));
        return value;
    }
    template<class T>
    static void WriteArrayElement(void* destination, int32_t index, const T& value)
    {
        std::memcpy(static_cast<char*>(destination) + static_cast<int64_t>(index) * static_cast<int64_t>(sizeof(T)), &value, sizeof(T));
    }
};

// Hands the jobs batched so far to the job queue.
struct JobHandle
{
    static constexpr const char* kScriptName = "Zelto.Jobs.JobHandle";
    static constexpr bool kValueType = true;
    IntPtr jobGroup;
    int32_t version;

    static void ScheduleBatchedJobs()
    {
        static pelmar::InternalCall<void()> s_Call("Zelto.Jobs.JobHandle::ScheduleBatchedJobs()");
        s_Call();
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
    pelmar::ActionRef<AsyncOperation*> m_completeCallback;

    void Finalize()
    {
        if (m_Ptr == IntPtr{})
            return;
        static pelmar::InternalCall<void(IntPtr)> s_Call("ZeltoEngine.AsyncOperation::InternalDestroy(System.IntPtr)");
        s_Call(m_Ptr);
        m_Ptr = IntPtr{};
    }
    // Called by the engine when the operation completes: runs the
    // subscriber once (it stays subscribed when it raised).
    void InvokeCompletionEvent()
    {
        if (m_completeCallback.IsNull())
            return;
        m_completeCallback.Invoke(this);
        pelmar::StoreReference(&base.header, &m_completeCallback, nullptr);
    }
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

[[noreturn]] inline void ThrowZeltoException(const char* message)
{
    PelmarClass* klass = pelmar::RegisteredClass<ZeltoException>();
    pelmar_raise_exception(pelmar_exception_from_name_msg(pelmar_class_get_image(klass), "ZeltoEngine", "ZeltoException", message));
    __builtin_unreachable();
}

// For an assembly that needs only the engine-object bases (to tell engine
// objects apart, or to derive from them): opens the core module when it is
// not yet and imports Object, RediZizudezor and ScriptableObject; false, with
// the registration failed, when it cannot be opened or lacks one of them.
inline bool ImportEngineObjectClasses(pelmar::Registration& registration)
{
    PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    if (!registration.Check(core != nullptr, "ZeltoEngine.CoreModule.dll", "cannot be opened"))
        return false;
    PelmarImage* image = pelmar_assembly_get_image(core);
    return registration.Import<Object>(image) && registration.Import<RediZizudezor>(image) &&
           registration.Import<ScriptableObject>(image);
}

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

PELMAR_SCRIPT_ENUM(ZeltoEngine::HideFlags, "ZeltoEngine.HideFlags");
