/*
 * Supplies the built-in quality levels, repairs loaded ones and pushes the current level into the
 * texture, texture streaming and LOD systems. After a load the data is repaired first, then a
 * preference may replace the current index, and only then is the level applied, because applying
 * indexes the list without a check. The preference store and the screen are reached through two
 * process-wide function pointers that may be null. The last part keeps a separate flag for
 * memoryless depth, which device requests change and a scene unload sets back.
 */
#include "Runtime/Misc/QualitySettings.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Graphics/LODGroupManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureStreamingManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/RediZizudezor.h"

#include <algorithm>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(QualitySettings)
ZELTO_REGISTER_CLASS(QualitySettings, "QualitySettings", "", 47, kTypeHasInitializeClass | kTypeHasCleanupClass)

const char* const QualitySettings::kQualityPreferenceKey = "ZeltoGraphicsQuality";

namespace
{
    QualitySettings::PreferenceReader* s_PreferenceReader = nullptr;
    QualitySettings::ResolutionReapplier* s_ResolutionReapplier = nullptr;

    // The first of `steps` (ascending) whose threshold the value reaches,
    // scanning from the top: the value snaps down to the nearest step.
    int32_t SnapDown(int32_t value, std::initializer_list<int32_t> steps)
    {
        // Starting from the lowest step covers values below all of them. Later matches overwrite
        // earlier ones, so the steps must be ascending and the list not empty: with { 1, 2, 4 },
        // -3 gives 1, 3 gives 2 and 9 gives 4.
        int32_t result = *steps.begin();
        for (int32_t step : steps)
            if (value >= step)
                result = step;
        return result;
    }

    // The fields Clamp may change.
    bool SameValues(const QualitySetting& a, const QualitySetting& b)
    {
        // A field newly limited in Clamp has to be compared here too, otherwise Repair would alter
        // it without reporting a change and loading would give no warning. A NaN in the old record
        // compares unequal, so its replacement is reported.
        return a.pixelLightCount == b.pixelLightCount &&
               a.shadows == b.shadows && a.shadowResolution == b.shadowResolution && a.shadowProjection == b.shadowProjection &&
               a.shadowCascades == b.shadowCascades && a.shadowDistance == b.shadowDistance &&
               a.shadowNearPlaneOffset == b.shadowNearPlaneOffset && a.skinWeights == b.skinWeights &&
               a.textureQuality == b.textureQuality && a.anisotropicTextures == b.anisotropicTextures &&
               a.antiAliasing == b.antiAliasing && a.vSyncCount == b.vSyncCount && a.lodBias == b.lodBias &&
               a.maximumLODLevel == b.maximumLODLevel && a.streamingMipmapsRenderersPerFrame == b.streamingMipmapsRenderersPerFrame &&
               a.streamingMipmapsMaxLevelReduction == b.streamingMipmapsMaxLevelReduction &&
               a.streamingMipmapsMaxFileIORequests == b.streamingMipmapsMaxFileIORequests;
    }
}

// --- QualitySetting ---------------------------------------------------------------

