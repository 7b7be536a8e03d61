/*
 * Layers a material's saved values over its shader's defaults in one property sheet, kept in a
 * reference-counted block that jobs may hold while the material changes. A setter builds the sheet
 * if needed, replaces the block with a private copy if someone else holds it, writes the value and
 * leaves dirty marks. AcquireSharedMaterialData later does the postponed work (hashes, texture
 * list, constant buffer) and hands out a reference; the job variant does none of that work and
 * declines while any is pending. The saved properties outlive a rebuild, whereas the sheet is
 * filled anew from them.
 */
#include "Runtime/Shaders/Material.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Identifiers/CRC32.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/MaterialPass.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"

#include <algorithm>
#include <cstring>

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(Material)
ZELTO_REGISTER_CLASS(Material, "Material", "", 21, kTypeIsSealed | kTypeHasInitializeClass | kTypeHasCleanupClass)

using ZezadoDad::FastPropertyName;

namespace
{
    // Hidden in hierarchy and inspector, not saved, not unloaded.
    const Object::HideFlags kDefaultMaterialHideFlags = Object::HideFlags(61);

    // Held by reference, so a default material destroyed elsewhere is made
    // again instead of being handed out dangling.
    PPtr<Material> g_DefaultMaterial;
    PPtr<Material> g_DefaultDiffuseMaterial;
    PPtr<Material> g_StencilWriteMaterial;

    // Runs as a callback once graphics is initialized, since the material needs the default
    // shader. If the event comes again, a material that is still alive is kept.
    void CreateDefaultMaterial()
    {
        if (static_cast<Material*>(g_DefaultMaterial) != nullptr)
            return;
        g_DefaultMaterial = Material::CreateMaterial(Shader::GetDefault(), kDefaultMaterialHideFlags);
    }

    // An unknown name, or a missing script mapper, gives a material on the default shader instead
    // of null. The callers keep the result, so the name is not looked up again while that material
    // lives.
    Material* CreateWithNamedShader(const char* name)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader(name) : nullptr;
        if (shader == nullptr)
            shader = Shader::GetDefault();
        return Material::CreateMaterial(shader, kDefaultMaterialHideFlags);
    }
}

void Material::InitializeClass()
{
    GlobalCallbacks::Get().engineGraphicsInitialized.Register(&CreateDefaultMaterial);
}

// Undoes InitializeClass. Clearing the references does not destroy the materials; it only makes
// the getters start from nothing if the class is initialized again.
void Material::CleanupClass()
{
    GlobalCallbacks::Get().engineGraphicsInitialized.Unregister(&CreateDefaultMaterial);
    g_DefaultMaterial = PPtr<Material>();
    g_DefaultDiffuseMaterial = PPtr<Material>();
    g_StencilWriteMaterial = PPtr<Material>();
}

// Unlike the two getters below, this one creates nothing: the result is null before the graphics
// callback has run, or after the material was destroyed.
Material* Material::GetDefault() { return g_DefaultMaterial; }

Material* Material::GetDefaultDiffuseMaterial()
{
    if (static_cast<Material*>(g_DefaultDiffuseMaterial) == nullptr)
        g_DefaultDiffuseMaterial = CreateWithNamedShader("Standard");
    return g_DefaultDiffuseMaterial;
}

Material* Material::GetDefaultMaterial(Material* pipelineDefault)
{
    return pipelineDefault != nullptr ? pipelineDefault : GetDefaultDiffuseMaterial();
}

Material* Material::GetStencilWriteMaterial()
{
    if (static_cast<Material*>(g_StencilWriteMaterial) == nullptr)
        g_StencilWriteMaterial = CreateWithNamedShader("Hidden/Internal-StencilWrite");
    return g_StencilWriteMaterial;
}

// The shared block starts as null and is made on first need by CreateSharedDataIfNeeded. Both
// dirty marks start as true, so the first acquisition with a batcher layout fills the texture list
// and the constant buffer.
Material::Material(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode)
    , m_CustomRenderQueue(-1)
    , m_OwnerInstanceID(0)
    , m_ShaderKeywords(kMemShader)
    , m_EnableInstancingVariants(false)
    , m_DoubleSidedGI(false)
    , m_LightmapFlags(4)
    , m_TextureListDirty(true)
    , m_CBDirty(true)
    , m_SharedData(nullptr)
    , m_CBLayout(nullptr)
{
}

// MainThreadCleanup sets the pointer to null after its own Release, so the material's one
// reference is not given back twice.
Material::~Material()
{
    if (m_SharedData != nullptr)
        m_SharedData->Release();
}

