/*
 * Carries a frame from the engine to a script-side render pipeline and answers questions the
 * built-in paths share with it. A context lends its camera list and culling callback to the script
 * for one managed call, passing its own pointer so the script can call back. Whether a pipeline is
 * assigned is read from the graphics settings on each query, and the culling setup, the hand-over
 * and the default materials go through that same lookup. The blit material and the executing flag
 * are shared by the contexts, while command buffers and temporaries belong to one context and go
 * with it.
 */
#include "Runtime/Camera/ScriptableRenderLoop/ScriptableRenderContext.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullResults.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/MeshRenderer.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Runtime/Transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool ScriptableBatchRenderer::s_IsSRPBatcherActive = false;

namespace
{
    Material* s_BlitBBMaterial = nullptr;
    // One flag for all contexts, so a render started through a second context during a script call
    // is noticed too.
    bool s_Executing = false;

    // Indexed directly by DefaultSRPMaterialType, so the order must match that enum: type 3 picks
    // get_defaultTerrainMaterial. The names are looked up on the script object at run time, so a
    // misspelt one yields a null material and not a build error.
    const char* const kDefaultMaterialGetters[ScriptableRenderPipeline::kDefaultSRPMaterialTypeCount] = {
        "get_defaultMaterial",    "get_defaultParticleMaterial", "get_defaultLineMaterial",           "get_defaultTerrainMaterial",
        "get_defaultUIMaterial",  "get_defaultUIOverdrawMaterial", "get_defaultUIETC1SupportedMaterial", "get_default2DMaterial",
    };

    // Null both when the settings object does not exist and when no pipeline is assigned, so
    // callers need a single test.
    RediZizudezor* CurrentPipelineAsset()
    {
        GraphicsSettings* settings = GetGraphicsSettingsPtr();
        return settings != nullptr ? static_cast<RediZizudezor*>(settings->GetCurrentRenderPipeline()) : nullptr;
    }

    Vector3f ClipToWorld(const Matrix4x4f& clipToWorld, float x, float y, float z)
    {
        const Vector4f p = clipToWorld.MultiplyVector4(Vector4f(x, y, z, 1.0f));
        // The perspective divide needs a nonzero w, so a w of almost zero is replaced by a tiny
        // positive number and the point lands very far away.
        const float w = std::fabs(p.w) > 1e-20f ? p.w : 1e-20f;
        return Vector3f(p.x / w, p.y / w, p.z / w);
    }
}

// ---- render-state blocks ---------------------------------------------------------------------

void InitDeviceRenderStateBlock(DeviceRenderStateBlock& out, GfxDevice& device, const RenderStateBlock& block)
{
    // Starting from a default block leaves the unmasked parts without a state object or mask bit.
    // Each bit is then set through its own constant, so the two mask enums need not share values.
    out = DeviceRenderStateBlock();
    if ((block.mask & RenderStateBlock::kBlend) != 0)
    {
        out.blend = device.CreateBlendState(block.blendState);
        out.mask |= DeviceRenderStateBlock::kBlend;
    }
    if ((block.mask & RenderStateBlock::kDepth) != 0)
    {
        out.depth = device.CreateDepthState(block.depthState);
        out.mask |= DeviceRenderStateBlock::kDepth;
    }
    if ((block.mask & RenderStateBlock::kRaster) != 0)
    {
        out.raster = device.CreateRasterState(block.rasterState);
        out.mask |= DeviceRenderStateBlock::kRaster;
    }
    if ((block.mask & RenderStateBlock::kStencil) != 0)
    {
        out.stencil = device.CreateStencilState(block.stencilState);
        // The reference value has no mask bit of its own; it counts only together with the stencil
        // state.
        out.stencilRef = block.stencilReference;
        out.mask |= DeviceRenderStateBlock::kStencil;
    }
}

// ---- SRP batcher rules -------------------------------------------------------------------------

