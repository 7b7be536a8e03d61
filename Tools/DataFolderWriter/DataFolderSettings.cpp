/*
 * Recognises a settings manager by its run-time type and overwrites the fields the player depends
 * on, leaving the others as the caller's reset set them. The casts are tried one after another,
 * and an object that matches none is not touched and gives false.
 */
#include "Tools/DataFolderWriter/DataFolderSettings.h"

#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/RuntimeInitializeOnLoadManager.h"

bool DataFolderSettings::Configure(Object& manager)
{
    if (PlayerSettings* player = dynamic_cast<PlayerSettings*>(&manager))
    {
        player->GetSplashScreen().SetShowZeltoSplashScreen(false);
        player->defaultScreenOrientation = PlayerSettings::kPortrait;
        player->m_ActiveColorSpace = PlayerSettings::kGammaColorSpace;
        player->enableNativePlatformBackendsForNewInputSystem = false;
        player->disableOldInputManagerSupport = false;
        return true;
    }
    if (BuildSettings* build = dynamic_cast<BuildSettings*>(&manager))
    {
        // Both lists are cleared before they are filled, so configuring the same manager twice
        // still leaves one scene and one graphics API.
        build->m_Scenes.clear();
        build->m_Scenes.emplace_back(kFirstScene);
        build->m_Version = kDataVersion;
        build->m_GraphicsAPIs.clear();
        build->m_GraphicsAPIs.push_back(BuildSettings::kRendererOpenGLES3);
        return true;
    }
    if (QualitySettings* quality = dynamic_cast<QualitySettings*>(&manager))
    {
        dynamic_array<QualitySetting> builtin(kMemTempAlloc);
        QualitySettings::InitializeDefaultQualitySettings(builtin);
        // The chosen level is copied into a list of its own, where it has index 0; the current
        // level passed below is therefore 0 and not kHighLevel.
        dynamic_array<QualitySetting> levels(kMemTempAlloc);
        levels.push_back(builtin[size_t(QualitySettings::kHighLevel)]);
        levels[0].antiAliasing = 0;
        quality->SetQualityLevels(levels, 0);
        return true;
    }
    // A reset manager has empty lists, which is what the player runs.
    return dynamic_cast<RuntimeInitializeOnLoadManager*>(&manager) != nullptr;
}
