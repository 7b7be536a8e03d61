/*
 * Renders a camera's objects by deferred shading: jobs fill the G-buffer, then the main thread
 * adds reflections and lights and brings the result into the camera target. DoDeferredRenderLoop
 * drives it and keeps what the jobs share in one DeferredRenderLoop record. A first job sorts that
 * record's objects and moves those unsuitable for deferred shading to the caller's remaining list;
 * the G-buffer jobs wait on its fence, and so must the main thread before it reads those results.
 * The geometry jobs' stencil values later steer reflections and lights, so the same depth-stencil
 * surface stays bound throughout. With HDR the lighting goes straight into the camera target;
 * otherwise a final pass copies it there.
 */
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/RenderLoops/BatchRenderer.h"
#include "Runtime/Camera/RenderLoops/DeferredLighting.h"
#include "Runtime/Camera/RenderLoops/DepthReplacementPasses.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SharedRendererScene.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Shaders/ActiveColorSpace.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    using ZezadoDad::FastPropertyName;
    using deferredloops::CurrentStack;
    using deferredloops::HasBakedLightmap;
    using deferredloops::IsShadowReceiver;
    using deferredloops::LightmapWord;
    using deferredloops::Name;
    using deferredloops::PassDisabled;
    using deferredloops::SetGlobalTexture;
    using deferredloops::SlotMaterial;

    constexpr int kRenderPathSlotDeferred = 4;
    // Slot 3 is the lighting buffer. Slot 4 is in use only when shadow mask mode is 1, so many
    // loops run to GBufferSet::count rather than to this constant.
    constexpr int kGBufferCount = 5;
    constexpr int kBuiltinVecWorldTransformParams = 37;
    constexpr int kBuiltinVecAmbient = 44;
    constexpr int kBuiltinVecLightmapFade = 45;
    constexpr int kBuiltinVecShadowFadeCenterAndType = 62;
    // Built-in render-texture types of the G-buffer (0-4) and the reflections.
    constexpr int kGBufferTypes[kGBufferCount] = {10, 11, 12, 13, 16};
    // Preferred for slots 2 and 3; GBufferFormat falls back when the device cannot render to it.
    constexpr GraphicsFormat kFormatRGB10A2 = GraphicsFormat(75);

    profiling::Marker s_GBufferMarker(0, "RenderDeferred.GBuffer", 8);
    profiling::Marker s_LightingMarker(0, "RenderDeferred.Lighting", 8);
    profiling::Marker s_LightMarker(0, "RenderDeferred.Light", 8);
    profiling::Marker s_FinalPassMarker(0, "RenderDeferred.FinalPass", 8);
    profiling::Marker s_ForwardObjectsToDepthMarker(0, "RenderDeferred.ForwardObjectsToDepth", 8);
    profiling::Marker s_CombineDepthNormalsMarker(0, "RenderDeferred.CombineDepthNormals", 8);
    profiling::Marker s_ReflectionsMarker(0, "RenderDeferred.Reflections", 8);
    profiling::Marker s_DefaultReflectionMarker(0, "RenderDeferred.DefaultReflection", 8);
    profiling::Marker s_ReflectionsToEmissiveMarker(0, "RenderDeferred.ReflectionsToEmissive", 8);

    // Both materials are kept from frame to frame and destroyed by
    // CleanupDeferredShadingRenderLoop.
    Material* s_LightMaterial = nullptr;
    Material* s_ReflectionsMaterial = nullptr;

    MemLabelId LoopLabel() { return kMemTempJobAlloc; }

    bool IsStaticBatched(const RenderNode& node) { return node.staticBatchInfo.subMeshCount != 0; }
    // Gives a coarse, roughly logarithmic depth bucket: the sign and the upper seven exponent
    // bits. Values from 0.5 up to 2 give 0x3F and from 2 up to 8 give 0x40, so one bucket spans a
    // factor of four.
    uint32_t TopByte(float value)
    {
        uint32_t bits;
        // Copying the bytes reads the float's bits without breaking the aliasing rules a pointer
        // cast would violate.
        std::memcpy(&bits, &value, sizeof(bits));
        return bits >> 24;
    }

    // Returns -1 when the object cannot be drawn deferred. The collect job and the G-buffer jobs
    // both call this, which keeps their verdicts the same: an object one of them hands on is
    // skipped by the other.
    int DeferredSubShader(const RenderObjectData& object)
    {
        if (object.subShaderIndex != -1)
            return object.subShaderIndex;
        const ZezadoDad::IntShader* tree = object.shader != nullptr ? object.shader->GetIntShader() : nullptr;
        return tree != nullptr ? tree->GetSubShaderIndexForRenderPath(kRenderPathSlotDeferred) : -1;
    }

    // ---- the loop record and the job scratches -----------------------------------------------

    struct DeferredRenderLoop : GfxDeviceAsyncCommand::Arg
    {
        explicit DeferredRenderLoop(MemLabelId label) : Arg(label), m_Objects(label), m_ForwardFlags(label), m_Order(label) {}

        // Not counted by the record; each G-buffer scratch takes its own reference on the context.
        const RenderLoopContext* m_Context = nullptr;
        // A private copy of the caller's list, because the collect job sorts it in place.
        RenderObjectList m_Objects;
        // One byte per object, by its index after sorting: 1 tells the G-buffer jobs to leave the
        // object to forward rendering.
        dynamic_array<uint8_t> m_ForwardFlags;
        // Grown by the collect job over shadow receivers, deferred and forward alike. It stays
        // invalid when there are none.
        MinMaxAABB m_ReceiverBounds;
        bool m_ForwardShadowReceivers = false;
        // The caller's list, appended to by the collect job; the main thread must not touch it
        // until m_CollectFence has been waited for.
        RenderObjectList* m_RemainingObjects = nullptr;
        // Indices into m_Objects in drawing order. It is filled with 0, 1, 2 and so on before the
        // sort, so position i means the i-th sorted object.
        dynamic_array<uint32_t> m_Order;
        // Written at the end of the collect job. The G-buffer jobs take stencil channels from it
        // and the lights take their excluded channels, so both must see the same assignment.
        LightingLayers m_LightingLayers;
        Vector4f m_LightmapDecode = Vector4f(1, 1, 0, 0);
        Vector4f m_RealtimeLightmapDecode = Vector4f(1, 1, 0, 0);
        LightProbeContext m_LightProbes;
        // Taken on the main thread when the loop is made; jobs only read it.
        const LightmapTablesInForce m_LightmapTables;
        enum : uint8_t { kDeferredReflections = 1, kDynamicBatching = 2 };
        // The main thread may add the reflections bit while the collect job runs, since that job
        // does not read the flags. It must be done before the G-buffer jobs are scheduled.
        uint8_t m_Flags = kDynamicBatching;

        // For the sort and collect job.
        const RenderNodeQueue* m_Nodes = nullptr;
        bool m_FrontToBack = true;
        uint32_t m_ExcludedLayers = 0;
        // 0 without shadow mask lights, 1 with a fifth G-buffer texture for them, 2 when the
        // device has too few render targets for it.
        int m_ShadowMaskMode = 0;
        bool m_MainLightDirectInLightmap = false;
        // Orders the work: the G-buffer jobs depend on it, and DoDeferredRenderLoop waits for it
        // before using collected results.
        JobFence m_CollectFence;
    };

    struct DeferredRenderLoopScratch : GfxDeviceAsyncCommand::ArgScratch
    {
        explicit DeferredRenderLoopScratch(MemLabelId label) : ArgScratch(label) {}
        void ThreadedCleanup() override
        {
            // The template scratch never receives a context, so null is normal here. Resetting the
            // pointer keeps a second clean-up from releasing twice.
            if (context != nullptr)
                context->Release();
            context = nullptr;
        }

        // A copy for each job, so keyword changes in one job cannot reach another or the main
        // thread.
        ShaderPassContext passContext;
        GfxStencilState stencil;
        RenderLoopContext* context = nullptr;  // one reference until clean-up
        // The job's share of m_Order, from `first` up to but not including `end`. The two are
        // equal when there is nothing to draw.
        uint32_t first = 0;
        uint32_t end = 0;
        int shadowMaskMode = 0;
        bool mainLightDirectInLightmap = false;
    };

    // Runs before any G-buffer job and is the sole writer of the sorted list, the forward flags,
    // the receiver bounds and the lighting layers. Each object ends in one of two ways: appended
    // to the remaining list, or left for the G-buffer with its layer counted as used.
    void SortAndCollectJob(void* userData)
    {
        DeferredRenderLoop& loop = *static_cast<DeferredRenderLoop*>(userData);
        const RenderNodeQueue& nodes = *loop.m_Nodes;
        // A stable sort keeps objects that compare equal in the caller's order, so their drawing
        // order does not change between frames with the same input.
        if (!loop.m_Objects.empty())
            std::stable_sort(loop.m_Objects.begin(), loop.m_Objects.end(), RenderDeferredObjectSorter{loop.m_FrontToBack, &nodes});

        RenderObjectList& remaining = *loop.m_RemainingObjects;
        // Adds to the entries already in the list instead of replacing them.
        remaining.reserve(remaining.size() + loop.m_Objects.size());
        loop.m_ForwardShadowReceivers = false;
        // Flags start at 0 and are indexed like the sorted objects, so this has to match the
        // list's size exactly.
        loop.m_ForwardFlags.resize_initialized(loop.m_Objects.size(), uint8_t(0));
        uint32_t usedLayers = 0;
        for (uint32_t index : loop.m_Order)
        {
            const RenderObjectData& object = loop.m_Objects[index];
            if (object.nodeIndex >= nodes.GetNodeCount())
                continue;
            const RenderNode& node = nodes.GetNode(object.nodeIndex);
            const int subShader = DeferredSubShader(object);
            const bool receiver = IsShadowReceiver(*loop.m_Context, node, object);
            if (receiver)
            {
                loop.m_ReceiverBounds.Encapsulate(node.worldAABB.GetMin());
                loop.m_ReceiverBounds.Encapsulate(node.worldAABB.GetMax());
            }
            const bool baked = HasBakedLightmap(node);
            const int coefficientType = GetLightProbesCoefficientType(loop.m_LightProbes, node, false);
            // With the main light's direct part in the lightmaps, objects that are lightmapped or
            // have coefficient type 2 or more are sent to forward rendering, because the deferred
            // light's stencil reference of 192 would refuse them.
            const bool mainLightForward = (baked || coefficientType >= 2) && loop.m_MainLightDirectInLightmap;
            // Mode 2 has no G-buffer slot to carry the shadow mask, so lightmapped objects have to
            // be shaded forward.
            const bool shadowMaskForward = baked && loop.m_ShadowMaskMode == 2;
            if (subShader < 0 || mainLightForward || shadowMaskForward)
            {
                // Objects without a deferred subshader need no flag: the G-buffer job finds -1 for
                // them itself and skips them.
                if (subShader >= 0)
                    loop.m_ForwardFlags[index] = 1;
                remaining.push_back(object);
                // Differs from the receiver bounds, which also take in receivers that stay
                // deferred.
                if (receiver)
                    loop.m_ForwardShadowReceivers = true;
                continue;
            }
            // The mask 31 keeps the shift within the 32 bits of the word.
            usedLayers |= 1u << (node.layer & 31u);
        }
        // A layer needs a stencil channel only if some deferred object uses it and some light
        // excludes it. With just four channels, the others are kept out: used layers 0b0110 and
        // excluded 0b0100 leave layer 2 alone.
        loop.m_LightingLayers.InitFromUsedLightMask(usedLayers & loop.m_ExcludedLayers);
    }

    // Draws one range of the sorted objects into the G-buffer already bound by RenderGBuffer.
    // Consecutive objects with equal state are gathered in the batch renderer; a difference
    // flushes what is gathered, applies the new state and starts again. The loop record is shared
    // by several such jobs and is therefore read only.
    void DeferredRenderLoopJob(GfxDeviceAsyncCommand::ArgScratch* rawScratch, const GfxDeviceAsyncCommand::Arg* rawLoop)
    {
        DeferredRenderLoopScratch& scratch = *static_cast<DeferredRenderLoopScratch*>(rawScratch);
        const DeferredRenderLoop& loop = *static_cast<const DeferredRenderLoop*>(rawLoop);
        const RenderNodeQueue& nodes = *loop.m_Nodes;
        ShaderPassContext& passContext = scratch.passContext;
        // The scratch names the device when the job records on one of its own; otherwise the
        // current device is used.
        GfxDevice& device = scratch.device != nullptr ? *scratch.device : *GetGfxDevice();
        const bool deferredReflections = (loop.m_Flags & DeferredRenderLoop::kDeferredReflections) != 0;

        BatchRenderer renderer(nodes, (loop.m_Flags & DeferredRenderLoop::kDynamicBatching) != 0, true, false);
        SHConstantCache shCache(renderer, passContext);
        LightmapSTCache lightmapCache(renderer);
        LODFadeCache lodFadeCache(renderer);
        ReflectionProbeCache reflectionCache(renderer);
        ProbeOcclusionCache occlusionCache(renderer);
        Instancing::SetKeyword(passContext.keywords, Instancing::kKeywordNone);
        // With deferred reflections the objects sample no probe themselves.
        ReflectionSample fixedSample;
        if (deferredReflections)
            reflectionCache.Apply(fixedSample);
        ReflectionProbesContext reflections;
        // Every object shares this state and varies only the reference, so it is created once per
        // job.
        DeviceStencilState* stencilState = device.CreateStencilState(scratch.stencil);

        // Starts without a material, so the first drawable object always differs and has its state
        // applied.
        DeferredShaderRenderState current;
        for (uint32_t i = scratch.first; i < scratch.end; ++i)
        {
            const uint32_t index = loop.m_Order[i];
            const RenderObjectData& object = loop.m_Objects[index];
            // Skips what the collect job skipped or handed on; drawing a flagged object here would
            // draw it twice.
            if (object.nodeIndex >= nodes.GetNodeCount() || loop.m_ForwardFlags[index] != 0)
                continue;
            const int subShader = DeferredSubShader(object);
            const ZezadoDad::IntShader* tree = object.shader != nullptr ? object.shader->GetIntShader() : nullptr;
            // The subshader index may come stored with the object, so it is checked against the
            // shader's actual count before use.
            if (subShader < 0 || tree == nullptr || subShader >= tree->GetSubShaderCount())
                continue;
            const RenderNode& node = nodes.GetNode(object.nodeIndex);
            const SharedMaterialData* material = SlotMaterial(node, object);
            if (material == nullptr)
                continue;

            DeferredShaderRenderState next;
            next.material = material;
            next.shader = object.shader;
            // Packs what must match within a batch into one word: the subshader in bits 0-14, odd
            // negative scale in bit 15, LOD fade in bit 16. Subshader 2 with odd negative scale
            // gives 0x8002.
            next.stateWord = uint32_t(subShader) & 0x7FFFu;
            if ((node.transformType & 4u) != 0)
                next.stateWord |= 1u << 15;
            if (node.lodFadeKind == 2 || node.lodFadeKind == 3)
                next.stateWord |= 1u << 16;
            next.lightmapIndices = LightmapWord(node);

            // Per-object inputs through the caches.
            lightmapCache.Apply(node);
            lodFadeCache.ApplyValueOnly(node.lodFade, node.lodFadeKind);
            const int coefficientType = GetLightProbesCoefficientType(loop.m_LightProbes, node, false);
            ApplySH(shCache, loop.m_LightProbes, coefficientType, node, node.customProps.GetSheet());
            // Probe occlusion stands in for the shadow mask on objects that have no lightmap to
            // read one from, and only while the fifth G-buffer slot exists.
            ApplyProbeOcclusion(occlusionCache, loop.m_LightProbes, scratch.shadowMaskMode == 1 && !HasBakedLightmap(node), coefficientType, node,
                                node.customProps.GetSheet());
            if (!deferredReflections)
            {
                // Skipped with deferred reflections, where the fixed sample applied before the
                // loop stays in force and reflections are added later on screen.
                ReflectionSample sample;
                GetReflectionSample(reflections, node, sample);
                reflectionCache.Apply(sample);
            }

            // -1 when the layer has no channel, in which case the reference carries no layer bit.
            const int channel = loop.m_LightingLayers.layerChannel[node.layer & 31u];
            // A lightmapped object on channel 1 gets 128 + 2 = 130. The lights later compare
            // against this very value.
            const uint32_t reference = GeometryStencilReference(coefficientType, HasBakedLightmap(node), channel);
            const ZezadoDad::SubShader& sub = tree->GetSubShader(subShader);
            for (int p = 0; p < sub.GetPassCount(); ++p)
            {
                ZezadoDad::Pass* pass = sub.GetPass(p);
                // A shader may hold passes for other light modes; those are not for the G-buffer.
                // The material can also switch the deferred pass off.
                if (pass->GetLightMode() != kPassDeferred || PassDisabled(*material, kPassDeferred))
                    continue;
                next.pass = pass;
                next.stencilRef = reference;
                const CustomPropsAndHash& props = node.customProps;
                int cause = next.IsDifferentFromWithCause(current);
                // Equal state is not enough: the renderer may still refuse, for instance over the
                // node's property block hash or batching flags passed here.
                if (cause == 0)
                    cause = renderer.CanBatch(props, node.batchingFlags, props.hashWord >> 1);
                if (cause != 0)
                {
                    // Must come before any state change below, because the gathered instances have
                    // yet to be drawn and belong to the old state.
                    renderer.Flush(BatchBreakCause(cause));
                    current = next;
                    // Keywords and lightmaps are set before ApplyShaderPass, which picks the
                    // shader variant from the pass context.
                    SetupLODFadeKeyword(passContext, (next.stateWord & (1u << 16)) != 0);
                    SetupOddNegativeScale(device, (next.stateWord & (1u << 15)) != 0);
                    LightmapIndices indices;
                    indices.staticIndex = node.lightmapIndex;
                    indices.dynamicIndex = node.dynamicLightmapIndex;
                    SetupObjectLightmaps(loop.m_LightmapTables.Get(), indices, passContext, false);
                    BatchRenderer::PassInfo info;
                    info.pass = pass;
                    info.subShaderIndex = subShader;
                    info.passIndex = p;
                    renderer.ApplyShaderPass(passContext, *material, object.shader, info, node.batchingFlags, false, false, nullptr, nullptr);
                    // Comes after the pass is applied, so this stencil state is the one in force.
                    // The OR keeps the bits of a reference the device holds from when stencil was
                    // skipped.
                    device.SetStencilState(stencilState, int(reference | uint32_t(device.GetStencilRefWhenStencilWasSkipped())));
                }
                // Added after the state is settled, whether or not it changed, so the instance
                // joins the right batch.
                renderer.Add(BatchInstanceData{object.nodeIndex, int32_t(object.subMeshIndex)});
            }
        }
        // Draws the last batch, which no later state change would flush.
        renderer.EndLoopFlush();
        // Leaves the instancing keyword and backface mode neutral for whatever uses this device
        // next.
        Instancing::SetKeyword(passContext.keywords, Instancing::kKeywordNone);
        device.SetBackfaceMode(false);
    }

    // ---- G-buffer ------------------------------------------------------------------------------

    struct GBufferSet
    {
        // Slot 3 may be the camera target itself, and slots may be null. The set owns none of
        // them; the created ones belong to the camera stack.
        RenderTexture* textures[kGBufferCount] = {};
        // Number of slots in use, 4 or 5, counted even when a texture in them is null; users must
        // test each entry.
        int count = 0;
    };

    // Slots 0 and 1 keep the default colour format. The others hold data that must not pass
    // through an sRGB conversion, so their fallback is the linear variant of that format.
    GraphicsFormat GBufferFormat(int index)
    {
        const GraphicsCaps& caps = GetGraphicsCaps();
        const GraphicsFormat ldr = GraphicsFormat(caps.GetGraphicsFormat(GraphicsCaps::kDefaultFormatLDR, GraphicsCaps::kDefaultFormatAnyColorSpace));
        switch (index)
        {
            case 0:
            case 1:
                return ldr;
            case 2:
            case 3:
                return IsFormatSupported(kFormatRGB10A2, kFormatUsageRender) ? kFormatRGB10A2 : GetLinearFormat(ldr);
            default:
                return GetLinearFormat(ldr);
        }
    }

    // The stack adds the dynamic-scale flag when its target scales.
    RenderTexture* GetGBuffer(CameraStackRenderingState& stack, int index)
    {
        // The stack hands back an existing texture of this type if it has one, so nothing here
        // releases it.
        RenderTexture* texture = stack.GetOrCreateBuiltinRT(kGBufferTypes[index], -1, -1, kDepthFormatNone, GBufferFormat(index), 0, 0, 1);
        if (texture == nullptr)
            return nullptr;
        texture->SetName("Deferred GBuffer");
        texture->SetFilterMode(0);
        RenderTexture::EnsureRenderTextureIsCreated(texture);
        return texture;
    }

    // What the main-thread steps pass among themselves for one call; the jobs do not see it.
    struct LoopState
    {
        RenderLoopContext* context = nullptr;
        Camera* camera = nullptr;
        GfxDevice* device = nullptr;
        ShaderPassContext* passContext = nullptr;
        // Null when the camera renders to the device's own surface rather than to a texture.
        RenderTexture* target = nullptr;
        RenderSurfaceHandle depthSurface;
        bool hdr = false;
        // x and y are the scale and offset of the shadow fade, filled by SetShadowFadeValues.
        Vector4f shadowFade = Vector4f(0, 0, 1, 1);
    };

    void ExecuteEvent(LoopState& s, int event) { s.camera->ExecuteCommandBuffers(event); }

    // Gets the textures, clears them, binds them together and then starts the jobs that draw into
    // them. The clears must be issued first, since the jobs assume the targets are bound and
    // ready. `templ` supplies the pass context and modes that each job's scratch copies.
    void RenderGBuffer(LoopState& s, DeferredRenderLoop& loop, GBufferSet& gbuffers, const DeferredRenderLoopScratch& templ)
    {
        GpuProfileScope marker(s_GBufferMarker);
        GfxDevice& device = *s.device;
        Camera& camera = *s.camera;
        device.SetBackfaceMode(false);
        const GfxStencilState stencil = GeometryPassStencilState();
        CameraStackRenderingState* stack = CurrentStack();

        // 2. The G-buffers; with HDR the camera target takes the lighting's place.
        gbuffers = GBufferSet();
        for (int i = 0; i < kGBufferCount; ++i)
        {
            // Emission and lights then accumulate directly in the camera target, which is why HDR
            // needs no final copy.
            if (i == 3 && s.hdr)
            {
                gbuffers.textures[i] = s.target;
                continue;
            }
            if (i == 4 && templ.shadowMaskMode != 1)
                continue;
            gbuffers.textures[i] = stack != nullptr ? GetGBuffer(*stack, i) : nullptr;
        }
        gbuffers.count = templ.shadowMaskMode == 1 ? 5 : 4;

        // 3. Clears.
        const bool clearNothing = camera.GetClearFlags() == kCameraClearNothing;
        const uint32_t setActiveFlags = clearNothing ? 5u : 13u;
        // A camera that clears nothing keeps its depth and stencil, but G-buffer colour is always
        // cleared since old contents there are meaningless.
        const GfxClearFlags clearFlags = clearNothing ? kGfxClearColor : kGfxClearAll;
        if (s.hdr)
        {
            // The target is cleared by the camera's own settings instead of to 0, because it will
            // be the visible image.
            RenderTexture::SetActive(s.target, 0, -1, 0, setActiveFlags);
            camera.ClearNoSkybox(true);
        }
        if (gbuffers.textures[4] != nullptr)
        {
            RenderTexture::SetActive(gbuffers.textures[4], 0, -1, 0, setActiveFlags);
            // White instead of black: a pixel no object writes reads as unoccluded. This needs a
            // clear of its own, as one call has a single colour for all bound targets.
            device.Clear(clearFlags, ColorRGBAf(1, 1, 1, 1), 1.0f, 0);
        }

        // 4. The created ones together, with the camera's depth.
        RenderSurfaceHandle colors[kGBufferCount];
        RenderTexture* created[kGBufferCount];
        int createdCount = 0;
        // Stops before slot 4, whose white clear would be lost, and passes over the camera target,
        // whose background would be.
        for (int i = 0; i < 4; ++i)
        {
            RenderTexture* texture = gbuffers.textures[i];
            if (texture == nullptr || texture == s.target)
                continue;
            colors[createdCount] = texture->GetColorSurfaceHandle();
            created[createdCount] = texture;
            ++createdCount;
        }
        if (createdCount > 0)
        {
            RenderTexture::SetActive(createdCount, colors, s.depthSurface, created, 0, -1, 0, setActiveFlags);
            device.Clear(clearFlags, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        }
        // The clear bound a subset, so the full set is bound again for drawing. With HDR and no
        // shadow mask, 3 were created but 4 are in use; without HDR the counts are both 4 and the
        // binding already fits.
        if (createdCount != gbuffers.count)
        {
            int all = 0;
            for (int i = 0; i < gbuffers.count; ++i)
            {
                if (gbuffers.textures[i] == nullptr)
                    continue;
                colors[all] = gbuffers.textures[i]->GetColorSurfaceHandle();
                created[all] = gbuffers.textures[i];
                ++all;
            }
            RenderTexture::SetActive(all, colors, s.depthSurface, created, 0, -1, 0, 1);
        }

        // 5. View and the event.
        device.SetViewMatrix(s.context->m_WorldToCameraMatrix);
        // Command buffers for this event run with the G-buffer bound, ahead of the object draws.
        ExecuteEvent(s, kBeforeGBuffer);

        // 6, 7. The shared scene computes no per-object lighting on a job in
        // this build, so there is nothing to wait for; no lightmaps are
        // baked, so the decode values stay at their defaults.

        // 8. The jobs.
        const size_t n = loop.m_Objects.size();
        // The list's size can be read while the collect job runs, since sorting reorders the
        // objects without adding or removing any.
        const int jobs = std::max(device.GetNumGraphicsJobs(n), 1);
        // Splits the objects evenly but never below the device's minimum. 1000 objects on 4 jobs
        // give 1000 / 4 + 1 = 251 each, unless the minimum is larger.
        const size_t per = std::max(size_t(std::max(device.GetMinimumNodesPerGraphicsJob(), 1)), n / size_t(jobs) + 1);
        // Rounds up: (1000 + 250) / 251 = 4 ranges, the last holding 753 to 999. An empty list
        // still yields one job with an empty range.
        const int count = std::max(1, int((n + per - 1) / per));
        dynamic_array<GfxDeviceAsyncCommand::ArgScratch*> scratches(kMemTempAlloc);
        scratches.resize_uninitialized(size_t(count));
        for (int j = 0; j < count; ++j)
        {
            DeferredRenderLoopScratch* scratch = ZELTO_NEW(DeferredRenderLoopScratch, LoopLabel())(LoopLabel());
            scratch->passContext = templ.passContext;
            scratch->stencil = stencil;
            scratch->first = uint32_t(std::min(n, size_t(j) * per));
            // Clamped to n, because the last share is usually shorter than `per`.
            scratch->end = uint32_t(std::min(n, size_t(j + 1) * per));
            scratch->shadowMaskMode = templ.shadowMaskMode;
            scratch->mainLightDirectInLightmap = templ.mainLightDirectInLightmap;
            scratch->context = s.context;
            // Pairs with the Release in ThreadedCleanup; it keeps the context alive for as long as
            // the job's scratch exists.
            s.context->AddRef();
            scratches[size_t(j)] = scratch;
        }
        // The fence makes the jobs wait for the sorted order, the forward flags and the lighting
        // layers.
        device.ExecuteAsync(count, &DeferredRenderLoopJob, scratches.data(), &loop, loop.m_CollectFence);
        ExecuteEvent(s, kAfterGBuffer);
        // Gives up this side's hold on the scratches; they must not be touched here afterwards.
        for (GfxDeviceAsyncCommand::ArgScratch* scratch : scratches)
            device.ReleaseAsyncCommandHeader(scratch);
    }

    // ---- lighting ---------------------------------------------------------------------------------

    void RenderLighting(LoopState& s, CullResults& results, const GBufferSet& gbuffers, const LightingLayers& layers)
    {
        GpuProfileScope marker(s_LightingMarker);
        GfxDevice& device = *s.device;
        // Comes first, because drawing a light only looks meshes up and would otherwise use quads
        // for point and spot lights.
        InitLightMeshes();
        static FastPropertyName s_Normals, s_LastNormals;
        // Slot 2 doubles as the camera's normals texture for shaders that ask for it by that name.
        if (gbuffers.textures[2] != nullptr)
        {
            SetGlobalTexture(*s.passContext, "_CameraNormalsTexture", s_Normals, gbuffers.textures[2]);
            SetGlobalTexture(*s.passContext, "_LastCameraNormalsTexture", s_LastNormals, gbuffers.textures[2]);
        }
        // Restored on leaving the function; light volumes and quads must be filled even if the
        // camera draws wireframe.
        SetAndRestoreWireframeMode wireframe(device);
        device.SetBackfaceMode(false);
        GfxStencilState off;
        DeviceStencilState* stencilOff = device.CreateStencilState(off);
        DeviceMVPMatricesState matrices(device);
        device.SetWorldMatrix(Matrix4x4f::identity);
        ExecuteEvent(s, kBeforeLighting);

        // The lighting buffer with the camera's depth and stencil.
        RenderTexture* lighting = gbuffers.textures[3];
        if (lighting != nullptr)
        {
            RenderSurfaceHandle color = lighting->GetColorSurfaceHandle();
            RenderTexture* textures[1] = {lighting};
            // Binds without clearing: the buffer already holds what the G-buffer pass and the
            // reflections put there.
            RenderTexture::SetActive(1, &color, s.depthSurface, textures, 0, -1, 0, 0);
        }
        // One description serves all lights; what differs between them comes from each
        // ActiveLight.
        DeferredLightDraw draw;
        draw.material = s_LightMaterial;
        draw.pass = 0;
        draw.setBlend = true;
        draw.hdr = s.hdr;
        draw.shadowFade = s.shadowFade;
        // The same channel assignment the G-buffer jobs wrote into the stencil, so culling masks
        // match the pixels.
        draw.layers = layers;
        // Without shadow cull data the active lights are not read, and the buffer keeps emission
        // and reflections only.
        const bool culledLights = results.GetShadowCullData() != nullptr;
        if (culledLights && lighting != nullptr)
        {
            ForEachDeferredLight(results.GetActiveLights(), [&](const ActiveLight& light) {
                GpuProfileScope lightMarker(s_LightMarker);
                RenderDeferredLight(device, *s.camera, *s.passContext, light, draw);
            });
        }
        SetNoShadowKeywords(*s.passContext);
        // The last light leaves its stencil test active, which would also restrict the command
        // buffers of the event below.
        device.SetStencilState(stencilOff, 0);
        ExecuteEvent(s, kAfterLighting);
    }

    // ---- reflections ------------------------------------------------------------------------------

    // The default reflection over every object pixel (no probe of the
    // scene is drawn: this build has no reflection probes).
    RenderTexture* RenderReflections(LoopState& s)
    {
        GpuProfileScope marker(s_ReflectionsMarker);
        CameraStackRenderingState* stack = CurrentStack();
        GfxDevice& device = *s.device;
        // Returning null is allowed; AddReflectionsToEmission checks for it and does nothing.
        if (stack == nullptr || s_ReflectionsMaterial == nullptr)
            return nullptr;
        const GraphicsCaps& caps = GetGraphicsCaps();
        // Follows the lighting buffer: HDR reflections need a format that holds values above 1.
        const GraphicsFormat format =
            GraphicsFormat(caps.GetGraphicsFormat(s.hdr ? GraphicsCaps::kDefaultFormatHDR : GraphicsCaps::kDefaultFormatLDR, GraphicsCaps::kDefaultFormatAnyColorSpace));
        RenderTexture* reflections = stack->GetOrCreateBuiltinRT(14, -1, -1, kDepthFormatNone, format, 0, 0, 1);
        if (reflections == nullptr)
            return nullptr;
        reflections->SetName("Deferred Reflections");
        reflections->SetFilterMode(0);
        RenderTexture::EnsureRenderTextureIsCreated(reflections);
        RenderSurfaceHandle color = reflections->GetColorSurfaceHandle();
        RenderTexture* textures[1] = {reflections};
        RenderTexture::SetActive(1, &color, s.depthSurface, textures, 0, -1, 0, 0);
        // Clears colour alone. The bound depth surface holds the geometry and the stencil bits
        // that the next steps and the lights rely on.
        device.Clear(kGfxClearColor, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        ExecuteEvent(s, kBeforeReflections);
        static FastPropertyName s_LightAsQuad, s_SrcBlend, s_DstBlend;
        s_ReflectionsMaterial->SetFloat(Name("_LightAsQuad", s_LightAsQuad), 1.0f);
        // Factors 1 and 0 overwrite the target. The second pass changes them on the same material,
        // so both places must set them.
        s_ReflectionsMaterial->SetFloat(Name("_SrcBlend", s_SrcBlend), 1.0f);
        s_ReflectionsMaterial->SetFloat(Name("_DstBlend", s_DstBlend), 0.0f);
        {
            GpuProfileScope defaultMarker(s_DefaultReflectionMarker);
            // Scoped with the draw, so the orthographic matrices are gone again before the event
            // that follows.
            DeviceMVPMatricesState keep(device);
            LoadFullScreenOrthoMatrix(0.0f, s.camera->GetFar(), device);
            device.SetWorldMatrix(Matrix4x4f::identity);
            const int mask = s_ReflectionsMaterial->SetPassSlow(0, *s.passContext);
            if (mask != -1)
            {
                GfxDepthState always;
                always.depthWrite = false;
                // 8 is the always compare: the quad has no meaningful depth, and the stencil alone
                // picks the pixels.
                always.depthFunc = 8;
                device.SetDepthState(device.CreateDepthState(always));
                GfxStencilState stencil;
                stencil.stencilEnable = true;
                // Tests bit 7 alone for equality: an object pixel of 0xC2 reads as 0x80 and
                // passes, while background reads 0 and is left black.
                stencil.readMask = kStencilBitNonBackground;
                stencil.writeMask = 0;
                stencil.stencilFuncFront = stencil.stencilFuncBack = 3;
                device.SetStencilState(device.CreateStencilState(stencil), int(kStencilBitNonBackground));
                RenderFullScreenQuad(device, *s.camera, VertexInputMasks(mask), Rectf(0.0f, 0.0f, 1.0f, 1.0f), s.camera->GetNear() * 1.001f);
            }
        }
        GfxStencilState off;
        // Turned off before the event, and also for the emission pass, which draws over the whole
        // screen.
        device.SetStencilState(device.CreateStencilState(off), 0);
        ExecuteEvent(s, kAfterReflections);
        return reflections;
    }

    void AddReflectionsToEmission(LoopState& s, RenderTexture* reflections, RenderTexture* lighting)
    {
        GpuProfileScope marker(s_ReflectionsToEmissiveMarker);
        Shader* shader = s_ReflectionsMaterial != nullptr ? s_ReflectionsMaterial->GetShader() : nullptr;
        const ZezadoDad::IntShader* tree = shader != nullptr ? shader->GetIntShader() : nullptr;
        // The adding step is pass 1 of the shader's first subshader, so a shader with fewer than
        // two passes cannot do it and reflections are left out.
        if (tree == nullptr || tree->GetSubShaderCount() == 0 || tree->GetSubShader(0).GetPassCount() < 2 || reflections == nullptr || lighting == nullptr)
            return;
        static FastPropertyName s_Reflections, s_LightAsQuad, s_SrcBlend, s_DstBlend;
        // Blends as the lights do: added with HDR, multiplied into the encoded buffer without.
        s_ReflectionsMaterial->SetFloat(Name("_SrcBlend", s_SrcBlend), s.hdr ? 1.0f : 2.0f);
        s_ReflectionsMaterial->SetFloat(Name("_DstBlend", s_DstBlend), s.hdr ? 1.0f : 0.0f);
        // The reflections are read here as a texture, so the lighting buffer has to replace them
        // as the render target before the draw.
        s_ReflectionsMaterial->SetTexture(Name("_CameraReflectionsTexture", s_Reflections), reflections);
        s_ReflectionsMaterial->SetFloat(Name("_LightAsQuad", s_LightAsQuad), 1.0f);
        GfxDevice& device = *s.device;
        RenderSurfaceHandle color = lighting->GetColorSurfaceHandle();
        RenderTexture* textures[1] = {lighting};
        RenderTexture::SetActive(1, &color, s.depthSurface, textures, 0, -1, 0, 0);
        DeviceMVPMatricesState keep(device);
        LoadFullScreenOrthoMatrix(0.0f, s.camera->GetFar(), device);
        device.SetWorldMatrix(Matrix4x4f::identity);
        const int mask = s_ReflectionsMaterial->SetPassSlow(1, *s.passContext);
        if (mask != -1)
            RenderFullScreenQuad(device, *s.camera, VertexInputMasks(mask), Rectf(0.0f, 0.0f, 1.0f, 1.0f), s.camera->GetNear() * 1.001f);
    }

    // ---- final pass -------------------------------------------------------------------------------

    void RenderFinalPass(LoopState& s, RenderTexture* lighting)
    {
        // Runs without HDR only, where lighting was gathered in a buffer apart from the camera
        // target.
        GpuProfileScope marker(s_FinalPassMarker);
        GfxDevice& device = *s.device;
        device.SetBackfaceMode(false);
        // A camera without a target texture keeps the surface that is already active.
        if (s.target != nullptr)
        {
            RenderSurfaceHandle color = s.target->GetColorSurfaceHandle();
            RenderTexture* textures[1] = {s.target};
            RenderTexture::SetActive(1, &color, s.depthSurface, textures, 0, -1, 0, 0);
        }
        SetAndRestoreWireframeMode wireframe(device);
        static FastPropertyName s_StencilNonBackground, s_LightBuffer;
        // The shader gets the bit value 128 as a float, so it can tell object pixels from
        // background by stencil.
        s_LightMaterial->SetFloat(Name("_StencilNonBackground", s_StencilNonBackground), float(kStencilBitNonBackground));
        // The target is first cleared here, since without HDR the G-buffer step clears only its
        // own textures.
        s.camera->ClearNoSkybox(true);
        // The white texture stands in if the lighting buffer could not be made, so the material
        // does not keep an earlier frame's buffer.
        Texture* buffer = lighting != nullptr ? static_cast<Texture*>(lighting) : static_cast<Texture*>(builtintex::GetWhiteTexture());
        s_LightMaterial->SetTexture(Name("_LightBuffer", s_LightBuffer), buffer);
        ExecuteEvent(s, kBeforeFinalPass);
        // Pass 1 of the light material does the copy; pass 0 is the one that draws lights.
        ImageFilters::Blit(*s.passContext, nullptr, s.target, -1, s_LightMaterial, 1, 0, -1, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
        ExecuteEvent(s, kAfterFinalPass);
    }

    // Without graphics settings an existing material is still good enough; the loop gives up only
    // if there is none.
    bool CreateLightMaterial()
    {
        const GraphicsSettings* settings = GetGraphicsSettingsPtr();
        if (settings == nullptr)
            return s_LightMaterial != nullptr;
        settings->GetBuiltinShaderSettings(GraphicsSettings::kDeferredShading).CreateMaterialIfNeeded(s_LightMaterial, 2);
        return s_LightMaterial != nullptr;
    }

    bool CreateReflectionsMaterial()
    {
        const GraphicsSettings* settings = GetGraphicsSettingsPtr();
        if (settings == nullptr)
            return false;
        const BuiltinShaderSettings& builtin = settings->GetBuiltinShaderSettings(GraphicsSettings::kDeferredReflections);
        builtin.CreateMaterialIfNeeded(s_ReflectionsMaterial, 1);
        // The material may exist from an earlier frame while the mode is now disabled, so both are
        // checked. A false result makes the objects sample reflection probes themselves.
        return s_ReflectionsMaterial != nullptr && builtin.m_Mode != BuiltinShaderSettings::kDisabled;
    }

    void SetShadowFadeValues(LoopState& s)
    {
        BuiltinShaderParamValues& values = s.device->GetBuiltinParamValues();
        const ShadowCullData& shadow = s.context->m_ShadowCullData;
        // The fade runs over the last tenth of the shadow distance.
        const float distance = shadow.shadowDistance;
        // Distance 50 starts the fade at 45 with a length of 5.
        const float fadeStart = distance * 0.9f;
        const float fadeLength = distance - fadeStart;
        const Vector3f& p = s.context->m_CameraPosition;
        values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecShadowFadeCenterAndType), Vector4f(p.x, p.y, p.z, 0.0f));
        // Encodes the fade as depth * x + y. With scale 1 / 5 = 0.2 and offset -45 / 5 = -9, depth
        // 45 gives 0 and depth 50 gives 1. A distance of 0 would divide by zero, so scale and
        // offset are then 0.
        s.shadowFade = fadeLength > 0.0f ? Vector4f(1.0f / fadeLength, -fadeStart / fadeLength, 1.0f, 1.0f) : Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
        values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapFade), s.shadowFade);
    }
}

