// Rendering a camera on demand: once into its own target (the stand-alone
// render, optionally with a replacement shader) or into the six faces of a
// cubemap; and the save and restore of device and render-manager state
// around both. Neither runs inside the render manager's camera stacks: each
// makes the camera a one-camera stack for its duration.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraRenderOldState.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/ScriptableRenderLoop/ScriptableRenderContext.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Transform/Transform.h"

namespace
{
    profiling::Marker s_StandaloneMarker(0, "Camera.CustomRender", 8);
    profiling::Marker s_CubemapMarker(0, "Camera.RenderToCubemap", 8);

    const ZezadoDad::FastPropertyName& CameraDepthTextureName()
    {
        static const ZezadoDad::FastPropertyName name("_CameraDepthTexture");
        return name;
    }
    const ZezadoDad::FastPropertyName& CameraDepthNormalsTextureName()
    {
        static const ZezadoDad::FastPropertyName name("_CameraDepthNormalsTexture");
        return name;
    }

    // Rows of the view rotation of each face: right, up, back.
    const Vector3f kFaceBases[6][3] = {
        {Vector3f(0, 0, -1), Vector3f(0, -1, 0), Vector3f(-1, 0, 0)},
        {Vector3f(0, 0, 1), Vector3f(0, -1, 0), Vector3f(1, 0, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, 1, 0)},
        {Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, -1)},
        {Vector3f(-1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1)},
    };

    bool RenderingDuringOnValidate()
    {
        if ((GetExecutionRestrictions() & kDisableRendering) == 0)
            return false;
        ErrorString("Camera rendering during OnValidate is not allowed.");
        return true;
    }

    ShaderPropertySheet::TextureProperty EmptyTextureValue()
    {
        ShaderPropertySheet::TextureProperty value = {};
        value.scaleOffsetIndex = -1;
        value.texelSizeIndex = -1;
        value.hdrDecodeIndex = -1;
        return value;
    }

    ShaderPropertySheet::TextureProperty ReadTextureValue(const ShaderPassContext& passContext, const ZezadoDad::FastPropertyName& name)
    {
        const ShaderPropertySheet* sheet = passContext.properties;
        const int offset = sheet != nullptr ? sheet->FindPropertyOffset(name, kShaderPropertyTexture) : -1;
        return offset >= 0 ? *sheet->GetValueAt<ShaderPropertySheet::TextureProperty>(uint32_t(offset)) : EmptyTextureValue();
    }

    void InvokeStandaloneCallbacks(Camera& camera)
    {
        if (camera.GetCameraType() == kCameraTypePreview)
            return;
        PlayerUpdateCanvases();
        GlobalCallbacks::Get().cameraStandaloneRender.Invoke(&camera);
    }

    const char* NameOf(const Camera& camera)
    {
        const GameObject* gameObject = camera.GetGameObjectPtr();
        return gameObject != nullptr ? gameObject->GetName() : "";
    }

    // Ends the frame the render began, if it began one.
    class ScopedDeviceFrame
    {
    public:
        ScopedDeviceFrame() : m_Device(GetGfxDevice())
        {
            if (m_Device != nullptr && !m_Device->IsInsideFrame())
            {
                m_Device->BeginFrame();
                m_Began = true;
            }
        }
        ~ScopedDeviceFrame()
        {
            if (m_Began && m_Device != nullptr)
                m_Device->EndFrame();
        }
        ScopedDeviceFrame(const ScopedDeviceFrame&) = delete;
        ScopedDeviceFrame& operator=(const ScopedDeviceFrame&) = delete;
        bool IsValid() const { return m_Device != nullptr && m_Device->IsValidState(); }

    private:
        GfxDevice* m_Device;
        bool m_Began = false;
    };
}

// ---- saved state ---------------------------------------------------------------------------

