/*
 * Runs the per-frame update of the proxy volumes and fills their textures with blended light
 * probes. Update resets the shared context, then takes each listed volume through box, resolution,
 * texture allocation, blending and upload, and appends its sample at the index the volume was
 * given. The later, costly steps run only when the context is enabled and the volume is dirty,
 * refreshes every frame or has a change in realtime need. Blending is split into jobs that write
 * separate texels of the buffer just switched to, and the main thread waits for them before
 * uploading.
 */
#include "Runtime/Camera/LightProbeProxyVolumeManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cmath>

namespace
{
    LightProbeProxyVolumeManager* gLightProbeProxyVolumeManager = nullptr;

    const char* const kCombinedName = "LPPV_CombinedSHCoefficients";
    const char* const kRealtimeName = "LPPV_RealtimeSHCoefficients";

    Transform* VolumeTransform(const LightProbeProxyVolume& volume)
    {
        GameObject* gameObject = volume.GetGameObjectPtr();
        return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    }

    // Changes seen outside play, or by volumes that refresh automatically,
    // make the volume blend again.
    bool TracksChanges(const LightProbeProxyVolume& volume)
    {
        // During play a volume that refreshes every frame needs no flag, and one refreshed by
        // scripting must not blend merely because its box or the probes changed.
        return !IsWorldPlaying() || volume.m_RefreshMode == LightProbeProxyVolume::kRefreshAutomatic;
    }

    // One grid point, prepared on the main thread so that the jobs need neither the volume nor its
    // transform. The position is in world space; the four linear texel indices are for the three
    // colour channels and the occlusion, in that order.
    struct ProbeData
    {
        Vector3f position;
        uint32_t texels[4];
    };

    // The work of one job. Jobs share the context and the texture pointers without locking,
    // because the context is only an input and no two probes have a texel index in common.
    struct BlendProbesJobInput
    {
        const LightProbeContext* context = nullptr;
        int32_t hint = -1;
        dynamic_array<ProbeData> probes{kMemTempJobAlloc};
        Vector4f* combined = nullptr;
        // Null when the volume has no realtime texture; the job then skips the second blend.
        Vector4f* realtime = nullptr;
    };

    // Each colour channel's nine coefficients in the four floats the
    // shaders evaluate: (c3, c1, c2, c0 - c6).
    void WriteProbeTexels(Vector4f* texels, const uint32_t indices[4], const SphericalHarmonicsL2& sh, const Vector4f& occlusion)
    {
        for (int channel = 0; channel < 3; ++channel)
        {
            const float* c = sh.sh + channel * SphericalHarmonicsL2::kCoeffCount;
            // With nine coefficients per channel, green starts at sh[9], so its texel is (sh[12],
            // sh[10], sh[11], sh[9] - sh[15]). Coefficients 4, 5, 7 and 8 of a channel are not
            // stored.
            texels[indices[channel]] = Vector4f(c[3], c[1], c[2], c[0] - c[6]);
        }
        texels[indices[3]] = occlusion;
    }

    void BlendLightProbesJob(void* userData, unsigned index)
    {
        BlendProbesJobInput& input = static_cast<BlendProbesJobInput*>(userData)[index];
        // A local copy, so each job follows its own chain of hints and the jobs do not depend on
        // each other's order.
        int32_t hint = input.hint;
        for (const ProbeData& probe : input.probes)
        {
            LightProbeSamplingCoordinates coordinates;
            CalculateLightProbeSamplingCoordinates(*input.context, probe.position, hint, coordinates);
            // Neighbouring probes tend to lie in the same or a nearby tetrahedron, so the last one
            // found starts the next search. A negative result is not kept, which preserves the
            // last good start.
            if (coordinates.tetrahedronIndex >= 0)
                hint = coordinates.tetrahedronIndex;
            const Vector4f occlusion = CalculateLightOcclusionMask(*input.context, coordinates);
            SphericalHarmonicsL2 sh;
            CalculateLightProbeCoefficients(*input.context, coordinates, kLightProbeCoefficientBakedAndRealtime, sh);
            WriteProbeTexels(input.combined, probe.texels, sh, occlusion);
            if (input.realtime != nullptr)
            {
                // The same variable is reused, so the combined texels must be written before this
                // call. Coordinates and occlusion do not depend on the kind of coefficients and
                // serve both textures.
                CalculateLightProbeCoefficients(*input.context, coordinates, kLightProbeCoefficientRealtime, sh);
                WriteProbeTexels(input.realtime, probe.texels, sh, occlusion);
            }
        }
    }
}

