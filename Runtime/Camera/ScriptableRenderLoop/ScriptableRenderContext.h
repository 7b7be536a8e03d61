#pragma once
// The engine side of the scriptable render pipeline and the helpers the
// built-in paths share with it:
// - ScriptableRenderContext: the per-frame context handed to the script
//   pipeline (its cameras, culling callback, command buffers, temporaries)
//   and the hand-over of a frame to "RenderPipelineManager.DoRenderLoop_Internal";
// - whether a pipeline asset is active (in this product none is assigned,
//   so cameras render through the built-in paths);
// - GetScriptableCullingParameters: a camera's culling parameters, with the
//   culling matrix repaired for projections whose frustum is not a plain
//   pyramid;
// - the render-state override block made from a script-side description;
// - the rules deciding whether a draw or a constant buffer can use the SRP
//   batcher; the pipeline's default materials.
//
// Ownership: a context owns its arrays, holds one reference on each command
// buffer it lists and returns its temporaries to the pool when destroyed.
// The blit material of the contexts is made once and kept.
//
// Threads: main thread.
#include "Runtime/Camera/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Shaders/SerializedSubProgram.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Rect.h"

class Camera;
class CullResults;
class GfxDevice;
class Material;
struct DeviceRenderStateBlock;
struct RenderNode;

// A camera's culling parameters as the script side reads them: the camera
// part, then what the scriptable pipeline needs besides.
struct ScriptableCullingParameters : CullingParameters
{
    enum CullingOptions : uint32_t
    {
        kCullingOptionOcclusionCull = 0x1,
        kCullingOptionNeedsLighting = 0x4,
        kCullingOptionNeedsReflectionProbes = 0x8,
        kCullingOptionStereo = 0x10,
        kCullingOptionShadowCasters = 0x40,
    };

    float accurateOcclusionThreshold = 0.0f;
    int32_t maximumPortalCullingJobs = 0;
    float shadowDistance = 0.0f;
    float reserved = 0.0f;
    uint32_t cullingOptions = 0;
    uint32_t cameraCullingMask = 0;
    int32_t cameraInstanceID = 0;
    int32_t reserved2 = 0;
    float stereoSeparationDistance = 0.0f;
    int32_t stereoProjectionIndex = 0;
    Matrix4x4f stereoViewMatrix;
    Matrix4x4f stereoProjectionMatrix;
    Rectf cameraPixelRect;
    Vector3f viewDirection = Vector3f(0, 0, 0);
    float projectionNear = 0.0f;
    float projectionFar = 0.0f;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    float aspect = 1.0f;
    Matrix4x4f cameraToWorld;
    Matrix4x4f cameraWorldToClip;
    Matrix4x4f clipToWorld;
    Vector3f up = Vector3f(0, 0, 0);
    Vector3f forward = Vector3f(0, 0, 0);
    Vector3f right = Vector3f(0, 0, 0);
    Vector3f eulerAngles = Vector3f(0, 0, 0);
    Vector3f velocity = Vector3f(0, 0, 0);
    float farPlaneWorldSpaceLength = 0.0f;
    Matrix4x4f cullingMatrix;
    Matrix4x4f implicitProjection;
    bool isOblique = false;
    bool isImplicitProjection = false;
    float frustumFarDistance = 0.0f;
    Plane frustumPlanes[6] = {};
    Plane shadowFrustumPlanes[6] = {};
    float cameraLayerCullDistances[kNumLayers] = {};
    bool cameraLayerCullSpherical = false;
    Matrix4x4f stereoWorldToClip[2];
    int32_t targetEye = 0;
};

