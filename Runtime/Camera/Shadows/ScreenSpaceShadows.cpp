/*
 * Publishes cascade values to the device's built-in shader parameters, and turns a shadow map into
 * a screen-sized texture by drawing one quad with a shared collect material. The two halves meet
 * in the built-in slots: SetCascadedShadowShaderParams writes them, and the collect pass copies
 * them by name into its material, so they must be current before ComputeScreenSpaceShadowMap runs.
 * Both functions also edit the caller's keyword set, and the collect leaves it ready for passes
 * that read the finished texture.
 */
#include "Runtime/Camera/Shadows/ScreenSpaceShadows.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Camera/Shadows/ShadowCascadeFitting.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderTags.h"

#include <cmath>

namespace
{
    profiling::Marker s_CollectShadowsMarker(0, "Shadows.CollectShadows", 8);

    // The camera's and the cascades' values the collect pass reads live
    // among the device's built-in values, which a pass applied here finds
    // only by name in its material or the global properties: the private
    // collect material carries copies.
    void CopyBuiltinsToCollectMaterial(Material& material, const BuiltinShaderParamValues& values)
    {
        // _ProjectionParams, _ZBufferParams, zelto_OrthoParams, _LightShadowData, splits, spheres, scales
        constexpr int kVectors[] = {38, 40, 41, 52, 54, 55, 56, 57, 58, 59, 60, 61};
        // Name and value are looked up with the same slot number, so both lists must follow the
        // device's numbering. Slots 54 to 61 and matrices 7 to 9 are the ones
        // SetCascadedShadowShaderParams fills.
        constexpr int kMatrices[] = {5, 6, 7, 8, 9};                         // zelto_CameraToWorld, zelto_WorldToShadow0-3
        for (int slot : kVectors)
            material.SetVector(ZezadoDad::FastPropertyName(GetBuiltinVectorParamName(slot)), values.GetVectorParam(BuiltinShaderVectorParam(slot)));
        for (int slot : kMatrices)
            material.SetMatrix(ZezadoDad::FastPropertyName(GetBuiltinMatrixParamName(slot)), values.GetMatrixParam(BuiltinShaderMatrixParam(slot)));
    }

    // Null until a collect obtains it through the graphics settings, and shared by all later
    // collects.
    Material* s_CollectMaterial = nullptr;
    // Only the shut-down callback is registered; nothing runs at start-up because the material is
    // made on demand.
    RegisterRuntimeInitializeAndCleanup s_ShadowsCleanup(nullptr, [](void*) { CleanupShadows(); });

    // Built-in parameter slots written below. They must agree with the numbers listed in
    // CopyBuiltinsToCollectMaterial, or the collect pass would read stale values.
    enum : int32_t
    {
        kMatWorldToShadow0 = 6,
        kVecLightSplitsNear = 54,
        kVecLightSplitsFar = 55,
        kVecShadowSplitSpheres0 = 56,
        kVecShadowSplitSqRadii = 60,
        kVecShadowCascadeScales = 61,
    };

    // How far a step of one world unit along x moves a point in shadow space. The small addend
    // keeps the divisions below defined when a cascade has the all-zero column of
    // ConstantDepthWorldToShadow.
    float ColumnLength(const Matrix4x4f& m) { return std::sqrt(m.Get(0, 0) * m.Get(0, 0) + m.Get(1, 0) * m.Get(1, 0) + m.Get(2, 0) * m.Get(2, 0)) + 1e-6f; }

    // The sub-shader carrying this filter tag value, or -1.
    int SubShaderTagged(const Shader& shader, const char* value)
    {
        const ZezadoDad::IntShader* tree = shader.GetIntShader();
        if (tree == nullptr)
            return -1;
        const ShaderTagID tag = shadertag::GetShaderTagID("ShadowmapFilter");
        const ShaderTagID wanted = shadertag::GetShaderTagID(value);
        // The first match wins, so the order of sub-shaders matters when two carry the same filter
        // value.
        for (int i = 0; i < tree->GetSubShaderCount(); ++i)
            if (tree->GetSubShader(i).GetTag(tag) == wanted)
                return i;
        return -1;
    }
}

