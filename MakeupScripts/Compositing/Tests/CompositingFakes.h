/*
 * Stands in for the engine with plain objects in memory, so a test can drive filters and then look
 * at what they did. FakePassObjects owns the game objects, each of which owns its camera and
 * renderer, while parent and child links are raw pointers. No pixels are drawn: Render points
 * g_ActiveTarget at the camera's target while the callbacks run, and FakeGraphics copies out
 * whatever bytes a test left in that target. Calls leave their traces in public counters and
 * lists. CompositingWorld declares the ports before the context that is built from them.
 */
#pragma once
// Fakes of the compositing's engine ports for tests without an engine: a
// scene of game objects with cameras and renderers, materials that record
// what was set on them, textures with CPU copies, a pass-object factory
// that makes and destroys camera objects and planes and counts what it
// did, an asset factory with a table of materials, and a log that keeps
// its lines. `CompositingWorld` bundles them with a context.
//
// A fake camera "renders" when a test calls World::Render(camera): the
// pre-render callbacks, then the post-render callbacks, with the camera's
// target as the active render target (ReadActiveTargetTopFirst reads it).
#include "MakeupScripts/Compositing/CompositingContext.h"
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/Filter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin::compositing::testing
{
class FakeRenderTexture final : public RenderTexture
{
public:
    // The size comes from the parameters because pixels is declared, and so initialised, before
    // m_Width and m_Height. The factors are widened before they are multiplied; a 160 x 120 target
    // gets 160 * 120 * 4 = 76800 zero bytes.
    FakeRenderTexture(int32_t width, int32_t height)
        : pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4), m_Width(width), m_Height(height) {}
    int32_t GetWidth() const override { return m_Width; }
    int32_t GetHeight() const override { return m_Height; }
    // Counts only: the pixels and the size stay readable after a release.
    void Release() override { ++releases; }
    int releases = 0;
    std::vector<uint8_t> pixels; // RGBA rows, what "rendering" left there

private:
    int32_t m_Width;
    int32_t m_Height;
};

// The render target a fake camera is rendering into (during World::Render).
inline FakeRenderTexture* g_ActiveTarget = nullptr;

// Every format without a case of its own takes 4 bytes. Rows have no padding, so a 4 x 2
// kTextureRGB24 texture holds 4 * 2 * 3 = 24 bytes.
inline int32_t FakeBytesPerPixel(int32_t format)
{
    switch (format)
    {
    case kTextureRGB24: return 3;
    case kTextureR8: return 1;
    default: return 4;
    }
}

