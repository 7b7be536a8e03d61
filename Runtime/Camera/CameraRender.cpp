// Rendering one culled camera: the re-entrance guard, the pre-render
// notifications, the target and viewport, the built-in camera values, the
// depth textures the frame needs, the render loop (through a replaceable
// perform function), the post-render part, the image filters, the
// command-buffer events and the clean-up. Also the clears and the skybox the
// loops call back into.
//
// Order of one camera's render (forward path, no XR):
//   OnPreCull and the script pre-cull method, the cull (CameraCulling.cpp);
//   velocity; before-camera-render callbacks, "OnPreRender", script
//   pre-render; the renderer types' culling callbacks; renderers brought up to date; depth textures (events 0-3);
//   target, viewport and camera values; the render loop (clear, opaque
//   objects, events 10/11, skybox 14/15, after-opaque filters 12/13,
//   transparent objects 16/17); "OnPostRender", script post-render; event
//   23, the caller's first callback, event 24, on-render-object callbacks;
//   after-transparent filters (18/19), the caller's second callback; event
//   20; clean-up.
//
// No XR device, skybox material, lens flare, halo or overlay exists in this
// build: those steps find nothing to do.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/BoundedDrawingBox.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/FlareGeometry.h"
#include "Runtime/Camera/FlareLayer.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/RenderLoops/DepthReplacementPasses.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Shadows/CameraShadowCulling.h"
#include "Runtime/Camera/Shadows/ShadowMapRendering.h"
#include "Runtime/Camera/SharedRendererScene.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/GI/OverlayManager.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Graphics/BillboardBatchManager.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Shaders/ShaderRuntime.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cmath>

namespace
{
    profiling::Marker s_DrawingMarker(0, "Drawing", 8);
    profiling::Marker s_DrawingMultiCustomPreMarker(0, "DrawingMultiCustomPre", 8);
    profiling::Marker s_DrawingMultiCustomPostMarker(0, "DrawingMultiCustomPost", 8);
    profiling::Marker s_ClearMarker(0, "Clear", 8);
    profiling::Marker s_UpdateDepthTextureMarker(0, "UpdateDepthTexture", 8);
    profiling::Marker s_UpdateDepthNormalsTextureMarker(0, "UpdateDepthNormalsTexture", 8);

    // The marker unless suppressed (the GPU event always).
    class OptionalMarkerScope
    {
    public:
        OptionalMarkerScope(profiling::Marker& marker, bool suppress) : m_Scope(marker, !suppress) {}

    private:
        GpuProfileScope m_Scope;
    };

    CameraStackRenderingState* CurrentStackState()
    {
        RenderManager* manager = GetRenderManagerPtr();
        return manager != nullptr ? manager->GetCurrentCameraStackState() : nullptr;
    }

    void SetGlobalTexture(const char* name, RenderTexture* texture)
    {
        ShaderPropertySheet* globals = GetSharedGlobalProperties();
        if (globals != nullptr && texture != nullptr)
            texture->SetGlobalProperty(ZezadoDad::FastPropertyName(name), *globals);
    }

    void ReleaseTemporary(RenderTexture*& texture)
    {
        if (texture != nullptr && GetRenderBufferManagerPtr() != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(texture);
        texture = nullptr;
    }
}

// ---- the perform functions -----------------------------------------------------------------------

Camera::DefaultPerformRenderFunction& Camera::DefaultPerformRenderFunction::Instance()
{
    static DefaultPerformRenderFunction instance;
    return instance;
}

void Camera::DefaultPerformRenderFunction::Perform(Camera& camera, int renderingPath, CullResults& results)
{
    DoRenderLoop(camera.GetRenderLoop(), renderingPath, results, camera.GetShadowMapCache());
}

// ---- the render of one camera ------------------------------------------------------------------

void Camera::CustomRender(CullResults& results, ShaderPassContext& passContext, uint32_t renderFlags, PerformRenderFunction* perform,
                          RenderCallback afterLensFlares, RenderCallback afterImageFilters)
{
    if (!IsValidToRender() || !results.IsCulled())
        return;
    GameObject* gameObject = GetGameObjectPtr();
    if (m_IsCurrentlyRendering)
    {
        DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, GetInstanceID(),
            "Attempting to render from camera '%s' that is currently being used to render. Create a copy of the camera (Camera.CopyFrom) if you wish to do this.",
            gameObject != nullptr ? gameObject->GetName() : "");
        return;
    }
    if (perform == nullptr)
        perform = &DefaultPerformRenderFunction::Instance();
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr && !device->IsInsideFrame())
        device->BeginFrame();

    m_IsCurrentlyRendering = true;
    GlobalCallbacks::Get().cameraCustomRender.Invoke(*this);

    const int32_t id = GetInstanceID();
    if ((renderFlags & kRenderFlagDontSendMessages) == 0)
    {
        RendererScene& scene = GetRendererScene();
        scene.SetPreventAddRemoveRenderer(true);
        // The camera is marked (hide flag 64) while its handlers run.
        const uint32_t previousHideFlags = GetHideFlags();
        SetHideFlags(HideFlags((previousHideFlags & 0x3Fu) | 64u));
        RenderTexture* previousTarget = m_CurrentTargetTexture;
        static MessageIdentifierLookup s_OnPreRender("OnPreRender");
        SendCameraMessageAndScriptCallback(*this, s_OnPreRender, [](const CoreScriptingClasses& c) { return c.camera_FireOnPreRender; });
        if (InstanceIDToObject(id) != this)
        {
            scene.SetPreventAddRemoveRenderer(false);
            return;  // a handler destroyed the camera
        }
        if (m_CurrentTargetTexture != previousTarget)
            SetRenderTargetAndViewport();
        if ((previousHideFlags & 64u) == 0)
            SetHideFlags(HideFlags(GetHideFlags() & ~64u));
        scene.SetPreventAddRemoveRenderer(false);
    }
    if (!IsValidToRender())
    {
        DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, GetInstanceID(),
                                   "After executing OnPreRender callback, Camera '%s' is no longer valid to use for rendering.",
                                   gameObject != nullptr ? gameObject->GetName() : "");
        m_IsCurrentlyRendering = false;
        return;
    }

    // The renderer types whose culling callbacks asked for their visible
    // renderers hear of them with this view (its implicit matrix refreshed).
    const Matrix4x4f view = GetWorldToCameraMatrix();
    DispatchGeometryJobs(results.GetRendererTypeArrays(), RendererCullingCallbackProperties(*this, view));
    GetRenderManager().UpdateAllRenderers();
    m_CurrentTargetTexture = GetTargetTexture();
    results.GetOrCreateSharedRendererScene();

    UpdateDepthTextures(results, renderFlags);

    CameraStackRenderingState* stack = CurrentStackState();
    m_CurrentTargetTexture = stack != nullptr ? stack->GetTargetTexture() : GetTargetTexture();
    SetupRender(passContext, ExtractCameraRenderingParams(), renderFlags);
    BeginBoundedDrawing();

    // The present computes all this render would draw.
    if (!m_BaseChangePresented)
        DoRender(results, renderFlags, perform);

    const bool renderPostParts = (renderFlags & kRenderFlagStandalone) != 0 || GetEnabled();
    if (renderPostParts)
    {
        BeginSinglePassStereo(passContext, renderFlags);
        if (results.GetShaderReplaceData().replacementShader == nullptr)
            DoRenderPostLayers(renderFlags, afterLensFlares);
        SetActiveVRUsage();
        RenderImageFilters(*m_RenderLoop, false);
        if (afterImageFilters != nullptr)
        {
            afterImageFilters();
            SetActiveVRUsage();
        }
        EndSinglePassStereo(passContext);
    }
    if (!m_StereoRenderingInProgress)
        m_CurrentTargetTexture = GetTargetTexture();
    m_IsCurrentlyRendering = false;
    if (renderPostParts)
        ExecuteCommandBuffers(kAfterEverything);
    EndBoundedDrawing();
    SyncFenceCullResults(results);
    CleanupAfterRendering();
}

