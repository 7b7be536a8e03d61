#pragma once
// RediZizudezor: the behaviour component that carries a script. Its script
// instance is the engine object's script wrapper (a script object of a class
// derived from ZeltoEngine.RediZizudezor); the component turns the engine's
// life cycle into calls of the script's methods, taken from its class's
// class's shared script cache (MonoScriptCache.h):
//
//   - Awake (after __internalAwake) once per object, when the component is
//     first enabled on an active game object, or at load when it is
//     disabled on an active one; never again, even when it threw (a throw
//     disables the component);
//   - OnEnableINTERNAL then OnEnable each time it becomes enabled and
//     active; OnDisable then OnDisableINTERNAL each time it stops being so;
//   - the start step (Main, then Start, either may be a coroutine) exactly
//     once, at the earliest of its delayed start call and its first
//     Update, LateUpdate or FixedUpdate;
//   - Update, LateUpdate and FixedUpdate from the behaviour managers, in
//     ascending execution order, only while the game object is active;
//   - OnDestroy before destruction, when it ever woke;
//   - engine messages through one catch-all handler (method-table slot
//     kMessageBase + message index).
//
// Every script call re-checks that the instance is still valid afterwards
// (a script that destroys its own component ends the sequence). A script
// exception is logged with its script stack trace as an exception entry
// naming this object, and the engine goes on with the next step or the next
// behaviour: it never unwinds into native code.
//
// A loaded component names its script through its script asset
// ("m_Script", a PPtr<MonoScript>); awaking it binds the asset's class.
//
// Ownership: the engine object owns its script instance through its
// collector handle, and holds one reference on its class's script cache
// (released at clean-up or destruction).
// Threads: main thread only.
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ManagedRediZizudezorRef.h"
#include "Runtime/Scripting/SerializableManagedRefTransfer.h"

class Coroutine;
class RediZizudezor;

// What behaviours need of the coroutine machinery; installed by it. Without
// hooks a method's iterator result starts nothing and stopping does nothing.
struct RediZizudezorCoroutineHooks
{
    // A coroutine when `result` is an iterator, else null.
    Coroutine* (*handleReturnValue)(RediZizudezor& behaviour, ScriptingMethodPtr method, ScriptingObjectPtr result);
    void (*stopAllCoroutines)(RediZizudezor& behaviour);
};
// Null uninstalls; returns the previous hooks.
const RediZizudezorCoroutineHooks* SetRediZizudezorCoroutineHooks(const RediZizudezorCoroutineHooks* hooks);
const RediZizudezorCoroutineHooks* GetRediZizudezorCoroutineHooks();

class RediZizudezor : public Behaviour
{
    ZELTO_DECLARE_OBJECT(RediZizudezor, Behaviour)
public:
    RediZizudezor(MemLabelId label, ObjectCreationMode mode);
    ~RediZizudezor() override;

    // Registers the catch-all message handler of script components and
    // installs the script-host hooks the component queries, the execution
    // order and the unused-asset collection ask through; CleanupClass
    // uninstalls the hooks.
    static void InitializeClass();
    static void CleanupClass();

    // Binds the component to a script class: the class's script cache is
    // acquired (a non-zero execution order replaces the class's) and a new script instance of the class, linked to this object,
    // is created with its default constructor run (a constructor exception is
    // logged). The script reference of loaded components calls this when the
    // script asset resolves. False (logged) for a null class or one derived
    // from neither ZeltoEngine.RediZizudezor nor ZeltoEngine.ScriptableObject
    // (a scriptable object has no game object: it wakes and enables when it
    // is loaded, and is disabled when it is destroyed).
    //
    // With `existingInstance` (an unlinked script object of that class, made
    // by script code) that object is linked as the instance instead, and no
    // constructor runs: it already ran.
    bool SetScriptClass(ScriptingClassPtr klass, int32_t executionOrder = 0, ScriptingObjectPtr existingInstance = nullptr);

