#pragma once
// LightmapSettings: a scene's baked lighting (persistent type 157, a level
// game manager; the settings in force sit in manager slot 22): its
// lightmap texture sets, lightmaps mode, light probes reference, GI
// settings, shadowmask switch and realtime-GI scene mapping. The lightmap
// settings manager (LightmapSettingsManager.h) appends the lightmaps and
// mappings of additively loaded scenes to the settings in force and
// removes them again on unload.
//
// Renderers never read the object: what they need (texture IDs per
// lightmap, the lightmaps mode, the realtime lightmap IDs, the GI
// settings) lives in a reference-counted SharedLightmapSettingsData that a
// render loop holds for its frame (AcquireSharedData, given back with
// Release). The object holds one reference and copies the record before
// any change while someone else holds it, so a held record never changes.
//
// Stored form: version 11 ("EnlightenSceneMapping", "m_LightProbes",
// "m_Lightmaps", "m_LightmapsMode", "m_GISettings", "m_UseShadowmask");
// the reader that checks type trees converts versions 1 to 10.
//
// Failures: appending past 65533 lightmaps logs an error and changes
// nothing; a texture reference that resolves to nothing gives the black
// texture's ID. Threads: read from its file on the loading thread, then
// main thread only; render jobs read only records they hold.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/EnlightenSceneMapping.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>

class LightProbes;
class Texture2D;

// The stored reference to the scene's baked light probes, kept as an
// instance ID: the probe asset type is not part of this build, so the
// reference is carried through loading and saving but resolves only to
// probes handed over with SetLightProbes.
struct LightProbesReference
{
    int32_t instanceID = 0;

    static const char* GetTypeString() { return "PPtr<LightProbes>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { TransferPPtr(instanceID, transfer); }
};

struct LightmapData
{
    PPtr<Texture2D> m_Lightmap;
    PPtr<Texture2D> m_DirLightmap;
    PPtr<Texture2D> m_ShadowMask;

    static const char* GetTypeString() { return "LightmapData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(m_Lightmap, "m_Lightmap");
        transfer.Transfer(m_DirLightmap, "m_DirLightmap");
        transfer.Transfer(m_ShadowMask, "m_ShadowMask");
        if constexpr (TransferFunction::IsReading())
            if (transfer.IsVersionSmallerOrEqual(1))
                transfer.Transfer(m_DirLightmap, "m_IndirectLightmap");
    }
};

struct GISettings
{
    int32_t m_MaterialUpdateBudget = 8;  // milliseconds per frame for realtime material updates; not stored
    float m_WorkerScale = 1.0f;          // handed to the GI workers; not stored
    float m_BounceScale = 1.0f;
    float m_AlbedoBoost = 1.0f;
    uint32_t m_EnvironmentLightingMode = 0;  // 0 realtime, anything else baked
    float m_IndirectOutputScale = 1.0f;
    bool m_EnableBakedLightmaps = true;
    bool m_EnableRealtimeLightmaps = false;

    void Reset() { *this = GISettings(); }
    bool GetEnableBakedLightmaps() const { return m_EnableBakedLightmaps; }
    bool GetEnableRealtimeLightmaps() const { return m_EnableRealtimeLightmaps; }
    bool IsRealtimeEnvironmentLighting() const { return m_EnvironmentLightingMode == 0; }

