// Instanced drawing of render-loop runs: the per-instance fill from render
// nodes and their records, the run's split into batches and draw calls, fill
// jobs, the warm-up binding and the instancing keywords.
#include "Runtime/Graphics/Batching/InstancingBatcher.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/Batching/BatchRenderNodes.h"
#include "Runtime/Graphics/Batching/InstancingFillHelpers.h"
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

using ZezadoDad::FastPropertyName;
using namespace Instancing;
using namespace Instancing::Fill;

namespace
{
    // Fallback source for plain members that neither an instance sheet nor the material provides.
    // FillRenderLoop copies at most 16 floats from it.
    const float kZeros[32] = {};
    // 1 / 65535 as the float the LOD fade is scaled by (0x37800080).
    float FadeScale()
    {
        // Built from its bit pattern so the product is exact at the top: 65535 times this float
        // rounds to 1.0f.
        const uint32_t bits = 0x37800080u;
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }

    // The cast widens the index before the multiplication, so a long run with many records per
    // instance does not wrap at 32 bits. The returned reference is the instance's first record,
    // and the light-probe, occlusion and lightmap indices in args count from it.
    const BatchInstanceRecord& InstanceRecord(const RenderLoopArgs& args, uint32_t i) { return args.records[size_t(i) * args.recordsPerInstance]; }
    const BatchRenderNode& NodeOf(const RenderLoopArgs& args, uint32_t i) { return args.queue->GetNode(InstanceRecord(args, i).instance.nodeIndex); }

    // Fills the floats of a built-in value for instance i; false when the
    // row and component count have no render-loop source.
    bool BuiltinValues(int row, uint32_t components, bool combined, const RenderLoopArgs& args, uint32_t i, float* out)
    {
        // The node gives layer mask, LOD fade and sprite values, while the probe cases read the
        // records. Whether a case succeeds depends on row, component count and combining, never on
        // the instance, so a member fails for every instance or for none.
        const BatchRenderNode& node = NodeOf(args, i);
        const BatchInstanceRecord* records = &InstanceRecord(args, i);
        switch (row)
        {
            case kRowRenderingLayer:
                if (components != 1)
                    return false;
                std::memcpy(out, &node.renderingLayerMask, 4);
                return true;
            case kRowLODFade:
            {
                if (components != 2)
                    return false;
                const float k = FadeScale();
                const float sign = node.lodFadeMode == 3 ? -1.0f : 1.0f;
                out[0] = sign * (float(node.lodFade) * k);
                // The second component keeps the top four bits of the fade, giving 16 coarse
                // steps. A lodFade of 0x8FFF gives about 0.5625 in out[0] and, masked to 0x8000,
                // about 0.5 here. Both components carry the same sign.
                out[1] = sign * (float(node.lodFade & 0xF000u) * k);
                return true;
            }
            case kRowSpriteFlip:
            case kRowSpriteColor:
            {
                // A flip flag of 0 maps to 1 and a flag of 1 to -1. Nodes that are not sprites get
                // the neutral values, no flip and white, so a shader that multiplies by them is
                // unaffected.
                const float flip[2] = {node.isSprite ? 1.0f - 2.0f * float(node.spriteFlipX) : 1.0f, node.isSprite ? 1.0f - 2.0f * float(node.spriteFlipY) : 1.0f};
                const ColorRGBAf c = node.isSprite ? node.spriteColor : ColorRGBAf(1, 1, 1, 1);
                const float color[4] = {c.r, c.g, c.b, c.a};
                // The combined group is written from its first row as six floats, flip x and y and
                // then the colour. The two separate forms below apply only when the rows were not
                // combined.
                if (row == kRowSpriteFlip && combined && components == 6)
                {
                    std::memcpy(out, flip, 8);
                    std::memcpy(out + 2, color, 16);
                    return true;
                }
                if (!combined && row == kRowSpriteFlip && components == 2)
                {
                    std::memcpy(out, flip, 8);
                    return true;
                }
                if (!combined && row == kRowSpriteColor && components == 4)
                {
                    std::memcpy(out, color, 16);
                    return true;
                }
                return false;
            }
            case kRowSHAr:
            case kRowSHAg:
            case kRowSHAb:
            case kRowSHBr:
            case kRowSHBg:
            case kRowSHBb:
            case kRowSHC:
            {
                // A combined group is named by its first row: kRowSHAr covers three rows (12
                // floats) and kRowSHBr covers four (16 floats). A row on its own is one vector of
                // 4.
                const uint32_t expected = combined ? (row == kRowSHAr ? 12u : 16u) : 4u;
                if (components != expected)
                    return false;
                // The seven probe vectors lie in row order, one per record, so a row's distance
                // from kRowSHAr is its record offset. A combined kRowSHBr starts at offset 3 and
                // its 64 bytes run through offsets 3 to 6, which works because the records are
                // contiguous and 16 bytes each.
                const BatchInstanceRecord* probe = records + args.lightProbeIndex + (row - kRowSHAr);
                std::memcpy(out, probe, components * 4);
                return true;
            }
            case kRowProbesOcclusion:
                if (components != 4)
                    return false;
                std::memcpy(out, records + args.occlusionIndex, 16);
                return true;
            default:
                return false;
        }
    }

