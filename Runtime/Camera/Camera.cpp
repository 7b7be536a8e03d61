/*
 * Holds a camera's settings and keeps them consistent, and decides which surfaces it draws to and
 * which pixel rectangle it covers. Setters write into one settings block, mark it dirty and
 * recompute what depends on the value, such as the aspect or the physical lens parameters. A
 * change of depth, or a change between having a target and having none, takes the camera out of
 * the render manager and puts it back. While rendering, the current target texture may differ from
 * the stored one. A list of constructed cameras lets the destruction hooks for textures and
 * surfaces reach each camera that still refers to them.
 */
#include "Runtime/Camera/Camera.h"

#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/Shadows/CameraShadowCulling.h"
#include "Runtime/Camera/Shadows/ShadowMapRendering.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/NameConversion/AllowNameConversions.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Camera)
ZELTO_REGISTER_CLASS(Camera, "Camera", "", 20, kTypeIsSealed | kTypeHasInitializeClass | kTypeHasCleanupClass)

namespace
{
    // Every constructed camera; created with the first camera, freed by the
    // class clean-up once no camera is left.
    dynamic_array<Camera*>* s_AllCamera = nullptr;

    // Creates the list on first use, so even a plain read through GetAllCameras allocates it. Code
    // that must not bring it back after class clean-up tests s_AllCamera directly instead.
    dynamic_array<Camera*>& AllCameras()
    {
        if (s_AllCamera == nullptr)
            s_AllCamera = ZELTO_NEW(dynamic_array<Camera*>, kMemManager)(kMemManager);
        return *s_AllCamera;
    }

    // Null both when no render manager exists and when no camera is current; the hooks below turn
    // either case into false or an empty rectangle.
    Camera* CurrentCamera()
    {
        RenderManager* manager = GetRenderManagerPtr();
        return manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    }

    // The pool's "camera size" (-1 widths) is the current camera's pixel
    // rectangle.
    bool CurrentCameraPixelViewport(RectInt& viewport)
    {
        Camera* camera = CurrentCamera();
        if (camera == nullptr)
            return false;
        // Asks for the scaled rectangle, so a target under dynamic resolution reports the size in
        // use and not its full allocation.
        viewport = camera->GetScreenViewportRectInt(true);
        return true;
    }

    Rectf CurrentCameraRect()
    {
        Camera* camera = CurrentCamera();
        return camera != nullptr ? camera->GetRenderRectangle() : Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    }

    bool IsCurrentCameraRendering()
    {
        Camera* camera = CurrentCamera();
        return camera != nullptr && camera->IsCurrentlyRendering();
    }

    // The camera hooks of the render-target environment, installed by the
    // class initialisation beside whatever other floors installed.
    void InstallRenderTargetHooks(bool install)
    {
        // Read, change, write back: only the camera's own hooks are altered, so those installed by
        // others in the same environment survive both install and removal.
        RenderTargetEnvironment environment = GetRenderTargetEnvironment();
        Camera::FillRenderTargetHooks(environment, install);
        SetRenderTargetEnvironment(environment);
    }

    RectInt RoundRect(const Rectf& rect) { return RectfToRectInt(rect); }

