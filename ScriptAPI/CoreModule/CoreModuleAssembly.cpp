// The entry point of "ZeltoEngine.CoreModule.dll": describes the core
// module's script classes to the runtime when the assembly opens.
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/CoreModule/CoreModuleEntryPoints.h"
#include "ScriptAPI/CoreModule/CoreModuleServices.h"
#include "ScriptAPI/CoreModule/SynchronizationContext.h"
#include "ScriptAPI/CoreModule/TransformScriptApi.h"
#include "ScriptAPI/CoreModule/ScriptingUtility.h"
#include "ScriptAPI/CoreModule/NativeContainers.h"
#include "ScriptAPI/CoreModule/Assertions.h"
#include "ScriptAPI/CoreModule/MemoryProfiler.h"
#include "ScriptAPI/CoreModule/PlayerConnection.h"
#include "ScriptAPI/CoreModule/ManagedStreamHelpers.h"
#include "ScriptAPI/CoreModule/MathValues.h"
#include "ScriptAPI/CoreModule/MeshClasses.h"
#include "ScriptAPI/CoreModule/GraphicsClasses.h"
#include "ScriptAPI/CoreModule/CameraClasses.h"
#include "ScriptAPI/CoreModule/RendererClasses.h"
#include "ScriptAPI/CoreModule/DisplayClasses.h"
#include "ScriptAPI/CoreModule/ZeltoEvents.h"
#include "ScriptAPI/CoreModule/BeforeRenderHelper.h"
#include "ScriptAPI/CoreModule/PlayableClasses.h"
#include "ScriptAPI/CoreModule/RenderPipelineClasses.h"
#include "ScriptAPI/CoreModule/CullingClasses.h"
#include "ScriptAPI/CoreModule/SpriteClasses.h"
#include "ScriptAPI/CoreModule/ReflectionProbeClasses.h"
#include "ScriptAPI/CoreModule/LightBakingClasses.h"
#include "ScriptAPI/CoreModule/ReflectionSystemClasses.h"

using namespace ZeltoEngine;

namespace
{
// Marks public static members, which script code calls on the type rather than on an instance:
// operators, factories and plain helpers.
constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
// Entry points the engine calls by name, hidden from script code.
constexpr uint32_t kPrivateStatic = PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC;
// Public and virtual, for methods that stand in for an inherited or interface slot. Vector3 shows
// the split: its typed Equals goes in without these flags, while EqualsObject takes the same
// script name with them and so answers the virtual Equals that receives an object.
constexpr uint32_t kOverride = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;

// Every chain in this namespace pairs a C++ function, given as a template argument, with a script
// name, given as a string. The C++ side can be renamed freely, but changing a string breaks
// scripts already compiled against it. Fields have no separate string: the macro is handed the C++
// member itself.
void RegisterValues(pelmar::Registration& registration)
{
    // The op_ names are the fixed method names that .NET compilers look up for operators, so a + b
    // in a script binds to op_Addition and ends in Vector3::Add. Misspelling one still registers a
    // method, but the operator no longer resolves to it. Magnitude and Normalize are static
    // methods that scripts hand a vector to, while sqrMagnitude and normalized are read from an
    // instance.
    registration.Class<Vector3>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Vector3, x))
        .Field(PELMAR_MEMBER(Vector3, y))
        .Field(PELMAR_MEMBER(Vector3, z))
        .Constructor<&Vector3::Construct>()
        .Property<&Vector3::Zero>("zero", kStatic)
        .Property<&Vector3::One>("one", kStatic)
        .Property<&Vector3::Up>("up", kStatic)
        .Property<&Vector3::Down>("down", kStatic)
        .Property<&Vector3::Forward>("forward", kStatic)
        .Method<&Vector3::Add>("op_Addition", kStatic)
        .Method<&Vector3::Subtract>("op_Subtraction", kStatic)
        .Method<&Vector3::Multiply>("op_Multiply", kStatic)
        .Method<&Vector3::Divide>("op_Division", kStatic)
        .Method<&Vector3::Dot>("Dot", kStatic)
        .Method<&Vector3::Cross>("Cross", kStatic)
        .Method<&Vector3::Magnitude>("Magnitude", kStatic)
        .Property<&Vector3::GetSqrMagnitude>("sqrMagnitude")
        .Method<&Vector3::Normalize>("Normalize", kStatic)
        .Property<&Vector3::GetNormalized>("normalized")
        .Method<&Vector3::Distance>("Distance", kStatic)
        .Method<&Vector3::MoveTowards>("MoveTowards", kStatic)
        .Method<&Vector3::Equals>("Equals")
        .Method<&Vector3::EqualsObject>("Equals", kOverride)
        .Method<&Vector3::GetHashCode>("GetHashCode", kOverride)
        .Method<&Vector3::ToString>("ToString", kOverride);
    // Euler and EulerAngles are separate C++ functions sharing the script name Euler, so their
    // parameter lists have to differ for a script call to pick one. Identity is registered as a
    // method under its accessor name, get_identity, which is the call a compiled read of the
    // identity property makes.
    registration.Class<Quaternion>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Quaternion, x))
        .Field(PELMAR_MEMBER(Quaternion, y))
        .Field(PELMAR_MEMBER(Quaternion, z))
        .Field(PELMAR_MEMBER(Quaternion, w))
        .Constructor<&Quaternion::Construct>()
        .Method<&Quaternion::Identity>("get_identity", kStatic)
        .Method<&Quaternion::Euler>("Euler", kStatic)
        .Method<&Quaternion::EulerAngles>("Euler", kStatic)
        .Method<&Quaternion::Internal_FromEulerRad>("Internal_FromEulerRad", kPrivateStatic)
        .Method<&Quaternion::LookRotation>("LookRotation", kStatic)
        .Method<&Quaternion::SetLookRotation>("SetLookRotation")
        .Method<&Quaternion::Multiply>("op_Multiply", kStatic)
        .Method<&Quaternion::Equals>("Equals")
        .Method<&Quaternion::EqualsObject>("Equals", kOverride)
        .Method<&Quaternion::GetHashCode>("GetHashCode", kOverride)
        .Method<&Quaternion::ToString>("ToString", kOverride);
    RegisterMathValues(registration);
}