// Reset and AwakeFromLoad run while the new material has no shader yet, so keywords and properties
// are built again once it is set. With a null shader the keyword set stays as it is and
// BuildProperties falls back to the default shader.
Material* Material::CreateMaterial(Shader* shader, HideFlags flags)
{
    Material* m = Object::Produce<Material>();
    m->Reset();
    m->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    m->SetHideFlags(flags);
    if (shader != nullptr)
        m->SetName(shader->GetName());
    m->m_Shader = PPtr<Shader>(shader);
    m->UnshareAndDirty();
    // Both build steps below read m_Shader, so it has to be set before them; BuildProperties
    // writes this field again with the shader it really used.
    m->m_SharedData->shader = shader;
    m->BuildShaderKeywordSet();
    m->BuildProperties();
    return m;
}

Material* Material::CreateMaterial(Material& source, HideFlags flags)
{
    Material* m = Object::Produce<Material>();
    m->Reset();
    m->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    m->SetHideFlags(flags);
    m->SetName(source.GetName());
    m->m_Shader = source.m_Shader;
    m->UnshareAndDirty();
    m->m_SharedData->shader = m->m_Shader;
    // Has to come before BuildProperties, which copies the saved values into the sheet.
    m->m_SavedProperties.AddNewSerializedProps(source.m_SavedProperties);
    m->BuildShaderKeywordSet();
    m->BuildProperties();
    // Comes last because it replaces the keyword names and then builds the keyword set once more
    // from them.
    m->CopySettingsFromOther(source);
    return m;
}

void Material::CreateSharedDataIfNeeded()
{
    if (m_SharedData == nullptr)
        m_SharedData = SharedMaterialData::Create(kMemShader);
}

// Keeps the shader but drops the saved values, so the material returns to the shader's defaults.
void Material::Reset()
{
    Super::Reset();
    ResetWithShader(m_Shader);
}

void Material::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    CreateSharedDataIfNeeded();
    BuildShaderKeywordSet();
    UnshareAndDirty();
    m_SharedData->properties.Clear(false);
    // The mark is cleared before the rebuild because BuildProperties can return early when no
    // usable shader exists yet. The material then stays unbuilt and the next EnsureBuilt tries
    // again.
    m_SharedData->SetFlag(SharedMaterialData::kBuilt, false);
    m_SharedData->SetFlag(SharedMaterialData::kInstancingEnabled, m_EnableInstancingVariants);
    BuildProperties();
}

void Material::MainThreadCleanup()
{
    if (m_SharedData != nullptr)
    {
        // Makes the block private first, so that clearing the built mark and the constant buffer
        // does not reach jobs still holding the old one.
        UnshareMaterialData();
        m_SharedData->SetFlag(SharedMaterialData::kBuilt, false);
        m_SharedData->InvalidatePerMaterialCB();
        m_SharedData->Release();
        m_SharedData = nullptr;
    }
    Super::MainThreadCleanup();
}

Shader* Material::GetShader() const
{
    Shader* shader = m_Shader;
    return shader != nullptr ? shader : Shader::GetDefault();
}

// Reads m_Shader itself and not GetShader, whose default would hide a missing shader. GetColor and
// GetFloat use this to keep quiet about missing properties on a broken shader.
bool Material::ShaderHasErrors() const
{
    Shader* shader = m_Shader;
    return shader == nullptr || !shader->IsSupported();
}

// Counts the passes of the active sub-shader. No runtime shader, no sub-shaders or an active index
// out of range all give 0.
int Material::GetPassCount() const
{
    const Shader* shader = GetShader();
    const ZezadoDad::IntShader* runtime = shader != nullptr ? shader->GetIntShader() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return 0;
    const int active = runtime->GetActiveSubShaderIndex();
    if (active < 0 || active >= runtime->GetSubShaderCount())
        return 0;
    return runtime->GetSubShader(active).GetPassCount();
}

int64_t Material::GetRuntimeMemorySize() const
{
    int64_t size = int64_t(sizeof(Material));
    if (m_SharedData != nullptr && m_SharedData->HasFlag(SharedMaterialData::kBuilt))
        size += int64_t(m_SharedData->properties.GetSerializeSize()) + int64_t(sizeof(ShaderPropertySheet));
    return size;
}