    // Built-ins only the 32-bit float writers have: lightmap vectors and the
    // object matrices.
    bool FloatOnlyBuiltinValues(int row, uint32_t components, bool combined, const RenderLoopArgs& args, uint32_t i, float* out)
    {
        const BatchInstanceRecord* records = &InstanceRecord(args, i);
        if (row == kRowLightmapST || row == kRowDynamicLightmapST)
        {
            if (components != (combined ? 8u : 4u))
                return false;
            // Both lightmap vectors sit in neighbouring records, so the combined form reads 32
            // bytes across the two, and the dynamic one alone starts one record later.
            std::memcpy(out, records + args.lightmapIndex + (row - kRowLightmapST), components * 4);
            return true;
        }
        if (row == kRowObjectToWorld || row == kRowWorldToObject)
        {
            if (components != (combined ? 32u : 16u))
                return false;
            const float* m = NodeOf(args, i).worldMatrix.GetPtr();
            // The write position moves on by 16 floats only after the object-to-world matrix was
            // written. Combined output is therefore the matrix followed by its inverse, while a
            // lone world-to-object member starts at out[0].
            float* w = out;
            if (combined || row == kRowObjectToWorld)
            {
                std::memcpy(w, m, 64);
                w += 16;
            }
            if (combined || row == kRowWorldToObject)
            {
                // A matrix that cannot be inverted, such as one with a zero scale, yields an
                // all-zero inverse, so the slot never keeps leftover stack values.
                if (!InvertMatrix4x4_General3D(m, w))
                    std::memset(w, 0, 64);
            }
            return true;
        }
        return false;
    }

    // The value of a plain member for one instance sheet: found at `index`
    // of the sheet (checked, looked up again when the layout differs).
    const float* SheetValue(const ShaderPropertySheet* sheet, int index, FastPropertyName name, int type)
    {
        if (!sheet)
            return nullptr;
        // The index was found in the sheet that opened the run, so it is only a hint for this one.
        // The range test must come first because GetName is then called with that index; a wrong
        // name or type range leads to a fresh lookup.
        if (index < 0 || index >= sheet->GetPropertyCount() || sheet->GetName(index) != name || index < sheet->GetTypeBegin(type) ||
            index >= sheet->GetTypeEnd(type))
            index = sheet->FindPropertyIndex(name, type);
        if (index < 0)
            return nullptr;
        return sheet->GetValueAt<float>(ShaderPropertySheet::GetDescOffset(sheet->GetDesc(index)));
    }
}

void Instancing::SetKeyword(ShaderKeywordSet& keywords, Keyword kind)
{
    // Both keywords are cleared first, so at most one of the two is on afterwards. Any other kind
    // leaves both off.
    keywords.Disable(keywords::kInstancingOn);
    keywords.Disable(keywords::kProceduralInstancingOn);
    if (kind == kKeywordInstancing)
        keywords.Enable(keywords::kInstancingOn);
    else if (kind == kKeywordProceduralInstancing)
        keywords.Enable(keywords::kProceduralInstancingOn);
}