void QualitySetting::Clamp()
{
    // Running this twice gives the same result as running it once. Fields not mentioned here, such
    // as the cascade splits, keep the value they had.
    pixelLightCount = std::max(pixelLightCount, int32_t(0));
    shadows = std::clamp(shadows, int32_t(0), int32_t(2));
    shadowResolution = std::clamp(shadowResolution, int32_t(0), int32_t(3));
    shadowProjection = std::clamp(shadowProjection, int32_t(0), int32_t(1));
    shadowCascades = SnapDown(shadowCascades, { 1, 2, 4 });
    antiAliasing = SnapDown(antiAliasing, { 0, 2, 4, 8 });
    // NaN fails every comparison: it is taken as 0 like a negative value.
    shadowDistance = shadowDistance > 0.0f ? shadowDistance : 0.0f;
    shadowNearPlaneOffset = shadowNearPlaneOffset > 0.0f ? shadowNearPlaneOffset : 0.0f;
    // The steps 3 and 5 are thresholds, not final values: 3 and 4 become 4, and 5 or more becomes
    // 255, so the outcome is one of 0, 1, 2, 4 or 255.
    skinWeights = SnapDown(skinWeights, { 0, 1, 2, 3, 5 });
    if (skinWeights == 3)
        skinWeights = 4;
    else if (skinWeights == 5)
        skinWeights = 255;
    textureQuality = std::clamp(textureQuality, int32_t(0), int32_t(10));
    anisotropicTextures = std::clamp(anisotropicTextures, int32_t(0), int32_t(2));
    vSyncCount = std::clamp(vSyncCount, int32_t(0), int32_t(4));
    // Written as a comparison rather than std::max so that NaN also ends up at 0.01; the bias
    // therefore stays above zero.
    lodBias = lodBias > 0.01f ? lodBias : 0.01f;
    maximumLODLevel = std::clamp(maximumLODLevel, int32_t(0), int32_t(7));
    streamingMipmapsRenderersPerFrame = std::max(streamingMipmapsRenderersPerFrame, int32_t(1));
    streamingMipmapsMaxLevelReduction = std::clamp(streamingMipmapsMaxLevelReduction, int32_t(1), int32_t(7));
    streamingMipmapsMaxFileIORequests = std::max(streamingMipmapsMaxFileIORequests, int32_t(1));
}

// --- QualitySettings --------------------------------------------------------------

