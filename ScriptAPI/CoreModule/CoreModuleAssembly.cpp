// The entry point of "ZeltoEngine.CoreModule.dll": describes the core
// module's script classes to the runtime when the assembly opens.
#include "ScriptAPI/CoreModule/CoreModuleAttributes.h"
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/CoreModule/CoreModuleEntryPoints.h"
#include "ScriptAPI/CoreModule/CoreModuleServices.h"

using namespace ZeltoEngine;

namespace
{
constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
constexpr uint32_t kAbstractClass = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT;

void RegisterValues(pelmar::Registration& registration)
{
    registration.Class<Vector3>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Vector3, x))
        .Field(PELMAR_MEMBER(Vector3, y))
        .Field(PELMAR_MEMBER(Vector3, z));
    registration.Class<Quaternion>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE)
        .Field(PELMAR_MEMBER(Quaternion, x))
        .Field(PELMAR_MEMBER(Quaternion, y))
        .Field(PELMAR_MEMBER(Quaternion, z))
        .Field(PELMAR_MEMBER(Quaternion, w))
        .Method<&Quaternion::Identity>("get_identity", kStatic)
        .Method<&Quaternion::Euler>("Euler", kStatic)
        .Method<&Quaternion::LookRotation>("LookRotation", kStatic);
}