// ---- state comparison and order -------------------------------------------------------------------

int DeferredShaderRenderState::IsDifferentFromWithCause(const DeferredShaderRenderState& other, bool compareStencil) const
{
    // Returns the code of the first difference found, or 0 if the states can share a batch. The
    // job passes the code to Flush as the break cause, so the order of these tests decides which
    // cause is reported when several apply.
    if (material != other.material)
        return 3;
    if (pass != other.pass)
        return 4;
    if (stateWord != other.stateWord)
    {
        // The XOR leaves just the differing bits, so each test names one cause; a change in the
        // subshader bits falls through to 1.
        const uint32_t differ = stateWord ^ other.stateWord;
        if ((differ & (1u << 15)) != 0)
            return 5;
        if ((differ & (1u << 17)) != 0)
            return 6;
        return 1;
    }
    if (lightmapIndices != other.lightmapIndices)
        return 14;
    // A difference in the low four bits is one of lighting layers: 0x82 against 0x84 gives 8. For
    // 0x80 against 0xC0 only bit 6 differs, which gives 1.
    if (compareStencil && stencilRef != other.stencilRef)
        return ((stencilRef ^ other.stencilRef) & 0xFu) != 0 ? 8 : 1;
    return 0;
}

// Orders objects so that neighbours can share batches, after respecting sorting layer and queue.
// It must stay a strict ordering, false for two equal objects, as std::stable_sort requires.
bool RenderDeferredObjectSorter::operator()(const RenderObjectData& a, const RenderObjectData& b) const
{
    if (a.layering.layerAndOrder != b.layering.layerAndOrder)
        return a.layering.layerAndOrder < b.layering.layerAndOrder;
    if (a.queue != b.queue)
        return a.queue < b.queue;
    const RenderNode& na = nodes->GetNode(a.nodeIndex);
    const RenderNode& nb = nodes->GetNode(b.nodeIndex);
    const bool sa = IsStaticBatched(na), sb = IsStaticBatched(nb);
    // Static batches ignore depth: keeping material, mesh and submesh runs together lets
    // consecutive submeshes merge.
    if (sa && sb)
    {
        if (a.batchKey != b.batchKey)
            return a.batchKey < b.batchKey;
        if (na.meshID != nb.meshID)
            return na.meshID < nb.meshID;
        return na.staticBatchInfo.firstSubMesh < nb.staticBatchInfo.firstSubMesh;
    }
    // Static objects go ahead of the others, so the two comparison chains never mix and the order
    // stays consistent.
    if (sa != sb)
        return sa;
    // Compares coarse buckets rather than exact depth; exact order would separate nearly every
    // pair of objects sharing a material.
    if (frontToBack && TopByte(a.sortDepth) != TopByte(b.sortDepth))
        return TopByte(a.sortDepth) < TopByte(b.sortDepth);
    if (LightmapWord(na) != LightmapWord(nb))
        return LightmapWord(na) < LightmapWord(nb);
    if (a.batchKey != b.batchKey)
        return a.batchKey < b.batchKey;
    if (a.instancingKey != b.instancingKey)
        return a.instancingKey > b.instancingKey;
    // Exact depth only breaks ties between objects that agree in everything above.
    return a.sortDepth > b.sortDepth;
}