LightProbeProxyVolumeManager* GetLightProbeProxyVolumeManager()
{
    return gLightProbeProxyVolumeManager;
}

LightProbeProxyVolumeManager::LightProbeProxyVolumeManager() : m_Volumes(kMemRenderer), m_Context(kMemRenderer) {}

LightProbeProxyVolumeManager::~LightProbeProxyVolumeManager() = default;

// A second call returns early, which keeps the existing list of volumes and registers the callback
// only once.
void LightProbeProxyVolumeManager::InitializeClass()
{
    if (gLightProbeProxyVolumeManager != nullptr)
        return;
    gLightProbeProxyVolumeManager = ZELTO_NEW(LightProbeProxyVolumeManager, kMemRenderer)();
    GlobalCallbacks::Get().lightProbesUpdated.Register(&OnLightProbesUpdate);
}

void LightProbeProxyVolumeManager::CleanupClass()
{
    if (gLightProbeProxyVolumeManager == nullptr)
        return;
    // Unregistered before the manager is deleted, so that no probe update can reach the list once
    // it is gone. The volumes themselves are not owned here and are not destroyed.
    GlobalCallbacks::Get().lightProbesUpdated.Unregister(&OnLightProbesUpdate);
    ZELTO_DELETE(gLightProbeProxyVolumeManager, kMemRenderer);
}

// Ignores null and duplicates. A volume listed twice would be updated twice a frame and take up
// two samples.
void LightProbeProxyVolumeManager::Add(LightProbeProxyVolume* volume)
{
    if (volume == nullptr || std::find(m_Volumes.begin(), m_Volumes.end(), volume) != m_Volumes.end())
        return;
    m_Volumes.push_back(volume);
}

// Does nothing for a volume that is not listed. Erasing can shift other volumes to new positions;
// their stored indices are rewritten by the next Update.
void LightProbeProxyVolumeManager::Remove(LightProbeProxyVolume* volume)
{
    auto it = std::find(m_Volumes.begin(), m_Volumes.end(), volume);
    if (it != m_Volumes.end())
        m_Volumes.erase(it);
}

void LightProbeProxyVolumeManager::Update()
{
    if (m_Volumes.empty())
        return;
    // Must come before the loop: it empties the samples and settles the enabled flag that
    // UpdateProxyVolume tests.
    m_Context.Reset();
    // Handles are 16-bit list positions; volumes past that many take no
    // part this frame (their renderers fall back to ordinary probes).
    const size_t count = std::min<size_t>(m_Volumes.size(), 0xFFFF);
    for (size_t i = 0; i < count; ++i)
    {
        LightProbeProxyVolume& volume = *m_Volumes[i];
        UpdateProxyVolume(volume, uint16_t(i));
        // A sample is added for each updated volume, even one without textures or in a disabled
        // context. Skipping one would shift the later samples away from their volumes' indices.
        m_Context.samples.push_back(LightProbeProxyVolumeSample());
        volume.GetRenderData(m_Context.samples.back());
    }
}

void LightProbeProxyVolumeManager::UpdateProxyVolume(LightProbeProxyVolume& volume, uint16_t index)
{
    volume.m_VolumeIndex = index;
    UpdateBoundingBox(volume);
    UpdateResolution(volume);
    // The box and resolution are kept up to date even while volumes are disabled. The dirty flag
    // stays set in that case, so a pending blend happens once the context is enabled again.
    if (!m_Context.enabled)
        return;
    // Compares having a realtime texture with needing one, so switching realtime lightmaps on or
    // off forces a pass even for a volume that is not dirty.
    const bool realtimeChanged = (volume.GetRealtimeTexture() != nullptr) != NeedsRealtimeSH();
    if (!realtimeChanged && volume.m_RefreshMode != LightProbeProxyVolume::kRefreshEveryFrame && !volume.m_Dirty)
        return;
    // The order matters: the textures must have the current resolution before the jobs write by
    // index, and the upload needs the finished data.
    ManageVolumeTextureLifetime(volume);
    BlendLightProbes(volume);
    UpdateSHCoeffsTextureData(volume);
    volume.m_Dirty = false;
}

bool LightProbeProxyVolumeManager::NeedsRealtimeSH()
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    return settings != nullptr && settings->GetGISettings().GetEnableRealtimeLightmaps();
}

