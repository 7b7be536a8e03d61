/*
 * Turns serialized shader variants into SubProgram objects and compiles each one on the graphics
 * device when it is first needed. Creation filters a record by hardware tier, device requirements
 * and program type, loads its code from the owner's blob when it has a blob index, and fills a
 * GpuProgramParameters with its buffers, textures and other bindings. A null result means that the
 * variant cannot be used on this device. The GPU program comes later through EnsureCompiled, which
 * may run on several threads: m_CompileLock guards the members and m_Compiled publishes the
 * result. Publishing or destroying a GPU program also invalidates the remembered program choices,
 * so that no draw repeats a stale one.
 */
#include "Runtime/Shaders/ShaderSubProgram.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramBlob.h"
#include "Runtime/Shaders/IntShaderTree.h"
#include "Runtime/Shaders/ProgramChoiceCache.h"
#include "Runtime/Shaders/PropertyNamesSet.h"
#include "Runtime/Shaders/SerializedSubProgram.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace
{
    // Gives the messages a printable name in every case: a null shader, a null name and an empty
    // name all yield the placeholder, so the result can go straight to a %s.
    const char* ShaderNameOf(const Shader* shader)
    {
        if (shader == nullptr)
            return "<unknown shader>";
        const char* name = shader->GetName();
        return name != nullptr && name[0] != 0 ? name : "<unknown shader>";
    }

    GfxDevice* CurrentDevice() { return IsGfxDevice() ? GetGfxDevice() : nullptr; }

    bool IsNullRenderer()
    {
        // Having no device counts as the null renderer. CreateFromSerializedSubProgram uses this
        // to stay quiet about absent blob data when nothing will be drawn.
        GfxDevice* device = CurrentDevice();
        return device == nullptr || device->GetRenderer() == kGfxRendererNull;
    }

    // "Once per distinct text" warnings about parameter limits.
    void WarnOnce(const core::string& text, int instanceID)
    {
        // The set is shared by all shaders and threads for the life of the process. The lock
        // covers only the insertion and is released before logging. As the text alone is the key,
        // a repeat with another instanceID is dropped too.
        static std::mutex s_Mutex;
        static std::set<std::string> s_Seen;
        {
            std::lock_guard<std::mutex> lock(s_Mutex);
            if (!s_Seen.insert(std::string(text.c_str())).second)
                return;
        }
        DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, instanceID, "%s", text.c_str());
    }

    // Built-in constant buffers a shader declares with a fixed size.
    struct FixedBuffer
    {
        const char* name;
        int32_t size;
    };
    // Sizes are in bytes and are compared with the size after rounding up to 16, so a declared
    // 1080 still matches 1088.
    const FixedBuffer kFixedBuffers[] = {
        { "ZeltoStereoGlobals", 1088 },
        { "ZeltoStereoEyeIndex", 16 },
        { "ZeltoStereoEyeIndices", 32 },
        { "ZeltoDrawCallInfo", 16 },
    };

    bool RendererHasFixedBuffers(GfxDeviceRenderer r) { return r == kGfxRendererD3D11 || r == kGfxRendererPS4 || r == kGfxRendererMetal; }

    // Adds one group of values at the level the two indices select: both -1 for values outside a
    // buffer, cbIndex alone for a buffer's own values, both set for the members of a struct inside
    // a buffer.
    void AddValueParams(GpuProgramParameters& params, const dynamic_array<ZezadoDad::SerializedSubProgram::MatrixParameter>& matrices,
        const dynamic_array<ZezadoDad::SerializedSubProgram::VectorParameter>& vectors, int cbIndex, int structIndex, PropertyNamesSet* names)
    {
        params.ReserveValues(cbIndex, int(matrices.size() + vectors.size()));
        for (const auto& v : vectors)
            params.AddVectorParam(v.m_Name.c_str(), v.m_Index, v.m_ArraySize, ShaderParamType(v.m_Type), v.m_Dim, cbIndex, structIndex, names);
        for (const auto& m : matrices)
            params.AddMatrixParam(m.m_Name.c_str(), m.m_Index, m.m_ArraySize, ShaderParamType(m.m_Type), m.m_RowCount, 4, cbIndex, structIndex, names);
    }

    void InsertName(PropertyNamesSet& names, int32_t name)
    {
        // -1 is the invalid name. Built-in names are left out because the set is there to track
        // material properties.
        if (name != -1 && !ZezadoDad::FastPropertyName(name).IsBuiltin())
            names.insert(name);
    }

    // Every property name the program reads, so a material re-hashes the
    // pass when one of them changes.
    void CollectParameterNames(const GpuProgramParameters& params, PropertyNamesSet& names)
    {
        for (const auto& v : params.GetValueParams())
            InsertName(names, v.name);
        for (const auto& cb : params.GetConstantBuffers())
        {
            for (const auto& v : cb.valueParams)
                InsertName(names, v.name);
            for (const auto& st : cb.structParams)
                for (const auto& m : st.members)
                    InsertName(names, m.name);
        }
        for (const auto& t : params.GetTextureParams())
            InsertName(names, t.name);
        for (const auto& b : params.GetBufferParams())
            InsertName(names, b.name);
        for (const auto& u : params.GetUAVParams())
            InsertName(names, u.name);
    }

    // The sub-program of a record that passed the device checks.
    SubProgram* BuildSubProgram(const ZezadoDad::SerializedSubProgram& s, PropertyNamesSet* names, Shader* owner)
    {
        const char* shaderName = ShaderNameOf(owner);
        const int instanceID = owner != nullptr ? owner->GetInstanceID() : 0;
        GfxDevice* device = CurrentDevice();
        const GfxDeviceRenderer renderer = device != nullptr ? device->GetRenderer() : kGfxRendererNull;
        const GraphicsCaps& caps = GetGraphicsCaps();

        // From here the object must be freed with ZELTO_DELETE and kMemShader, as the failure
        // paths below and DestroySubProgram do. It keeps the `names` pointer and Compile writes
        // through it later, so the set must still exist when the variant is compiled.
        SubProgram* sub = ZELTO_NEW_ALIGNED(SubProgram, kMemShader, 64)(shaderName, s.m_GpuProgramType, s.m_Code, names, s.m_KeywordSet, kMemShader);

        // Metal-style programs number their vertex inputs from an offset;
        // older data used a smaller one.
        if (s.m_GpuProgramType >= 23 && s.m_GpuProgramType <= 25)
        {
            // The lowest target becomes binding 0, but the base is never above 13. With targets 13
            // and 15 the bindings are 0 and 2; with older targets 10, 11 and 13 the base drops to
            // 10 and they become 0, 1 and 3. The base has to be final before any binding is set,
            // hence two loops.
            int32_t minimum = 13;
            for (const auto& c : s.m_Channels.GetChannels())
                if (c.target < minimum)
                {
                    WarningStringMsg("Encountered vertex attr %d (expecting minimum to be %d). Assuming old AssetBundle and renumbering shader input bindings.",
                        int(c.target), 13);
                    minimum = c.target;
                }
            for (const auto& c : s.m_Channels.GetChannels())
            {
                if (c.source == -1)
                    continue;
                const int32_t binding = c.target - minimum;
                // A target outside the 16 slots is skipped, which leaves that channel at the -1
                // the constructor gave it.
                if (binding >= 0 && binding <= 15)
                    sub->SetVertexInputBinding(c.source, binding);
            }
        }
        // The constructor leaves the mask at -1, so it starts as the serialized channel map.
        // Compile replaces it if the device reports another.
        if (sub->GetBoundChannelMask() == -1)
            sub->SetBoundChannelMask(s.m_Channels.GetSourceMap());

        GpuProgramParameters& params = sub->GetParams();
        AddValueParams(params, s.m_MatrixParams, s.m_VectorParams, -1, -1, names);
        for (size_t i = 0; i < s.m_ConstantBuffers.size(); ++i)
        {
            const auto& cb = s.m_ConstantBuffers[i];
            // Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32. The addition is done
            // in 64 bits so that a size near the int32 limit cannot overflow it.
            const int32_t size = int32_t((int64_t(cb.m_Size) + 15) & ~int64_t(15));
            // Bindings are matched by name and the first match wins; a buffer without one keeps
            // -1.
            int32_t bind = -1;
            for (const auto& b : s.m_ConstantBufferBindings)
                if (b.m_Name == cb.m_Name)
                {
                    bind = b.m_Index;
                    break;
                }
            int32_t kind = GpuProgramParameters::ConstantBuffer::kOrdinary;
            // A prefix test over 15 characters, so any suffix after "ZeltoInstancing" also counts.
            // It comes before the fixed-size table and applies on every renderer.
            if (std::strncmp(cb.m_Name.c_str(), "ZeltoInstancing", 15) == 0)
                kind = GpuProgramParameters::ConstantBuffer::kInstancing;
            else if (RendererHasFixedBuffers(renderer))
                for (const FixedBuffer& fixed : kFixedBuffers)
                    if (cb.m_Name == fixed.name)
                    {
                        // A known name with the wrong size stays an ordinary buffer and the shader
                        // still loads, with only a warning.
                        if (size == fixed.size)
                            kind = GpuProgramParameters::ConstantBuffer::kSpecial;
                        else
                            DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, instanceID,
                                "Expected size of %s constant buffer is %i, but found %i in shader '%s'. Stereo rendering may not work.",
                                fixed.name, int(fixed.size), int(size), shaderName);
                        break;
                    }
            const int index = params.AddConstantBuffer(cb.m_Name.c_str(), size, bind, kind, names);
            if (device != nullptr)
                device->UpdateConstantBuffer(MakeCbKey(uint32_t(ZezadoDad::FastPropertyName(cb.m_Name.c_str()).index), uint32_t(size)), nullptr, 0);
            AddValueParams(params, cb.m_MatrixParams, cb.m_VectorParams, index, -1, names);
            for (size_t j = 0; j < cb.m_StructParams.size(); ++j)
            {
                const auto& st = cb.m_StructParams[j];
                const int structIndex = params.AddStructParam(st.m_Name.c_str(), st.m_Index, st.m_StructSize, st.m_ArraySize, index, names);
                // A negative index means the struct was not added, so its members are left out as
                // well; passing it on would file them as the buffer's own values.
                if (structIndex >= 0)
                    AddValueParams(params, st.m_MatrixMembers, st.m_VectorMembers, index, structIndex, names);
            }
        }
        for (const auto& t : s.m_TextureParams)
            params.AddTextureParam(t.m_Name.c_str(), t.m_Index, t.m_SamplerIndex, t.m_MultiSampled, TextureDimension(t.m_Dim), names);
        // Counts what the parameter set holds after the additions, not the serialized list.
        // Exactly the limit is accepted.
        if (int(params.GetTextureParams().size()) > caps.maxTextureUnits)
        {
            WarnOnce(FormatString("Shader '%s' uses %d texture parameters, more than the %d supported by the current graphics device.", shaderName,
                int(params.GetTextureParams().size()), int(caps.maxTextureUnits)), instanceID);
            // No GPU program exists yet, so the destructor only frees the parameters and leaves
            // the device and the remembered choices alone.
            ZELTO_DELETE(sub, kMemShader);
            return nullptr;
        }
        for (const auto& u : s.m_UAVParams)
            params.AddUAVParam(u.m_Name.c_str(), u.m_Index, u.m_OriginalIndex, names);
        if (int(params.GetUAVParams().size()) > caps.maxRandomWriteTargets)
        {
            WarnOnce(FormatString("Shader '%s' uses %d random write textures, more than the %d supported by the current graphics device.", shaderName,
                int(params.GetUAVParams().size()), int(caps.maxRandomWriteTargets)), instanceID);
            ZELTO_DELETE(sub, kMemShader);
            return nullptr;
        }
        for (const auto& smp : s.m_Samplers)
            params.AddSamplerParam(GfxSamplerParam{ smp.sampler, smp.bindPoint });
        for (const auto& b : s.m_BufferParams)
            params.AddBufferParam(b.m_Name.c_str(), b.m_Index, names, -1, -1);
        params.UpdatePrepareValuesMaximumBufferSize();
        // Has to follow the last addition, since it walks the finished lists. Names that only the
        // compiler reports are merged later by Compile.
        if (names != nullptr)
            CollectParameterNames(params, *names);
        return sub;
    }

    // Requirement bits of data from before 2018 sit one place higher.
    uint32_t PatchPre2018Requirements(uint32_t u) { return (u & ~((1u << 2) | (1u << 4))) | ((u >> 1) & ((1u << 2) | (1u << 3))); }
}