bool DeferredFrontToBack(const Camera& camera)
{
    const int mode = camera.GetState().m_OpaqueSortMode;
    if (mode == 1)
        return true;
    // Mode 0 leaves the choice to the device; any other value besides 1 turns depth sorting off.
    if (mode != 0)
        return false;
    // Every Metal GPU removes hidden surfaces itself.
    const GfxDevice* device = GetGfxDevice();
    return device == nullptr || device->GetRenderer() != kGfxRendererMetal;
}

// ---- the loop ---------------------------------------------------------------------------------------

void DoDeferredRenderLoop(RenderLoopContext& context, RenderObjectList& objects, RenderObjectList& remaining, CullResults& results,
                          RenderTexture*& outDepthTexture, RenderTexture*& outDepthNormalsTexture, bool& outDepthWasResolved)
{
    // Set before the first possible return, so the caller always receives defined values.
    outDepthTexture = nullptr;
    outDepthNormalsTexture = nullptr;
    outDepthWasResolved = false;
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* sharedPassContext = GetSharedPassContext();
    if (device == nullptr || context.m_Camera == nullptr || sharedPassContext == nullptr)
        return;
    // 1. The keyword state comes back at the end.
    const ShaderKeywordSet savedKeywords = sharedPassContext->keywords;
    // Leaves before anything is allocated or scheduled, so there is nothing to undo.
    if (!CreateLightMaterial())
        return;
    Camera& camera = *context.m_Camera;
    // Stands in for a missing node queue: it is static, so jobs may still point at it after this
    // call, and each object's node index is out of its range.
    static const RenderNodeQueue s_Empty(kMemTempJobAlloc);

    // 2. The loop record.
    DeferredRenderLoop* loop = ZELTO_NEW(DeferredRenderLoop, LoopLabel())(LoopLabel());
    loop->m_Context = &context;
    loop->m_Nodes = context.m_RenderNodes != nullptr ? context.m_RenderNodes : &s_Empty;
    // Copied because the job reorders its list, while `objects` is used again for the
    // depth-normals texture below.
    loop->m_Objects.assign(objects.begin(), objects.end());
    // The identity order is complete before the collect job is scheduled, since that job already
    // walks it.
    loop->m_Order.resize_uninitialized(objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
        loop->m_Order[i] = uint32_t(i);
    // 3. Order.
    loop->m_FrontToBack = DeferredFrontToBack(camera);
    // 4. Probes: the active render settings' ambient (no probes are baked).
    RenderSettings* settings = GetRenderSettingsPtr();
    loop->m_LightProbes.InitFromLightProbesManager(settings != nullptr ? settings->GetFinalAmbientProbe() : SphericalHarmonicsL2(), 1.0f);

    // 5. The template scratch.
    const bool culledLights = results.GetShadowCullData() != nullptr;
    const ActiveLights* active = culledLights ? &results.GetActiveLights() : nullptr;
    // Never run as a job itself: it holds the values that RenderGBuffer copies into the scratch of
    // each real job.
    DeferredRenderLoopScratch* templ = ZELTO_NEW(DeferredRenderLoopScratch, LoopLabel())(LoopLabel());
    // The shadow mask needs a fifth render target; a device with fewer gets mode 2, which sends
    // lightmapped objects to forward rendering.
    if (active != nullptr && (active->hasShadowMaskDirLight != 0 || active->hasShadowMaskLocalLight != 0))
        templ->shadowMaskMode = GetGraphicsCaps().maxMRTs < 5 ? 2 : 1;
    // lights[0] is read only after the emptiness check.
    templ->mainLightDirectInLightmap =
        active != nullptr && !active->lights.empty() && active->lights[0].lightmapModeForRender == kLightmapModeForRenderDirectInLightmap;
    // These fields feed the collect job, so they must be in place before it is scheduled a few
    // lines down.
    loop->m_ShadowMaskMode = templ->shadowMaskMode;
    loop->m_MainLightDirectInLightmap = templ->mainLightDirectInLightmap;
    loop->m_RemainingObjects = &remaining;
    loop->m_ExcludedLayers = active != nullptr ? GetAllLayersExcludedByAtLeastALight(*active) : 0u;

    // 6. Sort, then collect the forward objects, on one job.
    if (GetJobQueue() != nullptr)
        ScheduleJobInternal(loop->m_CollectFence, &SortAndCollectJob, loop);
    else
        SortAndCollectJob(loop);

    LoopState s;
    s.context = &context;
    s.camera = &camera;
    s.device = device;
    s.passContext = sharedPassContext;
    s.hdr = camera.GetUsingHDR();

    // 7, 8. Shadow fade and the flat ambient.
    SetShadowFadeValues(s);
    if (settings != nullptr)
    {
        ColorRGBAf ambient = settings->GetFlatAmbientColor();
        // Colour space 1 shades in linear values, so the stored gamma colour is converted. Alpha
        // is not a colour and passes unchanged.
        if (GetActiveColorSpace() == 1)
            ambient = ColorRGBAf(GammaToLinearSpace(ambient.r), GammaToLinearSpace(ambient.g), GammaToLinearSpace(ambient.b), ambient.a);
        device->GetBuiltinParamValues().SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecAmbient), Vector4f(ambient.r, ambient.g, ambient.b, ambient.a));
    }

    // 9. The target; reflections; the loop owns the stencil from here.
    s.target = camera.GetCurrentTargetTexture();
    if (s.target != nullptr)
        RenderTexture::EnsureRenderTextureIsCreated(s.target);
    const bool explicitDepth = camera.HasExplicitTargetBuffers();
    // Explicit buffers win over the target texture's own depth, and without either the device's
    // active depth surface serves.
    s.depthSurface = explicitDepth ? camera.GetTargetDepthBuffer() : s.target != nullptr ? s.target->GetDepthSurfaceHandle() : device->GetActiveRenderDepthSurface();
    // Has to be decided before RenderGBuffer, whose jobs choose by this flag whether objects
    // sample probes.
    if (CreateReflectionsMaterial())
        loop->m_Flags |= DeferredRenderLoop::kDeferredReflections;
    // Stops shader passes from setting their own stencil state over the geometry bits. It precedes
    // the copy into the template so the jobs inherit it.
    sharedPassContext->setStencilState = false;
    templ->passContext = *sharedPassContext;

    // 10. The G-buffer.
    GBufferSet gbuffers;
    RenderGBuffer(s, *loop, gbuffers, *templ);
    // Provisional: the depth resolve below replaces it if it yields a texture.
    outDepthTexture = gbuffers.textures[0];

    // 11. The collected objects and the lights' context.
    SyncFences(&loop->m_CollectFence, 1);
    if (loop->m_ReceiverBounds.IsValid())
    {
        // Adds 0.01 on each side so that a flat receiver, such as a floor, still has bounds with
        // some volume.
        const Vector3f grow(0.01f, 0.01f, 0.01f);
        loop->m_ReceiverBounds = MinMaxAABB(loop->m_ReceiverBounds.GetMin() - grow, loop->m_ReceiverBounds.GetMax() + grow);
    }

    // 12, 13. Depth for the forward objects and its resolve.
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.deferredPathsSupplyDepth)
    {
        const bool shadowedMain = active != nullptr && !active->lights.empty() && active->lights[0].lightType == kLightDirectional &&
                                  active->lights[0].castsShadows != 0;
        // The extra depth is needed only when a shadowed directional main light or the camera's
        // depth texture will read it. `remaining` may be used now because the fence has been
        // waited for.
        if (shadowedMain || (camera.GetDepthTextureMode() & kDepthTexDepthBit) != 0)
        {
            GpuProfileScope marker(s_ForwardObjectsToDepthMarker);
            if (gbuffers.textures[0] != nullptr)
                RenderForwardObjectsIntoDepth(context, gbuffers.textures[0], &remaining, gbuffers.textures[0]->GetColorSurfaceHandle(), s.depthSurface,
                                              (camera.GetDepthTextureMode() & kDepthTexDepthBit) != 0, *sharedPassContext);
            // The depth pass changed the render target; with HDR the camera target is bound again.
            if (s.hdr)
                camera.SetupRender(*sharedPassContext, Camera::kRenderFlagSetRenderTarget);
        }
    }
    TextureID depthID;
    if (context.m_RenderLoop != nullptr)
        if (RenderTexture* resolved = ResolveDepthIntoTextureIfNeeded(*device, *context.m_RenderLoop, kDepthFormatMin24bits_Stencil, depthID, outDepthWasResolved))
            outDepthTexture = resolved;
    // Published before reflections and lights, whose shaders find the scene depth under these
    // names.
    if (caps.deferredPathsSupplyDepth && outDepthTexture != nullptr)
    {
        static FastPropertyName s_Depth, s_LastDepth;
        SetGlobalTexture(*sharedPassContext, "_CameraDepthTexture", s_Depth, outDepthTexture);
        SetGlobalTexture(*sharedPassContext, "_LastCameraDepthTexture", s_LastDepth, outDepthTexture);
    }

    // 14. The G-buffers for the lights.
    static FastPropertyName s_GBufferNames[kGBufferCount];
    static const char* const kGBufferNames[kGBufferCount] = {"_CameraGBufferTexture0", "_CameraGBufferTexture1", "_CameraGBufferTexture2",
                                                             "_CameraGBufferTexture3", "_CameraGBufferTexture4"};
    for (int i = 0; i < gbuffers.count; ++i)
        if (gbuffers.textures[i] != nullptr)
            SetGlobalTexture(*sharedPassContext, kGBufferNames[i], s_GBufferNames[i], gbuffers.textures[i]);

    // 15. Reflections into the lighting.
    if ((loop->m_Flags & DeferredRenderLoop::kDeferredReflections) != 0)
    {
        // May be null, for example without a camera stack; the next call then leaves the lighting
        // buffer unchanged.
        RenderTexture* reflections = RenderReflections(s);
        AddReflectionsToEmission(s, reflections, gbuffers.textures[3]);
    }

    // 16. Lights.
    device->GetBuiltinParamValues().SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapFade), s.shadowFade);
    // The lighting layers are final here only because the collect job has been waited for.
    RenderLighting(s, results, gbuffers, loop->m_LightingLayers);
    // Returns stencil control to the shader passes; skipping this would affect everything rendered
    // later with the shared context.
    sharedPassContext->setStencilState = true;

    // 17. Into the camera target.
    sharedPassContext->keywords.Disable(keywords::kStereoCubemapRenderOn);
    if (s.hdr)
    {
        // The image is already in the target, but both events still run, so command buffers
        // attached to them work with and without HDR.
        ExecuteEvent(s, kBeforeFinalPass);
        ExecuteEvent(s, kAfterFinalPass);
    }
    else
    {
        RenderFinalPass(s, gbuffers.textures[3]);
    }

    // 18. Depth-normals.
    if ((camera.GetDepthTextureMode() & kDepthTexDepthNormalsBit) != 0)
    {
        GpuProfileScope marker(s_CombineDepthNormalsMarker);
        // Covers the full original list, forward objects included, not just those in the G-buffer.
        outDepthNormalsTexture = CombineDepthNormalsTexture(context, objects, *sharedPassContext);
    }

    // 19. Back to the camera's target and state.
    camera.SetupRender(*sharedPassContext, Camera::kRenderFlagSetRenderTarget);
    // The geometry bits are still in the stencil; clearing them lets later stencil users start
    // from 0. Colour and depth are kept.
    if (camera.GetState().m_DeferredFlag)
        device->Clear(kGfxClearStencil, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
    device->SetViewMatrix(camera.GetWorldToCameraMatrix());
    device->SetBackfaceMode(false);
    SetupOddNegativeScale(*device, false);
    // SetupRender went by the camera's own target, so the explicitly chosen depth surface is bound
    // once more.
    if (explicitDepth && s.target != nullptr)
    {
        RenderSurfaceHandle color = s.target->GetColorSurfaceHandle();
        RenderTexture* textures[1] = {s.target};
        RenderTexture::SetActive(1, &color, s.depthSurface, textures, 0, -1, 0, 0);
    }
    // Released last, since the record's flags and layers are read up to the lighting step.
    device->ReleaseAsyncCommandHeader(templ);
    device->ReleaseAsyncCommandHeader(loop);
    // Undoes the keyword changes of the lights and passes, so the caller's selection of shader
    // variants is as before.
    sharedPassContext->keywords = savedKeywords;
}