// The data vector plays the GPU's copy. Each load checks its arguments before it copies, so a
// refused one changes neither the data nor the counters, and whole, row and rectangle loads are
// recorded apart so that a test can tell which path was taken.
class FakeTexture2D final : public Texture2D
{
public:
    FakeTexture2D(int32_t width, int32_t height, int32_t format, bool mips)
        : width(width), height(height), format(format), mips(mips),
          data(static_cast<size_t>(width) * static_cast<size_t>(height) * FakeBytesPerPixel(format)) {}
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    int32_t GetFormat() const override { return format; }
    bool LoadRawTextureData(const void* bytes, size_t size) override
    {
        // A source larger than the texture is accepted, but only data.size() bytes of it are read.
        if (bytes == nullptr || size < data.size() || size == 0)
            return false;
        std::memcpy(data.data(), bytes, data.size());
        ++loads;
        sentBytes += data.size();
        return true;
    }
    void Apply(bool) override { ++applies; }
    // Only the rows asked for are copied, each band recorded (first, count).
    bool LoadAndApplyRows(const void* bytes, size_t size, int32_t firstRow, int32_t rowCount) override
    {
        // The range test subtracts instead of adding, so large arguments cannot overflow once both
        // are known not to be negative. With height 120 and firstRow 100, a rowCount of 20 passes
        // (100 > 100 is false) and 21 is refused (100 > 99). A rowCount of 0 passes and is
        // recorded as an empty band.
        if (bytes == nullptr || size < data.size() || height <= 0 || firstRow < 0 || rowCount < 0 || firstRow > height - rowCount)
            return false;
        const size_t row = data.size() / static_cast<size_t>(height);
        // The source is the whole image, not just the band, so the same row offset applies to both
        // sides.
        std::memcpy(data.data() + row * static_cast<size_t>(firstRow), static_cast<const uint8_t*>(bytes) + row * static_cast<size_t>(firstRow),
                    row * static_cast<size_t>(rowCount));
        rowLoads.emplace_back(firstRow, rowCount);
        sentBytes += row * static_cast<size_t>(rowCount);
        return true;
    }
    // Only the rectangle asked for is copied, each recorded (x, y, width,
    // height); a texture that takes no rectangle (takesRects false) sends
    // the rows whole as LoadAndApplyRows, and says so.
    UploadSent LoadAndApplyRect(const void* bytes, size_t size, int32_t x, int32_t firstRow, int32_t columns, int32_t rowCount) override
    {
        if (bytes == nullptr || size < data.size() || height <= 0 || width <= 0 || firstRow < 0 || rowCount < 0 || firstRow > height - rowCount ||
            x < 0 || columns < 0 || x > width - columns)
            return UploadSent::kNothing;
        // The columns were checked above even though this path ignores them. The load lands in
        // rowLoads, not rectLoads, and sentBytes grows by the full width of the rows.
        if (!takesRects)
            return LoadAndApplyRows(bytes, size, firstRow, rowCount) ? UploadSent::kRows : UploadSent::kNothing;
        const size_t row = data.size() / static_cast<size_t>(height);
        const size_t texel = row / static_cast<size_t>(width);
        for (int32_t y = firstRow; y < firstRow + rowCount; ++y)
        {
            // Source and destination share this offset. In an RGBA texture 8 texels wide a row is
            // 32 bytes, so x = 2 on row 3 starts at 32 * 3 + 4 * 2 = 104.
            const size_t at = row * static_cast<size_t>(y) + texel * static_cast<size_t>(x);
            std::memcpy(data.data() + at, static_cast<const uint8_t*>(bytes) + at, texel * static_cast<size_t>(columns));
        }
        rectLoads.push_back({x, firstRow, columns, rowCount});
        sentBytes += texel * static_cast<size_t>(columns) * static_cast<size_t>(rowCount);
        return UploadSent::kRectangle;
    }
    void GetRawTextureData(std::vector<uint8_t>& bytes) const override { bytes = data; }

    int32_t width;
    int32_t height;
    int32_t format;
    bool mips;
    std::vector<uint8_t> data;
    int loads = 0;
    int applies = 0;
    std::vector<std::pair<int32_t, int32_t>> rowLoads;
    std::vector<std::array<int32_t, 4>> rectLoads;
    bool takesRects = true;
    // Every byte sent to the "GPU", by any of the loads.
    size_t sentBytes = 0;
};

using PropertyValue = std::variant<float, int32_t, Vector4, Color, std::shared_ptr<Texture>>;

// A material a renderer can make its own instance of.
class InstantiableMaterial : public Material
{
public:
    virtual std::shared_ptr<Material> Instantiate() const = 0;
};

class FakeMaterial final : public InstantiableMaterial
{
public:
    // The copy takes over the name, the properties and the sets count, so an instance starts
    // counting from its original's total. Textures are shared through their pointers, but later
    // sets on the instance do not reach the original.
    std::shared_ptr<Material> Instantiate() const override { return std::make_shared<FakeMaterial>(*this); }
    explicit FakeMaterial(std::string name = {}) : name(std::move(name)) {}
    void SetFloat(std::string_view n, float v) override { Set(n, v); }
    void SetInt(std::string_view n, int32_t v) override { Set(n, v); }
    void SetVector(std::string_view n, const Vector4& v) override { Set(n, v); }
    void SetColor(std::string_view n, const Color& v) override { Set(n, v); }
    void SetTexture(std::string_view n, std::shared_ptr<Texture> v) override { Set(n, std::move(v)); }

