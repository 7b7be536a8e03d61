/*
 * Turns a projector into one render node that draws its material over the geometry its frustum
 * touches. PrepareRenderNode runs per projector: it tests the current camera, collects receivers
 * from the nodes ahead of its slot, and stores matrices, material and receiver indices in a record
 * on the node. When the node is drawn, its callback fetches the shared pass context and
 * Projector_Render replays each receiver's own draw callback under the projector's passes.
 * Receivers are kept as queue indices, so the nodes before the slot must keep their positions
 * until the draw. Projector_Cleanup then gives back the material reference that the record holds.
 */
#include "Runtime/Camera/Projector.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsHelper.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/ObjectShaderSetup.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Shaders/ApplyKeywords.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Shaders/SharedPassContext.h"
#include "Runtime/Transform/Transform.h"

#include <atomic>
#include <cstring>
#include <new>

namespace
{
    constexpr BuiltinShaderMatrixParam kMatProjector = BuiltinShaderMatrixParam(11);
    constexpr BuiltinShaderMatrixParam kMatProjectorDistance = BuiltinShaderMatrixParam(12);
    constexpr BuiltinShaderMatrixParam kMatProjectorClip = BuiltinShaderMatrixParam(13);

    // Render loops call node draws with vertex masks and a sub-mesh; a
    // projector node draws all its receivers with the shared pass context.
    void DrawProjectorNode(const RenderNodeQueue& queue, uint32_t nodeIndex, VertexInputMasks, int)
    {
        // Without a shared pass context the node draws nothing.
        if (ShaderPassContext* context = GetSharedPassContext())
            Projector_Render(queue, nodeIndex, *context);
    }

    // customData carries no type, so the cast holds only for nodes that PrepareRenderNode filled.
    const ProjectorNodeData* NodeData(const RenderNodeQueue& queue, uint32_t nodeIndex)
    {
        return static_cast<const ProjectorNodeData*>(queue.GetNode(nodeIndex).customData);
    }
}

void Projector::SetupProjectorSettings(Material* projectorMaterial, ProjectorRenderSettings& settings) const
{
    // The matrix leaves out scale, so scaling the transform does not change the projection.
    // Without a transform the identity puts the projector at the world origin.
    Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    const Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
    SetupProjectorMatrices(parameters, worldToLocal, settings);
    settings.material = projectorMaterial;
    settings.subShaderIndex = 0;
    // Stays 0 when the material has no usable shader, and the pass loop in Projector_Render then
    // does nothing.
    settings.passCount = 0;
    Shader* shader = projectorMaterial != nullptr ? projectorMaterial->GetShader() : nullptr;
    const ZezadoDad::IntShader* intShader = shader != nullptr ? shader->GetIntShader() : nullptr;
    if (intShader != nullptr && intShader->GetSubShaderCount() > 0)
        settings.passCount = intShader->GetSubShader(0).GetPassCount();
}