void InstallDeferredShadingRenderLoop()
{
    // Reads the whole table, changes one entry and writes it back, so the other loops' entries
    // survive.
    RenderLoopFunctions functions = GetRenderLoopFunctions();
    functions.deferredShadingRenderLoop = &DoDeferredRenderLoop;
    SetRenderLoopFunctions(functions);
}

void UninstallDeferredShadingRenderLoop()
{
    RenderLoopFunctions functions = GetRenderLoopFunctions();
    // Clears the entry only if it still points to this loop, so a replacement installed since then
    // is not removed.
    if (functions.deferredShadingRenderLoop == &DoDeferredRenderLoop)
        functions.deferredShadingRenderLoop = nullptr;
    SetRenderLoopFunctions(functions);
}

void CleanupDeferredShadingRenderLoop()
{
    if (s_LightMaterial != nullptr)
        DestroySingleObject(s_LightMaterial);
    if (s_ReflectionsMaterial != nullptr)
        DestroySingleObject(s_ReflectionsMaterial);
    // Null lets a later call create the materials afresh instead of using destroyed ones.
    s_LightMaterial = nullptr;
    s_ReflectionsMaterial = nullptr;
}

namespace
{
    RegisterRuntimeInitializeAndCleanup s_DeferredLoopRegistrar([](void*) { InstallDeferredShadingRenderLoop(); },
                                                                [](void*) {
                                                                    // The loop is taken out of the table before its
                                                                    // materials are destroyed, so it cannot be called
                                                                    // through the table in between.
                                                                    UninstallDeferredShadingRenderLoop();
                                                                    CleanupDeferredShadingRenderLoop();
                                                                },
                                                                0);
}
