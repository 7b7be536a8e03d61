#pragma once
// The compositing's graphics ports (CompositingPorts.h) over the script
// graphics classes of the core module: textures, render textures and
// materials as shared assets, cameras, mesh renderers and game objects as
// views of scene objects, the asset factory (new textures, image decoding,
// materials by resource path, the white texture, the streaming-assets
// folder) and the error log (Debug.LogError). The compositing's script
// components build one ScriptGraphics per scene and hand its parts to the
// compositing context.
//
// Ownership: every adapter keeps its script object alive with a strong GC
// handle, freed with the adapter. Assets are shared (std::shared_ptr), as
// the ports say. Scene views (cameras, renderers, game objects) belong to
// the ScriptGraphics that made them: it hands out one view per engine
// object (by instance ID), so a camera the engine raises a callback for is
// the same pointer the filters keep. A destroyed engine object's view
// stays allocated until the ScriptGraphics goes; its calls then raise the
// script API's null-reference error, as script code's would.
//
// Errors: the script API's errors (script exceptions) pass through; the
// engine message that called in ends for the frame and the engine logs it.
// Main thread only; the assembly that uses these must have imported the
// core module's graphics, camera and renderer classes.
#include "MakeupScripts/Compositing/CompositingPorts.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct PelmarObject;

namespace ZeltoEngine
{
struct Camera;
struct GameObject;
struct Material;
struct Renderer;
struct RenderTexture;
struct Texture;
struct Texture2D;
} // namespace ZeltoEngine

namespace tavrin::compositing
{
// A strong GC handle: the script object lives while the handle does.
class ScriptHandle
{
public:
    ScriptHandle() = default;
    explicit ScriptHandle(PelmarObject* object);
    ~ScriptHandle();
    ScriptHandle(ScriptHandle&& other) noexcept : m_Handle(other.m_Handle) { other.m_Handle = 0; }
    ScriptHandle& operator=(ScriptHandle&& other) noexcept;
    ScriptHandle(const ScriptHandle&) = delete;
    ScriptHandle& operator=(const ScriptHandle&) = delete;

    PelmarObject* Get() const;
    template<class T>
    T* As() const
    {
        return reinterpret_cast<T*>(Get());
    }

private:
    uint32_t m_Handle = 0;
};

// The script texture behind a port texture made by these adapters, or null
// for any other texture (a fake's, or none).
class ScriptTextureSource
{
public:
    virtual ~ScriptTextureSource() = default;
    virtual ZeltoEngine::Texture* ScriptTexture() const = 0;
};

class ScriptTexture2D final : public Texture2D, public ScriptTextureSource
{
public:
    explicit ScriptTexture2D(ZeltoEngine::Texture2D* texture) : m_Texture(reinterpret_cast<PelmarObject*>(texture)) {}
    ZeltoEngine::Texture2D* Script() const { return m_Texture.As<ZeltoEngine::Texture2D>(); }
    ZeltoEngine::Texture* ScriptTexture() const override;

    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    int32_t GetFormat() const override;
    bool LoadRawTextureData(const void* data, size_t size) override;
    void Apply(bool updateMipmaps) override;
    void ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t destX, int32_t destY) override;
    void GetRawTextureData(std::vector<uint8_t>& bytes) const override;

private:
    ScriptHandle m_Texture;
};

class ScriptRenderTexture final : public RenderTexture, public ScriptTextureSource
{
public:
    explicit ScriptRenderTexture(ZeltoEngine::RenderTexture* texture)
        : m_Texture(reinterpret_cast<PelmarObject*>(texture))
    {
    }
    ZeltoEngine::RenderTexture* Script() const { return m_Texture.As<ZeltoEngine::RenderTexture>(); }
    ZeltoEngine::Texture* ScriptTexture() const override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    void Release() override;

private:
    ScriptHandle m_Texture;
};

// Property names become the shader's property IDs once per name; a
// material's later sets look the ID up without allocating.
class ScriptMaterial final : public Material
{
public:
    explicit ScriptMaterial(ZeltoEngine::Material* material) : m_Material(reinterpret_cast<PelmarObject*>(material)) {}
    ZeltoEngine::Material* Script() const { return m_Material.As<ZeltoEngine::Material>(); }