// Returns 1 when the slot was filled and 0 when there is nothing to draw; every return of 0 comes
// before the slot is written or a material reference is taken.
int Projector::PrepareRenderNode(uint32_t key, uint32_t slot, const Projector& projector, RenderNodeQueue& queue,
                                 PerThreadPageAllocator& allocator)
{
    Material* material = projector.material.ForceLoadPtr();
    if (material == nullptr || slot >= queue.GetNodeCount())
        return 0;
    // The mask keeps the shift below in range: layer 5 tests bit 0x20 of the culling mask. A
    // projector without a game object counts as layer 0.
    const uint32_t layer = projector.gameObject != nullptr ? projector.gameObject->GetLayer() & 31u : 0u;
    RenderManager* manager = GetRenderManagerPtr();
    if (const Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr)
    {
        // Both masks must share a bit with the projector, and a camera with a replacement shader
        // gets no projectors. With no current camera these tests are skipped.
        if ((camera->GetCullingMask() & (1u << layer)) == 0 || (camera->GetSceneCullingMask() & projector.sceneCullingMask) == 0 ||
            camera->GetReplacementShader() != nullptr)
            return 0;
    }

    ProjectorRenderSettings settings;
    projector.SetupProjectorSettings(material, settings);
    Vector4f planeVectors[6];
    ExtractProjectionPlanes(settings.frustumMatrix, planeVectors);
    Plane planes[6];
    for (int i = 0; i < 6; ++i)
        planes[i] = Plane(planeVectors[i].x, planeVectors[i].y, planeVectors[i].z, planeVectors[i].w);

    // Receivers: the nodes before this slot touching the frustum.
    dynamic_array<uint32_t> receivers(kMemTempAlloc);
    for (uint32_t i = 0; i < slot; ++i)
    {
        const RenderNode& node = queue.GetNode(i);
        // An earlier projector's node is no geometry to project onto (its
        // draw would run that projector again).
        if (node.nodeKind == kProjectorNodeKind)
            continue;
        // A set bit excludes its layer: ignoreLayers 0x104 skips nodes on layers 2 and 8.
        if ((projector.ignoreLayers & (1u << (node.layer & 31u))) != 0)
            continue;
        if (IntersectAABBFrustumFull(node.worldAABB, planes))
            receivers.push_back(i);
    }
    if (receivers.empty())
        return 0;

    // The receiver list is a local temporary, so its indices are copied into allocator memory that
    // the node can still read at draw time. The record is reserved only if the index array was, so
    // one null check covers both.
    uint32_t* indices = static_cast<uint32_t*>(ReserveNodeScratch(allocator, sizeof(uint32_t) * receivers.size()));
    void* record = indices != nullptr ? ReserveNodeScratch(allocator, sizeof(ProjectorNodeData)) : nullptr;
    if (record == nullptr)
        return 0;
    std::memcpy(indices, receivers.data(), sizeof(uint32_t) * receivers.size());
    ProjectorNodeData* data = new (record) ProjectorNodeData();
    // This reference is paired with the Release in Projector_Cleanup. It is taken after the last
    // early return, so no failure path has to undo it.
    data->sharedMaterial = material->AcquireSharedMaterialData();
    data->settings = settings;
    data->receiverCount = uint32_t(receivers.size());
    data->receivers = indices;
    // The loops draw the node once they pass this queue.
    int renderQueue = material->GetCustomRenderQueue();
    // A negative custom queue defers to the shader's first sub-shader; 2000 is used when there is
    // no shader to ask.
    if (renderQueue < 0)
    {
        const Shader* shader = material->GetShader();
        const ZezadoDad::IntShader* tree = shader != nullptr ? shader->GetIntShader() : nullptr;
        renderQueue = tree != nullptr ? tree->GetRenderQueue(0) : 2000;
    }
    data->renderQueue = renderQueue;

    RenderNode& node = queue.GetNode(slot);
    // Resetting first clears whatever the slot held, so fields not set below have their defaults.
    node = RenderNode();
    node.nodeKind = kProjectorNodeKind;
    node.layer = key;
    node.drawCallback = &DrawProjectorNode;
    node.cleanupCallback = &Projector_Cleanup;
    node.customData = data;
    return 1;
}