    bool Has(const std::string& n) const { return properties.count(n) != 0; }
    // Null means the property was never set, or was set to a null texture; Has tells the two
    // apart. A property that holds another type makes std::get throw.
    std::shared_ptr<Texture> TextureOf(const std::string& n) const
    {
        auto found = properties.find(n);
        return found == properties.end() ? nullptr : std::get<std::shared_ptr<Texture>>(found->second);
    }
    // Throws when the property is missing or was stored by another setter: after SetInt the
    // variant holds an int32_t, which std::get<float> does not convert.
    float FloatOf(const std::string& n) const { return std::get<float>(properties.at(n)); }

    std::string name;
    std::map<std::string, PropertyValue> properties;
    int sets = 0;

private:
    void Set(std::string_view n, PropertyValue v)
    {
        // A new value replaces the old one even when its type differs. The counter also grows when
        // the value is the same as before, so tests can catch needless sets.
        properties[std::string(n)] = std::move(v);
        ++sets;
    }
};

class FakeCamera final : public Camera
{
public:
    float GetDepth() const override { return depth; }
    void SetDepth(float d) override { depth = d; }
    bool IsEnabled() const override { return enabled; }
    void SetEnabled(bool e) override { enabled = e; }
    std::shared_ptr<RenderTexture> GetTargetTexture() const override { return target; }
    void SetTargetTexture(std::shared_ptr<RenderTexture> t) override
    {
        target = std::move(t);
        // Setting a single target ends drawing into two, otherwise the second one from an earlier
        // SetTargetTextures would linger.
        secondTarget = nullptr;
    }
    bool SetTargetTextures(std::shared_ptr<RenderTexture> first, std::shared_ptr<RenderTexture> second) override
    {
        target = std::move(first);
        // Compares with target because first has already been moved from. The first target is set
        // even when the answer is false; false only says that the second was not taken, because
        // the camera does not take two, one is null or both are the same.
        const bool both = takesTwoTargets && target != nullptr && second != nullptr && second != target;
        secondTarget = both ? std::move(second) : nullptr;
        return both;
    }
    void SetClearFlags(int32_t flags) override { clearFlags = flags; }

    float depth = 0.0f;
    bool enabled = true;
    int32_t clearFlags = kClearSolidColor;
    std::shared_ptr<RenderTexture> target;
    // Whether SetTargetTextures takes two targets (a device that draws into
    // several at once), and the second one while it does.
    bool takesTwoTargets = false;
    std::shared_ptr<RenderTexture> secondTarget;
};

// Keeps the material it was given apart from its own instance, so what a filter sets through
// GetMaterial does not leak into a material that other renderers share.
class FakeRenderer final : public MeshRenderer
{
public:
    Material* GetMaterial() override
    {
        // The renderer's own instance, made on first access.
        if (!instance && shared)
            instance = shared->Instantiate();
        return instance.get();
    }
    void SetMaterial(std::shared_ptr<Material> m) override
    {
        // A material that is not an InstantiableMaterial becomes null here, and GetMaterial then
        // returns null. Dropping the old instance makes the next access copy the new material; raw
        // pointers to the old instance must not be kept across this call.
        shared = std::dynamic_pointer_cast<InstantiableMaterial>(m);
        instance.reset();
    }
    FakeMaterial* Instance() { return dynamic_cast<FakeMaterial*>(GetMaterial()); }

    std::shared_ptr<InstantiableMaterial> shared;
    std::shared_ptr<Material> instance;
};

class FakeGameObject final : public GameObject
{
public:
    explicit FakeGameObject(std::string name) : name(std::move(name)) {}
    std::string_view GetName() const override { return name; }
    Camera* GetCamera() override { return camera.get(); }
    // The search begins at the object itself, so its own camera wins over any ancestor's, and the
    // nearest ancestor wins over those further up.
    Camera* GetCameraInParent() override
    {
        for (FakeGameObject* o = this; o != nullptr; o = o->parent)
            if (o->camera)
                return o->camera.get();
        return nullptr;
    }
    MeshRenderer* GetRenderer() override
    {
        if (renderer)
            return renderer.get();
        // Depth first in child order: a grandchild under the first child is found before the
        // second child's own renderer.
        for (FakeGameObject* child : children)
            if (MeshRenderer* r = child->GetRenderer())
                return r;
        return nullptr;
    }
    void SetParent(GameObject* p) override
    {
        // Leaves the old parent's list before joining the new one, so an object sits in at most
        // one list. The erase relies on this object being in that list, which holds as long as
        // links are changed through SetParent alone. A null parent just detaches it.
        if (parent)
            parent->children.erase(std::find(parent->children.begin(), parent->children.end(), this));
        parent = static_cast<FakeGameObject*>(p);
        if (parent)
            parent->children.push_back(this);
    }
    FakeCamera* Cam() { return camera.get(); }