void Camera::DoRender(CullResults& results, uint32_t renderFlags, PerformRenderFunction* perform)
{
    if (!IsValidToRender())
        return;
    GpuProfileScope scope(s_DrawingMarker);
    PreMultiCustomRender(results, renderFlags, true);
    (perform != nullptr ? perform : &DefaultPerformRenderFunction::Instance())->Perform(*this, results.GetRenderPath(), results);
    PostMultiCustomRender(renderFlags, true);
}

void Camera::PreMultiCustomRender(CullResults& results, uint32_t renderFlags, bool suppressMarker)
{
    OptionalMarkerScope scope(s_DrawingMultiCustomPreMarker, suppressMarker);
    InitializeRenderLoopContext(*this, results.GetSharedRendererScene(), *m_RenderLoop);
    if (ShaderPassContext* passContext = GetSharedPassContext())
        BeginSinglePassStereo(*passContext, renderFlags);
    const CameraStackRenderingState* stack = CurrentStackState();
    if (stack != nullptr && stack->GetTargetType() != kCameraTargetOwn && stack->GetTargetType() != kCameraTargetBackBuffer &&
        stack->GetFirstCamera() == this && (m_State.m_ClearFlags == kCameraClearDepth || m_State.m_ClearFlags == kCameraClearNothing))
        ResolveLastTargetToCurrentTarget();
}

void Camera::PostMultiCustomRender(uint32_t renderFlags, bool suppressMarker)
{
    OptionalMarkerScope scope(s_DrawingMultiCustomPostMarker, suppressMarker);
    static MessageIdentifierLookup s_OnPostRender("OnPostRender");
    if ((renderFlags & kRenderFlagDontSendMessages) == 0)
        SendCameraMessageAndScriptCallback(*this, s_OnPostRender, [](const CoreScriptingClasses& c) { return c.camera_FireOnPostRender; });
    if (((renderFlags & 1u) != 0 || GetEnabled()) && OverlayManager::IsAvailable())
        OverlayManager::Get().RenderOverlays();
    if (ShaderPassContext* passContext = GetSharedPassContext())
        EndSinglePassStereo(*passContext);
    if (GfxDevice* device = GetGfxDevice())
        device->SetUserBackfaceMode(false);
}

// ---- set-up -------------------------------------------------------------------------------------

CameraRenderingParams Camera::ExtractCameraRenderingParams() const
{
    CameraRenderingParams params;
    params.matView = GetWorldToCameraMatrix();
    params.matProj = GetProjectionMatrix();
    // The inverse of the view just taken (kept with it: a render sets up
    // the same view several times).
    const Matrix4x4f& cameraToWorld = m_CameraToWorldMemo.InverseOf(params.matView);
    params.worldPosition = Vector3f(cameraToWorld.Get(0, 3), cameraToWorld.Get(1, 3), cameraToWorld.Get(2, 3));
    params.stereoSeparation = GetStereoSeparation();
    return params;
}

bool Camera::CalculateUsingHDR() const
{
    return m_CurrentTargetTexture != nullptr && IsIEEE754Format(m_CurrentTargetTexture->GetColorFormat());
}

