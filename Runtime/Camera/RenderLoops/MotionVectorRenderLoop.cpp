/*
 * Motion vectors are drawn in two stages: a full-screen quad for the camera, then sorted
 * per-object draws split over device jobs. DoMotionVectorRenderLoop checks its inputs, binds the
 * target, picks a pass for each opaque object and packs what the jobs share into one MotionLoop.
 * Each job also gets a MotionScratch with its own slice of the entries, which
 * MotionVectorRenderLoopJob replays in order. The frame's matrices are stashed last, because the
 * next frame reads them as its previous ones.
 */
#include "Runtime/Camera/RenderLoops/MotionVectorRenderLoop.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceAsyncJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/FormatSupport.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr GraphicsFormat kMotionVectorFormat = GraphicsFormat(46);
    constexpr int kMotionVectorTextureType = 15;
    // Sits in rendererFlags just below the two-bit motion-vector mode in bits 10 and 11. For
    // example, 0x600 is mode 1 with last-position data: 0x600 >> 10 is 1, and bit 9 is set.
    constexpr uint32_t kLastPositionDataBit = 1u << 9;

    profiling::Marker s_RenderMarker(0, "MotionVector.Render", 8);
    profiling::Marker s_JobMarker(0, "MotionVector.RenderJob", 8);

    Material* s_MotionMaterial = nullptr;

    typedef ZezadoDad::FastPropertyName PropName;
    const PropName kPreviousVP("_PreviousVP");
    const PropName kNonJitteredVP("_NonJitteredVP");
    const PropName kPreviousM("_PreviousM");
    const PropName kHasLastPositionData("_HasLastPositionData");
    const PropName kForceNoMotion("_ForceNoMotion");
    const PropName kMotionVectorDepthBias("_MotionVectorDepthBias");
    const PropName kCameraMotionVectorsTexture("_CameraMotionVectorsTexture");

    // The first motion-vector pass of the shader's active sub-shader (-1: none).
    int MotionPassIndex(const Shader* shader)
    {
        // A null shader, a missing tree, no sub-shaders or an active index out of range all give
        // -1, so callers can pass null and just test the sign.
        const ZezadoDad::IntShader* tree = shader != nullptr ? shader->GetIntShader() : nullptr;
        if (tree == nullptr || tree->GetSubShaderCount() == 0)
            return -1;
        const int active = tree->GetActiveSubShaderIndex();
        if (active < 0 || active >= tree->GetSubShaderCount())
            return -1;
        const ZezadoDad::SubShader& subShader = tree->GetSubShader(active);
        for (int p = 0; p < subShader.GetPassCount(); ++p)
            if (subShader.GetPass(p)->GetLightMode() == kPassMotionVectors)
                return p;
        return -1;
    }

    // Uses an absolute tolerance of 1e-5 per element, so rounding noise in a still object's matrix
    // does not count as movement. A translation going from 2.0 to 2.0001 does.
    bool Differ(const Matrix4x4f& a, const Matrix4x4f& b)
    {
        for (int i = 0; i < 16; ++i)
            if (std::fabs(a.GetPtr()[i] - b.GetPtr()[i]) > 1e-5f)
                return true;
        return false;
    }

    // One object draw, decided before the jobs start. Material, shader and pass index belong
    // together: they are either the object's own three or the built-in motion material's, and
    // mixing them would make passIndex point into the wrong shader. objectIndex refers to
    // MotionLoop::objects.
    struct MotionEntry
    {
        const SharedMaterialData* material;
        Shader* shader;
        int32_t passIndex;
        int32_t objectIndex;
        Matrix4x4f previousModel;
    };

    // Read by all jobs and handed to them as const. The context reference is held because the jobs
    // reach the render nodes through it. The destructor releases both references, so whoever fills
    // this must own the ones it stores.
    struct MotionLoop : GfxDeviceAsyncCommand::Arg
    {
        explicit MotionLoop(MemLabelId label) : Arg(label), objects(label), entries(label) {}
        ~MotionLoop() override
        {
            if (context != nullptr)
                context->Release();
            if (motionMaterial != nullptr)
                motionMaterial->Release();
        }
        RenderLoopContext* context = nullptr;  // one reference held
        RenderObjectList objects;
        dynamic_array<MotionEntry> entries;
        SharedMaterialData* motionMaterial = nullptr;  // one reference held
        MotionVectorMatrices matrices;
        float depthBias = 0.0f;
    };

    // State private to one job. The pass context is a copy because each draw sets the LOD-fade
    // keyword in it, and jobs sharing one would disturb each other. The entries run from first up
    // to, but not including, end.
    struct MotionScratch : GfxDeviceAsyncCommand::ArgScratch
    {
        explicit MotionScratch(MemLabelId label) : ArgScratch(label) {}
        ShaderPassContext passContext;
        uint32_t first = 0;
        uint32_t end = 0;
    };

    // The sign and the upper seven exponent bits serve as a coarse depth bucket. 2.0f is
    // 0x40000000 and 7.9f still starts with 0x40, while 8.0f starts with 0x41. Negative values
    // have the top bit set, so they sort after the positive ones.
    uint32_t TopByte(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return bits >> 24;
    }

    // Each draw sets its fade keyword and culling, applies the pass, uploads the per-object values
    // and only then calls the node's draw callback. Entries with no shader tree or callback, or
    // whose pass returns -1, are passed over.
    void MotionVectorRenderLoopJob(GfxDeviceAsyncCommand::ArgScratch* rawScratch, const GfxDeviceAsyncCommand::Arg* rawLoop)
    {
        MotionScratch& scratch = *static_cast<MotionScratch*>(rawScratch);
        const MotionLoop& loop = *static_cast<const MotionLoop*>(rawLoop);
        profiler_begin(&s_JobMarker);
        GfxDevice& device = scratch.device != nullptr ? *scratch.device : *GetGfxDevice();
        const RenderNodeQueue& nodes = *loop.context->m_RenderNodes;
        ShaderPropertySheet perDraw(kMemTempAlloc);
        for (uint32_t e = scratch.first; e < scratch.end; ++e)
        {
            const MotionEntry& entry = loop.entries[e];
            const RenderObjectData& object = loop.objects[size_t(entry.objectIndex)];
            const RenderNode& node = nodes.GetNode(object.nodeIndex);
            const ZezadoDad::IntShader* tree = entry.shader != nullptr ? entry.shader->GetIntShader() : nullptr;
            if (tree == nullptr || node.drawCallback == nullptr)
                continue;
            const int subShader = tree->GetActiveSubShaderIndex();
            SetupLODFadeKeyword(scratch.passContext, node.lodFadeKind == 2 || node.lodFadeKind == 3);
            // Set for every entry, since the one before may have left the other mode. The pre-pass
            // loop hands the same transformType bit to SetupOddNegativeScale.
            device.SetBackfaceMode((node.transformType & 4u) != 0);
            const int mask = tree->GetSubShader(subShader).GetPass(entry.passIndex)->ApplyPass(
                &device, entry.material->stateKey, &entry.material->properties, scratch.passContext, entry.shader, subShader, entry.passIndex,
                nullptr, nullptr, nullptr);
            if (mask == -1)
                continue;
            const uint32_t mode = (node.rendererFlags >> 10) & 3u;
            // One sheet serves all entries of the job, so it is emptied before each fill. Mode 2
            // objects are drawn with _ForceNoMotion at 1; the others get 0.
            perDraw.Clear(true);
            perDraw.SetFloat(kHasLastPositionData, (node.rendererFlags & kLastPositionDataBit) != 0 ? 1.0f : 0.0f, 0);
            perDraw.SetFloat(kForceNoMotion, mode == 2 ? 1.0f : 0.0f, 0);
            perDraw.SetFloat(kMotionVectorDepthBias, loop.depthBias, 0);
            perDraw.SetMatrix(kNonJitteredVP, loop.matrices.nonJitteredViewProjection, 0);
            perDraw.SetMatrix(kPreviousVP, loop.matrices.previousViewProjection, 0);
            perDraw.SetMatrix(kPreviousM, entry.previousModel, 0);
            device.SetShaderPropertiesCopied(perDraw);
            SetupObjectMatrix(node.localToWorld, int(node.transformType));
            node.drawCallback(nodes, object.nodeIndex, VertexInputMasks(mask), int(object.subMeshIndex));
        }
        device.SetBackfaceMode(false);
        profiler_end(&s_JobMarker);
    }

    void CleanupMotionMaterial(void*) { s_MotionMaterial = nullptr; }
    void InstallMotionVectorLoop(void*)
    {
        RenderLoopFunctions functions = GetRenderLoopFunctions();
        functions.motionVectorRenderLoop = &DoMotionVectorRenderLoop;
        SetRenderLoopFunctions(functions);
    }
    void UninstallMotionVectorLoop(void*)
    {
        RenderLoopFunctions functions = GetRenderLoopFunctions();
        // Clears the entry only while it still points here, so a function installed later by other
        // code is kept.
        if (functions.motionVectorRenderLoop == &DoMotionVectorRenderLoop)
            functions.motionVectorRenderLoop = nullptr;
        SetRenderLoopFunctions(functions);
        CleanupMotionMaterial(nullptr);
    }
    RegisterRuntimeInitializeAndCleanup s_MotionVectorRegistrar(&InstallMotionVectorLoop, &UninstallMotionVectorLoop);
}