    std::string name;
    std::string layer;
    std::string tag;
    std::unique_ptr<FakeCamera> camera;
    std::unique_ptr<FakeRenderer> renderer;
    FakeGameObject* parent = nullptr;
    std::vector<FakeGameObject*> children;
    // Stays -1 until SetPlaneMode reaches this plane.
    int planeMode = -1;
    bool isPlane = false;
    bool isMesh = false;
};

class FakeLog final : public CompositingLog
{
public:
    void LogError(std::string_view message) override { errors.emplace_back(message); }
    bool Mentions(std::string_view text) const
    {
        return std::any_of(errors.begin(), errors.end(),
                           [&](const std::string& e) { return e.find(text) != std::string::npos; });
    }
    std::vector<std::string> errors;
};

class FakeGraphics final : public GraphicsFactory
{
public:
    std::shared_ptr<Texture2D> CreateTexture2D(int32_t w, int32_t h, int32_t format, bool mips) override
    {
        ++texturesCreated;
        auto t = std::make_shared<FakeTexture2D>(w, h, format, mips);
        // Shares ownership, so a test can still inspect the newest texture after the code under
        // test has let it go.
        lastTexture = t;
        return t;
    }
    // "Decodes" bytes that start with "IMG" w h: a w x h RGBA texture.
    bool LoadImage(Texture2D& texture, std::span<const uint8_t> bytes) override
    {
        ++decodes;
        // Five bytes are the least: three for the mark and one each for width and height, so
        // neither can exceed 255. The bytes 'I', 'M', 'G', 8, 4 turn the texture into 8 x 4 with 8
        // * 4 * 4 = 128 zero bytes.
        if (bytes.size() < 5 || bytes[0] != 'I' || bytes[1] != 'M' || bytes[2] != 'G')
            return false;
        auto& t = static_cast<FakeTexture2D&>(texture);
        t.width = bytes[3];
        t.height = bytes[4];
        t.format = kTextureRGBA32;
        t.data.assign(static_cast<size_t>(t.width) * t.height * 4, 0);
        return true;
    }
    std::shared_ptr<Material> LoadMaterial(std::string_view path) override
    {
        ++materialLoads;
        // Every load of a path returns the same registered object, and an unregistered path
        // returns null. Both kinds of load are counted.
        auto found = materials.find(std::string(path));
        return found == materials.end() ? nullptr : found->second;
    }
    std::shared_ptr<Texture> WhiteTexture() override { return white; }
    std::string StreamingAssetsPath() override { return streamingAssets; }
    // The screen copies textures of screenSize alone, in screenCopyFormat's
    // order (0: none, the default).
    int32_t ScreenCopyFormat(int32_t width, int32_t height) override
    {
        ++screenOrderAsks;
        return width == screenSize.first && height == screenSize.second ? screenCopyFormat : 0;
    }

    // The active target's rect, its rows (bottom first in the fake target)
    // turned over into `destination`; refused as the engine refuses.
    bool ReadActiveTargetTopFirst(int32_t x, int32_t bottomRow, int32_t w, int32_t h, std::span<uint8_t> destination,
                                  size_t rowBytes) override;

    // Registers a material at the resource path of `name` (materials folder).
    std::shared_ptr<FakeMaterial> AddMaterial(std::string_view name)
    {
        std::string path(names::kMaterialsFolder);
        path += name;
        auto m = std::make_shared<FakeMaterial>(std::string(name));
        // Adding a name again replaces the table's entry, while those who loaded the earlier
        // material keep it.
        materials[path] = m;
        return m;
    }