void InstancingProps::FillRenderLoop(void* const* buffers, uint32_t first, uint32_t count, const ShaderPropertySheet* material, const RenderLoopArgs& args) const
{
    if (count == 0 || args.records == nullptr || args.queue == nullptr || args.recordsPerInstance == 0)
        return;
    const size_t n = m_Constants.size();
    // ResolveFillMember takes ci by reference and leaves it on the last row it combined, so the
    // increment moves past the whole group. A three-row group found at 4 leaves ci at 6, and the
    // next pass looks at 7.
    for (size_t ci = 0; ci < n; ++ci)
    {
        FillMember m;
        if (!ResolveFillMember(ci, args.noCombineMask, buffers, m))
            continue;
        const Constant& c = *m.constant;
        const uint32_t components = m.components;
        const int row = m.row;
        const bool combined = m.combined;
        uint8_t* dst = m.dst;
        const uint8_t dataType = m.dataType;
        const char* name = m.name;

        if (row >= 0)
        {
            float values[32];
            // Integer built-ins have no writer and go straight to the warning. For the other types
            // an unsupported member already fails at slot 0, so nothing of it is written. The
            // float-only sources are tried just for 32-bit floats, so a half-precision matrix or
            // lightmap member ends in the warning as well.
            bool handled = dataType != kDataInt;
            for (uint32_t slot = 0; slot < count && handled; ++slot)
            {
                const uint32_t i = first + slot;
                handled = BuiltinValues(row, components, combined, args, i, values) ||
                          (dataType == kDataFloat && FloatOnlyBuiltinValues(row, components, combined, args, i, values));
                if (handled)
                    WriteValues(dst + slot * c.stride, dataType, values, components);
            }
            if (!handled)
                WarningStringMsg("Instancing: Unhandled property '%s'. Values are undefined.", name);
            continue;
        }
        // The scratch array for plain members holds 16 floats, so a 32-component member has to be
        // turned away before the loop.
        if (components == 32)
        {
            WarningStringMsg("Instancing: Unhandled property '%s'. Values are undefined.", name);
            continue;
        }

        // Plain members: runs of instances whose sheets share one hash share one lookup.
        const int type = SheetTypeOf(c.ShapeOf());
        // Copies no more than one sheet element holds. Components beyond that stay zero, because
        // the scratch array is cleared for each instance.
        const uint32_t take = std::min(components, ElementFloats(type));
        const ArrayView shared = FindArray(material, c.name, type);
        uint32_t slot = 0;
        while (slot < count)
        {
            const BatchInstanceRecord& record = InstanceRecord(args, first + slot);
            uint64_t runHash = 0;
            const ShaderPropertySheet* sheet = GetInstanceProperties(args.queue->GetNode(record.instance.nodeIndex), record.instance.subMeshIndex, runHash);
            // One lookup serves the whole run. If the first sheet lacks the member, common is set
            // and the later sheets of the run are not searched, so an equal hash has to mean an
            // equal property layout. Values may still differ, which is why each instance reads its
            // own sheet when the member is found.
            const int found = sheet ? sheet->FindPropertyIndex(c.name, type) : -1;
            const float* common = found >= 0 ? nullptr : (shared.data ? shared.data : kZeros);
            uint32_t end = slot;
            do
            {
                const BatchInstanceRecord& r = InstanceRecord(args, first + end);
                uint64_t hash = 0;
                const ShaderPropertySheet* own = GetInstanceProperties(args.queue->GetNode(r.instance.nodeIndex), r.instance.subMeshIndex, hash);
                // The first instance of a run is accepted without comparing hashes, so each run
                // advances by at least one slot. Hashes A, A, B give the runs 0..1 and 2.
                if (end != slot && hash != runHash)
                    break;
                float values[16] = {};
                const float* src = common;
                if (src == nullptr)
                {
                    src = SheetValue(own, found, c.name, type);
                    // The material's value comes from the start of its array and is the same for
                    // each instance; zeros are the last resort.
                    if (src == nullptr)
                        src = shared.data ? shared.data : kZeros;
                }
                std::memcpy(values, src, take * 4);
                WriteValues(dst + end * c.stride, dataType, values, components);
                ++end;
            } while (end < count);
            slot = end;
        }
    }
}