uint32_t ScriptableBatchRenderer::GetBuiltinInstancingVarMask(const ZezadoDad::SerializedSubProgram::ConstantBuffer& buffer, int32_t& size,
                                                              dynamic_array<SRPBatcherInstancedVariable>& variables)
{
    // Cleared first because the early returns have no structure to measure. `variables` is only
    // appended to, so entries it already holds stay.
    size = 0;
    const char* name = buffer.m_Name.c_str();
    // Only the exact name is examined further. A longer or different name containing the prefix,
    // such as one ending in PerDraw1, is refused with the top bit, while an unrelated buffer
    // returns 0.
    if (std::strcmp(name, "ZeltoInstancing_PerDraw0") != 0)
        return std::strstr(name, "ZeltoInstancing_PerDraw") != nullptr ? 0x80000000u : 0u;
    if (buffer.m_StructParams.size() != 1)
        return 0x80000000u;
    const ZezadoDad::SerializedSubProgram::StructParameter& structure = buffer.m_StructParams[0];
    uint32_t mask = 0;
    // A built-in array counts only at its fixed index, and finding both gives 1 | 2 = 3. An
    // object-to-world array at index 16 with four rows falls through and is recorded as an
    // ordinary matrix, leaving bit 0 clear. A refused member does not stop the loop, so
    // `variables` may be filled even when the top bit is set.
    for (const auto& member : structure.m_MatrixMembers)
    {
        if (member.m_Name == "zelto_ObjectToWorldArray" && member.m_Index == 0)
            mask |= 1u;
        else if (member.m_Name == "zelto_WorldToObjectArray" && member.m_Index == 64)
            mask |= 2u;
        // Matrices are four columns; four rows is a matrix, one a vector.
        else if (member.m_RowCount == 4 || member.m_RowCount == 1)
            variables.push_back(SRPBatcherInstancedVariable{member.m_NameIndex, member.m_Index, member.m_RowCount == 4 ? 2 : 1});
        else
            mask |= 0x80000000u;
    }
    // Dimension 4 is recorded as kind 1 and dimension 1 as kind 0; a member with two or three
    // components marks the whole buffer as unsupported.
    for (const auto& member : structure.m_VectorMembers)
    {
        if (member.m_Dim == 4 || member.m_Dim == 1)
            variables.push_back(SRPBatcherInstancedVariable{member.m_NameIndex, member.m_Index, member.m_Dim == 4 ? 1 : 0});
        else
            mask |= 0x80000000u;
    }
    size = structure.m_StructSize;
    return mask;
}

bool IsSRPBatcherCompatible(const RenderNode& node, uint32_t subShaderIncompatibility, uint32_t shaderFlags, int subMeshIndex)
{
    if (subShaderIncompatibility != 0)
        return false;
    if (const CustomPropsAndHash* list = node.customProps.GetList())
    {
        // The list has one entry per material, while the sub-mesh index is counted from the start
        // of the static batch: with firstSubMesh 5, sub-mesh 6 reads entry 1. An index outside the
        // list finds no properties and goes on to the later tests.
        const int slot = subMeshIndex - int(node.staticBatchInfo.firstSubMesh);
        if (slot >= 0 && slot < node.materialCount && list[slot].pointer != nullptr)
            return false;
    }
    else if (node.customProps.pointer != nullptr)
    {
        return false;
    }
    // Bits 15 to 17 are compared as a group: 0x20000 is refused, but 0x28000 passes because a
    // lower bit is set as well.
    if ((node.rendererFlags & 0x38000u) == 0x20000u)
        return false;
    const uint32_t type = node.rendererFlags & 0x3Fu;
    if (type == 2)
        return true;
    if (type == 13 || type == 16)
        return (shaderFlags & 0x80000000u) == 0;
    // Types 1 and 12 qualify only when the node draws through RenderMultipleMeshNodes. Types not
    // named in these tests end here as false.
    return node.drawMultipleCallback == &RenderMultipleMeshNodes && (type == 1 || type == 12);
}

// ---- culling parameters ----------------------------------------------------------------------

