#pragma once
// Instanced drawing of many copies of one mesh with one pass: the process's
// instancing capabilities, and the batcher that learns a pass's instancing
// buffers once, decides which per-instance property sheets may share a draw,
// and splits runs of instances into batches and draw calls.
//
// Threads: the capabilities are written by `OnGraphicsCapsChanged` when the
// device's capabilities are (re)initialised, before rendering reads them. A
// batcher belongs to one rendering pass on one thread; its query, mapping and
// drawing operations are const. Nothing throws: bad layouts are warned about
// and left out, and a layout that fits no instance in a batch refuses to draw.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Batching/InstancingProps.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <utility>

class GfxDevice;
class GpuProgramParameters;
class ShaderPropertySheet;
struct GraphicsCaps;
struct MeshBuffers;
struct ShaderKeywordSet;
class BatchRenderNodeQueue;
class VertexDeclaration;

namespace Instancing
{
    enum CapsBits : uint32_t
    {
        kCapsEnabled = 1u << 0,
        kCapsFlexible = 1u << 1,
        kCapsAlignedBindings = 1u << 2, // bindings follow counts aligned up to 32; warm-up needed
        kCapsExactBindings = 1u << 3,   // bindings take exactly the bytes a batch needs
    };
    struct Caps
    {
        uint32_t bits = 0;
        uint32_t maxCBSize = 0;
        uint32_t maxFlexibleArrayBatchSize = 0xFFFFFFFFu;
    };
    // The process's capabilities; recomputed from the graphics capabilities
    // and the renderer of the running device.
    const Caps& GetCaps();
    void OnGraphicsCapsChanged(const GraphicsCaps& caps, GfxDeviceRenderer renderer);
    // Adds the recomputation to (and removes it from) the graphics
    // capabilities' initialised event; the runtime's start-up and clean-up
    // call them.
    void RegisterCallback();
    void UnregisterCallback();
    // Back to no instancing (tests; not synchronised).
    void ResetCapsForTests();
    inline bool IsEnabled() { return (GetCaps().bits & kCapsEnabled) != 0; }
    enum Keyword
    {
        kKeywordNone = 0,
        kKeywordInstancing = 1,           // "INSTANCING_ON"
        kKeywordProceduralInstancing = 2, // "PROCEDURAL_INSTANCING_ON"
    };
    // Clears both instancing keywords, then sets the one of `kind`.
    void SetKeyword(ShaderKeywordSet& keywords, Keyword kind);
    inline bool NeedsShaderWarmup() { return (GetCaps().bits & (kCapsFlexible | kCapsAlignedBindings)) == (kCapsFlexible | kCapsAlignedBindings); }
}

class InstancingBatcher
{
public:
    enum PropertyType : int32_t
    {
        kScalar = 0,
        kVector = 1,
        kMatrix = 2,
        kOrdinaryValue = 3, // read by the pass as a plain, not instanced, value
    };
    enum : uint32_t { kNoLimit = 0xFFFFFFFFu };

    // One instanced draw of a run: instances [first, first + count), placed
    // at `offset` within the currently mapped batch.
    struct DrawCall
    {
        uint32_t first;
        uint32_t count;
        uint32_t offset;
        bool needsMeshSetup;
    };

    // The prepared mesh of a property-sheet draw.
    struct MeshDraw
    {
        const MeshBuffers* buffers = nullptr;
        DrawBuffersRange range;
        VertexDeclaration* declaration = nullptr;
    };

    InstancingBatcher();

    // Empty, with flexibility taken from the current capabilities.
    void Reset();
    // Learns the instancing layout from the parameters of the pass's stages
    // (null entries are stages without a program).
    void BuildFrom(const GpuProgramParameters* const* stages, unsigned int stageCount);

    bool IsFlexible() const { return m_Flexible; }
    uint32_t GetMaxInstances() const { return m_MaxInstances; }
    uint32_t GetBuiltinMask() const { return m_BuiltinMask; }
    const dynamic_array<CbKey>& GetConstantBuffers() const { return m_ConstantBuffers; }
    const InstancingProps& GetProps() const { return m_Props; }
    // Usable for drawing: no instancing array at all, or a batch of at least one.
    bool CanDraw() const { return m_MaxInstances != 0; }

    bool IsInstanceable(const ShaderPropertySheet& sheet) const;
    // Records per instance and the record indexes of the light-probe,
    // probe-occlusion and lightmap records; returns records / per-instance.
    uint32_t GetBatchedInstanceCount(uint32_t recordCount, uint32_t* recordsPerInstance, uint32_t* lightProbeIndex, uint32_t* occlusionIndex,
                                     uint32_t* lightmapIndex) const;

