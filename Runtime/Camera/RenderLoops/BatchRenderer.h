#pragma once
// BatchRenderer: the one draw path of the built-in render loops. A loop
// applies a shader pass once (ApplyShaderPass) and then adds draws (render
// node, sub-mesh) one at a time; consecutive draws that share the node's
// draw callbacks, batching flags and custom-property hash are collected and
// handed to the node's multi-draw callback as one batch when they may be
// batched, or drawn one by one through the node's draw callback.
//
// Built-in values: the per-draw caches (LightProbeSampling.h and
// ProbeOcclusionCache, LightmapSTCache below) keep the last value of one
// group of built-in constants and skip unchanged writes; a changed value
// first draws the pending batch (Flush with the cause that labels the
// break), so earlier draws keep the old value, then writes the device's
// built-in values and queues the value on the per-draw sheet, which the
// next Add hands to the device.
//
// Instancing: when the renderer may instance, the material enables
// instancing, the pass has an instancing variant and the node allows it
// (batching flag bit 1), ApplyShaderPass switches "INSTANCING_ON" on and
// builds the instancing batcher from the applied programs. Every draw of
// that pass then goes through the node's multi-draw callback with the
// batcher (one instanced draw per run of the same mesh), even a batch of
// one. Draws whose custom properties differ still share the batch when the
// batcher can carry their values per instance (IsInstanceable). Built-in
// values the batcher takes per instance (spherical harmonics, probe
// occlusion, lightmap scale-offsets, by its built-in mask) are written by
// the caches without breaking the batch and copied after each instance's
// record into the pending record stream, 16 bytes per record.
//
// A pass that cannot be applied (mask -1) makes the following Adds draw
// nothing until the next successful ApplyShaderPass.
//
// Lifetime and threads: one per render job, on that job's stack, used on
// one thread with that thread's device. The pending batch must be drawn
// (EndLoopFlush) before the renderer goes; the destructor does not draw.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Batching/InstancingBatcher.h"
#include "Runtime/Graphics/Batching/RenderMultipleMeshes.h"
#include "Runtime/Graphics/RenderNode.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class BatchRendererCullingOutputs;
class BuiltinShaderParamValues;
class GfxDevice;
class GrabPasses;
class Shader;
class SharedMaterialData;
class SubProgram;
struct SubPrograms;
struct DeviceRenderStateBlock;
struct ShaderPassContext;
namespace ZezadoDad { class Pass; }

// Why a batch ended; only a label, nothing is counted.
enum BatchBreakCause : int32_t
{
    kBatchBreakNone = 0,
    kBatchBreakMainLightOrInstancing = 1,
    kBatchBreakCustomPropertySet = 12,
    kBatchBreakNotInstanceable = 13,
    kBatchBreakLightmapST = 14,
    kBatchBreakProbeOcclusion = 16,
    kBatchBreakReflectionProbe = 17,
    kBatchBreakCustomPropertyHash = 29,
};

// The built-in vector or matrix slot as a property name for the per-draw
// sheet.
ZezadoDad::FastPropertyName BuiltinVectorName(int slot);
ZezadoDad::FastPropertyName BuiltinMatrixName(int slot);

class BatchRenderer
{
public:
    struct PassInfo
    {
        ZezadoDad::Pass* pass = nullptr;
        int subShaderIndex = 0;
        int passIndex = 0;
    };

    BatchRenderer(const RenderNodeQueue& queue, bool dynamicBatching, bool allowInstancing, bool drawEachAlone);
    ~BatchRenderer() = default;
    BatchRenderer(const BatchRenderer&) = delete;
    BatchRenderer& operator=(const BatchRenderer&) = delete;

