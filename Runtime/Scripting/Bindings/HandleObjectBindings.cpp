// Wrappers of the script classes whose script object owns a native object
// that is not an engine object (its address in the script object's m_Ptr):
// AnimationCurve and Gradient; and the job batch kick of JobHandle.
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"

#include <algorithm>

// The script side's ZeltoEngine.Keyframe: the native keyframe's layout.
struct Keyframe__
{
    float m_Time;
    float m_Value;
    float m_InTangent;
    float m_OutTangent;
    int32_t m_WeightedMode;
    float m_InWeight;
    float m_OutWeight;
};
static_assert(sizeof(Keyframe__) == sizeof(KeyframeTpl<float>), "script and native keyframes share a layout");

namespace
{
    // The m_Ptr field of a handle receiver: the script object's first field
    // after its header.
    void** HandleSlot(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return reinterpret_cast<void**>(reinterpret_cast<char*>(Marshalling::ToObject(self)) + kScriptingObjectHeaderSize);
    }

    // The m_Ptr of a handle receiver. A null receiver or handle is an
    // argument error naming the receiver.
    void* HandleOfSelf(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        void* handle = self != nullptr ? *HandleSlot(self) : nullptr;
        if (handle == nullptr)
            scripting_raise_exception(Scripting::CreateArgumentNullException("_zelto_self"));
        return handle;
    }
}

// --- ZeltoEngine.AnimationCurve ----------------------------------------------

ScriptingBool AnimationCurve_CUSTOM_Internal_Equals(ScriptingBackendNativeObjectPtrOpaque* self, void* other)
{
    const AnimationCurve& curve = *static_cast<const AnimationCurve*>(HandleOfSelf(self));
    return other != nullptr && curve == *static_cast<const AnimationCurve*>(other) ? 1 : 0;
}

void* AnimationCurve_CUSTOM_Internal_Create(ScriptingBackendNativeArrayPtrOpaque* keys)
{
    Marshalling::ArrayMarshaller<Keyframe__, KeyframeTpl<float>> keys_;
    keys_ = keys;
    const dynamic_array<KeyframeTpl<float>> borrowed = keys_.ToDynamicArray();
    AnimationCurve* curve = ZELTO_NEW(AnimationCurve, kMemScriptingNativeRuntime)();
    curve->Assign(borrowed.begin(), borrowed.end());
    std::stable_sort(curve->GetKeys().begin(), curve->GetKeys().end(),
                     [](const KeyframeTpl<float>& a, const KeyframeTpl<float>& b) { return a.time < b.time; });
    return curve;
}

void AnimationCurve_CUSTOM_Internal_Destroy(void* curve)
{
    AnimationCurve* owned = static_cast<AnimationCurve*>(curve);
    ZELTO_DELETE(owned, kMemScriptingNativeRuntime);
}

// --- ZeltoEngine.Gradient ----------------------------------------------------

ScriptingBool Gradient_CUSTOM_Internal_Equals(ScriptingBackendNativeObjectPtrOpaque* self, void* other)
{
    const Gradient& gradient = *static_cast<const Gradient*>(HandleOfSelf(self));
    return other != nullptr && gradient == *static_cast<const Gradient*>(other) ? 1 : 0;
}

void* Gradient_CUSTOM_Init()
{
    return ZELTO_NEW(Gradient, kMemScriptingNativeRuntime)();
}

void Gradient_CUSTOM_Cleanup(ScriptingBackendNativeObjectPtrOpaque* self)
{
    Gradient* gradient = static_cast<Gradient*>(HandleOfSelf(self));
    ZELTO_DELETE(gradient, kMemScriptingNativeRuntime);
    // The script object keeps no dangling address.
    *HandleSlot(self) = nullptr;
}

// --- Zelto.Jobs.JobHandle ----------------------------------------------------

void JobHandle_CUSTOM_ScheduleBatchedJobs()
{
    if (gBatchScheduler != nullptr)
        gBatchScheduler->KickJobs();
}