bool GetScriptableCullingParameters(const Camera& camera, bool stereoAware, ScriptableCullingParameters& p)
{
    if (!camera.IsValidToRender())
        return false;
    // No XR device in this product: the stereo branch never runs.
    (void)stereoAware;
    p.accurateOcclusionThreshold = -1.0f;
    p.maximumPortalCullingJobs = 6;
    p.stereoProjectionIndex = -1;

    // The corner test below reads p.position, which nothing else here sets, so this call must come
    // before it.
    camera.CalculateCullingParameters(p);
    p.shadowDistance = camera.GetFar();
    p.reserved = 0.0f;
    // 0xC joins the lighting bit 0x4 and the reflection probe bit 0x8; or-ing keeps the options
    // already present.
    p.cullingOptions |= 0xCu;
    p.cameraCullingMask = camera.GetCullingMask();
    p.cameraInstanceID = camera.GetInstanceID();
    p.reserved2 = 0;

    p.cameraPixelRect = camera.GetCameraRect(true);
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    const Vector3f zAxis = cameraToWorld.GetAxisZ();
    const float length = Magnitude(zAxis);
    // The camera looks down its negative Z axis, hence the sign. Dividing by the length removes
    // scale, and a collapsed axis gives a zero vector.
    p.viewDirection = length > 1e-5f ? -(zAxis / length) : Vector3f(0, 0, 0);
    p.projectionNear = camera.GetProjectionNear();
    p.projectionFar = camera.GetProjectionFar();
    p.nearPlane = camera.GetNear();
    p.farPlane = camera.GetFar();
    p.aspect = camera.GetAspect();
    // With no gate fit the sensor's shape decides: 36 by 24 gives 1.5, whatever the camera's own
    // aspect is. The height test avoids a division by zero.
    if (camera.GetUsePhysicalProperties() && camera.GetGateFit() == kGateFitNone && camera.GetSensorSize().y != 0.0f)
        p.aspect = camera.GetSensorSize().x / camera.GetSensorSize().y;

    p.cameraToWorld = cameraToWorld;
    p.cameraWorldToClip = camera.GetWorldToClipMatrix();
    // A full inverse is needed because the last row of a perspective matrix is not the one an
    // affine inverse assumes.
    InvertMatrix4x4_Full(p.cameraWorldToClip.GetPtr(), p.clipToWorld.GetPtr());

    if (const Transform* transform = camera.GetGameObject().QueryComponent<Transform>())
    {
        // World up is taken into camera space, loses its part along the view and is turned back,
        // so p.up is world up flattened onto the view plane and ignores camera roll. Looking
        // straight up or down leaves next to nothing, and a zero vector is stored as it is because
        // it cannot be normalized.
        Vector3f upInCamera = transform->InverseTransformDirection(Vector3f(0, 1, 0));
        upInCamera.z = 0.0f;
        const Vector3f up = transform->TransformDirection(upInCamera);
        p.up = SqrMagnitude(up) > 0.0f ? Normalize(up) : up;
        p.forward = transform->TransformDirection(Vector3f(0, 0, 1));
        const Vector3f right = Cross(p.up, p.forward);
        p.right = SqrMagnitude(right) > 0.0f ? Normalize(right) : right;
        p.eulerAngles = QuaternionToEuler(transform->GetRotation(), math::kOrderZXY);
    }
    p.velocity = camera.GetVelocity();
    p.farPlaneWorldSpaceLength = camera.CalculateFarPlaneWorldSpaceLength();

    // A frustum whose far corners are not the near corners pushed out from
    // the camera (an oblique or otherwise reshaped projection) culls with
    // the implicit projection instead.
    const float ratio = p.projectionNear != 0.0f ? p.projectionFar / p.projectionNear : 0.0f;
    bool reshaped = false;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // In a plain pyramid each far corner lies on the ray from the camera through its near corner,
    // farther out by far / near. With near 0.5 and far 100, the near corner's offset is scaled by
    // 200 and compared with the real far corner.
    for (const auto& corner : corners)
    {
        const Vector3f nearCorner = ClipToWorld(p.clipToWorld, corner[0], corner[1], -1.0f);
        const Vector3f farCorner = ClipToWorld(p.clipToWorld, corner[0], corner[1], 1.0f);
        const Vector3f expected = p.position + (nearCorner - p.position) * ratio;
        // Both sides are squared, so 0.01 allows a tenth of the near-to-far edge: on an edge of
        // 100 units a corner may be off by 10. One corner beyond that is enough.
        if (SqrMagnitude(expected - farCorner) > 0.01f * SqrMagnitude(farCorner - nearCorner))
            reshaped = true;
    }
    if (reshaped)
    {
        Matrix4x4f implicit;
        camera.GetImplicitProjectionMatrix(camera.GetNear(), camera.GetFar(), camera.GetVerticalFieldOfView(), camera.GetAspect(), implicit);
        p.cullingMatrix = implicit * camera.GetWorldToCameraMatrix();
        // Inverted again so that clipToWorld matches the culling matrix. cameraWorldToClip keeps
        // the camera's real projection, so in this branch the two are not inverses of each other.
        InvertMatrix4x4_Full(p.cullingMatrix.GetPtr(), p.clipToWorld.GetPtr());
    }
    else
    {
        p.cullingMatrix = p.cameraWorldToClip;
    }
    camera.GetImplicitProjectionMatrix(p.projectionNear, p.projectionFar, camera.GetVerticalFieldOfView(), camera.GetAspect(), p.implicitProjection);
    p.isOblique = Camera::IsObliqueProjection(camera.GetProjectionMatrix());
    p.isImplicitProjection = camera.GetProjectionMatrixMode() != kProjectionMatrixModeExplicit;

    if (CurrentPipelineAsset() != nullptr)
    {
        // With a pipeline assigned the quality settings are not consulted: the distance is the
        // camera's full range and the shadow caster bit is set unconditionally.
        p.frustumFarDistance = camera.GetFar();
        p.cullingOptions |= ScriptableCullingParameters::kCullingOptionShadowCasters;
    }
    else
    {
        const QualitySettings* quality = GetQualitySettingsPtr();
        const float shadowDistance = quality != nullptr ? quality->GetShadowDistanceForRendering() : camera.GetFar();
        // A far plane of 1000 with a shadow distance of 150 gives 150. Without quality settings
        // the far plane is used and no shadow caster bit is added.
        p.frustumFarDistance = std::min(camera.GetFar(), shadowDistance);
        if (quality != nullptr && quality->GetCurrent().shadows != 0)
            p.cullingOptions |= ScriptableCullingParameters::kCullingOptionShadowCasters;
    }
    Vector4f planes[6];
    float baseFar = 0.0f;
    // Takes the final culling matrix and far distance, so it has to stay below both choices.
    camera.CalculateFrustumPlanes(planes, p.cullingMatrix, p.frustumFarDistance, baseFar, false);
    for (int i = 0; i < 6; ++i)
    {
        p.frustumPlanes[i] = Plane(planes[i].x, planes[i].y, planes[i].z, planes[i].w);
        p.shadowFrustumPlanes[i] = p.frustumPlanes[i];
    }
    // The size comes from the destination, so the camera's table must hold at least kNumLayers
    // floats.
    std::memcpy(p.cameraLayerCullDistances, camera.GetLayerCullDistances(), sizeof(p.cameraLayerCullDistances));
    p.cameraLayerCullSpherical = camera.GetState().m_LayerCullSpherical;
    p.stereoWorldToClip[0] = camera.GetStereoWorldToClipMatrix(0);
    p.stereoWorldToClip[1] = camera.GetStereoWorldToClipMatrix(1);
    p.targetEye = camera.GetTargetEye();
    return true;
}

