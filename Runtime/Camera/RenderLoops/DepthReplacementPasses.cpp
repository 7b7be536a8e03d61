/*
 * Draws scene geometry a second time, either as camera depth through each shader's shadow-caster
 * pass or in full through a replacement shader. Every entry point builds a reference-counted pass
 * record, fills its entry list on the calling thread from an object list or from the whole node
 * queue, and hands it to the shared scheduling code. There a job sorts the entries in place, and
 * graphics jobs that wait on the sort's fence each draw a contiguous range of them. The calling
 * thread waits for the sort before giving up its reference to the record, while the record keeps
 * the scene referenced until it is destroyed.
 */
#include "Runtime/Camera/RenderLoops/DepthReplacementPasses.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/RenderLoops/BatchRenderer.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/SharedRendererScene.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Shaders/SharedMaterialData.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr int kLightShadowBiasVector = 53;  // "zelto_LightShadowBias"

    profiling::Marker s_DepthJobMarker(0, "DepthPass.Job", 8);
    profiling::Marker s_ReplacementJobMarker(0, "ReplacementPass.Job", 8);

    MemLabelId PassLabel() { return kMemTempJobAlloc; }

    // One material slot of one node to draw. It holds indices rather than pointers to the node or
    // material, so the draw jobs look both up again in the scene's node queue, which must still be
    // the one the entry was made from.
    struct DepthEntry
    {
        uint64_t key;
        int32_t nodeIndex;
        int32_t subShaderIndex;
        Shader* shader;
        int32_t materialIndex;
        // Replacement entries only: the node's layering words.
        uint32_t layering0;
        uint32_t layering1;
    };

    // State shared by the sort job and all draw jobs of one pass. Only the sort job changes it
    // after preparation; the draw jobs receive it as const and start after the sort fence, so they
    // need no lock.
    struct PassRecord : GfxDeviceAsyncCommand::Arg
    {
        explicit PassRecord(MemLabelId label) : Arg(label), entries(label) {}
        ~PassRecord() override
        {
            if (scene != nullptr)
                scene->Release();
        }
        SharedRendererScene* scene = nullptr;  // one reference held
        // Points into the scene, so it is valid only as long as the scene reference above is held.
        const RenderNodeQueue* nodes = nullptr;
        dynamic_array<DepthEntry> entries;
        JobFence sortFence;
        Matrix4x4f worldToCamera;
        int32_t shadowProjection = 1;
        bool dynamicBatching = true;
        bool replacement = false;
        // Stays null for replacement passes and when there is no device; the depth job then
        // applies the shader's own blend state.
        const DeviceBlendState* noColorWrites = nullptr;
    };

    // Per-job data: the range of sorted entries to draw and a private copy of the pass context, so
    // that keywords one job switches do not reach the caller's context or another job's.
    struct PassScratch : GfxDeviceAsyncCommand::ArgScratch
    {
        explicit PassScratch(MemLabelId label) : ArgScratch(label) {}
        ShaderPassContext passContext;
        uint32_t first = 0;
        uint32_t count = 0;
    };

    bool DynamicBatchingSetting()
    {
        const BuildSettings* settings = GetBuildSettingsPtr();
        return settings != nullptr && settings->m_EnableDynamicBatching;
    }

    // Copies the bit pattern instead of converting the value. For floats of the same sign the
    // patterns order by magnitude, which lets the sort key use the top bits as a coarse depth.
    uint32_t FloatBits(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return bits;
    }

    // Gives -1 when there is no shader, no parsed tree or no sub-shader; the preparation step
    // drops entries with a negative index.
    int ActiveSubShader(const Shader* shader)
    {
        const ZezadoDad::IntShader* tree = shader != nullptr ? shader->GetIntShader() : nullptr;
        return tree != nullptr && tree->GetSubShaderCount() > 0 ? tree->GetActiveSubShaderIndex() : -1;
    }

    // Which sub-shader of which shader draws a slot: without a replacement
    // shader the material's active one; with one, the replacement rule.
    int SubShaderFor(const ShaderReplaceData& replaceData, const SharedMaterialData& material, Shader*& shaderUsed)
    {
        if (replaceData.replacementShader == nullptr)
        {
            shaderUsed = material.shader;
            return ActiveSubShader(shaderUsed);
        }
        shaderUsed = replaceData.replacementShader;
        return CalculateSubShaderIndexToUse(material.shader, replaceData, material);
    }

    // The first shadow-caster pass of the sub-shader (-1: none).
    int ShadowCasterPassIndex(const Shader* shader, int subShaderIndex)
    {
        // The range test also covers the -1 that the sub-shader lookup can give, so callers may
        // pass its result straight on.
        const ZezadoDad::IntShader* tree = shader != nullptr ? shader->GetIntShader() : nullptr;
        if (tree == nullptr || subShaderIndex < 0 || subShaderIndex >= tree->GetSubShaderCount())
            return -1;
        const ZezadoDad::SubShader& subShader = tree->GetSubShader(subShaderIndex);
        for (int p = 0; p < subShader.GetPassCount(); ++p)
            if (subShader.GetPass(p)->GetLightMode() == kPassShadowCaster)
                return p;
        return -1;
    }

    // Adds one entry for a material slot, or nothing if the slot cannot be drawn. All filtering
    // that needs the material or shader happens here, which lets both ways of filling the list
    // share the same rules.
    void PrepareSubset(PassRecord& pass, uint32_t nodeIndex, const RenderNode& node, int slot, float depth, const ShaderReplaceData& replaceData)
    {
        const SharedMaterialData* material = node.sharedMaterials[slot].sharedMaterialData;
        if (material == nullptr)
            return;
        Shader* shaderUsed = nullptr;
        const int subShader = SubShaderFor(replaceData, *material, shaderUsed);
        if (!pass.replacement)
        {
            // A negative custom queue means the material sets none, so the shader's queue decides.
            // Only the depth pass has this upper limit: slots queued after the geometry range
            // write no depth, whereas a replacement pass draws slots of any queue.
            int queue = node.sharedMaterials[slot].customRenderQueue;
            if (queue < 0 && material->shader != nullptr && material->shader->GetIntShader() != nullptr)
                queue = material->shader->GetIntShader()->GetShaderQueue();
            if (queue > kGeometryQueueIndexMax)
                return;
        }
        if (subShader < 0 || shaderUsed == nullptr)
            return;
        // The depth job draws nothing but shadow-caster passes, so a slot without one would only
        // take up room in the sort and in the job ranges.
        if (!pass.replacement && ShadowCasterPassIndex(shaderUsed, subShader) < 0)
            return;
        DepthEntry entry;
        entry.key = DepthPassSortKey(subShader, node, depth, material->ownerID);
        entry.nodeIndex = int32_t(nodeIndex);
        entry.subShaderIndex = subShader;
        entry.shader = shaderUsed;
        entry.materialIndex = slot;
        entry.layering0 = node.globalLayeringData.layerAndOrder;
        entry.layering1 = node.globalLayeringData.sortingGroup;
        pass.entries.push_back(entry);
    }

    // Considers every slot of every node in the scene, without a visibility list. Since no sort
    // depth is supplied here, it is computed from the node's bounds.
    void PrepareFromQueue(PassRecord& pass, const ShaderReplaceData& replaceData)
    {
        const RenderNodeQueue& nodes = *pass.nodes;
        pass.entries.reserve(nodes.GetNodeCount());
        for (uint32_t n = 0; n < nodes.GetNodeCount(); ++n)
        {
            const RenderNode& node = nodes.GetNode(n);
            if (node.materialCount <= 0 || node.sharedMaterials == nullptr)
                continue;
            // Nodes with this shadow casting mode stay out of the depth pass, but a replacement
            // pass still draws them.
            if (!pass.replacement && node.GetShadowCastingMode() == 3)
                continue;
            // Only the third row of the view matrix is applied to the bounds' centre, which yields
            // the view-space z. All slots of the node share this value.
            const Vector3f center = node.worldAABB.GetCenter();
            const float depth = pass.worldToCamera.Get(2, 0) * center.x + pass.worldToCamera.Get(2, 1) * center.y +
                                pass.worldToCamera.Get(2, 2) * center.z + pass.worldToCamera.Get(2, 3);
            for (int slot = 0; slot < node.materialCount; ++slot)
                PrepareSubset(pass, n, node, slot, depth, replaceData);
        }
    }

    // Uses the objects the caller selected and the sort depth they already carry. The list must
    // belong to the same scene, because its node indices are looked up in that scene's queue;
    // indices beyond the queue or the node's material count are skipped.
    void PrepareFromList(PassRecord& pass, const RenderObjectList& objects, const ShaderReplaceData& replaceData)
    {
        pass.entries.reserve(objects.size());
        for (const RenderObjectData& object : objects)
        {
            if (object.nodeIndex >= pass.nodes->GetNodeCount())
                continue;
            const RenderNode& node = pass.nodes->GetNode(object.nodeIndex);
            if (int(object.materialIndex) >= node.materialCount || node.sharedMaterials == nullptr)
                continue;
            PrepareSubset(pass, object.nodeIndex, node, int(object.materialIndex), object.sortDepth, replaceData);
        }
    }

    void SortJob(void* userData)
    {
        PassRecord& pass = *static_cast<PassRecord*>(userData);
        // In a replacement pass the sorting layer and order outrank the key, so layered objects
        // keep their order even across sub-shaders. Entries that compare equal stay in the order
        // they were added, because the sort is stable.
        if (pass.replacement)
            std::stable_sort(pass.entries.begin(), pass.entries.end(), [](const DepthEntry& a, const DepthEntry& b) {
                if (a.layering0 != b.layering0)
                    return a.layering0 < b.layering0;
                return a.key < b.key;
            });
        else
            std::stable_sort(pass.entries.begin(), pass.entries.end(), [](const DepthEntry& a, const DepthEntry& b) {
                // The key holds only some bits of each value, so different slots can share one;
                // the material index then decides, and after that the order of adding.
                if (a.key != b.key)
                    return a.key < b.key;
                return a.materialIndex < b.materialIndex;
            });
    }

    // A node in a static batch owns a run of the combined mesh's sub-meshes, and slots past its
    // end reuse the last one. With first sub-mesh 4, count 2 and slot 3, 4 + 3 = 7 is clamped to
    // 5. With count 0 there is no clamp.
    int SubMeshOf(const RenderNode& node, int slot)
    {
        int subMesh = int(node.staticBatchInfo.firstSubMesh) + slot;
        if (node.staticBatchInfo.subMeshCount != 0)
            subMesh = std::min(subMesh, int(node.staticBatchInfo.firstSubMesh) + int(node.staticBatchInfo.subMeshCount) - 1);
        return subMesh;
    }

    // Draws one range of entries as depth. Neighbouring entries gather in the batch renderer as
    // long as the state they need stays the same; a change flushes what is pending, then sets up
    // the new pass.
    void DepthPassJob(GfxDeviceAsyncCommand::ArgScratch* rawScratch, const GfxDeviceAsyncCommand::Arg* rawPass)
    {
        PassScratch& scratch = *static_cast<PassScratch*>(rawScratch);
        const PassRecord& pass = *static_cast<const PassRecord*>(rawPass);
        profiler_begin(&s_DepthJobMarker);
        GfxDevice& device = scratch.device != nullptr ? *scratch.device : *GetGfxDevice();
        ShaderPassContext& passContext = scratch.passContext;
        BatchRenderer renderer(*pass.nodes, pass.dynamicBatching, true, false);
        LODFadeCache lodFade(renderer);
        device.SetViewMatrix(pass.worldToCamera);
        // The shadow-caster passes are borrowed here to write camera depth. A bias left over from
        // shadow map rendering would shift that depth away from the surfaces, so it is zeroed
        // first.
        device.GetBuiltinParamValues().SetVectorParam(BuiltinShaderVectorParam(kLightShadowBiasVector), Vector4f(0, 0, 0, 0));
        // A hard-shadowed directional light: depth on, the others off, split
        // spheres with the stable projection.
        passContext.keywords.Enable(keywords::kShadowsDepth);
        passContext.keywords.Disable(keywords::kShadowsScreen);
        passContext.keywords.Disable(keywords::kShadowsCube);
        passContext.keywords.Disable(keywords::kShadowsSoft);
        if (pass.shadowProjection == 1)
            passContext.keywords.Enable(keywords::kShadowsSplitSpheres);
        else
            passContext.keywords.Disable(keywords::kShadowsSplitSpheres);

        DeviceRenderStateBlock block;
        // Only the blend part is overridden; depth, stencil and raster state still come from the
        // shader's pass.
        block.mask = DeviceRenderStateBlock::kBlend;
        block.blend = pass.noColorWrites;

        const SharedMaterialData* lastMaterial = nullptr;
        int lastPass = -1;
        // No real entry can equal this start value, since the packed word uses 17 bits at most.
        // The first drawn entry therefore always sets up its pass.
        uint32_t lastPacked = 0xFFFFFFFFu;
        const Shader* lastShader = nullptr;
        for (uint32_t e = scratch.first; e < scratch.first + scratch.count; ++e)
        {
            const DepthEntry& entry = pass.entries[e];
            const RenderNode& node = pass.nodes->GetNode(uint32_t(entry.nodeIndex));
            const SharedMaterialData* material = node.sharedMaterials[entry.materialIndex].sharedMaterialData;
            const int passIndex = ShadowCasterPassIndex(entry.shader, entry.subShaderIndex);
            if (material == nullptr || passIndex < 0)
                continue;
            // Sub-shader index in bits 0-14, flipped back faces in bit 15, LOD cross-fade in bit
            // 16. Sub-shader 2 with both flags gives 0x18002. The mask keeps the index from
            // running into the flags.
            uint32_t packed = uint32_t(entry.subShaderIndex) & 0x7FFFu;
            if ((node.transformType & 4u) != 0)
                packed |= 1u << 15;
            if (node.lodFadeKind == 2 || node.lodFadeKind == 3)
                packed |= 1u << 16;
            lodFade.ApplyValueOnly(node.lodFade, node.lodFadeKind);
            const CustomPropsAndHash& props = node.customProps;
            // Sorting only brings similar entries together; this exact comparison decides what may
            // share a batch. Key collisions can therefore cost extra batches but cannot merge
            // different materials.
            const bool same = material == lastMaterial && passIndex == lastPass && packed == lastPacked && entry.shader == lastShader &&
                              renderer.CanBatch(props, node.batchingFlags, props.hashWord >> 1) == kBatchBreakNone;
            if (!same)
            {
                // Pending instances were added under the previous pass, keywords and facing, so
                // they have to be drawn before any of these change.
                renderer.Flush(kBatchBreakMainLightOrInstancing);
                SetupLODFadeKeyword(passContext, (packed & (1u << 16)) != 0);
                device.SetBackfaceMode((packed & (1u << 15)) != 0);
                BatchRenderer::PassInfo info;
                info.pass = entry.shader->GetIntShader()->GetSubShader(entry.subShaderIndex).GetPass(passIndex);
                info.subShaderIndex = entry.subShaderIndex;
                info.passIndex = passIndex;
                renderer.ApplyShaderPass(passContext, *material, entry.shader, info, node.batchingFlags, false, false, nullptr,
                                         block.blend != nullptr ? &block : nullptr);
                lastMaterial = material;
                lastPass = passIndex;
                lastPacked = packed;
                lastShader = entry.shader;
            }
            renderer.Add(BatchInstanceData{uint32_t(entry.nodeIndex), SubMeshOf(node, entry.materialIndex)});
        }
        // Flushes happen only on a state change, so the last batch is still pending here and would
        // be lost without this call. The instancing keyword and facing are then put back, so that
        // this job's last entry does not influence later drawing.
        renderer.EndLoopFlush();
        Instancing::SetKeyword(passContext.keywords, Instancing::kKeywordNone);
        device.SetBackfaceMode(false);
        profiler_end(&s_DepthJobMarker);
    }

    // Draws one range of entries with every pass of the chosen sub-shader, one node at a time and
    // all passes of a node in a row. No shadow keywords are set and colour writes stay on, so the
    // shader's own output reaches the targets.
    void ReplacementPassJob(GfxDeviceAsyncCommand::ArgScratch* rawScratch, const GfxDeviceAsyncCommand::Arg* rawPass)
    {
        PassScratch& scratch = *static_cast<PassScratch*>(rawScratch);
        const PassRecord& pass = *static_cast<const PassRecord*>(rawPass);
        profiler_begin(&s_ReplacementJobMarker);
        GfxDevice& device = scratch.device != nullptr ? *scratch.device : *GetGfxDevice();
        ShaderPassContext& passContext = scratch.passContext;
        BatchRenderer renderer(*pass.nodes, pass.dynamicBatching, true, false);
        LODFadeCache lodFade(renderer);
        device.SetViewMatrix(pass.worldToCamera);
        for (uint32_t e = scratch.first; e < scratch.first + scratch.count; ++e)
        {
            const DepthEntry& entry = pass.entries[e];
            const RenderNode& node = pass.nodes->GetNode(uint32_t(entry.nodeIndex));
            const SharedMaterialData* material = node.sharedMaterials[entry.materialIndex].sharedMaterialData;
            const ZezadoDad::IntShader* tree = entry.shader->GetIntShader();
            if (material == nullptr || tree == nullptr || entry.subShaderIndex >= tree->GetSubShaderCount())
                continue;
            SetupLODFadeKeyword(passContext, node.lodFadeKind == 2 || node.lodFadeKind == 3);
            lodFade.ApplyValueOnly(node.lodFade, node.lodFadeKind);
            device.SetBackfaceMode((node.transformType & 4u) != 0);
            const ZezadoDad::SubShader& subShader = tree->GetSubShader(entry.subShaderIndex);
            for (int p = 0; p < subShader.GetPassCount(); ++p)
            {
                BatchRenderer::PassInfo info;
                info.pass = subShader.GetPass(p);
                info.subShaderIndex = entry.subShaderIndex;
                info.passIndex = p;
                renderer.RenderSingleWithPass(passContext, *material, entry.shader, info, uint32_t(entry.nodeIndex), SubMeshOf(node, entry.materialIndex),
                                              nullptr, false, kBatchBreakNone);
            }
        }
        Instancing::SetKeyword(passContext.keywords, Instancing::kKeywordNone);
        device.SetBackfaceMode(false);
        profiler_end(&s_ReplacementJobMarker);
    }

    // Sorts the entries, splits them among graphics jobs and submits those. With no device or no
    // entries nothing is scheduled, and the caller can release the record at once.
    void PerformRendering(PassRecord& pass, ShaderPassContext& passContext)
    {
        GfxDevice* device = GetGfxDevice();
        const size_t n = pass.entries.size();
        if (device == nullptr || n == 0)
            return;
        if (GetJobQueue() != nullptr)
            ScheduleJobInternal(pass.sortFence, &SortJob, &pass);
        else
            SortJob(&pass);
        // At most one job per started block of 256 entries, and no more than the device suggests.
        // If the device allows it, 700 entries make 700 / 256 + 1 = 3 jobs of 233, 233 and 234,
        // the last taking the remainder. There are never more jobs than entries, so no range is
        // empty.
        const int jobs = std::max(1, std::min(device->GetNumGraphicsJobs(n), int(n / 256 + 1)));
        const size_t per = n / size_t(jobs);
        // Room for 250 pointers where a pointer has 8 bytes; only a larger job count needs the
        // heap, and that array is freed below.
        constexpr int kStackScratches = 2000 / int(sizeof(void*));
        GfxDeviceAsyncCommand::ArgScratch* stack[kStackScratches];
        GfxDeviceAsyncCommand::ArgScratch** scratches = stack;
        if (jobs > kStackScratches)
            scratches = static_cast<GfxDeviceAsyncCommand::ArgScratch**>(ZELTO_MALLOC(kMemTempAlloc, sizeof(void*) * size_t(jobs)));
        for (int j = 0; j < jobs; ++j)
        {
            PassScratch* scratch = ZELTO_NEW(PassScratch, PassLabel())(PassLabel());
            scratch->passContext = passContext;
            scratch->first = uint32_t(size_t(j) * per);
            scratch->count = uint32_t(j == jobs - 1 ? n - size_t(j) * per : per);
            scratches[j] = scratch;
        }
        device->ExecuteAsync(jobs, pass.replacement ? &ReplacementPassJob : &DepthPassJob, scratches, &pass, pass.sortFence);
        // Gives up the creator's reference to each scratch after submission. The scratches must
        // not be touched from here on, as a job may already have finished with its own.
        for (int j = 0; j < jobs; ++j)
            device->ReleaseAsyncCommandHeader(scratches[j]);
        if (scratches != stack)
            ZELTO_FREE(kMemTempAlloc, scratches);
        // The sort job has only a bare pointer to the record and holds no reference. Without this
        // wait the caller could release the record while it is still being sorted.
        SyncFences(&pass.sortFence, 1);
    }

    // Makes the record with one reference owned by the caller, who must hand it to the finishing
    // step. The view matrix is taken from the camera that is current at this moment, or is the
    // identity if there is none, so the camera has to be set before a pass starts.
    PassRecord* CreatePass(SharedRendererScene& scene, bool replacement, bool dynamicBatching)
    {
        PassRecord* pass = ZELTO_NEW(PassRecord, PassLabel())(PassLabel());
        pass->scene = &scene;
        scene.AddRef();
        pass->nodes = &scene.GetRenderNodes();
        pass->replacement = replacement;
        pass->dynamicBatching = dynamicBatching;
        RenderManager* manager = GetRenderManagerPtr();
        Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
        pass->worldToCamera = camera != nullptr ? camera->GetWorldToCameraMatrix() : Matrix4x4f::identity;
        if (const QualitySettings* quality = GetQualitySettingsPtr())
            pass->shadowProjection = quality->GetCurrent().shadowProjection;
        if (!replacement)
        {
            // Colour writes off on the first target, everything else as the
            // shader's pass has it.
            if (GfxDevice* device = GetGfxDevice())
            {
                GfxBlendState state;
                state.renderTarget[0].writeMask = 0;
                pass->noColorWrites = device->CreateBlendState(state);
            }
        }
        return pass;
    }

    // Drops the creator's reference; the record's destructor in turn releases the scene. Without a
    // device no command can hold the record, so it is deleted directly.
    void Finish(PassRecord* pass)
    {
        if (GfxDevice* device = GetGfxDevice())
            device->ReleaseAsyncCommandHeader(pass);
        else
            ZELTO_DELETE(pass, PassLabel());
    }
}

