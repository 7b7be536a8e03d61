#pragma once
// LightProbeProxyVolume: a component that samples the light probes on a 3D
// grid over a box and keeps the grid's spherical harmonics in volume
// textures, which shaders sample per pixel in place of one probe sample per
// object (persistent type 259). Renderers whose light-probe usage is 2 (use
// a proxy volume) and that sit on the volume's game object or name it as
// their override use it.
//
// While enabled on an active game object the volume is in the proxy-volume
// manager's list (LightProbeProxyVolumeManager.h), which updates its box and
// resolution, blends the probes into its textures and publishes its render
// data once a frame. The settings below are plain members that the manager
// reads; the runtime state is written only by the manager.
//
// Also here: the record rendering reads per volume (LightProbeProxyVolumeSample),
// the per-frame list of samples (LightProbeProxyVolumeContext), the look-up of
// a renderer's volume handle, and the hierarchy walks the manager uses.
//
// Ownership: the volume owns its four textures (hidden objects, destroyed
// with it or when the resolution changes).
//
// Threads: main thread; the blend jobs write the textures' CPU copies only
// while the main thread waits for them.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Renderer;
class Texture3D;
class Transform;

class LightProbeProxyVolume final : public Behaviour
{
    ZELTO_DECLARE_OBJECT(LightProbeProxyVolume, Behaviour)
public:
    enum BoundingBoxMode : int32_t { kAutomaticLocal = 0, kAutomaticWorld = 1, kCustom = 2 };
    enum ResolutionMode : int32_t { kResolutionAutomatic = 0, kResolutionCustom = 1 };
    enum RefreshMode : int32_t { kRefreshAutomatic = 0, kRefreshEveryFrame = 1, kRefreshViaScripting = 2 };
    enum ProbePositionMode : int32_t { kCellCorner = 0, kCellCenter = 1 };
    // Texture slots: the combined pair (double buffer), then the realtime pair.
    enum { kCombined0 = 0, kCombined1 = 1, kRealtime0 = 2, kRealtime1 = 3, kTextureCount = 4 };
    static constexpr uint32_t kMaxResolution = 32;

    LightProbeProxyVolume(MemLabelId label, ObjectCreationMode mode);
    ~LightProbeProxyVolume() override;

    void Reset() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // The box the probes are placed over (volume space): with cell-corner
    // placement each extent grows by n / (n - 1) so that the cell centres
    // of the grown box fall on the corners of the stored box.
    AABB GetProbeAABB() const;
    // Automatic world mode: identity, false. Local and custom modes: the
    // transform's local-to-world (custom: then the custom origin), true.
    bool GetLocalToWorldMatrix(Matrix4x4f& out) const;
    Matrix4x4f GetWorldToLocalMatrix() const;
    // Custom mode with an unset custom size takes the box of the hierarchy.
    void ValidateBoundingBoxSettings();
    // The sample rendering reads: invalid when the current combined texture
    // is gone.
    void GetRenderData(struct LightProbeProxyVolumeSample& out) const;

    // The textures of the current buffer (null: none, or destroyed).
    Texture3D* GetCombinedTexture() const;
    Texture3D* GetRealtimeTexture() const;

    // The device can sample the volumes: a renderer that has them (of the
    // ones this system creates, only Metal), 3D textures, and sampling of
    // four-channel 32-bit float textures.
    static bool HasHardwareSupport();

    // Settings.
    int32_t m_BoundingBoxMode = kAutomaticLocal;
    int32_t m_ResolutionMode = kResolutionAutomatic;
    int32_t m_RefreshMode = kRefreshAutomatic;
    int32_t m_QualityMode = 0;
    int32_t m_ResolutionX = 1, m_ResolutionY = 1, m_ResolutionZ = 1;
    float m_ProbeDensity = 1.0f;
    Vector3f m_BoundingBoxSize = Vector3f::infinityVec;
    Vector3f m_BoundingBoxOrigin = Vector3f(0, 0, 0);
    int32_t m_ProbePositionMode = kCellCorner;

