// The capture side of the reflection-probe manager: a probe's faces are
// rendered by the hidden capture camera into the pooled capture texture,
// and a presented capture is copied into the probe's destination.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ReflectionProbes/CubemapGPUUtility.h"
#include "Runtime/Camera/ReflectionProbes/ReflectionProbes.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The skybox code hands the shaders no sun while a capture runs, so a
    // probe does not bake the sun disc into its reflections.
    struct ScopedDisableSun
    {
        // A counter rather than a flag, so nested scopes keep the sun off until the outermost one
        // ends.
        ScopedDisableSun() { ++Skybox::m_DisableSun; }
        ~ScopedDisableSun() { --Skybox::m_DisableSun; }
    };

    // Replaces the shadow distance for the lifetime of the object and puts the previous one back
    // on every way out of the capture. Without quality settings it does nothing.
    struct ScopedShadowDistance
    {
        explicit ScopedShadowDistance(float distance) : m_Quality(GetQualitySettingsPtr())
        {
            if (m_Quality == nullptr)
                return;
            m_Previous = m_Quality->GetShadowDistanceForRendering();
            m_Quality->SetShadowDistanceTemporarily(distance);
        }
        ~ScopedShadowDistance()
        {
            if (m_Quality != nullptr)
                m_Quality->SetShadowDistanceTemporarily(m_Previous);
        }
        QualitySettings* m_Quality;
        float m_Previous = 0.0f;
    };

    // Clamps to 0..1 and rounds to steps of 1/255: 0.5 becomes 127.5, rounds to 128 and comes back
    // as about 0.502. Alpha is forced to 1 whatever the probe's colour holds.
    ColorRGBAf QuantisedBackground(const ColorRGBAf& c)
    {
        auto q = [](float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f; };
        return ColorRGBAf(q(c.r), q(c.g), q(c.b), 1.0f);
    }

    // Returns null for a null probe, a probe without a game object, or a game object without a
    // transform.
    Transform* TransformOf(ReflectionProbe* probe)
    {
        GameObject* gameObject = probe != nullptr ? probe->GetGameObjectPtr() : nullptr;
        return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    }
}

// A null probe takes the cube path, which has its own branch for it. Types other than cube and
// quad render nothing.
void ProbeRenderer::Render(ReflectionProbe* probe, int32_t faceMask, bool useOcclusionCulling)
{
    if (captureTexture == nullptr)
        return;
    if (probe == nullptr || probe->m_Type == ReflectionProbe::kCube)
        RenderCube(probe, captureTexture, faceMask, useOcclusionCulling);
    else if (probe->m_Type == ReflectionProbe::kQuad)
        RenderQuad(probe, captureTexture, faceMask, useOcclusionCulling);
}

// Renders one flat image, so the face mask is ignored. The camera belongs to the manager and is
// shared with RenderCube, which is why the projection, clipping and clearing values are set again
// for each capture.
void ProbeRenderer::RenderQuad(ReflectionProbe* probe, RenderTexture* texture, int32_t, bool useOcclusionCulling)
{
    ReflectionProbes* manager = GetReflectionProbes();
    Transform* probeTransform = TransformOf(probe);
    if (manager == nullptr || probeTransform == nullptr)
        return;
    Camera& camera = manager->GetCamera();
    Transform* cameraTransform = camera.GetGameObjectPtr() != nullptr ? camera.GetGameObjectPtr()->QueryComponent<Transform>() : nullptr;
    // The quad's plane seen square on from its near clip: the camera looks
    // against the probe's forward axis, its up against the probe's up.
    const Matrix4x4f m = probeTransform->GetLocalToWorldMatrixNoScale();
    Vector3f scale = probeTransform->GetWorldScaleLossy();
    // The lower bound keeps the aspect division below away from zero. A scale of (4, 2) gives
    // orthographic size 2 and aspect 2.
    scale.x = std::max(scale.x, 0.01f);
    scale.y = std::max(scale.y, 0.01f);
    const Vector3f forward = m.GetAxisZ();
    const Vector3f up(m.GetColumn(1).x, m.GetColumn(1).y, m.GetColumn(1).z);
    if (cameraTransform != nullptr)
    {
        // Standing one near-clip distance out and looking back puts the near plane exactly through
        // the probe's position.
        cameraTransform->SetPosition(m.GetPosition() + forward * probe->m_NearClip);
        Quaternionf rotation = Quaternionf::identity();
        // If no rotation can be built from the two axes, the camera keeps the one it had.
        if (LookRotationToQuaternion(-forward, -up, &rotation))
            cameraTransform->SetRotation(rotation);
    }
    // Must stay in scope until StandaloneRender has returned, since its destructor restores the
    // old distance.
    ScopedShadowDistance shadows(probe->m_ShadowDistance);
    camera.SetNear(probe->m_NearClip);
    camera.SetFar(probe->m_FarClip);
    camera.SetClearFlags(int(probe->m_ClearFlags));
    camera.SetBackgroundColor(QuantisedBackground(probe->m_BackGroundColor));
    camera.SetCullingMask(probe->m_CullingMask.m_Bits);
    camera.SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    camera.SetOrthographic(true);
    camera.SetOrthographicSize(scale.y);
    camera.SetAspect(scale.x / scale.y);
    camera.SetOcclusionCulling(useOcclusionCulling);
    camera.SetTargetTexture(texture);
    camera.StandaloneRender(4, nullptr, "");
}

