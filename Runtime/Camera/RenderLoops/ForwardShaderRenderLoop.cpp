/*
 * Draws one camera's opaque or transparent object list with the light-mode passes of each object's
 * shader, on graphics jobs. DoForwardShaderRenderLoop prepares everything on the main thread: it
 * lights the objects, turns them into pass entries, finds the shadow receivers, sorts the entries,
 * draws the shadow maps and then splits the sorted list into consecutive ranges, one per
 * ForwardRenderLoopJob. The steps depend on this order, because pass collection needs the
 * per-object light results and the draw jobs need finished shadow maps. One
 * ForwardShaderRenderLoop carries the results between the steps; the draw jobs read it as const
 * and keep what they change in their own scratch. DoForwardShaderRenderLoop is reached through the
 * render loop function table, where the registrar at the end puts it at runtime start-up.
 */
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"

#include "Runtime/Camera/ReflectionProbes/ReflectionProbes.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/RenderLoops/BatchRenderer.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Shadows/CameraShadowCulling.h"
#include "Runtime/Camera/Shadows/ScreenSpaceShadows.h"
#include "Runtime/Camera/Shadows/ShadowMapRendering.h"
#include "Runtime/Camera/SharedRendererScene.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include <algorithm>
#include <cstring>

namespace
{
    // Indices for Shader::GetSubShaderIndexForRenderPath. CollectForwardPasses asks for the
    // forward slot first and turns to one of the two vertex slots, picked by whether the object is
    // lightmapped, when the forward slot gives -1 or the whole camera is vertex lit.
    constexpr int kForwardRenderPathSlot = 2;
    constexpr int kVertexRenderPathSlot = 0;
    constexpr int kVertexLightmappedRenderPathSlot = 1;

    // Marks "no block" in the two offsets of ForwardObjectLighting. Zero cannot serve, since it is
    // the offset of the first block in the array.
    constexpr uint32_t kNoLightsBlock = 0xFFFFFFFFu;

    // What an object is lit with: its spherical harmonics and coefficient
    // type, and the offset of its lights block when lights are active.
    struct ForwardObjectLighting
    {
        // Seven vectors as the shader reads them. ComputeLighting fills them from the ambient
        // constants or a computed probe, then overwrites them with the block's version when lights
        // are active and the object takes any harmonics.
        Vector4f sh[7];
        int32_t coefficientType = 0;
        // An offset into loop.lightBlocks, resolved with GetForwardLightsBlock at each use. It is
        // an offset and not a pointer because later objects add their blocks to the same array.
        uint32_t lightsOffset = kNoLightsBlock;
        uint32_t vertexListOffset = kNoLightsBlock;  // the VERTEX pass's light list
        ReflectionSample reflection;                  // its one or two reflection probes
    };

    // A node drawn from a static batch has a nonzero sub-mesh count there. Both sort orders put
    // such entries ahead of otherwise equal ones and compare them by batch instead of by shader.
    bool IsStaticBatched(const RenderNode& node) { return node.staticBatchInfo.subMeshCount != 0; }
    // Packs both lightmap indices into one word, static in the low half and dynamic in the high
    // half: static 3 with dynamic 0xFFFF gives 0xFFFF0003. Used as a sort field and as a
    // batch-breaking field, so objects sharing both maps end up next to each other and can share a
    // batch.
    uint32_t LightmapWord(const RenderNode& node) { return uint32_t(node.lightmapIndex) | (uint32_t(node.dynamicLightmapIndex) << 16); }
    int32_t ShaderID(const RenderObjectData& o) { return o.shader != nullptr ? o.shader->GetInstanceID() : 0; }
    // The sign and the top seven exponent bits of a float, which makes a coarse distance bucket
    // where each step covers a factor of four. For example 0.5 up to just under 2 gives 0x3F, and
    // 2 up to just under 8 gives 0x40. Within a bucket the opaque order is free to group by
    // lightmap, shader and batch.
    uint32_t TopByte(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits >> 24;
    }
    // Sorting-group words of renderers in no group all compare equal.
    uint32_t GroupKey(uint32_t word) { return std::min(word, 0xFFFFF000u); }

}

// ---- pass suitability and collection --------------------------------------------------------

bool IsPassSuitable(int currentRenderOptions, uint32_t passRequiredOptions, ShaderPassType type, bool lightmapped, bool vertexLitFallback,
                    bool hasAdditiveLights, const SharedMaterialData& material)
{
    // A soft-vegetation pass is dropped unless bit 0 of the current render options is set.
    if ((passRequiredOptions & ZezadoDad::Pass::kSoftVegetation) != 0 && (currentRenderOptions & 1) == 0)
        return false;
    // The two light-mode families never mix: an object that fell back to vertex lighting takes no
    // forward pass and a forward object takes no vertex pass. Passes of type kPassAlways are open
    // to both.
    if (vertexLitFallback)
    {
        if (type != kPassAlways && type != kPassVertex && type != kPassVertexLM)
            return false;
        // The two vertex-lit types exclude each other, so an object gets either the lightmapped or
        // the plain variant of the vertex pass and is not lit twice.
        if (type == kPassVertex && lightmapped)
            return false;
        if (type == kPassVertexLM && !lightmapped)
            return false;
    }
    else
    {
        if (type != kPassAlways && type != kPassForwardBase && type != kPassForwardAdd)
            return false;
        // The additive pass draws once per pixel light, so an object without pixel lights would
        // put an entry in the list that draws nothing.
        if (type == kPassForwardAdd && !hasAdditiveLights)
            return false;
    }
    // The material names its disabled passes by light-mode tag, so the pass type is turned into
    // its tag before comparing. One match rejects the pass.
    const ShaderTagID lightMode = shadertag::kPassLightModeTagNameIDs[type];
    for (const ShaderTagID disabled : material.disabledPasses)
        if (disabled == lightMode)
            return false;
    return true;
}

// Appends one entry per suitable pass and writes the chosen sub-shader back into the object, which
// the draw jobs later read. Objects without a shader, a valid node, a material in their slot or a
// usable sub-shader add nothing. `additiveLights` is indexed like `objects`; null means that no
// object has pixel lights.
void CollectForwardPasses(RenderObjectList& objects, const RenderNodeQueue& nodes, bool vertexLitPath, dynamic_array<ForwardRenderPassData>& out,
                          const uint8_t* additiveLights)
{
    const int renderOptions = GetCurrentRenderOptions();
    for (size_t i = 0; i < objects.size(); ++i)
    {
        RenderObjectData& object = objects[i];
        if (object.shader == nullptr || object.nodeIndex >= nodes.GetNodeCount())
            continue;
        const ZezadoDad::IntShader* shader = object.shader->GetIntShader();
        const RenderNode& node = nodes.GetNode(object.nodeIndex);
        if (shader == nullptr || node.sharedMaterials == nullptr || int(object.materialIndex) >= node.materialCount)
            continue;
        const SharedMaterialData* material = node.sharedMaterials[object.materialIndex].sharedMaterialData;
        if (material == nullptr)
            continue;
        // 0xFFFE and 0xFFFF are the two index values that count as having no static lightmap.
        // ComputeLighting uses the same test, and the two must agree or an object would be lit for
        // one kind of pass and drawn with another.
        const bool lightmapped = node.lightmapIndex < 0xFFFE;
        bool vertexLit = false;
        int subShader = object.subShaderIndex;
        // -1 means that the sub-shader has not been chosen yet; any other value is kept as it is,
        // unless the vertex-lit path replaces it below.
        if (subShader == -1)
            subShader = shader->GetSubShaderIndexForRenderPath(kForwardRenderPathSlot);
        // Reached for a vertex-lit camera, and also for a single object whose shader has no
        // forward sub-shader. A forward camera can therefore have vertex-lit objects in the same
        // list.
        if (vertexLitPath || subShader == -1)
        {
            subShader = shader->GetSubShaderIndexForRenderPath(lightmapped ? kVertexLightmappedRenderPathSlot : kVertexRenderPathSlot);
            vertexLit = true;
        }
        if (subShader < 0 || subShader >= shader->GetSubShaderCount())
            continue;
        // Stored so that the batch state and the pass setup in the jobs use the same sub-shader as
        // this collection. DoForwardShaderRenderLoop copies the objects into the loop after this
        // call for that reason.
        object.subShaderIndex = int16_t(subShader);
        const ZezadoDad::SubShader& sub = shader->GetSubShader(subShader);
        const bool additive = additiveLights != nullptr && additiveLights[i] != 0;
        // A first walk counts the suitable passes and stops at two, since all it has to settle is
        // whether the object is multi-pass. That must be known before the first entry is written,
        // because each entry of the object carries the flag.
        int suitable = 0;
        for (int p = 0; p < sub.GetPassCount() && suitable < 2; ++p)
        {
            const ZezadoDad::Pass* pass = sub.GetPass(p);
            if (IsPassSuitable(renderOptions, pass->GetOptions(), pass->GetLightMode(), lightmapped, vertexLit, additive, *material))
                ++suitable;
        }
        bool first = true;
        // The pass index has to fit the index bits of the pass word, so passes beyond the mask are
        // left out. A larger index would spill into the type bits.
        for (int p = 0; p < sub.GetPassCount() && p <= int(ForwardRenderPassData::kPassIndexMask); ++p)
        {
            ZezadoDad::Pass* pass = sub.GetPass(p);
            if (!IsPassSuitable(renderOptions, pass->GetOptions(), pass->GetLightMode(), lightmapped, vertexLit, additive, *material))
                continue;
            // The word holds the pass index in its low bits, the light mode above them and the
            // flags. PassIndex() and PassType() read it back in the sort and in the draw jobs, so
            // neither has to ask the shader again.
            uint32_t word = uint32_t(p) | (uint32_t(pass->GetLightMode()) << ForwardRenderPassData::kPassTypeShift);
            if (first)
                word |= ForwardRenderPassData::kFirstPass;
            if (suitable >= 2)
                word |= ForwardRenderPassData::kMultiPass;
            // One grab pass anywhere in the list makes the loop draw the whole list on a single
            // job, see StartRenderJobs.
            if (pass->GetType() == ZezadoDad::Pass::kGrab)
                word |= ForwardRenderPassData::kGrabPass;
            out.push_back(ForwardRenderPassData{pass, int32_t(i), word});
            first = false;
        }
    }
}

// ---- sorting ----------------------------------------------------------------------------------

