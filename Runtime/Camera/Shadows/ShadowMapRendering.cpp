/*
 * Draws one light's shadow map from a header made by PrepareShadowMaps and keeps a small keyed
 * cache of finished maps. RenderShadowMaps gets a temporary render target, waits for the header's
 * fence, writes the light's built-in shader vectors, then goes through the atlas tiles, cube faces
 * or single spot view. For each view it sets matrices and bias first, because IssueSplitJobs then
 * copies the pass context and starts ShadowMapJob over slices of the caster list. Each job calls
 * RenderCasters, which picks the split's casters by mask bit, sorts their parts and batches
 * neighbours with equal state. The light's command buffers run around the whole map and around
 * each view, on the same pass context the jobs later copy.
 */
#include "Runtime/Camera/Shadows/ShadowMapRendering.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/RenderLoops/BatchRenderer.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Camera/Shadows/ShadowCameras.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BillboardBatchManager.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/Batching/StaticBatch.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/SharedMaterialData.h"

#include <algorithm>
#include <vector>

namespace
{
    // Built-in vector slots the shadow render writes.
    enum : int32_t
    {
        kVecWorldSpaceLightPos0 = 34,
        kVecLightPositionRange = 42,
        kVecLightProjectionParams = 43,
        // x carries the depth bias and z the normal bias; y is 1 for directional lights and 0 for
        // point and spot lights. RenderCasters zeroes z for some renderer types.
        kVecLightShadowBias = 53,
    };

    // At most one draw job per this many casters of a split.
    constexpr uint32_t kCastersPerJob = 128;

    BuiltinShaderVectorParam Vec(int32_t slot) { return BuiltinShaderVectorParam(slot); }

    // The header holds its light as const, but executing the command buffers needs the mutable
    // event list, hence the cast. The pass context goes in by reference, so what an event changes
    // in it is seen by jobs issued afterwards.
    void RunLightEvent(const SharedLightData& light, int event, uint32_t mask, ShaderPassContext& passContext)
    {
        const_cast<SharedLightData&>(light).m_RenderEvents.ExecuteCommandBuffers(event, mask, passContext, nullptr,
            kProfilerBlocksForRenderLightEvents);
    }

    uint32_t CountSplitCasters(const ShadowMapJobHeader& h, int split)
    {
        // Every split's jobs cover all casters; the masks select inside.
        (void)split;
        return uint32_t(h.casters.size());
    }

    // The groups cull their instances again with the split's caster planes;
    // the header's queue keeps the result until it is reset.
    const BatchRendererCullingOutputs* SplitBatchRendererGroups(ShadowMapJobHeader& h, int split)
    {
        // A null result is passed on to the jobs as their batchOutputs.
        if (split < 0 || split >= kMaxShadowSplits)
            return nullptr;
        const ShadowJobData& data = h.jobData;
        // LOD is chosen from the viewing camera, not from the light, so that the groups' shadows
        // use the detail level that fits what the camera sees.
        LODParameters lod;
        lod.isOrthographic = data.isOrthographic ? 1 : 0;
        lod.cameraPosition = data.cameraPosition;
        lod.fieldOfView = data.fieldOfView;
        lod.orthoSize = data.orthographicSize;
        lod.cameraPixelHeight = int32_t(data.cameraPixelHeight);
        return SetBatchRendererGroupContext(data.casterCullPlanes.planes[split], data.casterCullPlanes.count[split], lod, ~uint64_t(0), h.queue,
            split);
    }