void Camera::SetActiveVRUsage() const
{
    // Not stereo-enabled (no XR device): the pool's usage is none.
    if (GetRenderBufferManagerPtr() != nullptr)
        GetRenderBufferManager().SetActiveVRUsage(0);
}

void Camera::SetupRender(ShaderPassContext& passContext, uint32_t renderFlags)
{
    SetupRender(passContext, ExtractCameraRenderingParams(), renderFlags);
}

void Camera::SetupRender(ShaderPassContext& passContext, const CameraRenderingParams& params, uint32_t renderFlags)
{
    SetActiveVRUsage();
    m_State.m_UsingHDR = CalculateUsingHDR();
    if (m_State.m_UsingHDR)
        passContext.keywords.Enable(keywords::kHDROn);
    else
        passContext.keywords.Disable(keywords::kHDROn);
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr)
        device->SetSRGBWrite(Texture::GetActiveColorSpace() == kLinearColorSpace);
    if ((renderFlags & kRenderFlagSetRenderTarget) != 0)
        SetRenderTargetAndViewport();
    if (device != nullptr)
    {
        device->SetProjectionMatrix(params.matProj);
        device->SetViewMatrix(params.matView);
        SetCameraShaderProps(passContext, params);
        // Billboard shaders turn towards this view (or its position, as the
        // quality level asks).
        const QualitySettings* quality = GetQualitySettingsPtr();
        const bool facePosition = quality != nullptr && quality->GetQualitySettingsCount() > 0 && quality->GetCurrent().billboardsFaceCameraPosition;
        BillboardBatchManager::SetBillboardShaderProps(passContext.keywords, device->GetBuiltinParamValues(), facePosition, params.matView,
                                                       params.worldPosition);
    }
    if (GetRenderBufferManagerPtr() != nullptr)
        GetRenderBufferManager().SetActiveVRUsage(0);
}

void Camera::SetRenderTargetAndViewport()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    RenderTexture::EnsureRenderTextureIsCreated(m_CurrentTargetTexture);
    const bool backBuffer = ApplyRenderTexture();
    const Rectf rect = backBuffer ? GetCameraRect(true) : GetRenderRectangle();
    device->SetViewport(RectfToRectInt(rect));
}

void Camera::SetCameraShaderProps(ShaderPassContext& passContext, const CameraRenderingParams& params)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    UpdateGlobalShaderProperties(-1.0f);
    BuiltinShaderParamValues& builtins = device->GetBuiltinParamValues();
    const Vector3f& p = params.worldPosition;
    builtins.SetVectorParam(kShaderVecWorldSpaceCameraPos, Vector4f(p.x, p.y, p.z, 0.0f));
    Matrix4x4f worldToCamera;
    Matrix4x4f cameraToWorld;
    CalculateMatrixShaderProps(params.matView, worldToCamera, cameraToWorld);
    builtins.SetMatrixParam(kShaderMatWorldToCamera, worldToCamera);
    builtins.SetMatrixParam(kShaderMatCameraToWorld, cameraToWorld);
    if (ShaderPropertySheet* sheet = GetSharedGlobalProperties())
    {
        Matrix4x4f flipY;
        flipY.SetScale(Vector3f(1.0f, -1.0f, 1.0f));
        static const ZezadoDad::FastPropertyName kReflection("_Reflection");
        sheet->SetMatrix(kReflection, worldToCamera * flipY, 0);
    }
    (void)passContext;
    SetClippingPlaneShaderProps(*device);

    const float n = GetProjectionNear();
    const float f = GetProjectionFar();
    builtins.SetVectorParam(kShaderVecProjectionParams,
                            Vector4f(device->GetInvertProjectionMatrix() ? -1.0f : 1.0f, n, f, f != 0.0f ? 1.0f / f : 1.0f));
    const Rectf rect = GetCameraRect(true);
    const float w = rect.width;
    const float h = rect.height;
    builtins.SetVectorParam(kShaderVecScreenParams, Vector4f(w, h, 1.0f + 1.0f / w, 1.0f + 1.0f / h));
    const float r = n != 0.0f ? f / n : f;
    if (GetGraphicsCaps().usesReverseZ)
        builtins.SetVectorParam(kShaderVecZBufferParams, Vector4f(r - 1.0f, 1.0f, (r - 1.0f) / f, 1.0f / f));
    else
        builtins.SetVectorParam(kShaderVecZBufferParams, Vector4f(1.0f - r, r, (1.0f - r) / f, r / f));
    const Matrix4x4f& projection = params.matProj;
    const bool orthographicMatrix =
        projection.Get(3, 0) == 0.0f && projection.Get(3, 1) == 0.0f && projection.Get(3, 2) == 0.0f && projection.Get(3, 3) == 1.0f;
    builtins.SetVectorParam(kShaderVecOrthoParams, Vector4f(m_State.m_OrthographicSize * m_State.m_Aspect, m_State.m_OrthographicSize, 0.0f,
                                                            orthographicMatrix ? 1.0f : 0.0f));
    builtins.SetMatrixParam(kShaderMatCameraProjection, projection);
    builtins.SetMatrixParam(kShaderMatCameraInvProjection, m_InverseProjectionMemo.InverseOf(projection));
}

// ---- clears and the skybox --------------------------------------------------------------------------

