/*
 * Binds a component to the script object that runs on its behalf and passes the engine's
 * life-cycle steps on to it through the class's method table. The class comes from the script
 * asset or straight from a caller; SetScriptClass takes the shared class cache, then creates or
 * connects the instance. From then on loading, joining and leaving the managers, updating and
 * destroying look up a slot and invoke it when the class has one. Script code may destroy the very
 * component it runs on, so these steps keep the instance ID in a local and ask IsAliveAndValid
 * before using members again. The awake, start and destroy flags are set before the script calls
 * they guard.
 */
#include "Runtime/Mono/RediZizudezor.h"

#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/ScriptMessages.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Scripting/ManagedObjectHost.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(RediZizudezor)
ZELTO_REGISTER_CLASS(RediZizudezor, "RediZizudezor", "", 114, kTypeIsSealed | kTypeHasInitializeClass | kTypeHasCleanupClass,
    ManagedObjectHostAttribute)

namespace
{
    // Null while no coroutine support is installed. Both the table and its stopAllCoroutines entry
    // are tested before use, so either may be missing.
    const RediZizudezorCoroutineHooks* s_CoroutineHooks = nullptr;

    // Start and Main run at the first startup-frame, fixed-frame or
    // dynamic-frame pass of the delayed-call manager.
    constexpr int kStartCallMode = DelayedCallManager::kRunFixedFrameRate | DelayedCallManager::kRunDynamicFrameRate |
                                   DelayedCallManager::kRunStartupFrame;
    constexpr float kStartCallTime = -10.0f;

    // Script behaviours and scriptable objects live in this component.
    bool IsHostedScriptClass(ScriptingClassPtr klass)
    {
        // The walk begins at the class itself, so the two engine classes pass as well as anything
        // derived from them. The namespace is compared too: a class that merely shares the name in
        // another namespace does not count. A null class skips the loop and yields false.
        for (; klass != nullptr; klass = scripting_class_get_parent(klass))
            if (std::strcmp(scripting_class_get_namespace(klass), "ZeltoEngine") == 0 &&
                (std::strcmp(scripting_class_get_name(klass), "RediZizudezor") == 0 ||
                 std::strcmp(scripting_class_get_name(klass), "ScriptableObject") == 0))
                return true;
        return false;
    }
}

// Keeps the pointer, not a copy, so the table must stay alive until another call replaces it. The
// former table is returned so that a caller can put it back afterwards.
const RediZizudezorCoroutineHooks* SetRediZizudezorCoroutineHooks(const RediZizudezorCoroutineHooks* hooks)
{
    const RediZizudezorCoroutineHooks* previous = s_CoroutineHooks;
    s_CoroutineHooks = hooks;
    return previous;
}

const RediZizudezorCoroutineHooks* GetRediZizudezorCoroutineHooks()
{
    return s_CoroutineHooks;
}

RediZizudezor::RediZizudezor(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode), m_Name(label), m_UpdateNode(this), m_FixedUpdateNode(this), m_LateUpdateNode(this)
{
}

RediZizudezor::~RediZizudezor()
{
    // Coroutines must not outlive their owner, whatever path destroyed it.
    if (s_CoroutineHooks != nullptr && s_CoroutineHooks->stopAllCoroutines != nullptr)
        s_CoroutineHooks->stopAllCoroutines(*this);
    // MainThreadCleanup takes these two steps as well; having them here means the destructor does
    // not depend on it having run.
    RemoveNodesFromLists();
    ReleaseScriptCache();
}

void RediZizudezor::ReleaseScriptCache()
{
    m_ManagedRef.ReleaseScriptCache();
}

namespace
{
    // The script-host answers of a behaviour script component; other host
    // types answer as hosting nothing.
    RediZizudezor* AsBehaviour(Object& host)
    {
        return host.Is<RediZizudezor>() ? static_cast<RediZizudezor*>(&host) : nullptr;
    }