// A static_cast inside Method or Constructor selects one C++ overload, because the bare name of an
// overloaded function is ambiguous as a template argument. Giving a second overload to a function
// that is listed here without a cast stops its line from compiling until the cast is written out.
void RegisterObjects(pelmar::Registration& registration)
{
    // Object registers a set_hideFlags method further down. The enum is registered on its own
    // because it is a separate script type, not a member of Object.
    registration.Enum<HideFlags>();
    // CompareBaseObjects is registered twice, as the public op_Equality and as a private method of
    // its own name, so a change to it alters what == means for scripts. Inequality is a separate
    // function and has to stay its exact opposite. IsTrue becomes op_Implicit, the .NET name for
    // an implicit conversion, which lets a script test an object directly in a condition.
    registration.Class<Object>()
        .Attribute(RequiredByNativeCodeUse(false, true))
        .Field(PELMAR_MEMBER(Object, m_CachedPtr), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(Object, OffsetOfInstanceIDInCPlusPlusObject), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&Object::GetInstanceID>("GetInstanceID")
        .Method<&Object::GetHashCode>("GetHashCode", kOverride)
        .Method<&Object::GetOffsetOfInstanceIDInCPlusPlusObject>("GetOffsetOfInstanceIDInCPlusPlusObject", kPrivateStatic)
        .Method<&Object::GetCachedPtr>("GetCachedPtr", kPrivateStatic)
        .Method<&Object::IsTrue>("op_Implicit", kStatic)
        .Method<&Object::CompareBaseObjects>("op_Equality", kStatic)
        .Method<&Object::Inequality>("op_Inequality", kStatic)
        .Method<&Object::CompareBaseObjects>("CompareBaseObjects", kPrivateStatic)
        .Method<&Object::Equals>("Equals", kOverride)
        .Method<&Object::IsNativeObjectAlive>("IsNativeObjectAlive", kPrivateStatic)
        .Method<&Object::ToString>("ToString", kOverride)
        .Method<static_cast<void (*)(Object*)>(&Object::Destroy)>("Destroy", kStatic)
        .Method<static_cast<void (*)(Object*, float)>(&Object::Destroy)>("Destroy", kStatic)
        .Method<&Object::FindObjectsOfType>("FindObjectsOfType", kStatic)
        .Method<static_cast<Object* (*)(TypeRef)>(&Object::FindObjectOfType)>("FindObjectOfType", kStatic)
        .Property<&Object::GetName, &Object::SetName>("name")
        .Method<&Object::SetHideFlags>("set_hideFlags");
    // registration.Attribute builds on an attribute class that is already registered, so this
    // chain relies on RegisterAttributeClasses having run before RegisterObjects.
    // RequiredByNativeCodeUse is passed as it is, without going through registration.Attribute.
    registration.Class<FailedToLoadScriptObject>()
        .Attribute(RequiredByNativeCodeUse(false, false))
        .Attribute(registration.Attribute<ExcludeFromObjectFactoryAttribute>())
        .Attribute(registration.Attribute<NativeClassAttribute>());
    // The cast picks the GetComponent overload that takes a type and returns a plain PelmarObject
    // pointer, so the result has no more specific static type than that.
    registration.Class<Component>()
        .Property<&Component::GetGameObject>("gameObject")
        .Property<&Component::GetTransform>("transform")
        .Method<static_cast<PelmarObject* (Component::*)(TypeRef)>(&Component::GetComponent)>("GetComponent");
    // A compiled assignment to a property is a call to its set_ method, so registering set_enabled
    // by name serves scripts that assign the property. The same form is used for set_hideFlags,
    // set_layer and set_parent.
    registration.Class<Behaviour>().Method<&Behaviour::SetEnabled>("set_enabled");
    // CancelInvoke and IsInvoking each have three forms: an instance method without arguments, an
    // instance method taking a method name, and a private static one taking the object and the
    // name. All share one script name, so only the cast and the flags tell them apart. The
    // IEnumerator form of StartCoroutine is listed twice, the second time as StartCoroutine_Auto,
    // so both names run the same function. The StartCoroutine signatures mention Coroutine, whose
    // own class is registered later by RegisterCoroutines.
    registration.Class<RediZizudezor>()
        .Method<&RediZizudezor::Invoke>("Invoke")
        .Method<&RediZizudezor::InvokeRepeating>("InvokeRepeating")
        .Method<&RediZizudezor::InvokeDelayed>("InvokeDelayed", kPrivateStatic)
        .Method<static_cast<void (RediZizudezor::*)()>(&RediZizudezor::CancelInvoke)>("CancelInvoke")
        .Method<static_cast<void (RediZizudezor::*)(PelmarString*)>(&RediZizudezor::CancelInvoke)>("CancelInvoke")
        .Method<static_cast<void (*)(RediZizudezor*, PelmarString*)>(&RediZizudezor::CancelInvoke)>("CancelInvoke", kPrivateStatic)
        .Method<&RediZizudezor::Internal_CancelInvokeAll>("Internal_CancelInvokeAll", kPrivateStatic)
        .Method<static_cast<bool (RediZizudezor::*)()>(&RediZizudezor::IsInvoking)>("IsInvoking")
        .Method<static_cast<bool (RediZizudezor::*)(PelmarString*)>(&RediZizudezor::IsInvoking)>("IsInvoking")
        .Method<static_cast<bool (*)(RediZizudezor*, PelmarString*)>(&RediZizudezor::IsInvoking)>("IsInvoking", kPrivateStatic)
        .Method<&RediZizudezor::Internal_IsInvokingAll>("Internal_IsInvokingAll", kPrivateStatic)
        .Property<&RediZizudezor::GetUseGUILayout, &RediZizudezor::SetUseGUILayout>("useGUILayout")
        .Method<&RediZizudezor::GetScriptClassName>("GetScriptClassName")
        .Method<static_cast<Coroutine* (RediZizudezor::*)(PelmarString*)>(&RediZizudezor::StartCoroutine)>("StartCoroutine")
        .Method<static_cast<Coroutine* (RediZizudezor::*)(PelmarString*, PelmarObject*)>(&RediZizudezor::StartCoroutine)>(
            "StartCoroutine")
        .Method<static_cast<Coroutine* (RediZizudezor::*)(pelmar::IEnumerator*)>(&RediZizudezor::StartCoroutine)>("StartCoroutine")
        .Method<static_cast<Coroutine* (RediZizudezor::*)(pelmar::IEnumerator*)>(&RediZizudezor::StartCoroutine)>(
            "StartCoroutine_Auto")
        .Method<static_cast<void (RediZizudezor::*)(pelmar::IEnumerator*)>(&RediZizudezor::StopCoroutine)>("StopCoroutine")
        .Method<static_cast<void (RediZizudezor::*)(Coroutine*)>(&RediZizudezor::StopCoroutine)>("StopCoroutine")
        .Method<static_cast<void (RediZizudezor::*)(PelmarString*)>(&RediZizudezor::StopCoroutine)>("StopCoroutine")
        .Method<&RediZizudezor::StopAllCoroutines>("StopAllCoroutines")
        .Method<&RediZizudezor::IsObjectRediZizudezor>("IsObjectRediZizudezor", kPrivateStatic)
        .Method<&RediZizudezor::print>("print", kStatic);
    // Scripts are given both a constructor and the static CreateInstance, which takes the wanted
    // type as an argument. CreateScriptableObjectInstanceFromType stays private, so script code
    // outside the class goes through CreateInstance.
    registration.Class<ScriptableObject>()
        .Constructor<&ScriptableObject::Construct>()
        .Method<static_cast<ScriptableObject* (*)(TypeRef)>(&ScriptableObject::CreateInstance)>("CreateInstance", kStatic)
        .Method<&ScriptableObject::CreateScriptableObjectInstanceFromType>("CreateScriptableObjectInstanceFromType", kPrivateStatic);
    // The two Construct overloads become two script constructors, one without arguments and one
    // taking a string. Constructors have no name string, so the cast alone decides which is which.
    // GetComponents appears to scripts as GetComponentsInternal, so searching for the C++ name
    // will not find the script-side callers. Internal_AddComponentWithType is private but not
    // static: it needs a GameObject to be called on.
    registration.Class<GameObject>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Constructor<static_cast<void (GameObject::*)()>(&GameObject::Construct)>()
        .Constructor<static_cast<void (GameObject::*)(PelmarString*)>(&GameObject::Construct)>()
        .Method<&GameObject::Internal_CreateGameObject>("Internal_CreateGameObject", kPrivateStatic)
        .Property<&GameObject::GetTransform>("transform")
        .Property<&GameObject::GetActiveSelf>("activeSelf")
        .Method<&GameObject::SetActive>("SetActive")
        .Method<&GameObject::SetLayer>("set_layer")
        .Method<static_cast<PelmarObject* (GameObject::*)(TypeRef)>(&GameObject::GetComponent)>("GetComponent")
        .Method<static_cast<PelmarObject* (GameObject::*)(TypeRef, bool)>(&GameObject::GetComponentInChildren)>("GetComponentInChildren")
        .Method<static_cast<PelmarObject* (GameObject::*)(TypeRef)>(&GameObject::GetComponentInParent)>("GetComponentInParent")
        .Method<&GameObject::GetComponents>("GetComponentsInternal")
        .Method<static_cast<PelmarObject* (GameObject::*)(TypeRef)>(&GameObject::AddComponent)>("AddComponent")
        .Method<&GameObject::Internal_AddComponentWithType>("Internal_AddComponentWithType", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&GameObject::CreatePrimitive>("CreatePrimitive", kStatic)
        .Method<&GameObject::Find>("Find", kStatic);
    // Assigning the parent property goes through SetParentProperty, while a script's SetParent
    // call reaches one of two overloads, with or without the bool. These are three separate C++
    // functions, so a change to how reparenting behaves has to be checked in each. The second
    // Translate overload takes its extra argument as a plain int32_t, and the cast must repeat
    // that type exactly to match.
    registration.Class<Transform>()
        .Property<&Transform::GetPosition, &Transform::SetPosition>("position")
        .Property<&Transform::GetLocalPosition, &Transform::SetLocalPosition>("localPosition")
        .Property<&Transform::GetLocalScale, &Transform::SetLocalScale>("localScale")
        .Property<&Transform::GetRotation, &Transform::SetRotation>("rotation")
        .Property<&Transform::GetLocalRotation, &Transform::SetLocalRotation>("localRotation")
        .Property<&Transform::GetForward>("forward")
        .Method<&Transform::SetParentProperty>("set_parent")
        .Property<&Transform::GetChildCount>("childCount")
        .Method<&Transform::GetChild>("GetChild")
        .Method<static_cast<void (Transform::*)(Transform*)>(&Transform::SetParent)>("SetParent")
        .Method<static_cast<void (Transform::*)(Transform*, bool)>(&Transform::SetParent)>("SetParent")
        .Method<static_cast<void (Transform::*)(Vector3)>(&Transform::Translate)>("Translate")
        .Method<static_cast<void (Transform::*)(Vector3, int32_t)>(&Transform::Translate)>("Translate")
        .Method<&Transform::Find>("Find")
        .Method<&Transform::FindRelativeTransformWithPath>("FindRelativeTransformWithPath", kPrivateStatic)
        .Method<&Transform::TransformPoint>("TransformPoint")
        .Method<&Transform::TransformDirection>("TransformDirection")
        .Method<&Transform::GetEnumerator>("GetEnumerator");
}

// These chains do not build on one another: each starts with its own registration.Class call and
// ends at its semicolon. Flags passed to Class apply to the type, and flags passed to a member
// apply to that member only.
void RegisterAssets(pelmar::Registration& registration)
{
    // The text is offered both as a property and through ToString, so printing a TextAsset calls
    // TextAsset::ToString rather than the default that prints a type name.
    registration.Class<TextAsset>()
        .Property<&TextAsset::GetText>("text")
        .Method<&TextAsset::ToString>("ToString", kOverride);
    // The mask field is private yet the type is serializable: the flag on the type and the access
    // of the field are set independently. NameToLayer is static and needs no mask value.
    registration.Class<LayerMask>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(LayerMask, m_Mask), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&LayerMask::NameToLayer>("NameToLayer", kStatic);
    // Epsilon is a static field, not a constant fixed here. Its value is put in by
    // Mathf::InitializeStatics, which the entry point calls only after registration has succeeded.
    registration.Class<Mathf>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .StaticField(PELMAR_STATIC_MEMBER(Mathf, Epsilon))
        .Method<&Mathf::Sin>("Sin", kStatic)
        .Method<&Mathf::Cos>("Cos", kStatic)
        .Method<&Mathf::Tan>("Tan", kStatic)
        .Method<&Mathf::Atan>("Atan", kStatic)
        .Method<&Mathf::Abs>("Abs", kStatic)
        .Method<&Mathf::Clamp01>("Clamp01", kStatic)
        .Method<&Mathf::Lerp>("Lerp", kStatic)
        .Method<&Mathf::Max>("Max", kStatic)
        .Method<&Mathf::GammaToLinearSpace>("GammaToLinearSpace", kStatic);
    registration.Class<Keyframe>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Keyframe, m_Time))
        .Field(PELMAR_MEMBER(Keyframe, m_Value))
        .Field(PELMAR_MEMBER(Keyframe, m_InTangent))
        .Field(PELMAR_MEMBER(Keyframe, m_OutTangent))
        .Field(PELMAR_MEMBER(Keyframe, m_WeightedMode))
        .Field(PELMAR_MEMBER(Keyframe, m_InWeight))
        .Field(PELMAR_MEMBER(Keyframe, m_OutWeight));
    // Construct and ConstructEmpty have different C++ names, so neither needs a cast, yet both
    // become constructors of the same script class. Equals, its virtual form and GetHashCode
    // belong together: .NET collections expect two equal objects to return the same hash code, so
    // a change to the comparison has to be carried into the hash.
    registration.Class<AnimationCurve>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(AnimationCurve, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&AnimationCurve::Construct>()
        .Constructor<&AnimationCurve::ConstructEmpty>()
        .Method<&AnimationCurve::Equals>("Equals")
        .Method<&AnimationCurve::EqualsObject>("Equals", kOverride)
        .Method<&AnimationCurve::GetHashCode>("GetHashCode", kOverride);
    // Cleanup is private and takes no part in the public surface. The equality methods follow the
    // same rule as those of AnimationCurve: what Equals treats as equal must hash alike.
    registration.Class<Gradient>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Gradient, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&Gradient::Construct>()
        .Method<&Gradient::Cleanup>("Cleanup", PELMAR_METHOD_ATTR_PRIVATE)
        .Method<&Gradient::Equals>("Equals")
        .Method<&Gradient::EqualsObject>("Equals", kOverride)
        .Method<&Gradient::GetHashCode>("GetHashCode", kOverride);
    // GetGraphicsDeviceType backs two entries, a private static method under its own name and the
    // public static property graphicsDeviceType, so both give the same answer.
    // SupportsTextureFormat is the form scripts can call, and SupportsTextureFormatNative is kept
    // private beside it.
    registration.Class<SystemInfo>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&SystemInfo::IsFormatSupported>("IsFormatSupported", kStatic)
        .Method<&SystemInfo::SupportsTextureFormatNative>("SupportsTextureFormatNative", kPrivateStatic)
        .Method<&SystemInfo::GetCompatibleFormat>("GetCompatibleFormat", kStatic)
        .Method<&SystemInfo::GetGraphicsFormat>("GetGraphicsFormat", kStatic)
        .Method<&SystemInfo::GetGraphicsDeviceType>("GetGraphicsDeviceType", kPrivateStatic)
        .Property<&SystemInfo::GetGraphicsDeviceType>("graphicsDeviceType", kStatic)
        .Method<&SystemInfo::SupportsTextureFormat>("SupportsTextureFormat", kStatic)
        .Method<&SystemInfo::IsValidEnumValue>("IsValidEnumValue", kPrivateStatic);
    registration.Class<UnsafeUtility>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&UnsafeUtility::Free>("Free", kStatic);
    // Both fields are registered with no private flag, unlike the m_Ptr fields of the classes
    // around it. ScheduleBatchedJobs is static, so it concerns no particular handle.
    registration.Class<JobHandle>(PELMAR_TYPE_ATTR_PUBLIC)
        .Field(PELMAR_MEMBER(JobHandle, jobGroup))
        .Field(PELMAR_MEMBER(JobHandle, version))
        .Method<&JobHandle::ScheduleBatchedJobs>("ScheduleBatchedJobs", kStatic);
    // The cast selects the Load overload that takes a string and a type. It returns the base
    // Object pointer, so a caller that wants a more specific class has to convert the result.
    registration.Class<Resources>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<static_cast<Object* (*)(PelmarString*, TypeRef)>(&Resources::Load)>("Load", kStatic)
        .Method<&Resources::UnloadUnusedAssets>("UnloadUnusedAssets", kStatic);
}

// This runs after RegisterObjects although the StartCoroutine and StopCoroutine signatures there
// already mention Coroutine. The order of these functions therefore does not follow the types used
// in method signatures.
void RegisterCoroutines(pelmar::Registration& registration)
{
    // Registered with no members of its own. WaitForFixedUpdate and WaitForEndOfFrame are equally
    // bare, so an instance of either carries no data here and only its class tells one kind of
    // wait from the other. WaitForSeconds differs by having a duration field.
    registration.Class<YieldInstruction>();
    registration.Class<WaitForSeconds>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(WaitForSeconds, m_Seconds));
    registration.Class<WaitForFixedUpdate>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<WaitForEndOfFrame>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<Coroutine>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(Coroutine, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE);
    // The callback field and InvokeCompletionEvent are both private, so scripts cannot overwrite
    // the stored callback or raise completion through these entries. InvokeCompletionEvent is an
    // instance method, so a caller needs the operation object itself.
    registration.Class<AsyncOperation>()
        .Field(PELMAR_MEMBER(AsyncOperation, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(AsyncOperation, m_completeCallback), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&AsyncOperation::InvokeCompletionEvent>("InvokeCompletionEvent", PELMAR_METHOD_ATTR_PRIVATE);
    registration.Class<ResourceRequest>()
        .Field(PELMAR_MEMBER(ResourceRequest, m_Path), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(ResourceRequest, m_Type), PELMAR_FIELD_ATTR_PRIVATE);
    // Both methods are public static, in contrast to the private static helpers elsewhere, so no
    // access flag hides them from scripts.
    registration.Class<SetupCoroutine>()
        .Method<&SetupCoroutine::InvokeMoveNext>("InvokeMoveNext", kStatic)
        .Method<&SetupCoroutine::InvokeMember>("InvokeMember", kStatic);
}

// Interfaces come before the classes that implement them: ILogHandler, then ILogger, which extends
// it, then DebugLogHandler and Logger. Keep that order when adding another interface.
void RegisterServices(pelmar::Registration& registration)
{
    registration.Enum<LogType>();
    // An interface method has no C++ function to deduce a signature from, so the function type is
    // spelled out by hand. It has to stay in step with the LogFormat and LogException of both
    // DebugLogHandler and Logger, because a class fills an interface slot by matching name and
    // signature.
    registration.Class<ILogHandler>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT)
        .AbstractMethod<void(LogType, Object*, PelmarString*, pelmar::ArrayRef<PelmarObject*>)>("LogFormat")
        .AbstractMethod<void(PelmarObject*, Object*)>("LogException");
    registration.Enum<LogOption>();
    // The two Log entries differ only in the written function type, the second adding an Object
    // parameter. get_logHandler uses the accessor name, which is how .NET represents a property
    // getter in an interface.
    registration.Class<ILogger>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT)
        .Implements<ILogHandler>()
        .AbstractMethod<PelmarObject*()>("get_logHandler")
        .AbstractMethod<void(LogType, PelmarObject*)>("Log")
        .AbstractMethod<void(LogType, PelmarObject*, Object*)>("Log");
    // The braces after the flags attach attributes to that one method, not to the class. Here they
    // mark only the two private Internal_ functions; the public LogFormat and LogException carry
    // no such mark.
    registration.Class<DebugLogHandler>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Implements<ILogHandler>()
        .Method<&DebugLogHandler::LogFormat>("LogFormat", kOverride)
        .Method<&DebugLogHandler::LogException>("LogException", kOverride)
        .Method<&DebugLogHandler::Internal_Log>("Internal_Log", kPrivateStatic,
                                                {registration.Attribute<ThreadAndSerializationSafeAttribute>()})
        .Method<&DebugLogHandler::Internal_LogException>("Internal_LogException", kPrivateStatic,
                                                         {registration.Attribute<ThreadAndSerializationSafeAttribute>()});
    // ILogHandler is listed although ILogger already extends it, so the class names each interface
    // it fulfils. The logHandler property supplies the getter that ILogger asks for as
    // get_logHandler. LogFormat and LogException carry kOverride because they answer the
    // ILogHandler slots.
    registration.Class<Logger>()
        .Implements<ILogHandler>()
        .Implements<ILogger>()
        .Field(PELMAR_MEMBER(Logger, m_LogHandler), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Logger, m_LogEnabled), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Logger, m_FilterLogType), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&Logger::Construct>()
        .Property<&Logger::GetLogHandler, &Logger::SetLogHandler>("logHandler")
        .Property<&Logger::GetLogEnabled, &Logger::SetLogEnabled>("logEnabled")
        .Property<&Logger::GetFilterLogType, &Logger::SetFilterLogType>("filterLogType")
        .Method<&Logger::IsLogTypeAllowed>("IsLogTypeAllowed")
        .Method<static_cast<void (Logger::*)(LogType, PelmarObject*)>(&Logger::Log)>("Log")
        .Method<static_cast<void (Logger::*)(LogType, PelmarObject*, Object*)>(&Logger::Log)>("Log")
        .Method<&Logger::LogFormat>("LogFormat", kOverride)
        .Method<&Logger::LogException>("LogException", kOverride);
    // The WithContext functions share a script name with their shorter forms, so LogWarning and
    // LogError each look like two overloads to a script. Since the C++ names differ, no cast is
    // needed. s_Logger is private, and the property zeltoLogger is the registered way to read a
    // logger.
    registration.Class<Debug>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .StaticField(PELMAR_STATIC_MEMBER(Debug, s_Logger), PELMAR_FIELD_ATTR_PRIVATE)
        .Property<&Debug::GetLogger>("zeltoLogger")
        .Method<&Debug::Log>("Log", kStatic)
        .Method<&Debug::LogWarning>("LogWarning", kStatic)
        .Method<&Debug::LogWarningWithContext>("LogWarning", kStatic)
        .Method<&Debug::LogError>("LogError", kStatic)
        .Method<&Debug::LogErrorWithContext>("LogError", kStatic)
        .Method<&Debug::LogAssertion>("LogAssertion", kStatic)
        .Method<&Debug::LogException>("LogException", kStatic)
        .Method<&Debug::CallOverridenDebugHandler>("CallOverridenDebugHandler", kPrivateStatic);
    registration.Class<StackTraceUtility>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .StaticField(PELMAR_STATIC_MEMBER(StackTraceUtility, projectFolder), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&StackTraceUtility::ExtractStackTrace>("ExtractStackTrace", kStatic)
        .Method<&StackTraceUtility::ExtractStringFromExceptionInternal>("ExtractStringFromExceptionInternal", kPrivateStatic)
        .Method<&StackTraceUtility::SetProjectFolder>("SetProjectFolder", kPrivateStatic);
    // No public flag is given, so the type is not visible outside its assembly, and its methods
    // are private as well. ClassLibraryInitializer is registered the same way.
    registration.Class<UnhandledExceptionHandler>(PELMAR_TYPE_ATTR_SEALED)
        .Method<&UnhandledExceptionHandler::RegisterUECatcher>("RegisterUECatcher", kPrivateStatic)
        .Method<&UnhandledExceptionHandler::PrintException>("PrintException", kPrivateStatic)
        .Method<&UnhandledExceptionHandler::HandleUnhandledException>("HandleUnhandledException", kPrivateStatic)
        .Method<&UnhandledExceptionHandler::iOSNativeUnhandledExceptionHandler>("iOSNativeUnhandledExceptionHandler", kPrivateStatic);
    // WriteStringToZeltoLog is the public form, and the private Impl beside it is the one that
    // carries the thread and serialization attribute. Init is private too, so scripts cannot run
    // it through this entry.
    registration.Class<ZeltoLogWriter>()
        .Method<&ZeltoLogWriter::Init>("Init", kPrivateStatic)
        .Method<&ZeltoLogWriter::WriteStringToZeltoLog>("WriteStringToZeltoLog", kStatic)
        .Method<&ZeltoLogWriter::WriteStringToZeltoLogImpl>("WriteStringToZeltoLogImpl", kPrivateStatic,
                                                            {registration.Attribute<ThreadAndSerializationSafeAttribute>()});
    // RequiredByNativeCodeUse sits on the method here, whereas Object and FailedToLoadScriptObject
    // carry it on the class. PreloadData below uses the method form as well.
    registration.Class<ClassLibraryInitializer>(PELMAR_TYPE_ATTR_SEALED)
        .Method<&ClassLibraryInitializer::Init>("Init", kPrivateStatic, {RequiredByNativeCodeUse(false, false)});
    registration.Class<PreloadData>(PELMAR_TYPE_ATTR_PUBLIC)
        .Method<&PreloadData::PreloadDataDontStripMe>("PreloadDataDontStripMe", kPrivateStatic, {RequiredByNativeCodeUse(false, false)});
    // The class handle is kept in a variable because the registration happens in two steps: the
    // nested delegate needs the enclosing class to exist, and the fields are added only after that
    // delegate.
    auto playerLoopSystem = registration.Class<PlayerLoopSystem>(PELMAR_TYPE_ATTR_PUBLIC);
    // UpdateFunction is nested, hence the slash in the name passed to Check. A null result means
    // the delegate was not created. The code does not branch on this here; the entry point looks
    // at registration.Result once, after all the classes.
    registration.Check(RegisterNestedDelegate(registration.Image(), playerLoopSystem.Get(), "UpdateFunction") != nullptr,
                       "ZeltoEngine.LowLevel.PlayerLoopSystem/UpdateFunction", "the delegate type cannot be registered");
    playerLoopSystem.Field(PELMAR_MEMBER(PlayerLoopSystem, type))
        .Field(PELMAR_MEMBER(PlayerLoopSystem, subSystemList))
        .Field(PELMAR_MEMBER(PlayerLoopSystem, updateDelegate))
        .Field(PELMAR_MEMBER(PlayerLoopSystem, updateFunction))
        .Field(PELMAR_MEMBER(PlayerLoopSystem, loopConditionFunction));
    // Shares four fields with PlayerLoopSystem but holds numSubSystems, a count, where the other
    // holds subSystemList. A field added to one of the pair usually needs a decision about the
    // other.
    registration.Class<PlayerLoopSystemInternal>(PELMAR_TYPE_ATTR_PUBLIC)
        .Field(PELMAR_MEMBER(PlayerLoopSystemInternal, type))
        .Field(PELMAR_MEMBER(PlayerLoopSystemInternal, updateDelegate))
        .Field(PELMAR_MEMBER(PlayerLoopSystemInternal, updateFunction))
        .Field(PELMAR_MEMBER(PlayerLoopSystemInternal, loopConditionFunction))
        .Field(PELMAR_MEMBER(PlayerLoopSystemInternal, numSubSystems));
    // Split into two steps for the same reason as PlayerLoopSystem: the callback delegates are
    // nested in Application, so the class is opened first, the delegates are added to it, and the
    // static fields follow.
    auto application = registration.Class<Application>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    // Runs twice, creating LowMemoryCallback and then LogCallback inside Application. A further
    // nested callback type needs only its name added to this list, as long as it comes before any
    // field that uses it.
    for (const char* callback : {"LowMemoryCallback", "LogCallback"})
        registration.Check(RegisterNestedDelegate(registration.Image(), application.Get(), callback) != nullptr,
                           "ZeltoEngine.Application", "a callback type cannot be registered");
    // The two log handler fields are marked private, while the other static callbacks are
    // registered without a flag. The Call, Invoke and Internal_ methods at the end of the chain
    // are private static, so scripts can read the paths and platform but cannot raise these
    // notifications through the entries here.
    application.StaticField(PELMAR_STATIC_MEMBER(Application, lowMemory))
        .StaticField(PELMAR_STATIC_MEMBER(Application, s_LogCallbackHandler), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(Application, s_LogCallbackHandlerThreaded), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(Application, focusChanged))
        .StaticField(PELMAR_STATIC_MEMBER(Application, deepLinkActivated))
        .StaticField(PELMAR_STATIC_MEMBER(Application, wantsToQuit))
        .StaticField(PELMAR_STATIC_MEMBER(Application, quitting))
        .Property<&Application::GetDataPath>("dataPath")
        .Property<&Application::GetPersistentDataPath>("persistentDataPath")
        .Property<&Application::GetStreamingAssetsPath>("streamingAssetsPath")
        .Property<&Application::GetPlatform>("platform")
        .Method<&Application::CallLowMemory>("CallLowMemory", kPrivateStatic)
        .Method<&Application::CallLogCallback>("CallLogCallback", kPrivateStatic)
        .Method<&Application::Internal_ApplicationWantsToQuit>("Internal_ApplicationWantsToQuit", kPrivateStatic)
        .Method<&Application::Internal_ApplicationQuit>("Internal_ApplicationQuit", kPrivateStatic)
        .Method<&Application::InvokeFocusChanged>("InvokeFocusChanged", kPrivateStatic)
        .Method<&Application::InvokeDeepLinkActivated>("InvokeDeepLinkActivated", kPrivateStatic)
        .Method<&Application::InvokeOnBeforeRender>("InvokeOnBeforeRender", kPrivateStatic);
    registration.Class<BootConfigData>()
        .Field(PELMAR_MEMBER(BootConfigData, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&BootConfigData::WrapBootConfigData>("WrapBootConfigData", kPrivateStatic);
    // All five queries are private static: they take no AttributeHelperEngine instance and are
    // hidden from scripts even though the type itself is public.
    registration.Class<AttributeHelperEngine>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&AttributeHelperEngine::GetParentTypeDisallowingMultipleInclusion>("GetParentTypeDisallowingMultipleInclusion",
                                                                                  kPrivateStatic)
        .Method<&AttributeHelperEngine::GetRequiredComponents>("GetRequiredComponents", kPrivateStatic)
        .Method<&AttributeHelperEngine::CheckIsEditorScript>("CheckIsEditorScript", kPrivateStatic)
        .Method<&AttributeHelperEngine::GetDefaultExecutionOrderFor>("GetDefaultExecutionOrderFor", kPrivateStatic)
        .Method<&AttributeHelperEngine::GetExecuteMode>("GetExecuteMode", kPrivateStatic);
    registration.Class<APIUpdaterRuntimeHelpers>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&APIUpdaterRuntimeHelpers::GetMovedFromAttributeDataForType>("GetMovedFromAttributeDataForType", kPrivateStatic)
        .Method<&APIUpdaterRuntimeHelpers::GetObsoleteTypeRedirection>("GetObsoleteTypeRedirection", kPrivateStatic);
    // Only the virtual Equals is registered, with no typed overload as Vector3 has, so a script
    // comparing two scenes through it passes the second as an object. The handle can be read
    // through the property, while the field behind it is private.
    registration.Class<Scene>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Scene, m_Handle), PELMAR_FIELD_ATTR_PRIVATE)
        .Property<&Scene::GetHandle>("handle")
        .Method<&Scene::GetHashCode>("GetHashCode", kOverride)
        .Method<&Scene::Equals>("Equals", kOverride);
    // The three static callbacks and the three Internal_ methods correspond one to one and are
    // listed in the same order. A new scene notification needs an entry in both groups.
    registration.Class<SceneManager>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .StaticField(PELMAR_STATIC_MEMBER(SceneManager, sceneLoaded))
        .StaticField(PELMAR_STATIC_MEMBER(SceneManager, sceneUnloaded))
        .StaticField(PELMAR_STATIC_MEMBER(SceneManager, activeSceneChanged))
        .Method<&SceneManager::Internal_SceneLoaded>("Internal_SceneLoaded", kPrivateStatic)
        .Method<&SceneManager::Internal_SceneUnloaded>("Internal_SceneUnloaded", kPrivateStatic)
        .Method<&SceneManager::Internal_ActiveSceneChanged>("Internal_ActiveSceneChanged", kPrivateStatic);
}

} // namespace

