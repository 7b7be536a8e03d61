/*
 * Draws one camera's frame from its culled render nodes. InitializeRenderLoopContext makes a
 * reference-counted context, DoRenderLoop fills it and draws with it, and CleanupAfterRenderLoop
 * lets go of it, so the three must run in that order. Within a frame, camera values are copied
 * into the context first, because extraction reads them to compute the sort depths of the opaque
 * and transparent records. Those two lists then go to the loops installed in a shared function
 * table, with a plain forward loop standing in where no forward loop is installed. Skybox, motion
 * vectors, halos and the first image filters run between the opaque and the transparent part.
 */
#include "Runtime/Camera/RenderLoops/RenderLoop.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Camera/HaloGeometry.h"
#include "Runtime/Camera/RenderEventsContext.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SharedRendererScene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Shaders/GrabPasses.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Shaders/ApplyKeywords.h"

#include <cmath>

namespace
{
    // Shared by all cameras. Entries may be null, so code here tests an entry before calling
    // through it.
    RenderLoopFunctions s_Functions;

    profiling::Marker s_OpaqueGeometryMarker(0, "Render.OpaqueGeometry", 8);
    profiling::Marker s_MotionVectorsMarker(0, "Render.MotionVectors", 8);
    profiling::Marker s_TransparentGeometryMarker(0, "Render.TransparentGeometry", 8);
    profiling::Marker s_ForwardObjectsIntoDepthMarker(0, "RenderDeferred.ForwardObjectsIntoDepth", 8);
    profiling::Marker s_ForwardObjectsIntoDepthNormalsMarker(0, "RenderDeferred.ForwardObjectsIntoDepthNormals", 8);
    profiling::Marker s_RenderPrepareMarker(0, "Render.Prepare", 8);
    profiling::Marker s_AAResolveMarker(0, "Camera.AAResolve", 8);

    // Puts the device's wireframe state back on every exit.
    class WireframeRestore
    {
    public:
        WireframeRestore() : m_Device(GetGfxDevice()), m_Wireframe(m_Device != nullptr && m_Device->GetWireframe()) {}
        ~WireframeRestore()
        {
            if (m_Device != nullptr)
                m_Device->SetWireframe(m_Wireframe);
        }
        // A copy would write the wireframe state back a second time, at whatever moment the copy
        // died.
        WireframeRestore(const WireframeRestore&) = delete;
        WireframeRestore& operator=(const WireframeRestore&) = delete;

    private:
        // Must stay declared before m_Wireframe: members are initialised in declaration order, and
        // the initializer of m_Wireframe reads this pointer.
        GfxDevice* m_Device;
        bool m_Wireframe;
    };

    // Without a shared pass context the event is skipped silently, so callers need no test of
    // their own.
    void ExecuteCameraEvent(Camera& camera, int event, RenderNodeQueue* nodes)
    {
        if (ShaderPassContext* passContext = GetSharedPassContext())
            camera.GetRenderEvents().ExecuteCommandBuffers(event, 0xFFFFFFFFu, *passContext, nodes, kProfilerBlocksForRenderCameraEvents);
    }

    // The core's own forward loop while none is installed: it keeps the
    // frame's clear and command-buffer events, drawing no object.
    void MinimalForwardRenderLoop(RenderLoopContext& context, RenderObjectList& objects, CullResults& results, bool opaque,
                                  bool disableDynamicBatching, bool clearFirst, uint32_t renderFlags)
    {
        (void)objects;
        (void)results;
        (void)disableDynamicBatching;
        (void)renderFlags;
        Camera& camera = *context.m_Camera;
        GfxDevice* device = GetGfxDevice();
        if (device != nullptr)
            device->SetViewMatrix(context.m_WorldToCameraMatrix);
        // Clearing is right only for the first pass into the target. The leftover and transparent
        // passes come with clearFirst false, because they draw over what is already there.
        if (clearFirst)
            camera.ClearNoSkybox(false);
        else if (device != nullptr)
            device->IgnoreNextUnresolveOnCurrentRenderTarget();
        ExecuteCameraEvent(camera, opaque ? kBeforeForwardOpaque : kBeforeForwardAlpha, context.m_CommandBufferNodes);
        // Command buffers run by the event above may have set another view matrix, so the camera's
        // is put back before the closing event.
        if (device != nullptr)
            device->SetViewMatrix(context.m_WorldToCameraMatrix);
        ExecuteCameraEvent(camera, opaque ? kAfterForwardOpaque : kAfterForwardAlpha, context.m_CommandBufferNodes);
    }