    ScriptingClassPtr HostScriptClass(Object& host)
    {
        RediZizudezor* behaviour = AsBehaviour(host);
        return behaviour != nullptr && behaviour->GetScriptCache() != nullptr ? behaviour->GetScriptCache()->GetClass() : nullptr;
    }

    bool HostHasLiveInstance(Object& host)
    {
        RediZizudezor* behaviour = AsBehaviour(host);
        return behaviour != nullptr && behaviour->GetInstance() != nullptr;
    }

    int32_t HostScriptType(Object& host)
    {
        RediZizudezor* behaviour = AsBehaviour(host);
        return behaviour != nullptr && behaviour->GetScriptCache() != nullptr ? behaviour->GetScriptCache()->GetScriptType()
                                                                              : kScriptTypeNotInitialized;
    }

    int32_t HostExecutionOrder(Object& host)
    {
        RediZizudezor* behaviour = AsBehaviour(host);
        if (behaviour == nullptr)
            return 0;
        if (behaviour->GetScriptCache() != nullptr)
            return behaviour->GetScriptCache()->GetExecutionOrder();
        // A behaviour just loaded binds its script only as it awakes, but
        // the load awakes its behaviours in execution order: the order is
        // then that of its script asset's class cache (loaded if need be,
        // as binding would).
        const int32_t scriptID = behaviour->GetScript().GetInstanceID();
        // The lookup may load the asset, so asking for the order of a behaviour that is not yet
        // bound can cause loading.
        Object* asset = scriptID != 0 ? InstanceIDToObject(scriptID) : nullptr;
        if (asset != nullptr && asset->Is<MonoScript>() && static_cast<MonoScript*>(asset)->GetScriptCache() != nullptr)
            return static_cast<MonoScript*>(asset)->GetScriptCache()->GetExecutionOrder();
        // No script, an asset of another type or one without a class cache all sort as order 0.
        return 0;
    }

    // Accepts the null that AsBehaviour gives for other host types, so callers need no test of
    // their own. A live instance is required besides the cache, because the method found is then
    // invoked on that instance. The search goes by name over the class and its bases, not by slot,
    // so methods outside the fixed slots are found too.
    ScriptingMethodPtr HostMethod(RediZizudezor* behaviour, const char* methodName)
    {
        if (behaviour == nullptr || behaviour->GetInstance() == nullptr || behaviour->GetScriptCache() == nullptr)
            return nullptr;
        return Scripting::FindMethodCached(behaviour->GetScriptCache()->GetClass(), methodName);
    }

    // True means that a method of that name was found and invoked; how the script call itself
    // ended is not reported.
    bool HostInvokeMessage(Object& host, const char* methodName, ScriptingObjectPtr argument)
    {
        RediZizudezor* behaviour = AsBehaviour(host);
        ScriptingMethodPtr method = HostMethod(behaviour, methodName);
        if (method == nullptr)
            return false;
        behaviour->InvokeMethodOrCoroutineChecked(method, argument);
        return true;
    }

    void HostCallMethod(Object& host, const char* methodName)
    {
        RediZizudezor* behaviour = AsBehaviour(host);
        if (ScriptingMethodPtr method = HostMethod(behaviour, methodName))
            behaviour->InvokeMethodOrCoroutineChecked(method, nullptr);
    }

    bool HostSetScriptClass(Object& host, ScriptingClassPtr klass, core::string* error)
    {
        RediZizudezor* behaviour = AsBehaviour(host);
        const char* name = klass != nullptr ? scripting_class_get_name(klass) : "(null)";
        const char* reason = nullptr;
        // The order of the tests matters: the first one rules out a null component and a null
        // class, which the later ones dereference. Only the first matching reason is reported, for
        // example "Can't add script 'Foo' because its class is abstract or generic."
        if (behaviour == nullptr || klass == nullptr || !IsHostedScriptClass(klass))
            reason = "it is neither a script behaviour nor a scriptable object";
        else if (scripting_class_is_abstract(klass) || scripting_class_is_generic(klass) || scripting_class_is_inflated(klass))
            reason = "its class is abstract or generic";
        else if (behaviour->GetInstance() != nullptr)
            reason = "the component already has a script instance";
        // A refusal leaves the component untouched; the text is written only when the caller
        // passed somewhere to put it.
        if (reason != nullptr)
        {
            if (error != nullptr)
                *error = Format("Can't add script '%s' because %s.", name, reason);
            return false;
        }
        return behaviour->SetScriptClass(klass);
    }

