/*
 * Three plain structs hold preset field values, and each has a templated Transfer that hands them
 * to a transfer object one by one under their stored names. A caller sets the members that matter,
 * above all the version, and then transfers the struct. The version is announced first, and the
 * tests on it decide which fields follow and under which names. The light form nests one of two
 * baking forms, picked by a flag of its own. Names, order and alignment calls together make up the
 * stored layout, so moving a line changes the data that readers get.
 */
#pragma once
// Stored forms of a light and of the render settings, written by our own
// writer with their own type trees, as each class version stored them:
// tests read them back, and the fuzz targets' seeds are made from them.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Math/Color.h"
#include "Runtime/ValueTypes/BitField.h"
#include "Runtime/ValueTypes/Vector2.h"

namespace lightfileforms
{
    // A light's baking output as version 1 stored it: the current fields
    // and, when `mask` is not negative, the old bake mask.
    struct BakingOutputV1
    {
        // Negative means the field is absent. Zero is a real mask and is written, so an empty mask
        // can be told from none.
        int32_t mask = -1;
        // The name of the stored type, not of this struct, so that the type tree reads like a
        // light's own.
        static const char* GetTypeString() { return "LightBakingOutput"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(1);
            // Locals, set afresh on each call: these three values are the same in every record,
            // and only the mask can be varied by a caller.
            int32_t probe = 3, channel = 2;
            bool baked = true;
            transfer.Transfer(probe, "probeOcclusionLightIndex");
            transfer.Transfer(channel, "occlusionMaskChannel");
            transfer.Transfer(baked, "isBaked");
            // The bool takes a single byte, so the stream is padded before the integer mask that
            // may follow.
            transfer.Align();
            if (mask >= 0)
                transfer.Transfer(mask, "lightmapBakeMask");
        }
    };

    // A light after its behaviour fields, as class version `version` stored
    // it (fields it lacked are left out; `colorName` and `bounceName` are
    // the names the colour and bounce intensity were stored under).
    struct LightForm
    {
        // With the default of 10, the inner spot angle, cookie size and colour temperature are
        // written and m_ActuallyLightmapped is not.
        int version = 10;
        uint8_t enabled = 1;
        int32_t type = kLightSpot;
        int32_t shape = 0;
        ColorRGBAf color = ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f);
        float intensity = 1.5f;
        float range = 7.0f;
        float spotAngle = 40.0f;
        float innerSpotAngle = 12.0f;
        float cookieSize = 3.0f;
        ShadowSettings shadows;
        PPtr<Texture> cookie;
        bool drawHalo = false;
        LightBakingOutput baking;
        // Independent of the version: lowering the version alone still writes the current baking
        // output, so a test of the old form sets both.
        bool oldBaking = false;
        BakingOutputV1 bakingV1;
        bool actuallyLightmapped = false;
        FlareReference flare;
        int32_t renderMode = kLightRenderModeImportant;
        // Bits 0 to 3 and 8 to 15 are set and 4 to 7 clear, an uneven pattern that shows up
        // shifted or truncated reads.
        BitField cullingMask = BitField(0x0000FF0Fu);
        uint32_t renderingLayerMask = 3;
        int32_t lightmapping = kLightmapBakeTypeMixed;
        int32_t casterMode = 2;
        Vector2f areaSize = Vector2f(2, 1);
        float bounce = 0.75f;
        float temperature = 5000.0f;
        bool useTemperature = true;
        Vector4f sphere = Vector4f(1, 2, 3, 4);
        bool useSphere = true;
        // Borrowed pointers: the strings must outlive the transfer, which literals do.
        const char* colorName = "m_Color";
        const char* bounceName = "m_BounceIntensity";

