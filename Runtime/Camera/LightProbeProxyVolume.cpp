/*
 * Holds the settings, space conversions and published record of a volume whose textures the
 * proxy-volume manager fills. On an update the manager settles the box and resolution, blends if
 * needed, then calls GetRenderData to pack textures, bounds and matrix into a sample. Rendering
 * gets that sample in two steps: a look-up turns a renderer into a list position or -1, and
 * GetLightProbeProxyVolumeSample turns that into a sample, invalid where nothing matches. Blending
 * and rendering both take the box from GetProbeAABB, so probes and texel centres agree. The
 * hierarchy walks measure the renderers that use a volume.
 */
#include "Runtime/Camera/LightProbeProxyVolume.h"

#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/LightProbeProxyVolumeManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/LightProbesManager.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Transform/Transform.h"

#include <cmath>
#include <limits>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(LightProbeProxyVolume)
ZELTO_REGISTER_CLASS(LightProbeProxyVolume, "LightProbeProxyVolume", "", 259, kTypeIsSealed)

LightProbeProxyVolume::LightProbeProxyVolume(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}

// Frees both texture pairs through a static call, so no manager instance has to exist at this
// point. Each call covers two slots, so naming the first slot of each pair reaches all four.
LightProbeProxyVolume::~LightProbeProxyVolume()
{
    LightProbeProxyVolumeManager::FreeVolumeTextureSet(*this, kCombined0);
    LightProbeProxyVolumeManager::FreeVolumeTextureSet(*this, kRealtime0);
}

void LightProbeProxyVolume::Reset()
{
    Super::Reset();
    m_BoundingBoxMode = kAutomaticLocal;
    m_ResolutionMode = kResolutionAutomatic;
    m_RefreshMode = kRefreshAutomatic;
    m_QualityMode = 0;
    m_ResolutionX = m_ResolutionY = m_ResolutionZ = 1;
    m_ProbeDensity = 1.0f;
    // An infinite size means "not set yet": ValidateBoundingBoxSettings looks for exactly this
    // value before it fits a custom box to the hierarchy.
    m_BoundingBoxSize = Vector3f::infinityVec;
    m_BoundingBoxOrigin = Vector3f(0, 0, 0);
    m_ProbePositionMode = kCellCorner;
    // The textures, stored resolution and bounds are left as they are; the flag makes the next
    // update of an enabled context blend with the new settings.
    m_Dirty = true;
}

void LightProbeProxyVolume::AddToManager()
{
    if (LightProbeProxyVolumeManager* manager = GetLightProbeProxyVolumeManager())
        manager->Add(this);
}

void LightProbeProxyVolume::RemoveFromManager()
{
    if (LightProbeProxyVolumeManager* manager = GetLightProbeProxyVolumeManager())
        manager->Remove(this);
}

// The low bit of m_CurrentBuffer picks the same half of both pairs: with 1, the combined texture
// is slot 1 and the realtime texture slot 3.
Texture3D* LightProbeProxyVolume::GetCombinedTexture() const
{
    return m_VolumeTextures[kCombined0 + (m_CurrentBuffer & 1u)];
}

Texture3D* LightProbeProxyVolume::GetRealtimeTexture() const
{
    return m_VolumeTextures[kRealtime0 + (m_CurrentBuffer & 1u)];
}

// Worked example: a stored extent of 4 with 5 probes grows to 4 * 5 / 4 = 5. The box then spans -5
// to 5 in cells of width 2, whose centres are -4, -2, 0, 2 and 4, so the outer probes sit on the
// stored box's faces.
AABB LightProbeProxyVolume::GetProbeAABB() const
{
    Vector3f extents = m_ProbeBox.GetExtent();
    if (m_ProbePositionMode == kCellCorner)
    {
        float* axes[3] = {&extents.x, &extents.y, &extents.z};
        for (int a = 0; a < 3; ++a)
        {
            const uint32_t n = m_Resolution[a];
            // With a single probe the factor would divide by zero; the axis keeps its extent and
            // the probe sits in the middle.
            if (n > 1)
                *axes[a] *= float(n) / float(n - 1);
        }
    }
    return AABB(m_ProbeBox.GetCenter(), extents);
}