    // Cuts the header's casters into the split's jobs and issues them.
    void IssueSplitJobs(GfxDevice& device, ShadowMapJobHeader& h, int split, const ShaderPassContext& passContext,
        std::vector<ShadowMapJobHeaderScratch*>& allScratches)
    {
        const uint32_t n = CountSplitCasters(h, split);
        if (n == 0)
            return;
        // Runs once per split, before any scratch exists: it writes into the header's queue, which
        // the jobs read, and all jobs of the split share the result.
        const BatchRendererCullingOutputs* groups = SplitBatchRendererGroups(h, split);
        const uint32_t byCount = (n + kCastersPerJob - 1) / kCastersPerJob;
        // The device's suggestion is raised to at least 1 and then capped by the caster count.
        // With 300 casters byCount is 3, so a suggestion of 8 gives 3 jobs and a suggestion of 0
        // gives 1.
        const uint32_t jobs = std::max<uint32_t>(1, std::min<uint32_t>(uint32_t(std::max(device.GetNumGraphicsJobs(n), 1)), byCount));
        std::vector<ShadowMapJobHeaderScratch*> scratches;
        const uint32_t per = n / jobs;
        const bool dynamicBatching = GetBuildSettingsPtr() != nullptr && GetBuildSettingsPtr()->m_EnableDynamicBatching;
        for (uint32_t j = 0; j < jobs; ++j)
        {
            ShadowMapJobHeaderScratch* scratch = ZELTO_NEW(ShadowMapJobHeaderScratch, kMemTempJobAlloc)(kMemTempJobAlloc);
            const uint32_t first = j * per;
            scratch->casters = h.casters.data() + first;
            scratch->casterMasks = h.casterSplitMasks.data() + first;
            // The last job also takes the remainder of the division. With 257 casters and 3 jobs,
            // per is 85 and the slices hold 85, 85 and 87.
            scratch->casterCount = j + 1 == jobs ? n - first : per;
            scratch->dynamicBatching = dynamicBatching;
            scratch->splitIndex = split;
            scratch->batchOutputs = groups;
            scratches.push_back(scratch);
            // Kept in the caller's list as well, because RenderShadowMaps releases the scratches
            // of all splits together at its end.
            allScratches.push_back(scratch);
        }
        // Has to come before ExecuteAsync, since each job works on the context stored in its own
        // scratch.
        PreparePassContextForShadowJobs(scratches.data(), int(scratches.size()), passContext);
        device.ExecuteAsync(int(scratches.size()), &ShadowMapJob,
            reinterpret_cast<GfxDeviceAsyncCommand::ArgScratch**>(scratches.data()), &h, h.fence);
    }

    // The normal bias is stretched for soft cascaded shadows, which filter
    // over a wider footprint.
    float NormalBias(const ShadowMapJobHeader& h)
    {
        // Every condition must hold: soft shadows on the light, cascades in use, both shadow kinds
        // in the build, a quality level above 1 and a shadow distance above zero. A normal bias of
        // 0.4 then becomes 1.46; otherwise it stays 0.4.
        const bool soft = h.shadowType == 2 && h.useCascades && h.buildHasShadows && h.buildHasSoftShadows && h.qualityShadows > 1 &&
                          h.qualityShadowDistance > 0.0f;
        return soft ? h.shadowNormalBias * 3.65f : h.shadowNormalBias;
    }
}

void SetNoShadowsKeywords(ShaderPassContext& passContext)
{
    // Walks the keyword range inclusively, so the shadow keywords between these two enumerators
    // must stay consecutive; a keyword inserted there is disabled too.
    for (int k = keywords::kShadowsDepth; k <= keywords::kShadowsSingleCascade; ++k)
        passContext.keywords.Disable(uint32_t(k));
}

// Gives each job a context of its own. RenderCasters changes the LOD fade and instancing keywords
// while it draws, so jobs sharing one context would disturb each other and the caller. The stereo
// keywords are removed from the copies only; the caller's context keeps them.
void PreparePassContextForShadowJobs(ShadowMapJobHeaderScratch* const* scratches, int count, const ShaderPassContext& passContext)
{
    ShaderPassContext copy = passContext;
    copy.keywords.Disable(keywords::kStereoInstancingOn);
    copy.keywords.Disable(keywords::kStereoMultiviewOn);
    for (int i = 0; i < count; ++i)
        scratches[i]->passContext = copy;
}

namespace
{
    profiling::Marker s_RenderShadowMapMarker(0, "Shadows.RenderShadowMap", 8);
}

