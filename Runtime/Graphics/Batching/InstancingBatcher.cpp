/*
 * Works out from a pass's shader parameters how many instances one draw can take, and fills and
 * draws them batch by batch. BuildFrom gathers the instanced constants, the batch limit and a
 * sorted name table, and the const methods rely on what it left, so it has to run first.
 * RenderInstances puts the values shared by all instances into one sheet, then hands over to
 * CustomRenderInstances, which maps, fills, unmaps and draws for each batch and at the end
 * restores the buffer bindings it resized. Device limits come from one Caps value shared by all
 * batchers.
 */
#include "Runtime/Graphics/Batching/InstancingBatcher.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Mesh/GeometryBuffers.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>

using ZezadoDad::FastPropertyName;

namespace Instancing
{
    namespace
    {
        Caps s_Caps;
        const uint32_t kMaxCBSizeCap = 65536;
    }

    const Caps& GetCaps() { return s_Caps; }
    void ResetCapsForTests() { s_Caps = Caps(); }

    void OnGraphicsCapsChanged(const GraphicsCaps& caps, GfxDeviceRenderer renderer)
    {
        // Clearing the bits first means that each early return below leaves a consistent, smaller
        // set of abilities: none, enabled only, or flexible without a binding mode.
        s_Caps.bits = 0;
        if (!caps.hasInstancing)
            return;
        s_Caps.bits = kCapsEnabled;
        s_Caps.maxCBSize = std::min(caps.maxConstantBufferSize, kMaxCBSizeCap);
        const int r = static_cast<int>(renderer);
        const bool flexibleRenderer = r == 2 || r == 11 || r == 13 || r == 14 || r == 16 || r == 17 || r == 18 || r == 21 || r == 22 || r == 23;
        // Without a known buffer limit, or on another renderer, instancing stays enabled but
        // batches keep to the array sizes the shader declares.
        if (s_Caps.maxCBSize == 0 || !flexibleRenderer)
            return;
        s_Caps.bits |= kCapsFlexible;
        if (r > 22)
            return;
        if (r == 16 || r == 21 || r == 22)
        {
            s_Caps.bits |= kCapsExactBindings;
            return;
        }
        if (r == 11 || r == 17)
        {
            s_Caps.bits |= kCapsAlignedBindings;
            // The capabilities give 0 for "no bound".
            s_Caps.maxFlexibleArrayBatchSize = caps.maxFlexibleArrayBatchSize != 0 ? caps.maxFlexibleArrayBatchSize : 0xFFFFFFFFu;
        }
    }
}

using namespace Instancing;

namespace
{
    bool IsInstancingBuffer(const GpuProgramParameters::ConstantBuffer& cb) { return cb.kind == GpuProgramParameters::ConstantBuffer::kInstancing; }
    const char* NameText(int32_t index)
    {
        const char* text = FastPropertyName(index).GetName();
        return text ? text : "";
    }
    // End of the member within the first array element. For element k, add k times the stride.
    uint32_t MemberEnd(const InstancingProps::Constant& c) { return c.offset + c.ByteSize(); }
    // Uses division, not a bit mask, so any non-zero step works: AlignUp(33, 32) is 64 and
    // AlignUp(64, 32) stays 64.
    uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }
}

InstancingBatcher::InstancingBatcher()
    : m_PropertyMap(kMemTempAlloc)
    , m_ConstantBuffers(kMemTempAlloc)
    , m_UpperBounds(kMemTempAlloc)
{
}

void InstancingBatcher::Reset()
{
    // Starts from what the device can do. BuildFrom may only clear this flag, so one unsuitable
    // buffer settles it for the whole batcher.
    m_Flexible = (GetCaps().bits & kCapsFlexible) != 0;
    m_MaxInstances = kNoLimit;
    m_BuiltinMask = 0;
    m_Material = nullptr;
    m_PropertyMap.clear();
    m_ConstantBuffers.clear();
    m_UpperBounds.clear();
    m_Props.Clear();
}