namespace
{
    Transform* VolumeTransform(const LightProbeProxyVolume& volume)
    {
        GameObject* gameObject = volume.GetGameObjectPtr();
        return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    }
}

bool LightProbeProxyVolume::GetLocalToWorldMatrix(Matrix4x4f& out) const
{
    // Written before the mode check because UpdateBoundingBox ignores the return value and uses
    // the matrix in world mode too.
    out = Matrix4x4f::identity;
    if (m_BoundingBoxMode != kAutomaticLocal && m_BoundingBoxMode != kCustom)
        return false;
    // Without a transform the matrix stays identity, yet the result is still true: the return
    // value reports the mode, not whether a transform was found.
    if (Transform* transform = VolumeTransform(*this))
        out = transform->GetLocalToWorldMatrix();
    if (m_BoundingBoxMode == kCustom)
    {
        Matrix4x4f origin;
        origin.SetTranslate(m_BoundingBoxOrigin);
        // The origin is multiplied on the right, so it moves a point within the volume's local
        // space before the transform's rotation and scale apply.
        out = out * origin;
    }
    return true;
}

Matrix4x4f LightProbeProxyVolume::GetWorldToLocalMatrix() const
{
    Transform* transform = VolumeTransform(*this);
    const Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrix() : Matrix4x4f::identity;
    if (m_BoundingBoxMode != kCustom)
        return worldToLocal;
    // The inverse of the placement (local-to-world, then the origin), so a
    // probe's world position maps back onto its place in the box.
    Matrix4x4f origin;
    // Undoes the steps in reverse order. With an origin of (2, 0, 0), a box point (1, 0, 0) is
    // placed at local (3, 0, 0); the transform's inverse returns it to 3 and this translation to
    // 1.
    origin.SetTranslate(-m_BoundingBoxOrigin);
    return origin * worldToLocal;
}

// Overwrites the stored settings rather than a working copy. Once the size is finite the early
// return is taken, so the custom box is fitted once and does not follow later changes in the
// hierarchy.
void LightProbeProxyVolume::ValidateBoundingBoxSettings()
{
    if (m_BoundingBoxMode != kCustom || m_BoundingBoxSize != Vector3f::infinityVec)
        return;
    Transform* transform = VolumeTransform(*this);
    if (transform == nullptr)
        return;
    MinMaxAABB box;
    LightProbeProxyVolumeUtils::ComputeLocalAABBOnHierarchy(*transform, transform->GetWorldToLocalMatrix(), box);
    m_BoundingBoxSize = box.GetExtent() * 2.0f;
    // The centre goes into the origin because the manager builds a custom box around zero and lets
    // the matrices add the offset.
    m_BoundingBoxOrigin = box.GetCenter();
}

// Call after the volume's update, since blending switches the current buffer and this reads the
// textures of that buffer.
void LightProbeProxyVolume::GetRenderData(LightProbeProxyVolumeSample& out) const
{
    const Texture3D* combined = GetCombinedTexture();
    if (combined == nullptr)
    {
        out.Invalidate();
        return;
    }
    const Texture3D* realtime = GetRealtimeTexture();
    out.combinedTexture = combined->GetTextureID();
    // A volume without realtime textures is still valid; the default 3D texture fills the slot.
    out.realtimeTexture = realtime != nullptr ? realtime->GetTextureID() : builtintex::GetDefaultTexture(kTexDim3D);
    // The width counts four texels for each probe along x, so a resolution of 8 gives 1 / 32, not
    // 1 / 8.
    out.texelSizeX = 1.0f / float(combined->GetDataWidth());
    // The grown box: its cell centres are where the probes were placed, so
    // the shaders' texel centres land on them.
    const AABB box = GetProbeAABB();
    out.boundsCenter = box.GetCenter();
    out.boundsExtents = box.GetExtent();
    out.worldToLocal = GetWorldToLocalMatrix();
    out.useLocalSpace = m_BoundingBoxMode == kAutomaticLocal || m_BoundingBoxMode == kCustom;
    out.highQuality = m_QualityMode == 1;
    out.invalid = false;
}