    void HostWillBeDestroyed(Object& host)
    {
        if (RediZizudezor* behaviour = AsBehaviour(host))
            behaviour->WillUnloadScriptableObject();
    }
}

void RediZizudezor::InitializeClass()
{
    // Messages sent to a game object reach its script behaviours through these two callbacks; the
    // hooks below serve callers that know only an Object and a method name or class.
    MessageHandler::Get().RegisterAllMessagesCallback(TypeOf<RediZizudezor>(), &HandleNotifications, &CanHandleNotifications);
    ManagedObjectHostHooks hooks;
    hooks.scriptBehaviourType = TypeOf<RediZizudezor>();
    hooks.getScriptClass = &HostScriptClass;
    hooks.hasLiveInstance = &HostHasLiveInstance;
    hooks.getScriptType = &HostScriptType;
    hooks.getExecutionOrder = &HostExecutionOrder;
    hooks.invokeMessage = &HostInvokeMessage;
    hooks.callMethod = &HostCallMethod;
    hooks.setScriptClass = &HostSetScriptClass;
    ManagedObjectHost::SetHooks(&hooks);
    SetManagedObjectHostWillBeDestroyedCallback(&HostWillBeDestroyed);
    // A game object carries any number of script behaviours.
    RegisterAllowsMultipleInclusion(TypeOf<RediZizudezor>());
}

void RediZizudezor::CleanupClass()
{
    // Hooks are taken out in the reverse order of their installation.
    SetManagedObjectHostWillBeDestroyedCallback(nullptr);
    ManagedObjectHost::SetHooks(nullptr);
}

// Tells whether the component is still usable after its disable methods ran. Only scriptable
// objects get those calls here; a behaviour receives them in RemoveFromManager, so for it this is
// just the liveness test. Without an instance there is no script to run and the answer is true.
bool RediZizudezor::WillUnloadScriptableObject()
{
    if (!HasInstance())
        return true;
    const int32_t id = GetInstanceID();
    if (IsScriptableObject())
    {
        if (ScriptingMethodPtr disable = GetScriptCache()->GetMethod(kSlotOnDisable))
        {
            CallMethod(disable);
            // OnDisable may have destroyed the object, and the next step reads the cache through
            // this, so a dead object ends the method here.
            if (!IsAliveAndValid(id))
                return false;
        }
        if (ScriptingMethodPtr disableInternal = GetScriptCache()->GetMethod(kSlotOnDisableInternal))
            CallMethod(disableInternal);
    }
    return IsAliveAndValid(id);
}

void RediZizudezor::BindScriptFromAsset()
{
    // An existing instance ends the bind early, which lets AwakeFromLoad run again on a bound
    // component without making a second instance. An asset that cannot be found or is not a script
    // is passed over silently; only a script asset whose class is missing gives the warning.
    const PPtr<MonoScript> script = m_ManagedRef.GetScript();
    if (script.IsNull() || GetInstance() != nullptr)
        return;
    Object* asset = InstanceIDToObject(script.GetInstanceID());
    if (asset == nullptr || !asset->Is<MonoScript>())
        return;
    ScriptingClassPtr klass = static_cast<MonoScript*>(asset)->GetClass();
    if (klass == nullptr)
    {
        // A component without a game object, or one whose name is null, is reported as "<null>",
        // since the format needs a real string.
        const char* owner = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetName() : nullptr;
        DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, GetInstanceID(),
                                   "The referenced script on this Behaviour (Game Object '%s') is missing!",
                                   owner != nullptr ? owner : "<null>");
        return;
    }
    SetScriptClass(klass);
}