    // Maps every instancing buffer for a batch of n instances (n >= 1).
    // `keys` carries the bindings from one call to the next.
    void MapConstantBuffers(GfxDevice& device, void** pointers, CbKey* keys, size_t* sizes, uint32_t n) const;

    // Splits a run into draw calls; `meshKeys[i]` identifies instance i's
    // mesh and sub-mesh (a change needs a new draw with its own mesh set-up).
    void SplitDrawCalls(const std::pair<int32_t, int32_t>* meshKeys, uint32_t instanceCount, dynamic_array<DrawCall>& out) const;

    using FillFunction = void (*)(uint32_t first, uint32_t count, JobFence& fence, void* const* pointers, const InstancingBatcher& batcher, void* user);
    using DrawFunction = void (*)(uint32_t first, uint32_t count, GfxDevice& device, void* user);
    // The batch loop: map, fill, unmap, draw, for each batch of the count.
    // False (with an error) when the layout fits no instance in a batch.
    bool CustomRenderInstances(GfxDevice& device, uint32_t count, FillFunction fill, DrawFunction draw, void* user) const;

    // Draws `instanceCount` instances of one prepared mesh whose per-instance
    // values come from a property block (remap and light probes in `args`).
    bool RenderInstances(GfxDevice& device, const ShaderPropertySheet& block, const Instancing::DrawAPIArgs& args, const MeshDraw& mesh,
                         uint32_t instanceCount) const;

    // Prepares the mesh of a render-loop instance: its declaration, buffers
    // and draw range; false when the mesh cannot be drawn.
    using MeshExtractor = bool (*)(const void* meshRenderingData, VertexInputMasks masks, int subMeshIndex, VertexDeclaration*& declaration,
                                   MeshBuffers& buffers, DrawBuffersRange& range, int& unused);
    // Draws a run of render-loop instances (`recordCount` records, at least
    // one instance) of the queue: splits it into batches and draw calls,
    // fills each batch (here or in a job, by the threading mode) and draws
    // each call with its base instance (in the range's last word and in
    // "zelto_BaseInstanceID"). False (with an error) when the layout fits no
    // instance in a batch.
    bool RenderInstances(GfxDevice& device, const BatchRenderNodeQueue& queue, const Instancing::BatchInstanceRecord* records, uint32_t recordCount,
                         VertexInputMasks masks, MeshExtractor extractor) const;
    // Maps the buffers for the largest batch and fills instance 0 with
    // defaults, so a warm-up draw that follows has bound buffers; false when
    // the batcher is not flexible (or fits no instance).
    bool SetupForShaderWarmup(GfxDevice& device) const;
    // Schedules the fill of `count` instances into `fence`; the job keeps
    // copies of what it reads (the records from `first`) and a reference on
    // the material sheet.
    void FillInstanceBufferWithJob(JobFence& fence, void* const* pointers, uint32_t first, uint32_t count, const Instancing::RenderLoopArgs& args) const;
    void FillInstanceBufferWithJob(JobFence& fence, void* const* pointers, uint32_t first, uint32_t count, const Instancing::DrawAPIArgs& args) const;
    // Whether fills run on the rendering thread rather than in jobs.
    static bool FillsOnRenderingThread();

    // Shared values of the pass; the caller keeps the sheet alive while it draws.
    void SetMaterialProperties(const ShaderPropertySheet* sheet) { m_Material = sheet; }
    const ShaderPropertySheet* GetMaterialProperties() const { return m_Material; }

    // Looks a name up in the property map; -1 when the pass does not read it.
    int FindPropertyType(ZezadoDad::FastPropertyName name) const;

private:
    void RegisterConstant(const InstancingProps::Constant* c);
    void FindCBUpperBoundConstants();
    void RestoreBindings(GfxDevice& device, const CbKey* keys) const;

    bool m_Flexible = false;
    uint32_t m_MaxInstances = kNoLimit;
    uint32_t m_BuiltinMask = 0;
    const ShaderPropertySheet* m_Material = nullptr;
    dynamic_array<std::pair<ZezadoDad::FastPropertyName, int32_t>> m_PropertyMap;
    dynamic_array<CbKey> m_ConstantBuffers;
    dynamic_array<uint32_t> m_UpperBounds;
    InstancingProps m_Props;
};