    // Single entry to forward drawing, used for the opaque list, for what a deferred loop left
    // over and for the transparent list. The fallback takes the same arguments, so callers can't
    // tell which one ran.
    void DoForwardShaderRenderLoop(RenderLoopContext& context, RenderObjectList& objects, CullResults& results, bool opaque,
                                   bool disableDynamicBatching, bool clearFirst, uint32_t renderFlags)
    {
        if (s_Functions.forwardShaderRenderLoop != nullptr)
            s_Functions.forwardShaderRenderLoop(context, objects, results, opaque, disableDynamicBatching, clearFirst, renderFlags);
        else
            MinimalForwardRenderLoop(context, objects, results, opaque, disableDynamicBatching, clearFirst, renderFlags);
    }

    // With a per-slot list, `slot` indexes it unchecked and so must be a valid material index of
    // this node. Without one, a single hash serves all slots of the node.
    uint32_t CustomPropertyHash(const RenderNode& node, int slot)
    {
        if (const CustomPropsAndHash* list = node.customProps.GetList())
            return list[slot].hashWord;
        return node.customProps.hashWord;
    }
}

// Replaces the whole table. To change one entry, copy the current table, edit the copy and set it,
// or the other entries are lost.
void SetRenderLoopFunctions(const RenderLoopFunctions& functions) { s_Functions = functions; }
const RenderLoopFunctions& GetRenderLoopFunctions() { return s_Functions; }

// ---- context ----------------------------------------------------------------------------------------

RenderLoopContext::RenderLoopContext(MemLabelId label)
    : m_MemLabel(label), m_OpaqueObjects(label), m_TransparentObjects(label)
{
    // Identity holds only until PrepareFrame copies the camera's matrix in.
    m_WorldToCameraMatrix.SetIdentity();
}

// Gives back the scene reference taken in InitializeRenderLoopContext. The context's two node
// queue pointers point into that scene, so they are good only as long as the context lives.
RenderLoopContext::~RenderLoopContext()
{
    if (m_SharedScene != nullptr)
        m_SharedScene->Release();
}

// Drops one reference; whoever drops the last one destroys the context. With two holders the first
// call sees 2 and returns, the second sees 1 and deletes.
void RenderLoopContext::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_release) != 1)
        return;
    // Pairs with the release decrements of other holders, so that their writes to the context are
    // visible here before it is destroyed.
    std::atomic_thread_fence(std::memory_order_acquire);
    RenderLoopContext* self = this;
    // Copied out because the member is destroyed together with the object, while the label is
    // still needed to free its memory.
    const MemLabelId label = m_MemLabel;
    ZELTO_DELETE(self, label);
}

// ---- loop -------------------------------------------------------------------------------------------

RenderLoop::RenderLoop(Camera& camera) : m_Camera(camera) {}

// Covers a loop destroyed between InitializeRenderLoopContext and CleanupAfterRenderLoop.
RenderLoop::~RenderLoop()
{
    if (m_Context != nullptr)
        m_Context->Release();
}

RenderLoop* CreateRenderLoop(Camera& camera)
{
    return ZELTO_NEW(RenderLoop, kMemCamera)(camera);
}

void DeleteRenderLoop(RenderLoop* loop)
{
    // The label has to match the one CreateRenderLoop allocated with.
    ZELTO_DELETE(loop, kMemCamera);
}

ImageFilters& GetRenderLoopImageFilters(RenderLoop& loop)
{
    return loop.GetImageFilters();
}