// From the top: sub-shader 8 bits, static batch mesh 14, depth 10, material 8, first sub-mesh 8,
// mesh 16. Unbatched nodes get the highest batch value, 0x3FFF, and so generally follow the static
// batches of their sub-shader. Each field is masked or shifted to its width, so large values wrap
// instead of spilling into the next field.
uint64_t DepthPassSortKey(int subShaderIndex, const RenderNode& node, float depth, int32_t materialInstanceID)
{
    const uint64_t meshKey = node.staticBatchInfo.subMeshCount != 0 ? uint64_t(node.meshID & 0x3FFFu) : 0x3FFFu;
    // Keeps the sign, the exponent and one mantissa bit, which gives two buckets per power of two.
    // Depths -10 and -11 both give 772 and -12 gives 773, so for negative depths the ones closer
    // to zero come first, and within a bucket the material decides.
    const uint64_t depthBits = uint64_t(FloatBits(depth) >> 22);
    const uint64_t material = uint64_t((uint32_t(materialInstanceID) >> 1) & 0xFFu);
    return (uint64_t(uint32_t(subShaderIndex) & 0xFFu) << 56) | (meshKey << 42) | (depthBits << 32) | (material << 24) |
           (uint64_t(node.staticBatchInfo.firstSubMesh & 0xFFu) << 16) | uint64_t(node.meshID & 0xFFFFu);
}