bool InstancingBatcher::FillsOnRenderingThread()
{
    // Graphics jobs of the native modes may not schedule further jobs here.
    return g_GfxThreadingMode == kGfxThreadingModeLegacyJobs || g_GfxThreadingMode == kGfxThreadingModeNativeJobs ||
           g_GfxThreadingMode == kGfxThreadingModeNativeJobsWithoutRenderThread;
}

namespace
{
    // What a fill job owns: copies of the members, pointers and arguments,
    // and references on the material and property block.
    struct InstanceBufferJobData
    {
        // The render-loop arguments still point at the caller's node queue, which is not copied,
        // and the pointers lead into mapped buffers. Both must outlive the job, which is why
        // RenderInstances hands the fence to the queue and to the unmap call.
        InstancingProps props;
        ShaderPropertySheet* material = nullptr;
        dynamic_array<void*> pointers{kMemTempJobAlloc};
        dynamic_array<BatchInstanceRecord> records{kMemTempJobAlloc};
        RenderLoopArgs renderLoop;
        DrawAPIArgs drawAPI;
        bool isDrawAPI = false;
        uint32_t first = 0;
        uint32_t count = 0;
    };

    void InstanceBufferJob(void* user)
    {
        InstanceBufferJobData* job = static_cast<InstanceBufferJobData*>(user);
        if (job->isDrawAPI)
            job->props.FillDrawAPI(job->pointers.data(), job->first, job->count, job->material, job->drawAPI);
        else
            job->props.FillRenderLoop(job->pointers.data(), job->first, job->count, job->material, job->renderLoop);
        // The material is released only after the fill has read it. Deleting the job then destroys
        // its DrawAPIArgs, which drops the reference on the property block.
        if (job->material)
            job->material->Release();
        ZELTO_DELETE(job, kMemTempJobAlloc);
    }

    InstanceBufferJobData* MakeJobData(const InstancingProps& props, const ShaderPropertySheet* material, void* const* pointers, size_t bufferCount)
    {
        InstanceBufferJobData* job = ZELTO_NEW(InstanceBufferJobData, kMemTempJobAlloc)();
        job->props.CopyFrom(props);
        // The cast is needed because counting references changes the sheet; the fill itself takes
        // it as const.
        job->material = const_cast<ShaderPropertySheet*>(material);
        if (job->material)
            job->material->AddRef();
        // Copies the pointer values, since RenderInstances reuses its own array for the next batch
        // while this job may still be pending.
        job->pointers.assign(pointers, pointers + bufferCount);
        return job;
    }
}

void InstancingBatcher::FillInstanceBufferWithJob(JobFence& fence, void* const* pointers, uint32_t first, uint32_t count, const RenderLoopArgs& args) const
{
    // Without a job queue the fill runs at once and the fence is left untouched, so a caller that
    // passed a null fence can tell there is nothing to wait for.
    if (GetJobQueue() == nullptr)
    {
        m_Props.FillRenderLoop(pointers, first, count, m_Material, args);
        return;
    }
    InstanceBufferJobData* job = MakeJobData(m_Props, m_Material, pointers, m_ConstantBuffers.size());
    // Only this batch's records are copied, so the job counts from 0. With first 500, count 100
    // and 11 records per instance, records 5500 to 6599 become the job's instances 0 to 99.
    const BatchInstanceRecord* from = args.records + size_t(first) * args.recordsPerInstance;
    job->records.assign(from, from + size_t(count) * args.recordsPerInstance);
    job->renderLoop = args;
    // Must follow the assignment of args, which would otherwise leave the job reading the caller's
    // records.
    job->renderLoop.records = job->records.data();
    job->first = 0;
    job->count = count;
    ScheduleJobInternal(fence, InstanceBufferJob, job, 0);
}

