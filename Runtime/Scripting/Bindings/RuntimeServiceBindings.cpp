// Wrappers of the runtime services the script API reaches: application
// paths and platform, logging, math, text assets, layers, unhandled script
// exceptions and the player connection (which this system does not have:
// its calls are inert).
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"

#include "Platform/CrashReport/CrashReport.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Threads/CurrentThread.h"
#include "Runtime/VirtualFileSystem/ApplicationPaths.h"

#include <cmath>

namespace
{
    // The runtime platform number this system reports.
    constexpr int32_t kRuntimePlatform = 8;
    // Below this length a direction is taken as zero.
    constexpr float kVectorEpsilon = 0.00001f;
}

// --- ZeltoEngine.Application -------------------------------------------------

ScriptingBackendNativeStringPtrOpaque* Application_Get_Custom_PropDataPath()
{
    return ICallStringResult(GetAppDataPath());
}

ScriptingBackendNativeStringPtrOpaque* Application_Get_Custom_PropPersistentDataPath()
{
    return ICallStringResult(GetPersistentDataPathApplicationSpecific());
}

ScriptingBackendNativeStringPtrOpaque* Application_Get_Custom_PropStreamingAssetsPath()
{
    return ICallStringResult(GetStreamingAssetsPath());
}

int32_t Application_Get_Custom_PropPlatform()
{
    return kRuntimePlatform;
}

// --- ZeltoEngine.DebugLogHandler ---------------------------------------------

void DebugLogHandler_CUSTOM_Internal_Log(int32_t logType, int32_t logOption, ScriptingBackendNativeStringPtrOpaque* message,
                                         ScriptingBackendNativeObjectPtrOpaque* context)
{
    Marshalling::StringMarshaller message_;
    Marshalling::ReadOnlyZeltoObjectMarshaller<Object> context_;
    message_ = message;
    context_ = context;
    DebugStringToFileData data;
    data.message = message_.GetString().c_str();
    data.file = "./Runtime/Export/Debug/Debug.bindings.h";
    data.line = 35;
    data.column = -1;
    data.flags = LogTypeOptionsToLogMessageFlags(static_cast<LogType>(logType), logOption) | kMayIgnoreLineNumber;
    // The context is not checked: null or destroyed gives no instance ID.
    const Object* native = CurrentThread::IsMainThread() ? context_.GetNative() : nullptr;
    data.instanceID = native != nullptr ? native->GetInstanceID() : 0;
    data.notifyCallbacks = true;
    DebugStringToFile(data);
}

void DebugLogHandler_CUSTOM_Internal_LogException(ScriptingBackendNativeObjectPtrOpaque* exception, ScriptingBackendNativeObjectPtrOpaque* context)
{
    // Logging no exception would be an entry about nothing.
    if (exception == nullptr)
        scripting_raise_exception(Scripting::CreateArgumentNullException("exception"));
    Marshalling::ReadOnlyZeltoObjectMarshaller<Object> context_;
    context_ = context;
    const Object* native = CurrentThread::IsMainThread() ? context_.GetNative() : nullptr;
    Scripting::LogExceptionFromManaged(ScriptingExceptionPtr(Marshalling::ToObject(exception)), native != nullptr ? native->GetInstanceID() : 0,
                                       nullptr, true);
}

// --- Zelto.Collections.LowLevel.Unsafe.UnsafeUtility -------------------------

void UnsafeUtility_CUSTOM_Free(void* memory, int32_t allocator)
{
    switch (allocator)
    {
        case 3:
            free_alloc_internal(memory, kMemTempJobAlloc, __FILE__, __LINE__);
            break;
        case 4:
            free_alloc_internal(memory, kMemNativeArray, __FILE__, __LINE__);
            break;
        case 5:
            // Audio-kernel memory belongs to the DSP graph, which this system
            // does not have: nothing can be freed.
            DebugStringToFile("DSPGraph module is no longer loaded", "", 105, -1, kError);
            break;
        default:
            break;
    }
}

// --- ZeltoEngine.LayerMask ---------------------------------------------------

int32_t LayerMask_CUSTOM_NameToLayer(ScriptingBackendNativeStringPtrOpaque* layerName)
{
    Marshalling::StringMarshaller name_;
    name_ = layerName;
    const TagManager* tags = GetTagManagerPtr();
    return tags != nullptr ? tags->StringToLayer(name_.GetString()) : -1;
}

// --- ZeltoEngine.Mathf -------------------------------------------------------

float Mathf_CUSTOM_GammaToLinearSpace(float value)
{
    return GammaToLinearSpace(value);
}