// Depth for a chosen list of objects. Dynamic batching needs both the build setting and the
// caller's consent. The empty test comes before the record is made, so no scene reference is taken
// for nothing.
void RenderSceneDepthPass(const RenderObjectList& objects, SharedRendererScene& scene, const ShaderReplaceData& replaceData,
                          bool disableDynamicBatching, ShaderPassContext& passContext)
{
    if (objects.empty())
        return;
    PassRecord* pass = CreatePass(scene, false, DynamicBatchingSetting() && !disableDynamicBatching);
    PrepareFromList(*pass, objects, replaceData);
    PerformRendering(*pass, passContext);
    Finish(pass);
}

// Same pass over the whole node queue, for callers that have no object list; depths are then
// computed from the current camera.
void RenderSceneDepthPass(SharedRendererScene& scene, const ShaderReplaceData& replaceData, bool disableDynamicBatching, ShaderPassContext& passContext)
{
    if (scene.GetRenderNodes().GetNodeCount() == 0)
        return;
    PassRecord* pass = CreatePass(scene, false, DynamicBatchingSetting() && !disableDynamicBatching);
    PrepareFromQueue(*pass, replaceData);
    PerformRendering(*pass, passContext);
    Finish(pass);
}

// Objects whose material finds no matching sub-shader in the replacement shader are left out. If
// the data names no replacement shader, each material's own active sub-shader is drawn with all
// its passes.
void RenderSceneShaderReplacement(const RenderObjectList& objects, SharedRendererScene& scene, const ShaderReplaceData& replaceData,
                                  ShaderPassContext& passContext)
{
    if (objects.empty())
        return;
    PassRecord* pass = CreatePass(scene, true, DynamicBatchingSetting());
    PrepareFromList(*pass, objects, replaceData);
    PerformRendering(*pass, passContext);
    Finish(pass);
}

