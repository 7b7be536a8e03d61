#include "Runtime/Shaders/ShaderRuntime.h"

#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderTags.h"

#include <algorithm>
#include <climits>
#include <cmath>

int g_GlobalMaximumShaderLOD = INT_MAX;

namespace
{
    bool s_IsShaderRuntimeInitialized = false;

    float ClampDelta(float dt) { return std::min(std::max(dt, 0.005f), 0.2f); }

    // Runtime start-up creates the name tables (order 0) after the built-in
    // keywords and tags (order -1). Only the start-up half is registered: the
    // registrar list is also cleaned up when modules unload, while interned
    // names, keyword indices and tag IDs still sit in statics all over the
    // engine; the clean-up functions are for process shutdown alone.
    RegisterRuntimeInitializeAndCleanup s_ShaderRuntimeCallbacks([](void*) { StaticInitializeShaderRuntime(); }, nullptr, -1);
    RegisterRuntimeInitializeAndCleanup s_CommonPropertyNamesInitialize([](void*) { CommonPropertyNames::StaticInitialize(); }, nullptr, 0);
}

core::string& GlobalRenderPipeline()
{
    static core::string s_Pipeline;
    return s_Pipeline;
}

void InitShaderRuntime()
{
    if (s_IsShaderRuntimeInitialized)
        return;
    g_GlobalMaximumShaderLOD = INT_MAX;
    s_IsShaderRuntimeInitialized = true;
}

void CleanupShaderRuntime()
{
    s_IsShaderRuntimeInitialized = false;
}

bool IsShaderRuntimeInitialized()
{
    return s_IsShaderRuntimeInitialized;
}

void StaticInitializeShaderRuntime()
{
    keywords::Initialize();
    shadertag::Initialize();
}

void StaticDestroyShaderRuntime()
{
    keywords::Cleanup();
    shadertag::Cleanup();
}

void UpdateGlobalShaderProperties(float time, float deltaTime, float smoothDeltaTime)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const float t = time >= 0.0f ? time : float(GetTimeManager().GetCurTime());
    const float last = t - deltaTime;
    const float dt = ClampDelta(deltaTime);
    const float sdt = ClampDelta(smoothDeltaTime);
    const float kPi = 3.1415927f;

    BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
    *values.GetWritableVectorParam(kShaderVecTime) = Vector4f(t * 0.05f, t, 2.0f * t, 3.0f * t);
    *values.GetWritableVectorParam(kShaderVecLastTime) = Vector4f(last * 0.05f, last, 2.0f * last, 3.0f * last);
    *values.GetWritableVectorParam(kShaderVecSinTime) =
        Vector4f(std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t));
    *values.GetWritableVectorParam(kShaderVecCosTime) =
        Vector4f(std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t));
    *values.GetWritableVectorParam(kShaderVecPiTime) =
        Vector4f(std::fmod(t, kPi), std::fmod(2.0f * t, kPi), std::fmod(3.0f * t, kPi), std::fmod(4.0f * t, kPi));
    *values.GetWritableVectorParam(kShaderVecDeltaTime) = Vector4f(dt, 1.0f / dt, sdt, 1.0f / sdt);
    values.SetDirty();
}

void UpdateGlobalShaderProperties(float time)
{
    UpdateGlobalShaderProperties(time, 0.0f, 0.0f);
}