// Returns the filled map, or null when the header has no light or the target can't be had. On
// success the temporary buffer is not released here: that falls to whoever keeps the map, as
// ClearShadowMapCache does for cached ones.
RenderTexture* RenderShadowMaps(ShadowMapJobHeader* header, ShaderPassContext& passContext, uint32_t setActiveFlags)
{
    if (header == nullptr || header->light == nullptr)
        return nullptr;
    GpuProfileScope scope(s_RenderShadowMapMarker);
    ShadowMapJobHeader& h = *header;
    GfxDevice& device = *GetGfxDevice();
    const SharedLightData& light = *h.light;

    const GfxDeviceRenderer renderer = device.GetRenderer();
    // Only these renderers get the header's depthBitsChoice; for the others it is ignored and 1 is
    // passed.
    const bool keepsChoice = renderer == 2 || renderer == 13 || renderer == 16 || renderer == 18 || renderer == 22 || renderer == 23;
    const DepthBufferFormat depthFormat = DepthBufferFormat(keepsChoice ? h.depthBitsChoice : 1);
    RenderTexture* map = GetRenderBufferManager().GetTempBuffer(h.width, h.height, depthFormat, GraphicsFormat(h.format), kFormatNone,
        h.isCube ? RenderBufferManager::Textures::kTempFlagCubemap : RenderBufferManager::Textures::kTempFlagNone);
    if (map == nullptr)
        return nullptr;
    map->SetName("Shadowmap");
    // Bilinear filtering is used only with the automatic shadow format, and then only for cascades
    // or a shadow type above 1. All other maps are point sampled.
    const bool bilinear = h.format == kFormatShadowAuto && (h.useCascades || h.shadowType > 1);
    map->SetFilterMode(bilinear ? 1 : 0);
    map->ApplySettings();
    // A buffer that can't be created goes back to the manager before the null return, so nothing
    // stays allocated. On the null returns up to here the fence has not been waited for; the
    // guardian job's own reference keeps the header alive until it ends.
    if (!map->IsCreated() && !map->Create())
    {
        GetRenderBufferManager().ReleaseTempBuffer(map);
        return nullptr;
    }

    // Casters, split masks, cascades and face matrices are written by the guardian job, so none of
    // them may be read above this wait. The fields used earlier are those set on the main thread.
    CompleteFenceInternal(h.fence);
    // The wait is over, so the old handle is dropped; IssueSplitJobs passes this same field to
    // ExecuteAsync.
    ClearFenceWithoutSync(h.fence);

    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    const bool doubledBias = GetGraphicsCaps().usesMinusOneToOneClipDepth;
    const float near = CalculateLocalLightShadowNearPlane(h.shadowNearPlane, h.lightRange);
    if (h.lightType == kLightDirectional)
    {
        // Negated so that it points towards the light; w = 0 marks a direction, while the local
        // lights below store a position with w = 1.
        values.SetVectorParam(Vec(kVecWorldSpaceLightPos0), Vector4f(-h.lightDirection.x, -h.lightDirection.y, -h.lightDirection.z, 0.0f));
    }
    else if (h.lightType == kLightPoint)
    {
        const float far = h.lightRange * 1.01f;
        // w is the inverse range, with 0 standing in for a zero range to avoid a division by zero.
        values.SetVectorParam(Vec(kVecLightPositionRange), Vector4f(h.lightPosition, h.lightRange != 0.0f ? 1.0f / h.lightRange : 0.0f));
        // x and y are the depth terms of a perspective projection from near to far. With range 10
        // and near 0.2, far is 10.1, x about -1.0202 and y about -0.2040; a distance d then maps
        // to -x + y / d, which gives 0 at 0.2 and 1 at 10.1.
        values.SetVectorParam(Vec(kVecLightProjectionParams), Vector4f(far / (near - far), far * near / (near - far), h.shadowBias, 0.97f));
        values.SetVectorParam(Vec(kVecWorldSpaceLightPos0), Vector4f(h.lightPosition, 1.0f));
        // Clip depth from -1 to 1 spans twice the range of 0 to 1, so the same bias must be
        // doubled there: 0.05 becomes 0.1.
        values.SetVectorParam(Vec(kVecLightShadowBias), Vector4f(doubledBias ? h.shadowBias * 2.0f : h.shadowBias, 0.0f, 0.0f, 0.0f));
    }
    else
    {
        values.SetVectorParam(Vec(kVecWorldSpaceLightPos0), Vector4f(h.lightPosition, 1.0f));
    }

    // Single-pass stereo does not apply to shadow views.
    const SinglePassStereo stereo = device.GetSinglePassStereo();
    // Remembered and put back after the last view, so the caller's stereo mode survives.
    if (stereo != kSinglePassStereoNone)
        device.SetSinglePassStereo(kSinglePassStereoNone);
    if (h.lightType == kLightPoint)
        device.SetUserBackfaceMode(true);  // cube faces draw with flipped winding

    // Old contents may be discarded because each SetActive below is followed by a full clear.
    const uint32_t flags = setActiveFlags | RenderTexture::kSetActiveDiscardColor | RenderTexture::kSetActiveDiscardDepth;
    const ColorRGBAf clearColour(1, 1, 1, 1);
    std::vector<ShadowMapJobHeaderScratch*> scratches;
    if (h.lightType == kLightDirectional)
    {
        RenderTexture::SetActive(map, 0, -1, 0, flags);
        // One clear covers the whole atlas, before any tile viewport is set. The tile of a skipped
        // cascade therefore keeps the clear value.
        device.Clear(kGfxClearAll, clearColour, 1.0f, 0);
        RunLightEvent(light, kBeforeShadowMap, kShadowPassMaskDirectionalAll, passContext);
        BillboardBatchManager::AutoBillboardShaderProps billboards(passContext.keywords, values);
        int c = 0;
        for (int row = 0; row < h.atlasRows; ++row)
        {
            // Tiles are filled row by row, and c advances in the loop header so that a skipped
            // cascade still uses up its tile. In a 2 by 2 atlas with 1024 texel tiles, cascade 3
            // lands at (1024, 1024).
            for (int column = 0; column < h.atlasColumns; ++column, ++c)
            {
                if (c >= h.cascadeCount || c >= kMaxShadowCascades || !h.cascades[c].enabled)
                    continue;
                const ShadowCascadeInfo& cascade = h.cascades[c];
                device.SetProjectionMatrix(cascade.projection);
                device.SetViewMatrix(cascade.worldToView);
                device.UpdateViewProjectionMatrix();
                SetClippingPlaneShaderProps(device);
                billboards.Apply(false, cascade.worldToView, cascade.lightMatrix.GetPosition());
                // Read after the cascade's projection is set, because it is the scale from view
                // depth to clip depth. It turns the bias into a clip-space offset: with p22 =
                // -0.02 and a bias of 0.05, x becomes 0.001.
                const float p22 = device.GetProjectionMatrix().Get(2, 2);
                // The normal bias is counted in texels, so it is multiplied by the larger texel
                // side of this cascade: 0.4 with a texel of 0.05 gives 0.02. Coarser cascades thus
                // get a larger offset. It must be written before the jobs are issued, as
                // RenderCasters reads it back.
                values.SetVectorParam(Vec(kVecLightShadowBias),
                    Vector4f(-h.shadowBias * p22, 1.0f, NormalBias(h) * std::max(cascade.texelSizeX, cascade.texelSizeY), 0.0f));
                const RectInt tile(column * h.tileWidth, row * h.tileHeight, h.tileWidth, h.tileHeight);
                device.SetViewport(tile);
                // With a single split, a border one texel wide is kept at the clear value; a 2048
                // tile draws only into the 2046 by 2046 area inside it. The scissor stays on
                // through the pass events and is removed after them.
                if (h.splitCount == 1)
                    device.SetScissorRect(RectInt(tile.x + 1, tile.y + 1, tile.width - 2, tile.height - 2));
                // Cascade bits start above the six cube face bits: cascade 0 is 64 and cascade 3
                // is 512.
                const uint32_t mask = 64u << c;
                RunLightEvent(light, kBeforeShadowMapPass, mask, passContext);
                IssueSplitJobs(device, h, c, passContext, scratches);
                RunLightEvent(light, kAfterShadowMapPass, mask, passContext);
                if (h.splitCount == 1)
                    device.DisableScissor();
            }
        }
    }
    else if (h.lightType == kLightPoint)
    {
        for (int f = 0; f < 6; ++f)
        {
            // Each cube face is a separate target, so each is activated and cleared on its own,
            // unlike the atlas.
            RenderTexture::SetActive(map, 0, f, 0, flags);
            device.Clear(kGfxClearAll, clearColour, 1.0f, 0);
            // The event for the whole map fires once, with the first face already active and
            // cleared.
            if (f == 0)
                RunLightEvent(light, kBeforeShadowMap, kShadowPassMaskPointAll, passContext);
            BillboardBatchManager::AutoBillboardShaderProps billboards(passContext.keywords, values);
            // Billboards get the identity matrix instead of the face's view, so all six faces are
            // given the same billboard setup.
            billboards.Apply(false, Matrix4x4f::identity, h.lightPosition);
            device.SetProjectionMatrix(h.faceProjection[f]);
            device.SetViewMatrix(h.faceView[f]);
            device.UpdateViewProjectionMatrix();
            SetClippingPlaneShaderProps(device);
            const uint32_t mask = 1u << f;
            RunLightEvent(light, kBeforeShadowMapPass, mask, passContext);
            IssueSplitJobs(device, h, f, passContext, scratches);
            RunLightEvent(light, kAfterShadowMapPass, mask, passContext);
        }
    }
    else
    {
        RenderTexture::SetActive(map, 0, -1, 0, flags);
        device.Clear(kGfxClearAll, clearColour, 1.0f, 0);
        RunLightEvent(light, kBeforeShadowMap, kShadowPassMaskSpot, passContext);
        device.SetProjectionMatrix(h.spotProjection);
        device.SetViewMatrix(h.spotView);
        device.UpdateViewProjectionMatrix();
        SetClippingPlaneShaderProps(device);
        BillboardBatchManager::AutoBillboardShaderProps billboards(passContext.keywords, values);
        billboards.Apply(false, h.spotView, h.lightPosition);
        float bias = doubledBias ? h.shadowBias * 2.0f : h.shadowBias;
        // With reversed depth, farther means a smaller value, so the offset that pushes casters
        // away from the light changes sign.
        if (h.reversedZ)
            bias = -bias;
        // Only w is carried over from the current value; x, y and z are replaced.
        const float w = values.GetVectorParam(Vec(kVecLightShadowBias)).w;
        values.SetVectorParam(Vec(kVecLightShadowBias), Vector4f(bias, 0.0f, 0.0f, w));
        RunLightEvent(light, kBeforeShadowMapPass, kShadowPassMaskSpot, passContext);
        IssueSplitJobs(device, h, 0, passContext, scratches);
        RunLightEvent(light, kAfterShadowMapPass, kShadowPassMaskSpot, passContext);
    }

    if (h.lightType == kLightPoint)
        device.SetUserBackfaceMode(false);
    if (stereo != kSinglePassStereoNone)
        device.SetSinglePassStereo(stereo);
    const uint32_t wholeMask = h.lightType == kLightDirectional ? kShadowPassMaskDirectionalAll
                               : h.lightType == kLightPoint ? kShadowPassMaskPointAll : kShadowPassMaskSpot;
    RunLightEvent(light, kAfterShadowMap, wholeMask, passContext);
    // Runs after the last view and the last event, over the scratches of every split.
    for (ShadowMapJobHeaderScratch* scratch : scratches)
        device.ReleaseAsyncCommandHeader(scratch);
    return map;
}