void Camera::ClearNoSkybox(bool colorOnly)
{
    Material* skybox = GetSkyboxMaterial();
    int mode = int(m_State.m_ClearFlags);
    ColorRGBAf color = m_State.m_BackGroundColor;
    if (skybox != nullptr && m_State.m_ClearFlags == kCameraClearSkybox)
    {
        mode = 1;
        color = ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    }
    else
    {
        GfxDevice* device = GetGfxDevice();
        bool convert = false;
        if (device != nullptr)
        {
            const GfxDeviceRenderer renderer = device->GetRenderer();
            if (renderer == kGfxRendererMetal || renderer == kGfxRendererOpenGLES3x)
                convert = Texture::GetActiveColorSpace() == kLinearColorSpace;
            else
                convert = device->GetSRGBWrite();
        }
        if (convert)
            color = ColorRGBAf(GammaToLinearSpace(color.r), GammaToLinearSpace(color.g), GammaToLinearSpace(color.b), color.a);
    }
    ClearFramebuffer(mode, GetRenderRectangle(), color, skybox != nullptr, colorOnly);
}

void Camera::ClearFramebuffer(int clearMode, const Rectf& rect, const ColorRGBAf& color, bool hasSkybox, bool colorOnly)
{
    uint32_t flags = 0;
    switch (clearMode)
    {
        case kCameraClearSkybox:
            // No device here forces a colour clear under a skybox.
            flags = hasSkybox ? uint32_t(kGfxClearDepthStencil) : uint32_t(kGfxClearColor | kGfxClearDepthStencil);
            break;
        case kCameraClearSolidColor:
            flags = kGfxClearColor | kGfxClearDepthStencil;
            break;
        case kCameraClearDepth:
            flags = kGfxClearDepthStencil;
            break;
        default:
            return;
    }
    if (colorOnly)
        flags &= kGfxClearColor;
    // The base image copied this render is the target's colour.
    if (m_BaseImageCopied)
        flags &= ~uint32_t(kGfxClearColor);
    if (flags == 0)
        return;
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* passContext = GetSharedPassContext();
    if (device == nullptr || passContext == nullptr)
        return;
    GpuProfileScope scope(s_ClearMarker);
    // A bounded camera clears its box only; its draws stay inside it.
    device->SetScissorRect(m_BoundedDrawingActive ? IntersectRects(RectfToRectInt(rect), m_BoundedDrawingRect) : RectfToRectInt(rect));
    GraphicsHelper::Clear(GfxClearFlags(flags), color, 1.0f, 0, *passContext);
    if (m_BoundedDrawingActive)
        device->SetScissorRect(m_BoundedDrawingRect);
    else
        device->DisableScissor();
}

// ---- bounded drawing ------------------------------------------------------------------------------

void Camera::SetBoundedDrawing(int32_t rendererInstanceID, int32_t projectorInstanceID, int32_t margin)
{
    m_BoundedEntries.clear();
    m_BoundedOverflow = false;
    AddBoundedDrawing(rendererInstanceID, projectorInstanceID, margin);
}

void Camera::AddBoundedDrawing(int32_t rendererInstanceID, int32_t projectorInstanceID, int32_t margin)
{
    // No object, or more than a camera keeps, is drawn as no box at all: the
    // whole rectangle, which is always a correct picture.
    // Past the cap the list stays empty until the next SetBoundedDrawing:
    // a later entry alone would bound the drawing to its box and cut the
    // others' pixels.
    if (rendererInstanceID == 0 || m_BoundedOverflow || m_BoundedEntries.size() >= kMaxBoundedDrawingEntries)
    {
        m_BoundedOverflow = rendererInstanceID != 0;
        m_BoundedEntries.clear();
        m_LastDrawnBox = Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
        return;
    }
    m_BoundedEntries.push_back({rendererInstanceID, projectorInstanceID, std::clamp(margin, 0, 1 << 16)});
}

RectInt Camera::CalculateBoundedDrawingRect(const Rectf& rect) const
{
    return BoundedDrawingUnionOf(*this, m_BoundedEntries, rect);
}

void Camera::AddBoundedBaseRegion(int32_t rendererInstanceID, int32_t projectorInstanceID, int32_t margin)
{
    if (rendererInstanceID == 0)
    {
        m_BaseRegionEntries.clear();
        m_BaseRegionOverflow = false;
        return;
    }
    // A list cut short would copy less than a reader reads: past the cap
    // the base is copied whole until the list is emptied.
    if (m_BaseRegionOverflow || m_BaseRegionEntries.size() >= kMaxBoundedDrawingEntries)
    {
        m_BaseRegionEntries.clear();
        m_BaseRegionOverflow = true;
        return;
    }
    m_BaseRegionEntries.push_back({rendererInstanceID, projectorInstanceID, std::clamp(margin, 0, 1 << 16)});
}

