#pragma once
// LightProbeProxyVolumeManager: the per-frame work of every enabled light
// probe proxy volume (LightProbeProxyVolume.h): its box and resolution, its
// textures, the blend of the light probes into them, and this frame's
// render data in the context that rendering reads.
//
// Life: one manager, made by the render settings' class set-up
// (InitializeClass, which also listens to the light-probes-updated event)
// and destroyed by its clean-up. The render manager's renderer update calls
// Update once a frame; with no volumes it returns at once.
//
// A volume is re-blended only when it is dirty (its box or resolution
// changed while refreshing automatically, or the probes changed), when it
// refreshes every frame, or when its need of realtime coefficients changed.
// A blend fills the other texture of each double-buffered pair, so the
// textures the GPU reads this frame are never written.
//
// Ownership: the manager only lists the volumes; each volume owns its
// textures. Failures: a texture that cannot be made leaves its slot empty
// and the volume's render data invalid (objects fall back to ordinary
// probe lighting); nothing throws.
//
// Threads: main thread. BlendLightProbes fans the probes out over the job
// system, 64 to a job, each job writing its own texels of the CPU copies,
// and waits for them before it uploads.
#include "Runtime/Camera/LightProbeProxyVolume.h"

class LightProbeProxyVolumeManager
{
public:
    static constexpr int kProbesPerJob = 64;

    LightProbeProxyVolumeManager();
    ~LightProbeProxyVolumeManager();
    LightProbeProxyVolumeManager(const LightProbeProxyVolumeManager&) = delete;
    LightProbeProxyVolumeManager& operator=(const LightProbeProxyVolumeManager&) = delete;

    static void InitializeClass();
    static void CleanupClass();

    void Update();

    // A volume that joins twice or leaves without having joined changes
    // nothing.
    void Add(LightProbeProxyVolume* volume);
    void Remove(LightProbeProxyVolume* volume);
    const dynamic_array<LightProbeProxyVolume*>& GetVolumes() const { return m_Volumes; }
    const LightProbeProxyVolumeContext& GetContext() const { return m_Context; }

    // The steps of one volume's update, in the order Update runs them.
    void UpdateProxyVolume(LightProbeProxyVolume& volume, uint16_t index);
    static void UpdateBoundingBox(LightProbeProxyVolume& volume);
    static void UpdateResolution(LightProbeProxyVolume& volume);
    static void ManageVolumeTextureLifetime(LightProbeProxyVolume& volume);
    static bool ShouldReallocateVolumeTextures(const LightProbeProxyVolume& volume, int firstSlot);
    // Destroys the pair starting at `firstSlot` and clears the slots.
    static void FreeVolumeTextureSet(LightProbeProxyVolume& volume, int firstSlot);
    // A hidden 4 * rx by ry by rz volume of four 32-bit floats per texel,
    // bilinear and clamped; null when it cannot be made.
    static Texture3D* AllocateVolumeTexture(const LightProbeProxyVolume& volume, const char* name);
    static void BlendLightProbes(LightProbeProxyVolume& volume);
    static void UpdateSHCoeffsTextureData(LightProbeProxyVolume& volume);
    // The realtime textures are kept while realtime lightmaps are on.
    static bool NeedsRealtimeSH();

    // The probes changed: volumes that refresh automatically (or every one
    // outside play) blend again.
    static void OnLightProbesUpdate();

    // The automatic resolution of one axis: the power of two nearest to
    // density (clamped to [0.01, 1]) times size, a tie going up; at least 1.
    static uint32_t CalculateAutomaticResolution(float size, float density);

private:
    dynamic_array<LightProbeProxyVolume*> m_Volumes;
    LightProbeProxyVolumeContext m_Context;
};

// Null before InitializeClass and after CleanupClass.
LightProbeProxyVolumeManager* GetLightProbeProxyVolumeManager();