// A built-in constant is recorded only as a bit in the mask. Any other goes into the name table
// with its shape, which IsInstanceable later compares with the type of the sheet's property.
void InstancingBatcher::RegisterConstant(const InstancingProps::Constant* c)
{
    if (!c)
        return;
    if (c->builtinIndex != kNotBuiltin)
        m_BuiltinMask |= 1u << c->builtinIndex;
    else
        m_PropertyMap.push_back(std::make_pair(c->name, static_cast<int32_t>(c->ShapeOf())));
}

// Runs in two passes over the stages: instanced members first, ordinary values last. That order
// decides which entry survives when a name occurs in both, so the passes must not be swapped or
// merged.
void InstancingBatcher::BuildFrom(const GpuProgramParameters* const* stages, unsigned int stageCount)
{
    Reset();
    for (unsigned int s = 0; s < stageCount; ++s)
    {
        if (!stages[s])
            continue;
        for (const GpuProgramParameters::ConstantBuffer& cb : stages[s]->GetConstantBuffers())
        {
            if (!IsInstancingBuffer(cb))
                continue;
            // One plain value in the buffer rules out the whole buffer, including its structure
            // arrays, before it can get an index or affect the limit.
            if (!cb.valueParams.empty())
            {
                WarningStringMsg("Instancing: CB '%s' has non-struct arrays. Ignoring.", NameText(cb.name));
                continue;
            }
            if (cb.structParams.empty())
                continue;
            // Resizing needs every accepted buffer to hold exactly one structure array, declared
            // with two elements. Any other layout keeps the declared sizes for all buffers.
            if (m_Flexible && !(cb.structParams.size() == 1 && cb.structParams[0].arraySize == 2))
                m_Flexible = false;

            const CbKey key = cb.GetKey();
            size_t bufferIndex = 0;
            // A buffer used by several stages has the same key in each, so it gets one index and
            // is mapped once per batch.
            while (bufferIndex < m_ConstantBuffers.size() && m_ConstantBuffers[bufferIndex] != key)
                ++bufferIndex;
            if (bufferIndex == m_ConstantBuffers.size())
                m_ConstantBuffers.push_back(key);

            for (const GpuProgramParameters::StructParameter& sp : cb.structParams)
            {
                if (sp.arraySize <= 0)
                {
                    WarningStringMsg("Instancing: Ignore non-array property '%s' declared in CB '%s'.", NameText(sp.name), NameText(cb.name));
                    continue;
                }
                // A structure of no size would put every instance on the same bytes.
                if (sp.structSize <= 0)
                {
                    WarningStringMsg("Instancing: Ignore property '%s' of zero stride declared in CB '%s'.", NameText(sp.name), NameText(cb.name));
                    continue;
                }
                // All arrays are indexed by the same instance number, so the shortest one sets the
                // limit: arrays of 500 and 250 elements allow 250.
                m_MaxInstances = std::min(m_MaxInstances, static_cast<uint32_t>(sp.arraySize));
                for (const GpuProgramParameters::StructParameter::Member& m : sp.members)
                    RegisterConstant(m_Props.NewConstant(FastPropertyName(m.name), static_cast<int>(bufferIndex), m.type, m.rows, m.columns, sp.structSize,
                                                         sp.offset + m.index));
            }
        }
    }
    // No usable array was found in any stage. The table is emptied and ordinary values are not
    // added, so FindPropertyType returns -1 for every name.
    if (m_MaxInstances == kNoLimit)
    {
        m_PropertyMap.clear();
        return;
    }
    if (m_BuiltinMask != 0)
        m_Props.FindBuiltinPropsToCombine();
    // The result holds positions in the constant list, so nothing may add or reorder constants
    // after this call.
    FindCBUpperBoundConstants();

    // The declared size of two is dropped here, and the limit becomes what the device and the
    // smallest fit among the buffers allow. With a limit of 65536 bytes, a stride of 128 and an
    // upper bound at offset 64, (65536 - 64) / 128 gives 511 instances.
    if (m_Flexible)
    {
        const Caps& caps = GetCaps();
        m_MaxInstances = caps.maxFlexibleArrayBatchSize;
        const dynamic_array<InstancingProps::Constant>& members = m_Props.GetConstants();
        for (size_t i = 0; i < m_ConstantBuffers.size(); ++i)
        {
            // The upper bounds start out as 0, which would index an empty list.
            if (members.empty())
                break;
            const InstancingProps::Constant& u = members[m_UpperBounds[i]];
            // An upper bound past the buffer limit fits no instance: the batcher refuses to draw.
            const uint32_t fits = u.offset >= caps.maxCBSize ? 0 : (caps.maxCBSize - u.offset) / u.stride;
            m_MaxInstances = std::min(m_MaxInstances, fits);
        }
    }

    for (unsigned int s = 0; s < stageCount; ++s)
    {
        if (!stages[s])
            continue;
        for (const GpuProgramParameters::ValueParameter& v : stages[s]->GetValueParams())
            m_PropertyMap.push_back(std::make_pair(FastPropertyName(v.name), static_cast<int32_t>(kOrdinaryValue)));
        for (const GpuProgramParameters::ConstantBuffer& cb : stages[s]->GetConstantBuffers())
        {
            if (IsInstancingBuffer(cb))
                continue;
            for (const GpuProgramParameters::ValueParameter& v : cb.valueParams)
                m_PropertyMap.push_back(std::make_pair(FastPropertyName(v.name), static_cast<int32_t>(kOrdinaryValue)));
        }
    }
    // Stable, so that the first entry of a name is the one kept below. The
    // batcher is built for every instanced pass applied, every frame, and
    // std::stable_sort takes a temporary buffer from the heap on each call;
    // the map is short, so an insertion sort in place does.
    for (size_t i = 1; i < m_PropertyMap.size(); ++i)
    {
        const std::pair<FastPropertyName, int32_t> entry = m_PropertyMap[i];
        size_t j = i;
        // The strict comparison moves an entry only past greater names, so equal names keep their
        // order of insertion.
        for (; j > 0 && entry.first < m_PropertyMap[j - 1].first; --j)
            m_PropertyMap[j] = m_PropertyMap[j - 1];
        m_PropertyMap[j] = entry;
    }
    // For a name that is both an instanced member and an ordinary value, the instanced entry came
    // first and is kept. FindPropertyType's binary search depends on this sorted table.
    m_PropertyMap.erase(std::unique(m_PropertyMap.begin(), m_PropertyMap.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                        m_PropertyMap.end());
}

// Finds for each buffer the constant whose end lies furthest into the element; that one determines
// how many bytes a batch needs. Constants of one buffer must lie next to each other, because a
// change of bufferIndex starts a new maximum and would discard an earlier one. On equal ends the
// first stays.
void InstancingBatcher::FindCBUpperBoundConstants()
{
    m_UpperBounds.clear();
    m_UpperBounds.resize_initialized(m_ConstantBuffers.size(), 0u);
    const dynamic_array<InstancingProps::Constant>& members = m_Props.GetConstants();
    for (size_t i = 0; i < members.size(); ++i)
    {
        const uint32_t b = members[i].bufferIndex;
        if (i == 0 || members[i - 1].bufferIndex != b)
            m_UpperBounds[b] = static_cast<uint32_t>(i);
        else if (MemberEnd(members[i]) > MemberEnd(members[m_UpperBounds[b]]))
            m_UpperBounds[b] = static_cast<uint32_t>(i);
    }
}

// Gives the shape of an instanced member, kOrdinaryValue for a plain uniform, or -1 if the pass
// does not read the name.
int InstancingBatcher::FindPropertyType(FastPropertyName name) const
{
    auto it = std::lower_bound(m_PropertyMap.begin(), m_PropertyMap.end(), name, [](const auto& e, FastPropertyName n) { return e.first < n; });
    return it != m_PropertyMap.end() && it->first == name ? it->second : -1;
}

// Tells whether every value in the sheet can differ per instance. Textures and arrays cannot, nor
// can a value the pass reads as a plain uniform or with another shape. Names the pass does not
// read do no harm and are passed over.
bool InstancingBatcher::IsInstanceable(const ShaderPropertySheet& sheet) const
{
    if (sheet.GetTypeBegin(kShaderPropertyTexture) != sheet.GetPropertyCount())
        return false;
    for (int type = kShaderPropertyFloat; type <= kShaderPropertyMatrix; ++type)
    {
        for (int i = sheet.GetTypeBegin(type); i < sheet.GetTypeEnd(type); ++i)
        {
            // An array size of 0 marks a single value, so 0 and 1 are both accepted.
            if (std::max(1u, ShaderPropertySheet::GetDescArraySize(sheet.GetDesc(i))) != 1)
                return false;
            const int found = FindPropertyType(sheet.GetName(i));
            if (found < 0)
                continue;
            if (found == kOrdinaryValue || found != type)
                return false;
        }
    }
    return true;
}

// Lays out the records of one instance: record 0 is always present, then 7 for light probes, 1 for
// occlusion and 2 for lightmaps, each group only if the pass reads it. With all of them an
// instance takes 11 records, with probes at 1, occlusion at 8 and lightmaps at 9, so 100 records
// hold 9 instances. A returned index of 0 means the group is absent.
uint32_t InstancingBatcher::GetBatchedInstanceCount(uint32_t recordCount, uint32_t* recordsPerInstance, uint32_t* lightProbeIndex, uint32_t* occlusionIndex,
                                                    uint32_t* lightmapIndex) const
{
    uint32_t count = 1, probe = 0, occlusion = 0, lightmap = 0;
    if (m_BuiltinMask & 0x7F0u)
    {
        probe = 1;
        count = 8;
    }
    if (m_BuiltinMask & (1u << kRowProbesOcclusion))
        occlusion = count++;
    // Both lightmap records are reserved even if the pass reads only one of the two rows.
    if (m_BuiltinMask & ((1u << kRowLightmapST) | (1u << kRowDynamicLightmapST)))
    {
        lightmap = count;
        count += 2;
    }
    if (recordsPerInstance)
        *recordsPerInstance = count;
    if (lightProbeIndex)
        *lightProbeIndex = probe;
    if (occlusionIndex)
        *occlusionIndex = occlusion;
    if (lightmapIndex)
        *lightmapIndex = lightmap;
    return recordCount / count;
}

// On entry keys holds the bindings now in effect, on return those of this batch, so the caller
// must pass the same array from batch to batch. The number of instances must not exceed
// m_MaxInstances.
void InstancingBatcher::MapConstantBuffers(GfxDevice& device, void** pointers, CbKey* keys, size_t* sizes, uint32_t n) const
{
    const size_t count = m_ConstantBuffers.size();
    // With n at 0, the n - 1 below would wrap around.
    if (count == 0 || n == 0)
        return;
    // The device needs both old and new keys to change the bindings, and the loop below overwrites
    // the old ones.
    dynamic_array<CbKey> previous(kMemTempAlloc);
    previous.assign(keys, keys + count);
    const uint32_t bits = GetCaps().bits;
    uint32_t c = n;
    if (m_Flexible && (bits & kCapsAlignedBindings))
        c = std::min(m_MaxInstances, AlignUp(n, 32));
    const dynamic_array<InstancingProps::Constant>& members = m_Props.GetConstants();
    for (size_t i = 0; i < count; ++i)
    {
        const InstancingProps::Constant& u = members[m_UpperBounds[i]];
        // The last instance counts only up to its furthest member, not a full stride. For 40
        // instances, stride 128 and a furthest end of 64, this is 39 * 128 + 64 = 5056 bytes.
        sizes[i] = static_cast<size_t>(n - 1) * u.stride + MemberEnd(u);
        if (m_Flexible)
        {
            // Only the bound size is rounded; the mapped size stays as computed. In the example,
            // exact bindings use 5056 bytes. Aligned ones first raise 40 instances to 64, if the
            // limit allows, giving 8128 bytes and then 8192.
            const uint32_t size = (bits & kCapsExactBindings) ? static_cast<uint32_t>(sizes[i]) : AlignUp((c - 1) * u.stride + MemberEnd(u), 2048);
            keys[i] = MakeCbKey(GetCbKeyNameIndex(keys[i]), size);
        }
    }
    if (m_Flexible)
        device.AdjustInstancingConstantBufferBindings(previous.data(), keys, count, c);
    device.MapConstantBuffers(pointers, keys, sizes, count);
}

// Starts a new draw when the mesh changes or the buffers are full. After a mesh change the next
// draw goes on in the same buffers at a higher offset; after a full batch it restarts at 0. With a
// limit of 4 and meshes A A B B B B, the draws are instances 0-1 at offset 0, 2-3 at offset 2 and
// 4-5 at offset 0.
void InstancingBatcher::SplitDrawCalls(const std::pair<int32_t, int32_t>* meshKeys, uint32_t instanceCount, dynamic_array<DrawCall>& out) const
{
    out.clear();
    if (instanceCount == 0 || m_MaxInstances == 0)
        return;
    DrawCall current = {0, 0, 0, true};
    for (uint32_t i = 1; i < instanceCount; ++i)
    {
        const bool meshChanged = meshKeys[i] != meshKeys[i - 1];
        // Equality is enough: the sum grows by one per step, and a new draw always starts below
        // the limit.
        const bool full = (i - current.first) + current.offset == m_MaxInstances;
        if (meshChanged || full)
        {
            current.count = i - current.first;
            out.push_back(current);
            const uint32_t offset = full ? 0 : current.offset + current.count;
            current = {i, 0, offset, meshChanged};
        }
    }
    current.count = instanceCount - current.first;
    out.push_back(current);
}

// Takes the keys of the last batch and returns to the declared ones. Without flexible sizes the
// keys never changed, so there is nothing to undo.
void InstancingBatcher::RestoreBindings(GfxDevice& device, const CbKey* keys) const
{
    if (m_Flexible && !m_ConstantBuffers.empty())
        device.AdjustInstancingConstantBufferBindings(keys, m_ConstantBuffers.data(), m_ConstantBuffers.size(), 0);
}

bool InstancingBatcher::CustomRenderInstances(GfxDevice& device, uint32_t count, FillFunction fill, DrawFunction draw, void* user) const
{
    if (m_MaxInstances == 0)
    {
        ErrorString("Instancing: the pass's instancing buffers fit no instance in a batch. Nothing is drawn.");
        return false;
    }
    const size_t cbCount = m_ConstantBuffers.size();
    dynamic_array<CbKey> keys(m_ConstantBuffers);
    dynamic_array<void*> pointers(cbCount, nullptr, kMemTempAlloc);
    dynamic_array<size_t> sizes(cbCount, size_t(0), kMemTempAlloc);
    for (uint32_t first = 0; first < count; first += m_MaxInstances)
    {
        const uint32_t n = std::min(count - first, m_MaxInstances);
        MapConstantBuffers(device, pointers.data(), keys.data(), sizes.data(), n);
        // Each batch starts with an empty fence. A fill that leaves work to a job must store that
        // job's fence here, since it is passed on when the buffers are unmapped.
        JobFence fence = JobFence();
        fill(first, n, fence, pointers.data(), *this, user);
        if (cbCount)
            device.UnmapConstantBuffers(fence, pointers.data(), keys.data(), sizes.data(), cbCount);
        draw(first, n, device, user);
        // Stops before the addition in the loop header can wrap. With a limit of 3000000000 and a
        // count of 4000000000, the step after the second batch would wrap to about 1.7 billion and
        // draw again.
        if (count - first <= m_MaxInstances)
            break;
    }
    RestoreBindings(device, keys.data());
    return true;
}

namespace
{
    // Borrows pointers to RenderInstances' own arguments, so it is valid only during that call.
    struct SheetDrawUser
    {
        const Instancing::DrawAPIArgs* args;
        const InstancingBatcher::MeshDraw* mesh;
    };

    void FillFromSheet(uint32_t first, uint32_t count, JobFence& fence, void* const* pointers, const InstancingBatcher& batcher, void* user)
    {
        const SheetDrawUser& u = *static_cast<const SheetDrawUser*>(user);
        if (InstancingBatcher::FillsOnRenderingThread())
            batcher.GetProps().FillDrawAPI(pointers, first, count, batcher.GetMaterialProperties(), *u.args);
        else
            batcher.FillInstanceBufferWithJob(fence, pointers, first, count, *u.args);
    }

    // The first instance is not needed here, because each batch's data is written from the start
    // of its own mapping. The range is copied so that the caller's mesh stays unchanged.
    void DrawFromSheet(uint32_t, uint32_t count, GfxDevice& device, void* user)
    {
        const SheetDrawUser& u = *static_cast<const SheetDrawUser*>(user);
        DrawBuffersRange range = u.mesh->range;
        range.instanceCount = count;
        const MeshBuffers& b = *u.mesh->buffers;
        device.DrawBuffers(b.indexBuffer, 0, b.vertexBuffers, nullptr, b.vertexBufferCount, &range, 1, u.mesh->declaration);
    }
}

bool InstancingBatcher::RenderInstances(GfxDevice& device, const ShaderPropertySheet& block, const Instancing::DrawAPIArgs& args, const MeshDraw& mesh,
                                        uint32_t instanceCount) const
{
    if (!mesh.buffers)
        return false;
    // The values the pass reads as plain uniforms, every texture and buffer of
    // the block, and the base instance: one copied sheet for all batches.
    ShaderPropertySheet* local = ShaderPropertySheet::Create(kMemTempAlloc);
    local->SetFloat(FastPropertyName("zelto_BaseInstanceID"), 0.0f, 0);
    for (int type = kShaderPropertyFloat; type <= kShaderPropertyMatrix; ++type)
    {
        for (int i = block.GetTypeBegin(type); i < block.GetTypeEnd(type); ++i)
        {
            // Instanced members reach the shader through the fill function, and names the pass
            // does not read are left out.
            if (FindPropertyType(block.GetName(i)) != kOrdinaryValue)
                continue;
            const uint32_t desc = block.GetDesc(i);
            local->SetArrayProperty(block.GetName(i), type, block.GetValueAt<uint8_t>(ShaderPropertySheet::GetDescOffset(desc)),
                                    std::max(1u, ShaderPropertySheet::GetDescArraySize(desc)));
        }
    }
    for (int i = block.GetTypeBegin(kShaderPropertyTexture); i < block.GetTypeEnd(kShaderPropertyTexture); ++i)
    {
        const uint32_t desc = block.GetDesc(i);
        if (!ShaderPropertySheet::IsTextureAux(desc))
            local->SetTextureProperty(block.GetName(i), *block.GetValueAt<ShaderPropertySheet::TextureProperty>(ShaderPropertySheet::GetDescOffset(desc)));
    }
    // Set once ahead of the first batch, since these values are the same for all of them.
    device.SetShaderPropertiesCopied(*local);
    local->Release();

    SheetDrawUser user = {&args, &mesh};
    return CustomRenderInstances(device, instanceCount, FillFromSheet, DrawFromSheet, &user);
}