// Works in a fixed order: check the class, refuse when an instance exists, swap the class cache,
// then attach an instance. Both refusals come before the old cache is released, so a failed call
// changes nothing.
bool RediZizudezor::SetScriptClass(ScriptingClassPtr klass, int32_t executionOrder, ScriptingObjectPtr existingInstance)
{
    if (klass == nullptr || !IsHostedScriptClass(klass))
    {
        ErrorStringMsg("Instance of %s couldn't be created: the class is neither a script behaviour nor a scriptable object.",
                       klass != nullptr ? scripting_class_get_name(klass) : "(null)");
        return false;
    }
    // A second class would leave the old instance under the new class's
    // method table; rebinding goes through releasing the instance first.
    if (GetInstance() != nullptr)
    {
        ErrorStringMsg("Instance of %s couldn't be created: the object already has a script instance.", scripting_class_get_name(klass));
        return false;
    }
    // The reference on the old cache goes before a new one is taken, as each holder retains once
    // and releases once. The new cache is in place before the constructor below runs, so script
    // code called from it finds the class and its method table.
    ReleaseScriptCache();
    m_ManagedRef.SetupScriptingCache(this, klass, nullptr, executionOrder);
    // An instance made elsewhere is only linked to this component; no constructor runs for it.
    if (existingInstance != nullptr)
    {
        Scripting::ConnectScriptingWrapperToObject(existingInstance, this);
        return true;
    }
    ScriptingExceptionPtr exception;
    scripting_zelto_engine_object_new_and_invoke_default_constructor(klass, this, &exception);
    // A throwing constructor is logged and the result is still true: it says that the class was
    // accepted, not that the constructor completed.
    if (!exception.IsNull())
        Scripting::LogException(exception, GetInstanceID(), nullptr, true);
    return true;
}

ScriptingObjectPtr RediZizudezor::GetInstance() const
{
    return GetCachedScriptingObject();
}

// Two things must hold: there is a script object, and it still points back to a native one. A
// script object whose native pointer is null counts as invalid although GetInstance returns it.
bool RediZizudezor::IsInstanceValid() const
{
    ScriptingObjectPtr instance = GetInstance();
    return instance != nullptr && Scripting::GetCachedPtrFromScriptingWrapper(instance) != nullptr;
}

// Goes by ID and not by this, because after a script call the component may already be freed.
// Callers therefore read the ID before the call. If OnEnable destroys its own component, the
// lookup gives null, the answer is false and the caller returns without touching a member. The
// type test guards the cast.
bool RediZizudezor::IsAliveAndValid(int32_t instanceID)
{
    Object* object = Object::IDToPointer(instanceID);
    return object != nullptr && object->Is<RediZizudezor>() && static_cast<RediZizudezor*>(object)->IsInstanceValid();
}

// The game object's name wins whenever there is one; m_Name serves only objects without a game
// object. SetName makes the same choice, so what it writes is what this reads back.
const char* RediZizudezor::GetName() const
{
    return GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetName() : m_Name.c_str();
}

void RediZizudezor::SetName(const char* name)
{
    if (GetGameObjectPtr() != nullptr)
        GetGameObjectPtr()->SetName(name);
    else
        m_Name = name != nullptr ? name : "";
}

// Decides both whether AddToManager schedules the start call and whether RemoveFromManager cancels
// it, which keeps the two in step.
bool RediZizudezor::HasStartOrMain() const
{
    return GetScriptCache() != nullptr && (GetScriptCache()->GetMethod(kSlotCoroutineStart) != nullptr || GetScriptCache()->GetMethod(kSlotCoroutineMain) != nullptr);
}