bool LightProbeProxyVolume::HasHardwareSupport()
{
    static const GfxDeviceRenderer kSupportedRenderers[] = {kGfxRendererD3D11, kGfxRendererD3D12, kGfxRendererOpenGLCore,
                                                            kGfxRendererXboxOne, kGfxRendererPS4, kGfxRendererVulkan,
                                                            kGfxRendererMetal, kGfxRendererXboxOneD3D12, kGfxRendererSwitch};
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    bool listed = false;
    for (GfxDeviceRenderer renderer : kSupportedRenderers)
        listed = listed || device->GetRenderer() == renderer;
    return listed && GetGraphicsCaps().has3DTextures && IsFormatSupported(kFormatRGBA32_SFloat, kFormatUsageSample);
}

// ---- render data -------------------------------------------------------------------

void LightProbeProxyVolumeSample::Invalidate()
{
    combinedTexture = builtintex::GetDefaultTexture(kTexDim3D);
    realtimeTexture = combinedTexture;
    texelSizeX = 1.0f;
    boundsCenter = Vector3f(0, 0, 0);
    boundsExtents = Vector3f::infinityVec;
    worldToLocal = Matrix4x4f::identity;
    useLocalSpace = true;
    highQuality = false;
    invalid = true;
}

// Run at the start of a manager update. The flag is worked out once here, and the volumes updated
// afterwards read the same answer.
void LightProbeProxyVolumeContext::Reset()
{
    samples.clear();
    const LightProbesManager* probes = GetLightProbesManagerPtr();
    const bool hasProbes = probes != nullptr && probes->GetReadOnlySharedData() != nullptr && probes->GetReadOnlySharedData()->m_Data.GetNumProbes() > 0;
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    enabled = hasProbes && LightProbeProxyVolume::HasHardwareSupport() && settings != nullptr && settings->GetCurrentTierSettings().enableLPPV;
}

// The handle is the list position that UpdateProxyVolume stored in the volume, which is also the
// position of its sample. It is meant for the current frame only, as list changes can shift
// positions.
int32_t GetLightProbeProxyVolumeHandle(const LightProbeProxyVolumeContext& context, const LightProbeProxyVolume* volume)
{
    if (!context.enabled || volume == nullptr || !volume->IsAddedToManager())
        return -1;
    return int32_t(volume->m_VolumeIndex);
}

int32_t GetLightProbeProxyVolumeHandle(const LightProbeProxyVolumeContext& context, const Renderer& renderer)
{
    if (!context.enabled || renderer.GetRendererData().GetLightProbeUsage() != kLightProbeUsageProxyVolume)
        return -1;
    const LightProbeProxyVolume* volume = nullptr;
    if (GameObject* own = renderer.GetGameObjectPtr())
        volume = own->QueryComponent<LightProbeProxyVolume>();
    // The override is consulted only when the renderer's own game object has no volume component.
    // An own volume that is not in the manager's list still takes precedence and yields -1.
    if (volume == nullptr)
        if (GameObject* other = renderer.GetLightProbeVolumeOverride())
            volume = other->QueryComponent<LightProbeProxyVolume>();
    return GetLightProbeProxyVolumeHandle(context, volume);
}

void GetLightProbeProxyVolumeSample(const LightProbeProxyVolumeContext& context, int32_t handle, LightProbeProxyVolumeSample& out)
{
    // A handle the list does not hold (a volume added after this frame's
    // update) reads as no volume rather than past the end.
    if (handle < 0 || size_t(handle) >= context.samples.size())
    {
        out.Invalidate();
        return;
    }
    out = context.samples[size_t(handle)];
}