// Draws one slice of one split's casters. It uses the scratch's device when there is one and the
// global device otherwise.
void ShadowMapJob(GfxDeviceAsyncCommand::ArgScratch* rawScratch, const GfxDeviceAsyncCommand::Arg* rawHeader)
{
    ShadowMapJobHeaderScratch& scratch = *static_cast<ShadowMapJobHeaderScratch*>(rawScratch);
    const ShadowMapJobHeader& h = *static_cast<const ShadowMapJobHeader*>(rawHeader);
    GfxDevice& device = scratch.device != nullptr ? *scratch.device : *GetGfxDevice();
    const bool wireframe = device.GetWireframe();
    // Casters must be drawn filled to leave solid shadows, so wireframe is switched off and put
    // back afterwards, even when RenderCasters finds nothing to draw.
    if (wireframe)
        device.SetWireframe(false);
    // The caster pointer covers only this job's slice, but the whole part array is passed, because
    // each caster's part range indexes the header's full list.
    RenderCasters(device, scratch.splitIndex, h.jobData, scratch.passContext, scratch.casters, scratch.casterMasks, scratch.casterCount,
        h.casterParts.data(), uint32_t(h.casterParts.size()), h.queue, scratch.dynamicBatching, scratch.batchOutputs);
    if (wireframe)
        device.SetWireframe(true);
}