// The mode is tested before the shader is looked up, so a disabled entry is refused even if it
// still names a shader. The type test guards the cast, as an instance ID can belong to another
// kind of object.
bool SupportsMotionVectors()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return false;
    const BuiltinShaderSettings& builtin = settings->GetBuiltinShaderSettings(GraphicsSettings::kMotionVectors);
    if (builtin.m_Mode == BuiltinShaderSettings::kDisabled)
        return false;
    Object* object = InstanceIDToObject(builtin.m_Shader.GetInstanceID());
    const Shader* shader = object != nullptr && object->Is<Shader>() ? static_cast<const Shader*>(object) : nullptr;
    return shader != nullptr && shader->IsSupported() && IsFormatSupported(kMotionVectorFormat, kFormatUsageRender);
}

// The projection is first converted in place to the device's depth range and vertical direction,
// then multiplied on the left of the view, so a point passes through the view first. With no
// device the conversion is skipped.
Matrix4x4f GetNonJitteredViewProjectionMatrix(const Camera& camera, int eye)
{
    Matrix4x4f projection = eye == kCameraEyeMono ? camera.GetNonJitteredProjectionMatrix() : camera.GetStereoProjectionMatrix(eye);
    const Matrix4x4f view = eye == kCameraEyeMono ? camera.GetWorldToCameraMatrix() : camera.GetStereoViewMatrix(eye);
    if (GfxDevice* device = GetGfxDevice())
    {
        const GraphicsCaps& caps = GetGraphicsCaps();
        device->CalculateDeviceProjectionMatrix(projection, caps.usesMinusOneToOneClipDepth, !caps.usesOpenGLTextureCoords);
    }
    return projection * view;
}