void RegisterObjects(pelmar::Registration& registration)
{
    registration.Class<Object>()
        .Field(PELMAR_MEMBER(Object, m_CachedPtr), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&Object::GetInstanceID>("GetInstanceID")
        .Method<&Object::IsAlive>("op_Implicit")
        .Method<&Object::Equals>("op_Equality", kStatic)
        .Method<&Object::ToString>("ToString")
        .Method<&Object::Destroy>("Destroy", kStatic)
        .Method<&Object::FindObjectsOfType>("FindObjectsOfType", kStatic)
        .Property<&Object::GetName, &Object::SetName>("name")
        .Method<&Object::SetHideFlags>("set_hideFlags");
    registration.Class<Component>()
        .Property<&Component::GetGameObject>("gameObject")
        .Property<&Component::GetTransform>("transform")
        .Method<&Component::GetComponent>("GetComponent");
    registration.Class<Behaviour>().Method<&Behaviour::SetEnabled>("set_enabled");
    registration.Class<RediZizudezor>()
        .Method<&RediZizudezor::Invoke>("Invoke")
        .Method<&RediZizudezor::InvokeRepeating>("InvokeRepeating")
        .Method<static_cast<void (RediZizudezor::*)(PelmarString*)>(&RediZizudezor::CancelInvoke)>("CancelInvoke")
        .Method<&RediZizudezor::CancelAllInvokes>("CancelAllInvokes")
        .Method<&RediZizudezor::IsInvoking>("IsInvoking")
        .Method<&RediZizudezor::IsInvokingAny>("IsInvokingAny")
        .Property<&RediZizudezor::GetUseGUILayout, &RediZizudezor::SetUseGUILayout>("useGUILayout")
        .Method<static_cast<Coroutine* (RediZizudezor::*)(pelmar::IEnumerator*)>(&RediZizudezor::StartCoroutine)>("StartCoroutine")
        .Method<static_cast<Coroutine* (RediZizudezor::*)(PelmarString*, PelmarObject*)>(&RediZizudezor::StartCoroutine)>(
            "StartCoroutine")
        .Method<static_cast<void (RediZizudezor::*)(PelmarString*)>(&RediZizudezor::StopCoroutine)>("StopCoroutine")
        .Method<static_cast<void (RediZizudezor::*)(Coroutine*)>(&RediZizudezor::StopCoroutine)>("StopCoroutineManaged")
        .Method<static_cast<void (RediZizudezor::*)(pelmar::IEnumerator*)>(&RediZizudezor::StopCoroutine)>(
            "StopCoroutineFromEnumerator")
        .Method<&RediZizudezor::StopAllCoroutines>("StopAllCoroutines")
        .Method<&RediZizudezor::IsObjectRediZizudezor>("IsObjectRediZizudezor", kStatic);
    registration.Class<ScriptableObject>().Method<&ScriptableObject::CreateInstance>("CreateInstance", kStatic);
    registration.Class<GameObject>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&GameObject::Create>("Internal_CreateGameObject")
        .Property<&GameObject::GetTransform>("transform")
        .Property<&GameObject::GetActiveSelf>("activeSelf")
        .Method<&GameObject::SetActive>("SetActive")
        .Method<&GameObject::SetLayer>("set_layer")
        .Method<&GameObject::GetComponent>("GetComponent")
        .Method<&GameObject::GetComponentInChildren>("GetComponentInChildren")
        .Method<&GameObject::GetComponentInParent>("GetComponentInParent")
        .Method<&GameObject::GetComponents>("GetComponentsInternal")
        .Method<&GameObject::AddComponent>("AddComponent")
        .Method<&GameObject::CreatePrimitive>("CreatePrimitive", kStatic)
        .Method<&GameObject::Find>("Find", kStatic);
    registration.Class<Transform>()
        .Property<&Transform::GetPosition, &Transform::SetPosition>("position")
        .Property<&Transform::GetLocalPosition, &Transform::SetLocalPosition>("localPosition")
        .Property<&Transform::GetLocalScale, &Transform::SetLocalScale>("localScale")
        .Property<&Transform::GetRotation, &Transform::SetRotation>("rotation")
        .Property<&Transform::GetLocalRotation, &Transform::SetLocalRotation>("localRotation")
        .Property<&Transform::GetChildCount>("childCount")
        .Method<&Transform::GetChild>("GetChild")
        .Method<&Transform::SetParent>("SetParent")
        .Method<&Transform::Find>("Find")
        .Method<&Transform::TransformPoint>("TransformPoint")
        .Method<&Transform::TransformDirection>("TransformDirection");
}

void RegisterCoroutines(pelmar::Registration& registration)
{
    registration.Class<YieldInstruction>();
    registration.Class<WaitForSeconds>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(WaitForSeconds, m_Seconds));
    registration.Class<WaitForFixedUpdate>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<WaitForEndOfFrame>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<Coroutine>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(Coroutine, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Class<AsyncOperation>()
        .Field(PELMAR_MEMBER(AsyncOperation, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&AsyncOperation::InvokeCompletionEvent>("InvokeCompletionEvent");
    registration.Class<ResourceRequest>()
        .Field(PELMAR_MEMBER(ResourceRequest, m_Path), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(ResourceRequest, m_Type), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Class<SetupCoroutine>()
        .Method<&SetupCoroutine::InvokeMoveNext>("InvokeMoveNext", kStatic)
        .Method<&SetupCoroutine::InvokeMember>("InvokeMember", kStatic);
}

void RegisterServices(pelmar::Registration& registration)
{
    registration.Enum<LogType>();
    registration.Class<DebugLogHandler>()
        .Method<&DebugLogHandler::Internal_Log>("Internal_Log", kStatic)
        .Method<&DebugLogHandler::Internal_LogException>("Internal_LogException", kStatic);
    registration.Class<Debug>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Method<&Debug::Log>("Log", kStatic)
        .Method<&Debug::LogWithContext>("Log", kStatic)
        .Method<&Debug::LogWarning>("LogWarning", kStatic)
        .Method<&Debug::LogError>("LogError", kStatic)
        .Method<&Debug::LogException>("LogException", kStatic)
        .Method<&Debug::CallOverridenDebugHandler>("CallOverridenDebugHandler", kStatic);
    registration.Class<StackTraceUtility>()
        .Method<&StackTraceUtility::ExtractStackTrace>("ExtractStackTrace", kStatic)
        .Method<&StackTraceUtility::ExtractStringFromExceptionInternal>("ExtractStringFromExceptionInternal", kStatic)
        .Method<&StackTraceUtility::SetProjectFolder>("SetProjectFolder", kStatic);
}

void RegisterAttributes(pelmar::Registration& registration)
{
    registration.Import<ZeltoEngine::Attribute>(pelmar_get_corlib());
    registration.Class<RequireComponent>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED)
        .Field(PELMAR_MEMBER(RequireComponent, m_Type0))
        .Field(PELMAR_MEMBER(RequireComponent, m_Type1))
        .Field(PELMAR_MEMBER(RequireComponent, m_Type2));
    registration.Class<DefaultExecutionOrder>().Field(PELMAR_MEMBER(DefaultExecutionOrder, m_Order));
    registration.Class<FormerlySerializedAsAttribute>().Field(PELMAR_MEMBER(FormerlySerializedAsAttribute, m_oldName));
    registration.Class<RuntimeInitializeOnLoadMethodAttribute>().Field(
        PELMAR_MEMBER(RuntimeInitializeOnLoadMethodAttribute, m_LoadType));
    registration.Class<DisallowMultipleComponent>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<ExecuteAlways>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<ExecuteInEditMode>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<SerializeField>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<SerializeReference>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<SerializePrivateVariables>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<PreserveAttribute>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<HideInInspector>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<PreferBinarySerialization>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Class<ISerializationCallbackReceiver>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT)
        .AbstractMethod<void()>("OnBeforeSerialize")
        .AbstractMethod<void()>("OnAfterDeserialize");
}
} // namespace

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    registration.Import<CoreException>(pelmar_get_corlib());
    registration.Import<pelmar::IEnumerator>(pelmar_get_corlib());
    registration.Class<ZeltoException>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE);
    RegisterValues(registration);
    RegisterObjects(registration);
    RegisterCoroutines(registration);
    RegisterServices(registration);
    RegisterAttributes(registration);
    if (registration.Result() != 0)
        return 1;
    return RegisterEngineEntryPoints(image) ? 0 : 1;
}