    // Runtime state, written by the manager.
    AABB m_ProbeBox = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    AABB m_WorldBounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    uint32_t m_Resolution[3] = {1, 1, 1};
    uint16_t m_VolumeIndex = 0;
    bool m_Dirty = true;
    // By reference: a texture destroyed elsewhere (a full unload) resolves
    // to null instead of leaving a dangling pointer.
    PPtr<Texture3D> m_VolumeTextures[kTextureCount];
    uint32_t m_CurrentBuffer = 0;

protected:
    void AddToManager() override;
    void RemoveFromManager() override;
};

template<class TransferFunction>
void LightProbeProxyVolume::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_BoundingBoxMode, "m_BoundingBoxMode");
    transfer.Transfer(m_ResolutionMode, "m_ResolutionMode");
    transfer.Transfer(m_ProbePositionMode, "m_ProbePositionMode");
    transfer.Transfer(m_RefreshMode, "m_RefreshMode");
    transfer.Transfer(m_QualityMode, "m_QualityMode");
    transfer.Transfer(m_ProbeDensity, "m_ProbeDensity");
    transfer.Transfer(m_BoundingBoxSize, "m_BoundingBoxSize");
    transfer.Transfer(m_BoundingBoxOrigin, "m_BoundingBoxOrigin");
    transfer.Transfer(m_ResolutionX, "m_ResolutionX");
    transfer.Transfer(m_ResolutionY, "m_ResolutionY");
    transfer.Transfer(m_ResolutionZ, "m_ResolutionZ");
}

// One volume as the shaders see it.
struct LightProbeProxyVolumeSample
{
    TextureID combinedTexture;
    TextureID realtimeTexture;
    float texelSizeX = 1.0f;
    Vector3f boundsCenter = Vector3f(0, 0, 0);
    Vector3f boundsExtents = Vector3f::infinityVec;
    Matrix4x4f worldToLocal = Matrix4x4f::identity;
    bool useLocalSpace = true;
    bool highQuality = false;
    // No volume data: ordinary spherical harmonics are used.
    bool invalid = true;

    // Both textures the default 3D texture, texel size 1, the box at the
    // origin with infinite extents, identity matrix, flags set.
    void Invalidate();
};

// The samples of this frame, one per volume handle, and whether volumes are
// used at all (light probes present, device support, the tier's switch).
struct LightProbeProxyVolumeContext
{
    explicit LightProbeProxyVolumeContext(MemLabelId label) : samples(label) {}
    void CopyFrom(const LightProbeProxyVolumeContext& other) { samples = other.samples; }
    void Reset();

    dynamic_array<LightProbeProxyVolumeSample> samples;
    bool enabled = false;
};

// -1 unless the context is enabled and the renderer's light-probe usage is
// 2; then the volume on the renderer's game object, else on its override
// game object; -1 when neither has one.
int32_t GetLightProbeProxyVolumeHandle(const LightProbeProxyVolumeContext& context, const Renderer& renderer);
int32_t GetLightProbeProxyVolumeHandle(const LightProbeProxyVolumeContext& context, const LightProbeProxyVolume* volume);
// Handle -1 (or one past the list): an invalid sample; else the stored one.
void GetLightProbeProxyVolumeSample(const LightProbeProxyVolumeContext& context, int32_t handle, LightProbeProxyVolumeSample& out);

namespace LightProbeProxyVolumeUtils
{
    // The boxes over `root` and its descendants of the active game objects'
    // renderers that use a proxy volume (bounds of squared extent length
    // above float epsilon). Empty: the root's position +- 0.5 (world), the
    // unit box at the origin (local, in `worldToLocal` space).
    void ComputeGlobalAABBOnHierarchy(Transform& root, MinMaxAABB& box);
    void ComputeLocalAABBOnHierarchy(Transform& root, const Matrix4x4f& worldToLocal, MinMaxAABB& box);
    // The cached tetrahedron of the first such renderer, -1 without one.
    int32_t FindTetrahedronIndex(Transform& root);
}
