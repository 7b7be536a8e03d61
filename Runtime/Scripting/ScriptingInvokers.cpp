/*
 * Calls static script methods from native code, one proxy method for each. A proxy takes the
 * method from a class table, wraps it in a SlotCall, adds the arguments in the order of the script
 * method's parameters and invokes it. SlotCall settles in one place what happens to an exception
 * and to a method the table does not have. The class tables must be built before a proxy runs, as
 * their pointers are used without a check.
 */
#include "Runtime/Scripting/ScriptingInvokers.h"

#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

namespace
{
    // A static call of the slot's method; without a method nothing is called.
    class SlotCall
    {
    public:
        // Chooses where an exception goes: to the caller's slot, unlogged, or for a null slot to
        // m_Local, with logging on. The slot is cleared at once, so an old exception in it cannot
        // be mistaken for one from this call, even if no method is called.
        SlotCall(ScriptingMethodPtr method, ScriptingExceptionPtr* exception)
            : m_Invocation(method), m_Slot(exception != nullptr ? exception : &m_Local)
        {
            // With the caller's slot the exception only lands there.
            m_Invocation.SetLogException(exception == nullptr);
            *m_Slot = nullptr;
        }
        // Arguments may be added without asking first, since the Invoke functions make this test
        // themselves. It matters to a caller that reads something back after the call.
        bool HasMethod() const { return m_Invocation.GetMethod() != nullptr; }
        ScriptingArguments& Arguments() { return m_Invocation.Arguments(); }
        // Null can mean a missing method as well as a method that answered null; the slot stays
        // empty in both cases.
        ScriptingObjectPtr Invoke() { return HasMethod() ? m_Invocation.Invoke(m_Slot) : nullptr; }
        // False also stands for a missing method, so a proxy's false does not prove that script
        // code ran.
        bool InvokeBool() { return HasMethod() ? m_Invocation.Invoke<bool>(m_Slot) : false; }

    private:
        ScriptingInvocation m_Invocation;
        // Has to be declared before m_Slot, in keeping with the initializer that may take its
        // address. As m_Slot can point into the object itself, a copied SlotCall would still refer
        // to the original's cell.
        ScriptingExceptionPtr m_Local;
        ScriptingExceptionPtr* m_Slot;
    };

    // Requires built core tables. Callers that may run early or late check that themselves, as
    // Scripting::LogException does before it offers an exception to the script handler.
    CoreScriptingClasses& Core() { return *GetCoreScriptingClassesPtr(); }
}

namespace Scripting
{
namespace ZeltoEngine
{
    bool _Scripting::APIUpdating::APIUpdaterRuntimeHelpersProxy::GetObsoleteTypeRedirection(
        ScriptingSystemTypeObjectPtr type, ScriptingObjectPtr* assemblyName, ScriptingObjectPtr* nameSpace,
        ScriptingObjectPtr* className, ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().apiUpdaterRuntimeHelpers_GetObsoleteTypeRedirection, exception);
        call.Arguments().AddObject(reinterpret_cast<ScriptingObjectPtr>(type));
        // The three results are written straight to the caller's pointers. Without the method they
        // keep what they held, so the caller should read them only after a true answer.
        call.Arguments().AddOutObject(assemblyName);
        call.Arguments().AddOutObject(nameSpace);
        call.Arguments().AddOutObject(className);
        return call.InvokeBool();
    }

    bool ApplicationProxy::Internal_ApplicationWantsToQuit(ScriptingExceptionPtr* exception)
    {
        // The temporary SlotCall lives to the end of the full expression, long enough for the call
        // and its result. This short form suits methods without arguments.
        return SlotCall(Core().application_Internal_ApplicationWantsToQuit, exception).InvokeBool();
    }

    void ApplicationProxy::Internal_ApplicationQuit(ScriptingExceptionPtr* exception)
    {
        SlotCall(Core().application_Internal_ApplicationQuit, exception).Invoke();
    }