// Copy on write: a count of 1 means the material is the sole holder and may write in place. With
// one job holding the block the count is 2, so the material moves to a clone and the job keeps the
// old values. Pointers and references into m_SharedData taken before this call may be stale after
// it.
void Material::UnshareMaterialData()
{
    if (m_SharedData == nullptr || m_SharedData->GetRefCount() == 1)
        return;
    // The old data keeps its constant-buffer bytes and device buffer for the
    // jobs still holding it: the buffer is retired only when the last of
    // them lets go, and reused only after that frame ends. The copy starts
    // without and is refilled on acquisition.
    SharedMaterialData* copy = SharedMaterialData::Clone(*m_SharedData, kMemShader);
    // Released only after cloning: if the jobs let go in the meantime, this is the last reference
    // and the source of the copy would be gone.
    m_SharedData->Release();
    m_SharedData = copy;
}

void Material::ResetWithShader(Shader* shader)
{
    CreateSharedDataIfNeeded();
    UnshareAndDirty();
    m_SharedData->properties.Clear(false);
    m_SharedData->SetFlag(SharedMaterialData::kBuilt, false);
    m_SavedProperties.Clear();
    m_SharedData->shader = shader;
    m_Shader = PPtr<Shader>(shader);
    m_EnableInstancingVariants = false;
    m_DoubleSidedGI = false;
    // Without this shader and without a default there is nothing to build from; the material stays
    // unbuilt until EnsureBuilt finds a shader.
    if (shader == nullptr && Shader::GetDefaultOrNull() == nullptr)
        return;
    UpdateToNewShader();
}

// Clears the sheet but not the saved properties, unlike ResetWithShader, so the next EnsureBuilt
// brings the saved values back.
void Material::ClearProperties()
{
    CreateSharedDataIfNeeded();
    UnshareAndDirty();
    m_SharedData->properties.Clear(false);
    m_SharedData->SetFlag(SharedMaterialData::kBuilt, false);
}

// Saved values are kept across the change: those the new shader also has reach its sheet through
// BuildProperties. The custom render queue is not kept.
void Material::SetShader(Shader* shader)
{
    m_Shader = PPtr<Shader>(shader);
    UpdateToNewShader();
}

void Material::UpdateToNewShader()
{
    m_CustomRenderQueue = -1;
    SetOverrideTag("RenderType", "");
    // Keywords go before properties because BuildProperties ends in UpdateHashes, which reads the
    // keyword set. In the other order the hashes would be computed for the old set, marked stale
    // and computed again on the next acquisition.
    BuildShaderKeywordSet();
    BuildProperties();
}

// Turns the material's keyword names into a set through its own shader's keyword data, so it must
// run again whenever the names or the shader change. With no shader the previous set stays.
void Material::BuildShaderKeywordSet()
{
    CreateSharedDataIfNeeded();
    UnshareAndDirty();
    Shader* shader = m_Shader;
    if (shader == nullptr)
        return;
    ShaderKeywordSet set;
    shader->GetKeywordData().GetKeywordSet(m_ShaderKeywords, set);
    m_SharedData->keywords = set;
    // The pass values hash is computed for a keyword set, so a new set makes it stale.
    m_SharedData->SetFlag(SharedMaterialData::kHashesOutOfDate, true);
}

// Fills the sheet in layers: shader defaults first, then the saved values over them. A float with
// default 0.5 and saved value 0.8 ends as 0.8. Without any usable shader it returns before
// touching the sheet or the built mark.
void Material::BuildProperties()
{
    Shader* shader = m_Shader;
    if (shader == nullptr)
        shader = Shader::GetDefault();
    if (shader == nullptr || shader->GetIntShader() == nullptr)
        return;
    CreateSharedDataIfNeeded();
    UnshareAndDirty();
    // Taken after the unshare, which may have replaced the block; an earlier reference would point
    // into the old one.
    ShaderPropertySheet& sheet = m_SharedData->properties;
    // Replaces the sheet's contents, so it has to come before the saved values are assigned or it
    // would wipe them out.
    sheet.CopyFrom(shader->GetIntShader()->GetDefaultProperties());
    m_SavedProperties.AddNewShaderProps(sheet);
    m_SavedProperties.AssignDefinedPropertiesTo(sheet);
    m_SharedData->shader = shader;
    // Set before the two steps below, which depend on it: UpdateHashes leaves both hashes at 0 for
    // an unbuilt sheet, and SetTexture calls EnsureBuilt, which would enter this method again
    // without end.
    m_SharedData->SetFlag(SharedMaterialData::kBuilt, true);
    m_SharedData->ownerID = GetInstanceID();
    UpdateHashes();
    // Textures the shader fixes win over saved ones, on every rebuild.
    for (const auto& kv : shader->GetNonModifiableTextures())
        SetTexture(FastPropertyName(kv.first.c_str()), kv.second.instanceID != 0 ? dynamic_cast<Texture*>(InstanceIDToObject(kv.second.instanceID)) : nullptr);
}

