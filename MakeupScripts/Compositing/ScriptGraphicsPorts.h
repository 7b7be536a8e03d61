#pragma once
// The compositing's graphics ports (CompositingPorts.h) and scene
// (CompositingScene.h) over the script graphics and object classes of the
// core module: textures, render textures, materials and meshes as shared
// assets; cameras, mesh renderers, mesh filters and game objects as views
// of scene objects; the asset factory (new textures, image decoding,
// materials by resource path, the white texture, the streaming-assets
// folder); the scene (objects made, found and destroyed, layers, the
// screen size) and the error log (the engine's error line). The
// compositing's script components build one ScriptGraphics per scene and
// hand it to the compositing context as factory, scene and log.
//
// What the script API cannot read back is kept by the views: a game
// object's layer, parent and activity and a camera's enabled flag, aspect
// and field of view are what the view last set (an object found in the
// scene starts as layer 0, active, without a known parent; a camera
// enabled). Destroy marks the view dead at once and hands the object to
// Object.Destroy, which the engine carries out at the end of the frame.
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
// core module's graphics, mesh, camera and renderer classes.
#include "MakeupScripts/Compositing/CompositingScene.h"
#include "MakeupScripts/Compositing/ScriptTextCache.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct PelmarObject;

namespace ZeltoEngine
{
struct Camera;
struct GameObject;
struct Material;
struct Mesh;
struct MeshFilter;
struct Renderer;
struct RenderTexture;
struct Texture;
struct Texture2D;
} // namespace ZeltoEngine

namespace tavrin::compositing
{
// A strong GC handle: the script object lives while the handle does. The
// collector never moves objects and clears only weak handles, so the
// target is the object given for the handle's whole life; it is kept here
// and read without the runtime's handle-table lock (every port call reads
// it, many times per camera render).
class ScriptHandle
{
public:
    ScriptHandle() = default;
    explicit ScriptHandle(PelmarObject* object);
    ~ScriptHandle();
    ScriptHandle(ScriptHandle&& other) noexcept : m_Handle(other.m_Handle), m_Object(other.m_Object)
    {
        other.m_Handle = 0;
        other.m_Object = nullptr;
    }
    ScriptHandle& operator=(ScriptHandle&& other) noexcept;
    ScriptHandle(const ScriptHandle&) = delete;
    ScriptHandle& operator=(const ScriptHandle&) = delete;

    PelmarObject* Get() const { return m_Object; }
    template<class T>
    T* As() const
    {
        return reinterpret_cast<T*>(Get());
    }

private:
    uint32_t m_Handle = 0;
    PelmarObject* m_Object = nullptr;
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
    // `uploadOnly`: made by CreateUploadTexture2D. Its first LoadAndApply
    // goes through the CPU copy and makes the texture no longer readable
    // (Apply(false, true) drops the copy); later ones send the bytes
    // straight to the GPU (Texture2D.UploadRawTextureData).
    explicit ScriptTexture2D(ZeltoEngine::Texture2D* texture, bool uploadOnly = false)
        : m_Texture(reinterpret_cast<PelmarObject*>(texture)), m_UploadOnly(uploadOnly)
    {
    }
    ZeltoEngine::Texture2D* Script() const { return m_Texture.As<ZeltoEngine::Texture2D>(); }
    ZeltoEngine::Texture* ScriptTexture() const override;

    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    int32_t GetFormat() const override;
    bool LoadRawTextureData(const void* data, size_t size) override;
    void Apply(bool updateMipmaps) override;
    void GetRawTextureData(std::vector<uint8_t>& bytes) const override;
    // The texture's bytes as the kept script array holds them.
    std::span<const uint8_t> ViewRawTextureData() const override;
    bool LoadAndApply(const void* data, size_t size) override;
    // The rows whole: LoadAndApplyRect over the texture's width.
    bool LoadAndApplyRows(const void* data, size_t size, int32_t firstRow, int32_t rowCount) override;
    // An upload texture that holds a picture takes the rectangle alone
    // where its device does (Texture2D.UploadRawTextureRect says which
    // went); else as the port's default.
    UploadSent LoadAndApplyRect(const void* data, size_t size, int32_t x, int32_t firstRow, int32_t width, int32_t rowCount) override;

private:
    ScriptHandle m_Texture;
    bool m_UploadOnly = false;
    // The byte array each read fills, kept for the next read.
    mutable ScriptHandle m_Bytes;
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

class ScriptCamera final : public SceneCamera
{
public:
    explicit ScriptCamera(ZeltoEngine::Camera* camera) : m_Camera(reinterpret_cast<PelmarObject*>(camera)) {}
    ZeltoEngine::Camera* Script() const { return m_Camera.As<ZeltoEngine::Camera>(); }