// Returns false only when the script threw; a backend without an invoke hook counts as success.
// The method must not be null, so callers test the slot first. True does not mean that the
// component survived: callers that go on using it must ask IsAliveAndValid.
bool RediZizudezor::CallMethod(ScriptingMethodPtr method)
{
    // Life-cycle and per-frame methods take no argument: they share one
    // empty list rather than each building an invocation, which is most of
    // the cost of a per-frame call. What the invocation would do otherwise
    // (log the exception naming this object) is done here.
    static const ScriptingArguments s_NoArguments;
    const ScriptingBackendHooks* backend = GetScriptingBackendHooks();
    if (backend == nullptr || backend->invoke == nullptr)
        return true;
    // Read before the call, as the exception is logged against this ID when the component may no
    // longer exist.
    const int32_t id = GetInstanceID();
    ScriptingExceptionPtr exception;
    backend->invoke(GetInstance(), method, s_NoArguments, &exception);
    if (exception.IsNull())
        return true;
    if (backend->logException != nullptr)
        backend->logException(exception, id);
    return false;
}

void RediZizudezor::AwakeFromLoad(AwakeFromLoadMode mode)
{
    // Binding comes first because everything below depends on the instance and the method table it
    // sets up.
    BindScriptFromAsset();
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr)
        gameObject->SetSupportedMessagesDirty();
    if (!HasInstance())
    {
        Super::AwakeFromLoad(mode);
        return;
    }
    const int32_t id = GetInstanceID();
    const bool active = gameObject != nullptr && gameObject->IsActive();
    if ((mode & 16) != 0 && active && GetScriptCache()->GetMethod(kSlotDidApplyAnimationProperties) != nullptr)
    {
        CallMethod(GetScriptCache()->GetMethod(kSlotDidApplyAnimationProperties));
        if (!IsAliveAndValid(id))
            return;
    }
    if (GetEnabled() && active)
    {
        // Awake and OnEnable come from AddToManager.
        Super::AwakeFromLoad(mode);
        return;
    }
    // Reached when the component is disabled, its game object is inactive or it has none. Disabled
    // on an active object: Awake runs now without OnEnable, and when AddToManager comes later it
    // finds m_DidAwake set and goes on to OnEnable. On an inactive object nothing runs yet. A
    // scriptable object needs no active game object and gets Awake, then both enable methods,
    // here.
    if (!m_DidAwake)
    {
        const bool scriptable = IsScriptableObject();
        if (active || scriptable)
        {
            CallAwake();
            if (!IsAliveAndValid(id))
                return;
        }
        if (scriptable)
        {
            if (GetScriptCache()->GetMethod(kSlotOnEnableInternal) != nullptr)
            {
                CallMethod(GetScriptCache()->GetMethod(kSlotOnEnableInternal));
                if (!IsAliveAndValid(id))
                    return;
            }
            if (GetScriptCache()->GetMethod(kSlotOnEnable) != nullptr)
            {
                CallMethod(GetScriptCache()->GetMethod(kSlotOnEnable));
                if (!IsAliveAndValid(id))
                    return;
            }
        }
    }
    Super::AwakeFromLoad(mode);
}

// The internal awake method runs before the script's own, and its result is ignored.
void RediZizudezor::CallAwake()
{
    // Awake never runs twice, even when it threw.
    m_DidAwake = true;
    const int32_t id = GetInstanceID();
    if (GetScriptCache()->GetMethod(kSlotInternalAwake) != nullptr)
    {
        CallMethod(GetScriptCache()->GetMethod(kSlotInternalAwake));
        if (!IsAliveAndValid(id))
            return;
    }
    // Only an Awake that threw disables the component, and only if it survived. AddToManager then
    // sees GetEnabled false and returns before OnEnable, so a script whose Awake failed is not
    // enabled.
    if (GetScriptCache()->GetMethod(kSlotAwake) != nullptr && !CallMethod(GetScriptCache()->GetMethod(kSlotAwake)) && IsAliveAndValid(id))
        SetEnabled(false);
}

