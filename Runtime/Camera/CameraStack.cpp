#include "Runtime/Camera/CameraStack.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/QualitySettings.h"

#include <algorithm>

namespace
{
    bool TierUsesHDR()
    {
        const GraphicsSettings* settings = GetGraphicsSettingsPtr();
        return settings != nullptr && settings->GetCurrentTierSettings().useHDR;
    }

    bool IsDeferredPath(int path) { return path == kRenderPathPrePass || path == kRenderPathDeferred; }

    Camera* Resolve(const PPtr<Camera>& camera)
    {
        Object* object = InstanceIDToObject(camera.GetInstanceID());
        return object != nullptr && object->Is<Camera>() ? static_cast<Camera*>(object) : nullptr;
    }

    bool IsBackBufferSurface(const RenderSurfaceHandle& handle)
    {
        const RenderSurfaceBase* surface = GetRealRenderSurface(handle.object);
        return surface != nullptr && surface->backBuffer;
    }

    void ReleaseTemp(RenderTexture*& texture)
    {
        if (texture == nullptr)
            return;
        if (GetRenderBufferManagerPtr() != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(texture);
        texture = nullptr;
    }
}

bool CameraTargetsAndRect::operator==(const CameraTargetsAndRect& other) const
{
    if (reserved != other.reserved || stereo != other.stereo)
        return false;
    if (viewport.x != other.viewport.x || viewport.y != other.viewport.y || viewport.width != other.viewport.width ||
        viewport.height != other.viewport.height)
        return false;
    if (targetTexture != other.targetTexture || depthSurface != other.depthSurface)
        return false;
    for (int i = 0; i < 8; ++i)
        if (colorSurfaces[i] != other.colorSurfaces[i])
            return false;
    return true;
}

void GetTargetsFromCamera(const Camera& camera, CameraTargetsAndRect& out)
{
    out = CameraTargetsAndRect();
    out.viewport = camera.GetNormalizedViewportRect();
    out.targetTexture = camera.GetTargetTexture();
    const int count = std::min(camera.GetTargetColorBufferCount(), int(Camera::kMaxTargetColorBuffers));
    for (int i = 0; i < count; ++i)
    {
        out.colorSurfaces[i] = camera.GetTargetColorBuffer(i);
        if (out.colorSurfaces[i].IsValid() && !IsBackBufferSurface(out.colorSurfaces[i]))
            ++out.colorTargetCount;
    }
    out.depthSurface = camera.GetTargetDepthBuffer();
    out.stereo = camera.GetStereoEnabled();
    out.singlePassMode = camera.GetSinglePassStereo();
}

int CalculateDesiredAntiAliasingForStack()
{
    if (!GetGraphicsCaps().hasMultisampling)
        return 1;
    const QualitySettings* quality = GetQualitySettingsPtr();
    const int samples = quality != nullptr ? quality->GetCurrent().antiAliasing : 0;
    return std::clamp(samples, 1, 8);
}

GraphicsFormat GetColorGraphicsFormat(bool hdr, bool deferred, bool skipFallbacks)
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    GfxDevice* device = GetGfxDevice();
    const bool gles2 = device != nullptr && device->GetRenderer() == kGfxRendererOpenGLES20;
    if (settings != nullptr && settings->GetCurrentTierSettings().useHDR && hdr && !(gles2 && deferred))
    {
        if (settings->GetCurrentTierSettings().hdrMode == 2 && IsFormatSupported(kFormatRG11B10_UFloat, kFormatUsageRender))
            return kFormatRG11B10_UFloat;
        if (IsFormatSupported(kFormatRGBA16_SFloat, kFormatUsageRender))
            return kFormatRGBA16_SFloat;
    }
    if (!skipFallbacks)
    {
        if (IsFormatSupported(kFormatRGB10A2_UNorm, kFormatUsageRender))
            return kFormatRGB10A2_UNorm;
        if (IsFormatSupported(kFormatBGR10A2_UNorm, kFormatUsageRender))
            return kFormatBGR10A2_UNorm;
    }
    // No XR device: the device's default format of kind 0.
    return GraphicsFormat(GetGraphicsCaps().GetGraphicsFormat(0, int32_t(Texture::GetActiveColorSpace())));
}