    // The rectangle cut to `bounds`: the origin raised to the bounds' origin,
    // the size cut at their far edges, never below 0.
    Rectf ClampRect(const Rectf& rect, const Rectf& bounds)
    {
        // Works on edges, not sizes. A rectangle at x -10 of width 50 in bounds 0 to 30 gives x0 =
        // 0 and x1 = min(40, 30) = 30, so width 30. One starting at 50 keeps x0 = 50 while x1 is
        // 30, and the negative difference becomes width 0.
        const float x0 = std::max(rect.x, bounds.x);
        const float y0 = std::max(rect.y, bounds.y);
        const float x1 = std::min(rect.x + rect.width, bounds.x + bounds.width);
        const float y1 = std::min(rect.y + rect.height, bounds.y + bounds.height);
        return Rectf(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
    }
}

// ---- the settings block ------------------------------------------------------------------------

Camera::CopiableState::CopiableState()
{
    // These values are repeated in Reset below; a changed default has to be changed in both
    // places, or a reset camera will differ from a new one.
    m_SensorSize = Vector2f(36.0f, 24.0f);
    m_LensShift = Vector2f(0.0f, 0.0f);
    m_FocalLength = 50.0f;
    m_GateFitMode = kGateFitHorizontal;
    m_WorldToCameraMatrix.SetIdentity();
    m_ProjectionMatrix.SetIdentity();
    m_WorldToClipMatrix.SetIdentity();
    m_SkyboxProjectionMatrix.SetIdentity();
    m_FieldOfView = 60.0f;
    m_NonXRFieldOfView = 0.0f;
    for (int eye = 0; eye < 2; ++eye)
    {
        m_StereoViewMatrices[eye].SetIdentity();
        m_StereoProjectionMatrices[eye].SetIdentity();
        m_StereoWorldToClipMatrices[eye].SetIdentity();
    }
    m_CullingMatrix.SetIdentity();
    m_TargetColorBufferCount = 1;
    for (int i = 0; i < kMaxTargetColorBuffers; ++i)
        m_TargetBufferTextures[i] = nullptr;
    m_TargetDisplay = 0;
    m_TargetEye = 3;
    m_ReplacementTag = core::string(kMemCamera);
    m_ClearFlags = kCameraClearSkybox;
    m_BackGroundColor = ColorRGBAf(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_CullingMask = BitField(0xFFFFFFFFu);
    m_EventMask = 0xFFFFFFFFu;
    m_Depth = 0.0f;
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_LastPosition = Vector3f(0.0f, 0.0f, 0.0f);
    m_OrthographicSize = 5.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_RenderingPath = kRenderPathUseGraphicsSettings;
    for (float& distance : m_LayerCullDistances)
        distance = 0.0f;
    m_Aspect = 1.0f;
    m_OpaqueSortMode = 0;
    m_TransparencySortMode = 0;
    m_TransparencySortAxis = Vector3f(0.0f, 0.0f, 1.0f);
    // The settings object may not exist yet when a camera is constructed; the mode 0 and the z
    // axis set just above then stand.
    if (const GraphicsSettings* settings = GetGraphicsSettingsPtr())
    {
        m_TransparencySortMode = settings->GetTransparencySortMode();
        m_TransparencySortAxis = settings->GetTransparencySortAxis();
    }
    m_UseGraphicsSettingsTransparencySort = true;
    m_DepthTextureMode = 0;
    m_DirtyProjectionMatrix = true;
    m_DirtySkyboxProjectionMatrix = true;
    m_ImplicitWorldToCameraMatrix = true;
    m_projectionMatrixMode = kProjectionMatrixModeImplicit;
    m_ImplicitSkyboxProjectionMatrix = true;
    m_StereoViewMatrixMode = 0;
    m_ImplicitStereoProjectionMatrices = true;
    m_ImplicitCullingMatrix = true;
    m_ImplicitAspect = true;
    m_Orthographic = false;
    m_OcclusionCulling = true;
    m_LayerCullSpherical = false;
    m_HDR = true;
    m_UsingHDR = false;
    m_AllowMSAA = true;
    m_AllowDynamicResolution = false;
    m_ForceIntoRT = false;
    m_DeferredFlag = false;
    m_StereoSeparation = 0.022f;
    m_StereoConvergence = 10.0f;
    m_CameraType = kCameraTypeGame;
    m_OverrideSceneCullingMask = 0;
    m_Scene = nullptr;
}

// Restores only the fields listed here. Others keep their values, among them the event mask, the
// layer cull distances, the culling matrix and the stereo settings. The target texture is cleared
// in the block alone, without going through SetTargetTexture.
void Camera::CopiableState::Reset()
{
    m_SensorSize = Vector2f(36.0f, 24.0f);
    m_LensShift = Vector2f(0.0f, 0.0f);
    m_FocalLength = 50.0f;
    m_GateFitMode = kGateFitHorizontal;
    m_FieldOfView = 60.0f;
    m_NonXRFieldOfView = 0.0f;
    m_TargetTexture = PPtr<RenderTexture>();
    m_TargetDisplay = 0;
    m_TargetEye = 3;
    m_ClearFlags = kCameraClearSkybox;
    m_BackGroundColor = ColorRGBAf(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_CullingMask = BitField(0xFFFFFFFFu);
    m_Depth = 0.0f;
    m_OrthographicSize = 5.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_RenderingPath = kRenderPathUseGraphicsSettings;
    m_Aspect = 1.0f;
    m_OpaqueSortMode = 0;
    m_TransparencySortMode = 0;
    m_TransparencySortAxis = Vector3f(0.0f, 0.0f, 1.0f);
    if (const GraphicsSettings* settings = GetGraphicsSettingsPtr())
    {
        m_TransparencySortMode = settings->GetTransparencySortMode();
        m_TransparencySortAxis = settings->GetTransparencySortAxis();
    }
    m_UseGraphicsSettingsTransparencySort = true;
    m_DirtyProjectionMatrix = true;
    m_DirtySkyboxProjectionMatrix = true;
    m_projectionMatrixMode = kProjectionMatrixModeImplicit;
    m_Orthographic = false;
    m_HDR = true;
    m_AllowMSAA = true;
    m_AllowDynamicResolution = false;
    m_ForceIntoRT = false;
    m_Scene = nullptr;
}

// ---- class and object life ---------------------------------------------------------------------

Camera::Camera(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode)
{
    m_PreviousViewProjectionMatrix.SetIdentity();
    m_LastUsedViewProjectionMatrix.SetIdentity();
    m_NonJitteredProjectionMatrix.SetIdentity();
    m_RenderLoop = CreateRenderLoop(*this);
    m_RenderEvents = ZELTO_NEW(RenderEventsContext, kMemCamera)(kMemCamera, kRenderCameraEventCount);
    m_ShadowMapCache = CreateShadowMapCache();
    // The list holds plain pointers and owns nothing, so each camera has to take itself out again,
    // in MainThreadCleanup or at the latest in the destructor.
    AllCameras().push_back(this);
}

Camera::~Camera()
{
    // A camera destroyed without its main-thread clean-up (a loading thread
    // gave up on it) must still leave the list.
    if (s_AllCamera != nullptr)
    {
        // After a normal MainThreadCleanup the camera is already gone from the list and the search
        // simply finds nothing. Removal fills the gap from the back, so the list's order means
        // nothing.
        auto it = std::find(s_AllCamera->begin(), s_AllCamera->end(), this);
        if (it != s_AllCamera->end())
            s_AllCamera->erase_swap_back(it);
    }
    DeleteRenderLoop(m_RenderLoop);
    m_RenderLoop = nullptr;
    // The cached shadow maps are cleared before the cache object that holds them is destroyed.
    if (m_ShadowMapCache != nullptr)
        ClearShadowMapCache(*m_ShadowMapCache);
    DestroyShadowMapCache(m_ShadowMapCache);
    m_ShadowMapCache = nullptr;
    ZELTO_DELETE(m_RenderEvents, kMemCamera);
}

// Touches only the five camera hooks and leaves the other members of the environment as they were.
// Passing false sets those five to null, so users of the environment have to test a hook before
// calling it.
void Camera::FillRenderTargetHooks(RenderTargetEnvironment& environment, bool install)
{
    environment.onRenderTextureDestroyed = install ? &Camera::OnRenderTextureDestroyed : nullptr;
    environment.onRenderSurfaceDestroyed = install ? &Camera::OnRenderSurfaceDestroyed : nullptr;
    environment.getCurrentCameraPixelViewport = install ? &CurrentCameraPixelViewport : nullptr;
    environment.getCurrentCameraRect = install ? &CurrentCameraRect : nullptr;
    environment.isCurrentCameraRendering = install ? &IsCurrentCameraRendering : nullptr;
}

void Camera::RegisterNameConversions()
{
    RegisterAllowNameConversion("Camera", "is ortho graphic", "orthographic");
}

void Camera::InitializeClass()
{
    RegisterNameConversions();
    InstallRenderTargetHooks(true);
}

void Camera::CleanupClass()
{
    // The hooks go first, so that no destruction callback can reach the camera list once it is
    // freed.
    InstallRenderTargetHooks(false);
    // A list that still has entries is kept, because the destructors of those cameras will search
    // it later.
    if (s_AllCamera != nullptr && s_AllCamera->empty())
    {
        ZELTO_DELETE(s_AllCamera, kMemManager);
        s_AllCamera = nullptr;
    }
}

// Returns the live list, not a copy. Creating or destroying a camera while walking it changes the
// array underfoot, so a caller whose loop may do that should walk a copy, as
// OnRenderTextureDestroyed does.
const dynamic_array<Camera*>& Camera::GetAllCameras()
{
    return AllCameras();
}

// Undoes on the main thread what ties the camera to other systems: command buffers, its target's
// surfaces, the camera list, and the LOD and intermediate-renderer data stored under its instance
// ID. The base clean-up comes last, while the ID is still used above it.
void Camera::MainThreadCleanup()
{
    m_RenderEvents->RemoveAllCommandBuffers();
    if (RenderTexture* target = GetTargetTexture())
        target->Release();
    CleanupAfterRendering();
    m_CurrentTargetTexture = nullptr;
    if (s_AllCamera != nullptr)
    {
        // From here on the destruction hooks no longer visit this camera, which is why its current
        // target pointer was set to null first.
        auto it = std::find(s_AllCamera->begin(), s_AllCamera->end(), this);
        if (it != s_AllCamera->end())
            s_AllCamera->erase_swap_back(it);
    }
    if (LODGroupManager* lodGroups = GetLODGroupManagerPtr())
        lodGroups->DestroyCameraLODData(GetInstanceID());
    if (RenderManager::GetHooks().removeIntermediateRenderers != nullptr)
        RenderManager::GetHooks().removeIntermediateRenderers(GetInstanceID());
    Super::MainThreadCleanup();
}

void Camera::Reset()
{
    Super::Reset();
    m_State.Reset();
}

void Camera::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Its depth (and target) may have changed: the lists are sorted again.
    if ((mode & kDidLoadFromDisk) == 0 && IsAddedToManager())
        ReRegister();
    SetDirty();
    // An aspect set by hand is kept. An implicit one is worked out again, since the loaded
    // viewport or target may have another shape.
    if (m_State.m_ImplicitAspect)
        ResetAspect();
}

// Forces loaded or edited values into usable ranges. The order matters: the near plane is settled
// before the far plane that depends on it, and the sensor size before the lens parameters computed
// from it. The field of view is clamped last, so a value derived from the lens is covered too.
void Camera::CheckConsistency()
{
    Super::CheckConsistency();
    CopiableState& s = m_State;
    s.m_RenderingPath = std::clamp(s.m_RenderingPath, int32_t(kRenderPathUseGraphicsSettings), int32_t(kRenderPathDeferred));
    // The negated comparison is also true for NaN, which a plain "less than" would let through.
    // Orthographic cameras are exempt and may have a near plane at or behind the camera.
    if (!s.m_Orthographic && !(s.m_NearClip >= 0.01f))
        s.m_NearClip = 0.01f;
    // Keeps a gap of at least 0.01 between the planes: near 5 with far 3 gives far 5.01. NaN in
    // the far plane ends up here as well.
    if (!(s.m_FarClip >= s.m_NearClip + 0.01f))
        s.m_FarClip = s.m_NearClip + 0.01f;
    if (s.m_Orthographic)
    {
        s.m_projectionMatrixMode = kProjectionMatrixModeImplicit;
        s.m_ImplicitSkyboxProjectionMatrix = true;
    }
    else
    {
        if (s.m_projectionMatrixMode == kProjectionMatrixModePhysicalProperties)
        {
            // A sensor side of 0 or less would make the lens formulas divide by zero or turn
            // negative, so each side is held at 0.1 or more.
            s.m_SensorSize.x = std::max(s.m_SensorSize.x, 0.1f);
            s.m_SensorSize.y = std::max(s.m_SensorSize.y, 0.1f);
            if (s.m_ImplicitAspect)
                ResetAspect();
            CalculateProjectionParamsFromPhysicalProperties();
        }
        // A separate skybox projection is kept only beside an explicit projection matrix; in the
        // other modes it returns to the implicit one.
        if (s.m_projectionMatrixMode != kProjectionMatrixModeExplicit)
            s.m_ImplicitSkyboxProjectionMatrix = true;
    }
    // NaN and out-of-range values both end inside the range.
    s.m_FieldOfView = std::isnan(s.m_FieldOfView) ? 60.0f : std::clamp(s.m_FieldOfView, 0.00001f, 179.0f);
    SetDirty();
}

// ---- registration with the render manager ------------------------------------------------------

void Camera::AddToManager()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->AddCamera(this);
    // The target or the screen may have changed size while the camera was out of the manager, so
    // an implicit aspect is refreshed on entry.
    if (m_State.m_ImplicitAspect)
        ResetAspect();
    // Starts motion afresh from the present position. Otherwise the distance moved while the
    // camera was unregistered would show up as a sudden velocity.
    m_State.m_LastPosition = GetPosition();
    m_State.m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    InitializePreviousViewProjectionMatrix();
}

void Camera::RemoveFromManager()
{
    // Drops the intermediate renderers queued for this camera. The hook is optional and is skipped
    // when nobody installed it.
    if (RenderManager::GetHooks().clearIntermediateRenderers != nullptr)
        RenderManager::GetHooks().clearIntermediateRenderers(GetInstanceID());
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCamera(this);
}

// Makes the manager file the camera again by its present depth and target. It is more than a
// re-sort: leaving clears the queued intermediate renderers, and entering zeroes the velocity and
// restarts the previous view-projection matrix. Avoid calling it when nothing relevant changed.
void Camera::ReRegister()
{
    RemoveFromManager();
    AddToManager();
}

// ---- setters -------------------------------------------------------------------------------------

void Camera::SetNear(float value)
{
    // Stored without a range check, as in SetFar. A bad pair of planes is corrected by
    // CheckConsistency or, until that runs, turned down by IsValidToRender.
    m_State.m_NearClip = value;
    SetDirty();
}

void Camera::SetFar(float value)
{
    m_State.m_FarClip = value;
    SetDirty();
}

void Camera::SetOrthographicSize(float value)
{
    m_State.m_OrthographicSize = value;
    SetDirty();
}

// A real change drops an explicit or physical projection back to the implicit one. Setting the
// value it already has returns early and leaves such a projection in place.
void Camera::SetOrthographic(bool value)
{
    if (m_State.m_Orthographic == value)
        return;
    m_State.m_projectionMatrixMode = kProjectionMatrixModeImplicit;
    m_State.m_Orthographic = value;
    SetDirty();
}

// NaN leaves the old angle in place; other values are clamped below 180 degrees, where the tangent
// of the half angle would run off to infinity.
void Camera::SetVerticalFieldOfView(float degrees)
{
    // No XR device dictates the field of view in this build.
    m_State.m_FieldOfView = std::isnan(degrees) ? m_State.m_FieldOfView : std::clamp(degrees, 0.00001f, 179.0f);
    SetDirty();
    if (GetUsePhysicalProperties())
    {
        // Solves the lens equation for the focal length, so lens and angle agree. With a sensor 24
        // high and 60 degrees, 12 / tan(30 degrees) gives about 20.8. The factor 0.017453292 turns
        // degrees into radians.
        m_State.m_FocalLength = m_State.m_SensorSize.y * 0.5f / std::tan(m_State.m_FieldOfView * 0.017453292f * 0.5f);
        CalculateGateFitParams();
    }
}

// Fixes the aspect by hand. With the implicit flag off, later changes of viewport or target leave
// it alone until ResetAspect is called.
void Camera::SetAspect(float aspect)
{
    m_State.m_Aspect = aspect;
    SetDirty();
    m_State.m_ImplicitAspect = false;
    if (GetUsePhysicalProperties())
        CalculateGateFitParams();
}

// Takes the aspect from the pixel rectangle and makes it implicit again. A 1920 by 1080 target
// gives about 1.78, and a viewport over its left half, 960 by 1080, about 0.89. Internal callers
// test the implicit flag first, since calling this outright would discard an aspect set by hand.
void Camera::ResetAspect()
{
    const Rectf rect = GetCameraRect(true);
    // An empty rectangle, such as when no screen size is known yet, gives 1 instead of a division
    // by zero.
    m_State.m_Aspect = rect.height != 0.0f ? rect.width / rect.height : 1.0f;
    SetDirty();
    m_State.m_ImplicitAspect = true;
    if (GetUsePhysicalProperties())
        CalculateGateFitParams();
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    // The rectangle is stored as given, even when it reaches outside 0 to 1. GetCameraRect does
    // the cutting, so reading the setting back returns what was set.
    if (m_State.m_NormalizedViewPortRect != rect)
        m_State.m_NormalizedViewPortRect = rect;
    // The aspect comes before the lens parameters below, which should see the new viewport's
    // shape.
    if (m_State.m_ImplicitAspect)
        ResetAspect();
    if (GetUsePhysicalProperties())
        CalculateProjectionParamsFromPhysicalProperties();
}

void Camera::SetDepth(float depth)
{
    m_State.m_Depth = depth;
    // An inactive or disabled camera only stores the depth; it is filed by that depth when it is
    // next added to the manager.
    if (IsActive() && GetEnabled())
        ReRegister();
}

void Camera::SetUsePhysicalProperties(bool physical)
{
    // The mode has to be set before the parameters are computed. Switching off always leads to the
    // implicit mode, so an explicit projection matrix is not brought back.
    m_State.m_projectionMatrixMode = physical ? kProjectionMatrixModePhysicalProperties : kProjectionMatrixModeImplicit;
    if (physical)
        CalculateProjectionParamsFromPhysicalProperties();
    SetDirty();
}

void Camera::SetSensorSize(const Vector2f& size)
{
    m_State.m_SensorSize = size;
    if (GetUsePhysicalProperties())
        CalculateProjectionParamsFromPhysicalProperties();
    SetDirty();
}

void Camera::SetLensShift(const Vector2f& shift)
{
    m_State.m_LensShift = shift;
    // A shift moves the image without changing sensor size or focal length, so only the gate-fit
    // part is recomputed.
    if (GetUsePhysicalProperties())
        CalculateGateFitParams();
    SetDirty();
}

void Camera::SetGateFit(int mode)
{
    m_State.m_GateFitMode = mode;
    if (GetUsePhysicalProperties())
        CalculateGateFitParams();
    SetDirty();
}

void Camera::SetFocalLength(float focalLength)
{
    if (m_State.m_FocalLength == focalLength)
        return;
    m_State.m_FocalLength = focalLength;
    if (GetUsePhysicalProperties())
        CalculateProjectionParamsFromPhysicalProperties();
}

// Gives the path that can really be used, not the one asked for. Forward is the fallback for each
// unmet requirement, so callers never get the "use graphics settings" value back.
int Camera::CalculateRenderingPath() const
{
    int path = m_State.m_RenderingPath;
    if (path == kRenderPathUseGraphicsSettings)
    {
        const GraphicsSettings* settings = GetGraphicsSettingsPtr();
        path = settings != nullptr ? settings->GetCurrentTierSettings().renderingPath : int(kRenderPathForward);
    }
    if (path == kRenderPathVertex || path == kRenderPathForward)
        return path;
    // The deferred paths need the device's loop for them, a perspective
    // camera and a near plane that is not oblique.
    const GraphicsCaps& caps = GetGraphicsCaps();
    if ((path == kRenderPathPrePass && !caps.hasPrePassRenderLoop) || (path == kRenderPathDeferred && !caps.hasDeferredRenderLoop))
        return kRenderPathForward;
    // Catches values that are none of the known paths, which could come from the tier settings as
    // well as from the camera.
    if (path != kRenderPathPrePass && path != kRenderPathDeferred)
        return kRenderPathForward;
    if (m_State.m_Orthographic || IsObliqueProjection(GetProjectionMatrix()))
        return kRenderPathForward;
    return path;
}

float Camera::GetStereoSeparation() const
{
    return m_State.m_StereoSeparation;
}

// An override of 0 counts as "not set" and is replaced by the fixed default, so the result is
// never 0.
uint64_t Camera::GetSceneCullingMask() const
{
    // Scenes carry no culling mask of their own in this build.
    return m_State.m_OverrideSceneCullingMask != 0 ? m_State.m_OverrideSceneCullingMask : 0x8000000000000000ull;
}

// Looks the shader up by ID on each call and checks its class, so a shader that was destroyed, or
// an ID naming some other object, gives null.
Shader* Camera::GetReplacementShader() const
{
    Object* object = InstanceIDToObject(m_State.m_ReplacementShader.GetInstanceID());
    return object != nullptr && object->Is<Shader>() ? static_cast<Shader*>(object) : nullptr;
}

Transform* Camera::GetTransformPtr() const
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

bool Camera::CalculateCanDoShadows() const
{
    return ShouldUseShadows();
}

Vector3f Camera::GetPosition() const
{
    const Transform* transform = GetTransformPtr();
    return transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

bool Camera::GetStereoEnabled() const
{
    // Stereo needs an XR device or a stereoscopic screen; this build has neither.
    return false;
}

bool Camera::GetStereoSingleCullEnabled() const
{
    return false;
}

// ---- targets ---------------------------------------------------------------------------------------

RenderTexture* Camera::ResolveRenderTexture(int32_t instanceID)
{
    // Stored data may name an object of another class: it is no target.
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->Is<RenderTexture>() ? static_cast<RenderTexture*>(object) : nullptr;
}

// The setting holds an ID, not a pointer. After the texture is destroyed this returns null
// although the stored ID may still be non-zero, which the destruction hooks use to recognise it.
RenderTexture* Camera::GetTargetTexture() const
{
    return ResolveRenderTexture(m_State.m_TargetTexture.GetInstanceID());
}

// Slot 0 stands for all buffers given through SetTargetBuffers; back-buffer handles have no
// texture there and do not count as a target.
bool Camera::HasAnyTarget() const
{
    return GetTargetTexture() != nullptr || m_State.m_TargetBufferTextures[0] != nullptr;
}

// Call this after SetTargetTexture, which clears the second target. Only the ID is kept, and
// ApplyRenderTexture checks at each use whether the texture still exists and fits.
void Camera::SetSecondTargetTexture(RenderTexture* texture)
{
    m_SecondTargetTextureID = texture != nullptr ? texture->GetInstanceID() : 0;
}

void Camera::SetTargetTexture(RenderTexture* texture)
{
    m_SecondTargetTextureID = 0;
    RenderSurfaceHandle color;
    RenderSurfaceHandle depth;
    if (texture != nullptr)
    {
        // The surfaces must exist before their handles are read, as a texture not yet created has
        // none to give.
        RenderTexture::EnsureRenderTextureIsCreated(texture);
        color = texture->GetColorSurfaceHandle();
        depth = texture->GetDepthSurfaceHandle();
    }
    else if (GfxDevice* device = GetGfxDevice())
    {
        color = device->GetBackBufferColorSurface();
        depth = device->GetBackBufferDepthSurface();
    }
    RenderTexture* textures[1] = {texture};
    SetTargetTextureBuffers(texture, 1, &color, depth, textures);
    // Set after the call and outside its early returns, so the depth override in
    // ApplyRenderTexture ends even if the buffers turn out unchanged.
    m_ExplicitTargetBuffers = false;
}

void Camera::SetTargetBuffers(int count, const RenderSurfaceHandle* colors, RenderSurfaceHandle depth, RenderTexture** textures)
{
    SetTargetTextureBuffers(nullptr, count, colors, depth, textures);
    m_ExplicitTargetBuffers = true;
}

void Camera::SetTargetTextureBuffers(RenderTexture* texture, int count, const RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                     RenderTexture** textures)
{
    // Bounds the count to the fixed arrays. ApplyRenderTexture relies on this when it copies the
    // stored slots into arrays of the same size.
    count = std::clamp(count, 0, int(kMaxTargetColorBuffers));
    CopiableState& s = m_State;
    const int32_t textureID = texture != nullptr ? texture->GetInstanceID() : 0;
    // Setting the same texture again does nothing. Two null textures both have ID 0, though, and
    // may still stand for different explicit buffers, so in that case the handles are compared
    // too.
    if (textureID == s.m_TargetTexture.GetInstanceID())
    {
        if (texture != nullptr)
            return;
        bool same = count == s.m_TargetColorBufferCount && depth == s.m_TargetDepthBuffer;
        for (int i = 0; same && i < count; ++i)
            same = std::memcmp(&colors[i], &s.m_TargetColorBuffers[i], sizeof(RenderSurfaceHandle)) == 0;
        if (same)
            return;
    }

    const bool added = IsAddedToManager();
    RenderManager* manager = GetRenderManagerPtr();
    const bool isCurrent = manager != nullptr && manager->GetCurrentCameraPtr() == this;
    // Has to be read before the assignments below, which overwrite the very fields HasAnyTarget
    // looks at.
    const bool hadTarget = HasAnyTarget();

    s.m_TargetTexture = PPtr<RenderTexture>(texture);
    m_CurrentTargetTexture = texture;
    // Runs over the whole array and not just to count, so slots left from a larger earlier set do
    // not keep handles to old surfaces.
    for (int i = 0; i < kMaxTargetColorBuffers; ++i)
    {
        s.m_TargetColorBuffers[i] = i < count ? colors[i] : RenderSurfaceHandle();
        s.m_TargetBufferTextures[i] = i < count && textures != nullptr ? textures[i] : nullptr;
    }
    s.m_TargetColorBufferCount = count;
    s.m_TargetDepthBuffer = depth;
    // Only now does the pixel rectangle follow the new target, so this cannot move above the
    // assignments.
    if (s.m_ImplicitAspect)
        ResetAspect();

    // An unregistered camera needs no re-listing; the manager sees its target when it is added.
    if (!added)
        return;
    const bool hasTarget = texture != nullptr || s.m_TargetBufferTextures[0] != nullptr;
    // Going from texture A to texture B keeps the camera in the off-screen list, so nothing is
    // re-filed. Going from a texture to none fails the hasTarget test and re-registers, as does
    // gaining a first target while the camera is idle.
    if ((m_IsCurrentlyRendering || isCurrent || hadTarget || m_IsStandaloneRendering) && hasTarget)
    {
        // A camera stack being rendered takes the new target; the lists
        // stay as they are (camera stacks update their own state).
        return;
    }
    // A target decides between the on-screen and off-screen lists.
    ReRegister();
}

// Binds the camera's surfaces as the active render target. A current target texture wins;
// otherwise the stored buffers are used, with the back buffer filling in for missing handles. The
// result says whether colour slot 0 is the back buffer.
bool Camera::ApplyRenderTexture()
{
    const CopiableState& s = m_State;
    RenderSurfaceHandle colors[kMaxTargetColorBuffers];
    RenderTexture* textures[kMaxTargetColorBuffers] = {};
    RenderSurfaceHandle depth;
    int count = 1;
    GfxDevice* device = GetGfxDevice();
    if (m_CurrentTargetTexture != nullptr)
    {
        colors[0] = m_CurrentTargetTexture->GetColorSurfaceHandle();
        depth = m_CurrentTargetTexture->GetDepthSurfaceHandle();
        textures[0] = m_CurrentTargetTexture;
        // The second target only beside the camera's own target texture (not
        // a stack's or a temporary one), while it matches it.
        RenderTexture* second = m_SecondTargetTextureID != 0 && m_CurrentTargetTexture == GetTargetTexture()
                                    ? ResolveRenderTexture(m_SecondTargetTextureID) : nullptr;
        if (second != nullptr && second != m_CurrentTargetTexture && second->GetDataWidth() == m_CurrentTargetTexture->GetDataWidth() &&
            second->GetDataHeight() == m_CurrentTargetTexture->GetDataHeight() && RenderTexture::EnsureRenderTextureIsCreated(second) != nullptr)
        {
            colors[1] = second->GetColorSurfaceHandle();
            textures[1] = second;
            count = 2;
        }
    }
    else
    {
        // At least one slot is bound even after SetTargetBuffers was given a count of 0; its
        // invalid handle is then replaced by the back buffer's.
        count = std::max(1, s.m_TargetColorBufferCount);
        for (int i = 0; i < count; ++i)
        {
            colors[i] = s.m_TargetColorBuffers[i];
            textures[i] = s.m_TargetBufferTextures[i];
        }
        if (!colors[0].IsValid() && device != nullptr)
            colors[0] = device->GetBackBufferColorSurface();
        depth = s.m_TargetDepthBuffer;
        if (!depth.IsValid() && device != nullptr)
            depth = device->GetBackBufferDepthSurface();
        // Records what is now bound. GetRenderRectangle compares against this slot to tell the
        // camera's own buffers from a temporary target. It stays null when drawing to the back
        // buffer.
        m_CurrentTargetTexture = s.m_TargetBufferTextures[0];
    }
    // Explicit buffers keep exactly the depth they were given, even an invalid handle, instead of
    // the texture's or back buffer's depth chosen above.
    if (m_ExplicitTargetBuffers)
        depth = s.m_TargetDepthBuffer;
    RenderTexture::SetActive(count, colors, depth, textures, 0, -1, 0, RenderTexture::kSetActiveNone);
    return colors[0].IsValid() && colors[0].object->backBuffer;
}

void Camera::OnRenderTextureDestroyed(RenderTexture* texture)
{
    if (s_AllCamera == nullptr || texture == nullptr)
        return;
    // Walk a copy: re-listing a camera never changes this list, but a
    // log handler could in principle create or destroy cameras.
    dynamic_array<Camera*> cameras(*s_AllCamera, kMemTempAlloc);
    for (Camera* camera : cameras)
    {
        if (camera->m_State.m_TargetTexture.GetInstanceID() != texture->GetInstanceID())
            continue;
        // Besides dropping the texture, this moves a registered camera from the off-screen to the
        // on-screen list, so it draws to the back buffer from then on.
        camera->SetTargetTexture(nullptr);
        if (camera->GetEnabled())
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, camera->GetInstanceID(),
                                       "Releasing render texture that is set as Camera.targetTexture!");
    }
}

// Clears handles to a surface that is going away, whether it came from SetTargetBuffers or from
// the target texture. The stored texture ID is left alone here; OnRenderTextureDestroyed deals
// with that.
void Camera::OnRenderSurfaceDestroyed(RenderSurfaceBase* surface, RenderTexture* texture)
{
    if (s_AllCamera == nullptr)
        return;
    for (Camera* camera : *s_AllCamera)
    {
        CopiableState& s = camera->m_State;
        // The null test matters: empty slots hold a null object, so without it a call that passes
        // only a texture would match each camera with an unused slot.
        bool explicitBuffer = surface != nullptr && s.m_TargetDepthBuffer.object == surface;
        for (int i = 0; i < s.m_TargetColorBufferCount && !explicitBuffer; ++i)
            explicitBuffer = surface != nullptr && s.m_TargetColorBuffers[i].object == surface;
        const bool targetTexture = texture != nullptr && s.m_TargetTexture.GetInstanceID() == texture->GetInstanceID();
        if (explicitBuffer || targetTexture)
        {
            for (int i = 0; i < kMaxTargetColorBuffers; ++i)
            {
                s.m_TargetColorBuffers[i] = RenderSurfaceHandle();
                s.m_TargetBufferTextures[i] = nullptr;
            }
            // One empty slot is the state of a new camera, which ApplyRenderTexture resolves to
            // the back buffer.
            s.m_TargetColorBufferCount = 1;
            s.m_TargetDepthBuffer = RenderSurfaceHandle();
        }
        // This is a plain pointer and would dangle, so it is cleared even for a camera that only
        // borrowed the texture and did not match above.
        if (texture != nullptr && camera->m_CurrentTargetTexture == texture)
            camera->m_CurrentTargetTexture = nullptr;
        if (explicitBuffer && camera->GetTargetTexture() == nullptr && camera->GetEnabled())
        {
            GameObject* gameObject = camera->GetGameObjectPtr();
            DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, camera->GetInstanceID(),
                "Releasing a render texture which is being used as a camera target (via Camera.SetTargetBuffers) for camera with name '%s'.",
                gameObject != nullptr ? gameObject->GetName() : "");
        }
    }
}

