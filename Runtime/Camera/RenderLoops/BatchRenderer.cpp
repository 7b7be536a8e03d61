/*
 * Collects the draws of a render loop into batches and hands each batch to the draw callbacks of
 * its first node. For a pass the caller uses ApplyShaderPass, then for each draw lets the per-draw
 * caches publish their values before calling Add, and flushes at the end. A cache that changes a
 * value the batcher cannot carry per instance flushes the pending draws first, then queues the
 * value in the per-draw sheet, which the next Add hands to the device. With instancing active, Add
 * also copies the current built-in values into a record stream kept in step with the pending
 * draws.
 */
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
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderSubProgram.h"
#include "Runtime/Shaders/SharedMaterialData.h"

using ZezadoDad::FastPropertyName;

namespace
{
    // An initial capacity for the two lists, not a limit on the batch size.
    constexpr uint32_t kReservedInstances = 128;
    constexpr uint32_t kVertexChannelPosition = 1u << 0;

    // The lowest bit of the word is not part of the key: the words 6 and 7 both give 3. A key of 0
    // is treated below as having no custom values.
    uint32_t HashOf(const CustomPropsAndHash& props) { return props.hashWord >> 1; }

    // The custom properties a draw of `subMeshIndex` uses: the node's sheet,
    // or the slot's entry when the node keeps one per slot.
    const CustomPropsAndHash& InstanceProps(const RenderNode& node, int subMeshIndex)
    {
        // The list is indexed by material slot, so the first sub-mesh of the node's static batch
        // range is subtracted: with a first sub-mesh of 4, a draw of sub-mesh 6 takes entry 2. A
        // slot outside the materials falls back to the node's own properties.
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

// Drawing each node alone turns instancing off altogether, so m_InstancingActive can then not be
// set by any pass.
BatchRenderer::BatchRenderer(const RenderNodeQueue& queue, bool dynamicBatching, bool allowInstancing, bool drawEachAlone)
    : m_Device(GetGfxDevice())
    , m_PerDrawSheet(kMemTempJobAlloc)
    , m_Pending(kMemTempJobAlloc)
    , m_Queue(queue)
    , m_DynamicBatching(dynamicBatching)
    , m_InstancingAllowed(allowInstancing && !drawEachAlone && Instancing::IsEnabled())
    , m_DrawEachAlone(drawEachAlone)
    , m_Records(kMemTempJobAlloc)
{
    m_Pending.reserve(kReservedInstances);
    if (m_InstancingAllowed)
        m_Records.reserve(kReservedInstances);
}

BuiltinShaderParamValues& BatchRenderer::GetBuiltinValues() const { return m_Device->GetBuiltinParamValues(); }

namespace
{
    // 1 "INSTANCING_ON", 2 "PROCEDURAL_INSTANCING_ON", 0 neither, from the
    // node's batching flags (bit 1 instancing, bit 2 procedural).
    Instancing::Keyword InstancingKind(uint32_t nodeFlags, bool instancingPass, bool proceduralPass)
    {
        // Ordinary instancing wins when a node has both flags and the pass has both variants. A
        // node with both flags and a pass with just the procedural variant gets the procedural
        // keyword.
        if ((nodeFlags & 2u) != 0 && instancingPass)
            return Instancing::kKeywordInstancing;
        if ((nodeFlags & 4u) != 0 && proceduralPass)
            return Instancing::kKeywordProceduralInstancing;
        return Instancing::kKeywordNone;
    }

    bool IsInstancingPass(bool allowed, const SharedMaterialData& material, const ZezadoDad::Pass* pass)
    {
        // The material must have instancing enabled as well; the procedural check below asks the
        // pass alone.
        return allowed && pass != nullptr && material.HasFlag(SharedMaterialData::kInstancingEnabled) && pass->HasInstancingVariant();
    }
    bool IsProceduralPass(bool allowed, const ZezadoDad::Pass* pass) { return allowed && pass != nullptr && pass->HasProceduralInstancingVariant(); }
}

// Flush draws with the mask and batcher that are current at that moment, and this method replaces
// both without flushing. The pending draws of the previous pass must therefore be flushed before
// it is called.
int BatchRenderer::ApplyShaderPass(ShaderPassContext& context, const SharedMaterialData& material, Shader* shader, const PassInfo& info,
                                   uint32_t nodeBatchingFlags, bool multiPassObject, bool perInstanceOcclusion, GrabPasses* grabPasses,
                                   const DeviceRenderStateBlock* stateBlock)
{
    (void)perInstanceOcclusion;
    const bool instancingPass = IsInstancingPass(m_InstancingAllowed, material, info.pass);
    // These two are kept for CanBatch: where the pass has an instancing variant, a node with other
    // instancing bits would need another keyword than the one chosen here.
    m_InstancingPasses = instancingPass || IsProceduralPass(m_InstancingAllowed, info.pass);
    m_NodeInstancingBits = nodeBatchingFlags & 6u;
    // The keyword has to be set before the pass is applied, because the apply step picks the
    // shader variant from the context's keywords.
    Instancing::SetKeyword(context.keywords, InstancingKind(nodeBatchingFlags, instancingPass, IsProceduralPass(m_InstancingAllowed, info.pass)));
    SubPrograms programs;
    m_AppliedMask = info.pass != nullptr
                        ? ApplyMaterialPassAndKeywordsWithCache(material, context, shader, info.pass, info.subShaderIndex, info.passIndex,
                                                                info.pass->GetType() == ZezadoDad::Pass::kNormal, grabPasses, &programs, stateBlock)
                        : -1;
    // The comparison with -1 must come first: converted to unsigned, -1 has every bit set and
    // would pass the position test.
    m_PassTakesPositions = m_AppliedMask != -1 && (uint32_t(m_AppliedMask) & kVertexChannelPosition) != 0;
    m_MultiPass = multiPassObject;
    m_DisableBatching = shader != nullptr && shader->GetIntShader() != nullptr ? shader->GetIntShader()->GetDisableBatching() : 0;
    m_Settings.dynamicBatching = m_DynamicBatching && !m_MultiPass;
    // Asks the keywords again after the apply, and just for INSTANCING_ON, so a procedural variant
    // runs without the batcher. A failed pass also ends here with instancing reset.
    BuildInstancingBatcher(m_AppliedMask != -1 && context.keywords.IsEnabled(keywords::kInstancingOn), programs, material);
    return m_AppliedMask;
}

void BatchRenderer::ResetInstancing()
{
    // The settings pointer is cleared together with the flag, since the multi-draw callbacks
    // receive m_Settings and would otherwise still see the batcher.
    if (m_InstancingActive)
        m_Instancing.Reset();
    m_InstancingActive = false;
    m_Settings.instancing = nullptr;
    for (const SubProgram*& p : m_BatcherPrograms)
        p = nullptr;
}

void BatchRenderer::BuildInstancingBatcher(bool useInstancing, const SubPrograms& programs, const SharedMaterialData& material)
{
    if (!useInstancing)
    {
        ResetInstancing();
        return;
    }
    // After a reset the layout has to be learnt again even if the programs are the same.
    bool changed = !m_InstancingActive;
    for (int t = 0; t < kShaderTypeCount; ++t)
        changed = changed || programs.programs[t] != m_BatcherPrograms[t];
    if (changed)
    {
        // Learnt once per set of programs: the batcher's layout is the
        // instancing buffers the applied variant reads.
        const GpuProgramParameters* stages[kShaderTypeCount] = {};
        for (int t = 0; t < kShaderTypeCount; ++t)
        {
            // A stage without a program stays null in the array, so the index still tells the
            // shader type.
            stages[t] = programs.programs[t] != nullptr ? &programs.programs[t]->GetParams() : nullptr;
            m_BatcherPrograms[t] = programs.programs[t];
        }
        m_Instancing.BuildFrom(stages, kShaderTypeCount);
    }
    // Done on every call and not just on a change: two materials can use the same programs with
    // different values.
    m_Instancing.SetMaterialProperties(&material.properties);
    m_InstancingActive = true;
    m_Settings.instancing = &m_Instancing;
}

void BatchRenderer::HandPerDrawValuesToDevice()
{
    // Both tests are needed: a value that is queued but not yet flushed makes the sheet dirty
    // while its property count can still be 0.
    if (m_PerDrawSheet.GetPropertyCount() == 0 && !m_PerDrawSheet.IsDirty())
        return;
    // Queued values must be folded into the sheet before it is copied, and the sheet is cleared
    // afterwards so that a value is handed over once and not again with the next draw.
    m_PerDrawSheet.FlushQueue();
    m_Device->SetShaderPropertiesCopied(m_PerDrawSheet);
    m_PerDrawSheet.Clear(true);
}

void BatchRenderer::DropPerDrawValues()
{
    if (m_PerDrawSheet.GetPropertyCount() == 0 && !m_PerDrawSheet.IsDirty())
        return;
    // The same steps as above without the device: the queue is emptied into the sheet first, so
    // that the clear removes those values too.
    m_PerDrawSheet.FlushQueue();
    m_PerDrawSheet.Clear(true);
}

// Remembers the answer for the sheet checked last, so a run of draws with one sheet costs one
// check. A refusal has already replaced that answer, so it must be followed by a flush, as Add
// does, before the next draw is tested.
bool BatchRenderer::JoinsInstancedBatch(const CustomPropsAndHash& props)
{
    const uint32_t key = HashOf(props);
    if (key == m_SetKey)
        return true;
    if (key != m_InstanceableHash)
    {
        // Values another sheet holds travel per instance only when the
        // batcher can carry every one of them.
        m_InstanceableHash = key;
        // A new sheet joins if it can be carried and the one checked before it could be too. If
        // the batch began with a sheet the batcher cannot carry, its values were set for the whole
        // batch, and a draw with other values must not join.
        const bool before = m_BatchInstanceable;
        const ShaderPropertySheet* sheet = props.GetSheet();
        m_BatchInstanceable = key == 0 || sheet == nullptr || m_Instancing.IsInstanceable(*sheet);
        return before && m_BatchInstanceable;
    }
    return m_BatchInstanceable;
}

// Tells the caller whether a draw would fit the pending batch, without flushing. The tests go from
// the node's flags to its property hash to the property set itself, and the first mismatch names
// the cause. An empty batch accepts anything.
BatchBreakCause BatchRenderer::CanBatch(const CustomPropsAndHash& customProps, uint32_t batchingFlags, uint32_t customPropsHash)
{
    if (m_Pending.empty())
        return kBatchBreakNone;
    if (batchingFlags != m_Key.batchingFlags || (m_InstancingPasses && (batchingFlags & 6u) != m_NodeInstancingBits))
        return kBatchBreakMainLightOrInstancing;
    if (customPropsHash != m_Key.customPropsHash)
        return kBatchBreakCustomPropertyHash;
    // Equal property sets need no check of the batcher, so they join with or without instancing.
    if (HashOf(customProps) == m_SetKey)
        return kBatchBreakNone;
    if (!m_InstancingActive)
        return kBatchBreakCustomPropertySet;
    return JoinsInstancedBatch(customProps) ? kBatchBreakNone : kBatchBreakNotInstanceable;
}

void BatchRenderer::Flush(BatchBreakCause cause)
{
    (void)cause;
    if (m_Pending.empty())
        return;
    // Passes m_Pending's own storage, which is how RenderBatch recognises that m_Records belongs
    // to this batch. Both lists are cleared together afterwards, as they describe the same draws.
    RenderBatch(m_Pending.data(), uint32_t(m_Pending.size()), VertexInputMasks(m_AppliedMask));
    m_Pending.clear();
    m_Records.clear();
}

void BatchRenderer::DrawAlone(const BatchInstanceData& instance)
{
    // Draws collected earlier come first, which keeps the order in which the caller added them.
    Flush(kBatchBreakNone);
    RenderBatch(&instance, 1, VertexInputMasks(m_AppliedMask));
}

// Writes at most 1 + 7 + 1 + 2 = 11 records, so the caller's buffer needs room for that many. The
// values are those current at the call, which is why the caches must have run for this node
// beforehand.
uint32_t BatchRenderer::WriteInstanceRecords(const BatchInstanceData& instance, Instancing::BatchInstanceRecord* out) const
{
    // The layout the batcher reads back (GetBatchedInstanceCount): the
    // instance, then the seven harmonics, the occlusion and the two
    // lightmap vectors, each group only when the batcher takes it.
    uint32_t n = 0;
    Instancing::BatchInstanceRecord& first = out[n++];
    first.instance.nodeIndex = instance.nodeIndex;
    first.instance.subMeshIndex = instance.subMeshIndex;
    first.instance.unused[0] = first.instance.unused[1] = 0;
    const uint32_t mask = m_Instancing.GetBuiltinMask();
    const BuiltinShaderParamValues& values = GetBuiltinValues();
    // Copies one built-in vector into the next record, advancing n, so the order of the calls
    // below is the order in the stream.
    auto put = [&](int slot) {
        const Vector4f& v = values.GetVectorParam(BuiltinShaderVectorParam(slot));
        float* f = out[n++].vector;
        f[0] = v.x;
        f[1] = v.y;
        f[2] = v.z;
        f[3] = v.w;
    };
    if (mask & kSHMask)
        for (int i = 0; i < 7; ++i)
            put(kBuiltinVecSHAr + i);
    if (mask & kOcclusionMask)
        put(kBuiltinVecProbesOcclusion);
    if (mask & kLightmapMask)
    {
        put(kBuiltinVecLightmapST);
        put(kBuiltinVecDynamicLightmapST);
    }
    return n;
}

void BatchRenderer::Add(const BatchInstanceData& instance)
{
    // The pass could not be applied, so nothing is drawn. The values queued for this draw are
    // dropped, or they would be handed over with the first draw of a later pass.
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
    const uint32_t setKey = HashOf(props);

    // A batch is drawn through the callbacks and flags of its first node, so a node that differs
    // in any of these starts a new one.
    const bool callbacksDiffer = node.drawCallback != m_Key.draw || node.drawMultipleCallback != m_Key.drawMultiple;
    const bool flagsDiffer = node.batchingFlags != m_Key.batchingFlags;
    if (callbacksDiffer || flagsDiffer || node.batchingKey != m_Key.customPropsHash)
    {
        // The flush comes before the key is replaced, while m_Key still describes the pending
        // draws.
        Flush(callbacksDiffer || flagsDiffer ? kBatchBreakMainLightOrInstancing : kBatchBreakCustomPropertyHash);
        m_Key.draw = node.drawCallback;
        m_Key.drawMultiple = node.drawMultipleCallback;
        m_Key.batchingFlags = node.batchingFlags;
        m_Key.customPropsHash = node.batchingKey;
    }
    if (m_DrawEachAlone)
    {
        DrawAlone(instance);
        // Set after the draw, so that the key names the custom properties last drawn.
        m_SetKey = setKey;
        return;
    }
    if (!m_InstancingActive)
    {
        // Without instancing, draws of other custom properties never share
        // a batch: the device holds one set of values per draw.
        if (!m_Pending.empty() && setKey != m_SetKey)
            Flush(kBatchBreakCustomPropertySet);
        // Joining needs a pass that reads positions, flag bit 0 on the node, and a shader that
        // permits it. A value of 2 in m_DisableBatching blocks just the nodes with a LOD fade, any
        // other non-zero value blocks all of them.
        const bool mayJoin = m_PassTakesPositions && (node.batchingFlags & 1u) != 0 &&
                             (m_DisableBatching == 0 || (m_DisableBatching == 2 && node.lodFadeKind == 0));
        if (!mayJoin)
        {
            // This flushes the pending batch, so m_SetKey need not be updated here: the next draw
            // that may join finds an empty list and sets it.
            DrawAlone(instance);
            return;
        }
        if (m_Pending.empty())
            m_SetKey = setKey;
        m_Pending.push_back(instance);
        return;
    }

    // Instanced: every draw of the pass goes through the batcher, a batch
    // of one included (the instancing variant reads its values from the
    // instancing buffers).
    if (!m_Pending.empty() && !JoinsInstancedBatch(props))
        Flush(kBatchBreakNotInstanceable);
    if (m_Pending.empty())
    {
        // The first draw defines the batch: its key becomes the set key, and the remembered answer
        // starts with its own sheet. No sheet or a key of 0 counts as instanceable, since there is
        // nothing to carry.
        m_SetKey = setKey;
        m_InstanceableHash = setKey;
        const ShaderPropertySheet* sheet = props.GetSheet();
        m_BatchInstanceable = setKey == 0 || sheet == nullptr || m_Instancing.IsInstanceable(*sheet);
        // Values the batcher cannot carry are set for the whole batch.
        if (!m_BatchInstanceable && sheet != nullptr)
            m_Device->SetShaderPropertiesShared(*sheet);
    }
    // The draw and its records are appended together. Within a batch each draw adds the same
    // number of records: with harmonics and lightmap vectors but no occlusion that is 1 + 7 + 2 =
    // 10, so three draws make 30.
    m_Pending.push_back(instance);
    Instancing::BatchInstanceRecord records[kMaxRecordsPerInstance];
    const uint32_t n = WriteInstanceRecords(instance, records);
    for (uint32_t i = 0; i < n; ++i)
        m_Records.push_back(records[i]);
}

void BatchRenderer::RenderBatch(const BatchInstanceData* records, uint32_t count, VertexInputMasks masks)
{
    // Covers the first index alone. Add has already checked the indices it collects;
    // RenderSingleWithPass relies on this test for its node.
    if (records == nullptr || count == 0 || records[0].nodeIndex >= m_Queue.GetNodeCount())
        return;
    const RenderNode& first = m_Queue.GetNode(records[0].nodeIndex);
    // A single draw takes the plain callback unless instancing is active, because the instancing
    // variant needs the record stream that only the multi-draw path passes on.
    if (count == 1 && !m_InstancingActive)
    {
        if (first.drawCallback == nullptr)
            return;
        // The object matrix has to be on the device before the callback issues the draw; a
        // multi-draw callback gets the instances and no matrix from here.
        SetupObjectMatrix(first.localToWorld, int(first.transformType));
        first.drawCallback(m_Queue, records[0].nodeIndex, masks, records[0].subMeshIndex);
        return;
    }
    if (first.drawMultipleCallback == nullptr)
    {
        // A producer without a multi-draw callback: one by one.
        for (uint32_t i = 0; i < count; ++i)
        {
            // Each node's own callback is used and a node without one is skipped, so the others
            // are still drawn.
            const RenderNode& node = m_Queue.GetNode(records[i].nodeIndex);
            if (node.drawCallback == nullptr)
                continue;
            SetupObjectMatrix(node.localToWorld, int(node.transformType));
            node.drawCallback(m_Queue, records[i].nodeIndex, masks, records[i].subMeshIndex);
        }
        return;
    }
    RenderMultipleData data;
    data.instances = records;
    data.count = count;
    data.settings = &m_Settings;
    data.batchOutputs = m_BatchOutputs;
    if (m_InstancingActive)
    {
        // The pending batch's stream, or the stream of a batch drawn at once.
        Instancing::BatchInstanceRecord local[kMaxRecordsPerInstance];
        // Compares address and count: when both match, the records were written by Add along with
        // these draws. A single draw from DrawAlone or RenderSingleWithPass lives elsewhere and
        // has its records written on the spot.
        if (records == m_Pending.data() && count == m_Pending.size())
        {
            data.records = m_Records.data();
            data.recordCount = uint32_t(m_Records.size());
        }
        else if (count == 1)
        {
            data.records = local;
            data.recordCount = WriteInstanceRecords(records[0], local);
        }
        else
            return;
        // Must stay inside this block, as data.records can point at the local array, which ends
        // with it.
        first.drawMultipleCallback(m_Queue, data, masks);
        return;
    }
    first.drawMultipleCallback(m_Queue, data, masks);
}

// Applies a pass and draws one node at once, outside the batches. Pending draws are not flushed
// here although the batcher may be rebuilt, so they must be flushed before. As m_AppliedMask keeps
// its earlier value, ApplyShaderPass has to be called again before further draws are added.
void BatchRenderer::RenderSingleWithPass(ShaderPassContext& context, const SharedMaterialData& material, Shader* shader, const PassInfo& info,
                                         uint32_t nodeIndex, int subMeshIndex, GrabPasses* grabPasses, bool perInstanceOcclusion,
                                         BatchBreakCause cause)
{
    (void)cause;
    (void)perInstanceOcclusion;
    // A node index outside the queue counts as having no flags; the pass is still applied and
    // RenderBatch then draws nothing.
    const uint32_t nodeFlags = nodeIndex < m_Queue.GetNodeCount() ? m_Queue.GetNode(nodeIndex).batchingFlags : 0u;
    // Flag bit 3 lets a node that is drawn alone still take its instancing
    // variant.
    const uint32_t flags = (nodeFlags & 8u) != 0 ? nodeFlags : 0u;
    Instancing::SetKeyword(context.keywords,
                           InstancingKind(flags, IsInstancingPass(m_InstancingAllowed, material, info.pass), IsProceduralPass(m_InstancingAllowed, info.pass)));
    SubPrograms programs;
    const int mask = info.pass != nullptr ? ApplyMaterialPassAndKeywordsWithCache(material, context, shader, info.pass, info.subShaderIndex,
                                                                                info.passIndex, true, grabPasses, &programs, nullptr)
                                          : -1;
    if (mask == -1)
    {
        // Leaves neither a batcher nor queued values behind for the next pass.
        ResetInstancing();
        DropPerDrawValues();
        return;
    }
    BuildInstancingBatcher(context.keywords.IsEnabled(keywords::kInstancingOn), programs, material);
    // The per-draw values go to the device before the draw, just as Add does it.
    HandPerDrawValuesToDevice();
    const BatchInstanceData instance = {nodeIndex, subMeshIndex};
    RenderBatch(&instance, 1, VertexInputMasks(mask));
}

// ---- per-draw caches ----------------------------------------------------------------------

LightmapSTCache::LightmapSTCache(BatchRenderer& renderer) : m_Renderer(renderer)
{
    // Starts from the neutral transform, scale 1 and offset 0, so that draws before the first
    // Apply read defined values.
    BuiltinShaderParamValues& values = m_Renderer.GetBuiltinValues();
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapST), Vector4f(1, 1, 0, 0));
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecDynamicLightmapST), Vector4f(1, 1, 0, 0));
}

