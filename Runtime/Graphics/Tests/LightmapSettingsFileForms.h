#pragma once
// Stored forms of a scene's lightmap settings as each class version stored
// them (with GI settings and lightmap data of their own versions), written
// by our own writer with their own type trees: tests read them back, and
// the fuzz target's seeds are made from them.
#include "Runtime/Graphics/LightmapSettings.h"

namespace lightmapfileforms
{
    // The settings as class version `version` stored them (GI settings and
    // lightmap data of their own versions).
    struct OldGISettingsForm
    {
        int version = 2;
        bool dynamicEnvironment = false;
        static const char* GetTypeString() { return "GISettings"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(version);
            float bounce = 2.0f, scale = 3.0f, boost = 4.0f;
            uint32_t mode = 1;
            bool baked = false, realtime = true;
            transfer.Transfer(bounce, "m_BounceScale");
            transfer.Transfer(scale, "m_IndirectOutputScale");
            transfer.Transfer(boost, "m_AlbedoBoost");
            if (version >= 2)
                transfer.Transfer(mode, "m_EnvironmentLightingMode");
            else
                transfer.Transfer(dynamicEnvironment, "m_DynamicEnv");
            transfer.Transfer(baked, "m_EnableBakedLightmaps");
            transfer.Transfer(realtime, "m_EnableRealtimeLightmaps");
            transfer.Align();
        }
    };

    // Version 1 only: an array's type tree is made from a default element.
    struct OldLightmapDataForm
    {
        int version = 1;
        int32_t colour = 0, direction = 0;
        static const char* GetTypeString() { return "LightmapData"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(version);
            LightProbesReference c{colour}, d{direction}, s{0};
            transfer.Transfer(c, "m_Lightmap");
            transfer.Transfer(d, version >= 2 ? "m_DirLightmap" : "m_IndirectLightmap");
            if (version >= 2)
                transfer.Transfer(s, "m_ShadowMask");
        }
    };

    struct LightmapSettingsForm
    {
        int version = 11;
        int32_t lightmapsMode = 0;
        int32_t shadowMaskMode = -1;  // written when >= 0
        int useShadowMaskField = 0;   // 1: "m_UseShadowMask", 2: "m_UseShadowmask", 0: none
        bool useShadowMask = true;
        OldGISettingsForm gi;
        dynamic_array<OldLightmapDataForm> lightmaps;
        EnlightenSceneMapping mapping;
        LightProbesReference probes;

        static const char* GetTypeString() { return "LightmapSettings"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(version);
            transfer.Transfer(mapping, "m_EnlightenSceneMapping");
            transfer.Transfer(probes, "m_LightProbes");
            transfer.Transfer(lightmaps, "m_Lightmaps");
            transfer.Align();
            transfer.Transfer(lightmapsMode, "m_LightmapsMode");
            transfer.Align();
            transfer.Transfer(gi, "m_GISettings");
            if (useShadowMaskField == 2)
                transfer.Transfer(useShadowMask, "m_UseShadowmask");
            if (useShadowMaskField == 1)
                transfer.Transfer(useShadowMask, "m_UseShadowMask");
            if (shadowMaskMode >= 0)
                transfer.Transfer(shadowMaskMode, "m_ShadowMaskMode");
            transfer.Align();
        }
    };
}