void SetCascadedShadowShaderParams(GfxDevice& device, const Matrix4x4f worldToShadow[4], int splitCount, const float splitDistances[5],
    const Vector4f splitSpheres[4], const Vector2f& shadowMapSize, ShaderPassContext& passContext)
{
    (void)shadowMapSize;
    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    // Starts at 1: cascade 0's matrix is not written here, so its slot must already be filled when
    // the collect pass copies it.
    for (int k = 1; k < 4; ++k)
        values.SetMatrixParam(BuiltinShaderMatrixParam(kMatWorldToShadow0 + k), worldToShadow[k]);
    const float* d = splitDistances;
    // Five distances become two overlapping vectors, so component k of each brackets cascade k.
    // Distances 1, 10, 20, 40, 80 give near (1, 10, 20, 40) and far (10, 20, 40, 80).
    values.SetVectorParam(BuiltinShaderVectorParam(kVecLightSplitsNear), Vector4f(d[0], d[1], d[2], d[3]));
    values.SetVectorParam(BuiltinShaderVectorParam(kVecLightSplitsFar), Vector4f(d[1], d[2], d[3], d[4]));
    for (int k = 0; k < 4; ++k)
        values.SetVectorParam(BuiltinShaderVectorParam(kVecShadowSplitSpheres0 + k), splitSpheres[k]);
    // The w components already hold squared radii, as the cascade fitting stores them, so no
    // squaring happens here.
    values.SetVectorParam(BuiltinShaderVectorParam(kVecShadowSplitSqRadii),
        Vector4f(splitSpheres[0].w, splitSpheres[1].w, splitSpheres[2].w, splitSpheres[3].w));
    const float l0 = ColumnLength(worldToShadow[0]);
    // A cascade covering more ground has a shorter column and so a larger scale: lengths of 0.1
    // for cascade 0 and 0.05 for cascade 1 give cascade 1 a scale of 2.
    values.SetVectorParam(BuiltinShaderVectorParam(kVecShadowCascadeScales),
        Vector4f(1.0f, l0 / ColumnLength(worldToShadow[1]), l0 / ColumnLength(worldToShadow[2]), l0 / ColumnLength(worldToShadow[3])));
    if (splitCount < 2)
        passContext.keywords.Enable(keywords::kShadowsSingleCascade);
    else
        passContext.keywords.Disable(keywords::kShadowsSingleCascade);
}

void GetProjMatrixForShadowToWorldComposition(bool reversedDepth, const Matrix4x4f& projection, Matrix4x4f& out)
{
    out = ShadowProjectionForComposition(reversedDepth, projection);
}

void CalculateScreenSpaceShadowRays(const Camera& camera, Vector3f rays[4])
{
    const float far = camera.GetProjectionFar();
    const float corners[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1, 1, -1));
    // The camera looks down minus z, so the flip makes the far plane's depth positive. With a far
    // plane at 1000 each ray has z 1000, and under perspective a quarter of it reaches the point
    // at depth 250.
    const Matrix4x4f toView = flip * camera.GetWorldToCameraMatrix();
    for (int i = 0; i < 4; ++i)
        rays[i] = toView.MultiplyPoint3(camera.ViewportToWorldPoint(Vector3f(corners[i][0], corners[i][1], far)));
}

