// Reads damaged bytes into each settings manager (player, build and quality
// settings, the runtime-initialise-on-load lists; see SceneDataFuzzReader.h
// for the two reads), awakens it as a load does and uses it the way
// start-up does: every table that is indexed afterwards must have been
// repaired or checked, whatever the bytes held.
#include "Runtime/2D/Common/Sprite.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Runtime/Shaders/ActiveColorSpace.h"

namespace
{
    // Reports success without running anything, so the lists can be executed with no scripts
    // loaded.
    bool CountInvocation(const char*, const char*, const char*, const char*)
    {
        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    scenefuzz::ReadBothWays<PlayerSettings>(input, inputSize, [](PlayerSettings& settings) {
        // Awakening comes before the checks because the repaired state is what they test, not the
        // raw bytes.
        settings.AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
        if (settings.m_StackTraceTypes.size() != size_t(PlayerSettings::kStackTraceTypeCount))
            __builtin_trap();
        for (int orientation = -1; orientation <= 4; ++orientation)
            settings.GetAutoRotationAllowed(orientation);
        settings.CheckConsistency();
        if (settings.GetColorSpace() < 0 || settings.GetColorSpace() > 1)
            __builtin_trap();
    });
    // Stack-trace types and the active colour space outlive the settings object, so they are put
    // back here; otherwise one input could change how the next one behaves.
    for (int logType = 0; logType < LogType_NumLevels; ++logType)
        SetStackTraceLogType(LogType(logType), kStackTraceLogTypeScriptOnly);
    SetActiveColorSpace(kUninitializedColorSpace);

    scenefuzz::ReadBothWays<BuildSettings>(input, inputSize, [](BuildSettings& settings) {
        settings.AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
        // Runs one step past both ends. With two scenes, -1 and 2 must give an empty name, while 0
        // and 1 must give a non-empty one.
        for (int index = -1; index <= settings.GetSceneCount(); ++index)
        {
            const core::string name = settings.GetScenePathName(index);
            if ((index < 0 || index == settings.GetSceneCount()) != name.empty())
                __builtin_trap();
        }
        // Entries may hold a null type, for which the lookup returns null, or a stub for an
        // unknown ID.
        for (const BuildSettings::ClassHash& entry : settings.m_RuntimeClassHashes)
            settings.FindRuntimeClassHash(entry.first);
    });

    scenefuzz::ReadBothWays<QualitySettings>(input, inputSize, [](QualitySettings& settings) {
        settings.AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
        // At least one level must exist whatever was read, because the call below applies the last
        // level, at count - 1.
        if (settings.GetQualitySettingsCount() < 1 || settings.GetCurrentIndex() < 0 ||
            settings.GetCurrentIndex() >= settings.GetQualitySettingsCount())
            __builtin_trap();
        settings.ApplySettings(settings.GetQualitySettingsCount() - 1, true);
        // A negative distance has to come out as exactly 0 for rendering.
        settings.SetShadowDistanceTemporarily(-1.0f);
        if (settings.GetShadowDistanceForRendering() != 0.0f)
            __builtin_trap();
    });
    // These two limits are static state of Texture and are reset for the next input.
    Texture::SetMasterTextureLimit(0, false);
    Texture::SetAnisoLimit(Texture::kAnisoEnable);

    // Installed before the read, so that it is in place when the lists run, and removed again once
    // both reads are done.
    RuntimeInitializeOnLoadManager::SetMethodInvoker(&CountInvocation);
    scenefuzz::ReadBothWays<RuntimeInitializeOnLoadManager>(input, inputSize, [](RuntimeInitializeOnLoadManager& manager) {
        manager.AwakeFromLoad(kPersistentManagerAwakeFromLoadMode);
        // Both ends of this loop lie outside the load types, so indexes without a list are tried
        // as well.
        for (int32_t loadType = -1; loadType <= kRuntimeInitializeLoadTypeCount; ++loadType)
            manager.ExecuteInitializeOnLoad(loadType);
    });
    RuntimeInitializeOnLoadManager::SetMethodInvoker(nullptr);
    return 0;
}
