#pragma once
// QualitySettings: the global game manager of manager-context slot 11 that
// holds the project's quality levels (an ordered list of QualitySetting
// records, index 0 the lowest) and the index of the current one. After a
// load it picks the current level (a preference may override the stored
// one), and pushes the level's texture values into the texture system;
// rendering code reads the current level through GetQualitySettings().
//
// Consistency: CheckConsistency gives an empty list one level (the built-in
// "High"), clamps every level to the ranges the engine supports and the
// current index to the list. Awakening after a load runs the same repair,
// with a warning when anything changed, so a damaged file's empty list or
// out-of-range index is never indexed.
//
// MemorylessRequester: whether the back buffer's depth surface may be
// memoryless, from the player settings' mode and the last request.
//
// Ownership: the object registry owns the manager. Threads: main thread;
// other threads read plain values of the current level.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class RediZizudezor;

struct QualitySetting
{
    static constexpr int kVersion = 2;

    core::string name = "Very Low";
    int32_t pixelLightCount = 0;
    int32_t shadows = 0;
    int32_t shadowResolution = 0;
    int32_t shadowProjection = 1;
    int32_t shadowCascades = 1;
    float shadowDistance = 15.0f;
    float shadowNearPlaneOffset = 3.0f;
    float shadowCascade2Split = 1.0f / 3.0f;
    Vector3f shadowCascade4Split = Vector3f(1.0f / 15.0f, 0.2f, 7.0f / 15.0f);
    int32_t shadowmaskMode = 0;
    int32_t skinWeights = 1;
    int32_t textureQuality = 1;
    int32_t anisotropicTextures = 0;
    int32_t antiAliasing = 0;
    int32_t vSyncCount = 0;
    bool softParticles = false;
    bool softVegetation = false;
    bool realtimeReflectionProbes = false;
    bool billboardsFaceCameraPosition = false;
    float lodBias = 0.3f;
    int32_t maximumLODLevel = 0;
    int32_t particleRaycastBudget = 4;
    bool streamingMipmapsActive = false;
    bool streamingMipmapsAddAllCameras = true;
    float streamingMipmapsMemoryBudget = 512.0f;
    int32_t streamingMipmapsRenderersPerFrame = 512;
    int32_t streamingMipmapsMaxLevelReduction = 2;
    int32_t streamingMipmapsMaxFileIORequests = 1024;
    int32_t asyncUploadTimeSlice = 2;
    int32_t asyncUploadBufferSize = 16;
    bool asyncUploadPersistentBuffer = true;
    float resolutionScalingFixedDPIFactor = 1.0f;
    PPtr<RediZizudezor> customRenderPipeline;

    // Clamps every field to the range the engine supports.
    void Clamp();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static const char* GetTypeString() { return "QualitySetting"; }
};