void LightProbeProxyVolumeManager::UpdateBoundingBox(LightProbeProxyVolume& volume)
{
    // Comes first because it may replace an unset custom size, which is halved into an extent
    // below.
    volume.ValidateBoundingBoxSettings();
    Transform* transform = VolumeTransform(volume);
    // Starts from the previous box, so an automatic volume without a transform keeps what it had.
    AABB probeBox = volume.m_ProbeBox;
    // Centred on zero because GetLocalToWorldMatrix adds the custom origin; putting it here as
    // well would apply it twice.
    if (volume.m_BoundingBoxMode == LightProbeProxyVolume::kCustom)
        probeBox = AABB(Vector3f(0, 0, 0), volume.m_BoundingBoxSize * 0.5f);
    else if (transform != nullptr)
    {
        MinMaxAABB box;
        if (volume.m_BoundingBoxMode == LightProbeProxyVolume::kAutomaticWorld)
            LightProbeProxyVolumeUtils::ComputeGlobalAABBOnHierarchy(*transform, box);
        else
            LightProbeProxyVolumeUtils::ComputeLocalAABBOnHierarchy(*transform, transform->GetWorldToLocalMatrix(), box);
        probeBox = AABB(box);
    }
    Matrix4x4f localToWorld;
    volume.GetLocalToWorldMatrix(localToWorld);
    AABB worldBounds;
    TransformAABBSlow(probeBox, localToWorld, worldBounds);
    // The comparison is made in world space, so moving the transform marks the volume dirty even
    // when its local box has not changed.
    if (TracksChanges(volume) &&
        (worldBounds.GetCenter() != volume.m_WorldBounds.GetCenter() || worldBounds.GetExtent() != volume.m_WorldBounds.GetExtent()))
        volume.m_Dirty = true;
    volume.m_ProbeBox = probeBox;
    volume.m_WorldBounds = worldBounds;
}

// Rounds the probe count along one axis to the nearest power of two, upwards on a tie. Size 10 at
// density 1 gives n = 10 between 8 and 16; the distances are 2 and 6, so the result is 8. Size 12
// is 4 away from both and gives 16.
uint32_t LightProbeProxyVolumeManager::CalculateAutomaticResolution(float size, float density)
{
    const float d = std::min(std::max(density, 0.01f), 1.0f);
    const float scaled = d * size + 0.5f;
    // Sizes past any grid (or not numbers) take the largest power of two
    // the arithmetic holds; the stored value is clamped afterwards anyway.
    const uint32_t n = scaled >= 1073741824.0f ? 1073741824u : scaled > 0.0f ? uint32_t(scaled) : 0u;
    // Finds the smallest power of two not below n. The limit of 2^30 on n keeps the shift from
    // overflowing. A NaN fails both comparisons above and gives n = 0.
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    const uint32_t resolution = (n - p / 2 < p - n) ? p / 2 : p;
    // For n = 0, p is 1 and its half is 0, which is nearer, so the maximum is needed to keep at
    // least one probe on the axis.
    return std::max<uint32_t>(resolution, 1);
}

void LightProbeProxyVolumeManager::UpdateResolution(LightProbeProxyVolume& volume)
{
    Vector3f size = volume.m_ProbeBox.GetExtent() * 2.0f;
    // Boxes in local space are scaled to match the density, with the absolute value covering
    // mirrored axes. Only the transform's own scale is used, not its parents'. A world-mode box
    // needs no scaling.
    if (volume.m_BoundingBoxMode == LightProbeProxyVolume::kAutomaticLocal || volume.m_BoundingBoxMode == LightProbeProxyVolume::kCustom)
        if (Transform* transform = VolumeTransform(volume))
            size = Scale(size, Abs(transform->GetLocalScale()));
    uint32_t resolution[3];
    if (volume.m_ResolutionMode != LightProbeProxyVolume::kResolutionAutomatic)
    {
        // Custom counts are signed settings; raising them to 1 before the cast keeps zero and
        // negative values from becoming an empty or huge grid.
        resolution[0] = uint32_t(std::max(volume.m_ResolutionX, 1));
        resolution[1] = uint32_t(std::max(volume.m_ResolutionY, 1));
        resolution[2] = uint32_t(std::max(volume.m_ResolutionZ, 1));
    }
    else
    {
        resolution[0] = CalculateAutomaticResolution(size.x, volume.m_ProbeDensity);
        resolution[1] = CalculateAutomaticResolution(size.y, volume.m_ProbeDensity);
        resolution[2] = CalculateAutomaticResolution(size.z, volume.m_ProbeDensity);
    }
    const bool track = TracksChanges(volume);
    for (int axis = 0; axis < 3; ++axis)
    {
        if (track && resolution[axis] != volume.m_Resolution[axis])
            volume.m_Dirty = true;
        // With at most 32 probes per axis, a texture is at most 128 x 32 x 32 texels.
        volume.m_Resolution[axis] = std::min(resolution[axis], LightProbeProxyVolume::kMaxResolution);
    }
}