// Takes a snapshot of the camera for this frame. It uses the context untested, so one must exist,
// and it must run before ExtractRenderObjects, whose depths depend on the matrix, position and
// sort mode set here.
void RenderLoop::PrepareFrame(bool renderingWithReplacementShader)
{
    RenderLoopContext& context = *m_Context;
    const Camera::CopiableState& state = m_Camera.GetState();
    context.m_WorldToCameraMatrix = m_Camera.GetWorldToCameraMatrix();
    context.m_CameraPosition = m_Camera.GetPosition();
    context.m_RenderRect = m_Camera.GetRenderRectangle();
    context.m_CameraType = m_Camera.GetCameraType();
    int mode = state.m_TransparencySortMode;
    Vector3f axis = state.m_TransparencySortAxis;
    // The project-wide settings replace mode and axis together. If there are no settings, the
    // camera's own pair stays in force.
    if (state.m_UseGraphicsSettingsTransparencySort)
    {
        if (const GraphicsSettings* settings = GetGraphicsSettingsPtr())
        {
            mode = settings->GetTransparencySortMode();
            axis = settings->GetTransparencySortAxis();
        }
    }
    // Resolved after the settings were read, so a default coming from either source ends up as the
    // mode that fits the camera's projection.
    if (mode == kTransparencySortDefault)
        mode = state.m_Orthographic ? kTransparencySortOrthographic : kTransparencySortPerspective;
    context.m_TransparencySortMode = mode;
    context.m_TransparencySortAxis = axis;
    context.m_RenderingWithReplacementShader = renderingWithReplacementShader;
}

void InitializeRenderLoopContext(Camera& camera, SharedRendererScene* scene, RenderLoop& loop)
{
    // A context left by a render cut short is dropped rather than leaked.
    if (loop.m_Context != nullptr)
        loop.m_Context->Release();
    // The label is given twice: once for this allocation, and once for the object to keep for its
    // two lists and for its own deletion in Release.
    RenderLoopContext* context = ZELTO_NEW(RenderLoopContext, kMemTempJobAlloc)(kMemTempJobAlloc);
    loop.m_Context = context;
    context->m_Camera = &camera;
    context->m_RenderLoop = &loop;
    if (scene != nullptr)
    {
        // This reference keeps the scene, and with it the two queues taken below, alive until the
        // context's destructor runs.
        scene->AddRef();
        context->m_SharedScene = scene;
        context->m_RenderNodes = &scene->GetRenderNodes();
        context->m_CommandBufferNodes = &scene->GetCommandBufferNodes();
    }
    if (RenderManager* manager = GetRenderManagerPtr())
        if (const CameraStackRenderingState* stack = manager->GetCurrentCameraStackState())
            context->m_CameraTargetType = stack->GetTargetType();
}

// Ends what InitializeRenderLoopContext began. Grab pass state is cleared even when there is no
// context, and a second call does no harm because the pointer is null by then.
void CleanupAfterRenderLoop(RenderLoop& loop)
{
    ClearGrabPassFrameState();
    if (loop.m_Context == nullptr)
        return;
    RenderLoopContext* context = loop.m_Context;
    // The loop forgets the pointer before releasing it, so it never holds a destroyed context.
    // Anyone else with a reference can keep using theirs.
    loop.m_Context = nullptr;
    context->Release();
}

// ---- object extraction ------------------------------------------------------------------------------