namespace
{
    // The two orders as keys: each entry's fields, read once, packed into
    // five words that compare lexicographically in the orders' field
    // sequence (signed fields with their sign bit flipped, descending ones
    // inverted). Sorting the keys reads contiguous memory; the comparisons
    // chase every entry into its object and node again, which for a few
    // thousand entries costs several times the sort itself. Entries the
    // orders leave equivalent (two static-batch entries of one mesh part)
    // keep their list order: the entry's index is the last key.
    struct ForwardSortKey
    {
        // Compared from words[0] down, so a field placed in an earlier word, or higher within a
        // word, outranks whatever follows it.
        uint64_t words[5];
        // The entry's place in the unsorted list. As the last tie-break it makes every key
        // distinct, so std::sort, which does not keep the order of equal elements, still gives the
        // same result each time. SortForwardPasses also uses it to find the entry again.
        uint32_t entry;

        bool operator<(const ForwardSortKey& o) const
        {
            for (int i = 0; i < 5; ++i)
                if (words[i] != o.words[i])
                    return words[i] < o.words[i];
            return entry < o.entry;
        }
    };

    // Maps signed order onto unsigned order: -1 becomes 0x7FFFFFFF, 0 becomes 0x80000000 and 1
    // becomes 0x80000001. Without the flip, negative instance IDs would sort after the positive
    // ones.
    uint64_t SignFlipped(int32_t value) { return uint64_t(uint32_t(value) ^ 0x80000000u); }
    uint64_t QueueKey(int16_t queue) { return uint64_t(uint16_t(queue) ^ 0x8000u); }

    // A float's bits mapped so that unsigned order is the float's order;
    // both zeros compare equal as floats, so they share one key. (A NaN
    // depth, which no float comparison can place, gets a fixed place.)
    uint64_t DepthKey(float value)
    {
        // Replaces -0.0 with +0.0, which compare equal here but have different bits.
        if (value == 0.0f)
            value = 0.0f;
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        // Negative values are inverted whole, since a larger magnitude means a smaller number;
        // positive ones get the top bit so that they land above. Thus -2 gives 0x3FFFFFFF, -1
        // gives 0x407FFFFF, 0 gives 0x80000000 and 1 gives 0xBF800000, which is ascending.
        return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
    }

    // Static-batch entries order by their batch (key, mesh, first part) and
    // then all compare equal; the words after theirs stay zero.
    void StaticBatchWords(const RenderObjectData& o, const RenderNode& n, uint64_t& a, uint64_t& b)
    {
        // The batch key takes the high half, so parts of different batches never interleave;
        // within a batch, parts of the same mesh lie together and follow each other by first
        // sub-mesh.
        a = (uint64_t(o.batchKey) << 32) | SignFlipped(int32_t(n.meshID));
        b = n.staticBatchInfo.firstSubMesh;
    }

    // What both orders read of an entry before its own words.
    struct KeyFields
    {
        // References into the input, so a KeyFields is meant for use within one key computation
        // while the objects and nodes stay in place.
        const RenderObjectData& object;
        const RenderNode& node;
        bool first;   // the object's first pass
        bool batched; // drawn from a static batch
    };
    // Needs a valid object index and node index. CollectForwardPasses ensures both, because it
    // skips objects whose node lies outside the queue.
    KeyFields KeyFieldsOf(const ForwardSortInput& input, const ForwardRenderPassData& p)
    {
        const RenderObjectData& o = input.objects[p.objectIndex];
        const RenderNode& n = input.nodes->GetNode(o.nodeIndex);
        return {o, n, (p.passWord & ForwardRenderPassData::kFirstPass) != 0, IsStaticBatched(n)};
    }

    // Order of opaque entries: layer and order, queue, first passes before later ones, static
    // batches before the rest; then coarse distance, lightmaps, shader, batch key, pass,
    // instancing key and fine depth. State that is costly to change thus outranks exact depth.
    ForwardSortKey OpaqueKey(const ForwardSortInput& input, const ForwardRenderPassData& p, uint32_t entry)
    {
        const auto [o, n, first, batched] = KeyFieldsOf(input, p);
        ForwardSortKey key = {};
        key.entry = entry;
        // The layer word fills the high half; the queue sits in bits 16 to 31, with the first-pass
        // bit and the batched bit under it. A zero bit sorts first: in queue 2000 the low half is
        // 0x87D00000 for a batched first pass, 0x87D04000 for an unbatched first pass and
        // 0x87D0C000 for an unbatched later pass.
        key.words[0] = (uint64_t(o.layering.layerAndOrder) << 32) | (QueueKey(o.queue) << 16) | (uint64_t(first ? 0 : 1) << 15) |
                       (uint64_t(batched ? 0 : 1) << 14);
        // A static-batch entry stops here. Since the batched bit already separates the two kinds
        // within equal first words, words[1] of a batched entry is not compared with words[1] of
        // an unbatched one in a way that matters.
        if (batched)
        {
            StaticBatchWords(o, n, key.words[1], key.words[2]);
            return key;
        }
        // Without distance buckets the high half is zero for everyone, and entries group by
        // lightmaps straight away.
        key.words[1] = (uint64_t(input.distanceBuckets ? TopByte(o.sortDepth) : 0u) << 32) | LightmapWord(n);
        key.words[2] = (SignFlipped(ShaderID(o)) << 32) | o.batchKey;
        // The inverted instancing key sorts descending, so entries with larger keys come first and
        // equal keys stay together.
        key.words[3] = (uint64_t(p.PassIndex()) << 32) | uint32_t(~o.instancingKey);
        // The depth is inverted, so among entries alike in all earlier fields the larger sortDepth
        // comes first: 2.0 gives 0x3FFFFFFF and 1.0 gives 0x407FFFFF. The object index settles
        // equal depths.
        key.words[4] = (uint64_t(uint32_t(~DepthKey(o.sortDepth))) << 32) | SignFlipped(p.objectIndex);
        return key;
    }

    // For transparent entries depth comes right after layer and queue, ahead of any state field,
    // since blending depends on the draw order. State is compared among entries of equal depth and
    // sorting group.
    ForwardSortKey TransparentKey(const ForwardSortInput& input, const ForwardRenderPassData& p, uint32_t entry)
    {
        const auto [o, n, first, batched] = KeyFieldsOf(input, p);
        ForwardSortKey key = {};
        key.entry = entry;
        key.words[0] = (uint64_t(o.layering.layerAndOrder) << 32) | (QueueKey(o.queue) << 16);
        // Ascending, so the smaller sortDepth is drawn first. GroupKey caps the group word at
        // 0xFFFFF000, which gives the renderers outside a group one common value.
        key.words[1] = (DepthKey(o.sortDepth) << 32) | GroupKey(o.layering.sortingGroup);
        // The material slot takes the top 16 bits, followed by the first-pass and the batched bit.
        // The low 32 bits stay free for the lightmap word, which is added below for unbatched
        // entries.
        key.words[2] = (uint64_t(o.materialIndex) << 48) | (uint64_t(first ? 0 : 1) << 47) | (uint64_t(batched ? 0 : 1) << 46);
        if (batched)
        {
            StaticBatchWords(o, n, key.words[3], key.words[4]);
            return key;
        }
        key.words[2] |= LightmapWord(n);
        key.words[3] = (SignFlipped(ShaderID(o)) << 32) | o.batchKey;
        key.words[4] = (uint64_t(p.PassIndex()) << 32) | SignFlipped(p.objectIndex);
        return key;
    }
}

// Sorts in place by building a key per entry, sorting the keys and then gathering the entries in
// key order. It touches nothing but the passes and the read-only input, so it can run on a job or
// directly on the main thread.
void SortForwardPasses(ForwardRenderPassData* passes, size_t count, const ForwardSortInput& input, bool opaque)
{
    if (count < 2)
        return;
    // Scratch from the job allocator: the sort runs on a job each frame,
    // and frame maintenance rewinds it.
    dynamic_array<ForwardSortKey> keys(kMemTempJobAlloc);
    keys.resize_uninitialized(count);
    for (size_t i = 0; i < count; ++i)
        keys[i] = opaque ? OpaqueKey(input, passes[i], uint32_t(i)) : TransparentKey(input, passes[i], uint32_t(i));
    std::sort(keys.begin(), keys.end());
    // The entries are gathered from a copy; writing straight into `passes` would overwrite entries
    // that a later key still has to fetch.
    dynamic_array<ForwardRenderPassData> unsorted(kMemTempJobAlloc);
    unsorted.assign(passes, passes + count);
    for (size_t i = 0; i < count; ++i)
        passes[i] = unsorted[keys[i].entry];
}

// ---- the loop and its jobs ---------------------------------------------------------------------

namespace
{
    // One shadowed light of the loop: its receivers, the map drawn for it
    // (a depth map, or the screen-space shadow of a directional light) and
    // how it was had (the camera's cache, or a shadow-map job started here).
    struct ForwardShadowMap
    {
        // The light this entry belongs to, compared by address in FindForwardShadowMap. Null in
        // the main entry means that the list has no main shadow light.
        const ActiveLight* light = nullptr;
        // Set by SetupLightContext on a cache hit, otherwise by RenderLightShadowMaps. While it is
        // null the draw jobs treat the light as unshadowed.
        RenderTexture* texture = nullptr;
        Matrix4x4f worldToShadow = Matrix4x4f::identity;
        // Grows with every receiver the light reaches and is then given to PrepareShadowMaps. It
        // is not used when the map comes from the cache.
        MinMaxAABB receiverBounds;
        // At most one of `cached` and `job` is set. With neither, the light gets no map in this
        // loop.
        ShadowCachingData* cached = nullptr;
        ShadowMapJobHeader* job = nullptr;
        bool ownsTexture = false;  // no cache to keep it: released when the loop ends
    };

    // Everything the steps of one loop share. The main thread fills it and passes it to
    // ExecuteAsync, after which the draw jobs read it as const. The creator drops its own
    // reference at the end of DoForwardShaderRenderLoop, and the destructor then gives back the
    // context reference.
    struct ForwardShaderRenderLoop : GfxDeviceAsyncCommand::Arg
    {
        explicit ForwardShaderRenderLoop(MemLabelId label)
            : Arg(label), objects(label), lighting(label), passes(label), lightBlocks(label), additive(label), shadowReceivers(label),
              additionalShadows(label)
        {
        }
        ~ForwardShaderRenderLoop() override
        {
            if (context != nullptr)
                context->Release();
        }

        RenderLoopContext* context = nullptr;  // one reference held
        const RenderNodeQueue* nodes = nullptr;
        // A copy of the caller's list, taken once the sub-shaders are chosen, so the jobs do not
        // depend on how long the caller keeps its own.
        RenderObjectList objects;
        dynamic_array<ForwardObjectLighting> lighting;
        dynamic_array<ForwardRenderPassData> passes;
        ForwardLightsBlockArray lightBlocks;  // empty without active lights
        // Sized when there are active lights and empty otherwise. ComputeVertexLightLists relies
        // on the empty state to tell that there is nothing to look up.
        dynamic_array<uint8_t> additive;      // per object: has pixel lights
        LightProbeContext probes;
        ReflectionProbesContext reflections;
        // Tied to the sort when that runs on a job. The draw jobs depend on it, and the main
        // thread waits for it before letting go of the loop.
        JobFence sortFence;
        bool opaque = true;
        bool distanceBuckets = true;
        bool dynamicBatching = true;
        // Set if any entry carries kGrabPass; limits the draw to one job.
        bool grabPass = false;