bool IsGpuProgramUsable(ShaderGpuProgramType type, const Shader* shader)
{
    // Only answer 2 is worth a warning; other refusals are silent, as a variant for another
    // platform is an ordinary case.
    const int32_t answer = CheckGpuProgramUsable(type);
    if (answer == kGpuProgramUsable)
        return true;
    if (answer == 2)
        WarningStringMsg("Failed to create a shader variant in '%s'. You probably have precompiled shader asset from an old Zelto version.", ShaderNameOf(shader));
    return false;
}

SubProgram::SubProgram(const char* shaderName, ShaderGpuProgramType type, const dynamic_array<uint8_t>& blob, PropertyNamesSet* names,
    const ShaderKeywordSet& keywords, MemLabelId label)
    : m_Label(label)
    , m_Params(ZELTO_NEW(GpuProgramParameters, label)(label))
    , m_BoundChannelMask(-1)
    , m_GpuProgram(nullptr)
    , m_Keywords(keywords)
    , m_GpuProgramType(type)
    , m_Blob(label)
    , m_Name(shaderName != nullptr ? shaderName : "", label)
    , m_PropertyNames(names)
    , m_Compiled(0)
{
    // The code bytes are copied, so the caller may free its record right after construction, as
    // CreateFromSerializedSubProgram does. Nothing is sent to the device here.
    m_Blob.assign(blob.begin(), blob.end());
    for (int32_t& b : m_VertexInputBindings)
        b = -1;
}

