/*
 * Implements the compositing's textures, materials, cameras, renderers, meshes and game objects on
 * top of the engine's script API, with ScriptGraphics as factory and registry. The adapters wrap
 * script objects and translate values between the two sets of types. A port object from another
 * implementation fails its dynamic_cast, and null or a failure result takes its place. Cameras,
 * renderers and game objects have one view per engine instance ID, owned by ScriptGraphics, while
 * textures, materials and meshes are shared pointers. Liveness is asked again on use, because the
 * engine can destroy an object while its view remains.
 */
#include "MakeupScripts/Compositing/ScriptGraphicsPorts.h"

#include "MakeupScripts/Compositing/ScriptCameraHooks.h"
#include "ScriptAPI/CoreModule/DisplayClasses.h"
#include "ScriptAPI/CoreModule/MeshClasses.h"

#include "ScriptAPI/CoreModule/CameraClasses.h"
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/CoreModule/RendererClasses.h"

#include <algorithm>
#include <cstring>

namespace tavrin::compositing
{
// ---- handles -----------------------------------------------------------------------

ScriptHandle::ScriptHandle(PelmarObject* object)
    : m_Handle(object != nullptr ? pelmar_gchandle_new(object, 0) : 0), m_Object(m_Handle != 0 ? object : nullptr)
{
}

// Handle 0 means empty: it comes from a null object or from having been moved from, and there is
// nothing to free.
ScriptHandle::~ScriptHandle()
{
    if (m_Handle != 0)
        pelmar_gchandle_free(m_Handle);
}

ScriptHandle& ScriptHandle::operator=(ScriptHandle&& other) noexcept
{
    // Without this test a self-move would free the handle and then empty it, losing the object.
    if (this != &other)
    {
        if (m_Handle != 0)
            pelmar_gchandle_free(m_Handle);
        m_Handle = other.m_Handle;
        m_Object = other.m_Object;
        // The source is emptied, or both destructors would free the same handle.
        other.m_Handle = 0;
        other.m_Object = nullptr;
    }
    return *this;
}

namespace
{
PelmarString* ScriptText(std::string_view text) { return pelmar::NewString(text); }

// Texture and ScriptTextureSource are reached from each other only through the concrete object,
// hence the dynamic_cast. A null texture and one from another implementation both give null.
ZeltoEngine::Texture* ScriptTextureOf(const std::shared_ptr<Texture>& texture)
{
    const auto* source = dynamic_cast<const ScriptTextureSource*>(texture.get());
    return source != nullptr ? source->ScriptTexture() : nullptr;
}

// T must be registered already, since both the lookup and the cast rest on its registered class.
template<class T>
T* ComponentOf(ZeltoEngine::GameObject* object)
{
    return ZeltoEngine::As<T>(object->GetComponent(pelmar::TypeRef::Of(pelmar::RegisteredClass<T>())));
}

// Transparent lookup: a name already seen costs no allocation.
struct NameHash
{
    using is_transparent = void;
    // Lookup by string_view needs a transparent hash and a transparent equality, which is why the
    // table also names std::equal_to<>. Stored strings are hashed through this same operator, so a
    // key and a view of the same characters always agree.
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
} // namespace

// Turns a shader property name into the engine's number, asking the engine once per name. The
// table has no lock, so calls must stay on one thread, the main one.
int32_t ScriptPropertyID(std::string_view name)
{
    // Property IDs are the engine's for the process, so one table serves
    // every material.
    static std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>> s_IDs;
    if (auto found = s_IDs.find(name); found != s_IDs.end())
        return found->second;
    const int32_t id = ZeltoEngine::Shader::PropertyToID(ScriptText(name));
    s_IDs.emplace(std::string(name), id);
    return id;
}

// ---- textures ----------------------------------------------------------------------

ZeltoEngine::Texture* ScriptTexture2D::ScriptTexture() const { return &Script()->base; }
int32_t ScriptTexture2D::GetWidth() const { return Script()->base.GetWidth(); }
int32_t ScriptTexture2D::GetHeight() const { return Script()->base.GetHeight(); }
int32_t ScriptTexture2D::GetFormat() const { return Script()->GetFormat(); }

// Fills the texture's own data without sending it on; Apply does that. Missing or too little data
// is logged and gives false, while a texture that is not readable raises a script error instead.
bool ScriptTexture2D::LoadRawTextureData(const void* data, size_t size)
{
    ZeltoEngine::Texture2D* texture = Script();
    if (data == nullptr || size == 0)
    {
        texture->LogNoData();
        return false;
    }
    if (size > size_t(INT32_MAX))
        size = size_t(INT32_MAX); // the texture's data is never that large: the copy takes only its size
    if (!texture->GetIsReadable())
        texture->base.ThrowNonReadable();
    if (!texture->LoadRawTextureDataImpl(pelmar::IntPtr(reinterpret_cast<intptr_t>(data)), int32_t(size)))
    {
        ZeltoEngine::graphicsdetail::Log(ZeltoEngine::graphicsdetail::kError,
                                         "LoadRawTextureData: not enough data provided (will result in overread).",
                                         &texture->base.base);
        return false;
    }
    return true;
}

void ScriptTexture2D::Apply(bool updateMipmaps) { Script()->Apply(updateMipmaps, false); }

// For an upload-only texture the whole image is simply the row range from 0 to its height. Others
// take the base class's path.
bool ScriptTexture2D::LoadAndApply(const void* data, size_t size)
{
    if (!m_UploadOnly)
        return Texture2D::LoadAndApply(data, size);
    return LoadAndApplyRows(data, size, 0, GetHeight());
}

// Full rows are a rectangle that starts at x 0 and spans the width. Either kind of sending, kRows
// or kRectangle, counts as success.
bool ScriptTexture2D::LoadAndApplyRows(const void* data, size_t size, int32_t firstRow, int32_t rowCount)
{
    if (!m_UploadOnly)
        return Texture2D::LoadAndApplyRows(data, size, firstRow, rowCount);
    return LoadAndApplyRect(data, size, 0, firstRow, GetWidth(), rowCount) != UploadSent::kNothing;
}

// Sends part of an image to an upload-only texture and reports how much went. The data is the
// whole image from its first byte, not a cut-out of the rectangle: the readable branch loads it
// all, and the other branch passes the position along with it.
UploadSent ScriptTexture2D::LoadAndApplyRect(const void* data, size_t size, int32_t x, int32_t firstRow, int32_t width, int32_t rowCount)
{
    if (!m_UploadOnly)
        return Texture2D::LoadAndApplyRect(data, size, x, firstRow, width, rowCount);
    // The upper bounds subtract instead of adding, so large arguments cannot overflow. With a
    // height of 720 and 100 rows, firstRow 620 passes and 621 is refused. The sign tests come
    // first because the subtraction relies on them.
    if (firstRow < 0 || rowCount < 0 || firstRow > GetHeight() - rowCount || x < 0 || width < 0 || x > GetWidth() - width)
        return UploadSent::kNothing;
    ZeltoEngine::Texture2D* texture = Script();
    // While the texture is still readable the full image goes through the ordinary load. Apply's
    // second argument then gives up the readable copy, so later calls take the direct upload
    // below.
    if (texture->GetIsReadable())
    {
        if (!LoadRawTextureData(data, size))
            return UploadSent::kNothing;
        texture->Apply(false, true);
        return UploadSent::kRows;
    }
    if (data == nullptr || size == 0)
    {
        texture->LogNoData();
        return UploadSent::kNothing;
    }
    if (size > size_t(INT32_MAX))
        size = size_t(INT32_MAX); // the texture's data is never that large: the upload takes only its size
    // Too few bytes fail as LoadRawTextureData does: logged, nothing sent.
    bool rows = false;
    // CallScript hands back the script exception, or null when there was none. The value in rows
    // means something only in the null case.
    PelmarObject* refused = pelmar::CallScript([&] {
        rows = texture->UploadRawTextureRect(pelmar::IntPtr(reinterpret_cast<intptr_t>(data)), int32_t(size), x, firstRow, width, rowCount);
    });
    if (refused != nullptr)
    {
        ZeltoEngine::graphicsdetail::Log(ZeltoEngine::graphicsdetail::kError,
                                         "LoadRawTextureData: not enough data provided (will result in overread).",
                                         &texture->base.base);
        return UploadSent::kNothing;
    }
    // The engine says whether it sent full rows or just the rectangle, and the caller learns which
    // part of the texture is now new.
    return rows ? UploadSent::kRows : UploadSent::kRectangle;
}

// Copies the bytes out, so the result outlives the next read, unlike the span from
// ViewRawTextureData.
void ScriptTexture2D::GetRawTextureData(std::vector<uint8_t>& bytes) const
{
    const std::span<const uint8_t> data = ViewRawTextureData();
    bytes.assign(data.begin(), data.end());
}

// The span points into the array held by m_Bytes. It is valid until the next read of this texture,
// which overwrites or replaces that array.
std::span<const uint8_t> ScriptTexture2D::ViewRawTextureData() const
{
    ZeltoEngine::Texture2D* texture = Script();
    // The array of the last read is filled again and handed out as it is:
    // a texture read back every frame allocates no script memory once its
    // size is known, and its bytes are copied once, into that array. One
    // too short for the data (the texture grew) is replaced. The collector
    // never moves an object, and the handle keeps the array alive.
    if (PelmarArray* kept = m_Bytes.As<PelmarArray>())
    {
        int32_t copied = 0;
        PelmarObject* raised = pelmar::CallScript([&] { copied = texture->GetRawTextureData(pelmar::ArrayRef<uint8_t>(kept)); });
        if (raised == nullptr)
        {
            std::span<const uint8_t> elements = pelmar::ArrayRef<uint8_t>(kept).Elements();
            // The kept array may be longer than the data. If it holds 4096 bytes and the texture
            // now has 1024, only the first 1024 are handed out. The clamps keep a negative or
            // oversized count within the array.
            return elements.first(std::min<size_t>(size_t(std::max(copied, 0)), elements.size()));
        }
    }
    // Reached on the first read, or when filling the kept array raised an error. An error from
    // this second call goes on to the caller.
    pelmar::ArrayRef<uint8_t> data = texture->GetRawTextureData();
    // The handle has to own the new array before the span leaves, because a span keeps nothing
    // alive.
    m_Bytes = ScriptHandle(reinterpret_cast<PelmarObject*>(data.Get()));
    return data.Elements();
}

ZeltoEngine::Texture* ScriptRenderTexture::ScriptTexture() const { return &Script()->base; }
int32_t ScriptRenderTexture::GetWidth() const { return Script()->GetWidth(); }
int32_t ScriptRenderTexture::GetHeight() const { return Script()->GetHeight(); }
void ScriptRenderTexture::Release() { Script()->Release(); }

// ---- materials ---------------------------------------------------------------------

void ScriptMaterial::SetFloat(std::string_view name, float value) { Script()->SetFloatImpl(ScriptPropertyID(name), value); }

void ScriptMaterial::SetInt(std::string_view name, int32_t value) { Script()->SetIntById(ScriptPropertyID(name), value); }

void ScriptMaterial::SetVector(std::string_view name, const Vector4& value)
{
    Script()->SetVectorById(ScriptPropertyID(name), ZeltoEngine::Vector4{value.x, value.y, value.z, value.w});
}

void ScriptMaterial::SetColor(std::string_view name, const Color& value)
{
    Script()->SetColorImpl(ScriptPropertyID(name), ZeltoEngine::Color{value.r, value.g, value.b, value.a});
}

// Sets the property and holds the port texture for as long as it is set. Null or a texture from
// another implementation clears the property in the engine and drops the held one.
void ScriptMaterial::SetTexture(std::string_view name, std::shared_ptr<Texture> texture)
{
    const int32_t id = ScriptPropertyID(name);
    ZeltoEngine::Texture* scriptTexture = ScriptTextureOf(texture);
    Script()->SetTextureImpl(id, scriptTexture);
    // The engine has the new texture before the old one is released here. The entry is keyed by
    // property ID, so setting the same name twice keeps just the latest.
    if (scriptTexture != nullptr)
        m_Textures[id] = std::move(texture);
    else
        m_Textures.erase(id);
}

// ---- cameras, renderers, objects ---------------------------------------------------

float ScriptCamera::GetDepth() const { return Script()->GetDepth(); }

// A non-null script object is not enough: the script side can remain after the engine has
// destroyed the camera, and IsAlive tells the two apart.
bool ScriptCamera::IsLive() const
{
    ZeltoEngine::Camera* camera = Script();
    return camera != nullptr && camera->base.base.base.IsAlive();
}

void ScriptCamera::SetDepth(float depth) { Script()->SetDepth(depth); }

bool ScriptCamera::IsEnabled() const
{
    // The script API sets the flag but has no reading call: the view keeps
    // what it last set (a camera starts enabled, as the engine makes one).
    return m_Enabled;
}

void ScriptCamera::SetEnabled(bool enabled)
{
    // The engine is told first, so an error raised there leaves the remembered flag as it was.
    Script()->base.SetEnabled(enabled);
    m_Enabled = enabled;
}

// Answers from the engine's current state and uses m_Target only when it still matches.
std::shared_ptr<RenderTexture> ScriptCamera::GetTargetTexture() const
{
    // The port object of what was set, while the engine camera still
    // targets it; otherwise (set elsewhere, or none) a view of the engine's.
    ZeltoEngine::RenderTexture* current = Script()->GetTargetTexture();
    if (current == nullptr)
        return nullptr;
    if (auto* mine = dynamic_cast<ScriptRenderTexture*>(m_Target.get()); mine != nullptr && mine->Script() == current)
        return m_Target;
    // A new wrapper is made on each such call, so two results for the same engine texture are not
    // equal as pointers.
    return std::make_shared<ScriptRenderTexture>(current);
}

void ScriptCamera::SetTargetTexture(std::shared_ptr<RenderTexture> texture)
{
    // Read before the shared pointer is moved below. Null and textures of another implementation
    // both end up as no target.
    auto* mine = dynamic_cast<ScriptRenderTexture*>(texture.get());
    // When a scene ends, the engine may destroy a camera's object before
    // the compositing hands its targets back: a camera that is gone
    // targets nothing any more, and only the view lets go of the texture.
    if (!ZeltoEngine::Object::IsTrue(&Script()->base.base.base))
    {
        m_Target = nullptr;
        return;
    }
    // The camera is switched first and m_Target replaced afterwards, so the old texture is held
    // until the camera has let go of it.
    Script()->SetTargetTexture(mine != nullptr ? mine->Script() : nullptr);
    m_Target = mine != nullptr ? std::move(texture) : nullptr;
}

// Draws into two textures at once where possible and returns true only if both are bound. On
// false, a live camera has at most the first as its target.
bool ScriptCamera::SetTargetTextures(std::shared_ptr<RenderTexture> first, std::shared_ptr<RenderTexture> second)
{
    auto* color = dynamic_cast<ScriptRenderTexture*>(first.get());
    auto* other = dynamic_cast<ScriptRenderTexture*>(second.get());
    // Two different textures of our own are needed. The same one given twice, or a missing second,
    // falls back to the plain single target.
    if (color == nullptr || other == nullptr || color == other)
    {
        SetTargetTexture(std::move(first));
        return false;
    }
    if (!ZeltoEngine::Object::IsTrue(&Script()->base.base.base))
    {
        m_Target = nullptr;
        return false;
    }
    const bool both = Script()->SetTargetBuffers(color->Script(), other->Script());
    // The first texture is the one GetTargetTexture compares and returns; the second is not
    // remembered by the view.
    m_Target = std::move(first);
    return both;
}

namespace
{
// The script side of a bounding object and its projector: null where the
// adapters did not make it (a renderer that is not ours is no box at all).
struct ScriptBoundingPart
{
    PelmarObject* renderer = nullptr;
    ZeltoEngine::Camera* projector = nullptr;
};

// The two halves are resolved independently: a usable renderer with an unknown projector gives a
// part with a null projector. Callers test the renderer to decide whether there is a box.
ScriptBoundingPart ScriptSideOf(SceneRenderer* renderer, SceneCamera* projector)
{
    auto* drawn = dynamic_cast<ScriptMeshRenderer*>(renderer);
    auto* viewer = dynamic_cast<ScriptCamera*>(projector);
    ZeltoEngine::Renderer* script = drawn != nullptr ? drawn->Script() : nullptr;
    return {script != nullptr ? script->Self() : nullptr, viewer != nullptr ? viewer->Script() : nullptr};
}
} // namespace

// Replaces the bounds with a single part. A renderer the adapters did not make arrives as null,
// the same value the union below uses to reset.
void ScriptCamera::SetBoundedDrawing(SceneRenderer* renderer, SceneCamera* projector, int32_t margin)
{
    const ScriptBoundingPart part = ScriptSideOf(renderer, projector);
    Script()->SetBoundedDrawing(part.renderer, part.projector, margin);
}

// Bounds the drawing by several parts together. An empty list resets the bounds, as a null
// renderer does.
void ScriptCamera::SetBoundedDrawingUnion(std::span<const BoundedDrawingPart> parts)
{
    if (parts.empty())
    {
        Script()->SetBoundedDrawing(nullptr, nullptr, 0);
        return;
    }
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const ScriptBoundingPart part = ScriptSideOf(parts[i].renderer, parts[i].projector);
        // One part without a box voids the whole union, since bounds that left it out could cut
        // off its drawing. With the second of three parts unknown, the first has been set, the
        // reset removes it, and the third is not looked at.
        if (part.renderer == nullptr)
        {
            Script()->SetBoundedDrawing(nullptr, nullptr, 0);
            return;
        }
        // The first part goes through the call that replaces, so nothing of an earlier union
        // remains; the rest are added to it.
        if (i == 0)
            Script()->SetBoundedDrawing(part.renderer, part.projector, parts[i].margin);
        else
            Script()->AddBoundedDrawing(part.renderer, part.projector, parts[i].margin);
    }
}

// Null, or a texture of another implementation, takes the base away.
void ScriptCamera::SetBoundedBase(const std::shared_ptr<RenderTexture>& base)
{
    auto* mine = dynamic_cast<ScriptRenderTexture*>(base.get());
    Script()->SetBoundedBase(mine != nullptr ? mine->Script() : nullptr);
}

void ScriptCamera::SetBoundedBaseRegion(std::span<const BoundedDrawingPart> parts)
{
    // Emptied first: a part the adapters did not make leaves the list empty,
    // the whole base.
    Script()->AddBoundedBaseRegion(nullptr, nullptr, 0);
    for (const BoundedDrawingPart& given : parts)
    {
        const ScriptBoundingPart part = ScriptSideOf(given.renderer, given.projector);
        // The parts added so far are dropped as well: a region lacking one part would be too
        // small, whereas the empty list stands for the whole base.
        if (part.renderer == nullptr)
        {
            Script()->AddBoundedBaseRegion(nullptr, nullptr, 0);
            return;
        }
        Script()->AddBoundedBaseRegion(part.renderer, part.projector, given.margin);
    }
}

// Returns true only if an image was given and the engine took it. A null image clears the base
// image and also returns false, so false alone does not mean that something failed.
bool ScriptCamera::SetBaseImage(const std::shared_ptr<Texture>& image)
{
    auto* mine = dynamic_cast<ScriptTextureSource*>(image.get());
    ZeltoEngine::Texture* texture = mine != nullptr ? mine->ScriptTexture() : nullptr;
    // An image with no script texture behind it is refused before the engine is called, and the
    // current base image stays.
    if (image != nullptr && texture == nullptr)
        return false;
    // The engine call stands left of the && so that it also runs for null, which is what does the
    // clearing.
    return Script()->SetBaseImage(texture != nullptr ? texture->Self() : nullptr) && texture != nullptr;
}

bool ScriptCamera::SetBaseImagePixels(std::span<const uint8_t> pixels, std::span<const Vector4> rects)
{
    static_assert(sizeof(Vector4) == 4 * sizeof(float), "a rect goes as four floats");
    // Both counts are passed on as 32-bit integers, so larger ones are refused, not cut short.
    if (pixels.size() > size_t(INT32_MAX) || rects.size() > size_t(INT32_MAX))
        return false;
    // The last argument counts rectangles, not floats: 3 rects pass 3, with 12 floats behind the
    // pointer.
    return Script()->SetBaseImagePixels(pelmar::IntPtr(reinterpret_cast<intptr_t>(pixels.data())), int32_t(pixels.size()),
                                        reinterpret_cast<const float*>(rects.data()), int32_t(rects.size()));
}

// Both textures are needed. If either is null or has no script texture, the answer is false and
// the engine is not called.
bool ScriptCamera::SetBaseImageChange(const std::shared_ptr<Texture>& chain, const std::shared_ptr<Texture>& video)
{
    auto* chainSource = dynamic_cast<ScriptTextureSource*>(chain.get());
    auto* videoSource = dynamic_cast<ScriptTextureSource*>(video.get());
    ZeltoEngine::Texture* chainTexture = chainSource != nullptr ? chainSource->ScriptTexture() : nullptr;
    ZeltoEngine::Texture* videoTexture = videoSource != nullptr ? videoSource->ScriptTexture() : nullptr;
    if (chainTexture == nullptr || videoTexture == nullptr)
        return false;
    return Script()->SetBaseImageChange(chainTexture->Self(), videoTexture->Self());
}

Vector4 ScriptCamera::GetLastDrawnBox() const
{
    // These starting values are what the caller gets if the engine call leaves the array
    // unwritten.
    float box[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    Script()->GetLastDrawnBox(box);
    return Vector4{box[0], box[1], box[2], box[3]};
}

// Same form as GetLastDrawnBox, but not const, and it asks about the drawing to come instead of
// the last one.
Vector4 ScriptCamera::GetNextDrawnBox()
{
    float box[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    Script()->GetNextDrawnBox(box);
    return Vector4{box[0], box[1], box[2], box[3]};
}

// The number is cast to the engine's enum without a range check, so the caller must pass one of
// its values.
void ScriptCamera::SetClearFlags(int32_t flags) { Script()->SetClearFlags(static_cast<ZeltoEngine::CameraClearFlags>(flags)); }
int32_t ScriptCamera::GetClearFlags() const { return static_cast<int32_t>(Script()->GetClearFlags()); }
bool ScriptCamera::GetOrthographic() const { return Script()->GetOrthographic(); }
void ScriptCamera::SetOrthographic(bool orthographic) { Script()->SetOrthographic(orthographic); }
float ScriptCamera::GetOrthographicSize() const { return Script()->GetOrthographicSize(); }
void ScriptCamera::SetOrthographicSize(float size) { Script()->SetOrthographicSize(size); }
int32_t ScriptCamera::GetCullingMask() const { return Script()->GetCullingMask(); }
void ScriptCamera::SetCullingMask(int32_t mask) { Script()->SetCullingMask(mask); }
Color ScriptCamera::GetBackgroundColor() const
{
    const ZeltoEngine::Color c = Script()->GetBackgroundColor();
    return Color{c.r, c.g, c.b, c.a};
}
void ScriptCamera::SetBackgroundColor(const Color& color)
{
    Script()->SetBackgroundColor(ZeltoEngine::Color{color.r, color.g, color.b, color.a});
}
float ScriptCamera::GetNearClipPlane() const { return Script()->GetNearClipPlane(); }
void ScriptCamera::SetNearClipPlane(float distance) { Script()->SetNearClipPlane(distance); }
float ScriptCamera::GetFarClipPlane() const { return Script()->GetFarClipPlane(); }
void ScriptCamera::SetFarClipPlane(float distance) { Script()->SetFarClipPlane(distance); }
void ScriptCamera::SetAspect(float aspect)
{
    Script()->SetAspect(aspect);
    // Remembers what was last set through this view; an aspect changed on the engine camera
    // elsewhere is not noticed here. SetFieldOfView does the same with its angle.
    m_Aspect = aspect;
}
void ScriptCamera::SetFieldOfView(float degrees)
{
    Script()->SetFieldOfView(degrees);
    m_FieldOfView = degrees;
}

// Wraps the material the engine reports and reuses the wrapper while that material stays the same.
// The returned pointer belongs to this view and dies when a different material is found or
// SetMaterial is called.
Material* ScriptMeshRenderer::GetMaterial()
{
    ZeltoEngine::Material* material = Script()->GetMaterial();
    if (material == nullptr)
        return nullptr;
    if (m_Instance == nullptr || m_Instance->Script() != material)
        m_Instance = std::make_unique<ScriptMaterial>(material);
    return m_Instance.get();
}

// Null or a material of another implementation leaves the renderer without one. Otherwise m_Shared
// keeps the port material while it is in use.
void ScriptMeshRenderer::SetMaterial(std::shared_ptr<Material> material)
{
    auto* mine = dynamic_cast<ScriptMaterial*>(material.get());
    Script()->SetMaterial(mine != nullptr ? mine->Script() : nullptr);
    m_Shared = mine != nullptr ? std::move(material) : nullptr;
    // The cached wrapper belongs to the material just replaced, so GetMaterial has to build a new
    // one.
    m_Instance.reset();
}

bool ScriptMeshRenderer::IsLive() const
{
    ZeltoEngine::Renderer* renderer = Script();
    return renderer != nullptr && renderer->base.base.IsAlive();
}

void ScriptMeshRenderer::SetEnabled(bool enabled)
{
    Script()->SetEnabled(enabled);
    m_Enabled = enabled;
}

// ---- meshes ------------------------------------------------------------------------

namespace
{
// Copies native values into a new script array byte for byte. That works only if both element
// types have the same size and field order; the assertion checks the size alone. Six triangle
// indices copy 24 bytes.
template<class Script, class Port>
pelmar::ArrayRef<Script> ScriptArray(std::span<const Port> values)
{
    static_assert(sizeof(Script) == sizeof(Port));
    pelmar::ArrayRef<Script> array = pelmar::ArrayRef<Script>::New(values.size());
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!values.empty())
        std::memcpy(static_cast<void*>(array.MutableElements().data()), values.data(), values.size_bytes());
    return array;
}
} // namespace

void ScriptMesh::SetVertices(std::span<const Vector3> vertices)
{
    Script()->SetVertices(ScriptArray<ZeltoEngine::Vector3>(vertices));
}
void ScriptMesh::SetTriangles(std::span<const int32_t> triangles)
{
    Script()->SetTriangles(ScriptArray<int32_t>(triangles));
}
void ScriptMesh::SetUV(std::span<const Vector2> uv) { Script()->SetUV(ScriptArray<ZeltoEngine::Vector2>(uv)); }
// A mesh without UVs may answer with a null array, which becomes an empty vector like an array of
// length 0.
std::vector<Vector2> ScriptMesh::GetUV() const
{
    pelmar::ArrayRef<ZeltoEngine::Vector2> uv = Script()->GetUV();
    std::vector<Vector2> out(uv.IsNull() ? 0 : uv.Length());
    if (!out.empty())
        std::memcpy(static_cast<void*>(out.data()), uv.Elements().data(), out.size() * sizeof(Vector2));
    return out;
}
void ScriptMesh::RecalculateNormals() { Script()->RecalculateNormals(); }
void ScriptMesh::RecalculateBounds() { Script()->RecalculateBounds(); }

SceneObject& ScriptMeshFilter::GetGameObject() const { return m_Object; }

void ScriptMeshFilter::SetMesh(std::shared_ptr<Mesh> mesh)
{
    auto* mine = dynamic_cast<ScriptMesh*>(mesh.get());
    m_Filter.As<ZeltoEngine::MeshFilter>()->SetMesh(mine != nullptr ? mine->Script() : nullptr);
    // Holds the port mesh while the filter uses it. Null or a mesh of another implementation
    // empties both the filter and this member.
    m_Mesh = mine != nullptr ? std::move(mesh) : nullptr;
}

// ---- game objects ------------------------------------------------------------------

ScriptGameObject::~ScriptGameObject() = default;

// The name is read from the engine on every call and stored in m_Name. The returned view is
// overwritten by the next call on the same object, so a caller that keeps the name must copy it.
std::string_view ScriptGameObject::GetName() const
{
    m_Name = pelmar::ToUtf8(Script()->base.GetName());
    return m_Name;
}

Camera* ScriptGameObject::GetCamera() { return GetSceneCamera(); }

Camera* ScriptGameObject::GetCameraInParent()
{
    // Inactive ancestors count: pipes are built hidden, and a pass must find
    // its camera then, not only once the pipe is shown.
    const pelmar::ArrayRef<ZeltoEngine::Camera*> cameras = Script()->GetComponentsInParent<ZeltoEngine::Camera>(true);
    // The first camera in the list is used. With none, null goes into ViewOf and comes back as
    // null.
    return m_Graphics.ViewOf(cameras.Length() > 0 ? cameras[0] : nullptr);
}

// Searches the children too and leaves inactive ones out, whereas GetOwnRenderer looks at this
// object alone.
MeshRenderer* ScriptGameObject::GetRenderer()
{
    ZeltoEngine::MeshRenderer* renderer = Script()->GetComponentInChildren<ZeltoEngine::MeshRenderer>(false);
    return m_Graphics.ViewOf(renderer != nullptr ? &renderer->base : nullptr);
}

// Null or an object of another implementation detaches it from its parent. m_Parent has to follow
// the transform, because IsActiveInHierarchy climbs through it.
void ScriptGameObject::SetParent(GameObject* parent)
{
    auto* view = dynamic_cast<ScriptGameObject*>(parent);
    ZeltoEngine::Transform* parentTransform = view != nullptr ? view->Script()->GetTransform() : nullptr;
    Script()->GetTransform()->SetParent(parentTransform, true);
    m_Parent = view;
}

bool ScriptGameObject::IsAlive() const
{
    ZeltoEngine::GameObject* object = Script();
    // m_Destroyed makes the object count as gone from the moment of ScriptGraphics::Destroy, even
    // if the engine still reports it alive for a while.
    return !m_Destroyed && object != nullptr && object->base.IsAlive();
}

int32_t ScriptGameObject::GetInstanceID() const { return Script()->base.GetInstanceID(); }

void ScriptGameObject::SetName(std::string_view name)
{
    static pelmar::InternalCall<void(PelmarObject*, PelmarString*)> s_Call(
        "ZeltoEngine.Object::SetName(ZeltoEngine.Object,System.String)");
    s_Call(Script()->Self(), m_GivenNames.Get(name));
}

// One inactive or destroyed link on the way up is enough for false: an active child under a hidden
// parent is not active here.
bool ScriptGameObject::IsActiveInHierarchy() const
{
    // Through the parents this view knows; a found object's own parents
    // are not readable by script code.
    for (const ScriptGameObject* at = this; at != nullptr; at = at->m_Parent)
        if (!at->IsActiveSelf())
            return false;
    return true;
}

bool ScriptGameObject::IsActiveSelf() const { return IsAlive() && Script()->GetActiveSelf(); }

void ScriptGameObject::SetActive(bool active) { Script()->SetActive(active); }

void ScriptGameObject::SetLayer(int32_t layer)
{
    Script()->SetLayer(layer);
    m_Layer = layer;
}

// Lists the living direct children in the engine's order, creating views for those not seen
// before. Children already marked destroyed are left out even if their transforms are still there.
std::vector<SceneObject*> ScriptGameObject::GetChildren() const
{
    std::vector<SceneObject*> children;
    ZeltoEngine::Transform* transform = Script()->GetTransform();
    const int32_t count = transform->GetChildCount();
    for (int32_t i = 0; i < count; ++i)
        if (ZeltoEngine::Transform* child = transform->GetChild(i))
            if (ScriptGameObject* view = m_Graphics.ViewOf(child->base.GetGameObject()); view != nullptr && view->IsAlive())
            {
                // A side effect others depend on: the child's view learns its parent here, which
                // lets IsActiveInHierarchy climb from an object found this way. The cast is needed
                // because this method is const.
                view->m_Parent = const_cast<ScriptGameObject*>(this);
                children.push_back(view);
            }
    return children;
}

// Direct children only, and the first match wins when names repeat. Going through GetChildren also
// links each child to this parent.
SceneObject* ScriptGameObject::FindChild(std::string_view name) const
{
    for (SceneObject* child : GetChildren())
        if (child->GetName() == name)
            return child;
    return nullptr;
}

Vector3 ScriptGameObject::GetLocalPosition() const
{
    const ZeltoEngine::Vector3 p = Script()->GetTransform()->GetLocalPosition();
    return Vector3{p.x, p.y, p.z};
}
void ScriptGameObject::SetLocalPosition(const Vector3& position)
{
    Script()->GetTransform()->SetLocalPosition(ZeltoEngine::Vector3{position.x, position.y, position.z});
}
Quaternion ScriptGameObject::GetLocalRotation() const
{
    const ZeltoEngine::Quaternion q = Script()->GetTransform()->GetLocalRotation();
    return Quaternion{q.x, q.y, q.z, q.w};
}
void ScriptGameObject::SetLocalRotation(const Quaternion& rotation)
{
    Script()->GetTransform()->SetLocalRotation(ZeltoEngine::Quaternion{rotation.x, rotation.y, rotation.z, rotation.w});
}
Vector3 ScriptGameObject::GetLocalScale() const
{
    const ZeltoEngine::Vector3 s = Script()->GetTransform()->GetLocalScale();
    return Vector3{s.x, s.y, s.z};
}
void ScriptGameObject::SetLocalScale(const Vector3& scale)
{
    Script()->GetTransform()->SetLocalScale(ZeltoEngine::Vector3{scale.x, scale.y, scale.z});
}
void ScriptGameObject::Translate(const Vector3& delta)
{
    // In the object's own axes, as Transform.Translate(delta) does.
    Script()->GetTransform()->Translate(ZeltoEngine::Vector3{delta.x, delta.y, delta.z}, 1);
}

// The cached pointer is checked for life on each call, so a camera that was destroyed and added
// again is found anew. Where there is none, null is stored and the next call searches again.
SceneCamera* ScriptGameObject::GetSceneCamera()
{
    if (m_CameraView == nullptr || !m_CameraView->IsLive())
        m_CameraView = m_Graphics.ViewOf(ComponentOf<ZeltoEngine::Camera>(Script()));
    return m_CameraView;
}

// The cached view is left alone. Instance IDs make a later GetSceneCamera arrive at this same
// view.
SceneCamera* ScriptGameObject::AddCamera()
{
    return m_Graphics.ViewOf(Script()->AddComponent<ZeltoEngine::Camera>());
}

SceneRenderer* ScriptGameObject::GetOwnRenderer()
{
    if (m_RendererView == nullptr || !m_RendererView->IsLive())
    {
        ZeltoEngine::MeshRenderer* renderer = ComponentOf<ZeltoEngine::MeshRenderer>(Script());
        // The null test comes first because the address of a base inside a null renderer would not
        // itself be a valid null pointer.
        m_RendererView = m_Graphics.ViewOf(renderer != nullptr ? &renderer->base : nullptr);
    }
    return m_RendererView;
}

SceneRenderer* ScriptGameObject::AddMeshRenderer()
{
    ZeltoEngine::MeshRenderer* renderer = Script()->AddComponent<ZeltoEngine::MeshRenderer>();
    return m_Graphics.ViewOf(renderer != nullptr ? &renderer->base : nullptr);
}

// The wrapper is kept once made, since it also holds the mesh set through it; a new one on each
// call would let that mesh go.
MeshFilter* ScriptGameObject::GetMeshFilter()
{
    if (m_Filter == nullptr)
        if (ZeltoEngine::MeshFilter* filter = ComponentOf<ZeltoEngine::MeshFilter>(Script()))
            m_Filter = std::make_unique<ScriptMeshFilter>(*this, filter);
    return m_Filter.get();
}

// A successful add replaces the wrapper, and pointers to the former one become invalid. If nothing
// could be added, the earlier wrapper, or null, is returned.
MeshFilter* ScriptGameObject::AddMeshFilter()
{
    if (ZeltoEngine::MeshFilter* filter = Script()->AddComponent<ZeltoEngine::MeshFilter>())
        m_Filter = std::make_unique<ScriptMeshFilter>(*this, filter);
    return m_Filter.get();
}

// The mesh filter and renderer of a makeup object; the makeup side (its
// own assembly, which this one does not know) adds the component that
// fills the filter when the effect's pipe is built.
SceneRenderer* ScriptGameObject::AddMakeupMesh()
{
    // Both components are looked for before being added, so a second call returns the existing
    // renderer and adds nothing.
    if (GetMeshFilter() == nullptr)
        AddMeshFilter();
    SceneRenderer* renderer = GetOwnRenderer();
    return renderer != nullptr ? renderer : AddMeshRenderer();
}

// Adds a script host to the game object and gives it the behaviour. Awake, and OnEnable if the
// object is active, have run by the time this returns.
Behaviour& ScriptGameObject::AddBehaviour(std::unique_ptr<Behaviour> behaviour)
{
    auto* host = Script()->AddComponent<ScriptBehaviourHost>();
    if (host == nullptr)
        pelmar::Throw("InvalidOperationException", "The behaviour host could not be added.");
    // Taken before the move below, after which the unique_ptr is empty.
    Behaviour& added = *behaviour;
    // The host is recorded before Attach, so code run from Awake already finds the new behaviour
    // through GetBehaviours.
    m_Hosts.emplace_back(host->base.Self());
    host->Attach(std::move(behaviour), *this, IsActiveInHierarchy());
    return added;
}

std::vector<Behaviour*> ScriptGameObject::GetBehaviours() const
{
    std::vector<Behaviour*> behaviours;
    // A host stays in the list after its behaviour has ended and then carries null, so it is
    // passed over.
    for (const ScriptHandle& handle : m_Hosts)
        if (auto* host = handle.As<ScriptBehaviourHost>(); host != nullptr && host->Hosted() != nullptr)
            behaviours.push_back(host->Hosted());
    return behaviours;
}

// Ends the behaviours by calling the hosts directly, without waiting for the engine. When the
// engine's own OnDestroy arrives later, the host's pointer is already null and nothing runs twice.
void ScriptGameObject::EndBehaviours()
{
    for (const ScriptHandle& handle : m_Hosts)
        if (auto* host = handle.As<ScriptBehaviourHost>())
            host->OnDestroy();
    m_Hosts.clear();
}

// Marks the whole subtree, deepest objects first. The engine objects themselves are not touched,
// so this has to run while the transforms can still be walked.
void ScriptGameObject::MarkDestroyed()
{
    for (SceneObject* child : GetChildren())
        static_cast<ScriptGameObject*>(child)->MarkDestroyed();
    m_Destroyed = true;
}

// ---- factory and log ---------------------------------------------------------------

std::shared_ptr<Texture2D> ScriptGraphics::CreateTexture2D(int32_t width, int32_t height, int32_t format, bool mipChain)
{
    // pelmar_object_new only allocates; the texture exists in the engine after Construct.
    auto* texture = reinterpret_cast<ZeltoEngine::Texture2D*>(pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::Texture2D>()));
    // The engine refuses a description it cannot make with a script error;
    // the port answers null for it.
    PelmarObject* refused = pelmar::CallScript([&] { texture->Construct(width, height, format, mipChain); });
    // Two ways of failing are covered: a raised error, and a call that returned but left no living
    // engine object.
    if (refused != nullptr || !texture->base.base.IsAlive())
        return nullptr;
    return std::make_shared<ScriptTexture2D>(texture);
}

std::shared_ptr<Texture2D> ScriptGraphics::CreateUploadTexture2D(int32_t width, int32_t height, int32_t format)
{
    std::shared_ptr<Texture2D> made = CreateTexture2D(width, height, format, false);
    if (made == nullptr)
        return nullptr;
    // Wraps the same engine texture a second time with the upload-only flag set, and the first
    // wrapper is dropped on return. The cast holds because CreateTexture2D makes no other type.
    return std::make_shared<ScriptTexture2D>(static_cast<ScriptTexture2D&>(*made).Script(), true);
}

// Decodes an image file's bytes into the texture. The bytes are first copied into a script array,
// because the engine call takes no native pointer.
bool ScriptGraphics::LoadImage(Texture2D& texture, std::span<const uint8_t> bytes)
{
    auto* target = dynamic_cast<ScriptTexture2D*>(&texture);
    if (target == nullptr)
        return false;
    pelmar::ArrayRef<uint8_t> data = pelmar::ArrayRef<uint8_t>::New(bytes.size());
    if (!bytes.empty())
        std::memcpy(data.MutableElements().data(), bytes.data(), bytes.size());
    static pelmar::InternalCall<uint8_t(PelmarObject*, PelmarArray*, uint8_t)> s_Call(
        "ZeltoEngine.ImageConversion::LoadImage(ZeltoEngine.Texture2D,System.Byte[],System.Boolean)");
    // The script boolean comes back as a byte, of which just the lowest bit is read.
    return (s_Call(target->Script()->Self(), data.Get(), 0) & 1) != 0;
}

// Null covers a path with nothing behind it, a resource that is not a material, and one no longer
// alive. Each success returns a new wrapper.
std::shared_ptr<Material> ScriptGraphics::LoadMaterial(std::string_view resourcePath)
{
    ZeltoEngine::Object* found = ZeltoEngine::Resources::Load(
        ScriptText(resourcePath), pelmar::TypeRef::Of(pelmar::RegisteredClass<ZeltoEngine::Material>()));
    auto* material = found != nullptr ? ZeltoEngine::As<ZeltoEngine::Material>(found->Self()) : nullptr;
    if (material == nullptr || !material->base.IsAlive())
        return nullptr;
    return std::make_shared<ScriptMaterial>(material);
}

// The wrapper is made on first use and shared by later callers. If the engine has no texture to
// give, null is returned and the next call tries again.
std::shared_ptr<Texture> ScriptGraphics::WhiteTexture()
{
    if (m_White == nullptr)
        if (ZeltoEngine::Texture2D* white = ZeltoEngine::Texture2D::GetWhiteTexture())
            m_White = std::make_shared<ScriptTexture2D>(white);
    return m_White;
}

int32_t ScriptGraphics::ScreenCopyFormat(int32_t width, int32_t height)
{
    return ZeltoEngine::SystemInfo::GetScreenCopyFormat(width, height);
}

bool ScriptGraphics::ReadActiveTargetTopFirst(int32_t x, int32_t bottomRow, int32_t width, int32_t height, std::span<uint8_t> destination,
                                              size_t rowBytes)
{
    // A null destination is logged and refused before the engine could write to it. An empty span
    // with a real pointer passes and offers 0 bytes.
    if (destination.data() == nullptr)
    {
        LogError("ReadPixels: there is no memory to read the render target into.");
        return false;
    }
    // A script int names at most INT32_MAX bytes: a longer destination
    // offers that many, a wider row is refused as too wide.
    const int32_t size = int32_t(std::min<size_t>(destination.size(), size_t(INT32_MAX)));
    const int32_t stride = rowBytes > size_t(INT32_MAX) ? -1 : int32_t(rowBytes);
    const auto at = pelmar::IntPtr(reinterpret_cast<intptr_t>(destination.data()));
    // The engine logs why it refused; the exception only says that it did.
    return pelmar::CallScript([&] { ZeltoEngine::Texture2D::ReadActiveTargetTopFirst(x, bottomRow, width, height, at, size, stride); }) ==
           nullptr;
}

std::string ScriptGraphics::StreamingAssetsPath()
{
    static pelmar::InternalCall<PelmarString*()> s_Call("ZeltoEngine.Application::get_streamingAssetsPath()");
    return pelmar::ToUtf8(s_Call());
}

void ScriptGraphics::LogError(std::string_view message)
{
    ZeltoEngine::graphicsdetail::Log(ZeltoEngine::graphicsdetail::kError, std::string(message), nullptr);
}

SceneObject& ScriptGraphics::CreateGameObject(std::string_view name)
{
    auto* object = reinterpret_cast<ZeltoEngine::GameObject*>(pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::GameObject>()));
    object->Construct(ScriptText(name));
    // Dereferenced without a test: ViewOf gives null only for a null object or one not alive, and
    // this one was just constructed.
    return *ViewOf(object);
}