class QualitySettings : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(QualitySettings, GlobalGameManager)
public:
    static constexpr int kVersion = 5;
    // Index of "High" among the built-in levels.
    static constexpr int kHighLevel = 3;
    // The player preference that overrides the stored current level.
    static const char* const kQualityPreferenceKey;

    QualitySettings(MemLabelId label, ObjectCreationMode mode);
    ~QualitySettings() override { ThreadedCleanup(); }

    static void InitializeClass() {}
    static void CleanupClass() {}

    // The six built-in levels, "Very Low" to "Ultra".
    static void InitializeDefaultQualitySettings(dynamic_array<QualitySetting>& levels);

    // The built-in levels, current level "Ultra".
    void Reset() override;
    void CheckConsistency() override;
    // Repairs the list (warning when anything changed), applies the
    // preference and then the current level.
    void AwakeFromLoad(AwakeFromLoadMode mode) override;

    // Pushes the current level into the texture system; with
    // `applyExpensive`, re-issues the screen's resolution request when the
    // antialiasing or vertical sync differs from the level at
    // `previousIndex`.
    void ApplySettings(int previousIndex, bool applyExpensive);
    void ApplyExpensiveSettings();

    const QualitySetting& GetCurrent() const { return m_QualitySettings[size_t(m_CurrentQuality)]; }
    int GetCurrentIndex() const { return m_CurrentQuality; }
    int GetQualitySettingsCount() const { return int(m_QualitySettings.size()); }
    const QualitySetting& GetQualityForIndex(int index) const { return m_QualitySettings[size_t(index)]; }
    float GetShadowDistanceForRendering() const { return GetCurrent().shadowDistance; }
    // Writes max(distance, 0) into the current level.
    void SetShadowDistanceTemporarily(float distance);
    int GetStrippedMaximumLODLevel() const { return m_StrippedMaximumLODLevel; }

    // Building the list (the data-folder writer, tests).
    void SetQualityLevels(const dynamic_array<QualitySetting>& levels, int current);

    // Where the preference comes from: a reader of an integer preference
    // with a default, installed by the player preferences; none installed
    // means the stored level is used.
    typedef int PreferenceReader(const char* key, int defaultValue);
    static void SetPreferenceReader(PreferenceReader* reader);
    // Who re-issues the screen's resolution request for ApplyExpensiveSettings,
    // installed by the screen manager; null means nothing to re-issue.
    typedef void ResolutionReapplier();
    static void SetResolutionReapplier(ResolutionReapplier* reapplier);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void ThreadedCleanup() {}
    // The CheckConsistency rules; true when anything changed.
    bool Repair();
    template<class TransferFunction>
    void TransferOldVersions(TransferFunction& transfer);

    dynamic_array<QualitySetting> m_QualitySettings;
    int32_t m_StrippedMaximumLODLevel;
    int32_t m_CurrentQuality;
};

template<class TransferFunction>
void QualitySetting::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kVersion);
    transfer.Transfer(name, "name");
    transfer.Transfer(pixelLightCount, "pixelLightCount");
    transfer.Transfer(shadows, "shadows");
    transfer.Transfer(shadowResolution, "shadowResolution");
    transfer.Transfer(shadowProjection, "shadowProjection");
    transfer.Transfer(shadowCascades, "shadowCascades");
    transfer.Transfer(shadowDistance, "shadowDistance");
    transfer.Transfer(shadowNearPlaneOffset, "shadowNearPlaneOffset");
    transfer.Transfer(shadowCascade2Split, "shadowCascade2Split");
    transfer.Transfer(shadowCascade4Split, "shadowCascade4Split");
    transfer.Transfer(shadowmaskMode, "shadowmaskMode");
    transfer.Transfer(skinWeights, "skinWeights");
    transfer.Transfer(textureQuality, "textureQuality");
    transfer.Transfer(anisotropicTextures, "anisotropicTextures");
    transfer.Transfer(antiAliasing, "antiAliasing");
    transfer.Transfer(softParticles, "softParticles");
    transfer.Transfer(softVegetation, "softVegetation");
    transfer.Transfer(realtimeReflectionProbes, "realtimeReflectionProbes");
    transfer.Transfer(billboardsFaceCameraPosition, "billboardsFaceCameraPosition");
    transfer.Align();
    transfer.Transfer(vSyncCount, "vSyncCount");
    if constexpr (TransferFunction::IsReading())
    {
        // Level records of version 1 kept vertical sync as a switch.
        if (transfer.IsVersionSmallerOrEqual(1))
        {
            bool syncToVBL = false;
            transfer.Transfer(syncToVBL, "syncToVBL");
            vSyncCount = syncToVBL ? 1 : 0;
        }
    }
    transfer.Transfer(lodBias, "lodBias");
    transfer.Transfer(maximumLODLevel, "maximumLODLevel");
    transfer.Transfer(streamingMipmapsActive, "streamingMipmapsActive");
    transfer.Transfer(streamingMipmapsAddAllCameras, "streamingMipmapsAddAllCameras");
    transfer.Align();
    transfer.Transfer(streamingMipmapsMemoryBudget, "streamingMipmapsMemoryBudget");
    transfer.Transfer(streamingMipmapsRenderersPerFrame, "streamingMipmapsRenderersPerFrame");
    transfer.Transfer(streamingMipmapsMaxLevelReduction, "streamingMipmapsMaxLevelReduction");
    transfer.Transfer(streamingMipmapsMaxFileIORequests, "streamingMipmapsMaxFileIORequests");
    transfer.Transfer(particleRaycastBudget, "particleRaycastBudget");
    transfer.Transfer(asyncUploadTimeSlice, "asyncUploadTimeSlice");
    transfer.Transfer(asyncUploadBufferSize, "asyncUploadBufferSize");
    transfer.Transfer(asyncUploadPersistentBuffer, "asyncUploadPersistentBuffer");
    transfer.Align();
    transfer.Transfer(resolutionScalingFixedDPIFactor, "resolutionScalingFixedDPIFactor");
    transfer.Transfer(customRenderPipeline, "customRenderPipeline");
    transfer.Align();
}