// ---- hierarchy walks ---------------------------------------------------------------

namespace
{
    // Calls `visit` for each renderer that uses a proxy volume, on active
    // game objects of the hierarchy, root first; stops when it returns false.
    template<class Visit>
    bool ForEachVolumeRenderer(Transform& transform, Visit& visit)
    {
        GameObject* gameObject = transform.GetGameObjectPtr();
        // Returning true skips this object and its whole subtree but lets the walk go on with its
        // siblings; false would end the walk at every level.
        if (gameObject == nullptr || !gameObject->IsActive())
            return true;
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Zelto::Component& component = gameObject->GetComponentAtIndex(i);
            if (!component.Is<Renderer>())
                continue;
            Renderer& renderer = static_cast<Renderer&>(component);
            if (renderer.GetRendererData().GetLightProbeUsage() != kLightProbeUsageProxyVolume)
                continue;
            if (!visit(renderer))
                return false;
        }
        for (int c = 0; c < transform.GetChildrenCount(); ++c)
            if (!ForEachVolumeRenderer(transform.GetChild(c), visit))
                return false;
        return true;
    }

    // The test is on the squared length, so an extent must be longer than about 0.00035. A flat
    // box such as (1, 0, 1) passes; an empty one is dropped so that it cannot stretch the result
    // to its position.
    bool HasSize(const AABB& bounds) { return SqrMagnitude(bounds.GetExtent()) > std::numeric_limits<float>::epsilon(); }
}

// Adds to whatever the box already holds, so callers pass a freshly constructed one; the fallback
// applies only if it is still invalid after the walk.
void LightProbeProxyVolumeUtils::ComputeGlobalAABBOnHierarchy(Transform& root, MinMaxAABB& box)
{
    auto visit = [&box](Renderer& renderer) {
        AABB bounds;
        renderer.GetWorldAABB(bounds);
        if (HasSize(bounds))
        {
            box.Encapsulate(bounds.GetMin());
            box.Encapsulate(bounds.GetMax());
        }
        return true;
    };
    ForEachVolumeRenderer(root, visit);
    if (!box.IsValid())
    {
        const Vector3f position = root.GetPosition();
        box = MinMaxAABB(AABB(position, Vector3f(0.5f, 0.5f, 0.5f)));
    }
}

void LightProbeProxyVolumeUtils::ComputeLocalAABBOnHierarchy(Transform& root, const Matrix4x4f& worldToLocal, MinMaxAABB& box)
{
    auto visit = [&box, &worldToLocal](Renderer& renderer) {
        const SharedRendererData& data = renderer.GetTransformInfoAndUpdateSlow();
        if (!HasSize(data.localAABB))
            return true;
        // Goes from the renderer's local space directly to the volume's. Taking the world box in
        // between would enlarge the result for rotated renderers.
        const Matrix4x4f toVolume = worldToLocal * renderer.GetLocalToWorldMatrix();
        const Vector3f lo = data.localAABB.GetMin(), hi = data.localAABB.GetMax();
        // The three bits of the counter choose low or high for x, y and z: corner 5 (binary 101)
        // is high x, low y, high z. Under rotation each of the eight corners can become an
        // extreme, so two would not do.
        for (int corner = 0; corner < 8; ++corner)
            box.Encapsulate(toVolume.MultiplyPoint3(Vector3f(corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z)));
        return true;
    };
    ForEachVolumeRenderer(root, visit);
    if (!box.IsValid())
        box = MinMaxAABB(AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)));
}

int32_t LightProbeProxyVolumeUtils::FindTetrahedronIndex(Transform& root)
{
    int32_t hint = -1;
    auto visit = [&hint](Renderer& renderer) {
        hint = renderer.GetLightProbeTetHint();
        // Returning false ends the walk at the first match. The value is only a starting point for
        // the tetrahedron search.
        return false;
    };
    ForEachVolumeRenderer(root, visit);
    return hint;
}
