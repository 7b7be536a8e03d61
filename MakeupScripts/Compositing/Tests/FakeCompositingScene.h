/*
 * FakeScene owns the game objects, and they own their components and behaviours, so pointers to
 * objects and behaviours hold until the scene goes. Adding or activating an object sends Awake and
 * OnEnable at once, Frame sends Start, Update and LateUpdate, and DestroyTree sends OnDisable and
 * OnDestroy. Setters on cameras, materials and meshes just record their arguments and counts in
 * public fields, which a test reads back. Render reads those same camera fields, so whatever
 * OnPreCull changes takes effect in that render. The static casts inside rely on every object and
 * component having been made by this scene.
 */
#pragma once
// An in-memory scene for the compositing's scaffolding tests: game objects
// with a transform (position by translation and parent, scale), layers,
// activity, cameras, mesh renderers and filters, meshes, render textures
// that count their releases, the layer table, the screen size and an error
// log. Behaviours get the engine's messages, and Render(camera) plays one
// camera render the way the engine does: OnPreCull on the camera object's
// behaviours, a cull (active objects with an enabled renderer on a layer of
// the culling mask), OnPostRender. Destroyed objects stay in memory, marked
// dead, until the scene goes.
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/CompositingScene.h"
#include "MakeupScripts/Compositing/LayerConfiguration.h"

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace scaffoldfakes
{
using namespace tavrin::compositing;

// The scene keeps a shared pointer to each texture it makes, so the release count can still be
// read after the code that asked for the texture has dropped it.
class FakeRenderTexture : public RenderTexture
{
public:
    FakeRenderTexture(int32_t w, int32_t h, int32_t id) : width(w), height(h), serial(id) {}
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    void Release() override { ++releases; }
    int32_t width;
    int32_t height;
    int32_t serial;
    int32_t releases = 0;
};

// Stores the last value written under each property name. Names that were never set have no entry,
// so a lookup can tell an unset property from one set to zero.
class FakeMaterial : public Material
{
public:
    void SetFloat(std::string_view name, float value) override { floats[std::string(name)] = value; }
    // Integers share the float map, so SetInt and SetFloat on one name overwrite each other, and a
    // test reads both through floats. Whole numbers up to 2^24 survive the conversion exactly.
    void SetInt(std::string_view name, int32_t value) override { floats[std::string(name)] = static_cast<float>(value); }
    void SetVector(std::string_view name, const Vector4& value) override { vectors[std::string(name)] = value; }
    void SetColor(std::string_view name, const Color& value) override { colors[std::string(name)] = value; }
    void SetTexture(std::string_view name, std::shared_ptr<Texture> texture) override
    {
        textures[std::string(name)] = std::move(texture);
    }
    std::map<std::string, float> floats;
    std::map<std::string, Vector4> vectors;
    std::map<std::string, Color> colors;
    std::map<std::string, std::shared_ptr<Texture>> textures;
};

// The setters copy their spans, so the caller's arrays may change or go away afterwards. Normals
// and bounds are not computed.
class FakeMesh : public Mesh
{
public:
    void SetVertices(std::span<const Vector3> v) override { vertices.assign(v.begin(), v.end()); }
    void SetTriangles(std::span<const int32_t> t) override { triangles.assign(t.begin(), t.end()); }
    void SetUV(std::span<const Vector2> u) override
    {
        uv.assign(u.begin(), u.end());
        // Counts the writes even when the coordinates are the same as before, so a test can see
        // whether an unchanged UV set was uploaded again.
        ++uvWrites;
    }
    std::vector<Vector2> GetUV() const override { return uv; }
    void RecalculateNormals() override {}
    void RecalculateBounds() override {}
    std::vector<Vector3> vertices;
    std::vector<int32_t> triangles;
    std::vector<Vector2> uv;
    int uvWrites = 0;
};

class FakeGameObject;

// Nothing is drawn here: the camera holds settings, and FakeScene::Render reads the culling mask
// and the owner from it. The capability flags takesTwoTargets and copiesBaseImage choose which
// device's answers it gives.
class FakeCamera : public SceneCamera
{
public:
    explicit FakeCamera(FakeGameObject& owner) : object(owner) {}
    float GetDepth() const override { return depth; }
    void SetDepth(float d) override { depth = d; }
    bool IsEnabled() const override { return enabled; }
    void SetEnabled(bool e) override { enabled = e; }
    std::shared_ptr<RenderTexture> GetTargetTexture() const override { return target; }
    // A single target ends any two-target setup, so the second texture is dropped along with the
    // old first one.
    void SetTargetTexture(std::shared_ptr<RenderTexture> t) override
    {
        target = std::move(t);
        secondTarget = nullptr;
    }
    // The first texture becomes the target whatever the result. The second is kept, and true
    // returned, only when the device flag is on and both textures are non-null and different. For
    // example, passing the same texture twice leaves it as the single target and returns false.
    bool SetTargetTextures(std::shared_ptr<RenderTexture> first, std::shared_ptr<RenderTexture> second) override
    {
        ++twoTargetSets;
        target = std::move(first);
        const bool both = takesTwoTargets && target != nullptr && second != nullptr && second != target;
        // The check above has to come before this move, since it still compares second with the
        // target.
        secondTarget = both ? std::move(second) : nullptr;
        return both;
    }
    void SetClearFlags(int32_t flags) override { clearFlags = flags; }
    int32_t GetClearFlags() const override { return clearFlags; }
    bool GetOrthographic() const override { return orthographic; }
    void SetOrthographic(bool o) override { orthographic = o; }
    float GetOrthographicSize() const override { return orthographicSize; }
    void SetOrthographicSize(float s) override { orthographicSize = s; }
    int32_t GetCullingMask() const override { return cullingMask; }
    void SetCullingMask(int32_t m) override { cullingMask = m; }
    Color GetBackgroundColor() const override { return background; }
    void SetBackgroundColor(const Color& c) override { background = c; }
    float GetNearClipPlane() const override { return nearClip; }
    void SetNearClipPlane(float d) override { nearClip = d; }
    float GetFarClipPlane() const override { return farClip; }
    void SetFarClipPlane(float d) override { farClip = d; }
    float GetAspect() const override { return aspect; }
    void SetAspect(float a) override { aspect = a; }
    float GetFieldOfView() const override { return fieldOfView; }
    void SetFieldOfView(float f) override { fieldOfView = f; }
    // A null renderer leaves the list of parts empty, while the three single fields still take
    // what was passed. Otherwise the list holds exactly this one part.
    void SetBoundedDrawing(SceneRenderer* renderer, SceneCamera* projector, int32_t margin) override
    {
        boundedRenderer = renderer;
        boundedProjector = projector;
        boundedMargin = margin;
        boundedParts.clear();
        if (renderer != nullptr)
            boundedParts.push_back({renderer, projector, margin});
    }
    // The single fields mirror the first part, or a default part when the span is empty. With
    // parts A and B, boundedRenderer is A's and boundedParts holds both.
    void SetBoundedDrawingUnion(std::span<const BoundedDrawingPart> parts) override
    {
        const BoundedDrawingPart first = parts.empty() ? BoundedDrawingPart{} : parts.front();
        SetBoundedDrawing(first.renderer, first.projector, first.margin);
        // This must follow SetBoundedDrawing, which clears the list and puts back at most the
        // first part.
        boundedParts.assign(parts.begin(), parts.end());
        ++boundedUnionSets;
    }
    void SetBoundedBase(const std::shared_ptr<RenderTexture>& base) override
    {
        boundedBase = base;
        ++boundedBaseSets;
    }
    void SetBoundedBaseRegion(std::span<const BoundedDrawingPart> parts) override
    {
        baseRegion.assign(parts.begin(), parts.end());
        ++baseRegionSets;
    }
    // Refused calls are counted too. Without copiesBaseImage the image is dropped and false
    // returned; with it, a null image clears the stored one and also returns false.
    bool SetBaseImage(const std::shared_ptr<Texture>& image) override
    {
        ++baseImageSets;
        baseImage = copiesBaseImage ? image : nullptr;
        return copiesBaseImage && image != nullptr;
    }
    // The pixels are kept as a view and the rects as a copy. The caller's pixel memory must
    // therefore outlive any read of basePixels, whereas the rects may be temporary.
    bool SetBaseImagePixels(std::span<const uint8_t> pixels, std::span<const Vector4> rects) override
    {
        ++basePixelSets;
        basePixels = pixels;
        basePixelRects.assign(rects.begin(), rects.end());
        return true;
    }
    bool SetBaseImageChange(const std::shared_ptr<Texture>& chain, const std::shared_ptr<Texture>& video) override
    {
        ++baseChangeSets;
        baseChange = {chain, video};
        return true;
    }
    // Both boxes are plain fields that a test sets beforehand; Render does not update them.
    Vector4 GetLastDrawnBox() const override { return drawnBox; }
    Vector4 GetNextDrawnBox() override { return nextBox; }

    // The owner whose behaviours get the camera messages in Render. The camera is a member of that
    // object, so the reference cannot outlive it.
    FakeGameObject& object;
    // Whether SetTargetTextures takes two targets (a device that draws
    // into several at once).
    bool takesTwoTargets = false;
    std::shared_ptr<RenderTexture> secondTarget;
    int twoTargetSets = 0;
    // The last base pixels lent, their rects, and how often lent.
    std::span<const uint8_t> basePixels;
    std::vector<Vector4> basePixelRects;
    int basePixelSets = 0;
    // The change lent with them (chain, video) and how often.
    std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>> baseChange;
    int baseChangeSets = 0;
    // Whether SetBaseImage takes a texture (a device with plain copies).
    bool copiesBaseImage = false;
    std::shared_ptr<Texture> baseImage;
    int baseImageSets = 0;
    std::shared_ptr<RenderTexture> boundedBase;
    int boundedBaseSets = 0;
    SceneRenderer* boundedRenderer = nullptr;
    SceneCamera* boundedProjector = nullptr;
    // Starts at -1, so a margin of 0 that was really set can be told from no call at all.
    int32_t boundedMargin = -1;
    // Every part of the bounded drawing, the single call's one included.
    std::vector<BoundedDrawingPart> boundedParts;
    int boundedUnionSets = 0;
    // The base region's parts (none: the whole base) and how often set.
    std::vector<BoundedDrawingPart> baseRegion;
    int baseRegionSets = 0;
    Vector4 drawnBox{0.0f, 0.0f, 1.0f, 1.0f};
    Vector4 nextBox{0.0f, 0.0f, 1.0f, 1.0f};
    float depth = -1.0f;
    bool enabled = true;
    std::shared_ptr<RenderTexture> target;
    int32_t clearFlags = kClearSkybox;
    bool orthographic = false;
    float orthographicSize = 5.0f;
    // -1 has all 32 bits set, so a new camera draws every layer until a mask is given.
    int32_t cullingMask = -1;
    Color background{0.19f, 0.3f, 0.47f, 0.0f};
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    float aspect = 1.0f;
    float fieldOfView = 60.0f;
};

class FakeRenderer : public SceneRenderer
{
public:
    // The material is made on first request and the same one is returned from then on. After
    // SetMaterial(nullptr) the next call makes a fresh, empty one, so the result is not null.
    Material* GetMaterial() override
    {
        if (!material)
            material = std::make_shared<FakeMaterial>();
        return material.get();
    }
    void SetMaterial(std::shared_ptr<Material> m) override { material = std::move(m); }
    bool IsEnabled() const override { return enabled; }
    void SetEnabled(bool e) override { enabled = e; }
    std::shared_ptr<Material> material;
    bool enabled = true;
    bool makeupMesh = false;
};

class FakeMeshFilter : public MeshFilter
{
public:
    explicit FakeMeshFilter(FakeGameObject& owner) : object(owner) {}
    SceneObject& GetGameObject() const override;
    std::shared_ptr<Mesh> GetMesh() const override { return mesh; }
    void SetMesh(std::shared_ptr<Mesh> m) override { mesh = std::move(m); }
    FakeGameObject& object;
    std::shared_ptr<Mesh> mesh;
};

class FakeScene;

// World position is the stored value and local position is worked out from it. Parent and child
// links are raw pointers, because the scene's object list owns every object. The component getters
// of the scene interface return null once the object is dead, while Cam, Renderer and Filter still
// show what is left for inspection.
class FakeGameObject : public SceneObject
{
public:
    FakeGameObject(FakeScene& owner, std::string objectName, int32_t id) : scene(owner), name(std::move(objectName)), instanceId(id) {}

    std::string_view GetName() const override { return name; }
    SceneCamera* GetCamera() override { return GetSceneCamera(); }
    SceneCamera* GetSceneCamera() override { return alive && camera ? camera.get() : nullptr; }
    // Starts at this object itself and then climbs. A dead object or one without a camera is
    // passed over and the search goes on upwards.
    SceneCamera* GetCameraInParent() override
    {
        for (FakeGameObject* at = this; at; at = at->parent)
            if (SceneCamera* found = at->GetCamera())
                return found;
        return nullptr;
    }
    // The object's own renderer wins, even if it is disabled or the object is inactive. Only then
    // are active children searched, depth first in child order, so a grandchild under the first
    // child is found before the second child's renderer.
    SceneRenderer* GetRenderer() override
    {
        if (SceneRenderer* own = GetOwnRenderer())
            return own;
        for (FakeGameObject* child : children)
            if (child->IsActiveInHierarchy())
                if (SceneRenderer* found = child->GetRenderer())
                    return found;
        return nullptr;
    }
    void SetParent(GameObject* newParent) override;
    bool IsAlive() const override { return alive; }
    int32_t GetInstanceID() const override { return instanceId; }
    void SetName(std::string_view n) override { name = n; }
    // One inactive ancestor is enough to make the whole branch below it inactive, whatever the
    // objects' own flags say.
    bool IsActiveInHierarchy() const override
    {
        for (const FakeGameObject* at = this; at; at = at->parent)
            if (!at->active)
                return false;
        return true;
    }
    bool IsActiveSelf() const override { return active; }
    void SetActive(bool value) override;
    int32_t GetLayer() const override { return layer; }
    void SetLayer(int32_t l) override { layer = l; }
    SceneObject* GetParent() const override { return parent; }
    std::vector<SceneObject*> GetChildren() const override { return {children.begin(), children.end()}; }
    // Looks at direct children only, inactive ones included, and returns the first live match. The
    // check for life matters because children destroyed along with their parent stay in its list.
    SceneObject* FindChild(std::string_view n) const override
    {
        for (FakeGameObject* child : children)
            if (child->alive && child->name == n)
                return child;
        return nullptr;
    }
    // A child at world x = 5 under a parent at x = 2 has local x = 3. Scale and rotation play no
    // part, and a root's local position is its world position.
    Vector3 GetLocalPosition() const override
    {
        Vector3 p = WorldPosition();
        if (parent)
        {
            Vector3 q = parent->WorldPosition();
            return Vector3{p.x - q.x, p.y - q.y, p.z - q.z};
        }
        return p;
    }
    // The inverse of GetLocalPosition: local x = 3 under a parent at x = 2 stores world x = 5. The
    // parent's position is read at the time of the call, so set the parent first.
    void SetLocalPosition(const Vector3& position) override
    {
        Vector3 base = parent ? parent->WorldPosition() : Vector3{};
        world = Vector3{base.x + position.x, base.y + position.y, base.z + position.z};
    }
    Quaternion GetLocalRotation() const override { return rotation; }
    void SetLocalRotation(const Quaternion& r) override { rotation = r; }
    Vector3 GetLocalScale() const override { return scale; }
    void SetLocalScale(const Vector3& s) override { scale = s; }
    // Objects here never rotate, so their own axes are the world's.
    void Translate(const Vector3& d) override { world = Vector3{world.x + d.x, world.y + d.y, world.z + d.z}; }
    SceneCamera* AddCamera() override;
    SceneRenderer* GetOwnRenderer() override { return alive && renderer ? renderer.get() : nullptr; }
    // A second call replaces the renderer and destroys the earlier one, so pointers to it become
    // invalid. AddMeshFilter and AddCamera work the same way.
    SceneRenderer* AddMeshRenderer() override
    {
        renderer = std::make_unique<FakeRenderer>();
        return renderer.get();
    }
    MeshFilter* GetMeshFilter() override { return alive && filter ? filter.get() : nullptr; }
    MeshFilter* AddMeshFilter() override
    {
        filter = std::make_unique<FakeMeshFilter>(*this);
        return filter.get();
    }
    SceneRenderer* AddMakeupMesh() override
    {
        AddMeshFilter();
        AddMeshRenderer();
        renderer->makeupMesh = true;
        return renderer.get();
    }
    // The behaviour is stored and bound to the object before any message, so Awake can already
    // reach its object. On an inactive object both messages wait until PropagateActivity finds it
    // active.
    Behaviour& AddBehaviour(std::unique_ptr<Behaviour> behaviour) override
    {
        // Refers to the behaviour itself, not to the vector slot, so it stays valid if Awake adds
        // more behaviours and the vector grows.
        Behaviour& added = *behaviour;
        behaviours.push_back(std::move(behaviour));
        added.BindTo(*this);
        if (IsActiveInHierarchy())
        {
            added.Awake();
            added.OnEnable();
            awoken.push_back(&added);
        }
        return added;
    }
    std::vector<Behaviour*> GetBehaviours() const override
    {
        std::vector<Behaviour*> list;
        for (const auto& behaviour : behaviours)
            list.push_back(behaviour.get());
        return list;
    }

    Vector3 WorldPosition() const { return world; }
    FakeCamera* Cam() const { return camera.get(); }
    FakeRenderer* Renderer() const { return renderer.get(); }
    FakeMeshFilter* Filter() const { return filter.get(); }

    // Messages to the live behaviours of this object (not its children).
    template<class F>
    void Send(F message)
    {
        // Indexing instead of iterators, as a message may add behaviours and move the vector's
        // storage. Behaviours added meanwhile are reached in the same pass, and life is checked
        // just before each message because an earlier one may have destroyed a later one.
        for (size_t i = 0; i < behaviours.size(); ++i)
            if (behaviours[i]->IsAlive())
                message(*behaviours[i]);
    }
    // Update, LateUpdate and camera messages go to enabled behaviours only.
    template<class F>
    void SendEnabled(F message)
    {
        for (size_t i = 0; i < behaviours.size(); ++i)
            if (behaviours[i]->IsAlive() && behaviours[i]->IsEnabled())
                message(*behaviours[i]);
    }
    void PropagateActivity(bool wasActive);

    FakeScene& scene;
    std::string name;
    int32_t instanceId;
    bool alive = true;
    bool active = true;
    int32_t layer = 0;
    // Not cleared when the object is destroyed. It still points at valid memory then, since the
    // scene keeps dead objects.
    FakeGameObject* parent = nullptr;
    std::vector<FakeGameObject*> children;
    Vector3 world{};
    Quaternion rotation{};
    Vector3 scale{1.0f, 1.0f, 1.0f};
    std::unique_ptr<FakeCamera> camera;
    std::unique_ptr<FakeRenderer> renderer;
    std::unique_ptr<FakeMeshFilter> filter;
    std::vector<std::unique_ptr<Behaviour>> behaviours;
    // The behaviours that have had Awake. It keeps Awake to once per behaviour, however often the
    // object is switched off and on.
    std::vector<Behaviour*> awoken;
};

inline SceneObject& FakeMeshFilter::GetGameObject() const { return object; }

class FakeScene : public Scene
{
public:
    FakeScene()
    {
        // The layers the makeup scene defines.
        layers = {{"Default", 0}, {"Video", 8}, {"Filter", 9}, {"Color", 10}, {"Mask", 11}, {"Blend", 12}, {"Display", 13}};
    }

    SceneObject& CreateGameObject(std::string_view name) override
    {
        // The id comes from the list size before the push: the first object gets -2, the second
        // -4. Dead objects stay in the list, so an id is not given out twice.
        objects.push_back(std::make_unique<FakeGameObject>(*this, std::string(name), -2 * static_cast<int32_t>(objects.size() + 1)));
        return *objects.back();
    }
    // Finds active objects only, in order of creation. Named below also finds inactive ones, which
    // lets a test reach an object that the code under test has switched off.
    SceneObject* Find(std::string_view name) const override
    {
        for (const auto& object : objects)
            if (object->alive && object->name == name && object->IsActiveInHierarchy())
                return object.get();
        return nullptr;
    }
    void Destroy(SceneObject& object) override { DestroyTree(static_cast<FakeGameObject&>(object), true); }
    // An unknown name gives -1, which is not a valid bit position for a culling mask, so callers
    // have to check for it before shifting.
    int32_t NameToLayer(std::string_view name) const override
    {
        auto found = layers.find(std::string(name));
        return found == layers.end() ? -1 : found->second;
    }
    int32_t ScreenWidth() const override { return screenWidth; }
    int32_t ScreenHeight() const override { return screenHeight; }
    // Serials count up from 1 and are not reused, so two textures of equal size can be told apart.
    std::shared_ptr<RenderTexture> CreateRenderTexture(int32_t width, int32_t height, int32_t depthBits) override
    {
        auto texture = std::make_shared<FakeRenderTexture>(width, height, ++textureSerial);
        lastDepthBits = depthBits;
        textures.push_back(texture);
        return texture;
    }
    std::shared_ptr<Mesh> CreateMesh() override { return std::make_shared<FakeMesh>(); }
    void UnloadUnusedAssets() override { ++unloads; }
    void LogError(std::string_view message) override { errors.emplace_back(message); }

    // A root object with a camera, as a reference camera in the scene data.
    FakeCamera& AddCameraObject(std::string_view name)
    {
        auto& object = static_cast<FakeGameObject&>(CreateGameObject(name));
        return static_cast<FakeCamera&>(*object.AddCamera());
    }
    FakeGameObject* Named(std::string_view name) const
    {
        for (const auto& object : objects)
            if (object->alive && object->name == name)
                return object.get();
        return nullptr;
    }
    // Every behaviour's Start (once), Update and LateUpdate, as a frame.
    void Frame()
    {
        for (size_t i = 0; i < objects.size(); ++i)
        {
            FakeGameObject& object = *objects[i];
            if (!object.alive || !object.IsActiveInHierarchy())
                continue;
            for (size_t b = 0; b < object.behaviours.size(); ++b)
            {
                Behaviour* behaviour = object.behaviours[b].get();
                // insert reports true only the first time, which limits Start to once per
                // behaviour. The set holds addresses, which works because destroyed behaviours
                // stay in memory and no later one can take their address. A behaviour on an
                // inactive object is not entered and starts in a later frame.
                if (behaviour->IsAlive() && started.insert(behaviour).second)
                    behaviour->Start();
            }
        }
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i]->alive && objects[i]->IsActiveInHierarchy())
                objects[i]->SendEnabled([](Behaviour& b) { b.Update(); });
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i]->alive && objects[i]->IsActiveInHierarchy())
                objects[i]->SendEnabled([](Behaviour& b) { b.LateUpdate(); });
    }
    // One render of the camera: the names of the objects it drew.
    std::vector<std::string> Render(FakeCamera& camera)
    {
        FakeGameObject& owner = camera.object;
        owner.SendEnabled([](Behaviour& b) { b.OnPreCull(); });
        std::vector<std::string> drawn;
        for (const auto& object : objects)
        {
            if (!object->alive || !object->IsActiveInHierarchy() || !object->renderer || !object->renderer->enabled)
                continue;
            // The mask is shifted as unsigned so that -1 behaves as 32 plain bits. A mask of 1 <<
            // 9 = 512 draws layer 9 alone: 512 >> 9 is 1, while 512 >> 8 is 2 and has its lowest
            // bit clear. Layers must lie in 0 to 31, as a larger shift is undefined.
            if ((static_cast<uint32_t>(camera.cullingMask) >> object->layer) & 1u)
                drawn.push_back(object->name);
        }
        owner.SendEnabled([](Behaviour& b) { b.OnPostRender(); });
        return drawn;
    }

    // Children go first, so their OnDestroy still finds the parent alive. Destroying a dead object
    // again does nothing, so no behaviour gets OnDestroy twice. Only the top object is taken out
    // of its parent's list; the objects below keep their links to each other.
    void DestroyTree(FakeGameObject& object, bool detach)
    {
        if (!object.alive)
            return;
        // Walks a copy, because the messages sent on the way may reparent or destroy children and
        // so change the real list.
        for (FakeGameObject* child : std::vector<FakeGameObject*>(object.children))
            DestroyTree(*child, false);
        // Read before any message goes out, so all behaviours of the object get the same treatment
        // even if one of them changes the activity.
        const bool wasActive = object.IsActiveInHierarchy();
        object.Send([&](Behaviour& b) {
            if (wasActive)
                b.OnDisable();
            b.OnDestroy();
            // Marked last, so the behaviour still counts as alive inside its own OnDisable and
            // OnDestroy.
            b.MarkDestroyed();
        });
        object.alive = false;
        if (detach && object.parent)
        {
            auto& siblings = object.parent->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), &object), siblings.end());
        }
    }

    std::map<std::string, int32_t> layers;
    // Whether the cameras made from now on take two targets at once.
    bool camerasTakeTwoTargets = false;
    int32_t screenWidth = 720;
    int32_t screenHeight = 1280;
    std::vector<std::unique_ptr<FakeGameObject>> objects;
    std::vector<std::shared_ptr<FakeRenderTexture>> textures;
    std::vector<std::string> errors;
    // Behaviours that have had Start, kept apart from awoken because Start waits for the next
    // Frame while Awake comes at once.
    std::set<Behaviour*> started;
    int32_t textureSerial = 0;
    int32_t lastDepthBits = 0;
    int unloads = 0;
};