    void SetFloat(std::string_view name, float value) override;
    void SetInt(std::string_view name, int32_t value) override;
    void SetVector(std::string_view name, const Vector4& value) override;
    void SetColor(std::string_view name, const Color& value) override;
    // A texture these adapters did not make is set as none.
    void SetTexture(std::string_view name, std::shared_ptr<Texture> texture) override;

private:
    ScriptHandle m_Material;
    // Textures set on the material stay alive with it, as the engine's
    // material keeps its textures.
    std::map<int32_t, std::shared_ptr<Texture>> m_Textures;
};

// The shader property ID of a name (Shader.PropertyToID), cached per name.
int32_t ScriptPropertyID(std::string_view name);

class ScriptGraphics;

class ScriptCamera final : public Camera
{
public:
    ScriptCamera(ZeltoEngine::Camera* camera) : m_Camera(reinterpret_cast<PelmarObject*>(camera)) {}
    ZeltoEngine::Camera* Script() const { return m_Camera.As<ZeltoEngine::Camera>(); }

    float GetDepth() const override;
    void SetDepth(float depth) override;
    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    std::shared_ptr<RenderTexture> GetTargetTexture() const override;
    // A texture these adapters did not make renders to the screen.
    void SetTargetTexture(std::shared_ptr<RenderTexture> texture) override;
    void SetClearFlags(int32_t flags) override;

private:
    ScriptHandle m_Camera;
    bool m_Enabled = true;
    // The port object of the current target, so a get returns what was set.
    std::shared_ptr<RenderTexture> m_Target;
};

class ScriptMeshRenderer final : public MeshRenderer
{
public:
    explicit ScriptMeshRenderer(ZeltoEngine::Renderer* renderer) : m_Renderer(reinterpret_cast<PelmarObject*>(renderer)) {}
    ZeltoEngine::Renderer* Script() const { return m_Renderer.As<ZeltoEngine::Renderer>(); }
    // The renderer's own instance, wrapped once and re-wrapped when the
    // engine hands out another material object.
    Material* GetMaterial() override;
    // A material these adapters did not make empties the slot.
    void SetMaterial(std::shared_ptr<Material> material) override;

private:
    ScriptHandle m_Renderer;
    std::shared_ptr<Material> m_Shared;
    std::unique_ptr<ScriptMaterial> m_Instance;
};

class ScriptGameObject final : public GameObject
{
public:
    ScriptGameObject(ScriptGraphics& graphics, ZeltoEngine::GameObject* object)
        : m_Graphics(graphics), m_Object(reinterpret_cast<PelmarObject*>(object))
    {
    }
    ZeltoEngine::GameObject* Script() const { return m_Object.As<ZeltoEngine::GameObject>(); }

    std::string_view GetName() const override;
    Camera* GetCamera() override;
    Camera* GetCameraInParent() override;
    MeshRenderer* GetRenderer() override;
    void SetParent(GameObject* parent) override;

private:
    ScriptGraphics& m_Graphics;
    ScriptHandle m_Object;
    mutable std::string m_Name;
};

// The factory, the log and the table of scene views of one scene.
class ScriptGraphics final : public GraphicsFactory, public CompositingLog
{
public:
    ScriptGraphics() = default;
    ScriptGraphics(const ScriptGraphics&) = delete;
    ScriptGraphics& operator=(const ScriptGraphics&) = delete;

    // GraphicsFactory
    std::shared_ptr<Texture2D> CreateTexture2D(int32_t width, int32_t height, int32_t format, bool mipChain) override;
    bool LoadImage(Texture2D& texture, std::span<const uint8_t> bytes) override;
    std::shared_ptr<Material> LoadMaterial(std::string_view resourcePath) override;
    std::shared_ptr<Texture> WhiteTexture() override;
    std::string StreamingAssetsPath() override;
    // CompositingLog
    void LogError(std::string_view message) override;

    // The one view of each engine object; null for null.
    ScriptCamera* ViewOf(ZeltoEngine::Camera* camera);
    ScriptMeshRenderer* ViewOf(ZeltoEngine::Renderer* renderer);
    ScriptGameObject* ViewOf(ZeltoEngine::GameObject* object);
    // The view already made for that camera, or null (the camera hooks ask
    // this: a camera the compositing never saw has no passes).
    ScriptCamera* FindView(ZeltoEngine::Camera* camera) const;

private:
    std::unordered_map<int32_t, std::unique_ptr<ScriptCamera>> m_Cameras;
    std::unordered_map<int32_t, std::unique_ptr<ScriptMeshRenderer>> m_Renderers;
    std::unordered_map<int32_t, std::unique_ptr<ScriptGameObject>> m_Objects;
    std::shared_ptr<Texture> m_White;
};
} // namespace tavrin::compositing