void FindCameraStacks(const dynamic_array<int32_t>& cameras, CameraStacks& stacks)
{
    stacks.clear();
    dynamic_array<Camera*> live(kMemTempAlloc);
    for (int32_t id : cameras)
    {
        Object* object = InstanceIDToObject(id);
        Camera* camera = object != nullptr && object->Is<Camera>() ? static_cast<Camera*>(object) : nullptr;
        if (camera != nullptr && camera->GetEnabled())
            live.push_back(camera);
    }
    CameraTargetsAndRect previous;
    for (size_t i = 0; i < live.size(); ++i)
    {
        Camera& camera = *live[i];
        CameraTargetsAndRect targets;
        GetTargetsFromCamera(camera, targets);
        if (i == 0 || targets != previous)
        {
            stacks.push_back(CameraStack());
            // A stack's camera list lives as long as the list of stacks
            // (for the render manager, one frame): under the same label.
            stacks.back().cameras.set_memory_label(stacks.get_memory_label());
        }
        previous = targets;
        CameraStack& stack = stacks.back();
        stack.cameras.push_back(PPtr<Camera>(&camera));
        stack.intermediateRequested |= camera.HasImageFilters() || camera.GetForceIntoRT();
        stack.filterCountPositive |= camera.GetCommandBufferImageFilterCount() > 0;
        stack.hdr |= camera.GetHDR();
        stack.msaa |= camera.GetAllowMSAA();
        stack.dynamicResolution |= camera.GetAllowDynamicResolution() && GetGraphicsCaps().hasDynamicResolution;
        stack.commandBuffers |= camera.GetRenderEvents().GetCommandBufferCount() > 0;
        stack.deferred |= IsDeferredPath(camera.CalculateRenderingPath());
        stack.targets = targets;
    }
    const bool tierHDR = TierUsesHDR();
    for (CameraStack& stack : stacks)
    {
        if (stack.deferred || CalculateDesiredAntiAliasingForStack() <= 1)
            stack.msaa = false;
        if (!tierHDR)
            stack.hdr = false;
    }
}

// ---- the state of one stack ---------------------------------------------------------------------------

CameraStackRenderingState::~CameraStackRenderingState()
{
    ReleaseResources();
}

void CameraStackRenderingState::BeginRenderingStack(const CameraStack& stack, bool firstStack)
{
    m_IntermediateRequested = stack.intermediateRequested;
    m_FilterCountPositive = stack.filterCountPositive;
    m_HDR = stack.hdr;
    m_Deferred = stack.deferred;
    m_MSAA = stack.msaa;
    m_DynamicResolution = stack.dynamicResolution;
    m_Targets = stack.targets;
    m_CommandBuffers = stack.commandBuffers;
    m_FirstStack = firstStack;
    m_FirstCamera = stack.cameras.empty() ? nullptr : Resolve(stack.cameras.front());
    m_LastCamera = stack.cameras.empty() ? nullptr : Resolve(stack.cameras.back());
    // Eye cameras: a last camera aimed at one eye (no XR device here, so
    // no camera targets an eye in practice).
    m_LastLeftEyeCamera = m_LastCamera != nullptr && m_LastCamera->GetTargetEye() == 1 ? m_LastCamera : nullptr;
    m_LastRightEyeCamera = m_LastCamera != nullptr && m_LastCamera->GetTargetEye() == 2 ? m_LastCamera : nullptr;
    m_TargetType = CalculateCameraTargetType(stack.cameras);
}

void CameraStackRenderingState::BeginRenderingOneCamera(Camera& camera)
{
    m_FirstStack = true;
    m_IntermediateRequested = camera.HasImageFilters() || camera.GetForceIntoRT();
    m_FilterCountPositive = camera.GetCommandBufferImageFilterCount() > 0;
    m_HDR = camera.GetHDR() && TierUsesHDR();
    m_Deferred = IsDeferredPath(camera.CalculateRenderingPath());
    m_MSAA = !m_Deferred && camera.GetAllowMSAA() && CalculateDesiredAntiAliasingForStack() > 1;
    m_DynamicResolution = camera.GetAllowDynamicResolution() && GetGraphicsCaps().hasDynamicResolution;
    m_CommandBuffers = camera.GetRenderEvents().GetCommandBufferCount() > 0;
    GetTargetsFromCamera(camera, m_Targets);
    m_CurrentCamera = m_FirstCamera = m_LastCamera = &camera;
    dynamic_array<PPtr<Camera> > one(kMemTempAlloc);
    one.push_back(PPtr<Camera>(&camera));
    m_TargetType = CalculateCameraTargetType(one);
    camera.SetCurrentTargetTexture(GetTargetTexture());
}