// Must run before StashMotionMatricesInCamera. In the opposite order the previous matrix would
// already be this frame's, and camera motion would come out as zero.
void SetupMotionMatrices(const Camera& camera, MotionVectorMatrices& out)
{
    // No single-pass stereo and no stereo camera in this build: mono.
    out.previousViewProjection = camera.GetPreviousViewProjectionMatrix();
    out.nonJitteredViewProjection = GetNonJitteredViewProjectionMatrix(camera, kCameraEyeMono);
    out.stereoPrevious[0] = out.stereoPrevious[1] = out.previousViewProjection;
    out.stereoNonJittered[0] = out.stereoNonJittered[1] = out.nonJitteredViewProjection;
}

void StashMotionMatricesInCamera(Camera& camera, const MotionVectorMatrices& matrices)
{
    camera.StashLastUsedViewProjectionMatrix(matrices.nonJitteredViewProjection);
}

// Mode 3 falls to the default and gets no draw. In mode 1 the previous matrix counts only if
// motionVectorFrame is the current update frame; otherwise it is left over from an earlier one.
bool ObjectNeedsMotionVectors(const RenderNode& node, uint32_t rendererUpdateFrame, bool shaderHasMotionPass)
{
    switch ((node.rendererFlags >> 10) & 3u)
    {
        case 0:
            return false;
        case 2:
            return true;
        case 1:
            if ((node.rendererFlags & kLastPositionDataBit) != 0)
                return true;
            if (node.motionVectorFrame == rendererUpdateFrame && Differ(node.localToWorld, node.prevLocalToWorld))
                return true;
            return shaderHasMotionPass;
        default:
            return false;
    }
}