void LightmapSTCache::Apply(const RenderNode& node)
{
    // Indices up to 0xFFFD refer to a lightmap; the values above it count as having none. Either
    // kind of lightmap is enough.
    const bool lightmapped = node.lightmapIndex <= 0xFFFD || node.dynamicLightmapIndex <= 0xFFFD;
    // Per-instance scale-offsets stay valid while the instances share one
    // mesh (and so one lightmap channel layout).
    const uint32_t mesh = node.dynamicLightmapIndex <= 0xFFFD && node.nodeKind == 1 ? node.meshID : 0u;
    // A node in a static batch takes the identity transform even if it is lightmapped, as does a
    // node without a lightmap.
    if (node.staticBatchInfo.subMeshCount == 0 && lightmapped)
    {
        ApplyLightmapST(node.lightmapST, node.dynamicLightmapST, mesh);
        m_IdentityApplied = false;
        return;
    }
    // A run of nodes with the identity transform does no work after the first, and so does not
    // break the batch.
    if (m_IdentityApplied)
        return;
    ApplyLightmapST(Vector4f(1, 1, 0, 0), Vector4f(1, 1, 0, 0), mesh);
    m_IdentityApplied = true;
}

void LightmapSTCache::ApplyLightmapST(const Vector4f& st, const Vector4f& dynamicST, uint32_t mesh)
{
    BuiltinShaderParamValues& values = m_Renderer.GetBuiltinValues();
    // Compared with the mesh of the previous call, which is then replaced: for the meshes 5, 5, 7,
    // 7 the first 7 flushes and the second can join again.
    const bool perInstance = m_Renderer.TakesLightmapSTPerInstance() && mesh == m_Mesh;
    m_Mesh = mesh;
    if (perInstance)
    {
        // No flush is needed here, because Add copies these values into the draw's own records.
        // Changing them does not affect the draws already pending.
        values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapST), st);
        values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecDynamicLightmapST), dynamicST);
        return;
    }
    // The flush must come before the new values are set, or the pending draws would be drawn with
    // them. They are then stored twice: as built-in values, and by name in the sheet that the next
    // Add hands to the device.
    m_Renderer.Flush(kBatchBreakLightmapST);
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
        // Scale on the diagonal and offset in the last column, so a coordinate u becomes u * x +
        // z. With x 0.5 and z 0.25, u 0.4 gives 0.45. Other nodes get the identity, which also
        // replaces the matrix of the node before.
        matrix.Get(0, 0) = node.lightmapST.x;
        matrix.Get(1, 1) = node.lightmapST.y;
        matrix.Get(0, 3) = node.lightmapST.z;
        matrix.Get(1, 3) = node.lightmapST.w;
    }
    m_Renderer.GetBuiltinValues().SetMatrixParam(BuiltinShaderMatrixParam(kBuiltinMatLightmapMatrix), matrix);
}