void EvaluateObjectDepth(const RenderLoopContext& context, const AABB& bounds, float depthBias, float& outSortDepth, float& outViewZ)
{
    const Vector3f& c = bounds.GetCenter();
    const Matrix4x4f& m = context.m_WorldToCameraMatrix;
    // Only the third row of the matrix is needed for view-space z. The camera looks down negative
    // z, so a centre 10 units in front gives -10.
    outViewZ = m.Get(2, 0) * c.x + m.Get(2, 1) * c.y + m.Get(2, 2) * c.z + m.Get(2, 3);
    switch (context.m_TransparencySortMode)
    {
        // In all modes a smaller sort depth means farther away, and a positive bias pushes the
        // object back. Here view z -10 with bias 2 gives -12.
        case kTransparencySortOrthographic:
            outSortDepth = outViewZ - depthBias;
            break;
        case kTransparencySortCustomAxis:
        {
            const Vector3f& a = context.m_TransparencySortAxis;
            // Distance is measured along the axis instead of from the camera. With axis (0, 1, 0),
            // a centre at y = 3 and no bias, the result is -3.
            outSortDepth = -(a.x * c.x + a.y * c.y + a.z * c.z + depthBias);
            break;
        }
        default:
        {
            const Vector3f d = c - context.m_CameraPosition;
            const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
            // Squared distance orders objects just as distance does, so the square root is saved
            // when there is no bias.
            if (depthBias == 0.0f)
            {
                outSortDepth = -d2;
                break;
            }
            // The bias is added to the true distance and the sum squared again, which keeps biased
            // and unbiased objects comparable. Distance 5 gives -25 without bias and -49 with bias
            // 2; with bias -6, l is -1 and the result is +1, nearer than any unbiased object.
            const float l = std::sqrt(d2) + depthBias;
            // A bias that brings the object behind the camera flips the sign.
            outSortDepth = -(l * l * (l < 0.0f ? -1.0f : 1.0f));
            break;
        }
    }
}

// Picks the replacement shader's sub-shader for one material. A result of -1 makes
// ExtractRenderObjects leave that material out of the frame.
int CalculateSubShaderIndexToUse(Shader* materialShader, const ShaderReplaceData& replaceData, const SharedMaterialData& material)
{
    Shader* replacement = replaceData.replacementShader;
    if (replacement == nullptr)
        return -1;
    const ZezadoDad::IntShader* replacementTree = replacement->GetIntShader();
    if (replacementTree == nullptr)
        return -1;
    // No tag was asked for, so every material gets the replacement's active sub-shader without any
    // matching.
    if (replaceData.replacementTag.id == 0)
        return replacementTree->GetActiveSubShaderIndex();
    // The material's own override wins; the tag of its shader is read only when there is no
    // override.
    ShaderTagID value = material.GetOverrideTag(replaceData.replacementTag);
    if (value.id <= 0 && materialShader != nullptr && materialShader->GetIntShader() != nullptr)
        value = materialShader->GetIntShader()->GetTag(replaceData.replacementTag, false);
    if (value.id <= 0)
        return -1;
    // The first sub-shader with an equal value wins, so their order in the replacement shader
    // matters.
    for (int i = 0; i < replacementTree->GetSubShaderCount(); ++i)
        if (replacementTree->GetSubShader(i).GetTag(replaceData.replacementTag) == value)
            return i;
    return -1;
}