// Tests both buffers of a pair, and one missing or wrongly sized texture is enough to have both
// made again. The width is four times the x resolution because the four texels of a probe lie
// along x.
bool LightProbeProxyVolumeManager::ShouldReallocateVolumeTextures(const LightProbeProxyVolume& volume, int firstSlot)
{
    for (int slot = firstSlot; slot < firstSlot + 2; ++slot)
    {
        const Texture3D* texture = volume.m_VolumeTextures[slot];
        if (texture == nullptr || uint32_t(texture->GetDataWidth()) != 4 * volume.m_Resolution[0] ||
            uint32_t(texture->GetDataHeight()) != volume.m_Resolution[1] || uint32_t(texture->GetDepth()) != volume.m_Resolution[2])
            return true;
    }
    return false;
}

void LightProbeProxyVolumeManager::FreeVolumeTextureSet(LightProbeProxyVolume& volume, int firstSlot)
{
    for (int slot = firstSlot; slot < firstSlot + 2; ++slot)
    {
        if (Texture3D* texture = volume.m_VolumeTextures[slot])
            DestroySingleObject(texture);
        // Cleared even when the texture had already been destroyed elsewhere, so no stale
        // reference stays in the slot.
        volume.m_VolumeTextures[slot] = PPtr<Texture3D>();
    }
}

// Returns a texture that the caller must store in a volume slot, where FreeVolumeTextureSet later
// destroys it, or null if it cannot be created or sized.
Texture3D* LightProbeProxyVolumeManager::AllocateVolumeTexture(const LightProbeProxyVolume& volume, const char* name)
{
    Texture3D* texture = Object::Produce<Texture3D>();
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    texture->SetHideFlags(Object::HideFlags(61));
    if (!texture->InitTexture(int32_t(4 * volume.m_Resolution[0]), int32_t(volume.m_Resolution[1]), int32_t(volume.m_Resolution[2]),
                              kFormatRGBA32_SFloat, 0, -1))
    {
        // The object already exists at this point, so it has to be destroyed here; no slot refers
        // to it yet.
        DestroySingleObject(texture);
        return nullptr;
    }
    // Blends write the CPU copy again and again: it must outlive uploads.
    texture->SetIsReadable(true);
    texture->SetName(name);
    texture->SetFilterMode(1);
    texture->SetAnisoLevel(0);
    texture->SetWrapMode(1);
    texture->ApplySettings();
    return texture;
}

void LightProbeProxyVolumeManager::ManageVolumeTextureLifetime(LightProbeProxyVolume& volume)
{
    if (ShouldReallocateVolumeTextures(volume, LightProbeProxyVolume::kCombined0))
    {
        // The old pair is freed before the slots are overwritten, as the slots are what
        // FreeVolumeTextureSet uses to find the textures.
        FreeVolumeTextureSet(volume, LightProbeProxyVolume::kCombined0);
        volume.m_VolumeTextures[LightProbeProxyVolume::kCombined0] = AllocateVolumeTexture(volume, kCombinedName);
        volume.m_VolumeTextures[LightProbeProxyVolume::kCombined1] = AllocateVolumeTexture(volume, kCombinedName);
    }
    // Freeing the pair makes GetRealtimeTexture return null, which is what UpdateProxyVolume
    // compares with the need on the next update.
    if (!NeedsRealtimeSH())
        FreeVolumeTextureSet(volume, LightProbeProxyVolume::kRealtime0);
    else if (ShouldReallocateVolumeTextures(volume, LightProbeProxyVolume::kRealtime0))
    {
        FreeVolumeTextureSet(volume, LightProbeProxyVolume::kRealtime0);
        volume.m_VolumeTextures[LightProbeProxyVolume::kRealtime0] = AllocateVolumeTexture(volume, kRealtimeName);
        volume.m_VolumeTextures[LightProbeProxyVolume::kRealtime1] = AllocateVolumeTexture(volume, kRealtimeName);
    }
}

