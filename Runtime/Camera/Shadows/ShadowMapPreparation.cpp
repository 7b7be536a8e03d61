/*
 * Prepares one light's shadow map in two stages joined by a reference-counted header. The first
 * stage waits for the light's caster culling, extracts the surviving nodes into the header's
 * queue, fixes the splits, size and format, and schedules a job. That job copies the light's
 * values, breaks nodes into drawable parts, fits the cascades, cube faces or spot camera, and
 * records which splits each caster touches. Results written by the job may be read only once the
 * header's fence has completed. Sort entries for the parts are generated separately, against a
 * world-to-clip matrix the caller supplies.
 */
#include "Runtime/Camera/Shadows/ShadowMapPreparation.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderNodeQueueExtraction.h"
#include "Runtime/Camera/Shadows/ShadowCameras.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Shaders/SharedMaterialData.h"

#include <algorithm>
#include <cmath>
#include <limits>

ShadowMapSettings GetCurrentShadowMapSettings()
{
    ShadowMapSettings s;
    // Each settings source may be absent; its fields then keep the defaults of ShadowMapSettings.
    if (const QualitySettings* quality = GetQualitySettingsPtr())
    {
        const QualitySetting& q = quality->GetCurrent();
        s.projection = ShadowProjection(q.shadowProjection);
        s.qualityShadows = q.shadows;
        s.qualityShadowDistance = q.shadowDistance;
        s.nearPlaneOffset = q.shadowNearPlaneOffset;
        s.cascades.cascadeCount = q.shadowCascades;
        s.cascades.cascade2Split = q.shadowCascade2Split;
        s.cascades.cascade4Split = q.shadowCascade4Split;
    }
    if (const GraphicsSettings* graphics = GetGraphicsSettingsPtr())
    {
        const TierGraphicsSettings& tier = graphics->GetCurrentTierSettings();
        s.useCascades = tier.useCascadedShadowMaps;
        s.prefer32Bit = tier.prefer32BitShadowMaps;
    }
    // Must follow the tier block, which may have changed useCascades; the split calculation reads
    // only this copy.
    s.cascades.useCascades = s.useCascades;
    if (const BuildSettings* build = GetBuildSettingsPtr())
    {
        s.buildHasShadows = build->m_HasShadows;
        s.buildHasSoftShadows = build->m_HasSoftShadows;
    }
    const GraphicsCaps& caps = GetGraphicsCaps();
    s.reversedZ = caps.usesReverseZ;
    s.nativeShadowMaps = caps.hasShadowMaps;
    s.limits.maxTextureSize = caps.maxTextureSize;
    s.limits.maxCubemapSize = caps.maxCubeMapSize;
    return s;
}

ShadowMapJobHeader::ShadowMapJobHeader(MemLabelId memoryLabel, const ShadowJobData* camera, const SharedLightData* lightData,
    const MinMaxAABB* receivers)
    : GfxDeviceAsyncCommand::Arg(memoryLabel), light(lightData), receiverBounds(receivers)
{
    // The header holds its own light reference until the destructor, because the job reads the
    // light after the scheduling call has returned.
    if (light != nullptr)
        light->AddRef();
    // A full copy, so the job can write its per-split caster planes without touching the camera's
    // record. The receiver bounds, in contrast, are kept as a pointer.
    if (camera != nullptr)
        jobData = *camera;
    for (Matrix4x4f& m : worldToShadow)
        for (float& e : m.m_Data)
            e = 0.0f;
    for (Vector4f& s : splitSpheres)
        s = Vector4f(0, 0, 0, 0);
}

ShadowMapJobHeader::~ShadowMapJobHeader()
{
    // Nothing may read the queue once the header goes.
    queue.SyncDependentJobs();
    if (light != nullptr)
        light->Release();
}