        // Shadows (opaque list only; all empty when nothing casts shadows).
        dynamic_array<uint8_t> shadowReceivers;  // per object: receives within the shadow range
        const ActiveLight* mainShadowLight = nullptr;
        ForwardShadowMap mainShadow;
        dynamic_array<ForwardShadowMap> additionalShadows;
        int32_t shadowProjection = kShadowProjectionStableFit;
        // Filled once in RenderForwardShadowMaps and read by every SetLightShadowProps call, on
        // the main thread and in the jobs, so they must be set before the first map is drawn.
        float shadowDistanceOut = 0.0f;  // CalculateLightShadowCenterAndType's two outputs
        float shadowFadeDistanceOut = 0.0f;
        float cameraFar = 0.0f;
        bool shadowsDrawn = false;  // some shadow map is drawn this frame
        bool softShadows = false;
        // The lightmaps in force, taken with the loop on the main thread so
        // the jobs neither allocate nor read the settings.
        const LightmapTablesInForce lightmapTables;
    };

    // What one draw job owns: its range of the sorted list, its pass context and its place among
    // the projector nodes. The context reference is given back in ThreadedCleanup and the pointer
    // cleared, so a second cleanup would do nothing.
    struct ForwardShaderRenderLoopScratch : GfxDeviceAsyncCommand::ArgScratch
    {
        explicit ForwardShaderRenderLoopScratch(MemLabelId label) : ArgScratch(label) {}
        void ThreadedCleanup() override
        {
            if (context != nullptr)
                context->Release();
            context = nullptr;
        }

        ShaderPassContext passContext;
        RenderLoopContext* context = nullptr;  // one reference held until cleanup
        // The job draws the entries from `first` up to but not including `end`. The range can be
        // empty when the list has no entries but projectors still have to be drawn.
        uint32_t first = 0;
        uint32_t end = 0;
        bool last = false;
        // The projector nodes this job's range starts at: the next one to
        // consider and the render queue reached before the range.
        uint32_t nextProjector = 0;
        int currentQueue = 0;
        // Upper limit, itself excluded, of the projector queues that the last job still draws
        // after its entries.
        int endQueue = 0;
    };

    struct SortJobData
    {
        ForwardShaderRenderLoop* loop;
    };

    // Also called directly by DoForwardShaderRenderLoop for short lists. It reads loop.objects, so
    // the copy of the object list has to be in place before the job is scheduled.
    void SortJob(void* userData)
    {
        ForwardShaderRenderLoop& loop = *static_cast<ForwardShaderRenderLoop*>(userData);
        const ForwardSortInput input = {loop.objects.data(), loop.nodes, loop.distanceBuckets};
        SortForwardPasses(loop.passes.data(), loop.passes.size(), input, loop.opaque);
    }

    // What the draw loop compares between consecutive entries.
    struct ForwardShaderRenderState
    {
        const SharedMaterialData* material = nullptr;
        const Shader* shader = nullptr;
        const ZezadoDad::Pass* pass = nullptr;
        // Bits 0 to 14 hold the sub-shader, bit 15 the transform-type flag, bit 16 the LOD fade
        // keyword and bit 17 shadow receiving. The default has bits set above those, so it matches
        // no real entry: assigning a fresh state to `current` forces the next entry to apply its
        // pass again.
        uint32_t packed = 0xFFFFFFFFu;
        uint32_t lightmaps = 0xFFFFFFFFu;
        // The object's lights (main and vertex lights, with their fades):
        // objects lit alike batch together.
        uint64_t lightsKey = 0;

        bool operator!=(const ForwardShaderRenderState& o) const
        {
            return material != o.material || shader != o.shader || pass != o.pass || packed != o.packed || lightmaps != o.lightmaps ||
                   lightsKey != o.lightsKey;
        }
    };

    // What the base pass sets of a block: the main light, the vertex lights
    // and their fades (pointers and bits mixed into one word).
    uint64_t ForwardBaseLightsKey(const ForwardLightsBlock& block)
    {
        uint64_t key = reinterpret_cast<uintptr_t>(block.mainLight) * 0x9E3779B97F4A7C15ull;
        const ActiveLight* const* lights = block.GetLights();
        const float* occlusions = block.GetOcclusions();
        // Starts behind the pixel lights. Those are drawn by the additive pass one by one, so two
        // objects that differ in pixel lights alone can still share a base-pass batch.
        for (int i = block.pixelLightCount; i < block.TotalLightCount(); ++i)
        {
            uint32_t bits;
            std::memcpy(&bits, &occlusions[i], sizeof(bits));
            key = (key ^ reinterpret_cast<uintptr_t>(lights[i])) * 0x100000001B3ull ^ bits;
        }
        // The three fades are compared by their exact bits. An object that is just gaining or
        // losing a light has its own fade values and therefore breaks the batch.
        uint32_t fades[3];
        std::memcpy(&fades[0], &block.pixelToVertexFade, 4);
        std::memcpy(&fades[1], &block.lastVertexFade, 4);
        std::memcpy(&fades[2], &block.mainLightOcclusion, 4);
        for (uint32_t f : fades)
            key = (key ^ f) * 0x100000001B3ull;
        return key | 1u;  // never 0, the key of objects without lights
    }

    // The light vectors just written also travel with the next draw's
    // per-draw values, as every built-in a loop sets per object does, so a
    // device on another thread sees them.
    void QueueLightValues(BatchRenderer& renderer, bool vertexLights)
    {
        const BuiltinShaderParamValues& values = renderer.GetBuiltinValues();
        DynamicPropertySheet& sheet = renderer.GetPerDrawSheet();
        auto queue = [&](int slot) {
            sheet.SetVectorQueued(BuiltinVectorName(slot), values.GetVectorParam(BuiltinShaderVectorParam(slot)), ShaderPropertySheet::kSetNoSearch);
        };
        queue(kBuiltinVecWorldSpaceLightPos0);
        queue(kBuiltinVecLightColor0Forward);
        if (!vertexLights)
            return;
        // The loop runs over a consecutive run of vector slots that hold the positions and
        // attenuations of the vertex lights; the four colours follow from kBuiltinVecLightColor0
        // on.
        for (int slot = kBuiltinVec4LightPosX0; slot <= kBuiltinVec4LightAtten0; ++slot)
            queue(slot);
        for (int i = 0; i < 4; ++i)
            queue(kBuiltinVecLightColor0 + i);
    }

    // The eight-light arrays of the vertex-lit pass, likewise.
    void QueueVertexListValues(BatchRenderer& renderer)
    {
        const BuiltinShaderParamValues& values = renderer.GetBuiltinValues();
        DynamicPropertySheet& sheet = renderer.GetPerDrawSheet();
        for (int slot = kBuiltinVecLightColor0; slot <= kBuiltinVecVertexLightParams; ++slot)
            sheet.SetVectorQueued(BuiltinVectorName(slot), values.GetVectorParam(BuiltinShaderVectorParam(slot)), ShaderPropertySheet::kSetNoSearch);
    }

    // Unlike ForwardBaseLightsKey this covers the whole list from index 0, because the vertex-lit
    // pass takes all its lights from this one block. Lights are mixed in list order, so the same
    // lights in another order give another key.
    uint64_t VertexListKey(const ForwardLightsBlock& block)
    {
        uint64_t key = 0xA5A5A5A5u;
        const ActiveLight* const* lights = block.GetLights();
        const float* occlusions = block.GetOcclusions();
        for (int i = 0; i < block.TotalLightCount(); ++i)
        {
            uint32_t bits;
            std::memcpy(&bits, &occlusions[i], sizeof(bits));
            key = (key ^ reinterpret_cast<uintptr_t>(lights[i])) * 0x100000001B3ull ^ bits;
        }
        return key | 1u;
    }

    // ---- shadows in the draw jobs -----------------------------------------------------------

    constexpr uint32_t kReceivesShadowsBit = 1u << 17;
    // Slots in the built-in parameter tables. kBuiltinVecShadowOffsets0 is the first of four, 48
    // to 51, which SetLightShadowProps addresses by adding 0 to 3.
    constexpr int kBuiltinVecLightPositionRange = 42;
    constexpr int kBuiltinVecLightProjectionParams = 43;
    constexpr int kBuiltinVecLightmapFade = 45;
    constexpr int kBuiltinVecShadowOffsets0 = 48;
    constexpr int kBuiltinVecLightShadowData = 52;
    constexpr int kBuiltinVecShadowFadeCenterAndType = 62;
    constexpr int kBuiltinMatWorldToShadow0 = 6;

    // The name is built on first use. C++ initialises a local static once even if several draw
    // jobs arrive here at the same moment, and the later ones wait for it.
    const ZezadoDad::FastPropertyName& ShadowMapTextureName()
    {
        static const ZezadoDad::FastPropertyName name("_ShadowMapTexture");
        return name;
    }
    const ZezadoDad::FastPropertyName& WorldToShadow0Name()
    {
        static const ZezadoDad::FastPropertyName name("zelto_WorldToShadow0");
        return name;
    }

    // The loop's map of `light` (the main one first), or null.
    const ForwardShadowMap* FindForwardShadowMap(const ForwardShaderRenderLoop& loop, const ActiveLight* light)
    {
        // Tested first because mainShadow.light is null when there is no main shadow light; a null
        // light would otherwise match that entry.
        if (light == nullptr)
            return nullptr;
        // The returned pointer leads into the loop itself. It stays good during the draw, since
        // entries are added to additionalShadows in CollectShadowReceivers alone, before any job
        // starts.
        if (loop.mainShadow.light == light)
            return &loop.mainShadow;
        for (const ForwardShadowMap& map : loop.additionalShadows)
            if (map.light == light)
                return &map;
        return nullptr;
    }