// The engine may still find an object that Destroy has already marked; the view's own liveness
// test hides it.
SceneObject* ScriptGraphics::Find(std::string_view name) const
{
    ScriptGameObject* view = ViewOf(ZeltoEngine::GameObject::Find(ScriptText(name)));
    return view != nullptr && view->IsAlive() ? view : nullptr;
}

// Destroying twice does nothing the second time. The static_cast requires that the object came
// from this ScriptGraphics.
void ScriptGraphics::Destroy(SceneObject& object)
{
    auto& view = static_cast<ScriptGameObject&>(object);
    if (!view.IsAlive())
        return;
    ZeltoEngine::GameObject* script = view.Script();
    // The subtree is marked before the engine is called, while its children can still be listed.
    view.MarkDestroyed();
    ZeltoEngine::Object::Destroy(&script->base);
}

int32_t ScriptGraphics::NameToLayer(std::string_view name) const { return ZeltoEngine::LayerMask::NameToLayer(ScriptText(name)); }
int32_t ScriptGraphics::ScreenWidth() const { return ZeltoEngine::Screen::GetWidth(); }
int32_t ScriptGraphics::ScreenHeight() const { return ZeltoEngine::Screen::GetHeight(); }

std::shared_ptr<RenderTexture> ScriptGraphics::CreateRenderTexture(int32_t width, int32_t height, int32_t depthBits)
{
    auto* texture = reinterpret_cast<ZeltoEngine::RenderTexture*>(
        pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::RenderTexture>()));
    // Unlike CreateTexture2D, there is no CallScript here: an error raised while constructing goes
    // to the caller.
    texture->Construct(width, height, depthBits);
    return std::make_shared<ScriptRenderTexture>(texture);
}