ProbeOcclusionCache::ProbeOcclusionCache(BatchRenderer& renderer) : m_Renderer(renderer)
{
    // Publishes the initial cached value, so that the first comparison in ApplyValueOnly is made
    // against what the built-in really holds.
    m_Renderer.GetBuiltinValues().SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecProbesOcclusion), m_Cached);
}

void ProbeOcclusionCache::ApplyValueOnly(const Vector4f& value)
{
    // Each instance carries its own value in the records, so even a large change does not break
    // the batch.
    if (m_Renderer.TakesProbeOcclusionPerInstance())
    {
        m_Cached = value;
        m_Renderer.GetBuiltinValues().SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecProbesOcclusion), value);
        return;
    }
    const Vector4f d(value.x - m_Cached.x, value.y - m_Cached.y, value.z - m_Cached.z, value.w - m_Cached.w);
    // The limit applies to the squared distance, so differences up to 0.00001 are ignored.
    // m_Cached is not updated in that case: small steps add up against the value last applied and
    // are noticed once their sum passes the limit.
    if (d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w <= 1e-10f)
        return;
    m_Cached = value;
    // Pending draws still use the old occlusion, so they are drawn before it is replaced.
    m_Renderer.Flush(kBatchBreakProbeOcclusion);
    m_Renderer.GetBuiltinValues().SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecProbesOcclusion), value);
    m_Renderer.GetPerDrawSheet().SetVectorQueued(BuiltinVectorName(kBuiltinVecProbesOcclusion), value, ShaderPropertySheet::kSetNoSearch);
}