    // The light's shadow parameters: world-to-shadow matrix, the map, a
    // point light's range and depth projection, the fade and the sample
    // offsets. With `perDraw` (a draw job) the values also travel with the
    // next draw, and the map is bound per draw. False without a map.
    bool SetLightShadowProps(const ForwardShaderRenderLoop& loop, const ActiveLight& light, RenderTexture* texture,
                             const Matrix4x4f& worldToShadow, BuiltinShaderParamValues& values, DynamicPropertySheet* perDraw)
    {
        if (texture == nullptr || light.light == nullptr)
            return false;
        const SharedLightData& shared = *light.light;
        // The first matrix alone goes in here. The further cascades of a directional light are set
        // in CollectShadows with SetCascadedShadowShaderParams.
        values.SetMatrixParam(BuiltinShaderMatrixParam(kBuiltinMatWorldToShadow0), worldToShadow);
        if (shared.m_Type == kLightPoint)
        {
            // The projection reaches one per cent past the light's range, and the near plane is
            // the light's own but at least the smaller of one per cent of the range and 0.1. Range
            // 10 with near plane 0.2 gives far 10.1 and near 0.2.
            const float range = shared.m_Range;
            const float far = range * 1.01f;
            const float near = std::max(shared.m_Shadows.m_NearPlane, std::min(range * 0.01f, 0.1f));
            const Vector3f position = shared.GetWorldPosition();
            // The inverse range goes into w; a range of zero gives 0 instead of a division by
            // zero.
            values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightPositionRange),
                                  Vector4f(position.x, position.y, position.z, range > 0.0f ? 1.0f / range : 0.0f));
            // The first two numbers turn a distance d into depth as y/d - x, running from 0 at
            // near to 1 at far. With near 0.2 and far 10.1, x is about -1.0202 and y about
            // -0.2040, so d = 0.2 gives 0 and d = 10.1 gives 1.
            values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightProjectionParams),
                                  Vector4f(far / (near - far), far * near / (near - far), shared.m_Shadows.m_Bias, 0.97f));
        }
        const Vector4f fade = CalculateLightShadowFade(loop.cameraFar, shared.m_Shadows.m_Strength, loop.shadowDistanceOut, loop.shadowFadeDistanceOut);
        values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapFade), fade);
        values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightShadowData), fade);
        // Half a texel in each direction, so the four offsets address the corners around a sample
        // point: a map 1024 wide gives x of about 0.000488. A size of zero gives offsets of zero.
        const float x = texture->GetDataWidth() > 0 ? 0.5f / float(texture->GetDataWidth()) : 0.0f;
        const float y = texture->GetDataHeight() > 0 ? 0.5f / float(texture->GetDataHeight()) : 0.0f;
        const Vector4f offsets[4] = {Vector4f(-x, -y, 0, 0), Vector4f(x, -y, 0, 0), Vector4f(-x, y, 0, 0), Vector4f(x, y, 0, 0)};
        for (int i = 0; i < 4; ++i)
            values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecShadowOffsets0 + i), offsets[i]);
        // Null when CollectShadows calls this on the main thread, where the values go straight to
        // the device. A draw job passes its batch renderer's per-draw sheet, so that the values
        // stay with the draw they were set for.
        if (perDraw != nullptr)
        {
            perDraw->SetTexture(ZezadoDad::FastTexturePropertyName(ShadowMapTextureName()), texture);
            perDraw->SetMatrix(WorldToShadow0Name(), worldToShadow, ShaderPropertySheet::kSetNoSearch);
            // The slots for a point light are queued for other light types too, with whatever they
            // held before. kBuiltinVecShadowFadeCenterAndType is not set here, just passed along;
            // RenderForwardShadowMaps computes it for the frame.
            for (int slot : {kBuiltinVecLightPositionRange, kBuiltinVecLightProjectionParams, kBuiltinVecLightmapFade, kBuiltinVecShadowOffsets0,
                             kBuiltinVecShadowOffsets0 + 1, kBuiltinVecShadowOffsets0 + 2, kBuiltinVecShadowOffsets0 + 3,
                             kBuiltinVecLightShadowData, kBuiltinVecShadowFadeCenterAndType})
                perDraw->SetVectorQueued(BuiltinVectorName(slot), values.GetVectorParam(BuiltinShaderVectorParam(slot)),
                                         ShaderPropertySheet::kSetNoSearch);
        }
        return true;
    }

    // Shadow state of one light for the next draw: its parameters and
    // keywords, or the no-shadow keywords when it has no map.
    void ApplyShadowLight(const ForwardShaderRenderLoop& loop, const ForwardShadowMap& map, bool screenSpace, BatchRenderer& renderer,
                          ShaderPassContext& passContext, bool& keywordsOn)
    {
        // `keywordsOn` tells the caller whether shadow keywords are in force after the call, so
        // that the next unshadowed draw knows that it has to switch them off.
        if (map.light != nullptr &&
            SetLightShadowProps(loop, *map.light, map.texture, map.worldToShadow, renderer.GetBuiltinValues(), &renderer.GetPerDrawSheet()))
        {
            const SharedLightData& shared = *map.light->light;
            SetShadowsKeywords(passContext, shared.m_Type, shared.m_Shadows.m_Type, loop.shadowProjection, screenSpace, loop.softShadows);
            keywordsOn = true;
            return;
        }
        SetNoShadowsKeywords(passContext);
        keywordsOn = false;
    }

    // The "FORWARDADD" pass of one object, once per pixel light. The last
    // pixel light is the one faded towards the vertex lights.
    void DrawForwardAddLights(const ForwardShaderRenderLoop& loop, BatchRenderer& renderer, ShaderPassContext& passContext,
                              const SharedMaterialData& material, const RenderObjectData& object, const RenderNode& node,
                              const ForwardRenderPassData& entry, const ForwardLightsBlock& lights, LightmapSTCache& lightmapCache,
                              LODFadeCache& lodFadeCache, const TextureRef& noTexture, bool receivesShadows, bool& shadowKeywordsOn)
    {
        const ActiveLight* const* pixel = lights.GetLights();
        const float* occlusions = lights.GetOcclusions();
        for (int k = 0; k < lights.pixelLightCount; ++k)
        {
            // The strength is the light's occlusion for this object times the light's own fade.
            // With occlusion 1, fade 0.8 and a pixelToVertexFade of 0.5, the last pixel light
            // draws at 0.4, while an earlier one with the same values draws at 0.8.
            float fade = occlusions[k] * pixel[k]->fade;
            if (k == lights.pixelLightCount - 1)
                fade *= lights.pixelToVertexFade;
            SetupForwardAddLight(*pixel[k]->light, fade, renderer.GetBuiltinValues(), passContext, nullptr, pixel[k]->cookie, noTexture,
                                 noTexture);
            QueueLightValues(renderer, false);
            // The map is looked up when the object receives shadows and the cull gave the light a
            // shadow index. A light without an entry or texture still draws, just without shadows.
            const ForwardShadowMap* map = receivesShadows && pixel[k]->shadowedLightIndex >= 0 ? FindForwardShadowMap(loop, pixel[k]) : nullptr;
            // A directional light's shadow is read as a screen-space texture, other lights' from
            // the depth map, and the keywords must match the texture that was bound.
            if (map != nullptr && map->texture != nullptr)
                ApplyShadowLight(loop, *map, pixel[k]->lightType == kLightDirectional, renderer, passContext, shadowKeywordsOn);
            else if (shadowKeywordsOn)
            {
                SetNoShadowsKeywords(passContext);
                shadowKeywordsOn = false;
            }
            // Applied again for each light, since every light is a draw of its own with its own
            // per-draw values.
            lightmapCache.Apply(node);
            lodFadeCache.ApplyValueOnly(node.lodFade, node.lodFadeKind);
            SetupLODFadeKeyword(passContext, node.lodFadeKind == 2 || node.lodFadeKind == 3);
            BatchRenderer::PassInfo info;
            info.pass = entry.pass;
            info.subShaderIndex = object.subShaderIndex;
            info.passIndex = entry.PassIndex();
            renderer.ApplyShaderPass(passContext, material, object.shader, info, node.batchingFlags, true, false, nullptr, nullptr);
            renderer.Add(BatchInstanceData{object.nodeIndex, int32_t(object.subMeshIndex)});
            // Flushed right after the single instance is added: the next light overwrites the same
            // built-in values, and a waiting batch would be drawn with them.
            renderer.Flush(kBatchBreakMainLightOrInstancing);
        }
    }

    // The projector nodes of the queue: drawn between the objects, once the
    // sorted list passes each one's render queue.
    struct ProjectorNodes
    {
        explicit ProjectorNodes(const RenderNodeQueue& queue)
            : nodes(queue), first(queue.GetFirstExtraNode()), end(queue.GetFirstExtraNode() + queue.GetExtraNodeCount())
        {
            // A range that reaches past the node count is treated as no projectors at all, so
            // QueueOf and RunProjectors cannot read beyond the queue.
            if (end > queue.GetNodeCount())
                first = end = 0;
        }
        bool Empty() const { return first == end; }
        int QueueOf(uint32_t index) const { return GetProjectorNodeQueue(nodes.GetNode(index)); }

        const RenderNodeQueue& nodes;
        uint32_t first;
        uint32_t end;
    };

    // Runs the projector nodes from `next` on while their queue is not above
    // `queue` (or, with `below`, is below it); returns the next one left.
    uint32_t RunProjectors(const ProjectorNodes& projectors, uint32_t next, int queue, bool below, ShaderPassContext& passContext,
                           BatchRenderer& renderer, ForwardShaderRenderState& current)
    {
        // Stops at the first node above the limit, so it counts on the projector nodes being in
        // ascending queue order. With queues 2000, 2500 and 3000 and a limit of 2500, the first
        // two are drawn and the index of the third is returned; with `below` and a limit of 2501
        // the result is the same.
        for (; next < projectors.end; ++next)
        {
            const int at = projectors.QueueOf(next);
            if (below ? at >= queue : at > queue)
                break;
            // Extra nodes of another kind are stepped over, so they do not hold up the projectors
            // behind them.
            if (projectors.nodes.GetNode(next).nodeKind != kProjectorNodeKind)
                continue;
            // The batch gathered so far comes earlier in the order and must reach the device
            // before the projector draws.
            renderer.Flush(kBatchBreakMainLightOrInstancing);
            // The projector sets its own passes: nothing of the batch state
            // survives it.
            Instancing::SetKeyword(passContext.keywords, Instancing::kKeywordNone);
            // Makes the next entry differ from the current state, so that it applies its own pass
            // again after the projector changed it.
            current = ForwardShaderRenderState();
            Projector_Render(projectors.nodes, next, passContext);
        }
        return next;
    }

    // Draws one range of the sorted list. Each entry's state is compared with that of the open
    // batch; a difference flushes the batch and applies the new pass, while a match just adds
    // another instance. Additive entries and projectors interrupt the batching. Several of these
    // can run over the same loop, so it may write to its scratch but not to the loop.
    void ForwardRenderLoopJob(GfxDeviceAsyncCommand::ArgScratch* rawScratch, const GfxDeviceAsyncCommand::Arg* rawLoop)
    {
        ForwardShaderRenderLoopScratch& scratch = *static_cast<ForwardShaderRenderLoopScratch*>(rawScratch);
        const ForwardShaderRenderLoop& loop = *static_cast<const ForwardShaderRenderLoop*>(rawLoop);
        const RenderNodeQueue& nodes = *loop.nodes;
        ShaderPassContext& passContext = scratch.passContext;
        // A job may be handed its own device; without one it draws on the global device.
        GfxDevice& device = scratch.device != nullptr ? *scratch.device : *GetGfxDevice();

        BatchRenderer renderer(nodes, loop.dynamicBatching, true, false);
        SHConstantCache shCache(renderer, passContext);
        ReflectionProbeCache reflectionCache(renderer);
        LightmapSTCache lightmapCache(renderer);
        LODFadeCache lodFadeCache(renderer);
        ForwardShaderRenderState current;
        // Starts false because RenderForwardShadowMaps leaves the pass context with the no-shadow
        // keywords whenever it drew maps, and the job began with a copy of that context.
        bool shadowKeywordsOn = false;

        // The constants of a default-constructed probe, given to passes other than the forward
        // base pass so that harmonics from an earlier object do not carry over into them.
        Vector4f black[7];
        SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(SphericalHarmonicsL2(), black);
        const TextureRef noTexture;

        const ProjectorNodes projectors(nodes);
        uint32_t nextProjector = std::max(scratch.nextProjector, projectors.first);
        int currentQueue = scratch.currentQueue;
        // Skips projectors below the starting queue. For the transparent list, which starts at
        // 2501, those are the ones the opaque list covers.
        while (nextProjector < projectors.end && projectors.QueueOf(nextProjector) < currentQueue)
            ++nextProjector;

        const LightmapTablesInForce& lightmapTables = loop.lightmapTables;
        for (uint32_t e = scratch.first; e < scratch.end; ++e)
        {
            const ForwardRenderPassData& entry = loop.passes[e];
            const RenderObjectData& object = loop.objects[size_t(entry.objectIndex)];
            // `currentQueue` can rise but not fall. Entries sort by layer before queue, so a later
            // layer may step back to a lower queue; that must not bring projectors up again. With
            // objects in queues 2000 and 2450 and a projector in 2100, the projector draws just
            // before the first object of 2450.
            if (!projectors.Empty() && object.queue > currentQueue)
            {
                nextProjector = RunProjectors(projectors, nextProjector, object.queue, false, passContext, renderer, current);
                currentQueue = object.queue;
            }
            const RenderNode& node = nodes.GetNode(object.nodeIndex);
            // Needs no checks here: CollectForwardPasses made an entry only where the node, the
            // slot and the material data exist.
            const SharedMaterialData* material = node.sharedMaterials[object.materialIndex].sharedMaterialData;
            const ShaderPassType type = entry.PassType();

            ForwardShaderRenderState next;
            next.material = material;
            next.shader = object.shader;
            next.pass = entry.pass;
            // The mask keeps the sub-shader clear of the flag bits above it. The index is not
            // negative, since collection left out objects without a valid one.
            next.packed = uint32_t(object.subShaderIndex) & 0x7FFFu;
            if ((node.transformType & 4u) != 0)
                next.packed |= 1u << 15;
            if (node.lodFadeKind == 2 || node.lodFadeKind == 3)
                next.packed |= 1u << 16;
            // shadowsDrawn has to be tested first, because shadowReceivers is empty in a loop
            // without shadows. With the bit in the state, receivers and non-receivers do not share
            // a batch, as they need different keywords.
            if (loop.shadowsDrawn && loop.shadowReceivers[size_t(entry.objectIndex)] != 0)
                next.packed |= kReceivesShadowsBit;
            next.lightmaps = LightmapWord(node);
            const ForwardObjectLighting& lighting = loop.lighting[size_t(entry.objectIndex)];
            const ForwardLightsBlock* lights =
                lighting.lightsOffset != kNoLightsBlock ? &GetForwardLightsBlock(loop.lightBlocks, lighting.lightsOffset) : nullptr;
            // Set for the base pass and, below, for the vertex pass. Entries of other types keep
            // key 0, so lights do not split their batches.
            if (lights != nullptr && type == kPassForwardBase)
                next.lightsKey = ForwardBaseLightsKey(*lights);
            const ForwardLightsBlock* vertexList = type == kPassVertex && lighting.vertexListOffset != kNoLightsBlock
                ? &GetForwardLightsBlock(loop.lightBlocks, lighting.vertexListOffset)
                : nullptr;
            if (vertexList != nullptr)
                next.lightsKey = VertexListKey(*vertexList);

            if (type == kPassForwardAdd)
            {
                // One additive draw per pixel light, each alone.
                renderer.Flush(kBatchBreakMainLightOrInstancing);
                // The additive draws applied passes of their own, so the state of the earlier
                // batch no longer holds for the next entry.
                current = ForwardShaderRenderState();
                if (lights != nullptr)
                    DrawForwardAddLights(loop, renderer, passContext, *material, object, node, entry, *lights, lightmapCache, lodFadeCache,
                                         noTexture, (next.packed & kReceivesShadowsBit) != 0, shadowKeywordsOn);
                continue;
            }

            const CustomPropsAndHash& props = node.customProps;
            // Equal state is not enough: the batch renderer can also refuse because of the
            // object's custom properties or batching key. Either reason starts a new batch.
            const bool changed = next != current || renderer.CanBatch(props, node.batchingFlags, node.batchingKey) != kBatchBreakNone;
            if (changed)
            {
                // The flush has to come before the keywords and lights of the new entry are set,
                // since the waiting instances belong to the old state.
                renderer.Flush(kBatchBreakMainLightOrInstancing);
                current = next;
                SetupLODFadeKeyword(passContext, (next.packed & (1u << 16)) != 0);
            }
            lightmapCache.Apply(node);
            if (type == kPassVertexLM)
                lightmapCache.ApplyLegacyVertexLitMatrix(node);
            lodFadeCache.ApplyValueOnly(node.lodFade, node.lodFadeKind);

            // Harmonics reach the base pass alone. Sending the fixed black set elsewhere also
            // gives neighbouring objects of those passes equal values.
            if (type == kPassForwardBase)
                shCache.Apply(lighting.sh, lighting.coefficientType != 0);
            else
                shCache.Apply(black, false);

            reflectionCache.Apply(lighting.reflection);

            // Lights, shadow, lightmaps and the pass are set just once per batch. That is correct
            // because everything they depend on is part of the compared state.
            if (changed)
            {
                if (type == kPassVertex)
                {
                    // The vertex-lit pass lights itself from up to eight
                    // lights; without a list it gets none.
                    if (vertexList != nullptr)
                        SetupVertexLights(*vertexList, renderer.GetBuiltinValues(), passContext);
                    else
                        SetupVertexLightShaderParams(0, nullptr, renderer.GetBuiltinValues(), passContext);
                    QueueVertexListValues(renderer);
                }
                if (type == kPassForwardBase)
                {
                    if (lights != nullptr)
                    {
                        SetupForwardBaseLights(*lights, renderer.GetBuiltinValues(), passContext, nullptr, noTexture, noTexture);
                        QueueLightValues(renderer, true);
                    }
                    else
                        passContext.keywords.Disable(keywords::kVertexLightOn);
                    // The main light's shadow: the collected screen-space
                    // shadow of the main shadow light, else the map of a
                    // shadowed light drawn for it.
                    bool applied = false;
                    if ((next.packed & kReceivesShadowsBit) != 0 && lights != nullptr && lights->mainLight != nullptr)
                    {
                        const ForwardShadowMap* map = FindForwardShadowMap(loop, lights->mainLight);
                        if (map != nullptr && map->texture != nullptr)
                        {
                            const bool screenSpace = map == &loop.mainShadow || lights->mainLight->lightType == kLightDirectional;
                            ApplyShadowLight(loop, *map, screenSpace, renderer, passContext, shadowKeywordsOn);
                            applied = true;
                        }
                    }
                    // Switches off keywords that an earlier shadowed batch left on; without this
                    // an unshadowed object would pick a shader variant that samples a shadow map.
                    if (!applied && shadowKeywordsOn)
                    {
                        SetNoShadowsKeywords(passContext);
                        shadowKeywordsOn = false;
                    }
                }
                // Both indices are part of the state through LightmapWord, so one lightmap binding
                // fits the whole batch.
                LightmapIndices indices;
                indices.staticIndex = node.lightmapIndex;
                indices.dynamicIndex = node.dynamicLightmapIndex;
                SetupObjectLightmaps(lightmapTables.Get(), indices, passContext, false);
                BatchRenderer::PassInfo info;
                info.pass = entry.pass;
                info.subShaderIndex = object.subShaderIndex;
                info.passIndex = entry.PassIndex();
                renderer.ApplyShaderPass(passContext, *material, object.shader, info, node.batchingFlags,
                                         (entry.passWord & ForwardRenderPassData::kMultiPass) != 0, false, nullptr, nullptr);
            }
            // Reached by changed and unchanged entries alike: the first instance opens the batch
            // whose pass was just applied, and the following ones join it.
            renderer.Add(BatchInstanceData{object.nodeIndex, int32_t(object.subMeshIndex)});
        }
        renderer.EndLoopFlush();
        Instancing::SetKeyword(passContext.keywords, Instancing::kKeywordNone);
        device.SetBackfaceMode(false);
        // Done before the trailing projectors, which draw with this same pass context and should
        // not inherit an object's shadow keywords.
        if (shadowKeywordsOn)
            SetNoShadowsKeywords(passContext);
        // The last job draws the projectors of the queues after the list's
        // last object, up to the end of this list's queues.
        if (scratch.last && !projectors.Empty())
        {
            RunProjectors(projectors, nextProjector, scratch.endQueue, true, passContext, renderer, current);
            renderer.EndLoopFlush();
        }
    }

    // What each job's range starts at among the projector nodes, as one job
    // walking the sorted list would reach it.
    void AssignProjectorQueues(const ForwardShaderRenderLoop& loop, GfxDeviceAsyncCommand::ArgScratch* const* scratches, int count)
    {
        // Replays the projector handling of ForwardRenderLoopJob without drawing. Needs the list
        // already sorted and at least one scratch, with the ranges in ascending order.
        const ProjectorNodes projectors(*loop.nodes);
        uint32_t next = projectors.first;
        int queue = static_cast<ForwardShaderRenderLoopScratch*>(scratches[0])->currentQueue;
        int job = 0;
        for (uint32_t e = 0; e < uint32_t(loop.passes.size()) && job < count; ++e)
        {
            ForwardShaderRenderLoopScratch& scratch = *static_cast<ForwardShaderRenderLoopScratch*>(scratches[job]);
            // The position is noted before this entry's own queue is considered, because the job
            // that starts here handles that step itself. Say 300 entries split at 256, queue 2450
            // beginning at entry 200 and a projector in 2100: job 0 draws the projector, and job 1
            // starts behind it with queue 2450. Were 2450 to begin at 256, job 1 would draw it.
            if (e == scratch.first)
            {
                scratch.nextProjector = next;
                scratch.currentQueue = queue;
                ++job;
            }
            const int at = loop.objects[size_t(loop.passes[e].objectIndex)].queue;
            if (at > queue)
            {
                while (next < projectors.end && projectors.QueueOf(next) <= at)
                    ++next;
                queue = at;
            }
        }
    }

    // All parts of the loop and its scratches come from the same job allocator label.
    MemLabelId LoopLabel() { return kMemTempJobAlloc; }

    // The lighting inputs of every object: spherical harmonics by its
    // coefficient type (ambient, probes, or none); with active lights also
    // its lights block, whose SH (with the lights folded in) replaces the
    // plain one.
    void ComputeLighting(ForwardShaderRenderLoop& loop, const RenderObjectList& objects, CullResults& results)
    {
        loop.lighting.resize_initialized(objects.size(), ForwardObjectLighting());
        // Without shadow cull data the list is treated as having no active lights: no light blocks
        // are built, and the objects keep their plain harmonics.
        const bool culledLights = results.GetShadowCullData() != nullptr;
        const ActiveLights* active = culledLights ? &results.GetActiveLights() : nullptr;
        const bool lit = active != nullptr && !active->lights.empty();
        const PerObjectLightCullingOutput* lists = lit ? &results.GetPerObjectLights(*loop.nodes) : nullptr;
        // Sizing this array is what tells the later steps that lights are active.
        if (lit)
            loop.additive.resize_initialized(objects.size(), uint8_t(0));
        // Reflection probes: each object's pick among the registered probes,
        // or the default reflection without any.
        const ReflectionProbes* reflectionManager = GetReflectionProbes();
        const ActiveReflectionProbes& activeProbes = results.GetActiveReflectionProbes();
        // With no active probes the per-object lists are not asked for, and each object takes the
        // default sample read below.
        const PerObjectLightCullingOutput* probeLists = activeProbes.empty() ? nullptr : &results.GetPerObjectReflectionProbes(*loop.nodes);
        if (reflectionManager != nullptr)
        {
            // The default sample is read once under the lock and kept in the loop, so objects
            // without probes need no lock of their own.
            Mutex::AutoLock lock(reflectionManager->GetContext().mutex);
            loop.reflections.defaultSample = reflectionManager->GetContext().defaultSample;
        }
        FindForwardLightsParams params;
        params.probes = &loop.probes;
        const QualitySettings* quality = GetQualitySettingsPtr();
        // The number of lights per object that get an additive draw each; 4 when there are no
        // quality settings.
        params.maxPixelLights = quality != nullptr ? quality->GetCurrent().pixelLightCount : 4;
        for (size_t i = 0; i < objects.size(); ++i)
        {
            // The object keeps its default lighting, with no lights block. CollectForwardPasses
            // applies the same node test, so such an object is not drawn.
            if (objects[i].nodeIndex >= loop.nodes->GetNodeCount())
                continue;
            const RenderNode& node = loop.nodes->GetNode(objects[i].nodeIndex);
            ForwardObjectLighting& lighting = loop.lighting[i];
            if (probeLists != nullptr)
            {
                uint32_t probeCount = 0;
                const uint32_t* candidates = probeLists->GetProbes(objects[i].nodeIndex, probeCount);
                Mutex::AutoLock lock(reflectionManager->GetContext().mutex);
                SamplePerObjectReflectionProbes(reflectionManager->GetContext(), activeProbes, node, candidates, probeCount, lighting.reflection);
            }
            else
                lighting.reflection = loop.reflections.defaultSample;
            // The type decides the source: ambient copies constants that are already prepared, the
            // baked and realtime types are interpolated at the node's probe coordinates, and any
            // other type keeps the default-constructed probe.
            const LightProbeCoefficientType type = GetLightProbesCoefficientType(loop.probes, node, false);
            lighting.coefficientType = type;
            if (type == kLightProbeCoefficientAmbient)
            {
                std::memcpy(lighting.sh, loop.probes.m_AmbientSHConstants, sizeof(lighting.sh));
            }
            else
            {
                SphericalHarmonicsL2 sh;
                if (type >= kLightProbeCoefficientBaked && type <= kLightProbeCoefficientBakedAndRealtime)
                    CalculateLightProbeCoefficients(loop.probes, node.lightProbeCoords, type, sh);
                SphericalHarmonicsL2::GetShaderConstantsFromNormalizedSH(sh, lighting.sh);
            }
            if (!lit)
                continue;
            uint32_t count = 0;
            bool offscreen = false;
            const CulledLight* candidates = lists->GetLights(objects[i].nodeIndex, count, offscreen);
            // The coefficient type is shifted into the flags so that the light search knows which
            // harmonics to begin with when it folds lights in.
            params.flags = uint8_t(int(type) << kForwardLightsSHModeShift);
            if (node.lightmapIndex < 0xFFFE)
                params.flags |= kForwardLightsLightmapped;
            const size_t offset = FindForwardLightsForObject(loop.lightBlocks, candidates, count, *active, node, node.customProps.GetSheet(),
                                                             offscreen, params, 0.0f);
            lighting.lightsOffset = uint32_t(offset);
            // Used right away and not kept, because the next object adds its block to the same
            // array.
            const ForwardLightsBlock& block = GetForwardLightsBlock(loop.lightBlocks, offset);
            // The block's harmonics already hold the lights folded in. An object that takes no
            // harmonics keeps the plain set.
            if (type != kLightProbeCoefficientNone)
                std::memcpy(lighting.sh, block.sh, sizeof(lighting.sh));
            // Read by CollectForwardPasses to decide whether the additive pass gets an entry, so
            // this function has to run before it.
            loop.additive[i] = block.pixelLightCount > 0 ? 1 : 0;
        }
    }

    // The light lists of objects drawn by a VERTEX pass (the vertex-lit
    // path): the first eight candidates, as a light-list pass takes them.
    void ComputeVertexLightLists(ForwardShaderRenderLoop& loop, const RenderObjectList& objects, CullResults& results)
    {
        if (loop.additive.empty())
            return;  // no active lights
        const ActiveLights& active = results.GetActiveLights();
        const PerObjectLightCullingOutput& lists = results.GetPerObjectLights(*loop.nodes);
        FindForwardLightsParams params;
        params.flags = kForwardLightsLightListPass;
        params.probes = &loop.probes;
        // Goes over the pass entries and not the objects, so lists are built just for objects that
        // really have a vertex pass. For that it must run after CollectForwardPasses.
        for (const ForwardRenderPassData& entry : loop.passes)
        {
            ForwardObjectLighting& lighting = loop.lighting[size_t(entry.objectIndex)];
            // An object with several vertex passes gets its list with the first of them; the
            // offset already set stops the others from adding the same list again.
            if (entry.PassType() != kPassVertex || lighting.vertexListOffset != kNoLightsBlock)
                continue;
            const RenderObjectData& object = objects[size_t(entry.objectIndex)];
            const RenderNode& node = loop.nodes->GetNode(object.nodeIndex);
            uint32_t count = 0;
            bool offscreen = false;
            const CulledLight* candidates = lists.GetLights(object.nodeIndex, count, offscreen);
            lighting.vertexListOffset = uint32_t(
                FindForwardLightsForObject(loop.lightBlocks, candidates, count, active, node, node.customProps.GetSheet(), offscreen, params, 0.0f));
        }
    }

    // Mode 1 asks for coarse distance sorting, any other nonzero mode turns it off, and 0 decides
    // by the graphics device. The result affects the opaque key alone.
    bool DistanceBuckets(const Camera& camera)
    {
        const int mode = camera.GetState().m_OpaqueSortMode;
        if (mode == 1)
            return true;
        if (mode != 0)
            return false;
        // GPUs that remove hidden surfaces themselves gain nothing from
        // front-to-back order: every Metal GPU. (The OpenGL ES device keeps
        // no renderer name to recognise such a GPU by.)
        const GfxDevice* device = GetGfxDevice();
        return device == nullptr || device->GetRenderer() != kGfxRendererMetal;
    }

    // ---- shadows on the main thread ----------------------------------------------------------

    profiling::Marker s_CollectShadowsMarker(0, "RenderForwardOpaque.CollectShadows", 8);

    // Both corners are enough, since the boxes are axis-aligned.
    void GrowBounds(MinMaxAABB& bounds, const AABB& box)
    {
        bounds.Encapsulate(box.GetMin());
        bounds.Encapsulate(box.GetMax());
    }

    // A shadowed light other than the main shadow light that lights some
    // receivers: its entry grows, or one is added unless a local light lies
    // wholly beyond the shadow distance.
    void PutAdditionalShadowLight(ForwardShaderRenderLoop& loop, const AABB& bounds, const ActiveLight& light, float shadowDistance)
    {
        // A plain search, as the list holds one entry per light and not one per receiver.
        for (ForwardShadowMap& map : loop.additionalShadows)
            if (map.light == &light)
            {
                GrowBounds(map.receiverBounds, bounds);
                return;
            }
        if (light.lightType != kLightDirectional && light.light != nullptr)
        {
            // In camera space the view runs along negative z, so -z is the distance ahead. A light
            // 60 ahead with range 10 begins at 50; with a shadow distance of 40 it gets no entry
            // and later draws unshadowed. Directional lights have no such extent and skip the
            // test.
            const float z = loop.context->m_WorldToCameraMatrix.MultiplyPoint3(light.position).z;
            if (shadowDistance < -z - GetLightRange(*light.light))
                return;
        }
        ForwardShadowMap& map = loop.additionalShadows.emplace_back();
        map.light = &light;
        GrowBounds(map.receiverBounds, bounds);
    }

    // Which objects receive shadows within the shadow range, and the
    // receiver bounds of each shadowed light reaching them: the first
    // shadowed main light met is the main shadow light. Nothing happens
    // unless the cull found shadow-casting lights.
    void CollectShadowReceivers(ForwardShaderRenderLoop& loop, const RenderObjectList& objects, CullResults& results, const Camera& camera)
    {
        const CameraShadowCulling* shadows = results.GetShadowCulling();
        // Leaving early keeps shadowReceivers and the shadow lights empty, which makes the later
        // shadow steps do nothing. Transparent lists, the vertex-lit render path and lists without
        // light blocks end here.
        if (!loop.opaque || shadows == nullptr || results.GetRenderPath() == 0 || loop.lightBlocks.empty() || !camera.CalculateCanDoShadows())
            return;
        const ShadowJobData& data = shadows->GetData();
        const BuildSettings* build = GetBuildSettingsPtr();
        // Builds can be set to have no local light shadows, in which case the pixel lights are not
        // gathered. Without build settings they are.
        const bool additionalLights = build == nullptr || build->m_HasLocalLightShadows;
        loop.shadowReceivers.resize_initialized(objects.size(), uint8_t(0));
        for (size_t i = 0; i < objects.size(); ++i)
        {
            const ForwardObjectLighting& lighting = loop.lighting[i];
            if (lighting.lightsOffset == kNoLightsBlock || objects[i].nodeIndex >= loop.nodes->GetNodeCount())
                continue;
            const RenderNode& node = loop.nodes->GetNode(objects[i].nodeIndex);
            // An object past the shadow range is left out of the bounds as well, so distant
            // receivers do not stretch the area that a map has to cover.
            if ((node.rendererFlags & RendererFlags::kReceiveShadows) == 0 || !IsObjectWithinShadowRange(data, node.worldAABB))
                continue;
            loop.shadowReceivers[i] = 1;
            const ForwardLightsBlock& block = GetForwardLightsBlock(loop.lightBlocks, lighting.lightsOffset);
            const ActiveLight* main = block.mainLight;
            if (main != nullptr && main->shadowedLightIndex >= 0)
            {
                // There is one main shadow light per loop. An object whose shadowed main light is
                // a different one adds that light to the additional list instead.
                if (loop.mainShadowLight == nullptr)
                {
                    loop.mainShadowLight = main;
                    loop.mainShadow.light = main;
                }
                if (main == loop.mainShadowLight)
                    GrowBounds(loop.mainShadow.receiverBounds, node.worldAABB);
                else
                    PutAdditionalShadowLight(loop, node.worldAABB, *main, data.shadowDistance);
            }
            if (!additionalLights)
                continue;
            const ActiveLight* const* pixel = block.GetLights();
            for (int k = 0; k < block.pixelLightCount; ++k)
            {
                const ActiveLight* light = pixel[k];
                // A light can be listed here for one object and become the main shadow light
                // through a later one. The steps that prepare and draw the additional maps
                // therefore compare with the main light again.
                if (light->shadowedLightIndex >= 0 && light != loop.mainShadowLight && light->lightType != kLightRectangle &&
                    light->lightType != kLightDisc)
                    PutAdditionalShadowLight(loop, node.worldAABB, *light, data.shadowDistance);
            }
        }
    }

    // One light's map: taken from the camera's cache, or its shadow-map job
    // started (receiver bounds grown a little first).
    void SetupLightContext(ForwardShadowMap& map, CameraShadowCulling& shadows, ShadowMapCache* cache)
    {
        // The key under which the map is stored after drawing, so a second loop with the same
        // cache, such as the transparent one after the opaque one, would find it if it asked.
        const int32_t key = map.light->light->GetShadowCacheInstanceID();
        if (cache != nullptr)
            if (ShadowCachingData* cached = FindShadowMapInCache(*cache, key))
            {
                // On a cache hit no job is started. The texture is ready for the draw jobs as it
                // stands, because RenderLightShadowMaps stores the final one, after any
                // screen-space collection.
                map.cached = cached;
                map.texture = cached->shadowMap;
                map.worldToShadow = cached->worldToShadow[0];
                return;
            }
        // Gives flat receivers some thickness: a ground plane at y = 0 becomes a box from -0.01 to
        // 0.01.
        map.receiverBounds.Encapsulate(map.receiverBounds.GetMin() - Vector3f(0.01f, 0.01f, 0.01f));
        map.receiverBounds.Encapsulate(map.receiverBounds.GetMax() + Vector3f(0.01f, 0.01f, 0.01f));
        map.job = PrepareShadowMaps(shadows.GetContext(), *map.light, map.receiverBounds);
    }

    // Runs before the sort is scheduled and before anything is drawn, so the shadow-map jobs can
    // work in the meantime; RenderForwardShadowMaps takes their results.
    void PrepareForwardShadowMaps(ForwardShaderRenderLoop& loop, CullResults& results)
    {
        CameraShadowCulling* shadows = results.GetShadowCulling();
        if (shadows == nullptr || (loop.mainShadowLight == nullptr && loop.additionalShadows.empty()))
            return;
        ShadowMapCache* cache = loop.context->m_ShadowMapCache;
        if (loop.mainShadowLight != nullptr)
        {
            SetupLightContext(loop.mainShadow, *shadows, cache);
            // Neither a cached map nor a job means that there is nothing to draw for the main
            // light. Clearing both pointers makes the jobs find no map for it and draw it
            // unshadowed.
            if (loop.mainShadow.cached == nullptr && loop.mainShadow.job == nullptr)
            {
                loop.mainShadowLight = nullptr;
                loop.mainShadow.light = nullptr;
            }
        }
        for (ForwardShadowMap& map : loop.additionalShadows)
            if (map.light != loop.mainShadowLight)
                SetupLightContext(map, *shadows, cache);
    }

    // Collects a directional light's cascades into the screen-space shadow texture.
    RenderTexture* CollectShadows(const ForwardShaderRenderLoop& loop, const ShadowCachingData& caching, const ActiveLight& light, Camera& camera,
                                  ShaderPassContext& passContext, uint32_t renderFlags)
    {
        GpuProfileScope scope(s_CollectShadowsMarker);
        // Sets the camera up with the render-target flag masked out; RenderForwardShadowMaps sets
        // the target again once every map is done.
        camera.SetupRender(passContext, renderFlags & ~uint32_t(Camera::kRenderFlagSetRenderTarget));
        GfxDevice& device = *GetGfxDevice();
        // The collecting shader reads the same parameters as an object would, so they are set on
        // the device before the collection runs.
        SetLightShadowProps(loop, light, caching.shadowMap, caching.worldToShadow[0], device.GetBuiltinParamValues(), nullptr);
        const Vector2f size(caching.shadowMap != nullptr ? float(caching.shadowMap->GetDataWidth()) : 0.0f,
                            caching.shadowMap != nullptr ? float(caching.shadowMap->GetDataHeight()) : 0.0f);
        SetCascadedShadowShaderParams(device, caching.worldToShadow, caching.splitCount, caching.splitDistances, caching.splitSpheres, size, passContext);
        return ComputeScreenSpaceShadowMap(camera, *light.light, caching.shadowMap, light.light->m_Shadows.m_Type, loop.shadowProjection,
                                           passContext, 0);
    }

    // Draws (or takes from the cache) one light's map; a directional light
    // under cascades gets its screen-space shadow collected in its place.
    // A newly drawn map goes into the camera's cache.
    void RenderLightShadowMaps(ForwardShaderRenderLoop& loop, ForwardShadowMap& map, Camera& camera, ShaderPassContext& passContext,
                               uint32_t renderFlags)
    {
        const SharedLightData& shared = *map.light->light;
        const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
        const bool useCascades = graphics != nullptr && graphics->GetCurrentTierSettings().useCascadedShadowMaps;
        GfxDevice& device = *GetGfxDevice();
        // The depth maps are drawn under the light's own shadow keywords, not the screen-space
        // ones.
        SetShadowsKeywords(passContext, shared.m_Type, shared.m_Shadows.m_Type, loop.shadowProjection, false, loop.softShadows);
        device.SetViewMatrix(loop.context->m_WorldToCameraMatrix);
        ShadowCachingData caching;
        if (map.cached != nullptr)
            caching = *map.cached;
        else if (map.job != nullptr)
        {
            caching.shadowMap = RenderShadowMaps(map.job, passContext, 0);
            // The results are copied out of the job header into one record, so that the steps
            // below treat a cached map and a new one alike. splitDistances has one element more
            // than the others because it holds the borders of the cascades.
            std::copy(map.job->worldToShadow, map.job->worldToShadow + kMaxShadowCascades, caching.worldToShadow);
            std::copy(map.job->splitDistances, map.job->splitDistances + kMaxShadowCascades + 1, caching.splitDistances);
            std::copy(map.job->splitSpheres, map.job->splitSpheres + kMaxShadowCascades, caching.splitSpheres);
            caching.splitCount = map.job->splitCount;
        }
        map.texture = caching.shadowMap;
        map.worldToShadow = caching.worldToShadow[0];
        // Cases where the depth map itself is what the objects sample: no cascades, a light that
        // is not directional, or no map at all. The shadow keywords are dropped again and
        // map.texture stays as set above.
        if (!useCascades || map.texture == nullptr || shared.m_Type != kLightDirectional)
            SetNoShadowsKeywords(passContext);
        else if (map.cached == nullptr)
        {
            SetShadowsKeywords(passContext, kLightDirectional, shared.m_Shadows.m_Type, loop.shadowProjection, false, loop.softShadows);
            // The collected texture replaces the depth map in the record too, so the cache below
            // keeps the one that the objects sample.
            caching.shadowMap = CollectShadows(loop, caching, *map.light, camera, passContext, renderFlags);
            map.texture = caching.shadowMap;
        }
        // A texture from the cache is not stored a second time. A new one belongs to the cache if
        // the camera has one, and otherwise to this loop, which releases it in
        // CleanupForwardShadows.
        if (map.cached == nullptr && map.texture != nullptr)
        {
            if (ShadowMapCache* cache = loop.context->m_ShadowMapCache)
                StoreShadowMapInCache(*cache, caching, shared.GetShadowCacheInstanceID());
            else
                map.ownsTexture = true;
        }
    }

    // Every shadow map of the loop, before anything of the list is drawn;
    // then the camera's target and matrices again.
    void RenderForwardShadowMaps(ForwardShaderRenderLoop& loop, CullResults& results, Camera& camera, ShaderPassContext& passContext,
                                 uint32_t renderFlags)
    {
        // Has to finish before StartRenderJobs: it fills the textures, matrices and fade distances
        // that the jobs read from the loop without any locking.
        const CameraShadowCulling* shadows = results.GetShadowCulling();
        if (shadows == nullptr || (loop.mainShadowLight == nullptr && loop.additionalShadows.empty()))
            return;
        SetNoShadowsKeywords(passContext);
        loop.softShadows = GetSoftShadowsEnabled();
        loop.shadowsDrawn = true;
        const ShadowJobData& data = shadows->GetData();
        // The cull's shadow sphere is passed on so that the fade centre follows the same volume
        // that decided which objects are receivers.
        ShadowCullSphere sphere;
        sphere.centre = data.shadowCullCentre;
        sphere.radius = data.shadowCullRadius;
        sphere.radiusSq = data.shadowCullRadiusSq;
        sphere.useSphere = data.useShadowCullSphere;
        Vector4f centre;
        CalculateLightShadowCenterAndType(sphere, data.shadowDistance, centre, loop.shadowDistanceOut, loop.shadowFadeDistanceOut);
        GetGfxDevice()->GetBuiltinParamValues().SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecShadowFadeCenterAndType), centre);
        if (loop.mainShadowLight != nullptr)
            RenderLightShadowMaps(loop, loop.mainShadow, camera, passContext, renderFlags);
        // Skips the light drawn above as the main one and lights for which preparation gave
        // neither a cached map nor a job.
        for (ForwardShadowMap& map : loop.additionalShadows)
            if (map.light != loop.mainShadowLight && (map.cached != nullptr || map.job != nullptr))
                RenderLightShadowMaps(loop, map, camera, passContext, renderFlags);
        // The shadow maps were drawn into other targets with other matrices, so the camera's own
        // are set again before the objects follow.
        camera.SetupRender(passContext, renderFlags | Camera::kRenderFlagSetRenderTarget);
        SetNoShadowsKeywords(passContext);
    }

    // Drops the loop's shadow-map jobs and the maps no cache keeps.
    void CleanupForwardShadows(ForwardShaderRenderLoop& loop)
    {
        // Clears `job` and `ownsTexture`, two fields that the draw jobs do not read. The light,
        // texture and matrix of the entry keep their values.
        auto cleanup = [](ForwardShadowMap& map) {
            if (map.job != nullptr)
                ReleaseShadowMapJobHeader(map.job);
            map.job = nullptr;
            if (map.ownsTexture && map.texture != nullptr)
                GetRenderBufferManager().ReleaseTempBuffer(map.texture);
            map.ownsTexture = false;
        };
        cleanup(loop.mainShadow);
        for (ForwardShadowMap& map : loop.additionalShadows)
            cleanup(map);
    }

    // Splits the sorted list into ranges and starts one draw job per range. Without entries but
    // with projectors it still starts one job, whose empty range is also the last one and so draws
    // them.
    void StartRenderJobs(ForwardShaderRenderLoop& loop, ShaderPassContext& passContext, GfxDevice& device)
    {
        const size_t n = loop.passes.size();
        const bool projectors = !ProjectorNodes(*loop.nodes).Empty();
        if (n == 0 && !projectors)
            return;
        const int jobs = loop.grabPass ? 1 : std::max(device.GetNumGraphicsJobs(n), 1);
        const size_t minimum = size_t(std::max(device.GetMinimumNodesPerGraphicsJob(), 1));
        // The added 1 keeps the number of ranges from exceeding `jobs`, and the minimum keeps
        // short lists together. With 1000 entries, 4 jobs and a minimum of 256, `per` is 256 and
        // the ranges start at 0, 256, 512 and 768, the last one holding 232 entries.
        const size_t per = std::max(minimum, n / size_t(jobs) + 1);
        const int count = std::max(int((n + per - 1) / per), 1);
        constexpr int kStackScratches = 64;
        // Up to 64 pointers fit on the stack; a longer list comes from the temporary allocator and
        // is freed at the end of this function.
        GfxDeviceAsyncCommand::ArgScratch* stack[kStackScratches];
        GfxDeviceAsyncCommand::ArgScratch** scratches = stack;
        if (count > kStackScratches)
            scratches = static_cast<GfxDeviceAsyncCommand::ArgScratch**>(ZELTO_MALLOC(kMemTempAlloc, sizeof(void*) * size_t(count)));
        for (int j = 0; j < count; ++j)
        {
            ForwardShaderRenderLoopScratch* scratch = ZELTO_NEW(ForwardShaderRenderLoopScratch, LoopLabel())(LoopLabel());
            // Each job switches keywords as it goes, so it works on its own pass context. The
            // assignment comes after the shadow keywords were cleared.
            scratch->passContext = passContext;
            scratch->context = loop.context;
            loop.context->AddRef();
            scratch->first = uint32_t(size_t(j) * per);
            scratch->end = uint32_t(std::min(n, size_t(j + 1) * per));
            scratch->last = j == count - 1;
            // Right for the first range, or when there are no projectors. AssignProjectorQueues
            // replaces this and the queue below for the rest.
            scratch->nextProjector = loop.nodes->GetFirstExtraNode();
            // The opaque list covers projectors up to queue 2500, the transparent one those from
            // 2501 up to 4999, so a projector is not drawn by both.
            scratch->currentQueue = loop.opaque ? 0 : 2501;
            scratch->endQueue = loop.opaque ? 2501 : 5000;
            scratches[j] = scratch;
        }
        if (count >= 2 && n > 0 && projectors)
        {
            // The ranges after the first start part-way through the
            // projectors: the sorted list tells where.
            SyncFences(&loop.sortFence, 1);
            AssignProjectorQueues(loop, scratches, count);
        }
        device.ExecuteAsync(count, &ForwardRenderLoopJob, scratches, &loop, loop.sortFence);
        // Gives up this function's hold on each scratch. The context reference inside is released
        // by ThreadedCleanup.
        for (int j = 0; j < count; ++j)
            device.ReleaseAsyncCommandHeader(scratches[j]);
        if (scratches != stack)
            ZELTO_FREE(kMemTempAlloc, scratches);
    }
}

