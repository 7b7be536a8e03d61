#pragma once
// Test support for camera frames over a small scene: unit quads (plain,
// white or with normals) and render targets, an owner of the scene's
// objects (quads, render targets, materials, and mesh renderers on game
// objects of their own), an orthographic camera drawing into a target and
// its frame read back, and the forward loop installed for the scope of a
// test. Main thread only, like the objects they make.
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Tests/CameraTestSupport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Transform/Tests/TransformTestSupport.h"
#include "Runtime/Transform/Transform.h"

#include <array>
#include <cstdint>
#include <vector>

namespace framescenetestsupport
{
    // What a quad carries beside its positions.
    enum class QuadExtras
    {
        kNone,
        // Every vertex white, for shaders that multiply by the vertex colour.
        kWhiteColors,
        // Normals along -z, towards a camera looking along +z, for lit shaders.
        kFacingNormals,
    };

    // A square of side `size` in the z = 0 plane, centred on the origin, its
    // two triangles facing -z (clockwise as a camera looking along +z sees
    // them: the engine's front faces). The caller owns it.
    inline Mesh* NewQuad(float size = 1.0f, QuadExtras extras = QuadExtras::kNone)
    {
        Mesh* quad = Object::Produce<Mesh>();
        quad->Reset();
        const float h = 0.5f * size;
        const Vector3f positions[4] = {Vector3f(-h, -h, 0), Vector3f(h, -h, 0), Vector3f(h, h, 0), Vector3f(-h, h, 0)};
        const uint32_t triangles[6] = {0, 2, 1, 0, 3, 2};
        quad->SetVertices(positions, 4);
        if (extras == QuadExtras::kWhiteColors)
        {
            const ColorRGBAf white[4] = {ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1)};
            quad->SetColors(white, 4);
        }
        else if (extras == QuadExtras::kFacingNormals)
        {
            const Vector3f normals[4] = {Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1), Vector3f(0, 0, -1)};
            quad->SetNormals(normals, 4);
        }
        quad->SetIndices(triangles, 6, 0, kPrimitiveTriangles);
        quad->RecalculateBounds();
        return quad;
    }

    // A render texture of that size in the default formats, awake and not
    // yet created. The caller owns it.
    inline RenderTexture* NewTarget(int width, int height)
    {
        RenderTextureDesc desc;
        desc.width = width;
        desc.height = height;
        RenderTexture* target = Object::Produce<RenderTexture>();
        target->Reset();
        target->SetRenderTextureDesc(desc);
        target->AwakeFromLoad(AwakeFromLoadMode(4));
        return target;
    }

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

        // A quad of NewQuad's, destroyed with the scene's other objects.
        Mesh* MakeQuad(float size = 1.0f, QuadExtras extras = QuadExtras::kNone)
        {
            Mesh* quad = NewQuad(size, extras);
            m_Objects.push_back(quad);
            return quad;
        }

        // A created render texture of NewTarget's, or nullptr when the device
        // could not create it (the texture is owned, and destroyed, either way).
        RenderTexture* MakeTarget(int width, int height)
        {
            RenderTexture* target = NewTarget(width, height);
            m_Objects.push_back(target);
            return target->Create() ? target : nullptr;
        }

        Material* MakeMaterial(Shader* shader)
        {
            Material* material = Material::CreateMaterial(shader, Object::kHideNone);
            m_Objects.push_back(material);
            return material;
        }

        // The same with its "_Color" set.
        Material* MakeMaterial(Shader* shader, const ColorRGBAf& color)
        {
            Material* material = MakeMaterial(shader);
            material->SetColor(ZezadoDad::FastPropertyName("_Color"), color);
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

        // The same for a unit quad placed and scaled to cover [x0, x1] x
        // [y0, y1] at depth z.
        MeshRenderer* AddRendererCovering(Material* material, Mesh* quad, float x0, float x1, float y0, float y1, float z)
        {
            return AddRenderer(material, quad, Vector3f((x0 + x1) * 0.5f, (y0 + y1) * 0.5f, z), Vector3f(x1 - x0, y1 - y0, 1));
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

    // A frame of MakeOrthoCamera's camera cleared to `background`, rendered
    // by the render manager with its other off-screen cameras; nullptr when
    // the camera could not be made.
    inline Camera* RenderOrthoFrame(cameratestsupport::CameraMaker& cameras, RenderTexture* target, const ColorRGBAf& background)
    {
        Camera* camera = MakeOrthoCamera(cameras, target);
        if (camera == nullptr)
            return nullptr;
        camera->SetBackgroundColor(background);
        GetRenderManager().RenderOffscreenCameras();
        return camera;
    }

    // A colour as an RGBA8 target stores it: its red, green and blue bytes.
    inline std::array<int, 3> StoredBytes(const ColorRGBAf& c)
    {
        return {int(c.r * 255.0f + 0.5f), int(c.g * 255.0f + 0.5f), int(c.b * 255.0f + 0.5f)};
    }

    // The pixels of a square RGBA8 target read back after a frame.
    class FramePixels
    {
    public:
        // Makes `target` (`size` pixels square) active and reads it back from
        // `device`; false when either fails.
        bool ReadBack(GfxDevice& device, RenderTexture* target, int size)
        {
            if (!RenderTexture::SetActive(target))
                return false;
            m_Size = size;
            m_Pixels.assign(size_t(size) * size * 4, 0x55);
            ImageReference image(size, size, size * 4, kFormatRGBA8_UNorm, m_Pixels.data());
            return device.ReadbackImage(image, 0, 0, size, size, 0, 0);
        }

        // The red, green and blue bytes of pixel (px, py), counted from the
        // bottom-left corner.
        std::array<int, 3> Pixel(int px, int py) const
        {
            const uint8_t* p = &m_Pixels[(size_t(py) * m_Size + size_t(px)) * 4];
            return {p[0], p[1], p[2]};
        }

        // The same for the pixel showing world (x, y) to MakeOrthoCamera's
        // camera, which maps [-1, 1] x [-1, 1] onto the whole target.
        std::array<int, 3> At(float x, float y) const
        {
            return Pixel(int((x + 1.0f) * 0.5f * m_Size), int((y + 1.0f) * 0.5f * m_Size));
        }

        // Every pixel's RGBA bytes, rows bottom-up.
        const std::vector<uint8_t>& Bytes() const { return m_Pixels; }

    private:
        std::vector<uint8_t> m_Pixels;
        int m_Size = 0;
    };

    // The forward loop as the render loop, for the scope, under the render
    // manager's own services (the renderer scene, the renderer update); the
    // loop's previous functions are put back when the scope ends, the hooks
    // by the ScopedRenderManagerHooks given, which must outlive this scope.
    class ScopedForwardLoop
    {
    public:
        explicit ScopedForwardLoop(const cameratestsupport::ScopedRenderManagerHooks& /*restoresHooks*/)
        {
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