bool Camera::CopyBoundedBase(GfxDevice& device, BoundedDrawingBoxes& boxes, const RectInt& drawn)
{
    m_LastBaseCopyBox = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    if (m_BoundedBaseID == 0)
        return true;
    Object* object = InstanceIDToObject(m_BoundedBaseID);
    RenderTexture* base = object != nullptr && object->Is<RenderTexture>() ? static_cast<RenderTexture*>(object) : nullptr;
    RenderTexture* target = m_CurrentTargetTexture;
    // Only a plain copy of the same picture layout keeps the pixels outside
    // the box right; anything else draws the whole target.
    if (base == nullptr || target == nullptr || base == target || (GetGraphicsCaps().copyTextureSupport & 1) == 0 ||
        base->GetDataWidth() != target->GetDataWidth() || base->GetDataHeight() != target->GetDataHeight() ||
        base->GetDimension() != kTexDim2D || target->GetDimension() != kTexDim2D || base->GetColorFormat() != target->GetColorFormat() ||
        base->GetRenderTextureDesc().antiAliasing > 1 || target->GetRenderTextureDesc().antiAliasing > 1 ||
        RenderTexture::EnsureRenderTextureIsCreated(base) == nullptr)
        return false;
    const int32_t width = target->GetDataWidth(), height = target->GetDataHeight();
    const RectInt whole(0, 0, width, height);
    RectInt region = whole;
    // A region copy is of level 0 alone: textures with more levels go whole.
    const bool levels = ((base->GetRenderTextureDesc().flags | target->GetRenderTextureDesc().flags) & kRTFlagMipMap) != 0;
    if (!m_BaseRegionEntries.empty() && !m_BaseRegionOverflow && !levels)
        region = IntersectRects(whole, BoundingRectOf(boxes.UnionOf(m_BaseRegionEntries), drawn));
    if (region.x == 0 && region.y == 0 && region.width == width && region.height == height)
        device.CopyTexture(base->GetTextureID(), target->GetTextureID());
    else if (region.width > 0 && region.height > 0)
        device.CopyTexture(base->GetTextureID(), 0, 0, 1, region.x, region.y, 0, region.width, region.height, 1, target->GetTextureID(), 0, 0, 1,
                           region.x, region.y, 0);
    if (region.width > 0 && region.height > 0)
        m_LastBaseCopyBox = Vector4f(float(region.x) / float(width), float(region.y) / float(height), float(region.x + region.width) / float(width),
                                     float(region.y + region.height) / float(height));
    return true;
}

namespace
{
// The camera's side of a base image: a screen camera over the whole screen
// and a 2D texture. Whether the device copies it is the device's to say.
Texture* BaseImageOf(const Camera& camera, int32_t textureInstanceID)
{
    if (textureInstanceID == 0 || camera.GetTargetTexture() != nullptr)
        return nullptr;
    const Rectf viewport = camera.GetNormalizedViewportRect();
    if (viewport.x != 0.0f || viewport.y != 0.0f || viewport.width != 1.0f || viewport.height != 1.0f)
        return nullptr;
    Object* object = InstanceIDToObject(textureInstanceID);
    Texture* texture = object != nullptr && object->Is<Texture>() ? static_cast<Texture*>(object) : nullptr;
    return texture != nullptr && texture->GetDimension() == kTexDim2D ? texture : nullptr;
}
} // namespace

Texture* Camera::CopyableBaseImage(int32_t textureInstanceID) const
{
    GfxDevice* device = GetGfxDevice();
    Texture* texture = device != nullptr ? BaseImageOf(*this, textureInstanceID) : nullptr;
    if (texture == nullptr || !device->CanCopyTextureImage(texture->GetTextureID(), device->GetBackBufferColorSurface()))
        return nullptr;
    return texture;
}

bool Camera::SetBaseImage(int32_t textureInstanceID)
{
    m_BaseImageID = CopyableBaseImage(textureInstanceID) != nullptr ? textureInstanceID : 0;
    return m_BaseImageID != 0;
}

bool Camera::SetBaseImagePixels(const uint8_t* pixels, size_t size, const Vector4f* rects, int rectCount)
{
    static_assert(sizeof(m_BasePixelRects) / sizeof(m_BasePixelRects[0]) == PresentBaseImage::kMaxRects,
                  "a camera keeps as many base rects as a present reads");
    m_BasePixels = nullptr;
    m_BasePixelsSize = 0;
    m_BasePixelRectCount = 0;
    m_BaseChangeChainID = m_BaseChangeVideoID = 0;
    if (pixels == nullptr || rectCount < 0 || rectCount > PresentBaseImage::kMaxRects || (rectCount > 0 && rects == nullptr))
        return false;
    for (int i = 0; i < rectCount; ++i)
    {
        const Vector4f& r = rects[i];
        // A NaN fails every comparison and is refused with the rest.
        if (!(r.x >= 0.0f && r.y >= 0.0f && r.z <= 1.0f && r.w <= 1.0f && r.x <= r.z && r.y <= r.w))
            return false;
        m_BasePixelRects[i] = r;
    }
    m_BasePixels = pixels;
    m_BasePixelsSize = size;
    m_BasePixelRectCount = rectCount;
    return true;
}

bool Camera::SetBaseImageChange(int32_t chainTextureID, int32_t videoTextureID)
{
    m_BaseChangeChainID = m_BaseChangeVideoID = 0;
    const auto isTexture = [](int32_t id) {
        Object* object = InstanceIDToObject(id);
        return object != nullptr && object->Is<Texture>();
    };
    if (m_BasePixels == nullptr || !isTexture(chainTextureID) || !isTexture(videoTextureID))
        return false;
    m_BaseChangeChainID = chainTextureID;
    m_BaseChangeVideoID = videoTextureID;
    return true;
}

namespace
{
// Whether `camera` is the last enabled camera onto the screen: nothing
// drawn after it can then cover the screen outside its own drawing.
bool IsLastOnscreenCamera(const Camera& camera)
{
    const RenderManager::CameraList& cameras = GetRenderManager().GetOnscreenCameras();
    for (size_t i = cameras.size(); i > 0; --i)
    {
        Object* object = InstanceIDToObject(cameras[i - 1]);
        const Camera* other = object != nullptr && object->Is<Camera>() ? static_cast<const Camera*>(object) : nullptr;
        if (other != nullptr && other->GetEnabled())
            return other == &camera;
    }
    return false;
}

// The pixel order of a texture's bytes as the present takes them; none for
// any other format.
GraphicsFormat PresentFormatOf(const Texture& texture)
{
    if (!texture.Is<Texture2D>())
        return kFormatNone;
    switch (static_cast<const Texture2D&>(texture).GetTextureFormat())
    {
        case kTexFormatRGBA32: return kFormatRGBA8_UNorm;
        case kTexFormatBGRA32: return kFormatBGRA8_UNorm;
        default: return kFormatNone;
    }
}

} // namespace