// Draws the casters whose mask has the split's bit. Parts become sort entries, and the loop
// flushes the running batch whenever state changes or the renderer can't take the next part.
// Matrices, depth bias and forced culling are reset at the end.
void RenderCasters(GfxDevice& device, int splitIndex, const ShadowJobData& jobData, ShaderPassContext& passContext,
    const ShadowCasterData* casters, const uint8_t* masks, uint32_t casterCount, const ShadowCasterPartData* parts,
    uint32_t partCount, const RenderNodeQueue& queue, bool dynamicBatching, const BatchRendererCullingOutputs* batchOutputs)
{
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    // Sized for all parts of the header, since each selected caster adds one entry per part; a
    // slice can't need more.
    std::vector<ShadowCasterSortData> entries(partCount);
    uint32_t count = 0;
    // Masks are eight bits wide, so the split index must stay below 8; a larger one would give a
    // zero bit and select nothing.
    const uint8_t bit = uint8_t(1u << splitIndex);
    for (uint32_t c = 0; c < casterCount; ++c)
        if ((masks[c] & bit) != 0)
            GenerateShadowCasterPartsSortData(casters[c], queue, parts, jobData.cullingWorldToClip, count, entries.data(), false);
    // The loop compares an entry only with the one before it, so batching depends on entries with
    // equal state ending up next to each other.
    SortShadowCasterSortData(entries.data(), count);
    // Leaves before any device state has been changed, so there is nothing to restore.
    if (count == 0)
        return;

    Instancing::SetKeyword(passContext.keywords, Instancing::kKeywordNone);
    device.SetGlobalDepthBias(1.0f, 1.0f);
    BatchRenderer renderer(queue, dynamicBatching, true, false);
    renderer.SetBatchRendererCullingOutputs(batchOutputs);
    LODFadeCache lodFade(renderer);
    BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
    const Vector4f biasAsSet = values.GetVectorParam(Vec(kVecLightShadowBias));
    // Same bias without the normal offset in z, for renderer types 5, 6 and 7.
    const Vector4f biasFlat(biasAsSet.x, biasAsSet.y, 0.0f, biasAsSet.w);

    // Keeps bits 39 to 63 of the sort key, which decide draw state. Entries that differ only in
    // the lower 39 bits can share a batch.
    constexpr uint64_t kStateMask = ~((uint64_t(1) << 39) - 1);
    uint64_t previousState = 0;
    bool previousFlat = false, previousFade = false, first = true;
    for (uint32_t e = 0; e < count; ++e)
    {
        const ShadowCasterSortData& entry = entries[e];
        const RenderNode& node = queue.GetNode(entry.nodeIndex);
        const ShadowCasterPartData& part = parts[entry.partIndex];
        lodFade.ApplyValueOnly(node.lodFade, node.lodFadeKind);
        const bool fade = node.lodFadeKind == 2 || node.lodFadeKind == 3;
        const uint32_t type = node.rendererFlags & 0x3Fu;
        const bool flat = type == 5 || type == 6 || type == 7;
        const uint64_t state = entry.key & kStateMask;

        const CustomPropsAndHash* props = &node.customProps;
        if (const CustomPropsAndHash* list = node.customProps.GetList())
        {
            // With a property list, the entry is found by material slot, counted from the node's
            // first sub-mesh in its static batch: sub-mesh 6 with a first sub-mesh of 4 gives slot
            // 2. A slot out of range leaves the node's own properties in use.
            const int slot = part.subMeshIndex - int(node.staticBatchInfo.firstSubMesh);
            if (slot >= 0 && slot < node.materialCount)
                props = &list[slot];
        }
        // The first flag is needed because previousState starts at 0, which a real key's state
        // bits could equal.
        bool sameState = !first && state == previousState && flat == previousFlat && fade == previousFade;
        if (sameState && renderer.CanBatch(*props, node.batchingFlags, props->hashWord >> 1) == kBatchBreakNone)
        {
            renderer.Add(BatchInstanceData{ entry.nodeIndex, part.subMeshIndex });
            continue;
        }
        // The tests below run in order and the first match wins: bit 63, then bits 40 to 61, then
        // bit 39. A change in both bit 63 and bit 39 is reported as 9.
        BatchBreakCause cause = kBatchBreakMainLightOrInstancing;
        if (sameState)
            cause = renderer.CanBatch(*props, node.batchingFlags, props->hashWord >> 1);
        else if (!first && ((state ^ previousState) >> 63) != 0)
            cause = BatchBreakCause(9);
        else if (!first && ((state ^ previousState) & (((uint64_t(1) << 22) - 1) << 40)) != 0)
            cause = BatchBreakCause(10);
        else if (!first && ((state ^ previousState) & (uint64_t(1) << 39)) != 0)
            cause = BatchBreakCause(5);
        // Queued instances must be drawn while the old bias, keywords, culling and pass are still
        // set, so the flush precedes every state change below.
        renderer.Flush(cause);

        if (first || flat != previousFlat)
            values.SetVectorParam(Vec(kVecLightShadowBias), flat ? biasFlat : biasAsSet);
        SetupLODFadeKeyword(passContext, fade);
        // Bit 39 of the key selects the backface mode, and bit 63 below turns culling off for
        // two-sided parts.
        device.SetBackfaceMode((entry.key >> 39 & 1) != 0);
        const bool twoSided = (entry.key >> 63) != 0;
        if (first || twoSided != ((previousState >> 63) != 0))
            device.SetForceCullMode(twoSided ? kCullOff : kCullUnknown);

        const int passIndex = GetShadowCasterPassToUse(part.shader, part.subShaderIndex);
        if (passIndex >= 0 && part.material != nullptr)
        {
            BatchRenderer::PassInfo info;
            info.pass = part.shader->GetIntShader()->GetSubShader(part.subShaderIndex).GetPass(passIndex);
            info.subShaderIndex = part.subShaderIndex;
            info.passIndex = passIndex;
            renderer.ApplyShaderPass(passContext, *part.material, part.shader, info, node.batchingFlags, false, false, nullptr, nullptr);
        }
        renderer.Add(BatchInstanceData{ entry.nodeIndex, part.subMeshIndex });
        previousState = state;
        previousFlat = flat;
        previousFade = fade;
        first = false;
    }
    // Draws the last batch, which no later entry would flush, before the state is reset.
    renderer.EndLoopFlush();
    Instancing::SetKeyword(passContext.keywords, Instancing::kKeywordNone);
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    device.SetGlobalDepthBias(0.0f, 0.0f);
    device.SetForceCullMode(kCullUnknown);
}