    // Returns the applied pass's vertex-input mask, -1 when it could not be
    // applied. The caller drew the pending batch first when the state
    // changed.
    int ApplyShaderPass(ShaderPassContext& context, const SharedMaterialData& material, Shader* shader, const PassInfo& info,
                        uint32_t nodeBatchingFlags, bool multiPassObject, bool perInstanceOcclusion, GrabPasses* grabPasses,
                        const DeviceRenderStateBlock* stateBlock);
    void Add(const BatchInstanceData& instance);
    // Applies the pass and draws one object at once, outside the pending
    // batch (which it neither draws nor extends).
    void RenderSingleWithPass(ShaderPassContext& context, const SharedMaterialData& material, Shader* shader, const PassInfo& info,
                              uint32_t nodeIndex, int subMeshIndex, GrabPasses* grabPasses, bool perInstanceOcclusion, BatchBreakCause cause);
    // Whether a node with these values would end the pending batch (and
    // why); kBatchBreakNone when nothing is pending.
    // `customPropsHash` is the node's batching key; draws whose custom
    // property sets differ join only an instanced batch that can carry
    // both (the batch remembers the answer).
    BatchBreakCause CanBatch(const CustomPropsAndHash& customProps, uint32_t batchingFlags, uint32_t customPropsHash);

    void Flush(BatchBreakCause cause);
    // A shadow split's batch renderer group culling (not owned; kept alive
    // by the split's queue until it is reset), handed to every multi-draw
    // so that instanced group draws show the split's instances. Null: the
    // nodes' own visibility.
    void SetBatchRendererCullingOutputs(const BatchRendererCullingOutputs* outputs) { m_BatchOutputs = outputs; }
    void EndLoopFlush() { Flush(kBatchBreakNone); }
    void RenderBatch(const BatchInstanceData* records, uint32_t count, VertexInputMasks masks);

    bool HasPendingInstances() const { return !m_Pending.empty(); }
    uint32_t GetPendingCount() const { return uint32_t(m_Pending.size()); }
    GfxDevice& GetDevice() const { return *m_Device; }
    BuiltinShaderParamValues& GetBuiltinValues() const;
    DynamicPropertySheet& GetPerDrawSheet() { return m_PerDrawSheet; }
    // Which built-in values the active instancing batcher takes per
    // instance (none while instancing is inactive).
    bool IsInstancingActive() const { return m_InstancingActive; }
    bool TakesSHPerInstance() const { return m_InstancingActive && (m_Instancing.GetBuiltinMask() & kSHMask) != 0; }
    bool TakesProbeOcclusionPerInstance() const { return m_InstancingActive && (m_Instancing.GetBuiltinMask() & kOcclusionMask) != 0; }
    bool TakesLightmapSTPerInstance() const { return m_InstancingActive && (m_Instancing.GetBuiltinMask() & kLightmapMask) != 0; }
    const InstancingBatcher& GetInstancingBatcher() const { return m_Instancing; }
    // The render-state block of the last ApplyShaderPass, -1 when it failed.
    int GetAppliedMask() const { return m_AppliedMask; }

private:
    enum : uint32_t
    {
        kSHMask = 0x7Fu << 4,
        kOcclusionMask = 1u << 11,
        kLightmapMask = 3u << 12,
        kMaxRecordsPerInstance = 11,
    };
    struct BatchKey
    {
        RenderNode::DrawCallback draw = nullptr;
        RenderNode::DrawMultipleCallback drawMultiple = nullptr;
        uint32_t batchingFlags = 0;
        uint32_t customPropsHash = 0;
    };

    void HandPerDrawValuesToDevice();
    void DropPerDrawValues();
    void DrawAlone(const BatchInstanceData& instance);
    // Rebuilds the batcher when the applied programs changed; resets it
    // when the pass is not drawn instanced.
    void BuildInstancingBatcher(bool useInstancing, const SubPrograms& programs, const SharedMaterialData& material);
    void ResetInstancing();
    // Whether an instance with these custom properties may join the pending
    // instanced batch (and remembers the batch's instanceable state).
    bool JoinsInstancedBatch(const CustomPropsAndHash& props);
    // The instance's records (its node and sub-mesh, then the per-instance
    // built-in values from the device's current ones); returns the count.
    uint32_t WriteInstanceRecords(const BatchInstanceData& instance, Instancing::BatchInstanceRecord* out) const;

