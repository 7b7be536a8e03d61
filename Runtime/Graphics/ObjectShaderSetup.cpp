/*
 * Prepares lightmap, shadow mask, matrix and sub-shader choices for one object's draw.
 * LightmapTablesInForce takes a reference to the lightmap settings' shared data and flattens its
 * texture IDs into one array, and the LightmapTables it exposes then feed SetupObjectLightmaps and
 * SetupBakedOcclusionForGeometry. Those two write keywords into the caller's pass context and
 * textures into the built-in slots of the calling thread's device. The tables object must outlive
 * every use of the pointer that Get returns, since its destructor frees the array. The sub-shader
 * functions only read shaders and materials and bind nothing.
 */
#include "Runtime/Graphics/ObjectShaderSetup.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/SharedMaterialData.h"

namespace
{
    // Record returns a reference to this when there is no usable table entry, so its callers can
    // read the fields without a null test.
    const LightmapTextures kNoLightmapTextures = {};

    // Both 0xFFFE and 0xFFFF lie above this limit, so either one turns the lightmap keywords off.
    constexpr uint16_t kLastValidLightmapIndex = 0xFFFD;

    void SetKeyword(ShaderPassContext& context, keywords::BuiltinKeyword keyword, bool on)
    {
        if (on)
            context.keywords.Enable(uint32_t(keyword));
        else
            context.keywords.Disable(uint32_t(keyword));
    }

    // A 2D texture into a built-in slot of the calling thread's device.
    void BindBuiltin2D(int slot, TextureID id)
    {
        GfxDevice* device = GetGfxDevice();
        if (device == nullptr)
            return;
        BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
        // The slot's present values are read first so that fields not assigned below keep what
        // they had.
        TexEnv env = values.GetTexEnvParam(slot);
        env.textureID = id;
        env.texDim = kTexDim2D;
        env.vrUsage = 0;
        env.multisampled = false;
        values.SetTexEnvParam(slot, env);
    }

    const LightmapTextures& Record(const LightmapTextures* table, uint32_t count, uint16_t index)
    {
        // The result refers into the table itself, so it is valid only while the table is. With
        // count 3, index 2 gives the last record and index 3 the empty one.
        return table != nullptr && index < count ? table[index] : kNoLightmapTextures;
    }
}

LightmapTablesInForce::LightmapTablesInForce()
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    if (settings == nullptr || settings->GetSharedData() == nullptr)
        return;
    // The cast is needed because the reference count changes through this pointer. The reference
    // is taken before the arrays are read and is given back in the destructor.
    m_Data = const_cast<SharedLightmapSettingsData*>(settings->GetSharedData());
    m_Data->AddRef();
    const size_t baked = m_Data->m_LightmapTextureIDs.size(), realtime = m_Data->m_RealtimeLightmapIDs.size();
    // The modes are copied before the early return, so they are right even when there are no
    // lightmaps at all.
    m_Tables.modeWord = m_Data->m_LegacyLightingMode;
    m_Tables.lightmapsMode = m_Data->m_LightmapsMode;
    if (baked + realtime == 0)
        return;
    m_Records = new LightmapTextures[baked + realtime];
    for (size_t i = 0; i < baked; ++i)
    {
        const LightmapTextureIDs& ids = m_Data->m_LightmapTextureIDs[i];
        m_Records[i] = LightmapTextures{ids.m_Lightmap, ids.m_DirLightmap, ids.m_ShadowMask};
    }
    for (size_t i = 0; i < realtime; ++i)
    {
        const RealtimeLightmapIDData& ids = m_Data->m_RealtimeLightmapIDs[i];
        // Realtime records follow the baked ones and carry no shadow mask. With 3 baked and 2
        // realtime lightmaps, the baked table is records 0 to 2 and the realtime table starts at
        // record 3.
        m_Records[baked + i] = LightmapTextures{ids.m_Irradiance, ids.m_Directionality, TextureID()};
    }
    m_Tables.baked = baked != 0 ? m_Records : nullptr;
    m_Tables.bakedCount = uint32_t(baked);
    m_Tables.realtime = realtime != 0 ? m_Records + baked : nullptr;
    m_Tables.realtimeCount = uint32_t(realtime);
}

LightmapTablesInForce::~LightmapTablesInForce()
{
    delete[] m_Records;
    if (m_Data != nullptr)
        m_Data->Release();
}