    std::map<std::string, std::shared_ptr<FakeMaterial>> materials;
    std::shared_ptr<Texture> white = std::make_shared<FakeTexture2D>(4, 4, kTextureRGBA32, false);
    std::string streamingAssets;
    int32_t screenCopyFormat = 0;
    std::pair<int32_t, int32_t> screenSize{0, 0};
    int screenOrderAsks = 0;
    std::shared_ptr<FakeTexture2D> lastTexture;
    int texturesCreated = 0;
    int targetReads = 0;                     // ReadActiveTargetTopFirst calls, refused ones too
    std::array<int32_t, 4> lastTargetRead{}; // x, bottom row, width, height of the last one
    int decodes = 0;
    int materialLoads = 0;
};

class FakePassObjects final : public PassObjects
{
public:
    FakeGameObject* Make(std::string name, bool withCamera)
    {
        // Objects are held by pointer, so the addresses handed out stay valid when the vector
        // grows; they end only in Destroy.
        objects.push_back(std::make_unique<FakeGameObject>(std::move(name)));
        FakeGameObject* o = objects.back().get();
        if (withCamera)
            o->camera = std::make_unique<FakeCamera>();
        return o;
    }
    FakeGameObject* MakeCamera(std::string_view name, std::string_view layer, std::string_view key)
    {
        // A test puts a key in missingKeys to make creation fail. Mesh and blend cameras are
        // looked up by their blend type, mask cameras by "mask-key".
        if (missingKeys.count(std::string(key)))
            return nullptr;
        FakeGameObject* o = Make(std::string(name), true);
        o->layer = layer;
        o->tag = std::string(name) + "#tag";
        return o;
    }

    GameObject* GetFilterCamera(std::string_view name, std::string_view key, std::string_view layer) override
    {
        ++filterCameras;
        return MakeCamera(name, layer, key);
    }
    GameObject* GetFakeFilterCamera(std::string_view name, std::string_view layer) override
    {
        FakeGameObject* o = MakeCamera(name, layer, "");
        // Disabled, so RenderOrder and RenderFrame pass it over; a test can still render it by
        // calling Render with it.
        o->camera->enabled = false;
        return o;
    }
    GameObject* GetMeshCamera(std::string_view name, std::string_view blendType, std::string_view layer) override
    {
        return MakeCamera(name, layer, blendType);
    }
    GameObject* GetMaskCamera(std::string_view name, std::string_view layer) override
    {
        return MakeCamera(name, layer, "mask-key");
    }
    GameObject* GetBlendCamera(std::string_view name, std::string_view blendType) override
    {
        return MakeCamera(name, names::kBlendLayer, blendType);
    }
    void DeleteFilterCamera(GameObject* o) override { Destroy(o); }
    void DeleteMeshCamera(GameObject* o) override { Destroy(o); }
    void DeleteBlendCamera(GameObject* o) override { Destroy(o); }
    std::string GetRenderTag(GameObject* o) override { return static_cast<FakeGameObject*>(o)->tag; }
    GameObject* InitializePlaneObject(GameObject* parent, std::string_view tag, std::string_view layer) override
    {
        FakeGameObject* o = MakeChild("Plane", parent, tag, layer);
        o->isPlane = true;
        registeredPlanes.insert(o);
        return o;
    }
    GameObject* InitializeMeshObject(GameObject* parent, std::string_view tag, std::string_view layer) override
    {
        FakeGameObject* o = MakeChild("Mesh", parent, tag, layer);
        o->isMesh = true;
        return o;
    }
    void RemovePlanes(GameObject* root) override
    {
        ++removePlaneCalls;
        // Only takes the planes under root off the register; the objects themselves live on until
        // Destroy.
        Walk(static_cast<FakeGameObject*>(root), [&](FakeGameObject* o) { registeredPlanes.erase(o); });
    }
    void SetPlaneMode(GameObject* object, int32_t mode) override
    {
        FakeGameObject* found = nullptr;
        Walk(static_cast<FakeGameObject*>(object), [&](FakeGameObject* o) {
            // The walk visits parents before children and does not stop early, so this check keeps
            // the first plane found, which may be the object itself. Other planes keep their mode.
            if (!found && o->isPlane)
                found = o;
        });
        if (found)
            found->planeMode = mode;
    }

