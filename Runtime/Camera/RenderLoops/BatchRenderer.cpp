#include "Runtime/Camera/RenderLoops/BatchRenderer.h"

#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/BuiltinShaderParamsNames.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/MaterialPass.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/SharedMaterialData.h"

using ZezadoDad::FastPropertyName;

namespace
{
    constexpr uint32_t kReservedInstances = 128;
    constexpr uint32_t kVertexChannelPosition = 1u << 0;

    uint32_t HashOf(const CustomPropsAndHash& props) { return props.hashWord >> 1; }

    // The custom properties a draw of `subMeshIndex` uses: the node's sheet,
    // or the slot's entry when the node keeps one per slot.
    const CustomPropsAndHash& InstanceProps(const RenderNode& node, int subMeshIndex)
    {
        if (const CustomPropsAndHash* list = node.customProps.GetList())
        {
            const int slot = subMeshIndex - int(node.staticBatchInfo.firstSubMesh);
            if (slot >= 0 && slot < node.materialCount)
                return list[slot];
        }
        return node.customProps;
    }
}

// By the built-in's text, as sheets and programs intern it.
FastPropertyName BuiltinVectorName(int slot) { return FastPropertyName(GetBuiltinVectorParamName(slot)); }
FastPropertyName BuiltinMatrixName(int slot) { return FastPropertyName(GetBuiltinMatrixParamName(slot)); }

BatchRenderer::BatchRenderer(const RenderNodeQueue& queue, bool dynamicBatching, bool allowInstancing, bool drawEachAlone)
    : m_Device(GetGfxDevice())
    , m_PerDrawSheet(kMemTempJobAlloc)
    , m_Pending(kMemTempJobAlloc)
    , m_Queue(queue)
    , m_DynamicBatching(dynamicBatching)
    , m_InstancingAllowed(allowInstancing && !drawEachAlone && Instancing::IsEnabled())
    , m_DrawEachAlone(drawEachAlone)
{
    m_Pending.reserve(kReservedInstances);
}

BuiltinShaderParamValues& BatchRenderer::GetBuiltinValues() const { return m_Device->GetBuiltinParamValues(); }

int BatchRenderer::ApplyShaderPass(ShaderPassContext& context, const SharedMaterialData& material, Shader* shader, const PassInfo& info,
                                   uint32_t nodeBatchingFlags, bool multiPassObject, bool perInstanceOcclusion, GrabPasses* grabPasses,
                                   const DeviceRenderStateBlock* stateBlock)
{
    (void)nodeBatchingFlags;
    (void)perInstanceOcclusion;
    // Instanced drawing is not wired into this path: the keywords stay off
    // so the non-instanced variants are chosen.
    Instancing::SetKeyword(context.keywords, Instancing::kKeywordNone);
    m_AppliedMask = info.pass != nullptr
                        ? ApplyMaterialPassAndKeywordsWithCache(material, context, shader, info.pass, info.subShaderIndex, info.passIndex,
                                                                info.pass->GetType() == ZezadoDad::Pass::kNormal, grabPasses, nullptr, stateBlock)
                        : -1;
    m_PassTakesPositions = m_AppliedMask != -1 && (uint32_t(m_AppliedMask) & kVertexChannelPosition) != 0;
    m_MultiPass = multiPassObject;
    m_DisableBatching = shader != nullptr && shader->GetIntShader() != nullptr ? shader->GetIntShader()->GetDisableBatching() : 0;
    m_Settings.dynamicBatching = m_DynamicBatching && !m_MultiPass;
    m_Settings.instancing = nullptr;
    return m_AppliedMask;
}

void BatchRenderer::HandPerDrawValuesToDevice()
{
    if (m_PerDrawSheet.GetPropertyCount() == 0 && !m_PerDrawSheet.IsDirty())
        return;
    m_PerDrawSheet.FlushQueue();
    m_Device->SetShaderPropertiesCopied(m_PerDrawSheet);
    m_PerDrawSheet.Clear(true);
}

void BatchRenderer::DropPerDrawValues()
{
    if (m_PerDrawSheet.GetPropertyCount() == 0 && !m_PerDrawSheet.IsDirty())
        return;
    m_PerDrawSheet.FlushQueue();
    m_PerDrawSheet.Clear(true);
}

BatchBreakCause BatchRenderer::CanBatch(const CustomPropsAndHash& customProps, uint32_t batchingFlags, uint32_t customPropsHash) const
{
    (void)customProps;
    if (m_Pending.empty())
        return kBatchBreakNone;
    if (batchingFlags != m_Key.batchingFlags)
        return kBatchBreakMainLightOrInstancing;
    if (customPropsHash != m_Key.customPropsHash)
        return kBatchBreakCustomPropertyHash;
    return kBatchBreakNone;
}

void BatchRenderer::Flush(BatchBreakCause cause)
{
    (void)cause;
    if (m_Pending.empty())
        return;
    RenderBatch(m_Pending.data(), uint32_t(m_Pending.size()), VertexInputMasks(m_AppliedMask));
    m_Pending.clear();
}