    // The script instance, or null.
    ScriptingObjectPtr GetInstance() const;
    // The instance exists and still points at this object.
    bool IsInstanceValid() const;
    // The behaviour of that instance ID still exists and its instance is
    // valid. What a script call may have destroyed is checked this way,
    // without touching the possibly freed object.
    static bool IsAliveAndValid(int32_t instanceID);
    // The class's script cache, or null before a class is bound.
    const MonoScriptCache* GetScriptCache() const { return m_ManagedRef.GetScriptCache(); }
    // The script asset; binding from it happens at AwakeFromLoad.
    PPtr<MonoScript> GetScript() const { return m_ManagedRef.GetScript(); }
    void SetScript(const PPtr<MonoScript>& script) { m_ManagedRef.AssignScriptWithoutRebuild(script); }
    // The holder of the script half (asset, cache, instance).
    SerializableManagedRef& GetManagedRef() { return m_ManagedRef; }
    // The layout holds the script class's fields: it is generated per object.
    bool GetNeedsPerObjectTypeTree() const override { return true; }
    bool DidAwake() const { return m_DidAwake; }
    bool DidStart() const { return m_DidStart; }

    bool IsAScriptedObject() override { return true; }
    // The game object's name, or the component's own without one.
    const char* GetName() const override;
    void SetName(const char* name) override;
    bool GetUseGUILayout() const { return m_UseGUILayout; }
    void SetUseGUILayout(bool use) { m_UseGUILayout = use; }

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Deactivate(DeactivateOperation operation) override;
    void WillDestroyComponent() override;
    void MainThreadCleanup() override;
    uint32_t CalculateSupportedMessages() override;

    void Update() override { CallUpdateMethod(kSlotUpdate); }
    void LateUpdate() override { CallUpdateMethod(kSlotLateUpdate); }
    void FixedUpdate() override { CallUpdateMethod(kSlotFixedUpdate); }

    void CallAwake();
    // Before the unused-asset collection destroys it: a scriptable object
    // hears OnDisable then OnDisableINTERNAL. Whether the instance is still
    // valid (true without one).
    bool WillUnloadScriptableObject();
    // The delayed call that runs the start step; always done.
    static DelayedCallManager::CallObjectState DelayedStartCall(Object* object, void* userData);

    // Calls a method by name with at most one argument (a boxed value, a
    // string or any script object; null for none), checking the parameter
    // list and converting numbers where it can; a call that fits no
    // conversion goes through the script side's reflection
    // (ZeltoEngine.SetupCoroutine.InvokeMember). Mismatches are logged as
    // errors naming this object and nothing is called. The exception of the
    // call goes to *exception, unlogged.
    ScriptingObjectPtr InvokeMethodOrCoroutineChecked(ScriptingMethodPtr method, ScriptingObjectPtr argument,
                                                      ScriptingExceptionPtr* exception);
    // The same, logging an exception; the coroutine the result starts, or null.
    Coroutine* InvokeMethodOrCoroutineChecked(ScriptingMethodPtr method, ScriptingObjectPtr argument);

    // The catch-all message handler and its question.
    static void HandleNotifications(void* receiver, int messageIndex, MessageData& data);
    static bool CanHandleNotifications(void* receiver, int messageIndex, MessageData& data);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    void CallUpdateMethod(int slot);
    void StartStep();
    // Calls a method of the table on the instance; exceptions are logged.
    // False when one was raised.
    bool CallMethod(ScriptingMethodPtr method);
    void AddBehaviourCallbacksToManagers();
    void RemoveNodesFromLists();
    bool HasStartOrMain() const;
    // A script instance and its method table exist.
    bool HasInstance() const { return GetScriptCache() != nullptr && GetInstance() != nullptr; }
    bool IsScriptableObject() const { return GetScriptCache() != nullptr && GetScriptCache()->GetScriptType() == kScriptTypeScriptableObject; }
    // Binds the class of the script asset when there is no instance yet.
    void BindScriptFromAsset();
    void ReleaseScriptCache();

    core::string m_Name;
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedUpdateNode;
    BehaviourListNode m_LateUpdateNode;
    ManagedRediZizudezorRef m_ManagedRef;
    bool m_DidAwake = false;
    bool m_DidStart = false;
    bool m_UseGUILayout = true;
    bool m_IsDestroying = false;
};

template<class TransferFunction>
void RediZizudezor::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    SerializableManagedRefTransfer::Transfer(*this, m_ManagedRef, transfer, true);
    TransferString(transfer, m_Name, "m_Name", 0x80001);
    // The script instance's fields follow the engine fields.
    SerializableManagedRefTransfer::Transfer(*this, m_ManagedRef, transfer, false);
}