ShadowMapCache* CreateShadowMapCache()
{
    return ZELTO_NEW(ShadowMapCache, kMemShadow)();
}

// Frees only the cache object; nothing here hands its maps back to the render buffer manager,
// which is the work of ClearShadowMapCache. Null is allowed.
void DestroyShadowMapCache(ShadowMapCache* cache)
{
    if (cache != nullptr)
        ZELTO_DELETE(cache, kMemShadow);
}

void ClearShadowMapCache(ShadowMapCache& cache)
{
    for (auto& entry : cache.entries)
        if (entry.second.shadowMap != nullptr)
            GetRenderBufferManager().ReleaseTempBuffer(entry.second.shadowMap);
    // Dropping the entries right after the release keeps later lookups from returning maps that
    // belong to the manager again.
    cache.entries.clear();
}

// Returns null on a miss. The pointer refers to the entry inside the cache, so it must not be used
// after ClearShadowMapCache.
ShadowCachingData* FindShadowMapInCache(ShadowMapCache& cache, int32_t key)
{
    auto it = cache.entries.find(key);
    return it != cache.entries.end() ? &it->second : nullptr;
}

void StoreShadowMapInCache(ShadowMapCache& cache, const ShadowCachingData& data, int32_t key)
{
    // An existing entry under the same key is kept and the new data is not stored, so call this
    // only after FindShadowMapInCache has returned null for the key.
    cache.entries.emplace(key, data);
}