// A built material needs nothing here, since BuildProperties has made the same call. The default
// shader does not stand in for a missing one.
void Material::AddDefaultShaderPropertiesToSavedProperties()
{
    if (m_SharedData != nullptr && m_SharedData->HasFlag(SharedMaterialData::kBuilt))
        return;
    Shader* shader = m_Shader;
    if (shader == nullptr || shader->GetIntShader() == nullptr)
        return;
    m_SavedProperties.AddNewShaderProps(shader->GetIntShader()->GetDefaultProperties());
}

// True means that the shared block exists, not that the sheet is filled: without a usable shader
// BuildProperties returns early. Getters therefore still check the property index they find.
bool Material::EnsureBuilt()
{
    if (m_SharedData == nullptr || !m_SharedData->HasFlag(SharedMaterialData::kBuilt) || m_SharedData->shader == nullptr)
        BuildProperties();
    return m_SharedData != nullptr;
}

void Material::SetOverrideTag(const core::string& tag, const core::string& value)
{
    SetOverrideTag(shadertag::GetShaderTagID(tag), shadertag::GetShaderTagID(value));
}

// The block is made private before the tag map changes, because other holders of the block read
// the same map.
void Material::SetOverrideTag(ShaderTagID tag, ShaderTagID value)
{
    CreateSharedDataIfNeeded();
    UnshareAndDirty();
    m_SharedData->SetOverrideTag(tag, value);
}

// Kept twice: the field is the material's own setting, from which AwakeFromLoad restores the flag,
// and the flag in the shared block is what UpdateHashes reads.
void Material::SetEnableInstancingVariants(bool enable)
{
    m_EnableInstancingVariants = enable;
    CreateSharedDataIfNeeded();
    UnshareAndDirty();
    m_SharedData->SetFlag(SharedMaterialData::kInstancingEnabled, enable);
}

// Copies the settings but neither the shader nor the property values. The source is not const
// because it may have to be built first.
void Material::CopySettingsFromOther(Material& source)
{
    source.EnsureBuilt();
    EnsureBuilt();
    m_ShaderKeywords = source.m_ShaderKeywords;
    m_EnableInstancingVariants = source.m_EnableInstancingVariants;
    m_DoubleSidedGI = source.m_DoubleSidedGI;
    m_CustomRenderQueue = source.m_CustomRenderQueue;
    m_LightmapFlags = source.m_LightmapFlags;
    CreateSharedDataIfNeeded();
    UnshareAndDirty();
    if (source.m_SharedData != nullptr)
    {
        m_SharedData->tagMap.assign(source.m_SharedData->tagMap.begin(), source.m_SharedData->tagMap.end());
        m_SharedData->disabledPasses.assign(source.m_SharedData->disabledPasses.begin(), source.m_SharedData->disabledPasses.end());
        m_SharedData->SetFlag(SharedMaterialData::kInstancingEnabled, source.m_SharedData->HasFlag(SharedMaterialData::kInstancingEnabled));
    }
    // The names are copied but the set is not: it is worked out again through this material's own
    // shader, which may differ from the source's.
    BuildShaderKeywordSet();
}

// ---- properties ----

void Material::SetColor(FastPropertyName name, const ColorRGBAf& color)
{
    // Comes before the lookup below, since building adds the shader's properties to the saved
    // ones. A name still not found there is written to the sheet alone and does not survive a
    // rebuild.
    if (!EnsureBuilt())
        return;
    auto it = m_SavedProperties.m_Colors.find(name);
    if (it != m_SavedProperties.m_Colors.end())
        it->second = color;
    // Must precede the write, or a job holding the block would see the value change under it.
    UnshareMaterialData();
    m_CBDirty.store(true, std::memory_order_release);
    m_SharedData->properties.SetVector(name, Vector4f(color.r, color.g, color.b, color.a), 0);
    UpdateHashesOnPropertyChange(name);
}

ColorRGBAf Material::GetColor(FastPropertyName name)
{
    if (EnsureBuilt())
    {
        const int index = m_SharedData->properties.FindPropertyIndex(name, kShaderPropertyVector);
        if (index >= 0)
        {
            const Vector4f v = m_SharedData->properties.GetVectorValueInsRGBSpace(index);
            return ColorRGBAf(v.x, v.y, v.z, v.w);
        }
    }
    // Reached when the sheet has no such vector. The error is logged only for a supported shader;
    // the caller gets transparent black either way.
    if (!ShaderHasErrors())
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Material doesn't have a color property '%s'", name.GetName());
    return ColorRGBAf(0, 0, 0, 0);
}

