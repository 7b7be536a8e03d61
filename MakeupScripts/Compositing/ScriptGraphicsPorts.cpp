#include "MakeupScripts/Compositing/ScriptGraphicsPorts.h"

#include "ScriptAPI/CoreModule/CameraClasses.h"
#include "ScriptAPI/CoreModule/RendererClasses.h"

#include <cstring>

namespace tavrin::compositing
{
// ---- handles -----------------------------------------------------------------------

ScriptHandle::ScriptHandle(PelmarObject* object) : m_Handle(object != nullptr ? pelmar_gchandle_new(object, 0) : 0) {}

ScriptHandle::~ScriptHandle()
{
    if (m_Handle != 0)
        pelmar_gchandle_free(m_Handle);
}

ScriptHandle& ScriptHandle::operator=(ScriptHandle&& other) noexcept
{
    if (this != &other)
    {
        if (m_Handle != 0)
            pelmar_gchandle_free(m_Handle);
        m_Handle = other.m_Handle;
        other.m_Handle = 0;
    }
    return *this;
}

PelmarObject* ScriptHandle::Get() const { return m_Handle != 0 ? pelmar_gchandle_get_target(m_Handle) : nullptr; }

namespace
{
PelmarString* ScriptText(std::string_view text) { return pelmar::NewString(text); }

ZeltoEngine::Texture* ScriptTextureOf(const std::shared_ptr<Texture>& texture)
{
    const auto* source = dynamic_cast<const ScriptTextureSource*>(texture.get());
    return source != nullptr ? source->ScriptTexture() : nullptr;
}

template<class T>
T* ComponentOf(ZeltoEngine::GameObject* object)
{
    return ZeltoEngine::As<T>(object->GetComponent(pelmar::TypeRef::Of(pelmar::RegisteredClass<T>())));
}

// Transparent lookup: a name already seen costs no allocation.
struct NameHash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
} // namespace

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

void ScriptTexture2D::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t destX, int32_t destY)
{
    ZeltoEngine::Rect source{};
    source.Construct(float(x), float(y), float(width), float(height));
    Script()->ReadPixels(source, destX, destY, false);
}