void ProbeRenderer::RenderCube(ReflectionProbe* probe, RenderTexture* texture, int32_t faceMask, bool useOcclusionCulling)
{
    RenderTexture* captureTexture = texture;
    ReflectionProbes* manager = GetReflectionProbes();
    if (manager == nullptr)
        return;
    // 63 has all six face bits set. With a partial mask the first argument is false, as the
    // remaining faces may hold images from earlier time slices.
    captureTexture->DiscardContents(faceMask == 63, true);
    Camera& camera = manager->GetCamera();
    Transform* cameraTransform = camera.GetGameObjectPtr() != nullptr ? camera.GetGameObjectPtr()->QueryComponent<Transform>() : nullptr;
    // The faces follow the world axes: a probe's rotation has no effect on its cube capture, only
    // its position is used.
    if (cameraTransform != nullptr)
        cameraTransform->SetRotation(Quaternionf::identity());
    // Undoes the orthographic projection a quad capture may have left on the shared camera.
    camera.SetOrthographic(false);
    camera.SetOcclusionCulling(useOcclusionCulling);
    // The camera's HDR setting follows the texture it draws into, not the probe's own flag.
    const bool hdr = IsIEEE754Format(captureTexture->GetColorFormat());
    if (camera.GetHDR() != hdr)
        camera.SetHDR(hdr);
    // Declared ahead of the branch so that it covers captures with and without a probe.
    ScopedDisableSun noSun;
    // With no probe to read settings from, the capture is taken from the world origin with clear
    // flags 1 and the current shadow distance.
    if (probe == nullptr)
    {
        if (cameraTransform != nullptr)
            cameraTransform->SetPosition(Vector3f(0, 0, 0));
        camera.SetClearFlags(1);
        camera.SetAspect(1.0f);
        camera.StandaloneRenderToCubemap(captureTexture, faceMask, nullptr, nullptr, 1, 2);
        return;
    }
    if (cameraTransform != nullptr)
        if (Transform* probeTransform = TransformOf(probe))
            cameraTransform->SetPosition(probeTransform->GetPosition());
    ScopedShadowDistance shadows(probe->m_ShadowDistance);
    camera.SetNear(probe->m_NearClip);
    camera.SetFar(probe->m_FarClip);
    camera.SetClearFlags(int(probe->m_ClearFlags));
    camera.SetBackgroundColor(QuantisedBackground(probe->m_BackGroundColor));
    camera.SetCullingMask(probe->m_CullingMask.m_Bits);
    camera.SetAspect(1.0f);
    camera.StandaloneRenderToCubemap(captureTexture, faceMask, nullptr, nullptr, 1, 2);
}

// Passes on the result of CubemapGPUConvolution; a capture with nothing to convolve gives 0.
int ProbeRenderer::Convolve(bool otherTexturePrimed, int32_t faceMask, uint32_t firstLevel, uint32_t lastLevel, bool roughnessRemap)
{
    // Glossy reflections need the mip chain; a capture without one is used
    // as it is.
    if (captureTexture == nullptr || !captureTexture->HasMipMap())
        return 0;
    return CubemapGPUConvolution(captureTexture, scratchTexture, otherTexturePrimed, faceMask, firstLevel, lastLevel, roughnessRemap);
}

// Presents a finished capture. An assigned target texture takes precedence; otherwise the probe
// draws into a texture of its own, made on the first presentation and reused afterwards.
void ReflectionProbe::UseRendererResult(ProbeRenderer* renderer)
{
    if (renderer == nullptr || renderer->captureTexture == nullptr)
        return;
    RenderTexture* destination = static_cast<RenderTexture*>(m_TargetTexture);
    if (destination != nullptr)
    {
        if (m_RealtimeTexture != nullptr)
        {
            // With a target assigned, the probe's own texture is no longer needed. The probe owns
            // that one and destroys it, but never the target.
            DestroySingleObject(m_RealtimeTexture);
            m_RealtimeTexture = nullptr;
        }
    }
    else
    {
        if (m_RealtimeTexture == nullptr)
            if (ReflectionProbes* manager = GetReflectionProbes())
                m_RealtimeTexture = manager->AllocateRenderTexture(this, ReflectionProbes::IsSmoothnessSupported());
        destination = m_RealtimeTexture;
    }
    // Serves as a copy, with the capture as both inputs. Because it draws the faces, it does not
    // need the matching width and format that the direct copy below checks for.
    if (destination != nullptr && destination->GetDimension() == kTexDimCUBE)
        CubemapGPUBlend(renderer->captureTexture, renderer->captureTexture, 1.0f, destination);
    else if (destination != nullptr)
    {
        // A quad probe's flat capture: a plain copy of the same size and
        // format (the cube blend draws cube faces).
        RenderTexture::EnsureRenderTextureIsCreated(destination);
        if (GfxDevice* device = GetGfxDevice();
            device != nullptr && destination->GetDataWidth() == renderer->captureTexture->GetDataWidth() &&
            destination->GetColorFormat() == renderer->captureTexture->GetColorFormat())
            device->CopyTexture(renderer->captureTexture->GetTextureID(), destination->GetTextureID());
    }
    // From here GetTexture may hand out the probe's own texture, and clearing the pending flag
    // lets the next unforced ScheduleRender start a new refresh.
    m_TextureValid = true;
    m_RefreshPending = false;
    m_LastRenderedFrame = int32_t(GetTimeManager().GetFrameCount());
}