// Writes one record for each node and filled material slot, in node order, and splits the records
// by render queue. The lists are emptied first, so a context without nodes yields two empty lists
// rather than stale ones.
void ExtractRenderObjects(RenderLoopContext& context, const ShaderReplaceData& replaceData)
{
    context.m_OpaqueObjects.clear();
    context.m_TransparentObjects.clear();
    if (context.m_RenderNodes == nullptr)
        return;
    const RenderNodeQueue& nodes = *context.m_RenderNodes;
    // Zero without a scene, which makes the group test below fail before the null scene pointer
    // could be used.
    const uint32_t groupCount = context.m_SharedScene != nullptr ? context.m_SharedScene->GetSortingGroupCount() : 0;
    const bool replacing = replaceData.replacementShader != nullptr;
    for (uint32_t n = 0; n < nodes.GetNodeCount(); ++n)
    {
        const RenderNode& node = nodes.GetNode(n);
        if (node.GetShadowCastingMode() == 3)
            continue;  // shadows only: never drawn by a camera
        AABB bounds = node.worldAABB;
        GlobalLayeringData layering = node.globalLayeringData;
        float depthBias = 0.0f;  // flattening stores none
        // The group ID sits above the low 12 bits: 0x5003 belongs to group 5.
        const uint32_t groupID = node.globalLayeringData.sortingGroup >> 12;
        if (groupID != kNoSortingGroupID && groupID < groupCount)
        {
            const SharedRendererScene::SortingGroup& group = context.m_SharedScene->GetSortingGroup(groupID);
            // Members of a group take its bounds and layer, so they all get the same sort depth
            // and objects outside can't sort in between by depth. The node's own sortingGroup
            // value still goes into the record.
            bounds = group.bounds;
            layering.layerAndOrder = group.layerAndOrder;
            depthBias = 0.0f;
        }
        float sortDepth = 0.0f;
        float viewZ = 0.0f;
        EvaluateObjectDepth(context, bounds, depthBias, sortDepth, viewZ);
        const StaticBatchInfo& batch = node.staticBatchInfo;
        for (int j = 0; j < node.materialCount; ++j)
        {
            const RenderNodeMaterial& slot = node.sharedMaterials[j];
            const SharedMaterialData* material = slot.sharedMaterialData;
            if (material == nullptr)
                continue;  // an empty slot draws nothing
            Shader* shader = material->shader;
            int subShader = -1;
            if (replacing)
            {
                subShader = CalculateSubShaderIndexToUse(shader, replaceData, *material);
                if (subShader < 0)
                    continue;
                shader = replaceData.replacementShader;
            }
            // A negative value means that the slot has no queue of its own, and the shader
            // decides. Under replacement that is the queue of the chosen sub-shader, not of the
            // active one.
            int queue = slot.customRenderQueue;
            if (queue < 0)
            {
                const ZezadoDad::IntShader* tree = shader != nullptr ? shader->GetIntShader() : nullptr;
                queue = tree == nullptr ? 2000 : replacing ? tree->GetRenderQueue(subShader) : tree->GetRenderQueue(tree->GetActiveSubShaderIndex());
            }
            const bool instancing = material->HasFlag(SharedMaterialData::kInstancingEnabled);
            RenderObjectData record;
            record.shader = shader;
            // The low 12 bits of the owner ID fill the top of the key and 20 bits of the property
            // hash the rest. Owner 5 with hash 0x246 gives 0x00500123. Owners 1 and 4097 give the
            // same top bits, so equal keys alone don't prove equal materials.
            record.batchKey = uint32_t(material->ownerID) << 20;
            // Instanced materials leave the hash out, so that objects differing only in custom
            // properties still share a key.
            if (!instancing)
                record.batchKey |= (CustomPropertyHash(node, j) >> 1) & 0xFFFFFu;
            record.nodeIndex = n;
            record.queue = int16_t(queue);
            // Materials beyond the batch's sub-mesh count draw its last sub-mesh again. With
            // firstSubMesh 4, subMeshCount 2 and three materials, the indices are 4, 5 and 5. A
            // count of 0 turns the clamp off.
            const int within = (uint32_t(j) < batch.subMeshCount || batch.subMeshCount == 0) ? j : batch.subMeshCount - 1;
            record.subMeshIndex = uint16_t(batch.firstSubMesh + within);
            record.subShaderIndex = int16_t(subShader);
            record.rendererPriority = node.rendererPriority;
            record.materialIndex = uint16_t(j) & 0x7FFF;
            record.sortDepth = sortDepth;
            // Negated so that depth grows with distance in front of the camera, the opposite
            // direction to sortDepth.
            record.viewDepth = -viewZ;
            // Mesh ID in the upper 16 bits, sub-mesh in the lower: mesh 3 with sub-mesh 1 gives
            // 0x00030001. Materials without instancing get 0.
            record.instancingKey = instancing ? (uint32_t(node.meshID) << 16) | record.subMeshIndex : 0u;
            record.layering = GlobalLayeringData{layering.layerAndOrder, node.globalLayeringData.sortingGroup};
            // The limit itself still counts as opaque.
            if (queue <= kGeometryQueueIndexMax)
                context.m_OpaqueObjects.push_back(record);
            else
                context.m_TransparentObjects.push_back(record);
        }
    }
}

// ---- the frame --------------------------------------------------------------------------------------

void ApplyPerspectiveMatrix(Camera& camera, bool jittered)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    device->SetProjectionMatrix(jittered ? camera.GetProjectionMatrix() : camera.GetNonJitteredProjectionMatrix());
    device->SetViewMatrix(camera.GetWorldToCameraMatrix());
}