QualitySettings::QualitySettings(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_QualitySettings(kMemManager)
    , m_StrippedMaximumLODLevel(0)
    , m_CurrentQuality(0)
{
    // Never an empty list, so the current level can always be read.
    InitializeDefaultQualitySettings(m_QualitySettings);
    // The last built-in level, index 5 of six, the same choice Reset makes.
    m_CurrentQuality = int32_t(m_QualitySettings.size()) - 1;
}

// Replaces the whole list. Row order is the level index: kHighLevel must keep pointing at "High",
// Reset expects index 5 to exist, and loading old data fills exactly six levels by position.
void QualitySettings::InitializeDefaultQualitySettings(dynamic_array<QualitySetting>& levels)
{
    // The rows below are filled by position, so the member order here and the column order there
    // have to change together.
    struct Row
    {
        const char* name;
        int32_t pixelLights, shadows, shadowResolution, shadowCascades;
        float shadowDistance;
        int32_t shadowmask, skinWeights, textureQuality, aniso, antiAliasing;
        bool softParticles, softVegetation, realtimeProbes, billboards;
        int32_t vSync;
        float lodBias;
        int32_t raycastBudget;
    };
    static const Row kRows[6] = {
        { "Very Low", 0, 0, 0, 1, 15.0f, 0, 1, 1, 0, 0, false, false, false, false, 0, 0.3f, 4 },
        { "Low", 0, 0, 0, 1, 20.0f, 0, 2, 0, 0, 0, false, false, false, false, 0, 0.4f, 16 },
        { "Medium", 1, 1, 0, 1, 20.0f, 0, 2, 0, 1, 0, false, false, false, false, 1, 0.7f, 64 },
        { "High", 2, 2, 1, 2, 40.0f, 1, 2, 0, 1, 0, false, true, true, true, 1, 1.0f, 256 },
        { "Very High", 3, 2, 2, 2, 70.0f, 1, 4, 0, 2, 2, true, true, true, true, 1, 1.5f, 1024 },
        { "Ultra", 4, 2, 2, 4, 150.0f, 1, 255, 0, 2, 2, true, true, true, true, 1, 2.0f, 4096 },
    };
    levels.clear();
    for (const Row& row : kRows)
    {
        // Fields without a column keep the defaults from their declaration, for example
        // shadowProjection 1 and maximumLODLevel 0.
        QualitySetting& level = levels.emplace_back();
        level.name = row.name;
        level.pixelLightCount = row.pixelLights;
        level.shadows = row.shadows;
        level.shadowResolution = row.shadowResolution;
        level.shadowCascades = row.shadowCascades;
        level.shadowDistance = row.shadowDistance;
        level.shadowmaskMode = row.shadowmask;
        level.skinWeights = row.skinWeights;
        level.textureQuality = row.textureQuality;
        level.anisotropicTextures = row.aniso;
        level.antiAliasing = row.antiAliasing;
        level.softParticles = row.softParticles;
        level.softVegetation = row.softVegetation;
        level.realtimeReflectionProbes = row.realtimeProbes;
        level.billboardsFaceCameraPosition = row.billboards;
        level.vSyncCount = row.vSync;
        level.lodBias = row.lodBias;
        level.particleRaycastBudget = row.raycastBudget;
    }
}

void QualitySettings::Reset()
{
    Super::Reset();
    InitializeDefaultQualitySettings(m_QualitySettings);
    // Has to be a valid index into the list just rebuilt; 5 is "Ultra".
    m_CurrentQuality = 5;
    m_StrippedMaximumLODLevel = 0;
}

// Fills an empty list before anything else, since the index clamp at the end needs size - 1 to be
// at least 0. With six levels, a stored index of 9 becomes 5 and -1 becomes 0.
bool QualitySettings::Repair()
{
    bool changed = false;
    if (m_QualitySettings.empty())
    {
        dynamic_array<QualitySetting> defaults(kMemTempAlloc);
        InitializeDefaultQualitySettings(defaults);
        m_QualitySettings.push_back(defaults[size_t(kHighLevel)]);
        changed = true;
    }
    for (QualitySetting& level : m_QualitySettings)
    {
        const QualitySetting before = level;
        // Called as its own statement, not inside the `||` below, so that levels after the first
        // changed one are still clamped.
        level.Clamp();
        changed = changed || !SameValues(before, level);
    }
    const int32_t current = std::clamp(m_CurrentQuality, int32_t(0), int32_t(m_QualitySettings.size()) - 1);
    changed = changed || current != m_CurrentQuality;
    m_CurrentQuality = current;
    return changed;
}

// Runs the same repair as loading does, but drops the result and so gives no warning.
void QualitySettings::CheckConsistency()
{
    Super::CheckConsistency();
    Repair();
}

void QualitySettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // The current level is indexed from here on: a damaged file's empty
    // list or stray index must be repaired first, never read.
    if (Repair())
        WarningString("The quality settings held an empty level list or values out of range; they were repaired.");
    // The stored index is the fallback, both when no reader is installed and as the default handed
    // to the reader.
    int32_t preferred = m_CurrentQuality;
    if (s_PreferenceReader != nullptr)
        preferred = s_PreferenceReader(kQualityPreferenceKey, m_CurrentQuality);
    // Clamped a second time because the preference comes from outside the repaired data: a saved 7
    // with six levels selects 5. The result replaces the stored index.
    m_CurrentQuality = std::clamp(preferred, int32_t(0), int32_t(m_QualitySettings.size()) - 1);
    // There is no previous level to compare with after a load, so -1 and false keep the resolution
    // request out of this path.
    ApplySettings(-1, false);
}

// The caller sets m_CurrentQuality first; `previousIndex` is the level being left. The current
// index must be valid, as GetCurrent does not check it.
void QualitySettings::ApplySettings(int previousIndex, bool applyExpensive)
{
    const QualitySetting& level = GetCurrent();
    // Clamped again before the enum cast because levels installed through SetQualityLevels have
    // not passed through Clamp.
    Texture::SetAnisoLimit(Texture::AnisotropicFiltering(std::clamp(level.anisotropicTextures, int32_t(0), int32_t(2))));
    if (Texture::GetMasterTextureLimit() != level.textureQuality)
        Texture::SetMasterTextureLimit(level.textureQuality, true);
    // The streaming and LOD managers are both optional; a missing one is skipped and the rest of
    // the level still applies.
    if (TextureStreamingManager* streaming = GetTextureStreamingManager())
    {
        streaming->SetFeatureEnabled(level.streamingMipmapsActive);
        streaming->SetMemoryBudget(level.streamingMipmapsMemoryBudget);
        if (level.streamingMipmapsRenderersPerFrame != streaming->GetResults().batchSize)
            streaming->SetRendererBatchSize(level.streamingMipmapsRenderersPerFrame);
    }
    if (LODGroupManager* lodGroups = GetLODGroupManagerPtr())
    {
        lodGroups->SetLODBias(level.lodBias);
        lodGroups->SetMaximumLODLevel(level.maximumLODLevel);
    }
    // A negative or out-of-range previous index means there is nothing to compare, so no request
    // is made.
    if (applyExpensive && previousIndex >= 0 && size_t(previousIndex) < m_QualitySettings.size())
    {
        const QualitySetting& previous = m_QualitySettings[size_t(previousIndex)];
        // With the built-in levels, going from 3 to 5 changes antialiasing from 0 to 2 and
        // triggers the request, while 4 to 5 has 2 and vertical sync 1 on both sides and does not.
        if (previous.antiAliasing != level.antiAliasing || previous.vSyncCount != level.vSyncCount)
            ApplyExpensiveSettings();
    }
}

