#pragma once
// The scene side of the engine as the compositing's scaffolding sees it, on
// top of the graphics ports (CompositingPorts.h): the scene side of game
// objects, cameras and renderers, the value types of transforms, meshes and
// mesh filters, the base of the compositing's own
// components (Behaviour) and the Scene itself: creating, finding and
// destroying game objects, the layer table, the screen size, render
// textures and meshes, the error log.
//
// Object model, as the engine's:
// - Game objects with their cameras, renderers, filters and behaviours are
//   owned by the scene. A pointer to one stays valid for the scene's life;
//   after Scene::Destroy the object reports IsAlive() false and counts as
//   null (the engine's comparison of a destroyed object with null).
// - Textures, render textures, meshes and materials are shared
//   (std::shared_ptr). RenderTexture::Release frees the GPU memory; the
//   object stays usable.
// - Behaviour is the base of the compositing's components (tags, tag
//   culling, planes, render queues, render notifications). The scene sends
//   them the engine's messages: Awake then OnEnable when added to an active
//   object, OnDisable when it is deactivated or destroyed, OnDestroy when
//   destroyed, Update and LateUpdate every frame, and OnPreCull and
//   OnPostRender around each render of the camera on their object.
//
// Main thread only, like the engine messages that drive it.
#include "MakeupScripts/Compositing/CompositingPorts.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::compositing
{
struct Vector2
{
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vector2&, const Vector2&) = default;
};
struct Vector3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const Vector3&, const Vector3&) = default;
};
struct Quaternion
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
    friend bool operator==(const Quaternion&, const Quaternion&) = default;
};

class SceneRenderer;
class SceneCamera;

// One object a bounded camera draws around (SceneCamera::SetBoundedDrawing):
// `renderer`'s screen box as `projector` (null: the bounded camera) sees
// it, grown by `margin` pixels.
struct BoundedDrawingPart
{
    SceneRenderer* renderer = nullptr;
    SceneCamera* projector = nullptr;
    int32_t margin = 0;
    bool operator==(const BoundedDrawingPart&) const = default;
};