void RediZizudezor::AddToManager()
{
    if (!HasInstance())
        return;
    // Without a delayed-call manager the start step waits for the first update.
    DelayedCallManager* delayed = GetDelayedCallManagerPtr();
    // Every enable schedules the call again as long as the class has Start or Main; on a component
    // that has already started, StartStep returns at once on m_DidStart.
    if (HasStartOrMain() && delayed != nullptr)
        delayed->CallDelayed(&DelayedStartCall, this, kStartCallTime, nullptr, 0.0f, nullptr, kStartCallMode);
    // The start call and the update nodes are set up before any script method runs, so leaving
    // early after Awake or OnEnable loses neither. RemoveFromManager is their counterpart and
    // takes both back.
    AddBehaviourCallbacksToManagers();
    const int32_t id = GetInstanceID();
    if (!m_DidAwake)
    {
        CallAwake();
        if (!IsAliveAndValid(id) || !GetEnabled())
            return;
    }
    // Activity is asked again because Awake may have deactivated the game object. The internal
    // method goes before OnEnable, while RemoveFromManager calls OnDisable before its internal
    // one, so the internal pair encloses the script's own.
    if (GetScriptCache()->GetMethod(kSlotOnEnableInternal) != nullptr && IsActive())
    {
        CallMethod(GetScriptCache()->GetMethod(kSlotOnEnableInternal));
        if (!IsAliveAndValid(id))
            return;
    }
    if (GetScriptCache()->GetMethod(kSlotOnEnable) != nullptr)
    {
        if (IsActive())
            CallMethod(GetScriptCache()->GetMethod(kSlotOnEnable));
        if (!IsAliveAndValid(id) || !GetEnabled())
            return;
    }
    // Image effects and audio filters join here once their modules exist.
}

void RediZizudezor::AddBehaviourCallbacksToManagers()
{
    if (GetScriptCache() == nullptr)
        return;
    // The same order applies to all three lists and is the value at this moment; a later change in
    // the class cache does not move nodes already added. A class without one of the methods stays
    // out of that list and costs nothing in its pass.
    const int32_t order = GetScriptCache()->GetExecutionOrder();
    if (GetScriptCache()->GetMethod(kSlotUpdate) != nullptr)
        GetBehaviourManager().AddBehaviour(m_UpdateNode, order);
    if (GetScriptCache()->GetMethod(kSlotFixedUpdate) != nullptr)
        GetFixedBehaviourManager().AddBehaviour(m_FixedUpdateNode, order);
    if (GetScriptCache()->GetMethod(kSlotLateUpdate) != nullptr)
        GetLateBehaviourManager().AddBehaviour(m_LateUpdateNode, order);
    if (GetScriptCache()->GetMethod(kSlotGUI) != nullptr)
        printf_console("OnGUI function detected on RediZizudezor, but not called, because IMGUI module is stripped.\n");
}

// Also called for nodes that were never added, such as the late-update node of a class without
// LateUpdate or any node of a component that was never enabled.
void RediZizudezor::RemoveNodesFromLists()
{
    m_UpdateNode.RemoveFromList();
    m_FixedUpdateNode.RemoveFromList();
    m_LateUpdateNode.RemoveFromList();
}

void RediZizudezor::RemoveFromManager()
{
    // Done before the instance test and before any script call, so none of the early returns below
    // can leave a node in an update list.
    RemoveNodesFromLists();
    if (!HasInstance())
        return;
    const int32_t id = GetInstanceID();
    // Without a prior Awake there was no OnEnable either, so a component that never awoke gets no
    // disable call.
    if (IsInstanceValid() && m_DidAwake && GetScriptCache()->GetMethod(kSlotOnDisable) != nullptr)
        CallMethod(GetScriptCache()->GetMethod(kSlotOnDisable));
    if (!IsAliveAndValid(id))
        return;
    if (m_DidAwake && GetScriptCache()->GetMethod(kSlotOnDisableInternal) != nullptr)
        CallMethod(GetScriptCache()->GetMethod(kSlotOnDisableInternal));
    // Cancelled only while the component is alive, as the ID and the table are read through it. If
    // it is disabled before its start call ran, m_DidStart is still false and the next
    // AddToManager schedules the call anew.
    if (IsAliveAndValid(id) && HasStartOrMain())
    {
        if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
            delayed->CancelCallDelayed(GetInstanceID(), &DelayedStartCall, nullptr, nullptr);
    }
}