// Follows the same steps as SetColor, with the saved floats in place of the colors.
void Material::SetFloat(FastPropertyName name, float value)
{
    if (!EnsureBuilt())
        return;
    auto it = m_SavedProperties.m_Floats.find(name);
    if (it != m_SavedProperties.m_Floats.end())
        it->second = value;
    UnshareMaterialData();
    m_CBDirty.store(true, std::memory_order_release);
    m_SharedData->properties.SetFloat(name, value, 0);
    UpdateHashesOnPropertyChange(name);
}

float Material::GetFloat(FastPropertyName name)
{
    if (EnsureBuilt())
    {
        const int index = m_SharedData->properties.FindPropertyIndex(name, kShaderPropertyFloat);
        if (index >= 0)
            return m_SharedData->properties.GetFloatValueInsRGBSpace(index);
    }
    if (!ShaderHasErrors())
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, GetInstanceID(), "Material doesn't have a float or range property '%s'", name.GetName());
    return 0.0f;
}

void Material::SetVector(FastPropertyName name, const Vector4f& value)
{
    if (!EnsureBuilt())
        return;
    UnshareMaterialData();
    m_CBDirty.store(true, std::memory_order_release);
    m_SharedData->properties.SetVector(name, value, 0);
    UpdateHashesOnPropertyChange(name);
}

// Matrices go to the sheet alone, so a rebuild from shader defaults and saved properties does not
// bring the value back.
void Material::SetMatrix(FastPropertyName name, const Matrix4x4f& value)
{
    if (!EnsureBuilt())
        return;
    UnshareMaterialData();
    m_CBDirty.store(true, std::memory_order_release);
    m_SharedData->properties.SetMatrix(name, value, 0);
    UpdateHashesOnPropertyChange(name);
}

void Material::SetFloatArray(FastPropertyName name, const float* values, int count)
{
    // An empty or negative count is ignored, which also protects the cast below: -1 would turn
    // into 4294967295 elements.
    if (!EnsureBuilt() || count <= 0)
        return;
    UnshareMaterialData();
    m_CBDirty.store(true, std::memory_order_release);
    m_SharedData->properties.SetArrayProperty(name, kShaderPropertyFloat, values, uint32_t(count));
    UpdateHashesOnPropertyChange(name);
}

void Material::SetVectorArray(FastPropertyName name, const Vector4f* values, int count)
{
    if (!EnsureBuilt() || count <= 0)
        return;
    UnshareMaterialData();
    m_CBDirty.store(true, std::memory_order_release);
    m_SharedData->properties.SetArrayProperty(name, kShaderPropertyVector, values, uint32_t(count));
    UpdateHashesOnPropertyChange(name);
}

void Material::SetTextureScaleAndOffset(FastPropertyName name, const Vector2f& scale, const Vector2f& offset)
{
    if (!EnsureBuilt())
        return;
    auto it = m_SavedProperties.m_TexEnvs.find(name);
    if (it != m_SavedProperties.m_TexEnvs.end())
    {
        it->second.m_Scale = scale;
        it->second.m_Offset = offset;
    }
    UnshareMaterialData();
    m_CBDirty.store(true, std::memory_order_release);
    ZezadoDad::FastTexturePropertyName texName(name);
    // Scale and offset share one vector, scale first: scale (2, 2) with offset (0.5, 0) is stored
    // as (2, 2, 0.5, 0). They are constant data, so the constant buffer is marked and not the
    // texture list.
    m_SharedData->properties.SetTextureScaleAndOffset(texName, Vector4f(scale.x, scale.y, offset.x, offset.y));
    UpdateHashesOnPropertyChange(name);
}

// The saved entry is updated before any shader check, so a texture set while the shader is missing
// is still there for a later build. It is stored as an instance ID, 0 for null.
void Material::SetTexture(FastPropertyName name, Texture* texture)
{
    auto it = m_SavedProperties.m_TexEnvs.find(name);
    if (it != m_SavedProperties.m_TexEnvs.end())
        it->second.m_Texture.instanceID = texture != nullptr ? texture->GetInstanceID() : 0;
    Shader* shader = m_Shader;
    if (shader != nullptr && shader->GetIntShader() != nullptr)
    {
        if (!EnsureBuilt())
            return;
        UnshareMaterialData();
        // The counterpart of the constant-buffer mark in the other setters: a new texture makes
        // the next acquisition refresh the ID list and leaves the buffer alone.
        m_TextureListDirty.store(true, std::memory_order_release);
        m_SharedData->properties.SetTexture(ZezadoDad::FastTexturePropertyName(name), texture);
    }
    UpdateHashesOnPropertyChange(name);
}