    static const char* GetTypeString() { return "GISettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Texture IDs of one lightmap slot: colour, directional, shadow mask.
struct LightmapTextureIDs
{
    TextureID m_Lightmap;
    TextureID m_DirLightmap;
    TextureID m_ShadowMask;
};
// The realtime counterpart, one per realtime system atlas.
struct RealtimeLightmapIDData
{
    TextureID m_Irradiance;
    TextureID m_Directionality;
    TextureID m_Reserved;
};
extern const LightmapTextureIDs kEmptyLightmapData;
extern const RealtimeLightmapIDData kEmptyRealtimeLightmapData;

enum LightmapsMode : int32_t
{
    kNonDirectionalLightmapsMode = 0,
    kDirectionalLightmapsMode = 1,
};
// "Non-Directional", "Directional" (other values: the directional name).
const char* GetLightmapsModeName(int32_t mode);

struct SharedLightmapSettingsData
{
    explicit SharedLightmapSettingsData(MemLabelId label);
    SharedLightmapSettingsData(const SharedLightmapSettingsData& other);
    SharedLightmapSettingsData& operator=(const SharedLightmapSettingsData&) = delete;

    static SharedLightmapSettingsData* Create();
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // An index at or beyond the table gives the empty entry.
    const LightmapTextureIDs& GetLightmapTextureIDs(size_t index) const
    {
        return index < m_LightmapTextureIDs.size() ? m_LightmapTextureIDs[index] : kEmptyLightmapData;
    }
    const RealtimeLightmapIDData& GetRealtimeLightmapIDs(size_t index) const
    {
        return index < m_RealtimeLightmapIDs.size() ? m_RealtimeLightmapIDs[index] : kEmptyRealtimeLightmapData;
    }

    MemLabelId m_MemLabel;
    std::atomic<int32_t> m_RefCount{1};
    int32_t m_LegacyLightingMode = 1;  // not stored; 2 reads as non-directional
    int32_t m_LightmapsMode = kDirectionalLightmapsMode;
    bool m_AnyShadowMask = false;
    dynamic_array<LightmapTextureIDs> m_LightmapTextureIDs;
    dynamic_array<RealtimeLightmapIDData> m_RealtimeLightmapIDs;
    GISettings m_GISettings;
};

class LightmapSettings final : public LevelGameManager
{
    ZELTO_DECLARE_OBJECT(LightmapSettings, LevelGameManager)
public:
    enum { kClassVersion = 11, kMaxLightmaps = 65533 };

    LightmapSettings(MemLabelId label, ObjectCreationMode mode);
    ~LightmapSettings() override;

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override {}
    void Reset() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    SharedLightmapSettingsData* GetSharedData();
    const SharedLightmapSettingsData* GetSharedData() const { return m_SharedData; }
    SharedLightmapSettingsData* AcquireSharedData();
    void UnshareData();
    void Rebuild();

    // The scene's probes (null when it has none); the settings do not own them.
    LightProbes* GetLightProbes() const { return m_LightProbesAsset; }
    void SetLightProbes(LightProbes* probes) { m_LightProbesAsset = probes; }
    int32_t GetLightProbesInstanceID() const { return m_LightProbes.instanceID; }
    const dynamic_array<LightmapData>& GetLightmaps() const { return m_Lightmaps; }
    void SetLightmaps(const dynamic_array<LightmapData>& lightmaps);
    const dynamic_array<SceneRange>& GetLightmapSceneRanges() const { return m_LightmapSceneRanges; }
    int32_t GetLightmapsMode() const { return m_SharedData->m_LightmapsMode; }
    void SetLightmapsMode(int32_t mode);
    const GISettings& GetGISettings() const { return m_SharedData->m_GISettings; }
    GISettings& GetWritableGISettings();
    bool GetUseShadowmask() const { return m_UseShadowmask; }
    void SetUseShadowmask(bool use) { m_UseShadowmask = use; }
    EnlightenSceneMapping& GetEnlightenSceneMapping() { return m_EnlightenSceneMapping; }
    const EnlightenSceneMapping& GetEnlightenSceneMapping() const { return m_EnlightenSceneMapping; }

    void AppendLightmaps(int sceneHandle, const dynamic_array<LightmapData>& lightmaps);
    RemapLightmapIndex RemoveLightmaps(int sceneHandle);
    void SetSceneHandle(int sceneHandle);
    void SetDynamicGILightmapTextures(const RealtimeLightmapIDData* ids, size_t count);
    Vector4f GetLightmapDecodeValues() const;
    Vector4f GetRealtimeLightmapDecodeValues() const;
    void CopyFrom(const LightmapSettings& other);

    static TextureID GetTextureIDOrBlackFallback(const Texture2D* texture);

private:
    void ThreadedCleanup();
    void FinishTransfer();

    SharedLightmapSettingsData* m_SharedData = nullptr;  // one reference held
    LightProbesReference m_LightProbes;
    LightProbes* m_LightProbesAsset = nullptr;  // not owned
    dynamic_array<LightmapData> m_Lightmaps;
    dynamic_array<SceneRange> m_LightmapSceneRanges;  // not stored
    EnlightenSceneMapping m_EnlightenSceneMapping;
    bool m_UseShadowmask = true;
};

// The settings in force (slot 22), or null; GetLightmapSettings expects
// them to exist.
LightmapSettings* GetLightmapSettingsPtr();
LightmapSettings& GetLightmapSettings();
// The probes of the settings in force; null without settings or probes.
LightProbes* GetLightProbes();

template<class TransferFunction>
void GISettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_BounceScale, "m_BounceScale");
    transfer.Transfer(m_IndirectOutputScale, "m_IndirectOutputScale");
    transfer.Transfer(m_AlbedoBoost, "m_AlbedoBoost");
    if constexpr (TransferFunction::IsWriting())
    {
        // Stored as realtime (0) or baked (1), whatever else the value held.
        uint32_t mode = m_EnvironmentLightingMode == 0 ? 0 : 1;
        transfer.Transfer(mode, "m_EnvironmentLightingMode");
    }
    else
        transfer.Transfer(m_EnvironmentLightingMode, "m_EnvironmentLightingMode");
    transfer.Transfer(m_EnableBakedLightmaps, "m_EnableBakedLightmaps");
    transfer.Transfer(m_EnableRealtimeLightmaps, "m_EnableRealtimeLightmaps");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            bool dynamicEnvironment = true;
            transfer.Transfer(dynamicEnvironment, "m_DynamicEnv");
            m_EnvironmentLightingMode = dynamicEnvironment ? 0 : 1;
        }
    }
}