SubProgram::~SubProgram()
{
    DestroyGpuProgram();
    ZELTO_DELETE(m_Params, m_Label);
}

void SubProgram::SetVertexInputBinding(int channel, int32_t binding)
{
    if (channel >= 0 && channel < kGpuProgramChannelCount)
        m_VertexInputBindings[channel] = binding;
}

void SubProgram::DestroyGpuProgram()
{
    if (m_GpuProgram == nullptr)
        return;
    // The device that made the program must release it. Once the device is gone, as at shutdown,
    // the object is deleted directly.
    if (GfxDevice* device = CurrentDevice())
        device->DestroyGpuProgram(m_GpuProgram);
    else
        DeleteGpuProgram(m_GpuProgram);
    m_GpuProgram = nullptr;
    m_Compiled.store(0, std::memory_order_release);
    // Applications remembered with the program must not hand it over again.
    ZezadoDad::InvalidateProgramChoices();
}

void SubProgram::EnsureCompiled() const
{
    // The acquire pairs with the release store at the end of Compile: a thread that reads 1 also
    // sees the program, parameters and mask written before it, without taking the lock.
    if (m_Compiled.load(std::memory_order_acquire) != 1)
        Compile();
}

// Works in three steps: copy the inputs under the read lock, create the program with no lock held,
// then store the result under the write lock. Slow compilation thus blocks nobody, at the price
// that two threads may compile the same variant and one result is thrown away.
void SubProgram::Compile() const
{
    GfxDevice* device = CurrentDevice();
    // Leaves m_Compiled at 0, so a later call tries again once a device exists.
    if (device == nullptr)
        return;
    CreateGpuProgramOutput output;
    PropertyNamesSet collected;
    dynamic_array<uint8_t> code(kMemTempAlloc);
    core::string name(kMemTempAlloc);
    m_CompileLock.ReadLock();
    // Another thread may have finished since EnsureCompiled looked. It would also have emptied
    // m_Blob, so the test must come before the copy.
    if (m_Compiled.load(std::memory_order_acquire) == 1)
    {
        m_CompileLock.ReadUnlock();
        return;
    }
    code.assign(m_Blob.begin(), m_Blob.end());
    name = m_Name;
    output.subProgramParams = *m_Params;
    std::memcpy(output.keywordSet, m_Keywords.words, sizeof(output.keywordSet));
    output.boundChannelMask = m_BoundChannelMask;
    std::memcpy(output.vertexInputBindings, m_VertexInputBindings, sizeof(output.vertexInputBindings));
    m_CompileLock.ReadUnlock();
    // Names go into a local set because no lock is held during creation; they are merged into the
    // shared set under the write lock.
    output.names = &collected;
    output.sourceName = name.c_str();
    output.nativeExtensionCanCompile = true;

    GpuProgram* program = device->CreateGpuProgram(m_GpuProgramType, code, output);
    if (program != nullptr)
    {
        if (program->IsSupported())
            device->SetGpuProgramName(program, name.c_str());
        const int32_t mask = output.boundChannelMask != -1 ? output.boundChannelMask : m_BoundChannelMask;
        program->SetBoundChannels(mask, m_VertexInputBindings);
    }

    m_CompileLock.WriteLock();
    // Another thread stored its program first. That one stays, since it may already be in use, and
    // this thread's copy is destroyed after the lock is released.
    if (m_GpuProgram != nullptr)
    {
        m_CompileLock.WriteUnlock();
        device->DestroyGpuProgram(program);
        return;
    }
    m_GpuProgram = program;
    if (m_PropertyNames != nullptr)
        m_PropertyNames->insert(collected);
    if (output.params != nullptr)
        *m_Params = *output.params;
    if (output.boundChannelMask != -1)
        m_BoundChannelMask = output.boundChannelMask;
    // Code and name are given up only on success. After a failure they stay and m_Compiled remains
    // 0, so the next EnsureCompiled compiles again.
    if (program != nullptr)
    {
        m_Blob.clear_dealloc();
        m_Name = core::string();
        m_Compiled.store(1, std::memory_order_release);
    }
    m_CompileLock.WriteUnlock();
    // Applications remembered before the variant had this program (a failed
    // or destroyed one before) must hand the new one over.
    if (program != nullptr)
        ZezadoDad::InvalidateProgramChoices();
}