// C linkage keeps the symbol name unmangled, and default visibility exports it even when the
// library is built with hidden symbols; without either, a lookup by this exact name would fail.
// Returns 0 on success and 1 on failure. The work runs in three stages: register the classes, fill
// their static fields, then register the engine entry points.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    // One registration object is passed by reference through all the steps below, so a problem
    // noted in any of them can show up in the single Result check further down.
    pelmar::Registration registration(image);
    // CoreException and IEnumerator belong to the runtime's core library, so they are imported
    // from that image instead of being defined again in this one. IEnumerator then appears in the
    // StartCoroutine and StopCoroutine signatures.
    registration.Import<CoreException>(pelmar_get_corlib());
    registration.Import<pelmar::IEnumerator>(pelmar_get_corlib());
    registration.Class<ZeltoException>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE);
    // The attribute classes first: the classes below carry some of them.
    RegisterAttributeClasses(registration);
    // Applies to the assembly as a whole rather than to a class. It has to follow
    // RegisterAttributeClasses, since the attribute's own class is registered there.
    registration.AssemblyAttribute(registration.Attribute<ZeltoEngineModuleAssembly>());
    // None of these calls returns a status that is tested, so a failure in an early group does not
    // by itself skip the later ones. A new group belongs between RegisterAttributeClasses and the
    // Result check; placed after the check, its failures would go unnoticed.
    RegisterValues(registration);
    RegisterObjects(registration);
    RegisterAssets(registration);
    RegisterCoroutines(registration);
    RegisterServices(registration);
    RegisterMeshClasses(registration);
    RegisterGraphicsClasses(registration);
    RegisterCameraClasses(registration);
    RegisterRendererClasses(registration);
    RegisterDisplayClasses(registration);
    RegisterNativeContainers(registration);
    RegisterAssertions(registration);
    RegisterMemoryProfiler(registration);
    RegisterPlayerConnection(registration);
    RegisterManagedStreamHelpers(registration);
    RegisterSynchronizationContext(registration);
    RegisterTransformScriptApi(registration);
    RegisterScriptingUtility(registration);
    RegisterEventClasses(registration);
    RegisterBeforeRenderHelper(registration);
    RegisterRenderPipelineClasses(registration);
    RegisterPlayableClasses(registration);
    RegisterCullingClasses(registration);
    RegisterSpriteClasses(registration);
    RegisterReflectionProbeClasses(registration);
    RegisterLightBakingClasses(registration);
    RegisterReflectionSystemClasses(registration);
    // Nonzero means some registration failed. Returning here leaves the static fields below
    // unwritten and the engine entry points unregistered, so the module is never reported as ready
    // with only part of its classes.
    if (registration.Result() != 0)
        return 1;
    // The static initialiser of ZeltoEngine.Object: the instance-ID offset
    // is asked for on first use.
    pelmar::Statics<Object>().OffsetOfInstanceIDInCPlusPlusObject = -1;
    // From here on, static fields get their starting values, which is why this comes after the
    // check: the classes that own them must exist. The function does not test any result from
    // these initialisers.
    Assert::InitializeStatics();
    // The float limits first: Mathf's epsilon is chosen from them.
    MathfInternal::InitializeStatics();
    Mathf::InitializeStatics();
    Display::InitializeStatics();
    BeforeRenderHelper::InitializeStatics();
    InitializeRenderPipelineStatics();
    InitializePlayableStatics();
    Lightmapping::InitializeStatics();
    ScriptableRuntimeReflectionSystemSettings::InitializeStatics();
    // The last step, so the engine's entry points are registered only once classes and static
    // values are in place. The bool is turned into the exit convention of this function: true
    // gives 0, false gives 1.
    return RegisterEngineEntryPoints(image) ? 0 : 1;
}