// ---- pixel rectangles --------------------------------------------------------------------------------

Rectf Camera::GetCameraTargetRect(bool stereoLookup, bool scaled) const
{
    (void)stereoLookup;  // no XR device: no eye texture size
    // The size comes from the first source that has one: the target texture, an explicit colour
    // surface, the back buffer, then the screen-size hook. The origin is 0 in each case.
    if (const RenderTexture* target = GetTargetTexture())
        return scaled ? Rectf(0.0f, 0.0f, float(target->GetScaledWidth()), float(target->GetScaledHeight()))
                      : Rectf(0.0f, 0.0f, float(target->GetDataWidth()), float(target->GetDataHeight()));
    const RenderSurfaceBase* first = GetRealRenderSurface(m_State.m_TargetColorBuffers[0].object);
    if (first != nullptr && !first->backBuffer)
    {
        if (scaled && (first->flags & kSurfaceCreateDynamicallyScalable) != 0)
        {
            const ScalableBufferManager& scaler = ScalableBufferManager::GetInstance();
            // Rounded up, so a partly covered pixel still counts: 1001 wide at a factor of 0.5
            // gives 501.
            return Rectf(0.0f, 0.0f, std::ceil(first->width * scaler.GetWidthScaleFactor()),
                         std::ceil(first->height * scaler.GetHeightScaleFactor()));
        }
        return Rectf(0.0f, 0.0f, float(first->width), float(first->height));
    }
    // A back buffer that does not know its size yet reports 0 and falls through to the screen
    // size.
    if (first != nullptr && first->width != 0 && first->height != 0)
        return Rectf(0.0f, 0.0f, float(first->width), float(first->height));
    int width = 0;
    int height = 0;
    // Without the hook the result is an empty rectangle, which ResetAspect turns into an aspect of
    // 1.
    if (GetRenderTargetEnvironment().getScreenSize != nullptr)
        GetRenderTargetEnvironment().getScreenSize(width, height);
    return Rectf(0.0f, 0.0f, float(width), float(height));
}