namespace
{
    // The sheet's vector of a built-in's name, false when it has none.
    bool FindVector(const ShaderPropertySheet* sheet, int builtinSlot, Vector4f& out)
    {
        // `out` is left as it was whenever false is returned, so a caller can put a default in it
        // beforehand.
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

// Picks the seven harmonics vectors for a node by its coefficient type and gives them to the cache
// together with a keyword switch, which is off just for the types not listed.
void ApplySH(SHConstantCache& cache, const LightProbeContext& context, int coefficientType, const RenderNode& node,
             const ShaderPropertySheet* customProperties)
{
    Vector4f constants[7];
    bool keyword = true;
    switch (coefficientType)
    {
        case kLightProbeCoefficientAmbient:
            // The ambient constants are already in shader form in the context, so no conversion
            // from coefficients is needed.
            for (int i = 0; i < 7; ++i)
                constants[i] = context.m_AmbientSHConstants[i];
            break;
        case kLightProbeCoefficientBaked:
        case kLightProbeCoefficientRealtime:
        case kLightProbeCoefficientBakedAndRealtime:
        {
            SphericalHarmonicsL2 sh;
            // The three probe types differ just in the type passed on; the result still has to be
            // converted into the shader's seven vectors.
            CalculateLightProbeCoefficients(context, node.lightProbeCoords, LightProbeCoefficientType(coefficientType), sh);
            SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(sh, constants);
            break;
        }
        case kLightProbeCoefficientCustom:
            // Each vector is looked up by itself: a sheet that holds three of the seven supplies
            // those, and the other four become zero.
            for (int i = 0; i < 7; ++i)
                if (!FindVector(customProperties, kBuiltinVecSHAr + i, constants[i]))
                    constants[i] = Vector4f(0, 0, 0, 0);
            break;
        default:
            // Every other type gets the constants of a default-constructed set of coefficients, so
            // the cache does not receive uninitialised vectors.
            SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(SphericalHarmonicsL2(), constants);
            keyword = false;
            break;
    }
    cache.Apply(constants, keyword);
}

void ApplyProbeOcclusion(ProbeOcclusionCache& cache, const LightProbeContext& context, bool occlusionWanted, int coefficientType,
                         const RenderNode& node, const ShaderPropertySheet* customProperties)
{
    // All ones is the value for nodes that take no probe occlusion. It is still passed to the
    // cache, so that the mask of the previous node does not stay in force.
    Vector4f value(1, 1, 1, 1);
    // A comparison by size, so it depends on the numeric order of the coefficient types.
    if (coefficientType >= kLightProbeCoefficientBaked && occlusionWanted)
    {
        // The custom type prefers the vector in its sheet and falls back to the computed mask if
        // there is none. For the other types the sheet is not searched at all, as the first test
        // already decides.
        if (coefficientType != kLightProbeCoefficientCustom || !FindVector(customProperties, kBuiltinVecProbesOcclusion, value))
            value = CalculateLightOcclusionMask(context, node.lightProbeCoords);
    }
    cache.ApplyValueOnly(value);
}