void StoreRenderState(CameraRenderOldState& state, ShaderPassContext& passContext)
{
    if (GfxDevice* device = GetGfxDevice())
    {
        state.viewport = device->GetViewport();
        state.scissorRect = device->GetScissorRect();
        state.scissorEnabled = device->IsScissorEnabled();
        state.sRGBWrite = device->GetSRGBWrite();
        state.viewMatrix = device->GetViewMatrix();
        state.worldMatrix = device->GetWorldMatrix();
        state.projectionMatrix = device->GetProjectionMatrix();
    }
    RenderTexture* active = RenderTexture::GetActive(0);
    state.activeRenderTextureID = active != nullptr ? active->GetInstanceID() : 0;
    RenderManager* manager = GetRenderManagerPtr();
    Camera* current = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    state.currentCameraID = current != nullptr ? current->GetInstanceID() : 0;
    state.currentStackState = manager != nullptr ? manager->GetCurrentCameraStackState() : nullptr;
    state.cameraDepthTexture = ReadTextureValue(passContext, CameraDepthTextureName());
    state.cameraDepthNormalsTexture = ReadTextureValue(passContext, CameraDepthNormalsTextureName());
}

void RestoreRenderState(const CameraRenderOldState& state, ShaderPassContext& passContext)
{
    if (RenderManager* manager = GetRenderManagerPtr())
    {
        PPtr<Camera> saved;
        saved.SetInstanceID(state.currentCameraID);
        Camera* camera = state.currentCameraID != 0 ? static_cast<Camera*>(saved) : nullptr;
        if (camera != nullptr)
        {
            manager->SetCurrentCamera(camera);
            manager->SetCurrentCameraStackState(state.currentStackState);
            camera->SetupRender(passContext, camera->ExtractCameraRenderingParams(), 0);
        }
        else
        {
            manager->SetCurrentCamera(nullptr);
            manager->SetCurrentCameraStackState(state.currentStackState);
        }
    }
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    PPtr<RenderTexture> texture;
    texture.SetInstanceID(state.activeRenderTextureID);
    RenderTexture::SetActive(state.activeRenderTextureID != 0 ? static_cast<RenderTexture*>(texture) : nullptr);
    device->SetSRGBWrite(state.sRGBWrite);
    device->SetViewport(state.viewport);
    if (state.scissorEnabled)
        device->SetScissorRect(state.scissorRect);
    else
        device->DisableScissor();
    device->SetProjectionMatrix(state.projectionMatrix);
    device->SetViewMatrix(state.viewMatrix);
    device->SetWorldMatrix(state.worldMatrix);
    SetClippingPlaneShaderProps(*device);
    if (ShaderPropertySheet* sheet = const_cast<ShaderPropertySheet*>(passContext.properties))
    {
        sheet->SetTextureProperty(CameraDepthTextureName(), state.cameraDepthTexture);
        sheet->SetTextureProperty(CameraDepthNormalsTextureName(), state.cameraDepthNormalsTexture);
    }
}

// ---- the stand-alone render ---------------------------------------------------------------------

void Camera::StandaloneRender(uint32_t renderFlags, Shader* replacementShader, const char* replacementTag)
{
    if (RenderingDuringOnValidate())
        return;
    StandaloneCustomRender(renderFlags, replacementShader, replacementTag, &DefaultPerformRenderFunction::Instance());
}