    bool IsDestroyed(const GameObject* o) const { return destroyed.count(o) != 0; }
    bool IsAlive(const GameObject* o) const
    {
        // Compares addresses without following them, so it can be asked about an object that has
        // already been freed.
        return std::any_of(objects.begin(), objects.end(), [&](const auto& p) { return p.get() == o; });
    }
    FakeGameObject* ObjectOf(const Camera* camera) const
    {
        for (const auto& o : objects)
            if (o->camera.get() == camera)
                return o.get();
        return nullptr;
    }
    // The planes a camera draws: its own and its descendants', not those
    // under another camera.
    std::vector<FakeGameObject*> PlanesOf(const Camera* camera) const
    {
        std::vector<FakeGameObject*> planes;
        if (FakeGameObject* root = ObjectOf(camera))
            CollectPlanes(root, true, planes);
        return planes;
    }
    // The order is that of creation, which settles ties between equal depths in RenderOrder.
    std::vector<FakeCamera*> Cameras() const
    {
        std::vector<FakeCamera*> result;
        for (const auto& o : objects)
            if (o->camera)
                result.push_back(o->camera.get());
        return result;
    }

    std::vector<std::unique_ptr<FakeGameObject>> objects;
    // Addresses of freed objects, kept for comparison only; they must not be dereferenced.
    std::set<const GameObject*> destroyed;
    std::set<const GameObject*> registeredPlanes;
    std::set<std::string> missingKeys;
    int filterCameras = 0;
    int removePlaneCalls = 0;

private:
    static void CollectPlanes(FakeGameObject* o, bool root, std::vector<FakeGameObject*>& planes)
    {
        // The root is exempt because it carries the very camera being asked about. Any other
        // camera cuts off its whole subtree.
        if (!root && o->camera)
            return;
        if (o->isPlane)
            planes.push_back(o);
        for (FakeGameObject* child : o->children)
            CollectPlanes(child, false, planes);
    }
    template<class F>
    static void Walk(FakeGameObject* o, F&& f)
    {
        if (!o)
            return;
        f(o);
        for (FakeGameObject* child : o->children)
            Walk(child, f);
    }
    FakeGameObject* MakeChild(std::string name, GameObject* parent, std::string_view tag, std::string_view layer)
    {
        FakeGameObject* o = Make(std::move(name), false);
        o->renderer = std::make_unique<FakeRenderer>();
        o->tag = tag;
        o->layer = layer;
        o->SetParent(parent);
        return o;
    }
    void Destroy(GameObject* root)
    {
        // Collects the subtree before freeing anything, because erasing from objects during the
        // walk would free a node whose children are still being read.
        std::vector<FakeGameObject*> doomed;
        Walk(static_cast<FakeGameObject*>(root), [&](FakeGameObject* o) { doomed.push_back(o); });
        FakeGameObject* r = static_cast<FakeGameObject*>(root);
        // Takes the root out of its surviving parent's list, which would otherwise keep a pointer
        // to freed memory. Links inside the subtree need no care, since both ends go.
        if (r->parent)
            r->SetParent(nullptr);
        for (FakeGameObject* o : doomed)
        {
            destroyed.insert(o);
            registeredPlanes.erase(o);
            objects.erase(std::find_if(objects.begin(), objects.end(), [&](const auto& p) { return p.get() == o; }));
        }
    }
};

// Everything a filter needs, faked, with the context over it.
struct CompositingWorld
{
    // Declaration order matters: members are built from top to bottom, and the callbacks,
    // resources and context below take references to those above.
    FakeLog log;
    FakeGraphics graphics;
    FakePassObjects objects;
    CameraCallbacks callbacks{log};
    Resources resources{graphics, log};
    CompositingContext context{callbacks, objects, resources, graphics, log};

    // Registered up front, since LoadMaterial would otherwise return null for the copy material.
    CompositingWorld() { graphics.AddMaterial(names::kCopyMaterial); }