// Scales the normalised viewport to pixels, then cuts it to the target. On 1920 by 1080, a
// viewport with x 0.5 and width 1 becomes 960 to 2880 and is cut to a width of 960.
Rectf Camera::GetCameraRect(bool scaled) const
{
    const Rectf target = GetCameraTargetRect(GetStereoEnabled(), scaled);
    const Rectf& v = m_State.m_NormalizedViewPortRect;
    const Rectf rect(target.x + v.x * target.width, target.y + v.y * target.height, v.width * target.width, v.height * target.height);
    return ClampRect(rect, target);
}

RectInt Camera::GetScreenViewportRectInt(bool scaled) const
{
    return RoundRect(GetCameraRect(scaled));
}

Rectf Camera::GetRenderRectangle() const
{
    const RenderTexture* current = m_CurrentTargetTexture;
    // A current target that is neither the camera's own texture nor its first explicit buffer is a
    // stack's or temporary one. It is drawn over its whole scaled size, and the camera's viewport
    // is not applied.
    if (current != nullptr && current != m_State.m_TargetBufferTextures[0] &&
        current->GetInstanceID() != m_State.m_TargetTexture.GetInstanceID())
        return Rectf(0.0f, 0.0f, float(current->GetScaledWidth()), float(current->GetScaledHeight()));
    return GetCameraRect(true);
}