void RenderHalos(CullResults& results, Camera& camera)
{
    HaloManager* halos = GetHaloManager();
    ShaderPassContext* passContext = GetSharedPassContext();
    if (halos == nullptr || passContext == nullptr || !halos->HasAnyHalos(&results))
        return;
    // No single-pass stereo in this build: one draw with the camera's view.
    halos->RenderHalos(&results, *passContext, camera.GetWorldToCameraMatrix());
}

void UpdateCameraDepthTextures(RenderLoopContext& context, RenderTexture* depthTexture, RenderTexture* depthNormalsTexture,
                               RenderObjectList& objects, bool depthWasResolved, bool skipDepth, bool keepRenderFlags,
                               ShaderPassContext& passContext)
{
    // Only the deferred paths produce these textures; drawing the forward
    // objects into them needs the device to let those paths supply depth,
    // which no device of this build does.
    (void)context;
    (void)depthNormalsTexture;
    (void)depthWasResolved;
    (void)skipDepth;
    (void)keepRenderFlags;
    (void)passContext;
    if (depthTexture == nullptr || objects.empty())
        return;
}

// Draws forward, over the deferred result, the objects that the path's loop handed back.
void RenderRemainingObjectsThatCantHandleDeferred(int renderingPath, RenderLoopContext& context, CullResults& results, bool depthWasResolved,
                                                  RenderTexture* depthTexture, RenderTexture* depthNormalsTexture, RenderObjectList& objects)
{
    if (objects.empty())
        return;
    // Settings are fetched for path 3 only, so on path 2 the fog state is neither read nor
    // changed. On path 3 fog is off during the forward draw and gets its saved value back
    // afterwards.
    RenderSettings* settings = renderingPath == 3 ? GetRenderSettingsPtr() : nullptr;
    const bool fog = settings != nullptr && settings->m_Fog;
    if (settings != nullptr)
        settings->SetUseFogNoDirty(false);
    DoForwardShaderRenderLoop(context, objects, results, true, true, false, 0x80);
    if (ShaderPassContext* passContext = GetSharedPassContext())
        UpdateCameraDepthTextures(context, depthTexture, depthNormalsTexture, objects, depthWasResolved, true, true, *passContext);
    if (settings != nullptr)
        settings->SetUseFogNoDirty(fog);
}

// Runs one of the two filter stages between its before and after events. The steps depend on each
// other: the filters yield the texture that becomes the camera's target, and SetupRender then has
// to bind it so that the after event and later passes draw there.
void RenderImageFilters(RenderLoop& loop, bool afterOpaque)
{
    Camera& camera = loop.GetCamera();
    ShaderPassContext* passContext = GetSharedPassContext();
    // A one-eye cubemap keyword must not reach the filters.
    const uint32_t cubemapKeyword = keywords::kStereoCubemapRenderOn;
    const bool hadCubemapKeyword = passContext != nullptr && passContext->keywords.IsEnabled(cubemapKeyword);
    if (hadCubemapKeyword)
        passContext->keywords.Disable(cubemapKeyword);
    RenderNodeQueue* nodes = loop.GetContext() != nullptr ? loop.GetContext()->m_CommandBufferNodes : nullptr;
    ExecuteCameraEvent(camera, afterOpaque ? kBeforeImageEffectsOpaque : kBeforeImageEffects, nodes);
    ImageFilters& filters = loop.GetImageFilters();
    camera.SetCurrentTargetTexture(afterOpaque ? filters.ApplyAfterOpaqueFilters() : filters.ApplyAfterTransparentFilters());
    if (passContext != nullptr)
        camera.SetupRender(*passContext, Camera::kRenderFlagSetRenderTarget);
    ExecuteCameraEvent(camera, afterOpaque ? kAfterImageEffectsOpaque : kAfterImageEffects, nodes);
    // Turned on again only if it was on at entry, so the filters leave the keyword as they found
    // it.
    if (hadCubemapKeyword)
        passContext->keywords.Enable(cubemapKeyword);
}