// The scene side of a camera: the settings camera objects copy from their
// reference cameras and the screen filler fits.
class SceneCamera : public Camera
{
public:
    virtual int32_t GetClearFlags() const = 0;
    virtual bool GetOrthographic() const = 0;
    virtual void SetOrthographic(bool orthographic) = 0;
    virtual float GetOrthographicSize() const = 0;
    virtual void SetOrthographicSize(float size) = 0;
    // One bit per layer; only objects on a set layer are drawn.
    virtual int32_t GetCullingMask() const = 0;
    virtual void SetCullingMask(int32_t mask) = 0;
    virtual Color GetBackgroundColor() const = 0;
    virtual void SetBackgroundColor(const Color& color) = 0;
    virtual float GetNearClipPlane() const = 0;
    virtual void SetNearClipPlane(float distance) = 0;
    virtual float GetFarClipPlane() const = 0;
    virtual void SetFarClipPlane(float distance) = 0;
    virtual float GetAspect() const = 0;
    virtual void SetAspect(float aspect) = 0;
    // Vertical, in degrees.
    virtual float GetFieldOfView() const = 0;
    virtual void SetFieldOfView(float degrees) = 0;
    // Bounded drawing: the camera clears and draws only inside the screen
    // box of `renderer` as `projector` sees it (null: this camera), grown
    // by `margin` pixels and found again at every render; a null renderer
    // draws the whole target. A camera that cannot bound its drawing
    // ignores it (the whole target is always a correct picture).
    virtual void SetBoundedDrawing(SceneRenderer* renderer, SceneCamera* projector, int32_t margin)
    {
        (void)renderer;
        (void)projector;
        (void)margin;
    }
    // Bounded drawing around several objects: the camera clears and draws
    // only inside the smallest rectangle holding every part's box (each
    // found as the one above, again at every render), the whole target when
    // any of them cannot be found; no part draws the whole target. A camera
    // that bounds its drawing by one object only draws one part's box, and
    // the whole target for more.
    virtual void SetBoundedDrawingUnion(std::span<const BoundedDrawingPart> parts)
    {
        if (parts.size() == 1)
            SetBoundedDrawing(parts.front().renderer, parts.front().projector, parts.front().margin);
        else
            SetBoundedDrawing(nullptr, nullptr, 0);
    }
    // The picture a bounded render starts from: `base` is copied whole into
    // the target before the box is drawn, so pixels outside the box hold
    // `base` (null: they keep what the target held). A camera that cannot
    // copy it draws the whole target instead.
    virtual void SetBoundedBase(const std::shared_ptr<RenderTexture>& base) { (void)base; }
    // Where the target is read outside the box the camera draws: inside
    // the union of these parts' boxes (each as SetBoundedDrawingUnion finds
    // it), so a bounded render copies its base there (and over its own box)
    // only, and leaves the rest of its target as it was. A part whose box
    // cannot be found, or no part, copies the whole base. A camera that
    // cannot copy part of its base copies all of it (the default), which
    // is always a correct picture.
    virtual void SetBoundedBaseRegion(std::span<const BoundedDrawingPart> parts) { (void)parts; }
    // The camera image a screen camera starts each render from, copied
    // whole onto the screen (first row its top) in place of the colour
    // clear; false when the camera cannot copy it so, and then none is
    // kept. Null removes it.
    virtual bool SetBaseImage(const std::shared_ptr<Texture>& image) { (void)image; return false; }
    // The base image's own bytes (rows top first, in its channel order) and
    // the parts of the view (fractions as GetLastDrawnBox's, at most 8) the
    // next render draws over it, for that render only: where the screen
    // can be filled from them at present, the camera neither copies nor
    // clears; elsewhere it refills an upload texture (no CPU copy) from
    // them before it copies it, so the caller need not upload them; the
    // bytes must stay as given until that render starts, where they are
    // read. False, nothing kept, for bad input (the default).
    virtual bool SetBaseImagePixels(std::span<const uint8_t> pixels, std::span<const Vector4> rects)
    {
        (void)pixels;
        (void)rects;
        return false;
    }
    // With the base bytes just lent, what the next render draws over them
    // inside their parts: the change plane of `chain` over `video` (half
    // the view's size each way), and nothing else. Where the screen's
    // present computes it, the render draws nothing; everywhere else it
    // draws as it would, so a refusal never loses the change. False, none
    // kept, without bytes lent or for a texture it cannot name (the
    // default).
    virtual bool SetBaseImageChange(const std::shared_ptr<Texture>& chain, const std::shared_ptr<Texture>& video)
    {
        (void)chain;
        (void)video;
        return false;
    }
    // The box the last render drew into, in fractions of the target (x, y
    // lower-left, x, y upper-right): the whole target (0, 0, 1, 1) unless
    // the drawing is bounded.
    virtual Vector4 GetLastDrawnBox() const { return Vector4{0.0f, 0.0f, 1.0f, 1.0f}; }
    // The box the next render will draw into as the scene stands now
    // (fractions as GetLastDrawnBox's), asked just before that render: the
    // whole target unless the camera knows it draws less.
    virtual Vector4 GetNextDrawnBox() { return Vector4{0.0f, 0.0f, 1.0f, 1.0f}; }
};