bool Camera::PresentBaseFromPixels(GfxDevice& device, Texture& base)
{
    if (m_BasePixels == nullptr || GetTargetTexture() != nullptr || m_CurrentTargetTexture != nullptr)
        return false;
    const int width = base.GetDataWidth(), height = base.GetDataHeight();
    const GraphicsFormat format = PresentFormatOf(base);
    if (format == kFormatNone || width <= 0 || height <= 0 || m_BasePixelsSize / 4 / size_t(width) < size_t(height) ||
        !IsLastOnscreenCamera(*this))
        return false;
    PresentBaseImage image;
    image.pixels = m_BasePixels;
    image.width = width;
    image.height = height;
    image.format = format;
    // The pixels each part draws, clipped: a pixel more would be read from
    // a screen that holds no picture there (the base is never laid down
    // on it), one less would lose what was drawn.
    bool whole = true;
    for (int i = 0; i < m_BasePixelRectCount; ++i)
    {
        const Vector4f& r = m_BasePixelRects[i];
        const int x0 = DrawnPixelEdge(r.x, width, whole), y0 = DrawnPixelEdge(r.y, height, whole);
        const int x1 = DrawnPixelEdge(r.z, width, whole), y1 = DrawnPixelEdge(r.w, height, whole);
        if (x1 > x0 && y1 > y0)
            image.rects[image.rectCount++] = RectInt(x0, y0, x1 - x0, y1 - y0);
    }
    // The change is computed on every pixel of a rect: only where each
    // part is whole pixels is that what the plane draws.
    m_BaseChangePresented = whole && PresentBaseWithChange(device, image);
    if (m_BaseChangePresented)
        return true;
    return device.SetPresentBase(&image);
}

bool Camera::PresentBaseWithChange(GfxDevice& device, const PresentBaseImage& image)
{
    if (m_BaseChangeChainID == 0)
        return false;
    Object* chainObject = InstanceIDToObject(m_BaseChangeChainID);
    Object* videoObject = InstanceIDToObject(m_BaseChangeVideoID);
    const Texture* chain = chainObject != nullptr && chainObject->Is<Texture>() ? static_cast<const Texture*>(chainObject) : nullptr;
    const Texture* video = videoObject != nullptr && videoObject->Is<Texture>() ? static_cast<const Texture*>(videoObject) : nullptr;
    if (chain == nullptr || video == nullptr)
        return false;
    PresentBaseChange change;
    change.chain = chain->GetTextureID();
    change.video = video->GetTextureID();
    return device.SetPresentBaseWithChange(image, change);
}

void Camera::RefillBaseFromPixels(Texture& base)
{
    // Only a texture that takes its bytes straight to the GPU: a readable
    // one holds its own CPU copy, which is the picture it shows.
    if (m_BasePixels == nullptr || !base.Is<Texture2D>() || base.GetIsReadable())
        return;
    static_cast<Texture2D&>(base).UploadRawTextureDataToGpu(m_BasePixels, m_BasePixelsSize);
}

namespace
{
// `box` (pixels) as fractions of `rect`.
Vector4f BoxInRect(const RectInt& box, const Rectf& rect)
{
    const float w = std::max(rect.width, 1.0f);
    const float h = std::max(rect.height, 1.0f);
    return Vector4f((float(box.x) - rect.x) / w, (float(box.y) - rect.y) / h, (float(box.x + box.width) - rect.x) / w,
                    (float(box.y + box.height) - rect.y) / h);
}
} // namespace

Vector4f Camera::GetNextDrawnBox()
{
    if (!HasBoundedDrawing() || m_BoundedBaseID != 0 || GetGfxDevice() == nullptr)
        return Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
    GetRenderManager().UpdateAllRenderers();
    const Rectf rect = GetRenderRectangle();
    return BoxInRect(CalculateBoundedDrawingRect(rect), rect);
}

void Camera::BeginBoundedDrawing()
{
    m_BoundedDrawingActive = false;
    GfxDevice* device = GetGfxDevice();
    // The base image stands for the colour clear; the camera's target is
    // active now (SetupRender).
    m_BaseImageCopied = false;
    m_BaseImagePresented = false;
    m_BaseChangePresented = false;
    // CopyTextureImage checks the device's side itself (and refuses what it
    // cannot copy), so the capability is not asked twice a render.
    if (m_BaseImageID != 0 && device != nullptr && !m_StereoRenderingInProgress)
        if (Texture* base = BaseImageOf(*this, m_BaseImageID))
        {
            m_BaseImagePresented = PresentBaseFromPixels(*device, *base);
            if (!m_BaseImagePresented)
                RefillBaseFromPixels(*base);
            m_BaseImageCopied = m_BaseImagePresented || device->CopyTextureImage(base->GetTextureID(), true);
        }
    // A screen camera that lends no base draws the screen itself: a base
    // lent earlier in the frame is no longer its picture.
    if (!m_BaseImagePresented && device != nullptr && GetTargetTexture() == nullptr && m_CurrentTargetTexture == nullptr)
        device->SetPresentBase(nullptr);
    // The pixels serve one render: the next one is given its own or none.
    m_BasePixels = nullptr;
    m_BasePixelsSize = 0;
    m_BasePixelRectCount = 0;
    m_BaseChangeChainID = m_BaseChangeVideoID = 0;
    m_LastBaseCopyBox = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    if (!HasBoundedDrawing() || device == nullptr)
        return;
    // The box first: the base copy covers it as well as its readers' boxes,
    // which mostly name the same renderers as seen by the same projectors
    // (nothing moves in between, so each is projected once).
    const Rectf rect = GetRenderRectangle();
    BoundedDrawingBoxes boxes(*this, rect);
    const RectInt drawn = boxes.UnionOf(m_BoundedEntries);
    if (!CopyBoundedBase(*device, boxes, drawn))
    {
        m_LastDrawnBox = Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
        return;
    }
    m_BoundedDrawingRect = drawn;
    m_BoundedDrawingActive = true;
    m_LastDrawnBox = BoxInRect(m_BoundedDrawingRect, rect);
    device->SetScissorRect(m_BoundedDrawingRect);
}