void InstancingBatcher::FillInstanceBufferWithJob(JobFence& fence, void* const* pointers, uint32_t first, uint32_t count, const DrawAPIArgs& args) const
{
    if (GetJobQueue() == nullptr)
    {
        m_Props.FillDrawAPI(pointers, first, count, m_Material, args);
        return;
    }
    InstanceBufferJobData* job = MakeJobData(m_Props, m_Material, pointers, m_ConstantBuffers.size());
    job->drawAPI = args;
    job->isDrawAPI = true;
    // Unlike the render-loop overload, the property block is shared whole rather than sliced, so
    // the job keeps the original first index.
    job->first = first;
    job->count = count;
    ScheduleJobInternal(fence, InstanceBufferJob, job, 0);
}

bool InstancingBatcher::RenderInstances(GfxDevice& device, const BatchRenderNodeQueue& queue, const BatchInstanceRecord* records, uint32_t recordCount,
                                        VertexInputMasks masks, MeshExtractor extractor) const
{
    if (records == nullptr || extractor == nullptr)
        return false;
    if (m_MaxInstances == 0)
    {
        ErrorString("Instancing: the pass's instancing buffers fit no instance in a batch. Nothing is drawn.");
        return false;
    }
    RenderLoopArgs args;
    args.records = records;
    args.queue = &queue;
    // Also fills in the record layout in args. NodeOf and InstanceRecord depend on
    // recordsPerInstance, so they may be used only from here on.
    const uint32_t total = GetBatchedInstanceCount(recordCount, &args.recordsPerInstance, &args.lightProbeIndex, &args.occlusionIndex, &args.lightmapIndex);
    if (total == 0)
        return false;

    const BatchRenderNode& firstNode = NodeOf(args, 0);
    // When the pass has neither object matrix in its buffers, the device gets the first node's
    // matrix for the whole run. Otherwise only the facing is set, again from the first node, so
    // the nodes of a run need to agree on odd negative scale.
    if (!(m_BuiltinMask & ((1u << kRowObjectToWorld) | (1u << kRowWorldToObject))))
        device.SetWorldMatrixAndType(firstNode.worldMatrix, firstNode.transformType);
    else
        device.SetBackfaceMode((firstNode.transformType & kBatchTransformOddNegativeScale) != 0);

    // Mesh keys: a new key wherever the mesh or the sub-mesh changes.
    dynamic_array<std::pair<int32_t, int32_t>> keys(kMemTempAlloc);
    keys.resize_uninitialized(total);
    int32_t meshKey = 0;
    for (uint32_t i = 0; i < total; ++i)
    {
        // Compares neighbours only, so a mesh that returns later gets a new key: mesh IDs 7, 7, 9,
        // 7 give keys 0, 0, 1, 2.
        if (i > 0 && NodeOf(args, i).meshData.meshID != NodeOf(args, i - 1).meshData.meshID)
            ++meshKey;
        keys[i] = std::make_pair(meshKey, InstanceRecord(args, i).instance.subMeshIndex);
    }
    dynamic_array<DrawCall> calls(kMemTempAlloc);
    SplitDrawCalls(keys.data(), total, calls);

    ShaderPropertySheet* local = ShaderPropertySheet::Create(kMemTempAlloc);
    const FastPropertyName baseInstanceName("zelto_BaseInstanceID");
    local->SetFloat(baseInstanceName, 0.0f, 0);
    const size_t cbCount = m_ConstantBuffers.size();
    dynamic_array<CbKey> cbKeys(m_ConstantBuffers);
    dynamic_array<void*> pointers(cbCount, nullptr, kMemTempAlloc);
    dynamic_array<size_t> sizes(cbCount, size_t(0), kMemTempAlloc);
    const bool fillHere = FillsOnRenderingThread();

    VertexDeclaration* declaration = nullptr;
    MeshBuffers buffers;
    DrawBuffersRange range;
    for (const DrawCall& call : calls)
    {
        // Offset 0 marks the first call of a batch. The buffers are filled once for the whole
        // batch, and its later calls reuse them with a larger base instance. With a limit of 500
        // and 1200 instances, the batch starting at 1000 fills 200 slots.
        if (call.offset == 0 && cbCount != 0)
        {
            const uint32_t n = std::min(m_MaxInstances, total - call.first);
            MapConstantBuffers(device, pointers.data(), cbKeys.data(), sizes.data(), n);
            JobFence fence = JobFence();
            if (fillHere)
                m_Props.FillRenderLoop(pointers.data(), call.first, n, m_Material, args);
            else
            {
                FillInstanceBufferWithJob(fence, pointers.data(), call.first, n, args);
                // The fence stays null when the fill ran immediately. Otherwise the queue must
                // know about the job, because the job reads nodes from it.
                if (!fence.IsNull())
                    queue.AddDependentJob(fence);
            }
            device.UnmapConstantBuffers(fence, pointers.data(), cbKeys.data(), sizes.data(), cbCount);
        }
        // Declaration, buffers and range carry over to calls that need no setup. A failed
        // extraction clears the declaration, so calls are skipped until a later setup succeeds.
        // The fill comes before this step because other calls of the same batch may still draw.
        if (call.needsMeshSetup)
        {
            const BatchRenderNode& node = NodeOf(args, call.first);
            int unused = 0;
            if (!extractor(&node.meshData, masks, InstanceRecord(args, call.first).instance.subMeshIndex, declaration, buffers, range, unused))
                declaration = nullptr;
        }
        if (declaration == nullptr)
            continue;
        // The half keeps the float clear of a whole-number boundary: offset 3 is stored as 3.5,
        // which truncates to 3 even with a small rounding error.
        local->SetFloat(baseInstanceName, float(call.offset) + 0.5f, 0);
        device.SetShaderPropertiesCopied(*local);
        // Works on a copy so the extracted range stays unchanged for later calls that share the
        // mesh.
        DrawBuffersRange drawRange = range;
        drawRange.instanceCount = call.count;
        drawRange.reserved = call.offset; // the base instance
        device.DrawBuffers(buffers.indexBuffer, 0, buffers.vertexBuffers, nullptr, buffers.vertexBufferCount, &drawRange, 1, declaration);
    }
    local->Release();
    RestoreBindings(device, cbKeys.data());
    return true;
}

