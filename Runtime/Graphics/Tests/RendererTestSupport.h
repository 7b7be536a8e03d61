#pragma once
// Test helpers for renderers: a concrete renderer class (the build's own
// concrete renderers arrive with their subsystems) that counts its
// visibility notifications and can run a callback from them, and a fixture
// that makes renderers on game objects with transforms, owns the update
// manager and the renderer scene when the process had none, registers the
// plain matrix-and-bounds update for the test type, and runs with 0 or N
// job workers.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererScene.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Transform/Tests/TransformTestSupport.h"

#include <functional>
#include <memory>
#include <vector>

class TestRenderer : public Renderer
{
    ZELTO_DECLARE_OBJECT(TestRenderer, Renderer)
public:
    // The test type: a value no renderer of this build registers.
    static constexpr RendererType kTestType = kRendererLine;

    TestRenderer(MemLabelId label, ObjectCreationMode mode) : Renderer(kTestType, label, mode) {}

    void SetRendererType(RendererType type)
    {
        m_RendererData.rendererFlags = (m_RendererData.rendererFlags & ~uint32_t(RendererFlags::kTypeMask)) | uint32_t(type);
    }
    void RendererBecameVisible() override
    {
        Renderer::RendererBecameVisible();
        ++becameVisible;
        if (onVisible)
            onVisible(*this);
    }
    void RendererBecameInvisible() override
    {
        Renderer::RendererBecameInvisible();
        ++becameInvisible;
        if (onInvisible)
            onInvisible(*this);
    }

    int becameVisible = 0;
    int becameInvisible = 0;
    std::function<void(TestRenderer&)> onVisible;
    std::function<void(TestRenderer&)> onInvisible;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

// What a test (or benchmark) needs around renderers; restores the process
// state it found.
class RendererTestEnvironment
{
public:
    // `workers` < 0: leave the job system as it is; 0: run without a job
    // queue (serial); N: a queue of N workers for the environment's life.
    explicit RendererTestEnvironment(int workers = -1);
    ~RendererTestEnvironment();
    RendererTestEnvironment(const RendererTestEnvironment&) = delete;
    RendererTestEnvironment& operator=(const RendererTestEnvironment&) = delete;

    // A renderer of the test type on a fresh active game object at
    // `position`, with unit local bounds; in the scene.
    TestRenderer* Make(const char* name, const Vector3f& position = Vector3f(0, 0, 0));
    // A second renderer on `owner`'s game object.
    TestRenderer* AddTo(TestRenderer& owner);
    // Destroys one renderer (its game object stays).
    void Destroy(TestRenderer* renderer);
    Transform& TransformOf(TestRenderer& renderer) { return *renderer.GetGameObject().QueryComponent<Transform>(); }

    RendererScene& Scene() { return GetRendererScene(); }
    RendererUpdateManager& Manager() { return *gRendererUpdateManager; }
    bool ThreadedJobs() const;

private:
    TransformFactory m_Factory;
    std::vector<int32_t> m_Renderers;
    bool m_OwnsManager = false;
    bool m_OwnsScene = false;
    bool m_OwnsRegistration = false;
    bool m_OwnsJobQueue = false;
};

// An IndexList over a vector the caller keeps.
inline IndexList MakeIndexList(std::vector<int32_t>& indices)
{
    IndexList list;
    list.indices = indices.data();
    list.size = int32_t(indices.size());
    list.reservedSize = int32_t(indices.size());
    return list;
}

class Shader;

// A shader whose materials build, so jobs may take their data (the tests'
// runtime forms keep empty sub-shader lists, which the real builder
// refuses). Installs its build hooks for its life and restores the previous
// ones; destroy the materials made with it first.
class ScopedBuildableShader
{
public:
    ScopedBuildableShader();
    ~ScopedBuildableShader();
    ScopedBuildableShader(const ScopedBuildableShader&) = delete;
    ScopedBuildableShader& operator=(const ScopedBuildableShader&) = delete;
    Shader* Get() const { return m_Shader; }

private:
    struct Hooks;
    std::unique_ptr<Hooks> m_PreviousHooks;
    Shader* m_Shader;
};