void LightProbeProxyVolumeManager::BlendLightProbes(LightProbeProxyVolume& volume)
{
    // Switches first, so the getters below return the buffer to be written and the one used by the
    // previous blend stays untouched.
    volume.m_CurrentBuffer ^= 1u;
    Texture3D* combined = volume.GetCombinedTexture();
    Texture3D* realtime = volume.GetRealtimeTexture();
    // Without its combined texture (it could not be made) there is nothing
    // to write; the render data reads as no volume.
    if (combined == nullptr || combined->GetImageData() == nullptr)
        return;

    const RenderSettings* renderSettings = GetRenderSettingsPtr();
    const LightmapSettings* lightmapSettings = GetLightmapSettingsPtr();
    LightProbeContext context;
    context.InitFromLightProbesManager(renderSettings != nullptr ? renderSettings->GetFinalAmbientProbe() : SphericalHarmonicsL2(),
                                       lightmapSettings != nullptr ? lightmapSettings->GetGISettings().m_IndirectOutputScale : 1.0f);
    Transform* transform = VolumeTransform(volume);
    // One hint serves as the start for all jobs; -1 means that no starting tetrahedron is known.
    const int32_t hint = transform != nullptr ? LightProbeProxyVolumeUtils::FindTetrahedronIndex(*transform) : -1;

    const uint32_t rx = volume.m_Resolution[0], ry = volume.m_Resolution[1], rz = volume.m_Resolution[2];
    const uint32_t probeCount = rx * ry * rz;
    // Rounds up, so a remainder of even one probe gets its own job. Each resolution is at least 1,
    // so there is at least one job.
    const uint32_t jobCount = (probeCount + kProbesPerJob - 1) / kProbesPerJob;
    dynamic_array<BlendProbesJobInput> inputs(kMemTempJobAlloc);
    inputs.resize_initialized(jobCount, BlendProbesJobInput());
    Vector4f* realtimeData = realtime != nullptr ? reinterpret_cast<Vector4f*>(realtime->GetImageData()) : nullptr;
    for (BlendProbesJobInput& input : inputs)
    {
        input.context = &context;
        input.hint = hint;
        input.combined = reinterpret_cast<Vector4f*>(combined->GetImageData());
        input.realtime = realtimeData;
        input.probes.reserve(kProbesPerJob);
    }

    const AABB box = volume.GetProbeAABB();
    // Despite its name, cell holds the size of the whole box; dividing by the resolution below
    // gives the width of one cell.
    const Vector3f minimum = box.GetMin(), cell = box.GetExtent() * 2.0f;
    Matrix4x4f localToWorld;
    const bool toWorld = volume.GetLocalToWorldMatrix(localToWorld);
    uint32_t probe = 0;
    for (uint32_t z = 0; z < rz; ++z)
        for (uint32_t y = 0; y < ry; ++y)
            for (uint32_t x = 0; x < rx; ++x, ++probe)
            {
                ProbeData data;
                // The half step puts the probe in the cell's centre. With a minimum of -5, a size
                // of 10 and 5 probes, x = 0 lands on -4 and x = 4 on 4.
                const Vector3f position(minimum.x + (float(x) + 0.5f) * cell.x / float(rx), minimum.y + (float(y) + 0.5f) * cell.y / float(ry),
                                        minimum.z + (float(z) + 0.5f) * cell.z / float(rz));
                data.position = toWorld ? localToWorld.MultiplyPoint3(position) : position;
                // Each texture row holds four blocks of rx texels side by side. For a 2 x 2 x 2
                // grid, probe (1, 1, 1) has row = 16 + 8 + 1 = 25 and texels 25, 27, 29 and 31.
                const uint32_t row = z * (4 * rx * ry) + y * (4 * rx) + x;
                for (uint32_t k = 0; k < 4; ++k)
                    data.texels[k] = row + k * rx;
                // Probes are dealt out in runs with x changing fastest, so successive probes in a
                // job are mostly neighbours and the passed-on hint stays useful.
                inputs[probe / kProbesPerJob].probes.push_back(data);
            }

    JobFence fence;
    ScheduleJobForEachInternal(fence, &BlendLightProbesJob, inputs.data(), int(jobCount));
    // The wait cannot be moved out of this method: the jobs point into the local context and
    // inputs, and the caller uploads the image data next.
    CompleteFenceInternal(fence);
}

// Uploads only the buffer just blended; the other half of each pair has not changed.
void LightProbeProxyVolumeManager::UpdateSHCoeffsTextureData(LightProbeProxyVolume& volume)
{
    if (Texture3D* combined = volume.GetCombinedTexture())
        combined->UpdateImageData(false);
    if (Texture3D* realtime = volume.GetRealtimeTexture())
        realtime->UpdateImageData(false);
}

// Only sets flags. The blending waits for the next Update, so several probe changes in between
// cost a single blend per volume.
void LightProbeProxyVolumeManager::OnLightProbesUpdate()
{
    if (gLightProbeProxyVolumeManager == nullptr)
        return;
    for (LightProbeProxyVolume* volume : gLightProbeProxyVolumeManager->m_Volumes)
        if (TracksChanges(*volume))
            volume->m_Dirty = true;
}