void RenderSceneShaderReplacement(const RenderObjectList& objects, SharedRendererScene& scene, Shader* replacementShader, const char* tagName,
                                  ShaderPassContext& passContext)
{
    ShaderReplaceData replaceData;
    replaceData.replacementShader = replacementShader;
    // A null or empty name leaves the tag default-constructed, and no tag ID is looked up.
    replaceData.replacementTag = tagName != nullptr && tagName[0] != '\0' ? shadertag::GetShaderTagID(tagName) : ShaderTagID();
    RenderSceneShaderReplacement(objects, scene, replaceData, passContext);
}

// Covers every node of the scene instead of a list, so nodes outside the camera's view are
// submitted too.
void RenderSceneShaderReplacement(SharedRendererScene& scene, Shader* replacementShader, const char* tagName, ShaderPassContext& passContext)
{
    if (scene.GetRenderNodes().GetNodeCount() == 0)
        return;
    ShaderReplaceData replaceData;
    replaceData.replacementShader = replacementShader;
    replaceData.replacementTag = tagName != nullptr && tagName[0] != '\0' ? shadertag::GetShaderTagID(tagName) : ShaderTagID();
    PassRecord* pass = CreatePass(scene, true, DynamicBatchingSetting());
    PrepareFromQueue(*pass, replaceData);
    PerformRendering(*pass, passContext);
    Finish(pass);
}