void BatchRenderer::DrawAlone(const BatchInstanceData& instance)
{
    Flush(kBatchBreakNone);
    RenderBatch(&instance, 1, VertexInputMasks(m_AppliedMask));
}

void BatchRenderer::Add(const BatchInstanceData& instance)
{
    if (m_AppliedMask == -1)
    {
        DropPerDrawValues();
        return;
    }
    // Values the caches queued since the last draw belong to this one and
    // to nothing pending (the caches drew the pending batch first).
    HandPerDrawValuesToDevice();
    if (instance.nodeIndex >= m_Queue.GetNodeCount())
        return;
    const RenderNode& node = m_Queue.GetNode(instance.nodeIndex);
    const CustomPropsAndHash& props = InstanceProps(node, instance.subMeshIndex);
    const uint32_t hash = HashOf(props);

    const bool callbacksDiffer = node.drawCallback != m_Key.draw || node.drawMultipleCallback != m_Key.drawMultiple;
    const bool flagsDiffer = node.batchingFlags != m_Key.batchingFlags;
    if (callbacksDiffer || flagsDiffer || hash != m_Key.customPropsHash)
    {
        Flush(callbacksDiffer || flagsDiffer ? kBatchBreakMainLightOrInstancing : kBatchBreakCustomPropertyHash);
        m_Key.draw = node.drawCallback;
        m_Key.drawMultiple = node.drawMultipleCallback;
        m_Key.batchingFlags = node.batchingFlags;
        m_Key.customPropsHash = hash;
    }
    if (m_DrawEachAlone)
    {
        DrawAlone(instance);
        m_SetKey = props.hashWord >> 1;
        return;
    }
    const bool mayJoin = m_PassTakesPositions && (node.batchingFlags & 1u) != 0 &&
                         (m_DisableBatching == 0 || (m_DisableBatching == 2 && node.lodFadeKind == 0));
    if (!mayJoin)
    {
        DrawAlone(instance);
        return;
    }
    if (m_Pending.empty())
        m_SetKey = props.hashWord >> 1;
    m_Pending.push_back(instance);
}

void BatchRenderer::RenderBatch(const BatchInstanceData* records, uint32_t count, VertexInputMasks masks)
{
    if (records == nullptr || count == 0 || records[0].nodeIndex >= m_Queue.GetNodeCount())
        return;
    const RenderNode& first = m_Queue.GetNode(records[0].nodeIndex);
    if (count == 1)
    {
        if (first.drawCallback == nullptr)
            return;
        SetupObjectMatrix(first.localToWorld, int(first.transformType));
        first.drawCallback(m_Queue, records[0].nodeIndex, masks, records[0].subMeshIndex);
        return;
    }
    if (first.drawMultipleCallback == nullptr)
    {
        // A producer without a multi-draw callback: one by one.
        for (uint32_t i = 0; i < count; ++i)
            RenderBatch(records + i, 1, masks);
        return;
    }
    RenderMultipleData data;
    data.instances = records;
    data.count = count;
    data.settings = &m_Settings;
    first.drawMultipleCallback(m_Queue, data, masks);
}

void BatchRenderer::RenderSingleWithPass(ShaderPassContext& context, const SharedMaterialData& material, Shader* shader, const PassInfo& info,
                                         uint32_t nodeIndex, int subMeshIndex, GrabPasses* grabPasses, bool perInstanceOcclusion,
                                         BatchBreakCause cause)
{
    (void)cause;
    (void)perInstanceOcclusion;
    Instancing::SetKeyword(context.keywords, Instancing::kKeywordNone);
    const int mask = info.pass != nullptr ? ApplyMaterialPassAndKeywordsWithCache(material, context, shader, info.pass, info.subShaderIndex,
                                                                                info.passIndex, true, grabPasses, nullptr, nullptr)
                                          : -1;
    if (mask == -1)
    {
        DropPerDrawValues();
        return;
    }
    HandPerDrawValuesToDevice();
    const BatchInstanceData instance = {nodeIndex, subMeshIndex};
    RenderBatch(&instance, 1, VertexInputMasks(mask));
}

// ---- per-draw caches ----------------------------------------------------------------------

LightmapSTCache::LightmapSTCache(BatchRenderer& renderer) : m_Renderer(renderer)
{
    BuiltinShaderParamValues& values = m_Renderer.GetBuiltinValues();
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapST), Vector4f(1, 1, 0, 0));
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecDynamicLightmapST), Vector4f(1, 1, 0, 0));
}

void LightmapSTCache::Apply(const RenderNode& node)
{
    const bool lightmapped = node.lightmapIndex <= 0xFFFD || node.dynamicLightmapIndex <= 0xFFFD;
    if (node.staticBatchInfo.subMeshCount == 0 && lightmapped)
    {
        ApplyLightmapST(node.lightmapST, node.dynamicLightmapST);
        m_IdentityApplied = false;
        return;
    }
    if (m_IdentityApplied)
        return;
    ApplyLightmapST(Vector4f(1, 1, 0, 0), Vector4f(1, 1, 0, 0));
    m_IdentityApplied = true;
}