bool InstancingBatcher::SetupForShaderWarmup(GfxDevice& device) const
{
    // The buffers are mapped for m_MaxInstances instances below, so a pass without a limit, or one
    // that fits none, cannot be set up here.
    if (!m_Flexible || m_MaxInstances == 0 || m_MaxInstances == kNoLimit || m_ConstantBuffers.empty())
        return false;
    const size_t cbCount = m_ConstantBuffers.size();
    dynamic_array<CbKey> cbKeys(m_ConstantBuffers);
    dynamic_array<void*> pointers(cbCount, nullptr, kMemTempAlloc);
    dynamic_array<size_t> sizes(cbCount, size_t(0), kMemTempAlloc);
    MapConstantBuffers(device, pointers.data(), cbKeys.data(), sizes.data(), m_MaxInstances);
    ShaderPropertySheet* empty = ShaderPropertySheet::Create(kMemTempAlloc);
    DrawAPIArgs args;
    args.properties = empty;
    // The field is assigned directly, which takes no reference, so one is added for the destructor
    // of args to drop. The Release further down gives up the one from Create.
    empty->AddRef();
    // Only slot 0 is filled, from an empty property block, although the buffers are mapped for the
    // full batch size. The fill is finished when this returns, so the unmap gets a null fence.
    m_Props.FillDrawAPI(pointers.data(), 0, 1, m_Material, args);
    empty->Release();
    JobFence fence = JobFence();
    device.UnmapConstantBuffers(fence, pointers.data(), cbKeys.data(), sizes.data(), cbCount);
    return true;
}