// ---- the context -------------------------------------------------------------------------------

ScriptableRenderContext::ScriptableRenderContext() : m_CommandBuffers(kMemTempAlloc), m_TempRTs(kMemTempAlloc), m_CullResults(kMemTempAlloc)
{
    GetBlitMaterial();
}

ScriptableRenderContext::~ScriptableRenderContext()
{
    // Every fence is waited on before the first delete, so no result is freed while work on
    // another is still running.
    for (CullResults* results : m_CullResults)
        if (results != nullptr)
            results->SyncJobFence();
    for (CullResults* results : m_CullResults)
        ZELTO_DELETE(results, kMemTempAlloc);
    CleanupCommandBuffers();
    RenderingCommandBuffer::CleanupTemporaryRTArray(m_TempRTs);
}

Material* ScriptableRenderContext::GetBlitMaterial()
{
    // A missing shader is not remembered: the pointer stays null and the next call searches again.
    if (s_BlitBBMaterial != nullptr)
        return s_BlitBBMaterial;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/BlitCopyWithDepth") : nullptr;
    if (shader == nullptr)
    {
        ErrorString("Unable to use Blit. Shader is not yet initialized!");
        return nullptr;
    }
    s_BlitBBMaterial = Material::CreateMaterial(shader, Object::HideFlags(61));
    return s_BlitBBMaterial;
}

// Adding the same buffer twice takes two references and lists it twice, which
// CleanupCommandBuffers balances by releasing once per entry.
void ScriptableRenderContext::AddCommandBuffer(RenderingCommandBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    buffer->AddRef();
    m_CommandBuffers.push_back(buffer);
}