// The sheet holds a texture ID, not a pointer, so the object is looked up on each call. An unknown
// name gives null without an error, unlike GetColor.
Texture* Material::GetTexture(FastPropertyName name)
{
    if (!EnsureBuilt())
        return nullptr;
    const int index = m_SharedData->properties.FindPropertyIndex(name, kShaderPropertyTexture);
    if (index < 0)
        return nullptr;
    const ShaderPropertySheet::TextureProperty* record = m_SharedData->properties.GetValueAt<ShaderPropertySheet::TextureProperty>(
        ShaderPropertySheet::GetDescOffset(m_SharedData->properties.GetDesc(index)));
    return Texture::FindTextureByID(record->texEnv.m_TextureID);
}

// Keeps the shader and the saved textures alive through asset collection. It passes on instance
// IDs and does not resolve the references itself.
void Material::MarkDependencies(GarbageCollectorThreadState& state) const
{
    MarkInstanceIDAsRoot(m_Shader.GetInstanceID(), state);
    for (const auto& kv : m_SavedProperties.m_TexEnvs)
        MarkInstanceIDAsRoot(kv.second.m_Texture.instanceID, state);
}

// Asks the sheet and not the saved properties, so a property that exists only as a shader default
// counts too.
bool Material::HasProperty(FastPropertyName name)
{
    return EnsureBuilt() && m_SharedData->properties.HasProperty(name);
}

// The reference points into the shared block. A later setter may move the material to a copy, so
// callers should use it at once and not keep it.
const ShaderPropertySheet& Material::GetProperties()
{
    EnsureBuilt();
    CreateSharedDataIfNeeded();
    return m_SharedData->properties;
}

// Feeds single fields in a fixed order, so no padding bytes enter the sum, and changing the order
// changes the result. Shader, textures and names enter as IDs and indices, not by content. Values
// held only in the sheet, such as matrices, do not take part.
uint32_t Material::ComputeCRC()
{
    EnsureBuilt();
    CreateSharedDataIfNeeded();
    uint32_t crc = CRCBegin();
    auto feed = [&crc](const void* p, size_t n) { crc = CRCFeed(crc, p, n); };
    const int32_t shaderID = m_Shader.GetInstanceID();
    feed(&shaderID, 4);
    feed(&m_CustomRenderQueue, 4);
    feed(&m_EnableInstancingVariants, 1);
    feed(&m_DoubleSidedGI, 1);
    feed(&m_LightmapFlags, 4);
    feed(&m_SharedData->keywords, sizeof(ShaderKeywordSet));
    for (ShaderTagID id : m_SharedData->disabledPasses)
        feed(&id.id, 4);
    for (const ShaderTagPair& p : m_SharedData->tagMap)
    {
        feed(&p.name.id, 4);
        feed(&p.value.id, 4);
    }
    for (const auto& kv : m_SavedProperties.m_TexEnvs)
    {
        feed(&kv.first.index, 4);
        // Eight bytes are the two floats of a Vector2f; a color further down takes 16 for its
        // four.
        feed(&kv.second.m_Scale, 8);
        feed(&kv.second.m_Offset, 8);
        feed(&kv.second.m_Texture.instanceID, 4);
    }
    for (const auto& kv : m_SavedProperties.m_Floats)
    {
        feed(&kv.first.index, 4);
        feed(&kv.second, 4);
    }
    for (const auto& kv : m_SavedProperties.m_Colors)
    {
        feed(&kv.first.index, 4);
        feed(&kv.second, 16);
    }
    return CRCDone(crc);
}

// ---- shared data ----

