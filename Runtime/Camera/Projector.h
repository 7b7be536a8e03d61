#pragma once
// Projectors cast their material onto the renderers inside their frustum
// (decals, blob shadows, cookies). A projector adds one render node to a
// camera's queue: it finds the nodes already there whose bounds touch its
// frustum, and its draw callback draws each of those receivers again with
// the projector material and the projector matrices as built-in matrices.
//
// The projector component (its serialization, registration and the render
// manager's projector list) is not part of this build, so nothing lists a
// projector at run time; this is the record the extraction reads and the
// node preparation, drawing and clean-up it runs for each one.
//
// Thread: PrepareRenderNode on the thread that finishes the extraction
// (main), after the extraction jobs; the draw on the render-loop thread.
// The node holds one reference on the material's shared data, released by
// the clean-up. Nothing throws.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/ProjectorMatrices.h"
#include "Runtime/Graphics/RenderNode.h"

#include <cstdint>

class GameObject;
class PerThreadPageAllocator;
class RenderNodeQueue;
class SharedMaterialData;
struct ShaderPassContext;

class Projector
{
public:
    // The settings in the component's order; the game object gives the
    // transform and the layer. Not owned.
    GameObject* gameObject = nullptr;
    ProjectorParameters parameters;
    uint32_t ignoreLayers = 0;
    PPtr<Material> material;
    // Scenes carry no culling mask of their own here: a game object is in
    // the default scene's mask.
    uint64_t sceneCullingMask = uint64_t(1) << 63;

    Matrix4x4f CalculateProjectionMatrix() const { return parameters.CalculateProjectionMatrix(); }
    // The four matrices from the game object's transform, the material and
    // the pass count of sub-shader 0 of its shader.
    void SetupProjectorSettings(Material* projectorMaterial, ProjectorRenderSettings& settings) const;

    // Fills queue slot `slot` with the projector's node: 1 when it did, 0
    // when the material does not resolve, the current camera does not see
    // the projector (layer, scene or replacement shader) or no node already
    // in the queue touches the frustum outside the ignored layers. The node
    // data and receiver list come from `allocator`.
    static int PrepareRenderNode(uint32_t key, uint32_t slot, const Projector& projector, RenderNodeQueue& queue,
                                 PerThreadPageAllocator& allocator);
};

// The node kind of a projector's node.
constexpr uint32_t kProjectorNodeKind = 2;

// What a projector node's custom data holds.
struct ProjectorNodeData
{
    SharedMaterialData* sharedMaterial = nullptr; // one reference held
    ProjectorRenderSettings settings;
    uint32_t receiverCount = 0;
    const uint32_t* receivers = nullptr; // indices into the same queue
    // The material's render queue (its own, else its shader's first
    // sub-shader's): the render loops draw the node once their objects
    // pass it.
    int32_t renderQueue = 2000;
};
// The render queue of a projector node (kind kProjectorNodeKind).
inline int32_t GetProjectorNodeQueue(const RenderNode& node)
{
    const ProjectorNodeData* data = static_cast<const ProjectorNodeData*>(node.customData);
    return data != nullptr ? data->renderQueue : 2000;
}

// Draws every receiver with every pass of the projector material, the
// projector matrices set per receiver; device view and world come back.
void Projector_Render(const RenderNodeQueue& queue, uint32_t nodeIndex, ShaderPassContext& context);
// Drops the node's reference on the material's shared data.
void Projector_Cleanup(RenderNodeQueue& queue, uint32_t nodeIndex);