template<class TransferFunction>
void QualitySettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kVersion);
    transfer.Transfer(m_CurrentQuality, "m_CurrentQuality");
    transfer.Transfer(m_QualitySettings, "m_QualitySettings");
    transfer.Align();
    transfer.Transfer(m_StrippedMaximumLODLevel, "m_StrippedMaximumLODLevel");
    if constexpr (TransferFunction::IsReading())
        if (transfer.IsVersionSmallerOrEqual(4))
            TransferOldVersions(transfer);
}

template<class TransferFunction>
void QualitySettings::TransferOldVersions(TransferFunction& transfer)
{
    // Older data chose the current level per platform, and before version 4
    // kept the six levels in named fields.
    int32_t mobile = 2;
    int32_t standalone = 3;
    int32_t editor = 0;
    transfer.Transfer(mobile, "m_DefaultMobileQuality");
    transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
    transfer.Transfer(editor, "m_EditorQuality");
    m_CurrentQuality = mobile;
    if (transfer.IsVersionSmallerOrEqual(3))
    {
        static const char* const kOldNames[6] = { "Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic" };
        InitializeDefaultQualitySettings(m_QualitySettings);
        for (int i = 0; i < 6; ++i)
        {
            transfer.Transfer(m_QualitySettings[size_t(i)], kOldNames[i]);
            if (transfer.IsVersionSmallerOrEqual(2))
                m_QualitySettings[size_t(i)].shadowProjection = 0;
        }
    }
    if (m_QualitySettings.size() == 6)
    {
        static const char* const kNames[6] = { "Very Low", "Low", "Medium", "High", "Very High", "Ultra" };
        for (int i = 0; i < 6; ++i)
            m_QualitySettings[size_t(i)].name = kNames[i];
    }
}

// The manager of slot 11; the settings must be loaded.
QualitySettings& GetQualitySettings();
// The same, or null before the settings are loaded.
QualitySettings* GetQualitySettingsPtr();

// Whether the back buffer's depth may be memoryless. One per process; the
// flag returns to true after every scene unload.
class MemorylessRequester
{
public:
    MemorylessRequester();
    ~MemorylessRequester();
    MemorylessRequester(const MemorylessRequester&) = delete;
    MemorylessRequester& operator=(const MemorylessRequester&) = delete;

    // The device asks for stored (false) depth when a read needs it.
    void RequestFramebufferDepth(bool memoryless) { m_Memoryless = memoryless; }
    // Player-settings mode 1: always; 2: the last request; otherwise never
    // (also without player settings).
    bool IsFramebufferDepthMemoryless() const;
    bool IsFramebufferDepthMemorylessModeForced() const;

private:
    static void DidUnloadScene(int sceneHandle);
    bool m_Memoryless;
};

MemorylessRequester& GetMemorylessRequester();
