// The internal calls behind the script side's render hooks: the graphics
// settings' two lighting flags, the camera list of a scriptable render
// context, and the light getters the light-baking conversion reads.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ScriptableRenderLoop/ScriptableRenderContext.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Scripting/Bindings/GraphicsCallWrappers.h"

#include <cstring>

namespace
{
    // A null or destroyed light raises here, so the getters below read their field without a
    // check. The reference leads to the light's own data and is not a copy; they read one value
    // and do not keep it.
    const SharedLightData& LightOf(ScriptingBackendNativeObjectPtrOpaque* self)
    {
        return Marshalling::NativeOrRaise<Light>(Marshalling::ToObject(self)).GetLightData();
    }

    // The native context a script record's handle names; null for a null
    // record or handle.
    const ScriptableRenderContext* ContextOf(const void* record)
    {
        if (record == nullptr)
            return nullptr;
        const ScriptableRenderContext* context = nullptr;
        // The native pointer must be the record's first field: the copy takes only the first
        // sizeof(pointer) bytes, 8 on a 64-bit platform. Copying the bytes makes no demand on the
        // record's alignment or type.
        std::memcpy(&context, record, sizeof(context));
        return context;
    }
}

ScriptingBool GraphicsSettings_Get_Custom_PropLightsUseLinearIntensity()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    // Missing settings read as false; nothing is logged or raised.
    return settings != nullptr && settings->GetLightsUseLinearIntensity() ? 1 : 0;
}

ScriptingBool GraphicsSettings_CUSTOM_AllowEnlightenSupportForUpgradedProject()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr && settings->GetAllowEnlightenSupportForUpgradedProject() ? 1 : 0;
}

int32_t ScriptableRenderContext_CUSTOM_GetNumberOfCameras_Internal_Injected(const void* record)
{
    const ScriptableRenderContext* context = ContextOf(record);
    // Covers a null record as well as a record whose handle is null. The answer of 0 lets a script
    // loop over the cameras simply run no times.
    if (context == nullptr)
    {
        ErrorString("Trying to access invalid active cameras pointer");
        return 0;
    }
    return context->GetNumberOfCameras();
}

ScriptingBackendNativeObjectPtrOpaque* ScriptableRenderContext_CUSTOM_GetCamera_Internal_Injected(const void* record, int32_t index)
{
    const ScriptableRenderContext* context = ContextOf(record);
    if (context == nullptr)
    {
        ErrorString("Trying to access invalid active cameras pointer");
        return nullptr;
    }
    // The index goes on as given; this wrapper checks only the context.
    return ICallObjectResult(context->GetCamera(index));
}

int32_t Light_Get_Custom_PropType(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return LightOf(self).m_Type;
}

void Light_CUSTOM_get_color_Injected(ScriptingBackendNativeObjectPtrOpaque* self, ColorRGBAf& result)
{
    // LightOf raises before the assignment, so `result` is untouched for a bad light.
    result = LightOf(self).m_Color;
}

float Light_Get_Custom_PropIntensity(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return LightOf(self).m_Intensity;
}

float Light_Get_Custom_PropBounceIntensity(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return LightOf(self).m_BounceIntensity;
}

float Light_Get_Custom_PropRange(ScriptingBackendNativeObjectPtrOpaque* self)
{
    // The range comes from a helper that is given the light data, not straight from a field as in
    // the neighbouring getters.
    return GetLightRange(LightOf(self));
}

float Light_Get_Custom_PropSpotAngle(ScriptingBackendNativeObjectPtrOpaque* self)
{
    return LightOf(self).m_SpotAngle;
}

int32_t Light_Get_Custom_PropShadows(ScriptingBackendNativeObjectPtrOpaque* self)
{
    // This is the type inside the shadow settings, distinct from the light's own m_Type that the
    // type getter returns.
    return LightOf(self).m_Shadows.m_Type;
}