    float GetDepth() const override;
    void SetDepth(float depth) override;
    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    std::shared_ptr<RenderTexture> GetTargetTexture() const override;
    // A texture these adapters did not make renders to the screen.
    void SetTargetTexture(std::shared_ptr<RenderTexture> texture) override;
    // Textures these adapters did not make count as null.
    bool SetTargetTextures(std::shared_ptr<RenderTexture> first, std::shared_ptr<RenderTexture> second) override;
    void SetClearFlags(int32_t flags) override;
    // SceneCamera
    int32_t GetClearFlags() const override;
    bool GetOrthographic() const override;
    void SetOrthographic(bool orthographic) override;
    float GetOrthographicSize() const override;
    void SetOrthographicSize(float size) override;
    int32_t GetCullingMask() const override;
    void SetCullingMask(int32_t mask) override;
    Color GetBackgroundColor() const override;
    void SetBackgroundColor(const Color& color) override;
    float GetNearClipPlane() const override;
    void SetNearClipPlane(float distance) override;
    float GetFarClipPlane() const override;
    void SetFarClipPlane(float distance) override;
    float GetAspect() const override { return m_Aspect; }
    void SetAspect(float aspect) override;
    float GetFieldOfView() const override { return m_FieldOfView; }
    void SetFieldOfView(float degrees) override;
    // Renderers and cameras these adapters did not make count as null.
    void SetBoundedDrawing(SceneRenderer* renderer, SceneCamera* projector, int32_t margin) override;
    // A part whose renderer these adapters did not make draws the whole
    // target, as the engine does for a renderer that is gone.
    void SetBoundedDrawingUnion(std::span<const BoundedDrawingPart> parts) override;
    void SetBoundedBase(const std::shared_ptr<RenderTexture>& base) override;
    void SetBoundedBaseRegion(std::span<const BoundedDrawingPart> parts) override;
    bool SetBaseImage(const std::shared_ptr<Texture>& image) override;
    bool SetBaseImagePixels(std::span<const uint8_t> pixels, std::span<const Vector4> rects) override;
    bool SetBaseImageChange(const std::shared_ptr<Texture>& chain, const std::shared_ptr<Texture>& video) override;
    Vector4 GetLastDrawnBox() const override;
    Vector4 GetNextDrawnBox() override;
    // The engine camera still exists (a destroyed one's script object stays).
    bool IsLive() const;

private:
    ScriptHandle m_Camera;
    bool m_Enabled = true;
    // The engine's defaults until set: a square view, 60 degrees.
    float m_Aspect = 1.0f;
    float m_FieldOfView = 60.0f;
    // The port object of the current target, so a get returns what was set.
    std::shared_ptr<RenderTexture> m_Target;
};

class ScriptMeshRenderer final : public SceneRenderer
{
public:
    explicit ScriptMeshRenderer(ZeltoEngine::Renderer* renderer) : m_Renderer(reinterpret_cast<PelmarObject*>(renderer)) {}
    ZeltoEngine::Renderer* Script() const { return m_Renderer.As<ZeltoEngine::Renderer>(); }
    // The renderer's own instance, wrapped once and re-wrapped when the
    // engine hands out another material object.
    Material* GetMaterial() override;
    // A material these adapters did not make empties the slot.
    void SetMaterial(std::shared_ptr<Material> material) override;
    bool IsEnabled() const override { return m_Enabled; }
    void SetEnabled(bool enabled) override;
    // The engine renderer still exists (a destroyed one's script object stays).
    bool IsLive() const;

private:
    ScriptHandle m_Renderer;
    bool m_Enabled = true;
    std::shared_ptr<Material> m_Shared;
    std::unique_ptr<ScriptMaterial> m_Instance;
};

class ScriptMesh final : public Mesh
{
public:
    explicit ScriptMesh(ZeltoEngine::Mesh* mesh) : m_Mesh(reinterpret_cast<PelmarObject*>(mesh)) {}
    ZeltoEngine::Mesh* Script() const { return m_Mesh.As<ZeltoEngine::Mesh>(); }
    void SetVertices(std::span<const Vector3> vertices) override;
    void SetTriangles(std::span<const int32_t> triangles) override;
    void SetUV(std::span<const Vector2> uv) override;
    std::vector<Vector2> GetUV() const override;
    void RecalculateNormals() override;
    void RecalculateBounds() override;

private:
    ScriptHandle m_Mesh;
};

class ScriptGameObject;

class ScriptMeshFilter final : public MeshFilter
{
public:
    ScriptMeshFilter(ScriptGameObject& object, ZeltoEngine::MeshFilter* filter)
        : m_Object(object), m_Filter(reinterpret_cast<PelmarObject*>(filter))
    {
    }
    SceneObject& GetGameObject() const override;
    std::shared_ptr<Mesh> GetMesh() const override { return m_Mesh; }
    // A mesh these adapters did not make leaves the filter without one.
    void SetMesh(std::shared_ptr<Mesh> mesh) override;

private:
    ScriptGameObject& m_Object;
    ScriptHandle m_Filter;
    std::shared_ptr<Mesh> m_Mesh;
};

class ScriptGameObject final : public SceneObject
{
public:
    ScriptGameObject(ScriptGraphics& graphics, ZeltoEngine::GameObject* object)
        : m_Graphics(graphics), m_Object(reinterpret_cast<PelmarObject*>(object))
    {
    }
    ~ScriptGameObject() override;
    ZeltoEngine::GameObject* Script() const { return m_Object.As<ZeltoEngine::GameObject>(); }