RenderTexture* ComputeScreenSpaceShadowMap(const Camera& camera, const SharedLightData& light, RenderTexture* shadowMap,
    int shadowType, int shadowProjection, ShaderPassContext& passContext, uint32_t setActiveFlags)
{
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const BuiltinShaderSettings* setting = graphics != nullptr ? &graphics->GetBuiltinShaderSettings(GraphicsSettings::kScreenSpaceShadows) : nullptr;
    if (setting != nullptr)
        setting->CreateMaterialIfNeeded(s_CollectMaterial, 1);
    // Tested after the creation attempt, which can leave the pointer null. No keyword has been
    // touched yet, so this exit leaves the caller's set unchanged.
    if (setting == nullptr || setting->m_Mode == BuiltinShaderSettings::kDisabled || s_CollectMaterial == nullptr)
    {
        LogRepeatingStringWithFlags("Screenspace cascaded shadow map support is disabled in graphics settings", kScriptingWarning);
        if (shadowMap != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(shadowMap);
        return nullptr;
    }

    GpuProfileScope scope(s_CollectShadowsMarker);
    // Relies on the shadow keywords being numbered consecutively between these two; one added
    // outside the range would survive into the collect pass.
    for (int k = keywords::kShadowsDepth; k <= keywords::kShadowsSplitSpheres; ++k)
        passContext.keywords.Disable(uint32_t(k));
    // Kept in a variable because the keyword is set again from it after the collect, when command
    // buffers may have altered the set.
    const bool splitSpheres = shadowProjection == 1 && shadowType != 0;
    if (splitSpheres)
        passContext.keywords.Enable(keywords::kShadowsSplitSpheres);
    passContext.keywords.Enable(keywords::kShadowsDepth);

    RenderTexture* screen = GetRenderBufferManager().GetTempBuffer(-1, -1, kDepthFormatNone, kFormatRGBA8_UNorm, kFormatNone);
    if (screen == nullptr)
    {
        // The map is released on this path too, so the caller never has to find out which exit was
        // taken.
        if (shadowMap != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(shadowMap);
        return nullptr;
    }
    screen->SetName("Screenspace ShadowMap");
    GfxDevice& device = *GetGfxDevice();
    RenderTexture::SetActive(screen, 0, -1, 0, setActiveFlags);
    device.Clear(kGfxClearColor, ColorRGBAf(1, 0, 1, 0), 1.0f, 0);

    LoadFullScreenOrthoMatrix(-1.0f, 100.0f, device);
    s_CollectMaterial->SetTexture(ZezadoDad::FastPropertyName("_ShadowMapTexture"), shadowMap);
    SharedLightData& events = const_cast<SharedLightData&>(light);
    // These buffers run with the screen texture active and the shadow map already set on the
    // material. They may change device state, which is why the matrices are set afresh before the
    // quad.
    events.m_RenderEvents.ExecuteCommandBuffers(kBeforeScreenspaceMask, 0xFFFFFFFFu, passContext, nullptr, kProfilerBlocksForRenderLightEvents);

    const QualitySettings* quality = GetQualitySettingsPtr();
    const BuildSettings* build = GetBuildSettingsPtr();
    // Missing settings count as hard shadows. The light's own type must be soft as well as the
    // build and quality level allowing it.
    const bool soft = build != nullptr && build->m_HasShadows && build->m_HasSoftShadows && shadowType == 2 && quality != nullptr &&
                      quality->GetCurrent().shadowDistance > 0.0f && quality->GetCurrent().shadows > 1;
    const Matrix4x4f& projection = camera.GetProjectionMatrix();
    // True for an explicitly set projection whose last row is not (0, 0, 0, 1), which means
    // perspective. A usual perspective row of (0, 0, -1, 0) qualifies, while an explicit
    // orthographic matrix does not.
    const bool inverse = camera.GetProjectionMatrixMode() == kProjectionMatrixModeExplicit &&
                         !(projection.Get(3, 0) == 0.0f && projection.Get(3, 1) == 0.0f && projection.Get(3, 2) == 0.0f && projection.Get(3, 3) == 1.0f);
    int subShader = 0;
    Shader* shader = s_CollectMaterial->GetShader();
    if (shader != nullptr)
    {
        if (soft && inverse)
        {
            // Falls back in steps: the soft inverse-projection variant, then plain soft, then
            // sub-shader 0. A shader without these tags therefore still draws, with its first
            // sub-shader.
            subShader = SubShaderTagged(*shader, "PCF_SOFT_FORCE_INV_PROJECTION_IN_PS");
            if (subShader < 0)
                subShader = SubShaderTagged(*shader, "PCF_SOFT");
        }
        else if (soft)
            subShader = SubShaderTagged(*shader, "PCF_SOFT");
        else if (inverse)
            subShader = SubShaderTagged(*shader, "HardShadow_FORCE_INV_PROJECTION_IN_PS");
        if (subShader < 0)
            subShader = 0;
    }
    // Must precede SetPassSlow, which applies the material's values to the device; copies made
    // afterwards would miss this draw.
    CopyBuiltinsToCollectMaterial(*s_CollectMaterial, device.GetBuiltinParamValues());
    s_CollectMaterial->SetPassSlow(0, passContext, subShader);

    // No XR device exists here: one eye, one full-width rectangle.
    Vector3f rays[4];
    CalculateScreenSpaceShadowRays(camera, rays);
    Matrix4x4f ortho;
    ortho.SetOrtho(0, 1, 0, 1, -1, 100);
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(Matrix4x4f::identity);
    device.SetWorldMatrix(Matrix4x4f::identity);
    const float corners[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    // Position and the first two texture coordinates (screen position, ray).
    device.ImmediateBegin(kPrimitiveQuads, VertexInputMasks(0xFFu));
    // The corner order matches the one in CalculateScreenSpaceShadowRays, so each vertex gets its
    // own ray. Texture coordinates go before the vertex because ImmediateVertex emits it with the
    // coordinates current at that moment.
    for (int i = 0; i < 4; ++i)
    {
        device.ImmediateTexCoord(0, corners[i][0], corners[i][1], 0.0f);
        device.ImmediateTexCoord(1, rays[i].x, rays[i].y, rays[i].z);
        device.ImmediateVertex(corners[i][0], corners[i][1], 0.1f);
    }
    device.ImmediateEnd();

    // Waits until the quad has been submitted, since the quad samples this map and the pool may
    // hand it out again.
    if (shadowMap != nullptr)
        GetRenderBufferManager().ReleaseTempBuffer(shadowMap);

    // From here the keywords describe the result rather than the source: receivers read the screen
    // texture, so SHADOWS_SCREEN replaces depth and cube. They are set before the last command
    // buffers so that those see the same state as later passes.
    if (shadowType == 2)
        passContext.keywords.Enable(keywords::kShadowsSoft);
    else
        passContext.keywords.Disable(keywords::kShadowsSoft);
    if (splitSpheres)
        passContext.keywords.Enable(keywords::kShadowsSplitSpheres);
    else
        passContext.keywords.Disable(keywords::kShadowsSplitSpheres);
    passContext.keywords.Disable(keywords::kShadowsDepth);
    passContext.keywords.Disable(keywords::kShadowsCube);
    passContext.keywords.Enable(keywords::kShadowsScreen);
    events.m_RenderEvents.ExecuteCommandBuffers(kAfterScreenspaceMask, 0xFFFFFFFFu, passContext, nullptr, kProfilerBlocksForRenderLightEvents);
    return screen;
}

void CleanupShadows()
{
    // The material belongs to the built-in shader handling; only forget it.
    s_CollectMaterial = nullptr;
}
