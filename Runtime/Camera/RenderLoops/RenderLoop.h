#pragma once
// The render-loop core. Every camera owns one RenderLoop (its image filters
// and, during a frame, its context). For each camera frame the camera opens
// a RenderLoopContext (InitializeRenderLoopContext), DoRenderLoop turns the
// cull results' render nodes into RenderObjectData records, one per (node,
// material slot), split at render queue 2500 into an opaque list (queue
// <= 2500) and a transparent list (queue > 2500), then draws: opaque list,
// skybox, motion vectors, halos, the after-opaque image filters, the
// transparent list. The camera closes the frame with CleanupAfterRenderLoop.
//
// Drawing seam: the lists are drawn by the built-in render loops through
// RenderLoopFunctions. The forward loop installs itself there with
// SetRenderLoopFunctions; while no forward loop is installed the core's own
// minimal one runs: it sets the view matrix, clears the target when asked
// (Camera::ClearNoSkybox) and fires the before/after forward command-buffer
// events, drawing no object. Paths 2 and 3 draw their opaque list with the
// installed light pre-pass or deferred shading loop, and what it leaves
// over with the forward loop; without that loop they draw forward.
//
// Ownership: the loop owns its context pointer between
// InitializeRenderLoopContext and CleanupAfterRenderLoop. The context is
// reference counted (count 1 at creation, the loop's): jobs that outlive
// DoRenderLoop take their own reference (AddRef) and drop it on their thread
// (Release); the last release destroys it, which drops its reference on the
// shared renderer scene and frees both object lists. The object lists live
// in the context and are filled in node order before any job reading them
// is scheduled. The records point at the scene's nodes by index only.
//
// Threads: everything here runs on the main thread, except AddRef/Release
// of a context (atomic; the decrement releases, the last one acquires).
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/RendererTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Rect.h"

#include <atomic>
#include <cstdint>

class Camera;
class RenderLoop;
class RenderNodeQueue;
class RenderTexture;
class Shader;
class ShadowMapCache;
class SharedRendererScene;
struct ShaderPassContext;

// One (visible render node, material slot) pair, as the loops sort and draw it.
struct RenderObjectData
{
    // The replacement shader when one is active, else the material's shader.
    Shader* shader;
    // Low 12 bits of the material's instance ID in bits 20-31; bits 0-19:
    // bits 1-20 of the node's custom-property hash for this slot (0 for a
    // material with instancing enabled).
    uint32_t batchKey;
    // Index of the node in the context's m_RenderNodes.
    uint32_t nodeIndex;
    // Effective render queue.
    int16_t queue;
    uint16_t subMeshIndex;
    // Sub-shader of the replacement shader; -1 without one (each loop then
    // picks the shader's sub-shader for its path). The forward loop writes
    // its choice back here.
    int16_t subShaderIndex;
    int32_t rendererPriority;
    uint16_t materialIndex : 15;
    // Depth key of EvaluateObjectDepth; larger is nearer for opaque sorting.
    float sortDepth;
    // Distance in front of the camera along its view axis.
    float viewDepth;
    // Instancing-enabled materials: mesh batching ID << 16 | subMeshIndex; else 0.
    uint32_t instancingKey;
    GlobalLayeringData layering;
};

typedef dynamic_array<RenderObjectData> RenderObjectList;

// Queue 2500 is the last opaque one.
enum { kGeometryQueueIndexMax = 2500 };

// Transparency sort modes (0 is resolved by PrepareFrame).
enum TransparencySortMode : int32_t
{
    kTransparencySortDefault = 0,
    kTransparencySortPerspective = 1,
    kTransparencySortOrthographic = 2,
    kTransparencySortCustomAxis = 3,
};

// The per-camera-frame input of every built-in render loop.
class RenderLoopContext
{
public:
    explicit RenderLoopContext(MemLabelId label);
    // Drops the shared-scene reference; frees the lists.
    ~RenderLoopContext();
    RenderLoopContext(const RenderLoopContext&) = delete;
    RenderLoopContext& operator=(const RenderLoopContext&) = delete;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys the context and frees it with m_MemLabel.
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    MemLabelId m_MemLabel;
    std::atomic<int32_t> m_RefCount{1};
    Camera* m_Camera = nullptr;
    // Copies of the cull results' shadow culling data (its scene pointer
    // cleared) and scene culling parameters.
    ShadowCullData m_ShadowCullData;
    SceneCullingParameters m_SceneCullParameters;
    ShadowMapCache* m_ShadowMapCache = nullptr;
    // Also the view matrix the loops set.
    Matrix4x4f m_WorldToCameraMatrix;
    // Pixels (x, y, width, height).
    Rectf m_RenderRect = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    Vector3f m_CameraPosition = Vector3f(0, 0, 0);
    Vector3f m_TransparencySortAxis = Vector3f(0, 0, 1);
    int32_t m_CameraType = 0;
    // Never 0 after PrepareFrame.
    int32_t m_TransparencySortMode = kTransparencySortDefault;
    bool m_RenderingWithReplacementShader = false;
    uint32_t m_RendererUpdateFrame = 0;
    // The current camera stack's target type; 2 (back buffer) until set.
    int32_t m_CameraTargetType = 2;
    SharedRendererScene* m_SharedScene = nullptr;   // one reference held
    RenderNodeQueue* m_RenderNodes = nullptr;
    RenderNodeQueue* m_CommandBufferNodes = nullptr;
    RenderObjectList m_OpaqueObjects;
    RenderObjectList m_TransparentObjects;
    // Always empty: handed to the depth pass of the forward objects.
    ShaderReplaceData m_ShaderReplaceData;
    RenderLoop* m_RenderLoop = nullptr;
};

