/*
 * Opaque geometry is lit in three stages: a base pass writes normals and stencil references, the
 * lights are gathered in a buffer, and a final pass draws the same objects again with that buffer
 * as input. DoPrePassRenderLoop fills one PrePassLoop that the stages share and runs them in this
 * fixed order, since each reads what the one before left in textures or stencil. Objects without a
 * usable sub-shader or material are handed back to the caller in a separate list. Keywords, view
 * matrix and stencil handling change on the way and are set back before it returns.
 */
#include "Runtime/Camera/RenderLoops/PrePassRenderLoop.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/RenderLoops/BatchRenderer.h"
#include "Runtime/Camera/RenderLoops/DeferredLighting.h"
#include "Runtime/Camera/RenderLoops/DeferredShadingRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DepthReplacementPasses.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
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

    // Given to the shader tree when an object names no sub-shader of its own.
    constexpr int kRenderPathSlotPrePass = 3;
    // This and the next two are slots in the device's table of built-in vectors. The lightmap fade
    // slot is written before the base pass and again after the lights.
    constexpr int kBuiltinVecAmbient = 44;
    constexpr int kBuiltinVecLightmapFade = 45;
    constexpr int kBuiltinVecShadowFadeCenterAndType = 62;
    constexpr GraphicsFormat kFormatRGBA8 = GraphicsFormat(8);

    profiling::Marker s_GeometryPassMarker(0, "RenderPrePass.GeometryPass", 8);
    profiling::Marker s_LightingMarker(0, "RenderPrePass.Lighting", 8);
    profiling::Marker s_LightMarker(0, "RenderPrePass.Light", 8);
    profiling::Marker s_FinalPassMarker(0, "RenderPrePass.FinalPass", 8);
    profiling::Marker s_ForwardObjectsToDepthMarker(0, "RenderPrePass.ForwardObjectsToDepth", 8);
    profiling::Marker s_CombineDepthNormalsMarker(0, "RenderPrePass.CombineDepthNormals", 8);

    // Made on first need by RenderLighting and kept across frames until CleanupPrepassRenderLoop
    // destroys it.
    Material* s_LightMaterial = nullptr;


    // An explicit index wins; -1 asks the tree for the one of this render path. No shader, no tree
    // or an index past the end gives -1: with 2 sub-shaders, index 2 is refused. The base and
    // final passes both go by this result, so they agree on which objects they draw and with which
    // sub-shader.
    int PrePassSubShader(const RenderObjectData& object)
    {
        const ZezadoDad::IntShader* tree = object.shader != nullptr ? object.shader->GetIntShader() : nullptr;
        if (tree == nullptr)
            return -1;
        const int subShader = object.subShaderIndex != -1 ? object.subShaderIndex : tree->GetSubShaderIndexForRenderPath(kRenderPathSlotPrePass);
        return subShader < tree->GetSubShaderCount() ? subShader : -1;
    }

    // What the draws of one pre-pass geometry pass compare.
    struct PassState
    {
        // A fresh state has a null material while a drawn object has a real one, so the first
        // object of a pass compares as different and gets a full setup.
        const SharedMaterialData* material = nullptr;
        const ZezadoDad::Pass* pass = nullptr;
        // Bits 0 to 14 hold the sub-shader index, bit 15 the odd-negative-scale flag and bit 16
        // the LOD fade. Sub-shader 1 on a mirrored, fading object gives 0x18001. Any new state
        // that must split batches needs a place here or a field in operator!=.
        uint32_t stateWord = 0xFFFFFFFFu;
        uint32_t lightmaps = 0xFFFFFFFFu;
        uint32_t stencilRef = 0xFFFFFFFFu;
        bool operator!=(const PassState& o) const
        {
            return material != o.material || pass != o.pass || stateWord != o.stateWord || lightmaps != o.lightmaps || stencilRef != o.stencilRef;
        }
    };

    // Working state for one run over one camera. The pointers are borrowed from the caller, the
    // device and the camera; nothing here releases them.
    struct PrePassLoop
    {
        RenderLoopContext* context = nullptr;
        Camera* camera = nullptr;
        GfxDevice* device = nullptr;
        ShaderPassContext* passContext = nullptr;
        const RenderNodeQueue* nodes = nullptr;
        RenderObjectList* objects = nullptr;
        dynamic_array<uint32_t> order{kMemTempAlloc};
        LightProbeContext probes;
        LightingLayers layers;
        RenderTexture* target = nullptr;
        RenderSurfaceHandle depthSurface;
        Vector4f shadowFade = Vector4f(0, 0, 1, 1);
        bool hdr = false;
        // The baked and realtime lightmaps in force when the loop began.
        const LightmapTablesInForce lightmapTables;
    };

    void ExecuteEvent(PrePassLoop& loop, int event) { loop.camera->ExecuteCommandBuffers(event); }

    // Draws the base passes into the normals texture, with the camera's depth and stencil bound
    // beside it. Returns that texture, or null when there is no camera stack or the texture could
    // not be made, so callers have to test it.
    RenderTexture* RenderBasePass(PrePassLoop& loop, RenderObjectList& remaining, bool& forwardShadowReceivers, MinMaxAABB& receiverBounds)
    {
        GpuProfileScope marker(s_GeometryPassMarker);
        GfxDevice& device = *loop.device;
        ShaderPassContext& passContext = *loop.passContext;
        // Earlier drawing may have left an instancing keyword or flipped culling behind, so both
        // start from a known value.
        Instancing::SetKeyword(passContext.keywords, Instancing::kKeywordNone);
        device.SetBackfaceMode(false);
        DeviceStencilState* stencil = device.CreateStencilState(GeometryPassStencilState());

        CameraStackRenderingState* stack = CurrentStack();
        RenderTexture* normals = stack != nullptr ? stack->GetOrCreateBuiltinRT(7, -1, -1, kDepthFormatNone, kFormatRGBA8, 0, 0, 1) : nullptr;
        if (normals != nullptr)
        {
            normals->SetName("Deferred NormalsSpec");
            normals->SetFilterMode(0);
            RenderTexture::EnsureRenderTextureIsCreated(normals);
            // A camera that clears nothing keeps its depth and stencil, and only the normals
            // colour is wiped. With other clear flags depth also goes to 1 and stencil to 0 before
            // the geometry writes its references.
            const bool clearNothing = loop.camera->GetClearFlags() == kCameraClearNothing;
            RenderSurfaceHandle color = normals->GetColorSurfaceHandle();
            RenderTexture* textures[1] = {normals};
            RenderTexture::SetActive(1, &color, loop.depthSurface, textures, 0, -1, 0, clearNothing ? 4u : 12u);
            device.Clear(clearNothing ? kGfxClearColor : kGfxClearAll, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
        }
        // Set before the event, so that command buffers attached there run with the view of this
        // context.
        device.SetViewMatrix(loop.context->m_WorldToCameraMatrix);
        ExecuteEvent(loop, kBeforeGBuffer);

        // Reckons with one object in sixteen being handed back: 1600 objects reserve room for 100
        // more. The list can still grow past that.
        remaining.reserve(remaining.size() + loop.objects->size() / 16);
        BatchRenderer renderer(*loop.nodes, false, true, false);
        LODFadeCache lodFadeCache(renderer);
        ReflectionProbeCache reflectionCache(renderer);
        ReflectionProbesContext reflections;
        PassState current;
        for (uint32_t index : loop.order)
        {
            const RenderObjectData& object = (*loop.objects)[index];
            if (object.nodeIndex >= loop.nodes->GetNodeCount())
                continue;
            const RenderNode& node = loop.nodes->GetNode(object.nodeIndex);
            const bool receiver = IsShadowReceiver(*loop.context, node, object);
            const int subShader = PrePassSubShader(object);
            const SharedMaterialData* material = SlotMaterial(node, object);
            // The object goes to the caller's list unchanged, for another path to draw.
            // RenderFinalPass makes the same test and skips it; if the two tests drifted apart, an
            // object could be drawn twice or lose one of its two passes.
            if (subShader < 0 || material == nullptr)
            {
                if (receiver)
                {
                    receiverBounds.Encapsulate(node.worldAABB.GetMin());
                    receiverBounds.Encapsulate(node.worldAABB.GetMax());
                    forwardShadowReceivers = true;
                }
                remaining.push_back(object);
                continue;
            }
            // Per-node values are applied ahead of Add, so they are in place for the instance they
            // belong to.
            lodFadeCache.ApplyValueOnly(node.lodFade, node.lodFadeKind);
            ReflectionSample sample;
            GetReflectionSample(reflections, node, sample);
            reflectionCache.Apply(sample);
            const int coefficientType = GetLightProbesCoefficientType(loop.probes, node, false);
            // Combines the probe type, the baked-lightmap flag and the lighting channel into the
            // value the geometry leaves in the stencil. The & 31 keeps the index inside the
            // 32-entry table, and a layer without a channel passes -1.
            const uint32_t reference =
                GeometryStencilReference(coefficientType, HasBakedLightmap(node), loop.layers.layerChannel[node.layer & 31u]);
            PassState next;
            next.material = material;
            next.stateWord = uint32_t(subShader) & 0x7FFFu;
            if ((node.transformType & 4u) != 0)
                next.stateWord |= 1u << 15;
            if (node.lodFadeKind == 2 || node.lodFadeKind == 3)
                next.stateWord |= 1u << 16;
            next.lightmaps = LightmapWord(node);
            next.stencilRef = reference;
            const ZezadoDad::SubShader& sub = object.shader->GetIntShader()->GetSubShader(subShader);
            for (int p = 0; p < sub.GetPassCount(); ++p)
            {
                ZezadoDad::Pass* pass = sub.GetPass(p);
                // A sub-shader can hold passes of several light modes. The object is added once
                // for each base pass, unless its material has that light mode disabled.
                if (pass->GetLightMode() != kPassLightPrePassBase || PassDisabled(*material, kPassLightPrePassBase))
                    continue;
                next.pass = pass;
                const CustomPropsAndHash& props = node.customProps;
                // A change of state breaks the batch at once. Only for equal states is the
                // renderer asked whether the instance may join the pending ones, judged by its
                // properties, flags and hash without the lowest bit.
                BatchBreakCause cause = next != current ? kBatchBreakMainLightOrInstancing : kBatchBreakNone;
                if (cause == kBatchBreakNone)
                    cause = renderer.CanBatch(props, node.batchingFlags, props.hashWord >> 1);
                if (cause != kBatchBreakNone)
                {
                    // Has to come before the keyword, culling and shader changes below, or the
                    // pending instances would be drawn with the state of the next object.
                    renderer.Flush(cause);
                    current = next;
                    SetupLODFadeKeyword(passContext, (next.stateWord & (1u << 16)) != 0);
                    SetupOddNegativeScale(device, (next.stateWord & (1u << 15)) != 0);
                    BatchRenderer::PassInfo info;
                    info.pass = pass;
                    info.subShaderIndex = subShader;
                    info.passIndex = p;
                    renderer.ApplyShaderPass(passContext, *material, object.shader, info, node.batchingFlags, false, false, nullptr, nullptr);
                    // The shader pass leaves the stencil alone while setStencilState is false, so
                    // the loop sets it here. The reference that was skipped is or-ed in, which is
                    // why this follows ApplyShaderPass: before it, the value would belong to an
                    // earlier pass.
                    device.SetStencilState(stencil, int(reference | uint32_t(device.GetStencilRefWhenStencilWasSkipped())));
                }
                if (receiver)
                {
                    receiverBounds.Encapsulate(node.worldAABB.GetMin());
                    receiverBounds.Encapsulate(node.worldAABB.GetMax());
                }
                renderer.Add(BatchInstanceData{object.nodeIndex, int32_t(object.subMeshIndex)});
            }
        }
        // No later object is left to trigger a flush, so the last batch is drawn here, before the
        // command buffers of the next event run.
        renderer.EndLoopFlush();
        Instancing::SetKeyword(passContext.keywords, Instancing::kKeywordNone);
        ExecuteEvent(loop, kAfterGBuffer);
        return normals;
    }

    // Negative sizes ask for the full buffer, and only that one gets the HDR format. The 16 by 16
    // buffer stays RGBA8 even in HDR, since it holds nothing but the clear value 0 or 1. Returns
    // null without a camera stack or when the texture cannot be made.
    RenderTexture* MakeLightBuffer(PrePassLoop& loop, int width, int height, const char* name)
    {
        CameraStackRenderingState* stack = CurrentStack();
        if (stack == nullptr)
            return nullptr;
        const GraphicsCaps& caps = GetGraphicsCaps();
        const GraphicsFormat format = loop.hdr && width < 0
            ? GraphicsFormat(caps.GetGraphicsFormat(GraphicsCaps::kDefaultFormatHDR, GraphicsCaps::kDefaultFormatAnyColorSpace))
            : kFormatRGBA8;
        RenderTexture* buffer = stack->GetOrCreateBuiltinRT(8, width, height, kDepthFormatNone, format, 0, 0, 1);
        if (buffer == nullptr)
            return nullptr;
        buffer->SetName(name);
        buffer->SetFilterMode(0);
        RenderTexture::EnsureRenderTextureIsCreated(buffer);
        return buffer;
    }

    // The value that stands for no light: 0 in HDR, 1 otherwise. The fallback textures in
    // RenderFinalPass, black and white, follow the same choice, so change both together.
    void ClearLightBuffer(PrePassLoop& loop)
    {
        const float value = loop.hdr ? 0.0f : 1.0f;
        loop.device->Clear(kGfxClearColor, ColorRGBAf(value, value, value, value), 1.0f, 0);
    }

    // Returns the buffer with the lights, a small cleared one when no light was drawn, or null
    // when neither could be made. If there is no light material it leaves before either lighting
    // event is run.
    RenderTexture* RenderLighting(PrePassLoop& loop, CullResults& results, RenderTexture* normals)
    {
        GpuProfileScope marker(s_LightingMarker);
        const GraphicsSettings* settings = GetGraphicsSettingsPtr();
        if (settings != nullptr)
            settings->GetBuiltinShaderSettings(GraphicsSettings::kLegacyDeferredLighting).CreateMaterialIfNeeded(s_LightMaterial, 2);
        if (s_LightMaterial == nullptr)
            return nullptr;
        GfxDevice& device = *loop.device;
        ShaderPassContext& passContext = *loop.passContext;
        InitLightMeshes();
        static FastPropertyName s_Normals, s_LastNormals;
        if (normals != nullptr)
        {
            SetGlobalTexture(passContext, "_CameraNormalsTexture", s_Normals, normals);
            SetGlobalTexture(passContext, "_LastCameraNormalsTexture", s_LastNormals, normals);
        }
        SetAndRestoreWireframeMode wireframe(device);
        device.SetBackfaceMode(false);
        DeviceStencilState* stencilOff = device.CreateStencilState(GfxStencilState());
        device.SetStencilState(stencilOff, 0);
        // Drawing the lights changes the matrices, so they are saved for the length of this
        // function.
        DeviceMVPMatricesState matrices(device);
        device.SetWorldMatrix(Matrix4x4f::identity);
        ExecuteEvent(loop, kBeforeLighting);

        RenderTexture* lightBuffer = nullptr;
        DeferredLightDraw draw;
        draw.material = s_LightMaterial;
        // The pass goes with the clear value of the buffer: pass 1 starts from 0 in HDR, pass 0
        // from 1 otherwise.
        draw.pass = loop.hdr ? 1 : 0;
        draw.hdr = loop.hdr;
        draw.shadowFade = loop.shadowFade;
        draw.layers = loop.layers;
        if (results.GetShadowCullData() != nullptr)
        {
            ForEachDeferredLight(results.GetActiveLights(), [&](const ActiveLight& light) {
                GpuProfileScope lightMarker(s_LightMarker);
                if (lightBuffer == nullptr)
                {
                    // The first light makes the buffer.
                    lightBuffer = MakeLightBuffer(loop, -1, -1, "Light Buffer");
                    // Leaves the lambda for this light only. The next light tries again, and if
                    // all attempts fail the small buffer below is tried.
                    if (lightBuffer == nullptr)
                        return;
                    RenderSurfaceHandle color = lightBuffer->GetColorSurfaceHandle();
                    RenderTexture* textures[1] = {lightBuffer};
                    // The depth surface of the base pass is bound again, so the lights are drawn
                    // against the depth and stencil that the geometry wrote.
                    RenderTexture::SetActive(1, &color, loop.depthSurface, textures, 0, -1, 0, 0);
                    ClearLightBuffer(loop);
                }
                RenderDeferredLight(device, *loop.camera, passContext, light, draw);
            });
        }
        // A light may leave its shadow keywords and fade vector behind, and the final pass must
        // not inherit them. The vector written here equals the one set before the base pass.
        SetNoShadowKeywords(passContext);
        device.GetBuiltinParamValues().SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapFade),
                                                      Vector4f(loop.shadowFade.x, loop.shadowFade.y, 1.0f, 1.0f));
        device.SetStencilState(stencilOff, 0);
        // The final pass samples a light buffer even when no light was drawn. Since each texel
        // holds the same clear value, 16 by 16 is enough.
        if (lightBuffer == nullptr)
        {
            lightBuffer = MakeLightBuffer(loop, 16, 16, "Fake Light Buffer");
            if (lightBuffer != nullptr)
            {
                RenderTexture::SetActive(lightBuffer);
                ClearLightBuffer(loop);
                device.IgnoreNextUnresolveOnRS(loop.depthSurface);
            }
        }
        ExecuteEvent(loop, kAfterLighting);
        return lightBuffer;
    }

    // Draws the same objects once more, now into the camera's target with their final passes.
    // Unlike the base pass it supplies lightmaps and probe lighting for each object and sets no
    // stencil reference of its own.
    void RenderFinalPass(PrePassLoop& loop, RenderTexture* lightBuffer)
    {
        GpuProfileScope marker(s_FinalPassMarker);
        GfxDevice& device = *loop.device;
        ShaderPassContext& passContext = *loop.passContext;
        Instancing::SetKeyword(passContext.keywords, Instancing::kKeywordNone);
        device.SetBackfaceMode(false);
        // The light buffer may still be the bound target. The camera's target has to replace it
        // before the clear, which would otherwise wipe the lighting, and before the buffer is read
        // as a texture.
        loop.camera->SetupRender(passContext, Camera::kRenderFlagSetRenderTarget);
        loop.camera->ClearNoSkybox(true);
        static FastPropertyName s_LightBuffer;
        // With no buffer, a plain texture of the same value as a cleared light buffer takes its
        // place, so the objects come out as unlit rather than reading an unrelated texture.
        Texture* buffer = lightBuffer != nullptr ? static_cast<Texture*>(lightBuffer)
                                                 : static_cast<Texture*>(loop.hdr ? builtintex::GetBlackTexture() : builtintex::GetWhiteTexture());
        SetGlobalTexture(passContext, "_LightBuffer", s_LightBuffer, buffer);
        ExecuteEvent(loop, kBeforeFinalPass);

        BatchRenderer renderer(*loop.nodes, false, true, false);
        SHConstantCache shCache(renderer, passContext);
        LightmapSTCache lightmapCache(renderer);
        LODFadeCache lodFadeCache(renderer);
        PassState current;
        for (uint32_t index : loop.order)
        {
            const RenderObjectData& object = (*loop.objects)[index];
            if (object.nodeIndex >= loop.nodes->GetNodeCount())
                continue;
            const RenderNode& node = loop.nodes->GetNode(object.nodeIndex);
            const int subShader = PrePassSubShader(object);
            const SharedMaterialData* material = SlotMaterial(node, object);
            if (subShader < 0 || material == nullptr)
                continue;
            lightmapCache.Apply(node);
            lodFadeCache.ApplyValueOnly(node.lodFade, node.lodFadeKind);
            const int coefficientType = GetLightProbesCoefficientType(loop.probes, node, false);
            ApplySH(shCache, loop.probes, coefficientType, node, node.customProps.GetSheet());
            PassState next;
            next.material = material;
            next.stateWord = uint32_t(subShader) & 0x7FFFu;
            if ((node.transformType & 4u) != 0)
                next.stateWord |= 1u << 15;
            if (node.lodFadeKind == 2 || node.lodFadeKind == 3)
                next.stateWord |= 1u << 16;
            next.lightmaps = LightmapWord(node);
            // The same for each object, so objects that the base pass split only by stencil
            // reference can share a batch here.
            next.stencilRef = 0;
            const ZezadoDad::SubShader& sub = object.shader->GetIntShader()->GetSubShader(subShader);
            for (int p = 0; p < sub.GetPassCount(); ++p)
            {
                ZezadoDad::Pass* pass = sub.GetPass(p);
                if (pass->GetLightMode() != kPassLightPrePassFinal || PassDisabled(*material, kPassLightPrePassFinal))
                    continue;
                next.pass = pass;
                const CustomPropsAndHash& props = node.customProps;
                BatchBreakCause cause = next != current ? kBatchBreakMainLightOrInstancing : kBatchBreakNone;
                if (cause == kBatchBreakNone)
                    cause = renderer.CanBatch(props, node.batchingFlags, props.hashWord >> 1);
                if (cause != kBatchBreakNone)
                {
                    renderer.Flush(cause);
                    current = next;
                    SetupLODFadeKeyword(passContext, (next.stateWord & (1u << 16)) != 0);
                    SetupOddNegativeScale(device, (next.stateWord & (1u << 15)) != 0);
                    LightmapIndices indices;
                    indices.staticIndex = node.lightmapIndex;
                    indices.dynamicIndex = node.dynamicLightmapIndex;
                    // Binding lightmaps only on a break is enough, because the lightmap word is
                    // part of PassState and objects with different words do not share a batch.
                    SetupObjectLightmaps(loop.lightmapTables.Get(), indices, passContext, false);
                    BatchRenderer::PassInfo info;
                    info.pass = pass;
                    info.subShaderIndex = subShader;
                    info.passIndex = p;
                    renderer.ApplyShaderPass(passContext, *material, object.shader, info, node.batchingFlags, false, false, nullptr, nullptr);
                }
                renderer.Add(BatchInstanceData{object.nodeIndex, int32_t(object.subMeshIndex)});
            }
        }
        renderer.EndLoopFlush();
        Instancing::SetKeyword(passContext.keywords, Instancing::kKeywordNone);
        ExecuteEvent(loop, kAfterFinalPass);
    }
}