std::shared_ptr<Mesh> ScriptGraphics::CreateMesh()
{
    auto* mesh = reinterpret_cast<ZeltoEngine::Mesh*>(pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::Mesh>()));
    mesh->Construct();
    return std::make_shared<ScriptMesh>(mesh);
}

void ScriptGraphics::UnloadUnusedAssets() { ZeltoEngine::Resources::UnloadUnusedAssets(); }

namespace
{
// Finds or makes the one view for an engine object. Liveness is tested before the table is
// touched, so a dead object leaves no entry. Keying by instance ID means two script pointers to
// one engine object share a view, and the unique_ptr keeps a view's address fixed as the table
// grows.
template<class View, class Script, class Make>
View* ViewIn(std::unordered_map<int32_t, std::unique_ptr<View>>& table, Script* object, ZeltoEngine::Object& base, Make make)
{
    if (object == nullptr || !base.IsAlive())
        return nullptr;
    std::unique_ptr<View>& view = table[base.GetInstanceID()];
    if (view == nullptr)
        view = make();
    return view.get();
}
} // namespace

ScriptCamera* ScriptGraphics::ViewOf(ZeltoEngine::Camera* camera)
{
    // ViewIn's null test would come too late, because the argument list already reaches into the
    // camera's base. The renderer and game object versions test first for the same reason.
    if (camera == nullptr)
        return nullptr;
    return ViewIn(m_Cameras, camera, camera->base.base.base, [&] { return std::make_unique<ScriptCamera>(camera); });
}

