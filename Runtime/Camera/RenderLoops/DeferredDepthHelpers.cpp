// The small depth helpers of the deferred paths: resolving the depth buffer
// into a texture, the light pre-pass base depth, forward objects drawn into
// depth, and the combined depth-normals texture.
#include "Runtime/Camera/RenderLoops/DepthReplacementPasses.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Camera/CameraStack.h"
#include "Runtime/Camera/GpuProfileScope.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/SharedRendererScene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/ShaderTags.h"
#include "Runtime/Shaders/SharedMaterialData.h"

namespace
{
    // These helpers prepare depth data for the deferred paths. Three of them ask the current
    // camera stack for a built-in render target (numbers 4, 5 and 6), fill it and return it, or
    // return null when the stack or the target cannot be had, so callers must test the result. The
    // fourth returns nothing and draws a filtered object list into surfaces its caller supplies.
    // None of them puts back the render target that was active before. The only state kept here
    // between calls is the material used for the depth-normals blit.
    constexpr GraphicsFormat kDepthColorFormat = GraphicsFormat(142);
    // The shader's render-path slots: 0 vertex, 1 vertex lightmapped,
    // 2 forward, 3 light pre-pass, 4 deferred shading.
    constexpr int kRenderPathSlotForward = 2;
    constexpr int kRenderPathSlotPrePass = 3;

    profiling::Marker s_CopyDepthMarker(0, "RenderDeferred.CopyDepth", 8);
    // Null until the first successful CombineDepthNormalsTexture, then reused by later calls.
    Material* s_CombineMaterial = nullptr;

    // Null without a render manager as well as without a current stack, so one test covers both
    // cases.
    CameraStackRenderingState* CurrentStack()
    {
        RenderManager* manager = GetRenderManagerPtr();
        return manager != nullptr ? manager->GetCurrentCameraStackState() : nullptr;
    }

    // Sets node as soon as the node index is valid, even if the material lookup then fails: with
    // materialCount 2, materialIndex 2 returns null but leaves node set. A non-null result
    // therefore guarantees a non-null node, while a null result says nothing about it.
    const SharedMaterialData* MaterialOf(const RenderLoopContext& context, const RenderObjectData& object, const RenderNode*& node)
    {
        node = nullptr;
        if (context.m_RenderNodes == nullptr || object.nodeIndex >= context.m_RenderNodes->GetNodeCount())
            return nullptr;
        node = &context.m_RenderNodes->GetNode(object.nodeIndex);
        if (node->sharedMaterials == nullptr || int(object.materialIndex) >= node->materialCount)
            return nullptr;
        return node->sharedMaterials[object.materialIndex].sharedMaterialData;
    }

    // Only forgets the pointer, without destroying the material, so that a later call creates a
    // new one instead of using a stale address.
    RegisterRuntimeInitializeAndCleanup s_CombineCleanup(nullptr, [](void*) { s_CombineMaterial = nullptr; });
}

// The result is non-null exactly when resolved is true. On every early return textureID keeps the
// caller's value, so it may be read only after checking resolved.
RenderTexture* ResolveDepthIntoTextureIfNeeded(GfxDevice& device, RenderLoop& loop, DepthBufferFormat depthFormat, TextureID& textureID, bool& resolved)
{
    (void)loop;
    resolved = false;
    const GfxDeviceRenderer renderer = device.GetRenderer();
    CameraStackRenderingState* stack = CurrentStack();
    // Other renderers leave here before any target is requested.
    if ((renderer != kGfxRendererOpenGLES3x && renderer != kGfxRendererOpenGLCore) || stack == nullptr)
        return nullptr;
    GpuProfileScope marker(s_CopyDepthMarker);
    RenderTexture* texture = stack->GetOrCreateBuiltinRT(5, -1, -1, depthFormat, kDepthColorFormat, 4, 0, 1);
    if (texture == nullptr)
        return nullptr;
    texture->SetName("Deferred Depth");
    texture->SetFilterMode(0);
    RenderTexture::EnsureRenderTextureIsCreated(texture);
    device.ResolveDepthIntoTexture(device.GetActiveRenderColorSurface(0), device.GetActiveRenderDepthSurface());
    textureID = texture->GetTextureID();
    resolved = true;
    return texture;
}