void Material::UpdateHashes()
{
    CreateSharedDataIfNeeded();
    UnshareAndDirty();
    m_SharedData->SetFlag(SharedMaterialData::kHashesOutOfDate, false);
    // Zeroed before the early return below, so that a material without a built sheet or runtime
    // shader has defined values and not those of an earlier shader.
    m_SharedData->passValuesHash = 0;
    m_SharedData->stateKey = 0;
    Shader* shader = m_SharedData->shader;
    ZezadoDad::IntShader* runtime = shader != nullptr ? shader->GetIntShader() : nullptr;
    if (runtime == nullptr || !m_SharedData->HasFlag(SharedMaterialData::kBuilt))
        return;

    if (const ZezadoDad::Pass* pass = ZezadoDad::GetMaterialHashPass(*runtime))
    {
        // A copy, because the instancing keyword added below is for the hash alone and must not
        // end up in the material's own set.
        ShaderKeywordSet keywords = m_SharedData->keywords;
        if (Instancing::IsEnabled())
        {
            // At most one of the two keywords is added. With instancing enabled on the material
            // and both variants in the pass, the plain one wins; with it disabled, the same pass
            // gets the procedural one.
            if (m_SharedData->HasFlag(SharedMaterialData::kInstancingEnabled) && pass->HasInstancingVariant())
                keywords.Enable(keywords::kInstancingOn);
            else if (pass->HasProceduralInstancingVariant())
                keywords.Enable(keywords::kProceduralInstancingOn);
        }
        m_SharedData->passValuesHash = pass->ComputePassValuesHash(keywords, m_SharedData->properties, shader);
    }

    const ShaderPropertySheet* globals = GetSharedGlobalProperties();
    // Covers just the properties that render state reads, the material's value before the global
    // one. A shader whose state reads none has an empty list and gets key 0.
    m_SharedData->stateKey = ZezadoDad::ComputeStateBlockValuesHash(runtime->GetPropsAffectingStateBlocks(), &m_SharedData->properties, globals);
    // The blocks for this key are prepared here because Pass::ApplyPass, which receives the key,
    // may run on several threads at once and does not change the shader's state.
    runtime->CreateStateBlocksForKey(m_SharedData->stateKey, &m_SharedData->properties, globals);
}

// Only marks the hashes as stale; AcquireSharedMaterialData recomputes them. Ten setter calls
// between two acquisitions thus cost one computation.
void Material::UpdateHashesOnPropertyChange(FastPropertyName name)
{
    if (m_SharedData == nullptr || m_SharedData->shader == nullptr || !m_SharedData->HasFlag(SharedMaterialData::kBuilt))
        return;
    UnshareAndDirty();
    // ResetAllCachedMaterialData may have put the default shader into the block; the material's
    // own shader is restored before its property lists are consulted.
    if (Shader* own = m_Shader)
        m_SharedData->shader = own;
    ZezadoDad::IntShader* runtime = m_SharedData->shader->GetIntShader();
    if (runtime == nullptr)
        return;
    // A property no pass program and no render state reads leaves both
    // hashes valid.
    const ZezadoDad::Pass* pass = ZezadoDad::GetMaterialHashPass(*runtime);
    const dynamic_array<int32_t>& stateProps = runtime->GetPropsAffectingStateBlocks();
    const bool affectsPass = pass != nullptr && pass->GetPropertyNames().contains(name.index);
    const bool affectsState = std::find(stateProps.begin(), stateProps.end(), name.index) != stateProps.end();
    if (affectsPass || affectsState)
        m_SharedData->SetFlag(SharedMaterialData::kHashesOutOfDate, true);
}

// Brings everything up to date and returns the block with one reference added, which the caller
// has to release. This is the road that may build, so it has to run before jobs can acquire a
// changed material.
SharedMaterialData* Material::AcquireSharedMaterialData()
{
    EnsureBuilt();
    CreateSharedDataIfNeeded();
    if (m_SharedData->HasFlag(SharedMaterialData::kHashesOutOfDate))
        UpdateHashes();
    // Taken after UpdateHashes: an extra reference held earlier would force that method to clone,
    // leaving the caller's reference on the old block.
    m_SharedData->AddRef();
    const PerMaterialCBLayout* layout = GetPerMaterialCBLayout();
    if (layout != nullptr && layout->UsesBatcherBuffer())
    {
        // Test and clear are one atomic step, so a mark set after it is not lost and is handled by
        // the next acquisition. The texture list and the buffer have separate marks, so a color
        // change does not rebuild the list.
        if (m_TextureListDirty.exchange(false, std::memory_order_acq_rel))
            m_SharedData->UpdateTextureIDList(*layout);
        if (m_CBDirty.exchange(false, std::memory_order_acq_rel))
            m_SharedData->UpdatePerMaterialCB(*layout);
    }
    return m_SharedData;
}