void RediZizudezor::Deactivate(DeactivateOperation operation)
{
    if (s_CoroutineHooks != nullptr && s_CoroutineHooks->stopAllCoroutines != nullptr)
        s_CoroutineHooks->stopAllCoroutines(*this);
    Super::Deactivate(operation);
}

void RediZizudezor::WillDestroyComponent()
{
    // The flag is never cleared here, so a second entry, for instance an OnDestroy that destroys
    // its own component immediately, logs the error and runs no script method again.
    if (m_IsDestroying)
    {
        ErrorStringMsg("DestroyImmediate should not be called on the same game object when destroying a RediZizudezor");
        return;
    }
    m_IsDestroying = true;
    // OnDestroy is paired with Awake: a component whose Awake never ran is destroyed without
    // hearing of it.
    if (!HasInstance() || !m_DidAwake)
        return;
    const int32_t id = GetInstanceID();
    // AwakeFromLoad enables scriptable objects directly, so their matching disable calls are made
    // here, ahead of OnDestroy.
    if (IsScriptableObject())
    {
        if (GetScriptCache()->GetMethod(kSlotOnDisable) != nullptr)
            CallMethod(GetScriptCache()->GetMethod(kSlotOnDisable));
        if (IsAliveAndValid(id) && GetScriptCache()->GetMethod(kSlotOnDisableInternal) != nullptr)
            CallMethod(GetScriptCache()->GetMethod(kSlotOnDisableInternal));
    }
    if (IsAliveAndValid(id) && GetScriptCache()->GetMethod(kSlotDestroy) != nullptr)
        CallMethod(GetScriptCache()->GetMethod(kSlotDestroy));
}

void RediZizudezor::MainThreadCleanup()
{
    // Nodes leave the lists before the cache is released, because an update call reads its method
    // from that cache.
    RemoveNodesFromLists();
    ReleaseScriptCache();
    Super::MainThreadCleanup();
}

// Reached from the delayed call and from the first update, whichever comes first; the flag makes
// the other one do nothing. It is set before Main and Start run, so a nested call cannot start
// them twice. Main goes before Start. The caller must have checked that there is an instance.
void RediZizudezor::StartStep()
{
    if (m_DidStart)
        return;
    m_DidStart = true;
    const int32_t id = GetInstanceID();
    if (ScriptingMethodPtr main = GetScriptCache()->GetMethod(kSlotCoroutineMain))
    {
        InvokeMethodOrCoroutineChecked(main, nullptr);
        // Main may have destroyed the component; the table is read again.
        if (!IsAliveAndValid(id) || GetScriptCache() == nullptr)
            return;
    }
    if (ScriptingMethodPtr start = GetScriptCache()->GetMethod(kSlotCoroutineStart))
        InvokeMethodOrCoroutineChecked(start, nullptr);
}

// The cast needs no type test, since AddToManager passes this as the object. The instance is
// tested because it may have gone between scheduling and the call.
DelayedCallManager::CallObjectState RediZizudezor::DelayedStartCall(Object* object, void*)
{
    RediZizudezor* behaviour = static_cast<RediZizudezor*>(object);
    if (behaviour->HasInstance())
        behaviour->StartStep();
    return DelayedCallManager::kCallObjectDone;
}

void RediZizudezor::CallUpdateMethod(int slot)
{
    if (!HasInstance())
        return;
    // Makes sure that Main and Start precede the first update of any kind. If a fixed pass arrives
    // before the delayed call, StartStep runs here, then FixedUpdate follows in the same call, and
    // the delayed call later finds nothing left to do.
    if (!m_DidStart)
    {
        const int32_t id = GetInstanceID();
        StartStep();
        if (!IsAliveAndValid(id))
            return;
    }
    // The slot and the game object's state are read after the start step, since Main or Start may
    // have deactivated the game object; the update is then skipped.
    ScriptingMethodPtr method = GetScriptCache()->GetMethod(slot);
    if (method == nullptr || GetGameObjectPtr() == nullptr || !GetGameObjectPtr()->IsActive())
        return;
    // A throwing script is logged by the invocation; the pass goes on.
    CallMethod(method);
}
