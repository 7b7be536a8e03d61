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
#include <cstring>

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

namespace
{
// The time values of one (time, delta, smooth delta): every camera's set-up
// writes them, several times per render, all with the frame's one time, so
// the last set is kept instead of its ten sines, cosines and remainders.
// Per thread: a threaded client writes from the main thread only, and a
// second caller must not read a set half written.
struct TimeValues
{
    float key[3] = {};
    bool valid = false;
    Vector4f time, lastTime, sinTime, cosTime, piTime, deltaTime;
};

const TimeValues& TimeValuesFor(float t, float deltaTime, float smoothDeltaTime)
{
    thread_local TimeValues s_Last;
    const float key[3] = {t, deltaTime, smoothDeltaTime};
    // Compared bit for bit, so a hit gives exactly what computing would:
    // -0 and +0 compare equal but give remainders of different signs.
    if (s_Last.valid && std::memcmp(s_Last.key, key, sizeof(key)) == 0)
        return s_Last;
    const float last = t - deltaTime;
    const float dt = ClampDelta(deltaTime);
    const float sdt = ClampDelta(smoothDeltaTime);
    const float kPi = 3.1415927f;
    std::memcpy(s_Last.key, key, sizeof(key));
    s_Last.time = Vector4f(t * 0.05f, t, 2.0f * t, 3.0f * t);
    s_Last.lastTime = Vector4f(last * 0.05f, last, 2.0f * last, 3.0f * last);
    s_Last.sinTime = Vector4f(std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t));
    s_Last.cosTime = Vector4f(std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t));
    s_Last.piTime = Vector4f(std::fmod(t, kPi), std::fmod(2.0f * t, kPi), std::fmod(3.0f * t, kPi), std::fmod(4.0f * t, kPi));
    s_Last.deltaTime = Vector4f(dt, 1.0f / dt, sdt, 1.0f / sdt);
    s_Last.valid = true;
    return s_Last;
}
} // namespace

void UpdateGlobalShaderProperties(float time, float deltaTime, float smoothDeltaTime)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const float t = time >= 0.0f ? time : float(GetTimeManager().GetCurTime());
    const TimeValues& computed = TimeValuesFor(t, deltaTime, smoothDeltaTime);

    // Written every time: other code may have set these values since.
    BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
    *values.GetWritableVectorParam(kShaderVecTime) = computed.time;
    *values.GetWritableVectorParam(kShaderVecLastTime) = computed.lastTime;
    *values.GetWritableVectorParam(kShaderVecSinTime) = computed.sinTime;
    *values.GetWritableVectorParam(kShaderVecCosTime) = computed.cosTime;
    *values.GetWritableVectorParam(kShaderVecPiTime) = computed.piTime;
    *values.GetWritableVectorParam(kShaderVecDeltaTime) = computed.deltaTime;
    values.SetDirty();
}

void UpdateGlobalShaderProperties(float time)
{
    UpdateGlobalShaderProperties(time, 0.0f, 0.0f);
}