// Follows the surface that will be drawn to: the bound texture decides first, then the explicit
// colour or else depth surface. Only when there is none do the camera's own setting and the
// device's support count.
bool Camera::IsRenderingToScalableBuffer() const
{
    if (m_CurrentTargetTexture != nullptr)
        return m_CurrentTargetTexture->GetUseDynamicScale();
    const RenderSurfaceBase* surface = GetRealRenderSurface(m_State.m_TargetColorBuffers[0].object);
    if (surface == nullptr)
        surface = GetRealRenderSurface(m_State.m_TargetDepthBuffer.object);
    if (surface != nullptr)
        return (surface->flags & kSurfaceCreateDynamicallyScalable) != 0;
    return m_State.m_AllowDynamicResolution && GetGraphicsCaps().hasDynamicResolution;
}

// Tells whether the settings can give a picture at all, without changing them. Most tests are
// written as negated comparisons, so NaN fails them instead of slipping through.
bool Camera::IsValidToRender() const
{
    const CopiableState& s = m_State;
    const Rectf& v = s.m_NormalizedViewPortRect;
    if (!(v.width > 0.00001f) || !(v.height > 0.00001f))
        return false;
    // Rejects a viewport that lies wholly outside the target; one that overlaps it partly passes
    // and is cut later by GetCameraRect.
    if (v.x >= 1.0f || v.x + v.width <= 0.0f || v.y >= 1.0f || v.y + v.height <= 0.0f)
        return false;
    if (!(s.m_FarClip > s.m_NearClip))
        return false;
    if (!s.m_Orthographic)
    {
        // A perspective projection divides by depth, so its near plane must lie in front of the
        // camera. An orthographic one has no such limit.
        if (!(s.m_NearClip > 0.0f))
            return false;
        // Only the magnitude is tested, here and for the orthographic size, so negative values
        // pass while those near 0, which would flatten the view to nothing, do not.
        if (!(std::fabs(s.m_FieldOfView) >= 0.000001f))
            return false;
    }
    else if (!(std::fabs(s.m_OrthographicSize) >= 0.000001f))
    {
        return false;
    }
    return true;
}