// The script-side description of a render-state override; mask bits:
// 1 blend, 2 raster, 4 depth, 8 stencil.
struct RenderStateBlock
{
    enum Mask : uint32_t { kBlend = 1, kRaster = 2, kDepth = 4, kStencil = 8 };
    GfxBlendState blendState;
    GfxRasterState rasterState;
    GfxDepthState depthState;
    GfxStencilState stencilState;
    int32_t stencilReference = 0;
    uint32_t mask = 0;
};
// The device state objects of the block's masked parts, for
// DeviceRenderStateBlock::Override.
void InitDeviceRenderStateBlock(DeviceRenderStateBlock& out, GfxDevice& device, const RenderStateBlock& block);

// A variable the SRP batcher reads per instance.
struct SRPBatcherInstancedVariable
{
    int32_t nameIndex = -1;
    int32_t offset = 0;
    int32_t kind = 0;  // 0 scalar, 1 vector, 2 matrix
};

namespace ScriptableBatchRenderer
{
    extern bool s_IsSRPBatcherActive;
    // Bit 0: the per-draw object-to-world array at 0; bit 1: world-to-object
    // at 64; 0x80000000: a layout the batcher cannot take. Other supported
    // members go to `variables`; `size` gets the structure's size.
    uint32_t GetBuiltinInstancingVarMask(const ZezadoDad::SerializedSubProgram::ConstantBuffer& buffer, int32_t& size,
                                         dynamic_array<SRPBatcherInstancedVariable>& variables);
}

// Whether a draw of the node can go through the SRP batcher. This build's
// shaders carry no SRP-batcher words: the caller passes the sub-shader's
// incompatibility word and the shader's flags word.
bool IsSRPBatcherCompatible(const RenderNode& node, uint32_t subShaderIncompatibility, uint32_t shaderFlags, int subMeshIndex);

// Fills the culling parameters of a camera; false (p untouched) for a camera
// not valid to render.
bool GetScriptableCullingParameters(const Camera& camera, bool stereoAware, ScriptableCullingParameters& p);

class ScriptableRenderContext
{
public:
    ScriptableRenderContext();
    ~ScriptableRenderContext();
    ScriptableRenderContext(const ScriptableRenderContext&) = delete;
    ScriptableRenderContext& operator=(const ScriptableRenderContext&) = delete;

    static bool ShouldUseRenderPipeline();
    static ScriptingObjectPtr GetRenderPipelineScript();
    static bool IsExecuting();
    static Material* GetBlitMaterial();

    int GetNumberOfCameras() const;
    Camera* GetCamera(int index) const;
    // Hands the cameras to the pipeline's script (see the source).
    void ExtractAndExecuteRenderPipeline(const dynamic_array<Camera*>& cameras, CullingNodeFilter cullCallback, void* userData);
    // The buffer gains a reference held by the context.
    void AddCommandBuffer(RenderingCommandBuffer* buffer);
    void CleanupCommandBuffers();
    TemporaryRTArray& GetTemporaryRenderTextures() { return m_TempRTs; }
    CullingNodeFilter GetCullCallback() const { return m_CullCallback; }
    void* GetCullUserData() const { return m_CullUserData; }

private:
    dynamic_array<RenderingCommandBuffer*> m_CommandBuffers;
    TemporaryRTArray m_TempRTs;
    CullingNodeFilter m_CullCallback = nullptr;
    void* m_CullUserData = nullptr;
    const dynamic_array<Camera*>* m_ActiveCameras = nullptr;
    dynamic_array<CullResults*> m_CullResults;
};

namespace ScriptableRenderPipeline
{
    enum DefaultSRPMaterialType : int32_t
    {
        kDefaultMaterial = 0,
        kDefaultParticleMaterial,
        kDefaultLineMaterial,
        kDefaultTerrainMaterial,
        kDefaultUIMaterial,
        kDefaultUIOverdrawMaterial,
        kDefaultUIETC1SupportedMaterial,
        kDefault2DMaterial,
        kDefaultSRPMaterialTypeCount
    };
    Material* GetDefaultMaterial(int type);
    // The material the pipeline asset's getter of that name returns.
    Material* FindZeltoObjectFromSRP(const char* getterName);
}