void ScriptableRenderContext::CleanupCommandBuffers()
{
    for (RenderingCommandBuffer* buffer : m_CommandBuffers)
        buffer->Release();
    m_CommandBuffers.clear();
}

bool ScriptableRenderContext::IsExecuting() { return s_Executing; }

ScriptingObjectPtr ScriptableRenderContext::GetRenderPipelineScript()
{
    RediZizudezor* asset = CurrentPipelineAsset();
    return asset != nullptr ? asset->GetCachedScriptingObject() : nullptr;
}

// The asset alone is not enough: the scripting classes must be loaded and the asset must have a
// script object to hand over.
bool ScriptableRenderContext::ShouldUseRenderPipeline()
{
    if (GetCoreScriptingClassesPtr() == nullptr || CurrentPipelineAsset() == nullptr)
        return false;
    return GetRenderPipelineScript() != nullptr;
}

int ScriptableRenderContext::GetNumberOfCameras() const
{
    // The list is set only while ExtractAndExecuteRenderPipeline is inside its script call, so a
    // query at another time logs an error and gets 0.
    if (m_ActiveCameras == nullptr)
    {
        ErrorString("Trying to access invalid active cameras pointer");
        return 0;
    }
    return int(m_ActiveCameras->size());
}

Camera* ScriptableRenderContext::GetCamera(int index) const
{
    if (m_ActiveCameras == nullptr)
    {
        ErrorString("Trying to access invalid active cameras pointer");
        return nullptr;
    }
    // The sign is tested first because a negative index would turn into a huge value in the size_t
    // cast.
    if (index < 0 || size_t(index) >= m_ActiveCameras->size())
    {
        ErrorStringMsg("Index %d is out of bounds", index);
        return nullptr;
    }
    return (*m_ActiveCameras)[size_t(index)];
}

void ScriptableRenderContext::ExtractAndExecuteRenderPipeline(const dynamic_array<Camera*>& cameras, CullingNodeFilter cullCallback, void* userData)
{
    if (s_Executing)
        ErrorString("Recursive rendering is not supported in SRP (are you calling Camera.Render from within a render pipeline?).");
    const CoreScriptingClasses* core = GetCoreScriptingClassesPtr();
    if (core == nullptr)
        return;
    // Restored at the end, so a nested call leaves the flag true for the outer one.
    const bool wasExecuting = s_Executing;
    s_Executing = true;
    ScriptingObjectPtr pipeline = GetRenderPipelineScript();
    m_CullCallback = cullCallback;
    m_CullUserData = userData;
    // Points at the caller's array without copying it, which is why it is cleared again once the
    // script returns.
    m_ActiveCameras = &cameras;
    if (core->renderPipelineManager_DoRenderLoop_Internal != nullptr)
    {
        ScriptingInvocation invocation(core->renderPipelineManager_DoRenderLoop_Internal);
        // The arguments are positional: the pipeline object first, then this context as a raw
        // pointer.
        invocation.Arguments().AddObject(pipeline);
        invocation.Arguments().AddIntPtr(this);
        ScriptingExceptionPtr exception = nullptr;
        invocation.Invoke(&exception);
    }
    m_ActiveCameras = nullptr;
    s_Executing = wasExecuting;
}

// ---- default materials ---------------------------------------------------------------------------

Material* ScriptableRenderPipeline::FindZeltoObjectFromSRP(const char* getterName)
{
    RediZizudezor* asset = CurrentPipelineAsset();
    ScriptingObjectPtr object = asset != nullptr ? asset->GetCachedScriptingObject() : nullptr;
    if (object == nullptr)
        return nullptr;
    ScriptingInvocation invocation(object, getterName);
    if (invocation.GetMethod() == nullptr)
        return nullptr;
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = invocation.Invoke(&exception);
    if (result == nullptr || exception != nullptr)
        return nullptr;
    Object* native = Scripting::GetCachedPtrFromScriptingWrapper(result);
    // The type is checked before the cast, so a getter returning some other kind of object gives
    // null.
    return native != nullptr && native->Is<Material>() ? static_cast<Material*>(native) : nullptr;
}

Material* ScriptableRenderPipeline::GetDefaultMaterial(int type)
{
    // The range test guards the table lookup; the count itself is already out of range.
    if (type < 0 || type >= kDefaultSRPMaterialTypeCount)
        return nullptr;
    return FindZeltoObjectFromSRP(kDefaultMaterialGetters[type]);
}