template<class TransferFunction>
void LightmapSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kClassVersion);
    if constexpr (TransferFunction::IsReading())
        UnshareData();
    transfer.Transfer(m_EnlightenSceneMapping, "m_EnlightenSceneMapping");
    transfer.Transfer(m_LightProbes, "m_LightProbes");
    transfer.Transfer(m_Lightmaps, "m_Lightmaps");
    transfer.Align();
    transfer.Transfer(m_SharedData->m_LightmapsMode, "m_LightmapsMode");
    transfer.Align();
    transfer.Transfer(m_SharedData->m_GISettings, "m_GISettings");
    transfer.Transfer(m_UseShadowmask, "m_UseShadowmask");
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.IsVersionSmallerOrEqual(3))
            m_SharedData->m_LightmapsMode = kDirectionalLightmapsMode;
        if (transfer.IsVersionSmallerOrEqual(1) || m_SharedData->m_LegacyLightingMode == 2)
        {
            m_SharedData->m_LegacyLightingMode = 1;
            m_SharedData->m_GISettings.m_EnableBakedLightmaps = true;
            m_SharedData->m_GISettings.m_EnableRealtimeLightmaps = false;
        }
        if (transfer.IsVersionSmallerOrEqual(8) && m_SharedData->m_LightmapsMode > 1)
            m_SharedData->m_LightmapsMode = kDirectionalLightmapsMode;
        if (transfer.IsVersionSmallerOrEqual(9))
        {
            int32_t shadowMaskMode = 0;
            m_UseShadowmask = transfer.Transfer(shadowMaskMode, "m_ShadowMaskMode") && shadowMaskMode > 0;
        }
        if (transfer.IsVersionSmallerOrEqual(10))
            transfer.Transfer(m_UseShadowmask, "m_UseShadowMask");
    }
    FinishTransfer();
}