void ScriptTexture2D::GetRawTextureData(std::vector<uint8_t>& bytes) const
{
    pelmar::ArrayRef<uint8_t> data = Script()->GetRawTextureData();
    std::span<const uint8_t> elements = data.Elements();
    bytes.assign(elements.begin(), elements.end());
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

void ScriptMaterial::SetTexture(std::string_view name, std::shared_ptr<Texture> texture)
{
    const int32_t id = ScriptPropertyID(name);
    ZeltoEngine::Texture* scriptTexture = ScriptTextureOf(texture);
    Script()->SetTextureImpl(id, scriptTexture);
    if (scriptTexture != nullptr)
        m_Textures[id] = std::move(texture);
    else
        m_Textures.erase(id);
}

// ---- cameras, renderers, objects ---------------------------------------------------

float ScriptCamera::GetDepth() const { return Script()->GetDepth(); }
void ScriptCamera::SetDepth(float depth) { Script()->SetDepth(depth); }

bool ScriptCamera::IsEnabled() const
{
    // The script API sets the flag but has no reading call: the view keeps
    // what it last set (a camera starts enabled, as the engine makes one).
    return m_Enabled;
}

void ScriptCamera::SetEnabled(bool enabled)
{
    Script()->base.SetEnabled(enabled);
    m_Enabled = enabled;
}

std::shared_ptr<RenderTexture> ScriptCamera::GetTargetTexture() const
{
    // The port object of what was set, while the engine camera still
    // targets it; otherwise (set elsewhere, or none) a view of the engine's.
    ZeltoEngine::RenderTexture* current = Script()->GetTargetTexture();
    if (current == nullptr)
        return nullptr;
    if (auto* mine = dynamic_cast<ScriptRenderTexture*>(m_Target.get()); mine != nullptr && mine->Script() == current)
        return m_Target;
    return std::make_shared<ScriptRenderTexture>(current);
}

void ScriptCamera::SetTargetTexture(std::shared_ptr<RenderTexture> texture)
{
    auto* mine = dynamic_cast<ScriptRenderTexture*>(texture.get());
    Script()->SetTargetTexture(mine != nullptr ? mine->Script() : nullptr);
    m_Target = mine != nullptr ? std::move(texture) : nullptr;
}

void ScriptCamera::SetClearFlags(int32_t flags) { Script()->SetClearFlags(static_cast<ZeltoEngine::CameraClearFlags>(flags)); }

Material* ScriptMeshRenderer::GetMaterial()
{
    ZeltoEngine::Material* material = Script()->GetMaterial();
    if (material == nullptr)
        return nullptr;
    if (m_Instance == nullptr || m_Instance->Script() != material)
        m_Instance = std::make_unique<ScriptMaterial>(material);
    return m_Instance.get();
}

void ScriptMeshRenderer::SetMaterial(std::shared_ptr<Material> material)
{
    auto* mine = dynamic_cast<ScriptMaterial*>(material.get());
    Script()->SetMaterial(mine != nullptr ? mine->Script() : nullptr);
    m_Shared = mine != nullptr ? std::move(material) : nullptr;
    m_Instance.reset();
}

std::string_view ScriptGameObject::GetName() const
{
    m_Name = pelmar::ToUtf8(Script()->base.GetName());
    return m_Name;
}

Camera* ScriptGameObject::GetCamera() { return m_Graphics.ViewOf(ComponentOf<ZeltoEngine::Camera>(Script())); }

Camera* ScriptGameObject::GetCameraInParent()
{
    return m_Graphics.ViewOf(Script()->GetComponentInParent<ZeltoEngine::Camera>());
}

MeshRenderer* ScriptGameObject::GetRenderer()
{
    ZeltoEngine::MeshRenderer* renderer = Script()->GetComponentInChildren<ZeltoEngine::MeshRenderer>(false);
    return m_Graphics.ViewOf(renderer != nullptr ? &renderer->base : nullptr);
}

void ScriptGameObject::SetParent(GameObject* parent)
{
    auto* view = dynamic_cast<ScriptGameObject*>(parent);
    ZeltoEngine::Transform* parentTransform = view != nullptr ? view->Script()->GetTransform() : nullptr;
    Script()->GetTransform()->SetParent(parentTransform, true);
}

// ---- factory and log ---------------------------------------------------------------

std::shared_ptr<Texture2D> ScriptGraphics::CreateTexture2D(int32_t width, int32_t height, int32_t format, bool mipChain)
{
    auto* texture = reinterpret_cast<ZeltoEngine::Texture2D*>(pelmar_object_new(pelmar::RegisteredClass<ZeltoEngine::Texture2D>()));
    // The engine refuses a description it cannot make with a script error;
    // the port answers null for it.
    PelmarObject* refused = pelmar::CallScript([&] { texture->Construct(width, height, format, mipChain); });
    if (refused != nullptr || !texture->base.base.IsAlive())
        return nullptr;
    return std::make_shared<ScriptTexture2D>(texture);
}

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
    return (s_Call(target->Script()->Self(), data.Get(), 0) & 1) != 0;
}

std::shared_ptr<Material> ScriptGraphics::LoadMaterial(std::string_view resourcePath)
{
    ZeltoEngine::Object* found = ZeltoEngine::Resources::Load(
        ScriptText(resourcePath), pelmar::TypeRef::Of(pelmar::RegisteredClass<ZeltoEngine::Material>()));
    auto* material = found != nullptr ? ZeltoEngine::As<ZeltoEngine::Material>(found->Self()) : nullptr;
    if (material == nullptr || !material->base.IsAlive())
        return nullptr;
    return std::make_shared<ScriptMaterial>(material);
}

std::shared_ptr<Texture> ScriptGraphics::WhiteTexture()
{
    if (m_White == nullptr)
        if (ZeltoEngine::Texture2D* white = ZeltoEngine::Texture2D::GetWhiteTexture())
            m_White = std::make_shared<ScriptTexture2D>(white);
    return m_White;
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

namespace
{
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

ScriptGameObject* ScriptGraphics::ViewOf(ZeltoEngine::GameObject* object)
{
    if (object == nullptr)
        return nullptr;
    return ViewIn(m_Objects, object, object->base, [&] { return std::make_unique<ScriptGameObject>(*this, object); });
}

ScriptCamera* ScriptGraphics::FindView(ZeltoEngine::Camera* camera) const
{
    if (camera == nullptr || !camera->base.base.base.IsAlive())
        return nullptr;
    auto found = m_Cameras.find(camera->base.base.base.GetInstanceID());
    return found != m_Cameras.end() ? found->second.get() : nullptr;
}
} // namespace tavrin::compositing
