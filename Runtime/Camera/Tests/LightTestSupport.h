#pragma once
// Test support for lights: the light manager for the scope of a test (made
// when the process has none, destroyed again afterwards), game objects with
// a transform and a light, destroyed by the maker, and reading a stored form
// (LightFileForms.h) into a light.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/Tests/LightFileForms.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/ValueTypes/BitField.h"

#include <vector>

namespace lighttestsupport
{
    using lightfileforms::BakingOutputV1;
    using lightfileforms::LightForm;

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