class SceneRenderer : public MeshRenderer
{
public:
    // A disabled renderer is left out of culling and drawing by every
    // camera until it is enabled again.
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

class Behaviour;
class MeshFilter;

// A game object of the scene: transform, layer, activity and components.
// Every game object a Scene makes or finds is one, so a GameObject handed
// back by the filters is turned into its SceneObject with AsSceneObject.
class SceneObject : public GameObject
{
public:
    // A destroyed object reports false and counts as null.
    virtual bool IsAlive() const = 0;
    // Negative for objects made at run time.
    virtual int32_t GetInstanceID() const = 0;
    virtual void SetName(std::string_view name) = 0;
    // Active in itself and through all its parents.
    virtual bool IsActiveInHierarchy() const = 0;
    virtual bool IsActiveSelf() const = 0;
    virtual void SetActive(bool active) = 0;
    virtual int32_t GetLayer() const = 0;
    // 0 to 31; children keep theirs.
    virtual void SetLayer(int32_t layer) = 0;
    virtual SceneObject* GetParent() const = 0;
    virtual std::vector<SceneObject*> GetChildren() const = 0;
    // The direct child of that name, or null.
    virtual SceneObject* FindChild(std::string_view name) const = 0;
    virtual Vector3 GetLocalPosition() const = 0;
    virtual void SetLocalPosition(const Vector3& position) = 0;
    virtual Quaternion GetLocalRotation() const = 0;
    virtual void SetLocalRotation(const Quaternion& rotation) = 0;
    virtual Vector3 GetLocalScale() const = 0;
    virtual void SetLocalScale(const Vector3& scale) = 0;
    // Moves the object by `delta` expressed in its own axes.
    virtual void Translate(const Vector3& delta) = 0;
    // The camera on this object itself, or null; a new one, enabled, with
    // the engine's defaults.
    virtual SceneCamera* GetSceneCamera() = 0;
    virtual SceneCamera* AddCamera() = 0;
    // The first mesh renderer on this object itself (children are not
    // searched), or null.
    virtual SceneRenderer* GetOwnRenderer() = 0;
    virtual SceneRenderer* AddMeshRenderer() = 0;
    virtual MeshFilter* GetMeshFilter() = 0;
    virtual MeshFilter* AddMeshFilter() = 0;
    // The makeup object's mesh filter and renderer (the makeup side adds
    // the component that fills the filter); returns its renderer.
    virtual SceneRenderer* AddMakeupMesh() = 0;
    // The compositing's own components, in the order they were added.
    // AddBehaviour binds the behaviour to this object, then runs its Awake
    // and OnEnable at once when the object is active.
    virtual Behaviour& AddBehaviour(std::unique_ptr<Behaviour> behaviour) = 0;
    virtual std::vector<Behaviour*> GetBehaviours() const = 0;
};

inline SceneObject* AsSceneObject(GameObject* object) { return static_cast<SceneObject*>(object); }

class Mesh
{
public:
    virtual ~Mesh() = default;
    virtual void SetVertices(std::span<const Vector3> vertices) = 0;
    virtual void SetTriangles(std::span<const int32_t> triangles) = 0;
    // The first texture-coordinate channel; as long as the vertex list.
    virtual void SetUV(std::span<const Vector2> uv) = 0;
    virtual std::vector<Vector2> GetUV() const = 0;
    virtual void RecalculateNormals() = 0;
    virtual void RecalculateBounds() = 0;
};

class MeshFilter
{
public:
    virtual ~MeshFilter() = default;
    virtual SceneObject& GetGameObject() const = 0;
    virtual std::shared_ptr<Mesh> GetMesh() const = 0;
    // The filter uses the given mesh itself (no copy).
    virtual void SetMesh(std::shared_ptr<Mesh> mesh) = 0;
};

class Behaviour
{
public:
    Behaviour() = default;
    virtual ~Behaviour() = default;
    Behaviour(const Behaviour&) = delete;
    Behaviour& operator=(const Behaviour&) = delete;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnPreCull() {}
    virtual void OnPostRender() {}

    SceneObject& GetGameObject() const { return *m_GameObject; }
    bool IsAlive() const { return m_Alive; }
    // A disabled behaviour gets no update or camera messages; the change
    // sends OnEnable or OnDisable while its object is active.
    bool IsEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled);
    // Called by the scene: once before Awake, and when it is destroyed.
    void BindTo(SceneObject& object) { m_GameObject = &object; }
    void MarkDestroyed() { m_Alive = false; }

private:
    SceneObject* m_GameObject = nullptr;
    bool m_Alive = true;
    bool m_Enabled = true;
};

inline void Behaviour::SetEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    if (!m_Alive || m_GameObject == nullptr || !m_GameObject->IsActiveInHierarchy())
        return;
    if (enabled)
        OnEnable();
    else
        OnDisable();
}

// The first live behaviour of type T on the object, or null.
template<class T>
T* GetComponent(const SceneObject& object)
{
    for (Behaviour* behaviour : object.GetBehaviours())
        if (behaviour->IsAlive())
            if (T* typed = dynamic_cast<T*>(behaviour))
                return typed;
    return nullptr;
}

template<class T, class... Args>
T& AddComponent(SceneObject& object, Args&&... args)
{
    return static_cast<T&>(object.AddBehaviour(std::make_unique<T>(std::forward<Args>(args)...)));
}

// A null or destroyed object tests false, as in the engine.
inline bool IsAlive(const SceneObject* object) { return object != nullptr && object->IsAlive(); }

class Scene : public CompositingLog
{
public:
    // A new, active, empty game object at the scene root.
    virtual SceneObject& CreateGameObject(std::string_view name) = 0;
    // The active game object of that name, or null.
    virtual SceneObject* Find(std::string_view name) const = 0;
    // Destroys the object with its components and children.
    virtual void Destroy(SceneObject& object) = 0;
    // The layer index of a name in the project's layer table, or -1.
    virtual int32_t NameToLayer(std::string_view name) const = 0;
    // The current screen (view) size in pixels.
    virtual int32_t ScreenWidth() const = 0;
    virtual int32_t ScreenHeight() const = 0;
    // A render texture in the default colour format.
    virtual std::shared_ptr<RenderTexture> CreateRenderTexture(int32_t width, int32_t height, int32_t depthBits) = 0;
    virtual std::shared_ptr<Mesh> CreateMesh() = 0;
    virtual void UnloadUnusedAssets() = 0;
};
} // namespace tavrin::compositing