void Camera::EndBoundedDrawing()
{
    if (!m_BoundedDrawingActive)
        return;
    m_BoundedDrawingActive = false;
    if (GfxDevice* device = GetGfxDevice())
        device->DisableScissor();
}

Material* Camera::GetSkyboxMaterial() const
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    return settings != nullptr ? settings->m_SkyboxMaterial.ForceLoadPtr() : nullptr;
}

void Camera::RenderSkybox()
{
    Material* material = m_State.m_ClearFlags == kCameraClearSkybox ? GetSkyboxMaterial() : nullptr;
    if (material == nullptr)
        return;
    ExecuteCommandBuffers(kBeforeSkybox);
    Skybox::RenderSkybox(material, *this);
    ExecuteCommandBuffers(kAfterSkybox);
}

void Camera::ExecuteCommandBuffers(int event) const
{
    ShaderPassContext* passContext = GetSharedPassContext();
    if (passContext == nullptr)
        return;
    const RenderLoopContext* context = m_RenderLoop->GetContext();
    m_RenderEvents->ExecuteCommandBuffers(event, 0xFFFFFFFFu, *passContext, context != nullptr ? context->m_CommandBufferNodes : nullptr,
                                          kProfilerBlocksForRenderCameraEvents);
}

// ---- depth textures ---------------------------------------------------------------------------------

namespace
{
    // The camera's cull found a shadowed directional light, no replacement
    // shader is set, the tier uses cascades and screen-space collection is on.
    bool NeedsDepthForScreenSpaceShadows(const CullResults& results)
    {
        const CameraShadowCulling* shadows = results.GetShadowCulling();
        if (shadows == nullptr || results.GetShaderReplaceData().replacementShader != nullptr || !ShouldUseShadows())
            return false;
        const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
        if (graphics == nullptr || !graphics->GetCurrentTierSettings().useCascadedShadowMaps ||
            graphics->GetBuiltinShaderSettings(GraphicsSettings::kScreenSpaceShadows).m_Mode == BuiltinShaderSettings::kDisabled)
            return false;
        const ShadowCullingContext& context = shadows->GetContext();
        for (int i = 0; i < context.shadowedLightCount; ++i)
        {
            const int index = context.shadowedLights[i].activeLightIndex;
            if (index >= 0 && size_t(index) < context.activeLights->lights.size() &&
                context.activeLights->lights[size_t(index)].lightType == kLightDirectional)
                return true;
        }
        return false;
    }
}

void Camera::UpdateDepthTextures(CullResults& results, uint32_t renderFlags)
{
    (void)renderFlags;
    ShaderPassContext* passContext = GetSharedPassContext();
    if (passContext == nullptr)
        return;
    passContext->keywords.Disable(keywords::kSoftParticlesOn);
    int mode = m_State.m_DepthTextureMode;
    const int path = CalculateRenderingPath();
    const bool deferred = path == kRenderPathPrePass || path == kRenderPathDeferred;
    // The deferred paths make the depth texture themselves (no such loop
    // here) and never the depth-normals one. A shadowed directional light
    // collects its cascades in screen space, which reads the camera depth.
    if (deferred)
        mode = (mode | kDepthTexDepthBit) & ~kDepthTexDepthNormalsBit;
    else if (NeedsDepthForScreenSpaceShadows(results))
        mode |= kDepthTexDepthBit;
    mode &= kDepthTexDepthBit | kDepthTexDepthNormalsBit;
    if (mode == 0 || !GetGraphicsCaps().hasRenderTargetDepthTextures || !IsValidToRender())
        return;
    if ((mode & kDepthTexDepthBit) != 0)
    {
        GpuProfileScope scope(s_UpdateDepthTextureMarker);
        ReleaseTemporary(m_DepthTexture);
        if (GetRenderBufferManagerPtr() != nullptr)
            m_DepthTexture = GetRenderBufferManager().GetTempBuffer(-1, -1, kDepthFormatMin24bits_Stencil, kFormatDepthAuto, kFormatNone,
                RenderBufferManager::Textures::Flags(IsRenderingToScalableBuffer() ? uint32_t(RenderBufferManager::Textures::kTempFlagDynamicScale) : 0u));
        if (m_DepthTexture != nullptr)
        {
            m_DepthTexture->SetName("Camera DepthTexture");
            m_DepthTexture->SetFilterMode(0);
            RenderTexture::SetActive(m_DepthTexture);
            if (GfxDevice* device = GetGfxDevice())
                device->Clear(GfxClearFlags(kGfxClearColor | kGfxClearDepthStencil), ColorRGBAf(1, 1, 1, 1), 1.0f, 0);
            SetupRender(*passContext, ExtractCameraRenderingParams(), 0);
            ExecuteCommandBuffers(kBeforeDepthTexture);
            if (results.IsCulled())
                if (SharedRendererScene* scene = results.GetOrCreateSharedRendererScene())
                    RenderSceneDepthPass(*scene, ShaderReplaceData(), false, *passContext);
            if (GfxDevice* device = GetGfxDevice())
                device->SetUserBackfaceMode(false);
            SetGlobalTexture("_CameraDepthTexture", m_DepthTexture);
            SetGlobalTexture("_LastCameraDepthTexture", m_DepthTexture);
            ExecuteCommandBuffers(kAfterDepthTexture);
        }
    }
    if ((mode & kDepthTexDepthNormalsBit) != 0)
    {
        // The depth-normals pass needs the graphics settings' depth-normals
        // shader and the replacement pass, neither of which exists here.
        GpuProfileScope scope(s_UpdateDepthNormalsTextureMarker);
    }
    if (GfxDevice* device = GetGfxDevice())
    {
        const GfxDeviceRenderer renderer = device->GetRenderer();
        if (renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x)
            RenderTexture::SetActive(m_CurrentTargetTexture);
    }
}