const PerMaterialCBLayout* Material::GetPerMaterialCBLayout() const
{
    // A layout set on the material itself goes before the one of its shader.
    if (m_CBLayout != nullptr)
        return m_CBLayout;
    // The data's shader, not m_Shader: no PPtr is resolved here, so jobs
    // may ask too.
    const SharedMaterialData* data = m_SharedData;
    return data != nullptr && data->shader != nullptr ? &data->shader->GetPerMaterialLayout() : nullptr;
}

// Mirrors the conditions under which AcquireSharedMaterialData would have to do work, and answers
// false for each of them, since a job must not build. The texture and buffer marks count only with
// a batcher layout, as without one they are never cleared there.
bool Material::CanAcquireSharedMaterialDataFromJob() const
{
    SharedMaterialData* data = m_SharedData;
    if (data == nullptr)
        return false;
    // Read once, so both tests below see the same state.
    const uint8_t flags = data->GetFlags();
    if ((flags & SharedMaterialData::kBuilt) == 0 || (flags & SharedMaterialData::kHashesOutOfDate) != 0)
        return false;
    const PerMaterialCBLayout* layout = GetPerMaterialCBLayout();
    if (layout != nullptr && layout->UsesBatcherBuffer()
        && (m_TextureListDirty.load(std::memory_order_acquire) || m_CBDirty.load(std::memory_order_acquire)))
        return false;
    return true;
}

// Null means that the material must first be acquired through AcquireSharedMaterialData. Otherwise
// one reference is added, which the caller has to release.
SharedMaterialData* Material::AcquireSharedMaterialDataFromJob()
{
    if (!CanAcquireSharedMaterialDataFromJob())
        return nullptr;
    m_SharedData->AddRef();
    return m_SharedData;
}

// Takes a shader out of the materials' shared blocks; null stands for all shaders. m_Shader and
// the saved properties are left alone.
void Material::ResetAllCachedMaterialData(Shader* shader)
{
    dynamic_array<Object*> materials(kMemTempAlloc);
    Object::FindObjectsOfType(TypeOf<Material>(), materials);
    for (Object* object : materials)
    {
        Material& m = static_cast<Material&>(*object);
        if (m.m_SharedData == nullptr)
            continue;
        m.UnshareAndDirty();
        // Users of the given shader move to the default one. If the given shader is the default
        // itself, or no default exists, the field becomes null, which makes EnsureBuilt rebuild
        // the material later.
        if (shader == nullptr || m.m_SharedData->shader == shader)
            m.m_SharedData->shader = Shader::GetDefaultOrNull() != shader ? Shader::GetDefaultOrNull() : nullptr;
        // Done for each material that has a block, whether its shader matched or not.
        m.m_SharedData->InvalidatePerMaterialCB();
    }
}

// Gives an owner its private copy of a material, with the fallback used for a null one and null
// returned if both are missing.
Material* Material::GetInstantiatedMaterial(Material* material, Material* fallback, Object& owner, bool allowOutsidePlayMode)
{
    if (material == nullptr)
        material = fallback;
    if (material == nullptr)
        return nullptr;
    // An instance already made for this owner is returned as it is, so repeated calls do not pile
    // up copies.
    if (material->m_OwnerInstanceID == owner.GetInstanceID())
        return material;
    // Only reports the problem; the instance is still made.
    if (!allowOutsidePlayMode && !IsWorldPlaying())
        DebugStringToFileFormatted(kError, __FILE__, __LINE__, owner.GetInstanceID(), "%s",
            "Instantiating material due to calling renderer.material during edit mode. This will leak materials into the scene. You most likely want to use renderer.sharedMaterial instead.");
    material->EnsureBuilt();
    Material* instance = Object::Produce<Material>();
    instance->Reset();
    instance->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    instance->SetName((core::string(material->GetName()) + " (Instance)").c_str());
    instance->m_Shader = material->m_Shader;
    instance->m_OwnerInstanceID = owner.GetInstanceID();
    // Reset and AwakeFromLoad gave the instance a block of its own, which is released before the
    // pointer is replaced.
    if (instance->m_SharedData != nullptr)
        instance->m_SharedData->Release();
    // Cloning the block takes over the current sheet, including values set at run time that the
    // saved properties do not hold.
    instance->m_SharedData = material->m_SharedData != nullptr
        ? SharedMaterialData::Clone(*material->m_SharedData, kMemShader) : SharedMaterialData::Create(kMemShader);
    // The block came from the source material, so its owner has to be set to the new instance.
    instance->m_SharedData->ownerID = instance->GetInstanceID();
    instance->SetDirty();
    instance->CopySettingsFromOther(*material);
    instance->m_SavedProperties = material->m_SavedProperties;
    return instance;
}