ScriptMeshRenderer* ScriptGraphics::ViewOf(ZeltoEngine::Renderer* renderer)
{
    if (renderer == nullptr)
        return nullptr;
    return ViewIn(m_Renderers, renderer, renderer->base.base, [&] { return std::make_unique<ScriptMeshRenderer>(renderer); });
}

ScriptGameObject* ScriptGraphics::ViewOf(ZeltoEngine::GameObject* object) const
{
    if (object == nullptr)
        return nullptr;
    // Lookups such as Find are const, but a new view needs a changeable ScriptGraphics, and the
    // table may gain an entry.
    auto* self = const_cast<ScriptGraphics*>(this);
    return ViewIn(m_Objects, object, object->base, [&] { return std::make_unique<ScriptGameObject>(*self, object); });
}

// Looks up without creating: null for an object that is dead or has no view yet.
ScriptGameObject* ScriptGraphics::FindView(ZeltoEngine::GameObject* object) const
{
    if (object == nullptr || !object->base.IsAlive())
        return nullptr;
    auto found = m_Objects.find(object->base.GetInstanceID());
    return found != m_Objects.end() ? found->second.get() : nullptr;
}

// Runs every known object's behaviours to their end. A new view inserted during a loop over the
// table could rehash it and invalidate the iterator, while the collected pointers stay good.
void ScriptGraphics::EndBehaviours()
{
    // Collected first: a behaviour's OnDestroy may ask for new views.
    std::vector<ScriptGameObject*> views;
    views.reserve(m_Objects.size());
    for (auto& [id, view] : m_Objects)
        views.push_back(view.get());
    for (ScriptGameObject* view : views)
        view->EndBehaviours();
}

// Called for each camera the engine renders, through ScriptCameraHooks. Null tells it that the
// compositing has no view of that camera, and no view is made.
ScriptCamera* ScriptGraphics::FindView(ZeltoEngine::Camera* camera) const
{
    if (camera == nullptr || !camera->base.base.base.IsAlive())
        return nullptr;
    auto found = m_Cameras.find(camera->base.base.base.GetInstanceID());
    return found != m_Cameras.end() ? found->second.get() : nullptr;
}
} // namespace tavrin::compositing