int CameraStackRenderingState::CalculateCameraTargetType(const dynamic_array<PPtr<Camera> >& cameras) const
{
    if (m_Targets.stereo)
        return CalculateStereoCameraTargetType(cameras);
    if (RenderTexture* target = m_Targets.targetTexture)
    {
        if (m_FilterCountPositive)
            return kCameraTargetIntermediate;
        const GraphicsFormat format = target->GetColorFormat();
        if (!IsIEEE754Format(format) && m_HDR && !IsDepthFormat(format))
            return kCameraTargetIntermediate;
        if (m_Deferred && target->GetRenderTextureDesc().antiAliasing > 1)
            return kCameraTargetIntermediate;
        return kCameraTargetOwn;
    }
    if (!m_Deferred && m_Targets.colorTargetCount > 0)
        return kCameraTargetOwn;
    if (!m_IntermediateRequested && !m_Deferred && !m_HDR && !m_DynamicResolution && (m_MSAA || CalculateDesiredAntiAliasingForStack() == 1))
        return kCameraTargetBackBuffer;
    return kCameraTargetIntermediate;
}

int CameraStackRenderingState::CalculateStereoCameraTargetType(const dynamic_array<PPtr<Camera> >& cameras) const
{
    // Without an XR device there is no eye texture: per-eye intermediates.
    (void)cameras;
    return kCameraTargetStereoIntermediate;
}

RenderTextureDesc CameraStackRenderingState::GetCameraStackTempTextureDesc() const
{
    RenderTextureDesc desc;
    desc.width = -1;
    desc.height = -1;
    desc.antiAliasing = m_MSAA ? CalculateDesiredAntiAliasingForStack() : 1;
    desc.volumeDepth = 1;
    desc.mipCount = -1;
    desc.colorFormat = GetColorGraphicsFormat(m_HDR, m_Deferred, true);
    desc.stencilFormat = kFormatNone;
    desc.depthFormat = kDepthFormatMin24bits_Stencil;
    desc.dimension = kTexDim2D;
    desc.shadowSamplingMode = 2;
    desc.vrUsage = kVRTextureUsageNone;
    // 134: sRGB as the format says, no generated mips, vertical flip allowed.
    desc.flags = 134u | (IsRenderingToScalableBuffer() ? uint32_t(kRTFlagDynamicScale) : 0u);
    desc.memoryless = kRTMemorylessNone;
    return desc;
}

bool CameraStackRenderingState::IsRenderingToScalableBuffer() const
{
    if (m_Targets.targetTexture != nullptr)
        return m_Targets.targetTexture->GetUseDynamicScale();
    for (const RenderSurfaceHandle* handle : {&m_Targets.colorSurfaces[0], &m_Targets.depthSurface})
        if (const RenderSurfaceBase* surface = GetRealRenderSurface(handle->object))
            return (surface->flags & kSurfaceCreateDynamicallyScalable) != 0;
    return m_DynamicResolution;
}

RenderTexture* CameraStackRenderingState::GetTargetTexture()
{
    switch (m_TargetType)
    {
        case kCameraTargetIntermediate:
        case kCameraTargetStereoIntermediate:
        case kCameraTargetStereoEyeArray:
            if (m_StackTexture == nullptr && GetRenderBufferManagerPtr() != nullptr)
                m_StackTexture = GetRenderBufferManager().GetTempBuffer(GetCameraStackTempTextureDesc());
            return m_StackTexture;
        case kCameraTargetOwn:
            return m_Targets.targetTexture;
        default:
            return nullptr;
    }
}