// Every early return comes before SetActive and before the matrices are stashed. Once motionData
// has been acquired, each return must also release it, until the MotionLoop takes that reference
// over.
void DoMotionVectorRenderLoop(RenderLoopContext& context)
{
    if (context.m_Camera == nullptr)
        return;
    Camera& camera = *context.m_Camera;
    // Both bits are needed: the masked value is compared with wanted, not with zero, so a camera
    // asking for motion vectors alone gets no pass.
    const int wanted = kDepthTexDepthBit | kDepthTexMotionVectorsBit;
    if ((camera.GetDepthTextureMode() & wanted) != wanted || !SupportsMotionVectors())
        return;
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* passContext = GetSharedPassContext();
    RenderManager* manager = GetRenderManagerPtr();
    CameraStackRenderingState* stack = manager != nullptr ? manager->GetCurrentCameraStackState() : nullptr;
    if (device == nullptr || passContext == nullptr || stack == nullptr)
        return;

    // The settings pointer needs no test here, because SupportsMotionVectors returns true only
    // when it is non-null.
    const BuiltinShaderSettings& builtin = GetGraphicsSettingsPtr()->GetBuiltinShaderSettings(GraphicsSettings::kMotionVectors);
    builtin.CreateMaterialIfNeeded(s_MotionMaterial, 3);
    if (s_MotionMaterial == nullptr)
        return;
    Shader* motionShader = s_MotionMaterial->GetShader();
    SharedMaterialData* motionData = s_MotionMaterial->AcquireSharedMaterialData();
    const int motionPass = MotionPassIndex(motionShader);
    if (motionData == nullptr || motionPass < 0)
    {
        if (motionData != nullptr)
            motionData->Release();
        return;
    }
    GpuProfileScope marker(s_RenderMarker);

    MotionVectorMatrices matrices;
    SetupMotionMatrices(camera, matrices);

    // The target: the motion-vector texture with the depth of the camera's
    // target, or a depth of its own when the target cannot share one.
    RenderTexture* current = camera.GetCurrentTargetTexture();
    // The same flag later picks the quad's pass, 2 instead of 1, so both places must agree on
    // whose depth is bound.
    const bool ownDepth = current == nullptr || current->GetRenderTextureDesc().antiAliasing >= 2;
    RenderTexture* motion = stack->GetOrCreateBuiltinRT(kMotionVectorTextureType, -1, -1, ownDepth ? DepthBufferFormat(2) : kDepthFormatNone,
                                                        kMotionVectorFormat, 0, 0, 1);
    if (motion == nullptr)
    {
        motionData->Release();
        return;
    }
    RenderSurfaceHandle depth = ownDepth ? motion->GetDepthSurfaceHandle() : current->GetDepthSurfaceHandle();
    // Explicit buffers overrule either choice. The handle is used once more at the end, when the
    // camera's target is bound again.
    if (camera.HasExplicitTargetBuffers())
        depth = camera.GetTargetDepthBuffer();
    RenderSurfaceHandle color = motion->GetColorSurfaceHandle();
    RenderTexture* textures[1] = {motion};
    RenderTexture::SetActive(1, &color, depth, textures, 0, -1, 0, 0);

    // Camera motion: one full-screen quad.
    {
        DeviceViewProjMatricesState keep(*device);
        LoadFullScreenOrthoMatrix(0.0f, camera.GetFar(), *device);
        s_MotionMaterial->SetMatrix(kPreviousVP, matrices.previousViewProjection);
        s_MotionMaterial->SetMatrix(kNonJitteredVP, matrices.nonJitteredViewProjection);
        const int mask = s_MotionMaterial->SetPassSlow(ownDepth ? 2 : 1, *passContext);
        if (mask != -1)
            RenderFullScreenQuad(*device, camera, VertexInputMasks(mask), Rectf(0.0f, 0.0f, 1.0f, 1.0f), camera.GetNear());
    }

    // Object motion.
    MotionLoop* loop = ZELTO_NEW(MotionLoop, kMemTempJobAlloc)(kMemTempJobAlloc);
    // The loop takes two references: AddRef supplies the context's, and motionData's passes over
    // from AcquireSharedMaterialData, so this function must not release it any more.
    loop->context = &context;
    context.AddRef();
    loop->motionMaterial = motionData;
    loop->matrices = matrices;
    const BuildSettings* build = GetBuildSettingsPtr();
    loop->depthBias = build != nullptr && build->m_EnableDynamicBatching ? -0.001f : 0.0f;
    loop->objects.assign(context.m_OpaqueObjects.begin(), context.m_OpaqueObjects.end());
    loop->entries.reserve(loop->objects.size());
    const RenderNodeQueue* nodes = context.m_RenderNodes;
    for (size_t i = 0; nodes != nullptr && i < loop->objects.size(); ++i)
    {
        const RenderObjectData& object = loop->objects[i];
        if (object.nodeIndex >= nodes->GetNodeCount())
            continue;
        const RenderNode& node = nodes->GetNode(object.nodeIndex);
        if (node.sharedMaterials == nullptr || int(object.materialIndex) >= node.materialCount)
            continue;
        const SharedMaterialData* material = node.sharedMaterials[object.materialIndex].sharedMaterialData;
        const int ownPass = material != nullptr ? MotionPassIndex(material->shader) : -1;
        if (!ObjectNeedsMotionVectors(node, context.m_RendererUpdateFrame, ownPass >= 0))
            continue;
        MotionEntry entry;
        entry.material = ownPass >= 0 ? material : motionData;
        entry.shader = ownPass >= 0 ? material->shader : motionShader;
        entry.passIndex = ownPass >= 0 ? ownPass : motionPass;
        entry.objectIndex = int32_t(i);
        // Without a previous matrix from this update frame the current one is used for both, and
        // the object's own movement comes out as zero.
        entry.previousModel = node.motionVectorFrame == context.m_RendererUpdateFrame ? node.prevLocalToWorld : node.localToWorld;
        loop->entries.push_back(entry);
    }
    const RenderObjectList& objects = loop->objects;
    // Layer, queue and depth bucket ascend. Inside a bucket, objects with equal instancing keys
    // are kept side by side, and only then does the exact depth decide, larger first. The list
    // position settles remaining ties.
    std::stable_sort(loop->entries.begin(), loop->entries.end(), [&objects](const MotionEntry& a, const MotionEntry& b) {
        const RenderObjectData& oa = objects[size_t(a.objectIndex)];
        const RenderObjectData& ob = objects[size_t(b.objectIndex)];
        if (oa.layering.layerAndOrder != ob.layering.layerAndOrder)
            return oa.layering.layerAndOrder < ob.layering.layerAndOrder;
        if (oa.queue != ob.queue)
            return oa.queue < ob.queue;
        if (TopByte(oa.sortDepth) != TopByte(ob.sortDepth))
            return TopByte(oa.sortDepth) < TopByte(ob.sortDepth);
        if (oa.instancingKey != ob.instancingKey)
            return oa.instancingKey > ob.instancingKey;
        if (oa.sortDepth != ob.sortDepth)
            return oa.sortDepth > ob.sortDepth;
        return a.objectIndex < b.objectIndex;
    });

    const size_t n = loop->entries.size();
    if (n != 0)
    {
        JobQueue* queue = GetJobQueue();
        const int jobs = std::max(1, queue != nullptr ? queue->GetWorkerThreadCount() : 1);
        // A job gets at least 128 entries, so short lists are not split. With 1000 entries and 4
        // workers, per is 251 and count is 1250 / 251 = 4; the last job ends at 1000 instead of
        // 1004. With 100 entries there is one job.
        const size_t per = std::max(n / size_t(jobs) + 1, size_t(128));
        const int count = int((n + per - 1) / per);
        dynamic_array<GfxDeviceAsyncCommand::ArgScratch*> scratches(kMemTempAlloc);
        scratches.resize_uninitialized(size_t(count));
        for (int j = 0; j < count; ++j)
        {
            MotionScratch* scratch = ZELTO_NEW(MotionScratch, kMemTempJobAlloc)(kMemTempJobAlloc);
            scratch->passContext = *passContext;
            scratch->first = uint32_t(size_t(j) * per);
            scratch->end = uint32_t(std::min(n, size_t(j + 1) * per));
            scratches[size_t(j)] = scratch;
        }
        device->ExecuteAsync(count, &MotionVectorRenderLoopJob, scratches.data(), loop, JobFence());
        for (GfxDeviceAsyncCommand::ArgScratch* scratch : scratches)
            device->ReleaseAsyncCommandHeader(scratch);
    }
    // Also reached when there were no entries, so the context and material references are given
    // back in that case too.
    device->ReleaseAsyncCommandHeader(loop);

    // The camera's target again, and the texture for the shaders.
    if (camera.HasExplicitTargetBuffers())
    {
        // Pairs the target's colour, or the back buffer's when there is no target texture, with
        // the explicit depth buffer. SetActive(current) alone would not bind that depth.
        RenderSurfaceHandle targetColor = current != nullptr ? current->GetColorSurfaceHandle() : device->GetBackBufferColorSurface();
        RenderTexture* targetTextures[1] = {current};
        RenderTexture::SetActive(1, &targetColor, depth, targetTextures, 0, -1, 0, 0);
    }
    else
    {
        RenderTexture::SetActive(current);
    }
    if (ShaderPropertySheet* globals = const_cast<ShaderPropertySheet*>(passContext->properties))
        globals->SetTexture(ZezadoDad::FastTexturePropertyName(kCameraMotionVectorsTexture), motion);
    StashMotionMatricesInCamera(camera, matrices);
}