    void ApplicationProxy::InvokeDeepLinkActivated(const core::string& url, ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().application_InvokeDeepLinkActivated, exception);
        // Passes the string's own buffer, which stays valid because url outlives the call.
        call.Arguments().AddString(url.c_str());
        call.Invoke();
    }

    void ApplicationProxy::InvokeFocusChanged(bool focus, ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().application_InvokeFocusChanged, exception);
        call.Arguments().AddBoolean(focus);
        call.Invoke();
    }

    void AudioSettings::MobileProxy::InvokeOnMuteStateChanged(bool mute, ScriptingExceptionPtr* exception)
    {
        // This method comes from the audio module's table, not the core one, so that table is the
        // one that must exist.
        SlotCall call(GetAudioScriptingClassesPtr()->audioSettings_Mobile_InvokeOnMuteStateChanged, exception);
        call.Arguments().AddBoolean(mute);
        call.Invoke();
    }

    void ReflectionProbeProxy::CallReflectionProbeEvent(ScriptingObjectPtr probe, int probeEvent, ScriptingExceptionPtr* exception)
    {
        // The event travels as a plain int, unlike the XR and scene proxies, which use AddEnum for
        // theirs. The kind of each argument has to match the script method's parameter.
        SlotCall call(Core().reflectionProbe_CallReflectionProbeEvent, exception);
        call.Arguments().AddObject(probe);
        call.Arguments().AddInt(probeEvent);
        call.Invoke();
    }

    void ReflectionProbeProxy::CallSetDefaultReflection(ScriptingObjectPtr cubemap, ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().reflectionProbe_CallSetDefaultReflection, exception);
        call.Arguments().AddObject(cubemap);
        call.Invoke();
    }

    void Experimental::GlobalIllumination::LightmappingProxy::RequestLights(ScriptingArrayPtr lights, const void* output, int count,
                                                                          ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().lightmapping_RequestLights, exception);
        call.Arguments().AddArray(lights);
        // Only the address crosses over, not the data. The memory behind it must stay valid until
        // the call is over, and count is passed on without a check against its size.
        call.Arguments().AddIntPtr(output);
        call.Arguments().AddInt(count);
        call.Invoke();
    }

    ScriptingObjectPtr Experimental::Rendering::BuiltinRuntimeReflectionSystemProxy::Internal_BuiltinRuntimeReflectionSystem_New(
        ScriptingExceptionPtr* exception)
    {
        // The caller gets a bare reference to the new object, or null when the method is missing
        // or threw; the slot tells a throw from the other case.
        return SlotCall(Core().builtinRuntimeReflectionSystem_Internal_BuiltinRuntimeReflectionSystem_New, exception).Invoke();
    }

    void Experimental::Rendering::ScriptableRuntimeReflectionSystemSettingsProxy::Set_Internal_ScriptableRuntimeReflectionSystemSettings_system(
        ScriptingObjectPtr system, ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().scriptableRuntimeReflectionSystemSettings_set_Internal_ScriptableRuntimeReflectionSystemSettings_system, exception);
        call.Arguments().AddObject(system);
        call.Invoke();
    }

    ScriptingObjectPtr Experimental::Rendering::ScriptableRuntimeReflectionSystemSettingsProxy::Get_Internal_ScriptableRuntimeReflectionSystemSettings_instance(
        ScriptingExceptionPtr* exception)
    {
        return SlotCall(Core().scriptableRuntimeReflectionSystemSettings_get_Internal_ScriptableRuntimeReflectionSystemSettings_instance, exception).Invoke();
    }

    void Internal_SubsystemDescriptorsProxy::Internal_ClearManagedDescriptors(ScriptingExceptionPtr* exception)
    {
        SlotCall(GetSubsystemsScriptingClassesPtr()->internal_SubsystemDescriptors_Internal_ClearManagedDescriptors, exception).Invoke();
    }

    void Internal_SubsystemInstancesProxy::Internal_ClearManagedInstances(ScriptingExceptionPtr* exception)
    {
        SlotCall(GetSubsystemsScriptingClassesPtr()->internal_SubsystemInstances_Internal_ClearManagedInstances, exception).Invoke();
    }

    void Rendering::BatchRendererGroupProxy::InvokeOnPerformCulling(ScriptingObjectPtr group, const void* cullingContext,
                                                                    const void* cullingOutput, ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().batchRendererGroup_InvokeOnPerformCulling, exception);
        call.Arguments().AddObject(group);
        // Both structs are handed over by address, so they must live until Invoke returns. Their
        // layout has to agree with the script structs, as the untyped pointers let the compiler
        // check nothing.
        call.Arguments().AddStruct(cullingContext);
        call.Arguments().AddStruct(cullingOutput);
        call.Invoke();
    }

    void XR::InputDevicesProxy::InvokeConnectionEvent(uint64_t deviceId, int32_t change, ScriptingExceptionPtr* exception)
    {
        SlotCall call(GetXRScriptingClassesPtr()->inputDevices_InvokeConnectionEvent, exception);
        // The ID uses the full unsigned 64 bits. AddInt would cut it to the low part and could
        // make two devices look the same.
        call.Arguments().AddUInt64(deviceId);
        call.Arguments().AddEnum(change);
        call.Invoke();
    }

    void XR::InputTrackingProxy::InvokeTrackingEvent(int32_t eventType, int32_t nodeType, int64_t uniqueId, bool tracked,
                                                     ScriptingExceptionPtr* exception)
    {
        SlotCall call(GetXRScriptingClassesPtr()->inputTracking_InvokeTrackingEvent, exception);
        call.Arguments().AddEnum(eventType);
        call.Arguments().AddEnum(nodeType);
        // A signed 64-bit argument here, unlike the device ID of InputDevicesProxy, so the two Add
        // functions are not interchangeable.
        call.Arguments().AddInt64(uniqueId);
        call.Arguments().AddBoolean(tracked);
        call.Invoke();
    }

    bool DebugProxy::CallOverridenDebugHandler(ScriptingObjectPtr exception, ScriptingObjectPtr context, ScriptingExceptionPtr* exceptionSlot)
    {
        // Two exceptions meet here: the first parameter is the one being offered to the handler
        // and travels as an argument, while exceptionSlot receives one the handler itself throws.
        SlotCall call(Core().debug_CallOverridenDebugHandler, exceptionSlot);
        call.Arguments().AddObject(exception);
        call.Arguments().AddObject(context);
        return call.InvokeBool();
    }

    void Rendering::OnDemandRenderingProxy::GetRenderFrameInterval(int& interval, ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().onDemandRendering_GetRenderFrameInterval, exception);
        // The runtime receives the address of the argument's own cell, which
        // the script method writes through.
        call.Arguments().AddInt(interval);
        // Without the method, interval keeps the caller's value.
        if (!call.HasMethod())
            return;
        call.Invoke();
        // Reads back the cell at index 0, the sole argument. If 1 goes in and the script method
        // writes 3, interval becomes 3; if it writes nothing, the 1 comes back. The read has to
        // follow Invoke and happen while call still exists.
        interval = call.Arguments().GetIntAt(0);
    }

    void SceneManagement::SceneManagerProxy::Internal_SceneLoaded(int32_t sceneHandle, int32_t mode, ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().sceneManager_Internal_SceneLoaded, exception);
        // The handle goes over as a struct, by the address of this function's own parameter copy,
        // which lives until Invoke has returned. The mode beside it is an enum and is passed by
        // value.
        call.Arguments().AddStruct(&sceneHandle);
        call.Arguments().AddEnum(mode);
        call.Invoke();
    }

    void SceneManagement::SceneManagerProxy::Internal_SceneUnloaded(int32_t sceneHandle, ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().sceneManager_Internal_SceneUnloaded, exception);
        call.Arguments().AddStruct(&sceneHandle);
        call.Invoke();
    }

    void SceneManagement::SceneManagerProxy::Internal_ActiveSceneChanged(int32_t previousHandle, int32_t newHandle,
                                                                        ScriptingExceptionPtr* exception)
    {
        SlotCall call(Core().sceneManager_Internal_ActiveSceneChanged, exception);
        // Both arguments have the same type, so swapping them would compile and run but report the
        // change backwards: the previous scene goes first, the new one second.
        call.Arguments().AddStruct(&previousHandle);
        call.Arguments().AddStruct(&newHandle);
        call.Invoke();
    }

    void ZeltoSynchronizationContextProxy::ExecuteTasks(ScriptingExceptionPtr* exception)
    {
        // With a null slot, an exception that leaves the script method is logged by the invocation
        // and does not reach the caller.
        SlotCall(Core().zeltoSynchronizationContext_ExecuteTasks, exception).Invoke();
    }

    void ZeltoSynchronizationContextProxy::InitializeSynchronizationContext(ScriptingExceptionPtr* exception)
    {
        SlotCall(Core().zeltoSynchronizationContext_InitializeSynchronizationContext, exception).Invoke();
    }
}
}