SubProgram* SubProgram::CreateFromSerializedSubProgram(const ZezadoDad::SerializedSubProgram& serialized, PropertyNamesSet* names, Shader* owner)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Tiers up to 2 must equal the active tier; a higher value fits any tier. With active tier 1,
    // a record for tier 2 is refused and one marked 3 passes.
    if (serialized.m_ShaderHardwareTier <= 2 && serialized.m_ShaderHardwareTier != int32_t(caps.activeTier))
        return nullptr;
    uint32_t requirements = uint32_t(serialized.m_ShaderRequirements);
    // Must precede the comparison, as the device's bits use the newer layout. An old value of 16
    // becomes 8.
    if (serialized.m_IsPre2018)
        requirements = PatchPre2018Requirements(requirements);
    // Any required bit the device lacks refuses the variant: needing 5 with only 1 available
    // leaves 4. Extra device bits do not matter.
    if ((requirements & ~ZezadoDad::GetRuntimeShaderDeviceCaps().shaderRequirements) != 0)
        return nullptr;

    const int instanceID = owner != nullptr ? owner->GetInstanceID() : 0;
    if (serialized.m_BlobIndex != ZezadoDad::SerializedSubProgram::kNoBlobIndex)
    {
        // Type 0 means the record does not state its type, so the decision waits for the type read
        // from the blob.
        if (serialized.m_GpuProgramType != 0 && !IsGpuProgramUsable(serialized.m_GpuProgramType, owner))
            return nullptr;
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        if (owner != nullptr && owner->GetBlobData(serialized.m_BlobIndex, data, size))
        {
            const ShaderGpuProgramType type = GetGpuProgramTypeFromData(data, data + size);
            if (type == 0 || !IsGpuProgramUsable(type, owner))
                return nullptr;
            uint32_t codeOffset = 0;
            ZezadoDad::SerializedSubProgram* record = LoadGpuProgramFromData(data, data + size, codeOffset, owner->GetKeywordData(), kMemTempAlloc);
            if (record != nullptr)
            {
                // The call below applies the tier and requirement tests again, to the loaded
                // record. Requirements are copied unpatched together with the pre-2018 flag, so
                // that call patches them exactly once.
                record->m_ShaderHardwareTier = serialized.m_ShaderHardwareTier;
                record->m_ShaderRequirements = serialized.m_ShaderRequirements;
                if (serialized.m_IsPre2018)
                {
                    record->m_Channels = serialized.m_Channels;
                    record->m_IsPre2018 = true;
                }
                SubProgram* made = CreateFromSerializedSubProgram(*record, names, owner);
                ZELTO_DELETE(record, kMemTempAlloc);
                return made;
            }
            DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, instanceID, "Failed to load GpuProgram from binary shader data in '%s'.",
                ShaderNameOf(owner));
        }
        else if (!IsNullRenderer())
            DebugStringToFileFormatted(kAssetImportWarning, __FILE__, __LINE__, instanceID, "Failed to find expected binary shader data in '%s'.",
                ShaderNameOf(owner));
    }
    // Reached by records without a blob index and also after a failed blob load, in which case the
    // variant is built from what the serialized record itself holds.
    if (!IsGpuProgramUsable(serialized.m_GpuProgramType, owner))
        return nullptr;
    return BuildSubProgram(serialized, names, owner);
}

void DestroySubProgram(SubProgram* subProgram)
{
    if (subProgram == nullptr)
        return;
    // The device is told while the object still exists. The deletion then releases the GPU program
    // through the destructor.
    if (GfxDevice* device = CurrentDevice())
        device->DestroySubProgram(subProgram);
    ZELTO_DELETE(subProgram, kMemShader);
}