    GfxDevice* m_Device;
    DynamicPropertySheet m_PerDrawSheet;
    dynamic_array<BatchInstanceData> m_Pending;
    const RenderNodeQueue& m_Queue;
    bool m_DynamicBatching;
    bool m_InstancingAllowed;
    bool m_DrawEachAlone;
    BatchKey m_Key;
    int m_AppliedMask = -1;
    bool m_PassTakesPositions = false;
    bool m_MultiPass = false;
    int m_DisableBatching = 0;
    uint32_t m_SetKey = 0;
    BatchingSettings m_Settings;
    const BatchRendererCullingOutputs* m_BatchOutputs = nullptr;

    InstancingBatcher m_Instancing;
    bool m_InstancingActive = false;
    bool m_InstancingPasses = false;    // the applied pass has an instancing or procedural variant
    uint32_t m_NodeInstancingBits = 0;  // the node's flag bits 1-2 at the last ApplyShaderPass
    const SubProgram* m_BatcherPrograms[kShaderTypeCount] = {};
    // The pending batch as 16-byte records: each instance's node and
    // sub-mesh, then the built-in values the batcher takes per instance.
    dynamic_array<Instancing::BatchInstanceRecord> m_Records;
    uint32_t m_InstanceableHash = 0;
    bool m_BatchInstanceable = true;
};

// The lightmap scale-offset of a node (static and realtime), skipped while
// nodes without lightmaps follow each other.
class LightmapSTCache
{
public:
    explicit LightmapSTCache(BatchRenderer& renderer);
    void Apply(const RenderNode& node);
    // `mesh` identifies the node's mesh (0: none); while the batcher takes
    // scale-offsets per instance and the mesh stays the same, the values
    // are written without drawing the pending batch.
    void ApplyLightmapST(const Vector4f& st, const Vector4f& dynamicST, uint32_t mesh = 0);
    void ApplyLegacyVertexLitMatrix(const RenderNode& node);

private:
    BatchRenderer& m_Renderer;
    bool m_IdentityApplied = true;
    uint32_t m_Mesh = 0;
};

class ProbeOcclusionCache
{
public:
    explicit ProbeOcclusionCache(BatchRenderer& renderer);
    // Skips a vector within 1e-5 of the cached one.
    void ApplyValueOnly(const Vector4f& value);

private:
    BatchRenderer& m_Renderer;
    Vector4f m_Cached = Vector4f(0, 0, 0, 0);
};

class SHConstantCache;
struct LightProbeContext;

// The object's spherical harmonics into the cache: by coefficient type
// (1 ambient, 2-4 probes at the node's coordinates, 5 the custom properties'
// "zelto_SHAr" ... "zelto_SHC" vectors), each with the keyword on; any other
// type black with the keyword off. No proxy volume exists in this build, so
// a node that asks for one takes the probes.
void ApplySH(SHConstantCache& cache, const LightProbeContext& context, int coefficientType, const RenderNode& node,
             const ShaderPropertySheet* customProperties);
// The object's baked probe occlusion: (1, 1, 1, 1) below type 2 or when not
// wanted; the custom properties' "zelto_ProbesOcclusion" for type 5 when
// they hold it; else the probes' mask at the node's coordinates.
void ApplyProbeOcclusion(ProbeOcclusionCache& cache, const LightProbeContext& context, bool occlusionWanted, int coefficientType,
                         const RenderNode& node, const ShaderPropertySheet* customProperties);

// The built-in slots of these values.
enum : int32_t
{
    kBuiltinVecProbesOcclusion = 47,
    kBuiltinVecLightmapST = 66,
    kBuiltinVecDynamicLightmapST = 67,
    kBuiltinMatLightmapMatrix = 10,
};