// --- ZeltoEngine.PlayerConnectionInternal ------------------------------------

ScriptingBool PlayerConnectionInternal_CUSTOM_IsConnected()
{
    return 0;
}

ScriptingBool PlayerConnectionInternal_CUSTOM_TrySendMessage(ScriptingBackendNativeStringPtrOpaque* messageId,
                                                             ScriptingBackendNativeArrayPtrOpaque* data, int32_t)
{
    Marshalling::StringMarshaller messageId_;
    Marshalling::ArrayMarshaller<uint8_t> data_;
    messageId_ = messageId;
    data_ = data;
    messageId_.EnsureMarshalled();
    (void)data_.ToDynamicArray();
    return 0;
}

void PlayerConnectionInternal_CUSTOM_DisconnectAll() {}
void PlayerConnectionInternal_CUSTOM_Initialize() {}
void PlayerConnectionInternal_CUSTOM_PollInternal() {}
void PlayerConnectionInternal_CUSTOM_RegisterInternal(ScriptingBackendNativeStringPtrOpaque*) {}
void PlayerConnectionInternal_CUSTOM_SendMessage(ScriptingBackendNativeStringPtrOpaque*, ScriptingBackendNativeArrayPtrOpaque*, int32_t) {}
void PlayerConnectionInternal_CUSTOM_UnregisterInternal(ScriptingBackendNativeStringPtrOpaque*) {}

// --- ZeltoEngine.Quaternion --------------------------------------------------

void Quaternion_CUSTOM_Internal_FromEulerRad_Injected(const Vector3f& euler, Quaternionf& result)
{
    result = EulerToQuaternion(euler, math::kOrderZXY);
}

void Quaternion_CUSTOM_LookRotation_Injected(const Vector3f& forward, const Vector3f& up, Quaternionf& result)
{
    Quaternionf rotation(0.0f, 0.0f, 0.0f, 1.0f);
    if (!LookRotationToQuaternion(forward, up, &rotation))
    {
        const float length = Magnitude(forward);
        if (length > kVectorEpsilon)
        {
            Matrix3x3f matrix;
            matrix.SetFromToRotation(Vector3f(0.0f, 0.0f, 1.0f), forward / length);
            MatrixToQuaternion(matrix, rotation);
        }
        else
        {
            DebugStringToFile("Look rotation viewing vector is zero", "", 85, -1, kLog);
            rotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
        }
    }
    result = rotation;
}

// --- ZeltoEngine.TextAsset ---------------------------------------------------

ScriptingBackendNativeStringPtrOpaque* TextAsset_Get_Custom_PropText(ScriptingBackendNativeObjectPtrOpaque* self)
{
    Marshalling::ReadOnlyZeltoObjectMarshaller<TextAsset> self_;
    self_ = self;
    // All stored bytes, by byte length: an embedded zero does not cut the text.
    return ICallStringResult(self_.GetReferenceOrRaise().GetText());
}

// --- ZeltoEngine.ZeltoLogWriter ----------------------------------------------

void ZeltoLogWriter_CUSTOM_WriteStringToZeltoLogImpl(ScriptingBackendNativeStringPtrOpaque* text)
{
    Marshalling::StringMarshaller text_;
    text_ = text;
    printf_console("%s", text_.GetString().c_str());
}

// --- ZeltoEngine.UnhandledExceptionHandler -------------------------------------

// An unhandled script exception has already been logged with its chain by
// the script side; the main thread's details are kept for a crash report,
// and the host process goes on: a failing script must not take the host
// application down with it.
void iOSNativeUnhandledExceptionHandler(const char* type, const char* message, const char* stackTrace)
{
    if (!CurrentThread::IsMainThread())
        return;
    StoreCrashReportManagedExceptionDetails(type, message, stackTrace);
}

void UnhandledExceptionHandler_CUSTOM_iOSNativeUnhandledExceptionHandler(ScriptingBackendNativeStringPtrOpaque* type,
                                                                         ScriptingBackendNativeStringPtrOpaque* message,
                                                                         ScriptingBackendNativeStringPtrOpaque* stackTrace)
{
    Marshalling::StringMarshaller type_;
    Marshalling::StringMarshaller message_;
    Marshalling::StringMarshaller stackTrace_;
    type_ = type;
    message_ = message;
    stackTrace_ = stackTrace;
    iOSNativeUnhandledExceptionHandler(type_.GetString().c_str(), message_.GetString().c_str(), stackTrace_.GetString().c_str());
}