// Draws the objects one by one through their nodes' draw callbacks, without batching, in the
// sequence given by order, whose entries are indices into objects. An empty order still returns a
// cleared texture.
RenderTexture* RenderBasePassDepth(RenderLoopContext& context, const RenderObjectList& objects, const dynamic_array<int>& order,
                                   ShaderPassContext& passContext)
{
    GfxDevice* device = GetGfxDevice();
    CameraStackRenderingState* stack = CurrentStack();
    if (device == nullptr || stack == nullptr)
        return nullptr;
    RenderTexture* texture = stack->GetOrCreateBuiltinRT(6, -1, -1, DepthBufferFormat(2), kDepthColorFormat, 0, 0, 1);
    if (texture == nullptr)
        return nullptr;
    texture->SetName("Deferred BasePassDepth");
    texture->SetFilterMode(0);
    RenderTexture::SetActive(texture);
    // Must follow SetActive, because it clears the bound target. Pixels that no object covers keep
    // colour zero and depth 1.0.
    device->Clear(GfxClearFlags(kGfxClearColor | kGfxClearDepthStencil), ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
    device->SetViewMatrix(context.m_WorldToCameraMatrix);
    for (int index : order)
    {
        // With three objects, indices 0 to 2 are drawn, while -1 and 3 are skipped.
        if (index < 0 || size_t(index) >= objects.size())
            continue;
        const RenderObjectData& object = objects[size_t(index)];
        const RenderNode* node = nullptr;
        const SharedMaterialData* material = MaterialOf(context, object, node);
        Shader* shader = object.shader;
        const ZezadoDad::IntShader* tree = shader != nullptr ? shader->GetIntShader() : nullptr;
        const int subShader = tree != nullptr ? tree->GetSubShaderIndexForRenderPath(kRenderPathSlotPrePass) : -1;
        // The material test has to come first: node may be null when MaterialOf fails, and the
        // short circuit keeps it from being dereferenced.
        if (material == nullptr || subShader < 0 || node->drawCallback == nullptr)
            continue;
        // Set for every object, on or off, so that one object's fade state does not carry over to
        // the next, and before ApplyPass, which receives the same context.
        SetupLODFadeKeyword(passContext, node->lodFadeKind == 2 || node->lodFadeKind == 3);
        // Tests the bit of value 4: transformType 5 turns backface mode on, 3 turns it off.
        device->SetBackfaceMode((node->transformType & 4u) != 0);
        const ZezadoDad::SubShader& sub = tree->GetSubShader(subShader);
        for (int p = 0; p < sub.GetPassCount(); ++p)
        {
            // The loop does not stop at the first match, so a sub-shader with several base passes
            // draws the object once for each.
            if (sub.GetPass(p)->GetLightMode() != kPassLightPrePassBase)
                continue;
            const int mask = sub.GetPass(p)->ApplyPass(device, material->stateKey, &material->properties, passContext, shader, subShader, p, nullptr,
                                                       nullptr, nullptr);
            // Must be tested before the cast below, since -1 means the pass was not applied and is
            // no vertex-input mask. Only this pass is skipped; the object's other passes are still
            // tried.
            if (mask == -1)
                continue;
            SetupObjectMatrix(node->localToWorld, int(node->transformType));
            node->drawCallback(*context.m_RenderNodes, object.nodeIndex, VertexInputMasks(mask), int(object.subMeshIndex));
        }
    }
    // The last object drawn may have left the mode on, which would affect whatever is drawn next.
    device->SetBackfaceMode(false);
    return texture;
}

// With takeAllObjects the list is copied unfiltered; otherwise only shadow-receiving objects with
// a forward sub-shader are drawn.
void RenderForwardObjectsIntoDepth(RenderLoopContext& context, RenderTexture* depthTexture, const RenderObjectList* objects,
                                   RenderSurfaceHandle colorSurface, RenderSurfaceHandle depthSurface, bool takeAllObjects,
                                   ShaderPassContext& passContext)
{
    if (objects == nullptr || objects->empty() || context.m_SharedScene == nullptr)
        return;
    RenderObjectList kept(kMemTempAlloc);
    if (takeAllObjects)
    {
        kept.assign(objects->begin(), objects->end());
    }
    else
    {
        for (const RenderObjectData& object : *objects)
        {
            const RenderNode* node = nullptr;
            if (MaterialOf(context, object, node) == nullptr)
                continue;
            const ZezadoDad::IntShader* tree = object.shader != nullptr ? object.shader->GetIntShader() : nullptr;
            // Index 0 is a valid sub-shader, hence the comparison with >= 0; a negative index
            // means none was found.
            if ((node->rendererFlags & RendererFlags::kReceiveShadows) != 0 && tree != nullptr &&
                tree->GetSubShaderIndexForRenderPath(kRenderPathSlotForward) >= 0)
                kept.push_back(object);
        }
        // Returning before SetActive leaves the bound target unchanged when nothing is left to
        // draw.
        if (kept.empty())
            return;
    }
    RenderTexture* textures[1] = {depthTexture};
    const Camera* camera = context.m_Camera;
    const int mode = camera != nullptr ? camera->GetSinglePassStereo() : 0;
    // The condition groups as (mode == 2 || mode == 3) ? -1 : 0, so without a camera, where mode
    // is 0, the argument is 0.
    RenderTexture::SetActive(1, &colorSurface, depthSurface, textures, 0, -1, mode == 2 || mode == 3 ? -1 : 0, 0);
    RenderSceneDepthPass(kept, *context.m_SharedScene, ShaderReplaceData(), true, passContext);
}

RenderTexture* CombineDepthNormalsTexture(RenderLoopContext& context, const RenderObjectList& objects, ShaderPassContext& passContext)
{
    (void)objects;
    (void)context;
    // When the shader is not found the pointer stays null, so the next call repeats the lookup.
    if (s_CombineMaterial == nullptr)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Internal-CombineDepthNormals") : nullptr;
        if (shader == nullptr)
            return nullptr;
        s_CombineMaterial = Material::CreateMaterial(shader, Object::HideFlags(61));
    }
    CameraStackRenderingState* stack = CurrentStack();
    GfxDevice* device = GetGfxDevice();
    if (stack == nullptr || device == nullptr || s_CombineMaterial == nullptr)
        return nullptr;
    RenderTexture* texture = stack->GetOrCreateBuiltinRT(4, -1, -1, kDepthFormatNone, GraphicsFormat(8), 0, 0, 1);
    if (texture == nullptr)
        return nullptr;
    texture->SetName("Camera DepthNormals");
    texture->SetFilterMode(0);
    RenderTexture::SetActive(texture);
    // Clears colour only, since the target was requested without a depth format.
    device->Clear(kGfxClearColor, ColorRGBAf(0.5f, 0.5f, 1.0f, 1.0f), 1.0f, 0);
    // The source is null, so the image comes entirely from the material's shader.
    ImageFilters::Blit(passContext, nullptr, texture, -1, s_CombineMaterial, -1, ImageFilters::kBlitSetRenderTarget, -1, Vector2f(1.0f, 1.0f),
                       Vector2f(0.0f, 0.0f));
    // The context holds its sheet as const, hence the cast. The textures set here remain visible
    // to later passes that use the same sheet; without a sheet the texture is still returned, but
    // bound to no name.
    if (ShaderPropertySheet* globals = const_cast<ShaderPropertySheet*>(passContext.properties))
    {
        static const ZezadoDad::FastPropertyName kDepthNormals("_CameraDepthNormalsTexture");
        static const ZezadoDad::FastPropertyName kLastDepthNormals("_LastCameraDepthNormalsTexture");
        globals->SetTexture(ZezadoDad::FastTexturePropertyName(kDepthNormals), texture);
        globals->SetTexture(ZezadoDad::FastTexturePropertyName(kLastDepthNormals), texture);
    }
    return texture;
}