void Camera::CleanupDepthTextures()
{
    ReleaseTemporary(m_DepthTexture);
    ReleaseTemporary(m_DepthNormalsTexture);
}

RenderTexture* Camera::GetBuiltinRenderTexture(int type) const
{
    switch (type)
    {
        case 4:
            return m_DepthNormalsTexture;
        case 3:
            return m_DepthTexture;
        case 2:
            return m_CurrentTargetTexture;
        case 1:
            return CurrentStackState() != nullptr ? RenderTexture::GetActive(0) : nullptr;
        default:
        {
            const CameraStackRenderingState* stack = CurrentStackState();
            return stack != nullptr ? stack->GetBuiltinRT(type) : nullptr;
        }
    }
}

// ---- after the loop ---------------------------------------------------------------------------------

void Camera::DoRenderPostLayers(uint32_t renderFlags, RenderCallback callback)
{
    (void)renderFlags;
    ExecuteCommandBuffers(kBeforeHaloAndLensFlares);
    RenderLensFlares();
    if (callback != nullptr)
        callback();
    ExecuteCommandBuffers(kAfterHaloAndLensFlares);
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->InvokeOnRenderObjectCallbacks();
}

void Camera::RenderLensFlares()
{
    GameObject* gameObject = GetGameObjectPtr();
    const FlareLayer* layer = gameObject != nullptr ? gameObject->QueryComponent<FlareLayer>() : nullptr;
    if (layer == nullptr || !layer->GetEnabled())
        return;
    if (FlareManager* flares = GetFlareManager())
        flares->RenderFlares(GetWorldToCameraMatrix());
}

void Camera::ResolveLastTargetToCurrentTarget()
{
    RenderTexture* realTarget = GetTargetTexture();
    RenderTexture* current = m_CurrentTargetTexture;
    if (current == nullptr || current == realTarget)
        return;
    RectInt rect = RectfToRectInt(GetCameraRect(true));
    if (realTarget != nullptr && !GetGraphicsCaps().usesOpenGLTextureCoords)
        rect.y = realTarget->GetDataHeight() - rect.y - rect.height;
    RenderTexture* previous = RenderTexture::GetActive(0);
    // Bind the real target and grab its pixels into the current texture.
    if (realTarget != nullptr)
        RenderTexture::SetActive(realTarget);
    else
        RenderTexture::SetBackbufferActive();
    const int width = std::min(current->GetDataWidth(), rect.width);
    const int height = std::min(current->GetDataHeight(), rect.height);
    RenderTexture::EnsureRenderTextureIsCreated(current);
    current->GrabPixels(rect.x, rect.y, width, height);
    if (m_State.m_ClearFlags == kCameraClearNothing)
    {
        RenderTexture::SetActive(current);
        if (GfxDevice* device = GetGfxDevice())
            device->Clear(kGfxClearDepthStencil, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
    }
    RenderTexture::SetActive(previous);
}

void Camera::UpdateVelocity()
{
    const Vector3f position = GetPosition();
    const TimeManager* time = GetTimeManagerPtr();
    const float inverseDelta = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
    m_State.m_Velocity = (position - m_State.m_LastPosition) * inverseDelta;
    m_State.m_LastPosition = position;
}

void Camera::CleanupAfterRendering()
{
    if (m_RenderLoop != nullptr)
        CleanupAfterRenderLoop(*m_RenderLoop);
    CleanupDepthTextures();
    if (m_ShadowMapCache != nullptr && !m_ShadowMapCache->entries.empty())
        ClearShadowMapCache(*m_ShadowMapCache);
}

// ---- image filters ----------------------------------------------------------------------------------

void Camera::AddImageFilter(const ImageFilter& filter)
{
    int position = -1;
    if (GameObject* gameObject = GetGameObjectPtr())
    {
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
            if (&gameObject->GetComponentAtIndex(i) == filter.component)
                position = i;
    }
    m_RenderLoop->GetImageFilters().AddImageFilter(filter, position);
}

void Camera::RemoveImageFilter(const ImageFilter& filter)
{
    m_RenderLoop->GetImageFilters().RemoveImageFilter(filter);
}

bool Camera::HasImageFilters() const
{
    return m_RenderLoop->GetImageFilters().HasFilters();
}

int Camera::GetCommandBufferImageFilterCount() const
{
    return m_RenderLoop->GetImageFilters().GetCommandBufferFilterCount();
}
