#pragma once
// Test support for cameras: game objects with a transform and a camera, a
// known screen size and the cameras' render-texture hooks for the scope of
// a test, graphics settings of the test's own for the scope, and the render
// manager's hooks put back afterwards. Every camera made here is destroyed
// by the fixture, so the render manager's lists end as they began.
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Transform/Transform.h"

#include <gtest/gtest.h>

#include <vector>

namespace cameratestsupport
{
    constexpr int kScreenWidth = 1280;
    constexpr int kScreenHeight = 720;

    // Other tests install render-target environments of their own (and
    // clear them); the cameras' hooks and a 1280 x 720 screen hold here.
    class ScopedCameraEnvironment
    {
    public:
        ScopedCameraEnvironment() : m_Previous(GetRenderTargetEnvironment())
        {
            RenderTargetEnvironment environment = m_Previous;
            environment.getScreenSize = [](int& width, int& height) {
                width = kScreenWidth;
                height = kScreenHeight;
            };
            Camera::FillRenderTargetHooks(environment, true);
            SetRenderTargetEnvironment(environment);
        }
        ~ScopedCameraEnvironment() { SetRenderTargetEnvironment(m_Previous); }
        ScopedCameraEnvironment(const ScopedCameraEnvironment&) = delete;
        ScopedCameraEnvironment& operator=(const ScopedCameraEnvironment&) = delete;

    private:
        RenderTargetEnvironment m_Previous;
    };

    // Puts the render manager's hooks back when the scope ends.
    class ScopedRenderManagerHooks
    {
    public:
        ScopedRenderManagerHooks() : m_Previous(RenderManager::GetHooks()) {}
        ~ScopedRenderManagerHooks() { RenderManager::SetHooks(m_Previous); }
        ScopedRenderManagerHooks(const ScopedRenderManagerHooks&) = delete;
        ScopedRenderManagerHooks& operator=(const ScopedRenderManagerHooks&) = delete;

    private:
        RenderManagerHooks m_Previous;
    };

    // Graphics settings of the test's own in the manager context for the
    // scope: a fresh manager (reset first when asked), its builtin shaders
    // and tiers set by the test. The previous manager is put back and this
    // one destroyed when the scope ends.
    class ScopedGraphicsSettings
    {
    public:
        explicit ScopedGraphicsSettings(bool reset = false)
            : m_Previous(GetManagerPtrFromContext(ManagerContext::kGraphicsSettings)), m_Settings(Object::Produce<GraphicsSettings>())
        {
            if (reset)
                m_Settings->Reset();
            SetManagerPtrInContext(ManagerContext::kGraphicsSettings, m_Settings);
        }
        ~ScopedGraphicsSettings()
        {
            SetManagerPtrInContext(ManagerContext::kGraphicsSettings, m_Previous);
            DestroySingleObject(m_Settings);
        }
        ScopedGraphicsSettings(const ScopedGraphicsSettings&) = delete;
        ScopedGraphicsSettings& operator=(const ScopedGraphicsSettings&) = delete;

        GraphicsSettings& Get() const { return *m_Settings; }
        // The shader of one builtin kind (GraphicsSettings::BuiltinShaderType).
        void SetBuiltinShader(int type, Shader* shader) { m_Settings->GetBuiltinShaderSettings(type).m_Shader = PPtr<Shader>(shader); }
        void SetEveryTier(const TierGraphicsSettings& tier)
        {
            for (int i = 0; i < GraphicsSettings::kTierCount; ++i)
                m_Settings->SetTierSettings(i, tier);
        }

    private:
        Object* m_Previous;
        GraphicsSettings* m_Settings;
    };

    // Owns the game objects of the cameras it makes.
    class CameraMaker
    {
    public:
        CameraMaker() = default;
        ~CameraMaker() { DestroyAll(); }
        CameraMaker(const CameraMaker&) = delete;
        CameraMaker& operator=(const CameraMaker&) = delete;

        // An active game object with a transform and a camera of that depth.
        Camera* Make(const char* name, float depth = 0.0f)
        {
            GameObject* gameObject = CreateGameObject(name, "Transform", "Camera", nullptr);
            if (gameObject == nullptr)
                return nullptr;
            m_GameObjects.push_back(gameObject->GetInstanceID());
            Camera* camera = gameObject->QueryComponent<Camera>();
            if (camera != nullptr && depth != 0.0f)
                camera->SetDepth(depth);
            return camera;
        }
        void Destroy(Camera* camera)
        {
            if (camera != nullptr)
                DestroyObjectHighLevel_Internal(camera->GetGameObjectPtr());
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

    inline std::vector<int32_t> Ids(std::initializer_list<const Camera*> cameras)
    {
        std::vector<int32_t> ids;
        for (const Camera* camera : cameras)
            ids.push_back(camera->GetInstanceID());
        return ids;
    }

    inline std::vector<int32_t> ToVector(const RenderManager::CameraList& list)
    {
        return std::vector<int32_t>(list.begin(), list.end());
    }
}
