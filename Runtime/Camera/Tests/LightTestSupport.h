#pragma once
// Test support for lights: the light manager for the scope of a test (made
// when the process has none, destroyed again afterwards), game objects with
// a transform and a light, destroyed by the maker, and stored forms of a
// light as each class version wrote it.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/ValueTypes/BitField.h"

#include <vector>

namespace lighttestsupport
{
    // The light manager exists for the scope; one made here is destroyed
    // (with its transform system) when the scope ends.
    class ScopedLightManager
    {
    public:
        ScopedLightManager() : m_Made(GetLightManager() == nullptr)
        {
            if (m_Made)
                LightManager::InitializeClass();
        }
        ~ScopedLightManager()
        {
            if (m_Made)
                LightManager::CleanupClass();
        }
        ScopedLightManager(const ScopedLightManager&) = delete;
        ScopedLightManager& operator=(const ScopedLightManager&) = delete;
        LightManager& Get() const { return *GetLightManager(); }

    private:
        bool m_Made;
    };

    // Owns the game objects of the lights it makes.
    class LightMaker
    {
    public:
        LightMaker() = default;
        ~LightMaker() { DestroyAll(); }
        LightMaker(const LightMaker&) = delete;
        LightMaker& operator=(const LightMaker&) = delete;

        // An active game object at `position` with a transform and a light.
        Light* Make(const char* name, LightType type = kLightPoint, const Vector3f& position = Vector3f(0, 0, 0))
        {
            GameObject* gameObject = CreateGameObject(name, "Transform", "Light", nullptr);
            if (gameObject == nullptr)
                return nullptr;
            m_GameObjects.push_back(gameObject->GetInstanceID());
            gameObject->QueryComponent<Transform>()->SetPosition(position);
            Light* light = gameObject->QueryComponent<Light>();
            light->SetType(type);
            light->UpdateLightDataTransforms();
            return light;
        }
        void Destroy(Light* light)
        {
            if (light != nullptr)
                DestroyObjectHighLevel_Internal(light->GetGameObjectPtr());
        }
        void DestroyAll()
        {
            for (int32_t id : m_GameObjects)
                if (Object* object = Object::IDToPointer(id))
                    DestroyObjectHighLevel_Internal(object);
            m_GameObjects.clear();
        }

    private:
        std::vector<int32_t> m_GameObjects;
    };

    // A light's baking output as version 1 stored it: the current fields
    // and, when `mask` is not negative, the old bake mask.
    struct BakingOutputV1
    {
        int32_t mask = -1;
        static const char* GetTypeString() { return "LightBakingOutput"; }
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(1);
            int32_t probe = 3, channel = 2;
            bool baked = true;
            transfer.Transfer(probe, "probeOcclusionLightIndex");
            transfer.Transfer(channel, "occlusionMaskChannel");
            transfer.Transfer(baked, "isBaked");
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
        bool oldBaking = false;
        BakingOutputV1 bakingV1;
        bool actuallyLightmapped = false;
        FlareReference flare;
        int32_t renderMode = kLightRenderModeImportant;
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
            if (version >= 9)
                transfer.Transfer(innerSpotAngle, "m_InnerSpotAngle");
            if (version >= 3)
                transfer.Transfer(cookieSize, "m_CookieSize");
            transfer.Transfer(shadows, "m_Shadows");
            transfer.Transfer(cookie, "m_Cookie");
            transfer.Transfer(drawHalo, "m_DrawHalo");
            transfer.Align();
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

    // Reads the form into the light with the reader that checks type trees.
    template<class Form>
    void ReadInto(Light& light, Form& form)
    {
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        // The form's own fields decide the layout (a default form's may
        // differ).
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        generator.TransferRoot(form);
        SafeBinaryRead reader(tree, bytes.data(), bytes.size());
        light.VirtualRedirectTransfer(reader);
    }
}
