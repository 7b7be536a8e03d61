#pragma once
// Material: the asset that binds a shader to property values, keywords,
// override tags and draw settings (class "Material", persistent type ID 21).
//
// Two forms of the properties: the saved form (texture slots, floats and
// colours by name; colours as authored, in gamma space) which is stored and
// survives a shader change, and the runtime form, a ShaderPropertySheet in the
// material's SharedMaterialData, built from the shader's defaults overlaid by
// the saved values and written directly by the setters. Colours the shader
// marks as gamma colours are stored linear in the runtime sheet when the
// project works in linear space and read back in gamma space.
//
// Every change first makes the shared data private (UnshareMaterialData), so
// a render job holding a reference keeps its snapshot.
//
// Threads: main thread only, except AcquireSharedMaterialDataFromJob and
// CanAcquireSharedMaterialDataFromJob, which read atomics only and may run on
// a job while the main thread is not changing the material.
//
// Failures: reading a colour or float the sheet does not hold logs an error
// (unless the shader has errors) and returns zeros; a material without a
// shader (and no default shader) stays without properties. Nothing throws.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SavedProperties.h"

#include <atomic>
#include <type_traits>
#include <map>


class GarbageCollectorThreadState;
class Texture;
struct ShaderPassContext;
struct SubPrograms;
namespace ZezadoDad { class Pass; }

class Material : public NamedObject
{
    ZELTO_DECLARE_OBJECT(Material, NamedObject)
public:
    Material(MemLabelId label, ObjectCreationMode mode);
    ~Material() override;

    // Class set-up: the engine's default material is made once graphics
    // have started (engine-graphics-initialised callback). Tear-down
    // removes the callback and forgets every default material.
    static void InitializeClass();
    static void CleanupClass();
    // The default material (default shader); null before graphics start.
    static Material* GetDefault();
    // Made on first use with the shader "Standard" (else the default
    // shader), hidden and not saved; cached until class tear-down.
    static Material* GetDefaultDiffuseMaterial();
    // `pipelineDefault` (the render pipeline's default material) when
    // given, else the default diffuse material.
    static Material* GetDefaultMaterial(Material* pipelineDefault = nullptr);
    // Made on first use with "Hidden/Internal-StencilWrite" (else the
    // default shader); cached like the diffuse one.
    static Material* GetStencilWriteMaterial();

    // A new material with the shader, built and named like it.
    static Material* CreateMaterial(Shader* shader, HideFlags flags);
    // A copy of `source`: its shader, saved properties (missing names only)
    // and settings.
    static Material* CreateMaterial(Material& source, HideFlags flags);

    // The material `owner` draws with when it asks for its own copy: the
    // material itself when it already is this owner's instance, otherwise a
    // new "<name> (Instance)" with a private copy of the shared data and
    // the saved properties and settings. A null material stands for
    // `fallback` (the pipeline's or the default diffuse material). Outside
    // play mode, unless allowed, the leak is logged (and the copy made).
    static Material* GetInstantiatedMaterial(Material* material, Material* fallback, Object& owner, bool allowOutsidePlayMode);
    int32_t GetOwnerInstanceID() const { return m_OwnerInstanceID; }

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void MainThreadCleanup() override;
    // The material object, plus its runtime property sheet (the sheet
    // object and its flat size) once the properties are built.
    int64_t GetRuntimeMemorySize() const override;

    // ---- shader and settings ----
    void SetShader(Shader* shader);
    // The material's shader, or the default shader when it has none.
    Shader* GetShader() const;
    bool ShaderHasErrors() const;
    // Passes of the active sub-shader of the shader's runtime form (of the
    // default shader when the material has none); 0 without a runtime form.
    int GetPassCount() const;
    void ResetWithShader(Shader* shader);
    void ClearProperties();
    void BuildProperties();
    void BuildShaderKeywordSet();
    void SetShaderKeywords(const core::string& keywords) { m_ShaderKeywords = keywords; BuildShaderKeywordSet(); }
    const core::string& GetShaderKeywords() const { return m_ShaderKeywords; }
    void SetOverrideTag(const core::string& tag, const core::string& value);
    void SetOverrideTag(ShaderTagID tag, ShaderTagID value);
    void CopySettingsFromOther(Material& source);
    int GetCustomRenderQueue() const { return m_CustomRenderQueue; }
    void SetCustomRenderQueue(int queue) { m_CustomRenderQueue = queue; }
    void SetEnableInstancingVariants(bool enable);

    // ---- properties ----
    void SetColor(ZezadoDad::FastPropertyName name, const ColorRGBAf& color);
    ColorRGBAf GetColor(ZezadoDad::FastPropertyName name);
    void SetFloat(ZezadoDad::FastPropertyName name, float value);
    float GetFloat(ZezadoDad::FastPropertyName name);
    void SetVector(ZezadoDad::FastPropertyName name, const Vector4f& value);
    void SetMatrix(ZezadoDad::FastPropertyName name, const Matrix4x4f& value);
    void SetFloatArray(ZezadoDad::FastPropertyName name, const float* values, int count);
    void SetVectorArray(ZezadoDad::FastPropertyName name, const Vector4f* values, int count);
    void SetTextureScaleAndOffset(ZezadoDad::FastPropertyName name, const Vector2f& scale, const Vector2f& offset);
    // Stores the texture in the saved slot of the name (when there is
    // one), then, when the shader has a runtime form, binds it in the sheet
    // (created when missing) and marks the texture list dirty. Null unbinds.
    void SetTexture(ZezadoDad::FastPropertyName name, Texture* texture);
    // The texture bound in the sheet under the name (null when none).
    Texture* GetTexture(ZezadoDad::FastPropertyName name);
    // Marks the shader and every saved texture as reachable.
    void MarkDependencies(GarbageCollectorThreadState& state) const;
    bool HasProperty(ZezadoDad::FastPropertyName name);