// The world position is left as it is, so the local position changes with the new parent. Null
// makes the object a root. The object is removed from the old list first, which keeps it in one
// list at most and avoids a double entry when the parent stays the same.
inline void FakeGameObject::SetParent(GameObject* newParent)
{
    if (parent)
        parent->children.erase(std::remove(parent->children.begin(), parent->children.end(), this), parent->children.end());
    parent = static_cast<FakeGameObject*>(newParent);
    if (parent)
        parent->children.push_back(this);
}

// Compares the activity in the hierarchy before and after, so switching on an object under an
// inactive parent sends nothing. The flags must already hold the new state when this is called.
inline void FakeGameObject::PropagateActivity(bool wasActive)
{
    const bool nowActive = IsActiveInHierarchy();
    if (wasActive == nowActive)
        return;
    Send([&](Behaviour& b) {
        if (nowActive)
        {
            if (std::find(awoken.begin(), awoken.end(), &b) == awoken.end())
            {
                // Entered before Awake runs, so a change of activity from inside Awake cannot send
                // Awake a second time.
                awoken.push_back(&b);
                b.Awake();
            }
            b.OnEnable();
        }
        else
        {
            b.OnDisable();
        }
    });
    for (FakeGameObject* child : children)
        if (child->active)
            child->PropagateActivity(wasActive);
}