// Runs the whole loop for one list. It writes the chosen sub-shaders into `objects` and returns
// without drawing when there is no device or no camera.
void DoForwardShaderRenderLoop(RenderLoopContext& context, RenderObjectList& objects, CullResults& results, bool opaque,
                               bool disableDynamicBatching, bool clearFirst, uint32_t renderFlags)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || context.m_Camera == nullptr)
        return;
    Camera& camera = *context.m_Camera;
    ForwardShaderRenderLoop* loop = ZELTO_NEW(ForwardShaderRenderLoop, LoopLabel())(LoopLabel());
    loop->context = &context;
    context.AddRef();
    // Stands in when the context has no nodes. Every node index is then out of range, so no
    // entries are made, and the later steps need no null check.
    static const RenderNodeQueue s_Empty(kMemTempJobAlloc);
    loop->nodes = context.m_RenderNodes != nullptr ? context.m_RenderNodes : &s_Empty;
    loop->opaque = opaque;
    loop->dynamicBatching = !disableDynamicBatching;
    // No probes are baked or loaded: the ambient is the active render
    // settings' final probe, black without them.
    RenderSettings* settings = GetRenderSettingsPtr();
    loop->probes.InitFromLightProbesManager(settings != nullptr ? settings->GetFinalAmbientProbe() : SphericalHarmonicsL2(), 1.0f);
    if (settings != nullptr)
        settings->SetupAmbient();

    // Lighting comes first because the collection needs the additive flags; the vertex light lists
    // come after the collection because they depend on which passes were chosen.
    ComputeLighting(*loop, objects, results);
    CollectForwardPasses(objects, *loop->nodes, results.GetRenderPath() == 0, loop->passes,
                         loop->additive.empty() ? nullptr : loop->additive.data());
    ComputeVertexLightLists(*loop, objects, results);
    CollectShadowReceivers(*loop, objects, results, camera);
    // Copied after CollectForwardPasses wrote the sub-shader indices; an earlier copy would leave
    // the jobs with indices that were never filled in.
    loop->objects.assign(objects.begin(), objects.end());
    for (const ForwardRenderPassData& entry : loop->passes)
        if ((entry.passWord & ForwardRenderPassData::kGrabPass) != 0)
            loop->grabPass = true;
    if (const QualitySettings* quality = GetQualitySettingsPtr())
        loop->shadowProjection = quality->GetCurrent().shadowProjection;
    loop->cameraFar = camera.GetFar();
    PrepareForwardShadowMaps(*loop, results);
    loop->distanceBuckets = DistanceBuckets(camera);
    // A short list sorts here: waking a worker for it costs more than the
    // sort, and the draw jobs would wait for it at once.
    if (!loop->passes.empty())
    {
        // SortJob reads the object copy, the nodes and distanceBuckets, all set by now. From here
        // until the fence is done the main thread must leave `passes` alone.
        if (GetJobQueue() != nullptr && loop->passes.size() >= kMinPassesForSortJob)
            ScheduleJobInternal(loop->sortFence, &SortJob, loop);
        else
            SortJob(loop);
    }

    ShaderPassContext fallbackContext;
    // The fallback is a fresh context on the stack, used when there is no shared one. The jobs get
    // their own, so it does not have to outlive this function.
    ShaderPassContext& passContext = GetSharedPassContext() != nullptr ? *GetSharedPassContext() : fallbackContext;
    RenderForwardShadowMaps(*loop, results, camera, passContext, renderFlags);
    // Drawing the shadow maps changes the view matrix, so the camera's is set again before the
    // clear, the command buffers and the list.
    device->SetViewMatrix(context.m_WorldToCameraMatrix);
    if (clearFirst)
        camera.ClearNoSkybox(false);
    else
        device->IgnoreNextUnresolveOnCurrentRenderTarget();
    // The buffers before and after the list are picked by the kind of list, so a camera event
    // fires around its own half of the forward drawing.
    camera.ExecuteCommandBuffers(opaque ? kBeforeForwardOpaque : kBeforeForwardAlpha);
    StartRenderJobs(*loop, passContext, *device);
    // Covers the path where no later step waited for the sort, so the sort job is finished with
    // the loop before the clean-up and release below.
    SyncFences(&loop->sortFence, 1);
    device->SetViewMatrix(context.m_WorldToCameraMatrix);
    camera.ExecuteCommandBuffers(opaque ? kAfterForwardOpaque : kAfterForwardAlpha);
    // Must come before the release, which may destroy the loop along with the list of maps to
    // clean up.
    CleanupForwardShadows(*loop);
    device->ReleaseAsyncCommandHeader(loop);
}

// Reads the current table, changes one entry and writes it back, so loops installed by others stay
// in place.
void InstallForwardShaderRenderLoop()
{
    RenderLoopFunctions functions = GetRenderLoopFunctions();
    functions.forwardShaderRenderLoop = &DoForwardShaderRenderLoop;
    SetRenderLoopFunctions(functions);
}

void UninstallForwardShaderRenderLoop()
{
    RenderLoopFunctions functions = GetRenderLoopFunctions();
    // Clears the entry only while it still points here, so a loop installed later by someone else
    // is not removed.
    if (functions.forwardShaderRenderLoop == &DoForwardShaderRenderLoop)
        functions.forwardShaderRenderLoop = nullptr;
    SetRenderLoopFunctions(functions);
}

namespace
{
    // The engine's cameras draw with this loop from runtime start-up on.
    RegisterRuntimeInitializeAndCleanup s_ForwardLoopRegistrar([](void*) { InstallForwardShaderRenderLoop(); },
                                                               [](void*) { UninstallForwardShaderRenderLoop(); }, 0);
}
