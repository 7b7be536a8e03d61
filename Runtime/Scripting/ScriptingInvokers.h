#pragma once
// Typed invokers: one small function per script callback the engine calls.
// Each takes its method from a slot of the class tables, passes typed
// arguments, calls it and returns its typed result.
//
// The last argument is an optional exception slot. Given one, a script
// exception lands there and is not logged; without one it is logged. A
// bool result is then false and an object result null. A slot left empty
// by a failed lookup (already logged when the table was built) calls
// nothing and answers the default result.
//
// Threads: the main thread (or one inside ScopedThreadAttach).
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

namespace Scripting
{
namespace ZeltoEngine
{
    namespace _Scripting
    {
        namespace APIUpdating
        {
            namespace APIUpdaterRuntimeHelpersProxy
            {
                // The script method fills the three strings with the
                // assembly, namespace and class of the type to redirect to.
                bool GetObsoleteTypeRedirection(ScriptingSystemTypeObjectPtr type, ScriptingObjectPtr* assemblyName,
                                                ScriptingObjectPtr* nameSpace, ScriptingObjectPtr* className,
                                                ScriptingExceptionPtr* exception);
            }
        }
    }
    namespace ApplicationProxy
    {
        bool Internal_ApplicationWantsToQuit(ScriptingExceptionPtr* exception);
        void Internal_ApplicationQuit(ScriptingExceptionPtr* exception);
        void InvokeDeepLinkActivated(const core::string& url, ScriptingExceptionPtr* exception);
        void InvokeFocusChanged(bool focus, ScriptingExceptionPtr* exception);
    }
    namespace AudioSettings
    {
        namespace MobileProxy
        {
            void InvokeOnMuteStateChanged(bool mute, ScriptingExceptionPtr* exception);
        }
    }
    namespace ReflectionProbeProxy
    {
        void CallReflectionProbeEvent(ScriptingObjectPtr probe, int probeEvent, ScriptingExceptionPtr* exception);
        void CallSetDefaultReflection(ScriptingObjectPtr cubemap, ScriptingExceptionPtr* exception);
    }
    namespace DebugProxy
    {
        bool CallOverridenDebugHandler(ScriptingObjectPtr exception, ScriptingObjectPtr context, ScriptingExceptionPtr* exceptionSlot);
    }
    namespace Experimental
    {
        namespace GlobalIllumination
        {
            namespace LightmappingProxy
            {
                void RequestLights(ScriptingArrayPtr lights, const void* output, int count, ScriptingExceptionPtr* exception);
            }
        }
        namespace Rendering
        {
            namespace BuiltinRuntimeReflectionSystemProxy
            {
                ScriptingObjectPtr Internal_BuiltinRuntimeReflectionSystem_New(ScriptingExceptionPtr* exception);
            }
            namespace ScriptableRuntimeReflectionSystemSettingsProxy
            {
                void Set_Internal_ScriptableRuntimeReflectionSystemSettings_system(ScriptingObjectPtr system, ScriptingExceptionPtr* exception);
                ScriptingObjectPtr Get_Internal_ScriptableRuntimeReflectionSystemSettings_instance(ScriptingExceptionPtr* exception);
            }
        }
    }
    namespace Internal_SubsystemDescriptorsProxy
    {
        void Internal_ClearManagedDescriptors(ScriptingExceptionPtr* exception);
    }
    namespace Internal_SubsystemInstancesProxy
    {
        void Internal_ClearManagedInstances(ScriptingExceptionPtr* exception);
    }
    namespace Rendering
    {
        namespace BatchRendererGroupProxy
        {
            // The two records are passed by address and stay the caller's.
            void InvokeOnPerformCulling(ScriptingObjectPtr group, const void* cullingContext, const void* cullingOutput,
                                        ScriptingExceptionPtr* exception);
        }
        namespace OnDemandRenderingProxy
        {
            // Reads the interval the script method wrote back.
            void GetRenderFrameInterval(int& interval, ScriptingExceptionPtr* exception);
        }
    }
    namespace XR
    {
        namespace InputDevicesProxy
        {
            void InvokeConnectionEvent(uint64_t deviceId, int32_t change, ScriptingExceptionPtr* exception);
        }
        namespace InputTrackingProxy
        {
            void InvokeTrackingEvent(int32_t eventType, int32_t nodeType, int64_t uniqueId, bool tracked, ScriptingExceptionPtr* exception);
        }
    }
    namespace SceneManagement
    {
        namespace SceneManagerProxy
        {
            // A scene reaches the script method as its value type, which
            // holds the scene's handle; the loading mode as its enum value.
            void Internal_SceneLoaded(int32_t sceneHandle, int32_t mode, ScriptingExceptionPtr* exception);
            void Internal_SceneUnloaded(int32_t sceneHandle, ScriptingExceptionPtr* exception);
            void Internal_ActiveSceneChanged(int32_t previousHandle, int32_t newHandle, ScriptingExceptionPtr* exception);
        }
    }
    namespace ZeltoSynchronizationContextProxy
    {
        void ExecuteTasks(ScriptingExceptionPtr* exception);
        void InitializeSynchronizationContext(ScriptingExceptionPtr* exception);
    }
}
}
