#pragma once
// ReflectionProbe: the component that captures the scene around a point
// into a cube (or, for the quad kind, a flat) texture that shaders sample
// for reflections (persistent type 215).
//
// Modes: baked (m_BakedTexture), custom (m_CustomBakedTexture, a cube) and
// realtime (rendered at run time by the manager's hidden camera; see
// ReflectionProbes.h). While enabled on an active game object the probe is
// registered with the manager, which schedules its realtime refreshes and
// publishes its box and texture to culling.
//
// Stored form: version 2 (see Transfer). The reader that checks type trees
// converts a version-1 intensity from linear to gamma space.
//
// Ownership: the probe owns its realtime texture; the capture renderer it
// uses during a refresh belongs to the manager's pool.
//
// Threads: main thread only.
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/ImagePixels.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/ValueTypes/BitField.h"

#include <cstdint>

class ProbeRenderer;

class ReflectionProbe final : public Behaviour
{
    ZELTO_DECLARE_OBJECT(ReflectionProbe, Behaviour)
public:
    enum { kClassVersion = 2 };
    enum ProbeType : int32_t { kCube = 0, kQuad = 1 };
    enum ProbeMode : int32_t { kBaked = 0, kRealtime = 1, kCustom = 2 };
    enum RefreshMode : int32_t { kOnAwake = 0, kEveryFrame = 1, kViaScripting = 2 };
    enum TimeSlicingMode : int32_t { kAllFacesAtOnce = 0, kIndividualFaces = 1, kNoTimeSlicing = 2 };

    ReflectionProbe(MemLabelId label, ObjectCreationMode mode);
    ~ReflectionProbe() override;

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Queues a realtime refresh (see ReflectionProbes.h for the jobs) and
    // returns its render ID, the frame count when it was scheduled. A
    // refresh already pending is kept unless `force`.
    int32_t ScheduleRender(int32_t timeSlicingMode, PPtr<RenderTexture> target, bool force);
    // The texture the probe shows now (instance ID; 0 for none).
    int32_t GetTexture() const;
    TextureDecodeValues CalculateHDRDecodeValues() const;

    Vector3f GetGlobalCenter() const;
    Vector3f GetGlobalExtents() const;
    AABB GetGlobalAABB() const { return AABB(GetGlobalCenter(), GetGlobalExtents()); }

    // Copies a finished capture into the probe's destination (the target
    // texture, else its own realtime texture, made on first use).
    void UseRendererResult(ProbeRenderer* renderer);
    // Destroys the realtime texture and forgets the renderer in use.
    void ClearRenderTextures();
    void SetProbeDirtyAndCheckRefresh();
    void SetupMipStreamingSettings(bool on);

    // Serialized settings.
    int32_t m_Type = kCube;
    int32_t m_Mode = kBaked;
    int32_t m_RefreshMode = kOnAwake;
    int32_t m_TimeSlicingMode = kAllFacesAtOnce;
    int32_t m_Resolution = 128;
    int32_t m_UpdateFrequency = 0;
    Vector3f m_BoxSize = Vector3f(10, 10, 10);
    Vector3f m_BoxOffset = Vector3f(0, 0, 0);
    float m_NearClip = 0.3f;
    float m_FarClip = 1000.0f;
    float m_ShadowDistance = 100.0f;
    uint32_t m_ClearFlags = 1;
    ColorRGBAf m_BackGroundColor = ColorRGBAf(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
    BitField m_CullingMask = BitField(0xFFFFFFFFu);
    float m_IntensityMultiplier = 1.0f;
    float m_BlendDistance = 1.0f;
    bool m_HDR = true;
    bool m_BoxProjection = false;
    bool m_RenderDynamicObjects = false;
    bool m_UseOcclusionCulling = true;
    int16_t m_Importance = 1;
    PPtr<Texture> m_CustomBakedTexture;
    PPtr<Texture> m_BakedTexture;

    // Runtime state (not stored).
    bool m_RefreshPending = false;
    int32_t m_LastRenderedFrame = -9999;
    int32_t m_RenderID = -1;
    int64_t m_SampleIndex = -1;
    bool m_Dirty = true;
    RenderTexture* m_RealtimeTexture = nullptr;
    ProbeRenderer* m_RendererInUse = nullptr;
    PPtr<RenderTexture> m_TargetTexture;
    bool m_TextureValid = false;

protected:
    void AddToManager() override;
    void RemoveFromManager() override;
};

// m_HDR and the device's default HDR format is an IEEE-754 float format.
bool ReflectionProbeUsesHDR(const ReflectionProbe& probe);

template<class TransferFunction>
void ReflectionProbe::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kClassVersion);
    constexpr TransferMetaFlags kEnumFlags = 0x800000;
    constexpr TransferMetaFlags kBoxFlags = 0x200000;
    transfer.Transfer(m_Type, "m_Type", kEnumFlags);
    transfer.Transfer(m_Mode, "m_Mode", kEnumFlags);
    transfer.Transfer(m_RefreshMode, "m_RefreshMode", kEnumFlags);
    transfer.Transfer(m_TimeSlicingMode, "m_TimeSlicingMode", kEnumFlags);
    transfer.Transfer(m_Resolution, "m_Resolution");
    transfer.Transfer(m_UpdateFrequency, "m_UpdateFrequency", kEnumFlags);
    transfer.Transfer(m_BoxSize, "m_BoxSize", kBoxFlags);
    transfer.Transfer(m_BoxOffset, "m_BoxOffset", kBoxFlags);
    transfer.Transfer(m_NearClip, "m_NearClip");
    transfer.Transfer(m_FarClip, "m_FarClip");
    transfer.Transfer(m_ShadowDistance, "m_ShadowDistance");
    transfer.Transfer(m_ClearFlags, "m_ClearFlags");
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    transfer.Transfer(m_IntensityMultiplier, "m_IntensityMultiplier");
    transfer.Transfer(m_BlendDistance, "m_BlendDistance");
    transfer.Transfer(m_HDR, "m_HDR");
    transfer.Transfer(m_BoxProjection, "m_BoxProjection");
    transfer.Transfer(m_RenderDynamicObjects, "m_RenderDynamicObjects");
    transfer.Transfer(m_UseOcclusionCulling, "m_UseOcclusionCulling");
    transfer.Transfer(m_Importance, "m_Importance");
    transfer.Align();
    transfer.Transfer(m_CustomBakedTexture, "m_CustomBakedTexture");
    transfer.Transfer(m_BakedTexture, "m_BakedTexture");
    if constexpr (TransferFunction::IsReading())
    {
        // Only the reader that checks type trees knows the stored version.
        if (transfer.IsVersionSmallerOrEqual(1))
            m_IntensityMultiplier = LinearToGammaSpace(m_IntensityMultiplier);
    }
}