void ReleaseShadowMapJobHeader(ShadowMapJobHeader* header)
{
    if (header == nullptr)
        return;
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes writes from threads that released earlier visible before the
    // header is destroyed.
    if (header->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The label has to match the one PrepareShadowMaps allocates the header with.
    ZELTO_DELETE(header, kMemTempJobAlloc);
}

int GetShadowCasterPassToUse(const Shader* shader, int subShaderIndex)
{
    const ZezadoDad::IntShader* tree = shader != nullptr ? shader->GetIntShader() : nullptr;
    // Rejects an index outside the shader's range, so callers may pass an unresolved sub-shader
    // and get -1 back.
    if (tree == nullptr || subShaderIndex < 0 || subShaderIndex >= tree->GetSubShaderCount())
        return -1;
    const ZezadoDad::SubShader& subShader = tree->GetSubShader(subShaderIndex);
    for (int p = 0; p < subShader.GetPassCount(); ++p)
        if (subShader.GetPass(p)->GetLightMode() == kPassShadowCaster)
            return p;
    return -1;
}

bool ExtractShadowCasterDataAndParts(dynamic_array<ShadowCasterData>& casters, dynamic_array<ShadowCasterPartData>& parts,
    const RenderNode& node, uint32_t nodeIndex, const ShaderReplaceData& replace)
{
    // This node's parts are appended from here on, which keeps them contiguous and lets a caster
    // describe them as a simple range.
    const uint32_t first = uint32_t(parts.size());
    if (node.materialCount > 0 && node.sharedMaterials != nullptr)
    {
        for (int slot = 0; slot < node.materialCount; ++slot)
        {
            SharedMaterialData* material = node.sharedMaterials[slot].sharedMaterialData;
            if (material == nullptr || material->shader == nullptr)
                continue;
            int subShader = -1;
            Shader* shader = material->shader;
            if (replace.replacementShader != nullptr)
            {
                // The sub-shader is matched using the material's own shader, but the resulting
                // index refers to the replacement shader, so both variables have to change
                // together.
                subShader = CalculateSubShaderIndexToUse(material->shader, replace, *material);
                shader = replace.replacementShader;
            }
            else if (const ZezadoDad::IntShader* tree = shader->GetIntShader(); tree != nullptr && tree->GetSubShaderCount() > 0)
            {
                subShader = tree->GetActiveSubShaderIndex();
            }
            // A slot that can't cast is skipped alone; the node's other materials may still
            // produce parts.
            if (subShader < 0 || GetShadowCasterPassToUse(shader, subShader) < 0)
                continue;
            ShadowCasterPartData part;
            const int subMeshCount = int(node.staticBatchInfo.subMeshCount);
            // Surplus material slots of a static batch repeat its last sub-mesh. With a first
            // sub-mesh of 10 and a count of 3, slots 0 to 4 draw 10, 11, 12, 12 and 12. A count of
            // 0 leaves the slot number unclamped.
            part.subMeshIndex = int(node.staticBatchInfo.firstSubMesh) + (subMeshCount != 0 && slot >= subMeshCount ? subMeshCount - 1 : slot);
            part.subShaderIndex = subShader;
            part.shader = shader;
            part.material = material;
            parts.push_back(part);
        }
    }
    // Without a part no caster is added, and the false result tells the caller to leave the node
    // out of its parallel arrays too.
    if (uint32_t(parts.size()) == first)
        return false;
    ShadowCasterData caster;
    caster.nodeIndex = nodeIndex;
    caster.partStart = first;
    // The end is exclusive: a caster that added two parts after five existing ones covers 5 to 7.
    caster.partEnd = uint32_t(parts.size());
    casters.push_back(caster);
    return true;
}

void GenerateShadowCasterPartsSortData(const ShadowCasterData& caster, const RenderNodeQueue& queue,
    const ShadowCasterPartData* parts, const Matrix4x4f& worldToClip, uint32_t& count, ShadowCasterSortData* out, bool checkBatcher)
{
    // Appends one entry per part at out[count] and advances count, so repeated calls fill one
    // array. The caller must have reserved room for all parts of the casters it passes.
    const RenderNode& node = queue.GetNode(caster.nodeIndex);
    const Vector3f centre = node.worldAABB.GetCenter();
    ShadowCasterSortKeyFields fields;
    // Only the z and w rows of the transform are needed for depth. The bounds centre stands in for
    // the whole node, so its parts share one depth.
    fields.clipZ = worldToClip.Get(2, 0) * centre.x + worldToClip.Get(2, 1) * centre.y + worldToClip.Get(2, 2) * centre.z + worldToClip.Get(2, 3);
    fields.clipW = worldToClip.Get(3, 0) * centre.x + worldToClip.Get(3, 1) * centre.y + worldToClip.Get(3, 2) * centre.z + worldToClip.Get(3, 3);
    fields.staticBatched = node.staticBatchInfo.subMeshCount != 0;
    fields.firstSubMesh = node.staticBatchInfo.firstSubMesh;
    fields.meshId = node.meshID;
    fields.oddNegativeScale = (node.transformType & 4u) != 0;
    fields.lodFade = node.lodFadeKind;
    fields.twoSided = node.GetShadowCastingMode() == 2;
    for (uint32_t p = caster.partStart; p < caster.partEnd; ++p)
    {
        const ShadowCasterPartData& part = parts[p];
        fields.subMeshIndex = uint32_t(part.subMeshIndex);
        // A missing material sorts as hash 0; the key keeps the low 21 bits of the id.
        fields.materialSortHash = part.material != nullptr ? uint32_t(part.material->ownerID) : 0u;
        // No scriptable-pipeline batcher runs shadow passes in this system.
        fields.batcherCompatible = false;
        (void)checkBatcher;
        ShadowCasterSortData& entry = out[count++];
        entry.key = MakeShadowCasterSortKey(fields);
        entry.nodeIndex = caster.nodeIndex;
        entry.partIndex = p;
    }
}

namespace
{
    // A whole corner has to be infinite, min at plus or max at minus infinity. A box that is
    // unbounded along a single axis still counts as having receivers.
    bool IsEmptyBox(const MinMaxAABB& box)
    {
        const float inf = std::numeric_limits<float>::infinity();
        return (box.m_Min.x == inf && box.m_Min.y == inf && box.m_Min.z == inf) ||
               (box.m_Max.x == -inf && box.m_Max.y == -inf && box.m_Max.z == -inf);
    }

    void Merge(MinMaxAABB& into, const AABB& box)
    {
        into.Encapsulate(box.GetMin());
        into.Encapsulate(box.GetMax());
    }

    ShadowedLight* FindShadowedLight(ShadowCullingContext& context, const ActiveLight& light)
    {
        if (context.activeLights == nullptr)
            return nullptr;
        const ActiveLights& active = *context.activeLights;
        for (int i = 0; i < context.shadowedLightCount; ++i)
        {
            ShadowedLight& shadowed = context.shadowedLights[i];
            // Lights match by their shared data pointer, since the ActiveLight passed in needn't
            // be an element of this array. The index is checked first because -1 marks an entry
            // without a light.
            if (shadowed.activeLightIndex >= 0 && size_t(shadowed.activeLightIndex) < active.lights.size() &&
                active.lights[size_t(shadowed.activeLightIndex)].light == light.light)
                return &shadowed;
        }
        return nullptr;
    }

    profiling::Marker s_PrepareShadowMapMarker(0, "Shadows.PrepareShadowmap", 8);

    void GuardianJobFunc(void* userData) { PrepareShadowMapsGuardianJob(static_cast<ShadowMapJobHeader*>(userData)); }
}

ShadowMapJobHeader* PrepareShadowMaps(ShadowCullingContext& context, const ActiveLight& light, const MinMaxAABB& receiverBounds)
{
    return PrepareShadowMaps(context, light, receiverBounds, GetCurrentShadowMapSettings());
}

ShadowMapJobHeader* PrepareShadowMaps(ShadowCullingContext& context, const ActiveLight& light, const MinMaxAABB& receiverBounds,
    const ShadowMapSettings& settings)
{
    // A null result means there is no shadow map to render, and nothing has been allocated or
    // scheduled at this point.
    if (IsEmptyBox(receiverBounds) || light.light == nullptr || context.data == nullptr || context.data->sceneCullParameters == nullptr)
        return nullptr;
    GpuProfileScope scope(s_PrepareShadowMapMarker);
    ShadowedLight* shadowed = FindShadowedLight(context, light);
    if (shadowed == nullptr)
        return nullptr;
    // Directional lights asked the groups while culling their casters;
    // other lights ask now, with their caster planes.
    if (light.light->m_Type != kLightDirectional)
    {
        const CullingParameters& culling = shadowed->cullingParameters;
        CullBatchRendererGroupsForShadowCasters(culling.cullingPlanes, culling.cullingPlaneCount, culling.lodParameters,
            culling.sceneCullingMask, shadowed->output);
    }
    // The caster lists get their final sizes from the culling jobs, so both waits must come before
    // the node extraction below reads the output.
    SyncFences(&shadowed->fence, 1);
    SyncBatchRendererCullingOutputs(shadowed->output);

    const SharedLightData& shared = *light.light;
    // The header stores the address of receiverBounds, so the caller's box must stay alive and
    // unchanged until the job has finished.
    ShadowMapJobHeader* header = ZELTO_NEW(ShadowMapJobHeader, kMemTempJobAlloc)(kMemTempJobAlloc, context.data, &shared, &receiverBounds);
    header->customResolution = shared.m_Shadows.m_CustomResolution;
    // Resolution level 3 gives shift 0 and the full size; level 0 gives shift 3, one eighth of it.
    header->resolutionShift = 3 - shared.GetFinalShadowResolution();

    const ShadowJobData& data = header->jobData;
    const bool directional = shared.m_Type == kLightDirectional;
    const ShadowSplits splits = CalculateShadowSplits(directional, data.isOrthographic, settings.cascades, data.cameraNear, data.shadowDistance);
    header->splitCount = splits.splitCount;
    std::copy(splits.distances, splits.distances + kMaxShadowCascades + 1, header->splitDistances);
    std::copy(splits.fractions, splits.fractions + kMaxShadowCascades + 1, header->splitFractions);

    header->projection = settings.projection;
    // Other projections leave these two matrices at the header's initial values.
    if (settings.projection == kShadowProjectionStableFit)
    {
        header->implicitProjection = data.implicitProjection;
        header->cameraToWorld = data.cameraToWorld;
    }
    // No distance is below minus infinity, so a sphere test against w fails for splits that never
    // get a sphere. The job overwrites the entries of the cascades it fits.
    for (int i = 0; i < kMaxShadowCascades; ++i)
        header->splitSpheres[i] = Vector4f(0, 0, 0, -std::numeric_limits<float>::infinity());
    header->useCascades = settings.useCascades;
    header->buildHasShadows = settings.buildHasShadows;
    header->buildHasSoftShadows = settings.buildHasSoftShadows;
    header->qualityShadows = settings.qualityShadows;
    header->qualityShadowDistance = settings.qualityShadowDistance;
    header->nearPlaneOffset = settings.nearPlaneOffset;

    const SceneCullingParameters& scene = *context.data->sceneCullParameters;
    // The smaller of the two counts keeps the extraction within both the renderer sets and the
    // lists that culling produced.
    const bool anyNode = ExtractSceneRenderNodeQueue(shadowed->output, scene.renderers, std::min(scene.rendererCount, shadowed->output.totalVisibleLists),
        scene.lodDataArrays, 0, header->queue);
    if (!anyNode && header->queue.GetNodeCount() == 0)
    {
        // From here on the header owns the light reference and the queue, so each early exit has
        // to release it instead of just returning.
        ReleaseShadowMapJobHeader(header);
        return nullptr;
    }
    header->depthBitsChoice = settings.prefer32Bit ? 2 : 1;
    const Vector2f screenSize(light.screenRects[0].width, light.screenRects[0].height);
    // Only the first screen rectangle sets the size.
    const int32_t size = CalculateShadowMapSize(ShadowMapViewport{ data.viewportWidth, data.viewportHeight }, LightType(shared.m_Type),
        screenSize, header->resolutionShift, header->customResolution, settings.limits);
    header->width = header->height = size;

    if (shared.m_Type == kLightPoint)
    {
        header->isCube = true;
        GraphicsFormat format = kFormatNone;
        // Depth cubes take precedence over the 8-bit colour choice. Otherwise the first renderable
        // float format wins, in the order R32, RG32, R16.
        if (settings.depthCubeShadowMaps)
            format = kFormatShadowAuto;
        else if (settings.pointShadowsAs8BitColour)
            format = IsFormatSupported(kFormatRGBA8_UNorm, kFormatUsageRender) ? kFormatRGBA8_UNorm : kFormatNone;
        else
            for (GraphicsFormat candidate : { kFormatR32_SFloat, kFormatRG32_SFloat, kFormatR16_SFloat })
                if (IsFormatSupported(candidate, kFormatUsageRender))
                {
                    format = candidate;
                    break;
                }
        // Without a renderable format the light goes without a shadow map, and the job is never
        // scheduled.
        if (format == kFormatNone)
        {
            ReleaseShadowMapJobHeader(header);
            return nullptr;
        }
        header->format = format;
    }
    else
    {
        // Only directional lights can have two splits, so spot maps stay square.
        header->height = CalculateShadowMapHeight(header->splitCount, size);
        header->format = settings.nativeShadowMaps ? kFormatShadowAuto : kFormatDepthAuto;
    }
    header->reversedZ = settings.reversedZ;

    // One added reference is for the job and one for the caller, who must release the returned
    // header. Both are taken before scheduling because the job may finish, and drop its own,
    // before the next statement runs.
    header->AddRef();
    header->AddRef();
    ScheduleJobInternal(header->fence, GuardianJobFunc, header);
    ReleaseShadowMapJobHeader(header);
    return header;
}

void PrepareShadowMapsGuardianJob(ShadowMapJobHeader* header)
{
    // Runs after PrepareShadowMaps has filled in the queue, splits, size and depth direction; it
    // depends on all of them and must not be scheduled earlier.
    ShadowMapJobHeader& h = *header;
    const SharedLightData& light = *h.light;
    h.lightPosition = light.m_LightToWorld.GetPosition();
    h.lightDirection = light.m_LightToWorld.GetAxisZ();
    h.lightRange = GetLightRange(light);
    h.shadowType = light.m_Shadows.m_Type;
    h.shadowBias = light.m_Shadows.m_Bias;
    h.shadowNormalBias = light.m_Shadows.m_NormalBias;
    h.shadowNearPlane = light.m_Shadows.m_NearPlane;
    h.lightType = light.m_Type;

    ShaderReplaceData replace;
    replace.replacementShader = h.jobData.replacementShader;
    replace.replacementTag = ShaderTagID(h.jobData.replacementTag);
    dynamic_array<AABB> boxes(kMemTempJobAlloc);
    MinMaxAABB visible, other;
    const bool directional = h.lightType == kLightDirectional;
    for (uint32_t n = 0; n < h.queue.GetNodeCount(); ++n)
    {
        const RenderNode& node = h.queue.GetNode(n);
        // Skipping the box together with the caster keeps boxes[i], casters[i] and
        // casterSplitMasks[i] describing the same node.
        if (!ExtractShadowCasterDataAndParts(h.casters, h.casterParts, node, n, replace))
            continue;
        boxes.push_back(node.worldAABB);
        // Splits directional casters by whether their box touches the camera frustum, taken out to
        // the camera's far plane and not the shadow distance. For other light types every box goes
        // to the second set.
        if (directional && IntersectAABBFrustumFull(node.worldAABB, h.jobData.cameraFrustumPlanes))
            Merge(visible, node.worldAABB);
        else
            Merge(other, node.worldAABB);
    }
    // When no caster is in view, those outside it may still throw shadows into it, so their bounds
    // are used for the fit instead of an invalid box.
    if (!visible.IsValid() && other.IsValid())
        visible = other;

    const Matrix4x4f constant = ConstantDepthWorldToShadow(h.reversedZ);
    // Every entry gets a defined matrix before the caster check, so unused splits, disabled
    // cascades and lights without casters keep the constant one.
    for (Matrix4x4f& m : h.worldToShadow)
        m = constant;

    if (!h.casters.empty())
    {
        // Mask 1 puts each caster in split 0. That is already the final answer for a spot light,
        // whose branch below leaves the masks alone.
        h.casterSplitMasks.resize_initialized(h.casters.size(), uint8_t(1));
        if (directional)
        {
            ShadowCascadeFitInput input;
            input.projection = ShadowProjection(h.projection);
            input.clipToWorld = h.jobData.clipToWorld;
            input.implicitProjection = h.implicitProjection;
            input.cameraToWorld = h.cameraToWorld;
            input.isOrthographic = h.jobData.isOrthographic;
            input.fieldOfView = h.jobData.fieldOfView;
            input.shadowDistance = h.jobData.shadowDistance;
            input.projectionNear = h.jobData.projectionNear;
            input.projectionFar = h.jobData.projectionFar;
            input.nearPlaneOffset = h.nearPlaneOffset;
            input.reversedZ = h.reversedZ;
            input.lightToWorld = light.m_LightToWorld;
            input.casterBounds = visible;
            input.receiverBounds = h.receiverBounds != nullptr ? *h.receiverBounds : MinMaxAABB();
            // The splits computed at scheduling are passed on, not recalculated, so the fit and
            // the header agree on every boundary.
            input.splits.splitCount = h.splitCount;
            std::copy(h.splitDistances, h.splitDistances + kMaxShadowCascades + 1, input.splits.distances);
            std::copy(h.splitFractions, h.splitFractions + kMaxShadowCascades + 1, input.splits.fractions);
            input.width = h.width;
            input.height = h.height;
            ShadowCascadeFitOutput output;
            dynamic_array<Vector3f> hull(kMemTempJobAlloc);
            FitDirectionalShadowCascades(input, output, hull);
            h.atlasColumns = output.layout.columns;
            h.atlasRows = output.layout.rows;
            h.tileWidth = output.layout.tileWidth;
            h.tileHeight = output.layout.tileHeight;
            h.cascadeCount = output.cascadeCount;
            for (int c = 0; c < kMaxShadowCascades; ++c)
            {
                h.cascades[c] = output.cascades[c];
                // A disabled cascade keeps the constant matrix but still takes over its sphere;
                // entries past the cascade count keep the minus infinity sphere.
                if (c < output.cascadeCount)
                {
                    if (output.cascades[c].enabled)
                        h.worldToShadow[c] = output.worldToShadow[c];
                    h.splitSpheres[c] = output.splitSpheres[c];
                }
            }
            ShadowCascadeFrustum frustum;
            // These planes end at the shadow distance, unlike the camera planes used to sort the
            // boxes above. The pointer refers to the header's own copy, which outlives this call.
            frustum.shadowFrustumPlanes = h.jobData.shadowFrustumPlanes;
            frustum.cameraNear = h.jobData.cameraNear;
            frustum.shadowDistance = h.jobData.shadowDistance;
            CullDirectionalCascades(h.casterSplitMasks.data(), boxes.data(), int(boxes.size()), h.cascades, h.cascadeCount,
                light.m_LightToWorld, frustum, ShadowProjection(h.projection), &h.jobData.casterCullPlanes);
        }
        else if (h.lightType == kLightPoint)
        {
            // The faces provide view and projection matrices instead of worldToShadow entries,
            // which keep the constant matrix for point lights.
            const PointLightShadowFaces faces = CalculatePointLightShadowFaces(h.lightPosition, h.lightRange, h.shadowNearPlane);
            for (int f = 0; f < 6; ++f)
            {
                h.faceView[f] = faces.view[f];
                h.faceProjection[f] = faces.projection[f];
                h.faceDirection[f] = faces.direction[f];
            }
            CullPointLightFaces(h.casterSplitMasks.data(), boxes.data(), int(boxes.size()), h.faceView, h.faceProjection,
                &h.jobData.casterCullPlanes);
        }
        else
        {
            const SpotLightShadowCamera camera = CalculateSpotLightShadowCamera(light.m_LightToWorld, light.m_CotanHalfSpotAngle,
                h.lightRange, h.shadowNearPlane, h.reversedZ);
            h.spotView = camera.view;
            h.spotProjection = camera.projection;
            // A spot light has a single split, so only entry 0 is replaced.
            h.worldToShadow[0] = camera.worldToShadow;
        }
    }
    // Drops the job's reference. If the caller has already released its own, this destroys the
    // header, so h and light must not be used afterwards.
    ReleaseShadowMapJobHeader(header);
}