void Camera::StandaloneCustomRender(uint32_t renderFlags, Shader* replacementShader, const char* replacementTag, PerformRenderFunction* perform)
{
    GpuProfileScope marker(s_StandaloneMarker);
    if (RenderingDuringOnValidate())
        return;
    if (m_IsStandaloneRendering)
        return;
    m_IsStandaloneRendering = true;
    ShaderPassContext* passContext = GetSharedPassContext();
    RenderManager* manager = GetRenderManagerPtr();
    if (passContext == nullptr || manager == nullptr)
    {
        m_IsStandaloneRendering = false;
        return;
    }
    manager->UpdateAllRenderers();
    InvokeStandaloneCallbacks(*this);

    CameraRenderOldState oldState;
    const bool keepState = (renderFlags & kRenderFlagStandaloneNoRestore) != 0;
    if (!keepState)
        StoreRenderState(oldState, *passContext);
    {
        AutoScopedCameraStackRenderingState stack(*this);
        if (m_State.m_ImplicitAspect)
            ResetAspect();
        ScopedDeviceFrame frame;
        if (!frame.IsValid())
        {
            m_IsStandaloneRendering = false;
            return;
        }
        UpdateVelocity();
        if (ScriptableRenderContext::ShouldUseRenderPipeline())
        {
            CustomRenderWithPipeline(*passContext, nullptr, nullptr);
        }
        else
        {
            CullResults results;
            StandaloneCull(replacementShader, replacementTag, results);
            const uint32_t flags = renderFlags | (replacementShader != nullptr ? uint32_t(kRenderFlagStandalone | kRenderFlagDontSendMessages)
                                                                               : uint32_t(kRenderFlagStandalone));
            CustomRender(results, *passContext, flags, perform, nullptr, nullptr);
        }
        if (!keepState)
            RestoreRenderState(oldState, *passContext);
    }
    m_IsStandaloneRendering = false;
}

void Camera::CustomRenderWithPipeline(ShaderPassContext& passContext, CullingNodeFilter filter, void* filterUserData)
{
    if (!IsValidToRender())
        return;
    if (m_IsCurrentlyRendering)
    {
        DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, GetInstanceID(),
                                   "Attempting to render from camera '%s' that is current being used for rendering. Create a copy of the camera "
                                   "(Camera.CopyFrom) if you wish to do this.",
                                   NameOf(*this));
        return;
    }
    ScopedDeviceFrame frame;
    m_IsCurrentlyRendering = true;
    GlobalCallbacks::Get().cameraCustomRender.Invoke(*this);
    if (!IsValidToRender())
    {
        DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, 0,
                                   "After executing OnPreRender callback, camera '%s' is no longer valid to use for rendering.", NameOf(*this));
        m_IsCurrentlyRendering = false;
        return;
    }
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->UpdateAllRenderers();
    {
        ScriptableRenderContext context;
        dynamic_array<Camera*> cameras(kMemTempAlloc);
        cameras.push_back(this);
        context.ExtractAndExecuteRenderPipeline(cameras, filter, filterUserData);
    }
    if (!m_StereoRenderingInProgress)
        m_CurrentTargetTexture = GetTargetTexture();
    m_IsCurrentlyRendering = false;
    GetRenderEvents().ExecuteCommandBuffers(kAfterEverything, 0xFFFFFFFFu, passContext, nullptr, kProfilerBlocksForRenderCameraEvents);
    (void)passContext;
}

// ---- the cubemap render ----------------------------------------------------------------------------