// Hands over to the deferred loop's sorter, so both loops keep one order and a change there
// changes this loop too.
bool RenderPrePassObjectSorter::operator()(const RenderObjectData& a, const RenderObjectData& b) const
{
    return RenderDeferredObjectSorter{frontToBack, nodes}(a, b);
}

// The object list is sorted in place and the remaining list is appended to. The outputs are reset
// first, so the early return leaves them null and false. After the keywords are saved there is no
// further return, so the lines that restore state at the end are reached.
void DoPrePassRenderLoop(RenderLoopContext& context, RenderObjectList& objects, RenderObjectList& remaining, CullResults& results,
                         RenderTexture*& outDepthTexture, RenderTexture*& outDepthNormalsTexture, bool& outDepthWasResolved)
{
    outDepthTexture = nullptr;
    outDepthNormalsTexture = nullptr;
    outDepthWasResolved = false;
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* passContext = GetSharedPassContext();
    if (device == nullptr || passContext == nullptr || context.m_Camera == nullptr)
        return;
    static const RenderNodeQueue s_Empty(kMemTempAlloc);
    Camera& camera = *context.m_Camera;

    // 1, 2. Probes, order, and the list sorted in place.
    PrePassLoop loop;
    loop.context = &context;
    loop.camera = &camera;
    loop.device = device;
    loop.passContext = passContext;
    // A context without nodes gets an empty queue instead of null. The index checks in both
    // geometry passes then skip its objects, and the passes need no null test.
    loop.nodes = context.m_RenderNodes != nullptr ? context.m_RenderNodes : &s_Empty;
    loop.objects = &objects;
    loop.hdr = camera.GetUsingHDR();
    RenderSettings* settings = GetRenderSettingsPtr();
    loop.probes.InitFromLightProbesManager(settings != nullptr ? settings->GetFinalAmbientProbe() : SphericalHarmonicsL2(), 1.0f);
    // Simply 0, 1, 2 and so on. The sort below moves the objects themselves, so walking these
    // indices follows the sorted list in each pass.
    loop.order.resize_uninitialized(objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
        loop.order[i] = uint32_t(i);
    // The comparison is given the nodes, so without them the list keeps its incoming order. The
    // stable sort also leaves objects that compare as equal in that order.
    if (context.m_RenderNodes != nullptr)
        std::stable_sort(objects.begin(), objects.end(), RenderPrePassObjectSorter{DeferredFrontToBack(camera), loop.nodes});

    // 3. Shadow fade (over the last tenth of the shadow distance) and the
    // flat ambient.
    BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
    const float distance = context.m_ShadowCullData.shadowDistance;
    // Gives a scale and an offset for fade = distance * x + y. A shadow distance of 100 starts the
    // fade at 90 over a length of 10, so x is 0.1 and y is -9: 0 at 90 and 1 at 100. A distance of
    // 0 would divide by zero, so both become 0 then.
    const float fadeStart = distance * 0.9f, fadeLength = distance - fadeStart;
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecShadowFadeCenterAndType),
                          Vector4f(context.m_CameraPosition.x, context.m_CameraPosition.y, context.m_CameraPosition.z, 0.0f));
    loop.shadowFade = fadeLength > 0.0f ? Vector4f(1.0f / fadeLength, -fadeStart / fadeLength, 1.0f, 1.0f) : Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
    values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecLightmapFade), loop.shadowFade);
    if (settings != nullptr)
    {
        ColorRGBAf ambient = settings->GetFlatAmbientColor();
        // Only the three colour channels are converted to linear; alpha is passed on unchanged.
        if (GetActiveColorSpace() == 1)
            ambient = ColorRGBAf(GammaToLinearSpace(ambient.r), GammaToLinearSpace(ambient.g), GammaToLinearSpace(ambient.b), ambient.a);
        values.SetVectorParam(BuiltinShaderVectorParam(kBuiltinVecAmbient), Vector4f(ambient.r, ambient.g, ambient.b, ambient.a));
    }

    // 4. Target, lighting layers, and the loop owns the stencil.
    loop.target = camera.GetCurrentTargetTexture();
    // The texture has to exist before its depth surface handle is taken. With no target texture,
    // the depth surface active on the device is used.
    if (loop.target != nullptr)
        RenderTexture::EnsureRenderTextureIsCreated(loop.target);
    loop.depthSurface = loop.target != nullptr ? loop.target->GetDepthSurfaceHandle() : device->GetActiveRenderDepthSurface();
    const bool culledLights = results.GetShadowCullData() != nullptr;
    const ActiveLights* active = culledLights ? &results.GetActiveLights() : nullptr;
    // Channels go only to layers that at least one light excludes. For layers 2 and 5 the mask is
    // 0x24, so layer 2 gets channel 3 and layer 5 channel 2. Without cull data the mask is 0 and
    // each layer stays at -1.
    loop.layers.InitFromUsedLightMask(active != nullptr ? GetAllLayersExcludedByAtLeastALight(*active) : 0u);
    const ShaderKeywordSet savedKeywords = passContext->keywords;
    // Until the lights are done, shader passes leave the stencil alone, so the references written
    // by the base pass are still there when the lights are drawn.
    passContext->setStencilState = false;
    MinMaxAABB receiverBounds;
    bool forwardShadowReceivers = false;

    // 5. Base pass.
    RenderTexture* normals = RenderBasePass(loop, remaining, forwardShadowReceivers, receiverBounds);
    // The normals texture is the first answer. Later steps replace it when they produce a separate
    // depth texture.
    outDepthTexture = normals;
    (void)forwardShadowReceivers;

    // 6-8. The depth texture.
    if (device->GetRenderer() == kGfxRendererOpenGLES20)
    {
        // This renderer gets its depth texture by drawing the objects again in the same sequence.
        // The helper takes int indices, hence the copy. It counts as resolved only if a texture
        // came back.
        dynamic_array<int> order(kMemTempAlloc);
        for (uint32_t index : loop.order)
            order.push_back(int(index));
        outDepthTexture = RenderBasePassDepth(context, objects, order, *passContext);
        outDepthWasResolved = outDepthTexture != nullptr;
    }
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.deferredPathsSupplyDepth && normals != nullptr)
    {
        // Only the first light in the list is looked at; a shadowed directional light further down
        // does not count.
        const bool shadowedMain = active != nullptr && !active->lights.empty() && active->lights[0].lightType == kLightDirectional &&
                                  active->lights[0].castsShadows != 0;
        if (shadowedMain || (camera.GetDepthTextureMode() & kDepthTexDepthBit) != 0)
        {
            GpuProfileScope marker(s_ForwardObjectsToDepthMarker);
            // The base pass drew none of the remaining objects, so their depth is still missing.
            // It is added when the main light casts shadows or the camera wants a depth texture,
            // and before the resolve below copies the depth.
            RenderForwardObjectsIntoDepth(context, normals, &remaining, normals->GetColorSurfaceHandle(), loop.depthSurface,
                                          (camera.GetDepthTextureMode() & kDepthTexDepthBit) != 0, *passContext);
        }
    }
    if (device->GetRenderer() != kGfxRendererOpenGLES20 && context.m_RenderLoop != nullptr)
    {
        TextureID depthID;
        // A null result leaves the texture chosen earlier in place.
        if (RenderTexture* resolved = ResolveDepthIntoTextureIfNeeded(*device, *context.m_RenderLoop, kDepthFormatMin24bits_Stencil, depthID, outDepthWasResolved))
            outDepthTexture = resolved;
    }

    // 9. Lights.
    RenderTexture* lightBuffer = RenderLighting(loop, results, normals);
    // From here shader passes set their own stencil state again, which the final pass relies on.
    passContext->setStencilState = true;

    // 10, 11. Final pass.
    if (camera.GetState().m_DeferredFlag)
    {
        // The lighting stage may have left its buffer bound, so the camera's target comes first;
        // then only the stencil is cleared, dropping the lighting references while depth and
        // colour stay.
        camera.SetupRender(*passContext, Camera::kRenderFlagSetRenderTarget);
        device->Clear(kGfxClearStencil, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
    }
    RenderFinalPass(loop, lightBuffer);

    // 12. Depth-normals.
    if ((camera.GetDepthTextureMode() & kDepthTexDepthNormalsBit) != 0)
    {
        GpuProfileScope marker(s_CombineDepthNormalsMarker);
        outDepthNormalsTexture = CombineDepthNormalsTexture(context, objects, *passContext);
        // Building the depth-normals texture can change the bound target, so the camera's is set
        // again for whatever draws next.
        camera.SetupRender(*passContext, Camera::kRenderFlagSetRenderTarget);
    }

    // 13. The camera's view back.
    device->SetViewMatrix(camera.GetWorldToCameraMatrix());
    device->SetBackfaceMode(false);
    SetupOddNegativeScale(*device, false);
    // The pass context is shared, so the keywords the passes switched are put back for its next
    // user.
    passContext->keywords = savedKeywords;
}