        static const char* GetTypeString() { return "Light"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(version);
            transfer.Transfer(enabled, "m_Enabled");
            transfer.Align();
            transfer.Transfer(type, "m_Type");
            transfer.Transfer(shape, "m_Shape");
            transfer.Transfer(color, colorName);
            transfer.Transfer(intensity, "m_Intensity");
            transfer.Transfer(range, "m_Range");
            transfer.Transfer(spotAngle, "m_SpotAngle");
            // The version tests are independent of one another. Version 6, for example, has the
            // cookie size and m_ActuallyLightmapped, but neither the inner spot angle nor the
            // colour temperature.
            if (version >= 9)
                transfer.Transfer(innerSpotAngle, "m_InnerSpotAngle");
            if (version >= 3)
                transfer.Transfer(cookieSize, "m_CookieSize");
            transfer.Transfer(shadows, "m_Shadows");
            transfer.Transfer(cookie, "m_Cookie");
            transfer.Transfer(drawHalo, "m_DrawHalo");
            transfer.Align();
            // Both forms go under the same field name, so a reader finds one m_BakingOutput whose
            // inner fields differ.
            if (oldBaking)
                transfer.Transfer(bakingV1, "m_BakingOutput");
            else
                transfer.Transfer(baking, "m_BakingOutput");
            if (version <= 6)
                transfer.Transfer(actuallyLightmapped, "m_ActuallyLightmapped");
            transfer.Transfer(flare, "m_Flare");
            transfer.Transfer(renderMode, "m_RenderMode");
            transfer.Transfer(cullingMask, "m_CullingMask");
            transfer.Transfer(renderingLayerMask, "m_RenderingLayerMask");
            transfer.Transfer(lightmapping, "m_Lightmapping");
            transfer.Transfer(casterMode, "m_LightShadowCasterMode");
            transfer.Transfer(areaSize, "m_AreaSize");
            transfer.Transfer(bounce, bounceName);
            // The padding belongs to the bool and stays inside the branch with it; older versions
            // write neither.
            if (version >= 8)
            {
                transfer.Transfer(temperature, "m_ColorTemperature");
                transfer.Transfer(useTemperature, "m_UseColorTemperature");
                transfer.Align();
            }
            transfer.Transfer(sphere, "m_BoundingSphereOverride");
            transfer.Transfer(useSphere, "m_UseBoundingSphereOverride");
            transfer.Align();
        }
    };

    // The render settings as class version `version` stored them (the
    // fields the conversions read; the rest keep their values).
    struct RenderSettingsForm
    {
        // Version 1 swaps the three ambient colours for a single one and has no ambient mode; 9 is
        // the first version here with the radiance flag.
        int version = 9;
        bool fog = true;
        ColorRGBAf fogColor = ColorRGBAf(0.1f, 0.2f, 0.3f, 1);
        int32_t fogMode = 2;
        float fogDensity = 0.05f;
        float fogStart = 1, fogEnd = 50;
        ColorRGBAf sky = ColorRGBAf(0.5f, 0.5f, 0.5f, 1), equator = ColorRGBAf(0.25f, 0.25f, 0.25f, 1), ground = ColorRGBAf(0.125f, 0.125f, 0.125f, 1);
        float intensity = 0.5f;
        int32_t mode = 1;
        ColorRGBAf shadow = ColorRGBAf(0.3f, 0.3f, 0.3f, 1);
        float reflectionIntensity = 0.25f;
        bool radiance = true;
        // Written for version 1 and below only. It differs from the sky, equator and ground
        // colours, so a test can tell which source a converted colour came from.
        ColorRGBAf ambientLight = ColorRGBAf(0.4f, 0.6f, 0.8f, 1);

        static const char* GetTypeString() { return "RenderSettings"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(version);
            transfer.Transfer(fog, "m_Fog");
            transfer.Align();
            transfer.Transfer(fogColor, "m_FogColor");
            transfer.Transfer(fogMode, "m_FogMode");
            transfer.Transfer(fogDensity, "m_FogDensity");
            transfer.Transfer(fogStart, "m_LinearFogStart");
            transfer.Transfer(fogEnd, "m_LinearFogEnd");
            if (version <= 1)
                transfer.Transfer(ambientLight, "m_AmbientLight");
            else
            {
                transfer.Transfer(sky, "m_AmbientSkyColor");
                transfer.Transfer(equator, "m_AmbientEquatorColor");
                transfer.Transfer(ground, "m_AmbientGroundColor");
            }
            transfer.Transfer(intensity, "m_AmbientIntensity");
            if (version > 1)
                transfer.Transfer(mode, "m_AmbientMode");
            // Called for every version, though only versions above 1 have just written the mode.
            transfer.Align();
            // The same value under two names: version 7 stores it as m_MixedShadowColor, version 8
            // as m_SubtractiveShadowColor.
            transfer.Transfer(shadow, version <= 7 ? "m_MixedShadowColor" : "m_SubtractiveShadowColor");
            transfer.Transfer(reflectionIntensity, "m_ReflectionIntensity");
            if (version >= 9)
                transfer.Transfer(radiance, "m_UseRadianceAmbientProbe");
        }
    };
}