void Projector_Render(const RenderNodeQueue& queue, uint32_t nodeIndex, ShaderPassContext& context)
{
    const ProjectorNodeData* data = NodeData(queue, nodeIndex);
    GfxDevice* device = GetGfxDevice();
    // A null record leaves the material and shader null too, so the early return is taken before
    // data is dereferenced further down.
    Material* material = data != nullptr ? data->settings.material : nullptr;
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    const ZezadoDad::IntShader* intShader = shader != nullptr ? shader->GetIntShader() : nullptr;
    const int subShaderIndex = data != nullptr ? data->settings.subShaderIndex : 0;
    if (device == nullptr || intShader == nullptr || subShaderIndex >= intShader->GetSubShaderCount())
        return;
    const ZezadoDad::SubShader& subShader = intShader->GetSubShader(subShaderIndex);
    // The count was recorded at prepare time; taking the smaller keeps the index valid if the
    // shader now has fewer passes. With 3 recorded and 2 present, 2 run.
    const int passCount = std::min(data->settings.passCount, subShader.GetPassCount());

    // Saved because the matrices are set again for each receiver; both are put back after the
    // loop.
    const Matrix4x4f savedView = device->GetViewMatrix();
    const Matrix4x4f savedWorld = device->GetWorldMatrix();
    BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
    MaterialKeywordState keywordState;
    keywordState.shader = shader;
    if (data->sharedMaterial != nullptr)
        keywordState.keywords = data->sharedMaterial->keywords;
    // Work nests as receivers, passes, material slots: 2 receivers with 3 materials each under 2
    // passes give at most 12 draw callbacks.
    for (uint32_t r = 0; r < data->receiverCount; ++r)
    {
        const uint32_t receiverIndex = data->receivers[r];
        const RenderNode& receiver = queue.GetNode(receiverIndex);
        const Matrix4x4f& m = receiver.localToWorld;
        // Multiplying by the receiver's matrix lets the shader go straight from that receiver's
        // local positions to projector space, so all three products are redone per receiver.
        values.SetMatrixParam(kMatProjector, data->settings.projectorMatrix * m);
        values.SetMatrixParam(kMatProjectorDistance, data->settings.distanceMatrix * m);
        values.SetMatrixParam(kMatProjectorClip, data->settings.clipMatrix * m);
        SetupObjectMatrix(m, int(receiver.transformType));
        for (int pass = 0; pass < passCount; ++pass)
        {
            int channels = -1;
            {
                ApplyKeywords keywords(shader, keywordState, context);
                channels = subShader.GetPass(pass)->ApplyPass(data->sharedMaterial != nullptr ? data->sharedMaterial->stateKey : 0,
                                                              &material->GetProperties(), context, shader, subShaderIndex, pass, nullptr,
                                                              nullptr, nullptr);
            }
            // A value of -1 means the pass gave no vertex channels to draw with, so only this pass
            // is skipped and the next is still tried.
            if (channels == -1 || receiver.materialCount <= 0 || receiver.drawCallback == nullptr)
                continue;
            const VertexInputMasks masks = VertexInputMasks(channels);
            for (int slot = 0; slot < receiver.materialCount; ++slot)
            {
                const SharedMaterialData* slotData = receiver.sharedMaterials != nullptr ? receiver.sharedMaterials[slot].sharedMaterialData : nullptr;
                const Shader* slotShader = slotData != nullptr ? slotData->shader : nullptr;
                const ZezadoDad::IntShader* slotInt = slotShader != nullptr ? slotShader->GetIntShader() : nullptr;
                // Only a shader that asks to ignore projectors drops its slot; a slot with no
                // material data or shader is still drawn.
                if (slotInt != nullptr && slotInt->GetIgnoreProjector())
                    continue;
                const int subMesh = GetProjectorReceiverSubMesh(receiver.staticBatchInfo.firstSubMesh, receiver.staticBatchInfo.subMeshCount, slot);
                receiver.drawCallback(queue, receiverIndex, masks, subMesh);
            }
        }
    }
    device->SetViewMatrix(savedView);
    device->SetWorldMatrix(savedWorld);
}

void Projector_Cleanup(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    ProjectorNodeData* data = static_cast<ProjectorNodeData*>(node.customData);
    if (data == nullptr)
        return;
    if (data->sharedMaterial != nullptr)
        data->sharedMaterial->Release();
    // Clearing the pointer keeps a second cleanup from releasing the same reference again. The
    // record itself is not freed here, as its memory came from the page allocator.
    data->sharedMaterial = nullptr;
}