    // One render of the camera: pre-render, then post-render with its
    // target active.
    void Render(Camera* camera)
    {
        // The cast requires that a target, if there is one, is a FakeRenderTexture. Without a
        // target the pointer is null and reads during the callbacks are refused, as they are again
        // once the render is over.
        g_ActiveTarget = static_cast<FakeRenderTexture*>(camera->GetTargetTexture().get());
        callbacks.RaisePreRender(camera);
        callbacks.RaisePostRender(camera);
        g_ActiveTarget = nullptr;
    }
    // Every enabled camera, in ascending depth (stable).
    std::vector<FakeCamera*> RenderOrder() const
    {
        std::vector<FakeCamera*> cams;
        for (FakeCamera* c : objects.Cameras())
            if (c->enabled)
                cams.push_back(c);
        // With depths 2, 1, 1 in creation order the result is the second, the third, then the
        // first camera.
        std::stable_sort(cams.begin(), cams.end(), [](FakeCamera* a, FakeCamera* b) { return a->depth < b->depth; });
        return cams;
    }
    void RenderFrame()
    {
        // The list is taken once before the first render, so cameras that a callback enables or
        // reorders count from the next frame. A callback must not destroy a camera still waiting
        // in the list.
        for (FakeCamera* c : RenderOrder())
            Render(c);
    }
};

// A filter a test drives by hand: a camera object of its own, a target the
// test sets, and public raises.
class SourceFilter final : public Filter
{
public:
    SourceFilter(CompositingContext& context, FakePassObjects& objects, float depth)
        : Filter(context, objects.Make("Source", true), {})
    {
        static_cast<FakeGameObject*>(m_GameObject)->camera->depth = depth;
    }
    // Only counted: the game object belongs to the FakePassObjects and stays there, so a test can
    // go on using the source.
    void Delete() override { ++deletes; }
    // Kept in the filter alone. Render looks at the camera's own target, which has to be set
    // separately.
    void SetTarget(std::shared_ptr<RenderTexture> t) override { m_Target = std::move(t); }
    std::shared_ptr<RenderTexture> GetTarget() const override { return m_Target; }
    MeshRenderer* GetRenderer() override { return nullptr; }
    RenderPassInputManager* FindInputManager() override { return nullptr; }
    void SetDepth(float d) { m_GameObject->GetCamera()->SetDepth(d); }
    void SendCPU(CameraImagePtr image, bool cropped) { RaiseCPUOutputPrepared(CPUFilterEventArgs(std::move(image), cropped)); }
    void SendGPU(ParameterPtr p, bool cropped) { RaiseGPUOutputPrepared(GPUFilterEventArgs(std::move(p), cropped)); }
    int deletes = 0;

private:
    std::shared_ptr<RenderTexture> m_Target;
};

inline bool FakeGraphics::ReadActiveTargetTopFirst(int32_t x, int32_t bottomRow, int32_t w, int32_t h, std::span<uint8_t> destination,
                                                   size_t rowBytes)
{
    ++targetReads;
    // Recorded before the checks, so a test also sees the rectangle of a refused read.
    lastTargetRead = {x, bottomRow, w, h};
    // The last row needs only its own pixels, not a full stride: for w = 2, h = 3 and rowBytes =
    // 12 the destination must hold 2 * 12 + 2 * 4 = 32 bytes.
    if (!g_ActiveTarget || destination.data() == nullptr || w <= 0 || h <= 0 || x < 0 || bottomRow < 0 ||
        x > g_ActiveTarget->GetWidth() - w || bottomRow > g_ActiveTarget->GetHeight() - h || rowBytes < size_t(w) * 4 ||
        destination.size() < size_t(h - 1) * rowBytes + size_t(w) * 4)
        return false;
    const size_t targetRow = size_t(g_ActiveTarget->GetWidth()) * 4;
    // Row r counts up from bottomRow and lands in row h - 1 - r: with h = 3 the bottom row goes to
    // row 2 and the top one to row 0. Bytes beyond w * 4 in each destination row are left as they
    // were.
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(destination.data() + size_t(h - 1 - r) * rowBytes,
                    g_ActiveTarget->pixels.data() + size_t(bottomRow + r) * targetRow + size_t(x) * 4, size_t(w) * 4);
    return true;
}
} // namespace tavrin::compositing::testing