// The drawing functions of the built-in loops. Each entry may be null: the
// core's fallback runs (see the file comment).
struct RenderLoopFunctions
{
    // Draws `objects` for the camera of `context`. opaque: which list;
    // clearFirst: clear the target first (Camera::ClearNoSkybox), else let
    // the device keep its contents; renderFlags: 0x80 for objects the
    // deferred paths left over. May write the chosen sub-shader index back
    // into the records.
    void (*forwardShaderRenderLoop)(RenderLoopContext& context, RenderObjectList& objects, CullResults& results, bool opaque,
                                    bool disableDynamicBatching, bool clearFirst, uint32_t renderFlags) = nullptr;
    // Motion vectors of the frame (Camera depth-texture mode bit 2).
    void (*motionVectorRenderLoop)(RenderLoopContext& context) = nullptr;
    // The deferred shading (path 3) and light pre-pass (path 2) loops: draw
    // the opaque list, append what they cannot draw to `remaining`, and
    // hand back the depth and depth-normals textures and whether depth was
    // resolved. While one is missing its path draws forward.
    typedef void (*DeferredLoopFunction)(RenderLoopContext& context, RenderObjectList& objects, RenderObjectList& remaining, CullResults& results,
                                         RenderTexture*& depthTexture, RenderTexture*& depthNormalsTexture, bool& depthWasResolved);
    DeferredLoopFunction deferredShadingRenderLoop = nullptr;
    DeferredLoopFunction prePassRenderLoop = nullptr;
};

// Installs (copies) the functions; the default value removes them. Main
// thread, outside a camera render.
void SetRenderLoopFunctions(const RenderLoopFunctions& functions);
const RenderLoopFunctions& GetRenderLoopFunctions();

class RenderLoop
{
public:
    explicit RenderLoop(Camera& camera);
    // Releases a context still held (a render cut short).
    ~RenderLoop();
    RenderLoop(const RenderLoop&) = delete;
    RenderLoop& operator=(const RenderLoop&) = delete;

    Camera& GetCamera() const { return m_Camera; }
    // Null between frames.
    RenderLoopContext* GetContext() const { return m_Context; }
    ImageFilters& GetImageFilters() { return m_ImageFilters; }

    // Fills the camera-derived members of the context: view matrix,
    // position, render rectangle, camera type, transparency sort mode and
    // axis (graphics settings' when the camera uses them; 0 becomes 2 for
    // an orthographic camera and 1 otherwise).
    void PrepareFrame(bool renderingWithReplacementShader);

private:
    friend void InitializeRenderLoopContext(Camera& camera, SharedRendererScene* scene, RenderLoop& loop);
    friend void CleanupAfterRenderLoop(RenderLoop& loop);

    Camera& m_Camera;
    RenderLoopContext* m_Context = nullptr;
    ImageFilters m_ImageFilters;
};

RenderLoop* CreateRenderLoop(Camera& camera);
// Null is ignored.
void DeleteRenderLoop(RenderLoop* loop);
ImageFilters& GetRenderLoopImageFilters(RenderLoop& loop);

// Opens the frame: a new context (kMemTempJobAlloc) with one reference on
// `scene` (may be null: no nodes), its queues, the camera and the current
// camera stack's target type. The caller has cleaned up the previous frame.
void InitializeRenderLoopContext(Camera& camera, SharedRendererScene* scene, RenderLoop& loop);
// Renders one camera frame (see the file comment). Restores the device's
// wireframe state on every exit. Without a context it does nothing.
void DoRenderLoop(RenderLoop& loop, int renderingPath, CullResults& results, ShadowMapCache* shadowMapCache);
// Clears the grab-pass frame state; drops the loop's context reference.
void CleanupAfterRenderLoop(RenderLoop& loop);

// Fills the context's two lists from its render nodes (step 4 of
// DoRenderLoop); public so that loops and tests can run it alone.
void ExtractRenderObjects(RenderLoopContext& context, const ShaderReplaceData& replaceData);

// Sort depth and camera-space z of a bounds (see the source for the modes).
void EvaluateObjectDepth(const RenderLoopContext& context, const AABB& bounds, float depthBias, float& outSortDepth, float& outViewZ);

// The sub-shader of the replacement shader that draws a material slot:
// without a tag the replacement's active sub-shader; otherwise the first
// sub-shader whose value of the tag equals the material's (its override
// first, then its shader's); -1 when none matches.
int CalculateSubShaderIndexToUse(Shader* materialShader, const ShaderReplaceData& replaceData, const SharedMaterialData& material);

// The objects a deferred path left over, drawn forward after it (fog off
// for the deferred shading path), then into its depth textures.
void RenderRemainingObjectsThatCantHandleDeferred(int renderingPath, RenderLoopContext& context, CullResults& results, bool depthWasResolved,
                                                  RenderTexture* depthTexture, RenderTexture* depthNormalsTexture, RenderObjectList& objects);

// Fires the command buffers of the before/after image-filter events around
// one filter chain and makes its result the camera's current target.
void RenderImageFilters(RenderLoop& loop, bool afterOpaque);
// Projection (jittered or not) and view matrix of the camera on the device.
void ApplyPerspectiveMatrix(Camera& camera, bool jittered);
// No halo manager is registered in this build: nothing is drawn.
void RenderHalos(CullResults& results, Camera& camera);
// The deferred paths' depth textures completed with the forward objects.
// Nothing happens without a depth texture or with an empty list.
void UpdateCameraDepthTextures(RenderLoopContext& context, RenderTexture* depthTexture, RenderTexture* depthNormalsTexture,
                               RenderObjectList& objects, bool depthWasResolved, bool skipDepth, bool keepRenderFlags,
                               ShaderPassContext& passContext);