    ZeltoPropertySheet::SavedProperties& GetSavedProperties() { return m_SavedProperties; }
    const ShaderPropertySheet& GetProperties();
    uint32_t ComputeCRC();

    // ---- pass set-up for drawing ----
    // Applies pass `passIndex` of sub-shader `subShaderIndex` (out of range:
    // the active sub-shader's pass 0) of the material's shader, or of the
    // default shader when it has none. Returns the vertex program's bound
    // channel mask, or -1 when nothing can be drawn with it.
    // Bit 0: emission used by realtime GI, bit 1: by baked GI, bit 2: no
    // emission for GI.
    uint32_t GetLightmapFlags() const { return m_LightmapFlags; }
    void SetLightmapFlags(uint32_t flags) { m_LightmapFlags = flags; }
    int SetPassSlow(int passIndex, ShaderPassContext& context, int subShaderIndex = -1, bool unused = false);
    // The same for a pass already looked up in `shader` (which need not be
    // the material's: then only the material's global keywords apply).
    // Builds the data and refreshes stale hashes first; `out` (may be null)
    // receives the chosen variants.
    int SetPassFast(ZezadoDad::Pass* pass, ShaderPassContext& context, Shader* shader, int subShaderIndex, int passIndex, bool unused,
        SubPrograms* out);

    // ---- shared data ----
    // Replaces shared data that someone else also holds by a private copy.
    void UnshareMaterialData();
    // Main thread: the data built and hashed, with one more reference.
    SharedMaterialData* AcquireSharedMaterialData();
    // Any thread: one more reference, or null when the data is not ready.
    SharedMaterialData* AcquireSharedMaterialDataFromJob();
    bool CanAcquireSharedMaterialDataFromJob() const;
    void UpdateHashes();
    // Every loaded material whose data was built for `shader` (every
    // material for null) is re-pointed to the default shader (or none) and
    // drops its constant-buffer bytes; run when a shader goes away or turns
    // out faulty, so no material keeps a dangling shader.
    static void ResetAllCachedMaterialData(Shader* shader);
    void UpdateHashesOnPropertyChange(ZezadoDad::FastPropertyName name);
    // The batcher's per-material layout: the shader's (the one the data was
    // built for), unless one is set here, which replaces it (null: the
    // shader's again). The constant buffer and texture list are refreshed on
    // acquisition when the layout uses the batcher's buffer.
    void SetPerMaterialCBLayout(const PerMaterialCBLayout* layout) { m_CBLayout = layout; SetDirty(); }
    const PerMaterialCBLayout* GetPerMaterialCBLayout() const;
    SharedMaterialData* GetSharedDataForTests() { return m_SharedData; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    bool EnsureBuilt();
    void CreateSharedDataIfNeeded();
    void SetDirty() { m_TextureListDirty.store(true, std::memory_order_release); m_CBDirty.store(true, std::memory_order_release); }
    void UnshareAndDirty() { UnshareMaterialData(); SetDirty(); }
    void UpdateToNewShader();
    void AddDefaultShaderPropertiesToSavedProperties();

    PPtr<Shader> m_Shader;
    int32_t m_CustomRenderQueue;
    int32_t m_OwnerInstanceID;
    ZeltoPropertySheet::SavedProperties m_SavedProperties;
    core::string m_ShaderKeywords;
    bool m_EnableInstancingVariants;
    bool m_DoubleSidedGI;
    uint32_t m_LightmapFlags;
    std::atomic<bool> m_TextureListDirty;
    std::atomic<bool> m_CBDirty;
    SharedMaterialData* m_SharedData;
    const PerMaterialCBLayout* m_CBLayout;
};

template<class TransferFunction>
void Material::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(6);
    if constexpr (std::is_same_v<TransferFunction, StreamedBinaryWrite>)
        AddDefaultShaderPropertiesToSavedProperties();
    transfer.Transfer(m_Shader, "m_Shader");
    transfer.Transfer(m_ShaderKeywords, "m_ShaderKeywords");
    transfer.Transfer(m_LightmapFlags, "m_LightmapFlags");
    transfer.Transfer(m_EnableInstancingVariants, "m_EnableInstancingVariants");
    transfer.Transfer(m_DoubleSidedGI, "m_DoubleSidedGI");
    transfer.Align();
    transfer.Transfer(m_CustomRenderQueue, "m_CustomRenderQueue");
    std::map<core::string, core::string> tags;
    dynamic_array<core::string> disabled(kMemTempAlloc);
    if (!transfer.IsReading() && m_SharedData != nullptr)
    {
        for (const ShaderTagPair& p : m_SharedData->tagMap)
            tags[shadertag::GetShaderTagName(p.name)] = shadertag::GetShaderTagName(p.value);
        for (ShaderTagID id : m_SharedData->disabledPasses)
            disabled.push_back(shadertag::GetShaderTagName(id));
    }
    transfer.Transfer(tags, "stringTagMap");
    transfer.Transfer(disabled, "disabledShaderPasses");
    transfer.Align();
    if (transfer.IsReading())
    {
        CreateSharedDataIfNeeded();
        UnshareAndDirty();
        m_SharedData->tagMap.clear();
        for (const auto& kv : tags)
            m_SharedData->SetOverrideTag(shadertag::GetShaderTagID(kv.first), shadertag::GetShaderTagID(kv.second));
        m_SharedData->disabledPasses.clear();
        for (const core::string& name : disabled)
            m_SharedData->disabledPasses.push_back(shadertag::GetShaderTagID(name));
    }
    transfer.Transfer(m_SavedProperties, "m_SavedProperties");
}