void LightmapSTCache::ApplyLightmapST(const Vector4f& st, const Vector4f& dynamicST)
{
    m_Renderer.Flush(kBatchBreakLightmapST);
    BuiltinShaderParamValues& values = m_Renderer.GetBuiltinValues();
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapST), st);
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecDynamicLightmapST), dynamicST);
    m_Renderer.GetPerDrawSheet().SetVectorQueued(BuiltinVectorName(kBuiltinVecLightmapST), st, ShaderPropertySheet::kSetNoSearch);
    m_Renderer.GetPerDrawSheet().SetVectorQueued(BuiltinVectorName(kBuiltinVecDynamicLightmapST), dynamicST, ShaderPropertySheet::kSetNoSearch);
}

void LightmapSTCache::ApplyLegacyVertexLitMatrix(const RenderNode& node)
{
    Matrix4x4f matrix = Matrix4x4f::identity;
    const bool lightmapped = node.lightmapIndex <= 0xFFFD || node.dynamicLightmapIndex <= 0xFFFD;
    if (lightmapped && node.staticBatchInfo.subMeshCount == 0)
    {
        matrix.Get(0, 0) = node.lightmapST.x;
        matrix.Get(1, 1) = node.lightmapST.y;
        matrix.Get(0, 3) = node.lightmapST.z;
        matrix.Get(1, 3) = node.lightmapST.w;
    }
    m_Renderer.GetBuiltinValues().SetMatrixParam(BuiltinShaderMatrixParam(kBuiltinMatLightmapMatrix), matrix);
}

ProbeOcclusionCache::ProbeOcclusionCache(BatchRenderer& renderer) : m_Renderer(renderer)
{
    m_Renderer.GetBuiltinValues().SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecProbesOcclusion), m_Cached);
}

void ProbeOcclusionCache::ApplyValueOnly(const Vector4f& value)
{
    const Vector4f d(value.x - m_Cached.x, value.y - m_Cached.y, value.z - m_Cached.z, value.w - m_Cached.w);
    if (d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w <= 1e-10f)
        return;
    m_Cached = value;
    m_Renderer.Flush(kBatchBreakProbeOcclusion);
    m_Renderer.GetBuiltinValues().SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecProbesOcclusion), value);
    m_Renderer.GetPerDrawSheet().SetVectorQueued(BuiltinVectorName(kBuiltinVecProbesOcclusion), value, ShaderPropertySheet::kSetNoSearch);
}

namespace
{
    // The sheet's vector of a built-in's name, false when it has none.
    bool FindVector(const ShaderPropertySheet* sheet, int builtinSlot, Vector4f& out)
    {
        if (sheet == nullptr)
            return false;
        const FastPropertyName name = BuiltinVectorName(builtinSlot);
        const int index = sheet->FindPropertyIndex(name, kShaderPropertyVector);
        if (index < 0)
            return false;
        out = sheet->GetVectorValueInsRGBSpace(index);
        return true;
    }
}

void ApplySH(SHConstantCache& cache, const LightProbeContext& context, int coefficientType, const RenderNode& node,
             const ShaderPropertySheet* customProperties)
{
    Vector4f constants[7];
    bool keyword = true;
    switch (coefficientType)
    {
        case kLightProbeCoefficientAmbient:
            for (int i = 0; i < 7; ++i)
                constants[i] = context.m_AmbientSHConstants[i];
            break;
        case kLightProbeCoefficientBaked:
        case kLightProbeCoefficientRealtime:
        case kLightProbeCoefficientBakedAndRealtime:
        {
            SphericalHarmonicsL2 sh;
            CalculateLightProbeCoefficients(context, node.lightProbeCoords, LightProbeCoefficientType(coefficientType), sh);
            SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(sh, constants);
            break;
        }
        case kLightProbeCoefficientCustom:
            for (int i = 0; i < 7; ++i)
                if (!FindVector(customProperties, kBuiltinVecSHAr + i, constants[i]))
                    constants[i] = Vector4f(0, 0, 0, 0);
            break;
        default:
            SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(SphericalHarmonicsL2(), constants);
            keyword = false;
            break;
    }
    cache.Apply(constants, keyword);
}

void ApplyProbeOcclusion(ProbeOcclusionCache& cache, const LightProbeContext& context, bool occlusionWanted, int coefficientType,
                         const RenderNode& node, const ShaderPropertySheet* customProperties)
{
    Vector4f value(1, 1, 1, 1);
    if (coefficientType >= kLightProbeCoefficientBaked && occlusionWanted)
    {
        if (coefficientType != kLightProbeCoefficientCustom || !FindVector(customProperties, kBuiltinVecProbesOcclusion, value))
            value = CalculateLightOcclusionMask(context, node.lightProbeCoords);
    }
    cache.ApplyValueOnly(value);
}