    // GameObject
    std::string_view GetName() const override;
    Camera* GetCamera() override;
    Camera* GetCameraInParent() override;
    MeshRenderer* GetRenderer() override;
    void SetParent(GameObject* parent) override;
    // SceneObject
    bool IsAlive() const override;
    int32_t GetInstanceID() const override;
    void SetName(std::string_view name) override;
    bool IsActiveInHierarchy() const override;
    bool IsActiveSelf() const override;
    void SetActive(bool active) override;
    int32_t GetLayer() const override { return m_Layer; }
    void SetLayer(int32_t layer) override;
    SceneObject* GetParent() const override { return m_Parent; }
    std::vector<SceneObject*> GetChildren() const override;
    SceneObject* FindChild(std::string_view name) const override;
    Vector3 GetLocalPosition() const override;
    void SetLocalPosition(const Vector3& position) override;
    Quaternion GetLocalRotation() const override;
    void SetLocalRotation(const Quaternion& rotation) override;
    Vector3 GetLocalScale() const override;
    void SetLocalScale(const Vector3& scale) override;
    void Translate(const Vector3& delta) override;
    SceneCamera* GetSceneCamera() override;
    SceneCamera* AddCamera() override;
    SceneRenderer* GetOwnRenderer() override;
    SceneRenderer* AddMeshRenderer() override;
    MeshFilter* GetMeshFilter() override;
    MeshFilter* AddMeshFilter() override;
    // The makeup-object mesh component belongs to the generators' assembly:
    // here the object gets a mesh filter and a renderer, and the error log
    // says the component is missing.
    SceneRenderer* AddMakeupMesh() override;
    Behaviour& AddBehaviour(std::unique_ptr<Behaviour> behaviour) override;
    std::vector<Behaviour*> GetBehaviours() const override;