void QualitySettings::ApplyExpensiveSettings()
{
    if (s_ResolutionReapplier != nullptr)
        s_ResolutionReapplier();
}

// Overwrites the distance stored in the level itself and keeps no copy, so a caller that wants the
// old value back must read it beforehand. NaN is stored as 0.
void QualitySettings::SetShadowDistanceTemporarily(float distance)
{
    m_QualitySettings[size_t(m_CurrentQuality)].shadowDistance = distance > 0.0f ? distance : 0.0f;
}

// Takes the list and index as given, without clamping or applying them. The list must not be empty
// and `current` must lie inside it before the current level is read; CheckConsistency enforces
// both.
void QualitySettings::SetQualityLevels(const dynamic_array<QualitySetting>& levels, int current)
{
    m_QualitySettings.assign(levels.begin(), levels.end());
    m_CurrentQuality = current;
}

// Consulted only during AwakeFromLoad, so a reader installed later has no effect until the next
// load. Null removes it.
void QualitySettings::SetPreferenceReader(PreferenceReader* reader)
{
    s_PreferenceReader = reader;
}

void QualitySettings::SetResolutionReapplier(ResolutionReapplier* reapplier)
{
    s_ResolutionReapplier = reapplier;
}

QualitySettings& GetQualitySettings()
{
    return *static_cast<QualitySettings*>(GetManagerFromContext(ManagerContext::kQualitySettings));
}

QualitySettings* GetQualitySettingsPtr()
{
    return static_cast<QualitySettings*>(GetManagerPtrFromContext(ManagerContext::kQualitySettings));
}

// --- MemorylessRequester ----------------------------------------------------------

namespace
{
    RuntimeStatic<MemorylessRequester> s_MemorylessRequester(kMemManager, kDefaultMemoryAlignment, "Managers", "MemorylessRequester");
}

MemorylessRequester::MemorylessRequester()
    : m_Memoryless(true)
{
    // The callback is a static function without an instance, so the destructor can unregister it
    // by the same address.
    GlobalCallbacks::Get().sceneUnloaded.Register(&MemorylessRequester::DidUnloadScene);
}

MemorylessRequester::~MemorylessRequester()
{
    GlobalCallbacks::Get().sceneUnloaded.Unregister(&MemorylessRequester::DidUnloadScene);
}

void MemorylessRequester::DidUnloadScene(int)
{
    // Looks the requester up without creating it, since the callback receives only a scene handle.
    if (MemorylessRequester* requester = s_MemorylessRequester.GetIfInitialized())
        requester->m_Memoryless = true;
}

bool MemorylessRequester::IsFramebufferDepthMemoryless() const
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Missing player settings count as mode 0, which answers false. In mode 2, a request for
    // stored depth keeps the answer false until another request or the next scene unload.
    const int32_t mode = settings != nullptr ? settings->framebufferDepthMemorylessMode : 0;
    return mode == 1 || (mode == 2 && m_Memoryless);
}

// True only for mode 1, where the last request plays no part in the answer.
bool MemorylessRequester::IsFramebufferDepthMemorylessModeForced() const
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->framebufferDepthMemorylessMode == 1;
}

MemorylessRequester& GetMemorylessRequester()
{
    return *s_MemorylessRequester;
}