// Draws the whole frame, or nothing if the loop has no context. The numbered steps share the
// device and the camera's target, so moving one changes what the later ones draw over.
void DoRenderLoop(RenderLoop& loop, int renderingPath, CullResults& results, ShadowMapCache* shadowMapCache)
{
    RenderLoopContext* context = loop.GetContext();
    if (context == nullptr)
        return;
    Camera& camera = loop.GetCamera();
    // 1. Copies of the culling data.
    if (const ShadowCullData* shadow = results.GetShadowCullData())
    {
        context->m_ShadowCullData = *shadow;
        if (shadow->sceneCullParameters != nullptr)
            context->m_SceneCullParameters = *shadow->sceneCullParameters;
    }
    else
    {
        context->m_SceneCullParameters = results.GetSceneCullParameters();
    }
    // The parameters were copied by value above. Clearing the pointer in the copied shadow data
    // keeps a context that outlives the cull results from pointing into them.
    context->m_ShadowCullData.sceneCullParameters = nullptr;
    context->m_ShadowMapCache = shadowMapCache;
    if (const RendererUpdateManager* updates = GetRendererUpdateManagerPtr())
        context->m_RendererUpdateFrame = updates->GetMotionVectorFrame();

    // 2. Wireframe comes back however the function ends.
    WireframeRestore wireframe;

    // 3, 4. Camera values, then the two lists.
    loop.PrepareFrame(results.GetShaderReplaceData().replacementShader != nullptr);
    ExtractRenderObjects(*context, results.GetShaderReplaceData());

    // 5. Opaque part: the path's loop, then forward what it left over.
    RenderTexture* depthTexture = nullptr;
    RenderTexture* depthNormalsTexture = nullptr;
    bool depthWasResolved = false;
    {
        GpuProfileScope scope(s_OpaqueGeometryMarker);
        // Stays null for other paths and also when the wanted loop isn't installed. Path 3 without
        // a deferred shading loop is therefore drawn forward, as an ordinary opaque pass.
        RenderLoopFunctions::DeferredLoopFunction deferred = nullptr;
        if (renderingPath == 3)
            deferred = s_Functions.deferredShadingRenderLoop;
        else if (renderingPath == 2)
            deferred = s_Functions.prePassRenderLoop;
        if (deferred != nullptr)
        {
            // Receives the objects the deferred loop can't draw. It lives only for this block, so
            // they must be drawn before it closes.
            RenderObjectList remaining(renderingPath == 3 ? kMemTempJobAlloc : kMemTempAlloc);
            deferred(*context, context->m_OpaqueObjects, remaining, results, depthTexture, depthNormalsTexture, depthWasResolved);
            RenderRemainingObjectsThatCantHandleDeferred(renderingPath, *context, results, depthWasResolved, depthTexture, depthNormalsTexture,
                                                         remaining);
        }
        else
        {
            // The one call here that asks for a clear: no deferred loop has run, so this pass is
            // the first into the target.
            DoForwardShaderRenderLoop(*context, context->m_OpaqueObjects, results, true, false, true, 0);
        }
    }

    // 6. Skybox.
    camera.RenderSkybox();

    // 7. Motion vectors.
    {
        GpuProfileScope scope(s_MotionVectorsMarker);
        if (s_Functions.motionVectorRenderLoop != nullptr)
            s_Functions.motionVectorRenderLoop(*context);
    }

    // 8. Halos.
    RenderHalos(results, camera);

    // 9. Image filters after opaque geometry (no XR usage in this build).
    RenderImageFilters(loop, true);

    // 10. Projection back, jittered by the camera's flag.
    ApplyPerspectiveMatrix(camera, camera.GetRenderLoopJittered());

    // 11. Transparent part.
    {
        GpuProfileScope scope(s_TransparentGeometryMarker);
        // Transparent objects come after the skybox and the opaque filters because they blend with
        // what is already in the target, which is also why nothing is cleared.
        DoForwardShaderRenderLoop(*context, context->m_TransparentObjects, results, false, false, false, 0);
        if (ShaderPassContext* passContext = GetSharedPassContext())
            UpdateCameraDepthTextures(*context, depthTexture, depthNormalsTexture, context->m_TransparentObjects, depthWasResolved, false, false,
                                      *passContext);
    }

    // 12. Jittered projection for what follows.
    ApplyPerspectiveMatrix(camera, true);
}