    // Scene::Destroy: the view and its children's views are dead from now.
    void MarkDestroyed();
    // Ends the behaviours added through this view (their OnDestroy runs).
    void EndBehaviours();
    // Keeps an ended behaviour's memory for the life of the view: other
    // parts of the compositing (a pipe, the global filters' queue) may still
    // refer to it until their own objects go, in whatever order the engine
    // destroys the scene's objects.
    void Retire(std::unique_ptr<Behaviour> behaviour) { m_Retired.push_back(std::move(behaviour)); }

private:
    ScriptGraphics& m_Graphics;
    ScriptHandle m_Object;
    mutable std::string m_Name;
    // The names given last: a pipe's object goes between its detached name
    // and its place in the chain whenever the face is lost and found again,
    // and those renames then make no script string.
    ScriptTextCache m_GivenNames{2};
    bool m_Destroyed = false;
    int32_t m_Layer = 0;
    ScriptGameObject* m_Parent = nullptr;
    std::unique_ptr<ScriptMeshFilter> m_Filter;
    // The camera and mesh renderer found last. Every camera's render asks
    // each pass object for its camera and each tagged object for its
    // renderer, and a script component lookup each time cost more than the
    // switch it serves. The object's components keep their order (new ones
    // are appended), so while a component found before still exists it is
    // still the first of its type, which is what a new lookup would give;
    // once it is destroyed the next ask looks again. Nothing is kept for an
    // object without one: a component added later must be found.
    ScriptCamera* m_CameraView = nullptr;
    ScriptMeshRenderer* m_RendererView = nullptr;
    // The behaviour hosts added through this view.
    std::vector<ScriptHandle> m_Hosts;
    std::vector<std::unique_ptr<Behaviour>> m_Retired;
};

// The factory, the log and the table of scene views of one scene.
class ScriptGraphics final : public GraphicsFactory, public Scene
{
public:
    ScriptGraphics() = default;
    ScriptGraphics(const ScriptGraphics&) = delete;
    ScriptGraphics& operator=(const ScriptGraphics&) = delete;

    // GraphicsFactory
    std::shared_ptr<Texture2D> CreateTexture2D(int32_t width, int32_t height, int32_t format, bool mipChain) override;
    std::shared_ptr<Texture2D> CreateUploadTexture2D(int32_t width, int32_t height, int32_t format) override;
    // SystemInfo.GetScreenCopyFormat: the device's own answer.
    int32_t ScreenCopyFormat(int32_t width, int32_t height) override;
    // Texture2D.ReadActiveTargetTopFirst.
    bool ReadActiveTargetTopFirst(int32_t x, int32_t bottomRow, int32_t width, int32_t height, std::span<uint8_t> destination,
                                  size_t rowBytes) override;
    bool LoadImage(Texture2D& texture, std::span<const uint8_t> bytes) override;
    std::shared_ptr<Material> LoadMaterial(std::string_view resourcePath) override;
    std::shared_ptr<Texture> WhiteTexture() override;
    std::string StreamingAssetsPath() override;
    // CompositingLog
    void LogError(std::string_view message) override;
    // Scene
    SceneObject& CreateGameObject(std::string_view name) override;
    SceneObject* Find(std::string_view name) const override;
    void Destroy(SceneObject& object) override;
    int32_t NameToLayer(std::string_view name) const override;
    int32_t ScreenWidth() const override;
    int32_t ScreenHeight() const override;
    std::shared_ptr<RenderTexture> CreateRenderTexture(int32_t width, int32_t height, int32_t depthBits) override;
    std::shared_ptr<Mesh> CreateMesh() override;
    void UnloadUnusedAssets() override;

    // The one view of each engine object; null for null.
    ScriptCamera* ViewOf(ZeltoEngine::Camera* camera);
    ScriptMeshRenderer* ViewOf(ZeltoEngine::Renderer* renderer);
    ScriptGameObject* ViewOf(ZeltoEngine::GameObject* object) const;
    // The view already made for that camera, or null (the camera hooks ask
    // this: a camera the compositing never saw has no passes).
    ScriptCamera* FindView(ZeltoEngine::Camera* camera) const;
    // Ends every behaviour added through these views: the owner of the
    // compositing's context calls it before the context goes.
    void EndBehaviours();
    ScriptGameObject* FindView(ZeltoEngine::GameObject* object) const;

private:
    std::unordered_map<int32_t, std::unique_ptr<ScriptCamera>> m_Cameras;
    std::unordered_map<int32_t, std::unique_ptr<ScriptMeshRenderer>> m_Renderers;
    // Mutable: finding an object makes its view.
    mutable std::unordered_map<int32_t, std::unique_ptr<ScriptGameObject>> m_Objects;
    std::shared_ptr<Texture> m_White;
};
} // namespace tavrin::compositing