inline void FakeGameObject::SetActive(bool value)
{
    if (active == value)
        return;
    // Must be read before the flag changes, or PropagateActivity would see no difference and send
    // no messages.
    const bool wasActive = IsActiveInHierarchy();
    active = value;
    PropagateActivity(wasActive);
}
} // namespace scaffoldfakes

namespace scaffoldfakes
{
// The scene's reference cameras, each with settings of its own so a copy
// shows which one it came from: depth 10 + its index, orthographic size
// 1 + index, background red = index / 100, culling mask everything.
inline SceneCamera* FakeGameObject::AddCamera()
{
    camera = std::make_unique<FakeCamera>(*this);
    // The flag is copied at creation, so changing it on the scene later does not affect cameras
    // that already exist.
    camera->takesTwoTargets = scene.camerasTakeTwoTargets;
    return camera.get();
}

// The order of the three groups fixes the index: own orthographic cameras, then the shared one,
// then the perspective ones. A change to either configuration table therefore shifts the values of
// the cameras after it.
inline void AddReferenceCameras(FakeScene& scene)
{
    int index = 0;
    auto add = [&](std::string_view name, bool orthographic) {
        FakeCamera& camera = scene.AddCameraObject(name);
        camera.orthographic = orthographic;
        camera.orthographicSize = 1.0f + static_cast<float>(index);
        camera.depth = 10.0f + static_cast<float>(index);
        camera.background = Color{static_cast<float>(index) / 100.0f, 0.0f, 0.0f, 1.0f};
        camera.clearFlags = kClearDepthOnly;
        // The clip planes carry the index as well: the camera with index 3 gets near 3.1 and far
        // 103.
        camera.nearClip = 0.1f + static_cast<float>(index);
        camera.farClip = 100.0f + static_cast<float>(index);
        ++index;
    };
    for (const auto& [key, object] : LayerConfigurations::OrthographicOwnCameras())
        add(object, true);
    add(names::kRefSharedCamera, true);
    for (const auto& [key, object] : LayerConfigurations::PerspectiveCameras())
        add(object, false);
}
} // namespace scaffoldfakes