RenderTexture* CameraStackRenderingState::GetImageEffectTexture(bool flag)
{
    switch (m_TargetType)
    {
        case kCameraTargetBackBuffer:
            return nullptr;
        case kCameraTargetOwn:
            if (m_Targets.targetTexture != nullptr)
                return m_Targets.targetTexture;
            if (m_CurrentCamera != nullptr && m_CurrentCamera != m_LastCamera)
                return m_CurrentCamera->GetState().m_TargetBufferTextures[0];
            return nullptr;
        case kCameraTargetStereoIntermediate:
        case kCameraTargetStereoEyeTexture:
        case kCameraTargetStereoEyeArray:
            return GetStereoImageEffectTexture(flag);
        default:
            if (!flag && m_CurrentCamera != nullptr && m_CurrentCamera == m_LastCamera)
                return m_LastCamera->GetTargetTexture();
            return GetTargetTexture();
    }
}

RenderTexture* CameraStackRenderingState::GetStereoImageEffectTexture(bool flag)
{
    switch (m_TargetType)
    {
        case kCameraTargetStereoEyeArray:
            return GetTargetTexture();
        case kCameraTargetStereoEyeTexture:
            return nullptr;  // no XR eye texture
        case kCameraTargetStereoIntermediate:
            if (flag || (m_CurrentCamera != m_LastLeftEyeCamera && m_CurrentCamera != m_LastRightEyeCamera && m_CurrentCamera != m_LastCamera))
                return GetTargetTexture();
            return nullptr;
        default:
            ErrorStringMsg("Unknown camera stack stereo target type: %d.", m_TargetType);
            return nullptr;
    }
}

RenderTexture* CameraStackRenderingState::GetAfterFinalCameraTarget()
{
    if (m_TargetType == kCameraTargetBackBuffer)
        return nullptr;
    if (m_TargetType >= kCameraTargetStereoIntermediate)
        return nullptr;  // the XR eye texture; none here
    return m_CurrentCamera != nullptr ? m_CurrentCamera->GetTargetTexture() : nullptr;
}

RenderTexture* CameraStackRenderingState::GetBuiltinRT(int type) const
{
    if (type == 1)
        return RenderTexture::GetActive(0);
    return type >= 0 && type < kBuiltinTextureCount ? m_BuiltinTextures[type] : nullptr;
}

RenderTexture* CameraStackRenderingState::GetOrCreateBuiltinRT(int type, int width, int height, DepthBufferFormat depthFormat,
                                                                GraphicsFormat colorFormat, uint32_t flags, int vrUsage, int antiAliasing)
{
    if (type == 1)
        return RenderTexture::GetActive(0);
    if (type < 0 || type >= kBuiltinTextureCount)
        return nullptr;
    if (m_BuiltinTextures[type] != nullptr)
        return m_BuiltinTextures[type];
    if (IsRenderingToScalableBuffer())
        flags |= RenderBufferManager::Textures::kTempFlagDynamicScale;
    RenderTexture* texture = GetRenderBufferManagerPtr() != nullptr
        ? GetRenderBufferManager().GetTempBuffer(width, height, depthFormat, colorFormat, kFormatNone, RenderBufferManager::Textures::Flags(flags),
                                                 VRTextureUsage(vrUsage), antiAliasing, kRTMemorylessNone)
        : nullptr;
    if (texture == nullptr)
    {
        WarningStringMsg("Failed to create temporary builtin render texture (type %i size %ix%i color format %i depth format %i)", type, width,
                         height, int(colorFormat), int(depthFormat));
        return nullptr;
    }
    m_BuiltinTextures[type] = texture;
    return texture;
}

void CameraStackRenderingState::ReleaseResources()
{
    for (RenderTexture*& texture : m_BuiltinTextures)
        ReleaseTemp(texture);
    ReleaseTemp(m_StackTexture);
}

// ---- one camera outside the lists -----------------------------------------------------------------------

AutoScopedCameraStackRenderingState::AutoScopedCameraStackRenderingState(Camera& camera)
{
    RenderManager& manager = GetRenderManager();
    m_PreviousCamera = manager.GetCurrentCameraPtr();
    m_PreviousState = manager.GetCurrentCameraStackState();
    manager.SetCurrentCamera(&camera);
    manager.SetCurrentCameraStackState(&m_State);
    m_State.BeginRenderingOneCamera(camera);
}

AutoScopedCameraStackRenderingState::~AutoScopedCameraStackRenderingState()
{
    m_State.ReleaseResources();
    RenderManager& manager = GetRenderManager();
    manager.SetCurrentCamera(m_PreviousCamera);
    manager.SetCurrentCameraStackState(m_PreviousState);
}