bool Camera::StandaloneRenderToCubemap(Texture* texture, int faceMask, CullingNodeFilter filter, void* filterUserData, int supersampling, int eye)
{
    GpuProfileScope marker(s_CubemapMarker);
    if (RenderingDuringOnValidate())
        return false;
    const int32_t id = GetInstanceID();
    Cubemap* cubemap = texture != nullptr && texture->Is<Cubemap>() ? static_cast<Cubemap*>(texture) : nullptr;
    RenderTexture* cubeTarget = texture != nullptr && texture->Is<RenderTexture>() ? static_cast<RenderTexture*>(texture) : nullptr;
    GraphicsFormat faceFormat = GraphicsFormat(GetGraphicsCaps().GetGraphicsFormat(0, 3));
    if (cubemap != nullptr)
    {
        if (!cubemap->GetIsReadable())
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "Unable to render to cubemap for camera with name '%s'. Make sure it's marked as 'Readable'.",
                                       NameOf(*this));
            return false;
        }
        const GraphicsFormat format = GetGraphicsFormat(cubemap->GetTextureFormat(), kTexColorSpaceLinear);
        if (!IsFormatSupported(format, kFormatUsageReadPixels))
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, id,
                                       "Camera (%s): Unsupported texture format for ReadPixels (%s, %d). Use SystemInfo.IsFormatSupported(format, "
                                       "FormatUsage.ReadPixels) to check supported formats",
                                       NameOf(*this), GetFormatString(format).c_str(), int(cubemap->GetTextureFormat()));
            return false;
        }
    }
    else if (cubeTarget != nullptr)
    {
        if (cubeTarget->GetDimension() != kTexDimCUBE)
        {
            DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "Render texture must be a cubemap for camera with name '%s'", NameOf(*this));
            return false;
        }
        faceFormat = cubeTarget->GetColorFormat();
    }
    else
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id, "A valid cubemap texture or render texture must be provided for camera with name '%s'.",
                                   NameOf(*this));
        return false;
    }

    ScopedDeviceFrame frame;
    if (!frame.IsValid())
        return false;
    GfxDevice& device = *GetGfxDevice();
    ShaderPassContext* passContext = GetSharedPassContext();
    RenderManager* manager = GetRenderManagerPtr();
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (passContext == nullptr || manager == nullptr || pool == nullptr)
        return false;
    manager->UpdateAllRenderers();

    const int faceSize = texture->GetDataWidth();
    const int scale = supersampling < 1 ? 1 : supersampling;
    const int antiAliasing = cubeTarget != nullptr ? cubeTarget->GetRenderTextureDesc().antiAliasing : 1;
    RenderBufferManager::Textures& temporaries = pool->GetTextures();
    RenderTexture* temporary = temporaries.GetTempBuffer(faceSize * scale, faceSize * scale, DepthBufferFormat(2), faceFormat, kFormatNone,
                                                         RenderBufferManager::Textures::kTempFlagNone, kVRTextureUsageNone, antiAliasing);
    if (temporary == nullptr)
    {
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, id,
                                   "Error while rendering to cubemap for camera with name '%s'. Failed to get temporary render texture.", NameOf(*this));
        return false;
    }

    // Set-up: everything changed here is put back below.
    CameraRenderOldState oldState;
    StoreRenderState(oldState, *passContext);
    RenderTexture* oldTarget = GetTargetTexture();
    SetTargetTexture(temporary);
    {
        AutoScopedCameraStackRenderingState stack(*this);
        const int oldPath = m_State.m_RenderingPath;
        const float oldFieldOfView = m_State.m_FieldOfView;
        const float oldAspect = m_State.m_Aspect;
        const bool oldImplicitAspect = m_State.m_ImplicitAspect;
        m_State.m_FieldOfView = 90.0f;
        m_State.m_NonXRFieldOfView = 0.0f;
        m_State.m_Aspect = 1.0f;
        m_State.m_ImplicitAspect = false;
        SetDirty();
        const int path = CalculateRenderingPath();
        if (path != kRenderPathForward && path != kRenderPathDeferred)
            m_State.m_RenderingPath = kRenderPathForward;
        const bool pipeline = ScriptableRenderContext::ShouldUseRenderPipeline();
        Matrix4x4f translation = Matrix4x4f::identity;
        translation.SetTranslate(-GetPosition());
        const bool oldBackface = device.GetUserBackfaceMode();
        device.SetUserBackfaceMode(true);
        if (cubeTarget != nullptr)
            cubeTarget->DiscardContents(true, true);
        const bool stereo = GetStereoEnabled();
        const int oldType = m_State.m_CameraType;
        const bool oldStereoInProgress = m_StereoRenderingInProgress;
        if (stereo)
        {
            m_State.m_CameraType = kCameraTypeGame;
            m_StereoRenderingInProgress = false;
        }
        const bool stereoEye = eye == 0 || eye == 1;
        // Built-in keyword 31: "STEREO_CUBEMAP_RENDER_ON".
        constexpr int kStereoCubemapKeyword = 31;

        for (int face = 0; face < 6; ++face)
        {
            if ((faceMask & (1 << face)) == 0)
                continue;
            m_CurrentTargetTexture = temporary;
            if (stereoEye)
                passContext->keywords.Enable(uint32_t(kStereoCubemapKeyword));
            Matrix4x4f base = translation;
            if (stereoEye)
            {
                const Transform* transform = GetTransformPtr();
                if (transform != nullptr)
                    base.SetTRInverse(transform->GetPosition(), transform->GetRotation());
            }
            Matrix4x4f basis;
            basis.SetBasisTransposed(kFaceBases[face][0], kFaceBases[face][1], kFaceBases[face][2]);
            m_State.m_WorldToCameraMatrix = basis * base;
            m_State.m_ImplicitWorldToCameraMatrix = false;

            CullResults results;
            results.GetSceneCullParameters().nodeFilter = filter;
            results.GetSceneCullParameters().nodeFilterUserData = filterUserData;
            if (!pipeline)
                StandaloneCull(nullptr, "", results);
            UpdateVelocity();
            if (pipeline)
                CustomRenderWithPipeline(*passContext, filter, filterUserData);
            else
                CustomRender(results, *passContext, kRenderFlagStandalone | kRenderFlagSetRenderTarget, &DefaultPerformRenderFunction::Instance(),
                             nullptr, nullptr);
            temporary->DiscardContents(false, true);
            if (stereoEye)
            {
                InvokeStandaloneCallbacks(*this);
                passContext->keywords.Disable(uint32_t(kStereoCubemapKeyword));
            }

            const bool flip = device.GetInvertProjectionMatrix();
            if (cubemap != nullptr)
            {
                if (scale < 2)
                {
                    RenderTexture::SetActive(temporary);
                    cubemap->ReadPixels(face, 0, 0, faceSize, faceSize, 0, 0, flip, false);
                }
                else if (RenderTexture* reduced = temporaries.GetTempBuffer(faceSize, faceSize, kDepthFormatNone, faceFormat, kFormatNone))
                {
                    RenderTexture::SetActive(reduced);
                    ImageFilters::Blit(*passContext, temporary, reduced, -1, ImageFilters::GetBlitCopyMaterial(ImageFilters::kBlitCopy), -1,
                                       ImageFilters::kBlitSetRenderTarget, -1, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
                    cubemap->ReadPixels(face, 0, 0, faceSize, faceSize, 0, 0, flip, false);
                    temporaries.ReleaseTempBuffer(reduced);
                }
                else
                {
                    DebugStringToFileFormatted(kError, __FILE__, __LINE__, id,
                                               "Error while rendering to cubemap for camera with name '%s'. Failed to get temporary render texture.",
                                               NameOf(*this));
                }
            }
            else
            {
                RenderTexture::SetActive(cubeTarget, 0, face, 0, RenderTexture::kSetActiveDiscardColor | RenderTexture::kSetActiveDiscardDepth);
                device.IgnoreNextUnresolveOnCurrentRenderTarget();
                ImageFilters::Blit(*passContext, temporary, cubeTarget, -1, ImageFilters::GetBlitCopyMaterial(ImageFilters::kBlitCopy), -1, 0u, face,
                                   Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
            }
        }

        // Tear-down, in the order of the set-up reversed where it matters.
        if (stereo)
        {
            m_State.m_CameraType = oldType;
            m_StereoRenderingInProgress = oldStereoInProgress;
        }
        m_State.m_ImplicitWorldToCameraMatrix = true;
        m_State.m_RenderingPath = oldPath;
        m_State.m_FieldOfView = oldFieldOfView;
        m_State.m_Aspect = oldAspect;
        m_State.m_ImplicitAspect = oldImplicitAspect;
        SetDirty();
        SetTargetTexture(oldTarget);
        RestoreRenderState(oldState, *passContext);
        device.SetUserBackfaceMode(oldBackface);
        temporaries.ReleaseTempBuffer(temporary);
        if (cubemap != nullptr)
        {
            cubemap->SetStoredColorSpace(kTexColorSpaceSRGB);
            cubemap->UpdateImageData();
        }
    }
    return true;
}
