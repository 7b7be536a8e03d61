#pragma once
// Test support for camera frames over a small scene: an owner of the
// scene's objects (quads, render targets, materials, and mesh renderers on
// game objects of their own), an orthographic camera drawing into a target,
// and the forward loop installed for the scope of a test. Main thread only,
// like the objects they make.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/Transform/Transform.h"

#include <vector>

namespace framescenetestsupport
{
    // Owns what a test's scene is made of. Renderers are taken off their
    // game objects and destroyed by DestroyRenderers; the other objects are
    // destroyed by DestroyObjects, last made first (a material before its
    // target or mesh). A fixture calls both at the points of its tear-down
    // that its other owners need (renderers before lights and cameras go,
    // objects after the renderer environment); the destructor calls what is
    // left. The renderers' game objects belong to the transform factory
    // given, which must outlive this owner.
    class SceneObjects
    {
    public:
        explicit SceneObjects(TransformFactory& transforms) : m_Transforms(transforms) {}
        ~SceneObjects()
        {
            DestroyRenderers();
            DestroyObjects();
        }
        SceneObjects(const SceneObjects&) = delete;
        SceneObjects& operator=(const SceneObjects&) = delete;

        // A square of side `size` in the z = 0 plane, centred on the origin,
        // its two triangles facing -z.
        Mesh* MakeQuad(float size = 1.0f)
        {
            Mesh* quad = Object::Produce<Mesh>();
            quad->Reset();
            const float h = 0.5f * size;
            const Vector3f positions[4] = {Vector3f(-h, -h, 0), Vector3f(h, -h, 0), Vector3f(h, h, 0), Vector3f(-h, h, 0)};
            const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
            quad->SetVertices(positions, 4);
            quad->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
            quad->RecalculateBounds();
            m_Objects.push_back(quad);
            return quad;
        }

        // A created render texture of that size, or nullptr when the device
        // could not create it (the texture is owned, and destroyed, either way).
        RenderTexture* MakeTarget(int width, int height)
        {
            RenderTextureDesc desc;
            desc.width = width;
            desc.height = height;
            RenderTexture* target = Object::Produce<RenderTexture>();
            target->Reset();
            target->SetRenderTextureDesc(desc);
            target->AwakeFromLoad(AwakeFromLoadMode(4));
            m_Objects.push_back(target);
            return target->Create() ? target : nullptr;
        }

        Material* MakeMaterial(Shader* shader)
        {
            Material* material = Material::CreateMaterial(shader, Object::kHideNone);
            m_Objects.push_back(material);
            return material;
        }

        // Destroyed with the scene's other objects, in the order made.
        void Own(Object* object) { m_Objects.push_back(object); }

        // A mesh renderer of `material` and `mesh` on a new active game object
        // named `name` at `position`, scaled by `scale`.
        MeshRenderer* AddRenderer(Material* material, Mesh* mesh, const Vector3f& position, const Vector3f& scale,
                                  const char* name = "Quad")
        {
            Transform* transform = m_Transforms.MakeWithGameObject(name);
            transform->GetGameObject().SetSelfActive(true);
            transform->SetPosition(position);
            transform->SetLocalScale(scale);
            MeshRenderer* renderer = Object::Produce<MeshRenderer>();
            renderer->Reset();
            renderer->SmartReset();
            transform->GetGameObject().AddComponentInternal(renderer);
            renderer->SetMaterial(PPtr<Material>(material), 0);
            renderer->SetSharedMesh(PPtr<Mesh>(mesh));
            m_Renderers.push_back(renderer);
            return renderer;
        }

        const std::vector<MeshRenderer*>& Renderers() const { return m_Renderers; }

        // Deactivates each renderer, takes it off its game object and destroys it.
        void DestroyRenderers()
        {
            for (MeshRenderer* renderer : m_Renderers)
            {
                GameObject& owner = renderer->GetGameObject();
                renderer->Deactivate(kWillDestroySingleComponentDeactivate);
                owner.RemoveComponentAtIndex(owner.GetComponentIndex(renderer));
                DestroySingleObject(renderer);
            }
            m_Renderers.clear();
        }

        void DestroyObjects()
        {
            for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
                DestroySingleObject(*it);
            m_Objects.clear();
        }

    private:
        TransformFactory& m_Transforms;
        std::vector<Object*> m_Objects;
        std::vector<MeshRenderer*> m_Renderers;
    };

    // A camera of `cameras` looking down +z from the origin, orthographic
    // (size 1, near 0.1, far 20), clearing to its solid colour and drawing
    // into `target`; nullptr when the camera could not be made.
    inline Camera* MakeOrthoCamera(cameratestsupport::CameraMaker& cameras, RenderTexture* target, const char* name = "Camera")
    {
        Camera* camera = cameras.Make(name);
        if (camera == nullptr)
            return nullptr;
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(1.0f);
        camera->SetNear(0.1f);
        camera->SetFar(20.0f);
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetTargetTexture(target);
        return camera;
    }

    // The render manager without hooks, and the forward loop as the render
    // loop, for the scope; the loop's previous functions are put back when
    // the scope ends. The hooks are put back by the ScopedRenderManagerHooks
    // given, which must outlive this scope.
    class ScopedForwardLoop
    {
    public:
        explicit ScopedForwardLoop(const cameratestsupport::ScopedRenderManagerHooks& /*restoresHooks*/)
        {
            RenderManager::SetHooks(RenderManagerHooks());
            m_Previous = GetRenderLoopFunctions();
            InstallForwardShaderRenderLoop();
        }
        ~ScopedForwardLoop() { SetRenderLoopFunctions(m_Previous); }
        ScopedForwardLoop(const ScopedForwardLoop&) = delete;
        ScopedForwardLoop& operator=(const ScopedForwardLoop&) = delete;

    private:
        RenderLoopFunctions m_Previous;
    };
}