void SetupObjectLightmaps(const LightmapTables* tables, LightmapIndices indices, ShaderPassContext& context, bool keywordsOnly)
{
    const bool hasStatic = indices.staticIndex <= kLastValidLightmapIndex;
    const bool hasDynamic = indices.dynamicIndex <= kLastValidLightmapIndex;
    const int32_t modeWord = tables != nullptr ? tables->modeWord : 0;
    const int32_t mode = tables != nullptr ? tables->lightmapsMode : 0;
    // One keyword serves both kinds of lightmap. A mode word of 0, a lightmaps mode of 1 and only
    // a dynamic index still enable it; the same object with mode word 2 has it cleared.
    SetKeyword(context, keywords::kDirLightmapCombined, (hasStatic || hasDynamic) && modeWord != 2 && mode == 1);
    // Each keyword is written in both directions, because the context may still hold the previous
    // object's setting.
    SetKeyword(context, keywords::kLightmapOn, hasStatic);
    if (hasStatic && !keywordsOnly)
    {
        const LightmapTextures& record = Record(tables != nullptr ? tables->baked : nullptr, tables != nullptr ? tables->bakedCount : 0, indices.staticIndex);
        BindBuiltin2D(kBuiltinTexLightmap, record.lightmap);
        BindBuiltin2D(kBuiltinTexLightmapInd, record.directionality);
    }
    SetKeyword(context, keywords::kDynamicLightmapOn, hasDynamic);
    if (hasDynamic && !keywordsOnly)
    {
        const LightmapTextures& record =
            Record(tables != nullptr ? tables->realtime : nullptr, tables != nullptr ? tables->realtimeCount : 0, indices.dynamicIndex);
        BindBuiltin2D(kBuiltinTexDynamicLightmap, record.lightmap);
        // In mode 0 the slot is not written and keeps whatever was bound before.
        if (mode != 0)
            BindBuiltin2D(kBuiltinTexDynamicDirectionality, record.directionality);
    }
}

void SetupBakedOcclusionForGeometry(bool useShadowMask, const LightmapTables* tables, LightmapIndices indices, ShaderPassContext& context,
                                    bool setKeyword)
{
    // The index needs no test against the last valid value here: one past the table gives the
    // empty record, whose mask ID of 0 leads to the white texture.
    const TextureID mask =
        Record(tables != nullptr ? tables->baked : nullptr, tables != nullptr ? tables->bakedCount : 0, indices.staticIndex).shadowMask;
    if (useShadowMask && mask.m_ID != 0)
    {
        BindBuiltin2D(kBuiltinTexShadowMask, mask);
    }
    else
    {
        GfxDevice* device = GetGfxDevice();
        BindBuiltin2D(kBuiltinTexShadowMask, device != nullptr ? device->GetBuiltinParamValues().GetTexEnvParam(kBuiltinTexWhite).textureID : TextureID());
    }
    // The keyword follows the request and not the mask found: an object without a mask still gets
    // it enabled, and then samples white.
    if (setKeyword)
        SetKeyword(context, keywords::kShadowsShadowmask, useShadowMask);
}

void SetupObjectMatrix(const Matrix4x4f& matrix, int transformType)
{
    if (GfxDevice* device = GetGfxDevice())
        device->SetWorldMatrixAndType(matrix, transformType);
}

int GetCurrentRenderOptions()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    // The count is tested before GetCurrent, so an empty list of quality levels gives 0.
    return quality != nullptr && quality->GetQualitySettingsCount() > 0 && quality->GetCurrent().softVegetation ? 1 : 0;
}

int CalculateSubShaderIndexToUse(const Shader* shader, const Shader* replacement, ShaderTagID tag, ShaderTagID tagValue)
{
    if (replacement == nullptr)
    {
        const ZezadoDad::IntShader* own = shader != nullptr ? shader->GetIntShader() : nullptr;
        return own != nullptr ? own->GetActiveSubShaderIndex() : -1;
    }
    if (tag.id <= 0)
        return 0;
    // The object's own shader is asked only when the caller passed no value. If it has none
    // either, the object is not drawn.
    if (tagValue.id <= 0)
    {
        const ZezadoDad::IntShader* own = shader != nullptr ? shader->GetIntShader() : nullptr;
        tagValue = own != nullptr ? own->GetTag(tag, true) : ShaderTagID();
        if (tagValue.id <= 0)
            return -1;
    }
    const ZezadoDad::IntShader* other = replacement->GetIntShader();
    if (other == nullptr)
        return -1;
    // The first match wins, so the order of sub-shaders in the replacement matters. With values A,
    // B, B and an object value of B the result is 1.
    for (int i = 0; i < other->GetSubShaderCount(); ++i)
        if (other->GetSubShader(i).GetTag(tag) == tagValue)
            return i;
    return -1;
}

int CalculateSubShaderIndexToUse(const Shader* shader, const Shader* replacement, ShaderTagID tag, const SharedMaterialData& material)
{
    if (replacement == nullptr)
        return CalculateSubShaderIndexToUse(shader, nullptr, tag, ShaderTagID());
    // An override that is not set has an ID of 0 or less, which makes the other overload fall back
    // to the shader's own tag.
    return CalculateSubShaderIndexToUse(shader, replacement, tag, material.GetOverrideTag(tag));
}