void InstallPrePassRenderLoop()
{
    // Reads the whole table, changes one entry and writes it back, so the functions of the other
    // loops stay installed.
    RenderLoopFunctions functions = GetRenderLoopFunctions();
    functions.prePassRenderLoop = &DoPrePassRenderLoop;
    SetRenderLoopFunctions(functions);
}

void UninstallPrePassRenderLoop()
{
    RenderLoopFunctions functions = GetRenderLoopFunctions();
    // Leaves the entry alone if another function has been installed since.
    if (functions.prePassRenderLoop == &DoPrePassRenderLoop)
        functions.prePassRenderLoop = nullptr;
    SetRenderLoopFunctions(functions);
}

void CleanupPrepassRenderLoop()
{
    if (s_LightMaterial != nullptr)
        DestroySingleObject(s_LightMaterial);
    // With the pointer null, the next RenderLighting makes a new material instead of using the
    // destroyed one.
    s_LightMaterial = nullptr;
}

namespace
{
    RegisterRuntimeInitializeAndCleanup s_PrePassLoopRegistrar([](void*) { InstallPrePassRenderLoop(); },
                                                               [](void*) {
                                                                   // The loop leaves the table first, so it can no
                                                                   // longer be started through it once its material is
                                                                   // destroyed.
                                                                   UninstallPrePassRenderLoop();
                                                                   CleanupPrepassRenderLoop();
                                                               },
                                                               0);
}
