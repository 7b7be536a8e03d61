// The Metal device's draw path: the state every draw needs (pipeline,
// depth-stencil, raster), the setters that mark that state dirty, the
// current programs and their constants, texture binding, and the geometry
// and null-geometry draws with their statistics.
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GfxBatchHeader.h"
#include "Runtime/GfxDevice/GfxDrawTrace.h"
#include "Runtime/GfxDevice/GfxPrimitiveCount.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/StereoConstantBuffers.h"
#include "Runtime/GfxDevice/metal/BufferMetal.h"
#include "Runtime/GfxDevice/metal/DrawBatchMetal.h"
#include "Runtime/GfxDevice/metal/DrawIndirectMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"
#include "Runtime/GfxDevice/metal/MetalFormats.h"
#include "Runtime/GfxDevice/metal/MetalValueElement.h"
#include "Runtime/GfxDevice/metal/PipeKeyCacheMetal.h"
#include "Runtime/GfxDevice/metal/RenderPassMetal.h"
#include "Runtime/GfxDevice/metal/VertexDeclarationCacheMetal.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

namespace
{
// GfxPrimitiveType -> Metal primitive; quads are drawn as the two
// triangles per quad their index data already holds.
const mtl::PrimitiveType kTopologyMetal[kPrimitiveTypeCount] = {
    mtl::kPrimitiveTriangle, mtl::kPrimitiveTriangleStrip, mtl::kPrimitiveTriangle,
    mtl::kPrimitiveLine,     mtl::kPrimitiveLineStrip,     mtl::kPrimitivePoint,
};
mtl::PrimitiveType TopologyMetal(GfxPrimitiveType topology)
{
    return topology >= 0 && topology < kPrimitiveTypeCount ? kTopologyMetal[topology] : mtl::kPrimitiveTriangle;
}

// Stride 4: 32-bit indices (Metal type 1); anything else 16-bit (0).
uint32_t IndexTypeMetal(unsigned int stride) { return stride == 4 ? 1u : 0u; }

// Where a buffer's current data starts in its native buffer: its counter
// prefix plus the placement of its current version (0 without storage).
uint64_t DataOffset(BufferMetal& buffer)
{
    BufferMetal::MetalVersionedBuffer* version = buffer.IsVersioned() ? buffer.GetCurrentVersionBuffer() : &buffer.GetFixedStorage();
    if (version == nullptr || version->storage.buffer == nullptr)
        return 0;
    return buffer.GetCounterPrefix() + version->storage.offset;
}

// Stream i's stride as the key reads it: with a stride array its entry,
// else the buffer's (0 without one).
[[gnu::always_inline]] inline uint32_t StreamStride(GfxBuffer* const* vertexBuffers, const unsigned int* strides, int i)
{
    return strides != nullptr ? strides[i] : (vertexBuffers != nullptr && vertexBuffers[i] != nullptr ? vertexBuffers[i]->GetStride() : 0);
}

// The key's strides as one word (SetupVertexStrides): each stream's stride
// (StreamStride); the unused slots 255. Byte i of the word is stream i.
[[gnu::always_inline]] inline uint64_t StridesWord(GfxBuffer* const* vertexBuffers, const unsigned int* strides, int count)
{
    uint64_t word = ~uint64_t(0);
    const int streams = std::clamp(count, 0, 8);
    for (int i = 0; i < streams; ++i)
    {
        const uint32_t stride = StreamStride(vertexBuffers, strides, i);
        word &= ~(uint64_t(0xFF) << (8 * i));
        word |= uint64_t(std::min<uint32_t>(stride, 255)) << (8 * i);
    }
    return word;
}

} // namespace

// ---- raster flags --------------------------------------------------------------------

void GfxDeviceMetalBase::SetUserBackfaceMode(bool enable)
{
    if (enable == GetUserBackfaceMode())
        return;
    SetUserBackfaceFlag(enable);
    m_Context.GetDeviceState().MarkRasterDirty();
    m_Context.GetDeviceState().MarkDepthStencilDirty();
}

void GfxDeviceMetalBase::SetForceCullMode(CullMode mode)
{
    if (mode == GetForceCullMode())
        return;
    SetForceCullModeValue(mode);
    m_Context.GetDeviceState().MarkRasterDirty();
}

void GfxDeviceMetalBase::SetWireframe(bool wire)
{
    if (wire == m_Wireframe)
        return;
    m_Wireframe = wire;
    m_Context.GetDeviceState().MarkRasterDirty();
}

void GfxDeviceMetalBase::SetBackfaceMode(bool backface)
{
    if (backface == m_Backface)
        return;
    m_Backface = backface;
    m_Context.GetDeviceState().MarkRasterDirty();
    m_Context.GetDeviceState().MarkDepthStencilDirty();
}

void GfxDeviceMetalBase::SetInvertProjectionMatrix(bool enable)
{
    if (enable == GetInvertProjectionMatrix())
        return;
    GfxDevice::SetInvertProjectionMatrix(enable);
    m_StereoSupport.AfterSetInvertProjectionMatrix();
    m_Context.GetDeviceState().MarkRasterDirty();
    m_Context.GetDeviceState().MarkDepthStencilDirty();
}

void GfxDeviceMetalBase::SetGlobalDepthBias(float factor, float units)
{
    GfxDevice::SetGlobalDepthBias(factor, units);
    m_Context.GetDeviceState().MarkRasterDirty();
}

// ---- programs and textures -----------------------------------------------------------

// Inlined into SetShadersThreadable: the steady draw's whole program test.
[[gnu::always_inline]] inline bool GfxDeviceMetalBase::SameProgramsAsGiven(GpuProgram* const* programs, const GpuProgramParameters* const* params) const
{
    if (programs == nullptr || params == nullptr)
        return false;
    // Every stage at once, without a branch a stage: mostly all equal.
    uintptr_t differ = 0;
    for (int stage = 1; stage < kShaderTypeCount; ++stage)
        differ |= (reinterpret_cast<uintptr_t>(programs[stage]) ^ reinterpret_cast<uintptr_t>(m_GivenPrograms[stage])) |
                  (reinterpret_cast<uintptr_t>(params[stage]) ^ reinterpret_cast<uintptr_t>(m_GivenParams[stage]));
    if (differ != 0)
        return false;
    // The same set may have been laid out again since (its stamp moved):
    // the loop registers it afresh then. Mostly a vertex and a fragment
    // set alone: their two stamps without the walk over the bits.
    constexpr uint32_t kVertexAndFragment = (1u << kShaderVertex) | (1u << kShaderFragment);
    if (m_GivenSetStages == kVertexAndFragment) [[likely]]
        return m_ProgramParams[kShaderVertex]->GetStamp() == m_RegisteredStamps[kShaderVertex] &&
               m_ProgramParams[kShaderFragment]->GetStamp() == m_RegisteredStamps[kShaderFragment];
    for (uint32_t stages = m_GivenSetStages; stages != 0; stages &= stages - 1)
    {
        const int stage = __builtin_ctz(stages);
        if (m_ProgramParams[stage]->GetStamp() != m_RegisteredStamps[stage])
            return false;
    }
    return true;
}

void GfxDeviceMetalBase::SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** params, const uint8_t* const* paramsBuffers)
{
    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    // The records and matrix places depend only on the stages' parameter
    // layouts (a stamp changes with every layout change). When the same
    // layouts were registered last and nothing has touched the records
    // since, the registration and the bytes already written stay: the new
    // values below overwrite what they change (a bound block is copied
    // first), and the unchanged built-in matrices are already in place.
    // Mostly a draw repeats the last draw's programs and sets: then
    // neither the stage loop nor the registration runs.
    bool sameLayout = m_RegisteredLayoutVersion != 0 && constants.GetLayoutVersion() == m_RegisteredLayoutVersion;
    if (!sameLayout || !SameProgramsAsGiven(programs, params))
    {
        uint32_t setStages = 0;
        bool otherPrograms = false;
        for (int stage = 1; stage < kShaderTypeCount; ++stage)
        {
            GpuProgram* program = programs != nullptr ? programs[stage] : nullptr;
            GpuProgramMetal* metalProgram = program != nullptr ? GpuProgramMetal::FromProgram(program) : nullptr;
            const GpuProgramParameters* set = metalProgram != nullptr && params != nullptr ? params[stage] : nullptr;
            otherPrograms = otherPrograms || metalProgram != m_Programs[stage] || set != m_ProgramParams[stage];
            m_Programs[stage] = metalProgram;
            m_ProgramParams[stage] = set;
            const uint64_t stamp = set != nullptr ? set->GetStamp() : 0;
            sameLayout = sameLayout && stamp == m_RegisteredStamps[stage];
            m_RegisteredStamps[stage] = stamp;
            m_GivenPrograms[stage] = program;
            m_GivenParams[stage] = params != nullptr ? params[stage] : nullptr;
            setStages |= set != nullptr ? 1u << stage : 0u;
        }
        m_GivenSetStages = setStages;
        m_ValuePlan.SetsMayHaveChanged();
        // The pipeline key is made of the programs and the vertex set.
        if (otherPrograms)
            m_Context.GetDeviceState().RaiseDrawStamp();
    }
    if (!sameLayout)
    {
        constants.ClearBindings();
        // Only the vertex and fragment stages have constant buffers on Metal here.
        for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
        {
            const GpuProgramParameters* p = m_ProgramParams[stage];
            if (p == nullptr)
                continue;
            for (const GpuProgramParameters::ConstantBuffer& cb : p->GetConstantBuffers())
                if (cb.size > 0)
                    constants.RegisterConstantBuffer(cb.GetKey(), uint32_t(cb.size), cb.kind == GpuProgramParameters::ConstantBuffer::kInstancing,
                                                     stage, cb.bindIndex);
        }
        // Before the values: the layout version they are remembered at is
        // then the one the next draw of these programs finds.
        constants.BuildBuiltinMatrices(m_ProgramParams, kShaderTypeCount);
        m_RegisteredLayoutVersion = constants.GetLayoutVersion();
        // The new programs' buffers were laid out afresh: every built-in
        // matrix they read is written at the next draw, changed or not.
        m_BuiltinMatricesStale = true;
    }
    if (paramsBuffers == nullptr)
        return;
    // Mostly the streams have the shapes the plan of these sets was made
    // for: their values are copied where the layout walk would write them.
    // Apply sets both stages' ends whenever it applies the values, and
    // both stages' texture records when it proved the tails' shape too:
    // then nothing else in the tails is to be applied.
    const uint8_t* ends[kShaderFragment + 1];
    const GfxTextureParam* textures[kShaderFragment + 1];
    const MetalValuePlan::Applied applied =
        m_ValuePlanUsed ? m_ValuePlan.Apply(constants, m_ProgramParams, paramsBuffers, ends, textures) : MetalValuePlan::kNotApplied;
    if (applied == MetalValuePlan::kAppliedWithTails) [[likely]]
    {
        // A vertex stage mostly samples nothing: its texture is set by the
        // call, and the material's fragment texture inline.
        if (const GfxTextureParam* t = textures[kShaderVertex]; t != nullptr) [[unlikely]]
            m_TextureBinding.SetTextures(kShaderVertex, 1, t, GetResourceVersion());
        if (const GfxTextureParam* t = textures[kShaderFragment]; t != nullptr) [[likely]]
            m_TextureBinding.SetTextureInline(kShaderFragment, t->index, t->samplerIndex, t->textureID, GetResourceVersion());
        return;
    }
    if (applied != MetalValuePlan::kNotApplied)
    {
        // The tails read word by word, out of line: the steady draw's
        // texture call above stays the only one inline here, which keeps
        // what it inlines inline.
        const auto applyTails = [this](const uint8_t* const* streamEnds) __attribute__((noinline))
        {
            for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
                if (streamEnds[stage] != nullptr)
                    ApplyStreamResources(ShaderType(stage), streamEnds[stage]);
        };
        applyTails(ends);
        return;
    }
    for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
        if (m_ProgramParams[stage] != nullptr && paramsBuffers[stage] != nullptr)
            ApplyGpuProgram(ShaderType(stage), *m_ProgramParams[stage], paramsBuffers[stage], true);
}

const uint8_t* GfxDeviceMetalBase::ApplyGpuProgram(ShaderType stage, const GpuProgramParameters& params, const uint8_t* values, bool sameAsApplied)
{
    GpuProgramMetal* program = GetProgram(stage);
    if (program == nullptr || values == nullptr)
        return nullptr;
    // 1-2. Loose values (no buffer on Metal) and each constant buffer's
    // values, by the layout walk into the buffers the set's records name.
    // A draw mostly repeats a stage's values (the same material, or the
    // same built-ins for every material of a shader), or changes a few of
    // them (another material of the shader): when the buffers still hold
    // exactly what the stage's last values wrote, only the sections from
    // the first that differs are walked, none when none does.
    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    // Mostly the stream has the remembered shape (the same material, or
    // another of the same program): only its changed values are written,
    // by the copies the walk of the remembered stream made. Otherwise the
    // remembered bytes tell from which section on the walk must write.
    size_t firstSection = 0;
    uint32_t start = 0;
    const uint8_t* stream = sameAsApplied ? constants.ApplyValueCopies(stage, params, values) : nullptr;
    if (stream == nullptr && sameAsApplied)
        stream = constants.AppliedValuesEnd(stage, params, values, firstSection, start);
    if (stream == nullptr)
    {
        // Each constant buffer's record is found once per set and layout.
        MetalConstantBuffersSink sink(constants, constants.RecordsOf(stage, params));
        uint32_t sectionEnds[ConstantBuffersMetal::kMaxTableBuffers + 1];
        const size_t sections = params.GetConstantBuffers().size() + 1;
        const bool tracked = sameAsApplied && sections <= std::size(sectionEnds);
        stream = program->ApplyValueSections(params, int(firstSection), values + start, sink, tracked ? sectionEnds : nullptr, values);
        if (sameAsApplied)
            constants.RememberAppliedValues(stage, params, values, stream, firstSection, tracked ? sectionEnds : nullptr, sections);
    }
    return ApplyStreamResources(stage, stream);
}

// Inlined into both callers: nearly every draw comes here twice, once a stage.
[[gnu::always_inline]] inline const uint8_t* GfxDeviceMetalBase::ApplyStreamResources(ShaderType stage, const uint8_t* stream)
{
    // 3. The textures the program samples, into this stage's slots: a
    // count, then its records. Set here, not through the device's virtual
    // entry: every draw of a textured program comes this way.
    const GpuProgram::StreamRecords<GfxTextureParam> textures = GpuProgram::ReadRecords<GfxTextureParam>(stream);
    // Mostly a material's one texture: set inline.
    if (textures.count == 1) [[likely]]
        m_TextureBinding.SetTextureInline(stage, textures.records[0].index, textures.records[0].samplerIndex, textures.records[0].textureID,
                                          GetResourceVersion());
    else if (textures.count != 0)
        m_TextureBinding.SetTextures(stage, textures.count, textures.records, GetResourceVersion());
    stream = textures.next;
    // Buffer parameters: (position, compute buffer id) pairs up to the end
    // marker. Compute buffers are not bound by this device yet; the records
    // are read past so what follows is read from its own place.
    for (;;)
    {
        uint32_t position;
        std::memcpy(&position, stream, 4);
        stream += 4;
        if (position == 0xFFFFFFFFu)
            break;
        stream += 4;
    }
    // 4. Sampler records, then the constant buffers bound from buffers
    // (compute buffers, likewise not bound here yet).
    const GpuProgram::StreamRecords<GfxSamplerParam> samplers = GpuProgram::ReadRecords<GfxSamplerParam>(stream);
    if (samplers.count != 0)
        SetSamplers(stage, samplers.count, samplers.records);
    stream = samplers.next;
    uint32_t bindings;
    std::memcpy(&bindings, stream, 4);
    return stream + 4 + size_t(bindings) * sizeof(GfxConstantBufferParam);
}

void GfxDeviceMetalBase::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
    {
        const GpuProgramParameters* p = m_ProgramParams[stage];
        if (p == nullptr || m_Programs[stage] == nullptr)
            continue;
        m_OverrideValues.clear();
        p->PrepareOverridingValues(properties, m_OverrideValues);
        if (!m_OverrideValues.empty())
            ApplyGpuProgram(ShaderType(stage), *p, m_OverrideValues.data(), false);
    }
}

void GfxDeviceMetalBase::UpdateConstantBuffer(CbKey key, const void* data, size_t size)
{
    if (data == nullptr || size > 0xFFFFFFFFu)
        return;
    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    const int index = constants.FindCbIndex(key);
    if (index >= 0)
        constants.WriteConstant(index, 0, data, uint32_t(size));
}

uint64_t GfxDeviceMetalBase::NewStereoGlobalsGeneration()
{
    static std::atomic<uint64_t> s_Next{1};
    return s_Next.fetch_add(1, std::memory_order_relaxed);
}

void GfxDeviceMetalBase::UpdateActiveConstantBuffersPlatform(MonoOrStereoscopicEye eye, bool perDrawOnly)
{
    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    const int eyeIndex = constants.GetEyeIndexIndex();
    if (eyeIndex >= 0)
    {
        const uint32_t value = eye == kMonoOrStereoscopicEyeMono ? 0u : uint32_t(eye);
        constants.WriteConstant(eyeIndex, 0, &value, sizeof(value));
    }
    if (perDrawOnly)
    {
        constants.SetPerDrawBuffer();
        return;
    }
    const int globals = constants.GetStereoGlobalsIndex();
    if (globals >= 0)
    {
        // Matrix m of eye e at 128 m + 64 e, then vector v of eye e at
        // 1024 + 32 v + 16 e: the cache's own layout.
        const int copy = eye == kMonoOrStereoscopicEyeMono ? 0 : 1;
        const StereoGlobalsConstantBuffer& cache = m_StereoSupport.GetStereoGlobalsCache(copy);
        static_assert(sizeof(StereoGlobalsConstantBuffer) >= 1024 + 64, "eight matrix pairs and two vector pairs");
        // The same every draw of a view: skipped while the record holds this
        // content of the cache; otherwise compared, and a bound block copied
        // only when a value changed.
        constants.WriteStereoGlobals(&cache, 1024 + 64, GetStereoGlobalsGeneration(copy));
    }
    constants.SetBuffers();
}

bool GfxDeviceMetalBase::IsShaderActive(ShaderType stage) const
{
    if (stage == kShaderHull || stage == kShaderDomain)
        return m_Programs[kShaderVertex] != nullptr && m_Programs[kShaderVertex]->GetPatchType() != 0;
    return GetProgram(stage) != nullptr;
}

void GfxDeviceMetalBase::SetTextures(ShaderType stage, int count, const GfxTextureParam* textures)
{
    if (textures != nullptr)
        m_TextureBinding.SetTextures(stage, count, textures, GetResourceVersion());
}

void GfxDeviceMetalBase::SetTextureSamplingParams(TextureID texture, const GfxTextureSamplingParams& params)
{
    TexturesMetal::SetSamplerKey(texture, GetResourceVersion(), metal::MakeSamplerKey(params));
}

// ---- draw set-up ---------------------------------------------------------------------

void GfxDeviceMetalBase::ResetPipeline()
{
    m_CurrentPipeline.reset();
    m_Context.GetDeviceState().MarkRasterDirty();
    m_Context.GetDeviceState().MarkDepthStencilDirty();
}

// Inline into BeforeDrawCall, its one caller: a steady draw writes one
// matrix here and the call would cost about as much.
[[gnu::always_inline]] inline void GfxDeviceMetalBase::UploadBuiltinMatrices()
{
    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    // The world matrix every draw (an unchanged one is not copied: the
    // buffer skips equal small writes), its inverse when a stage reads it.
    const Matrix4x4f& world = GetWorldMatrix();
    constants.WriteBuiltinMatrix(0, world.m_Data);
    if (constants.GetBuiltinMatrixStages(1) != 0)
    {
        if (m_BuiltinMatricesStale || std::memcmp(world.m_Data, m_InverseWorldSource.m_Data, sizeof(world.m_Data)) != 0)
        {
            m_InverseWorldSource = world;
            if (!InvertMatrix4x4_General3D(world.m_Data, m_InverseWorld.m_Data))
                m_InverseWorld = world;
        }
        constants.WriteBuiltinMatrix(1, m_InverseWorld.m_Data);
    }
    // Mostly neither the view nor the projection changed and the programs'
    // matrices are in place: one test, and no store, for both.
    if ((GetTransformChangedBits() | uint32_t(m_BuiltinMatricesStale)) == 0) [[likely]]
        return;
    uint32_t bits = GetTransformChangedBits();
    if (m_BuiltinMatricesStale)
        bits |= kTransformViewChanged | kTransformProjectionChanged;
    m_BuiltinMatricesStale = false;
    const BuiltinShaderParamValues& values = GetBuiltinParamValues();
    if ((bits & kTransformViewChanged) != 0)
    {
        constants.WriteBuiltinMatrix(2, values.GetMatrixParam(kShaderMatView).m_Data);
        constants.WriteBuiltinMatrix(3, values.GetMatrixParam(kShaderMatInvView).m_Data);
    }
    if ((bits & kTransformProjectionChanged) != 0)
        constants.WriteBuiltinMatrix(4, values.GetMatrixParam(kShaderMatProj).m_Data);
    constants.WriteBuiltinMatrix(5, values.GetMatrixParam(kShaderMatViewProj).m_Data);
    ClearTransformChangedBits();
}

void GfxDeviceMetalBase::BeforeDrawCall()
{
    if (m_Context.GetRenderEncoder() == nullptr)
        metal::PrepareRenderTargetIfNeeded(*this);
    const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = m_Context.GetRenderEncoder();
    if (encoder == nullptr)
        return;
    const bool fresh = m_StateEncoderAddress != encoder.get() || m_StateEncoder.expired();
    if (fresh)
    {
        m_StateEncoder = encoder;
        m_StateEncoderAddress = encoder.get();
        ResetPipeline();
    }
    UploadBuiltinMatrices();
    // The stereo hook writes the eye's constants and puts every written
    // constant buffer into its slots (UpdateActiveConstantBuffersPlatform);
    // without stereo that call is all it makes, and without an eye-index or
    // stereo-globals record in the current programs it is the slots alone.
    if (DrawsMono())
    {
        ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
        if (constants.GetEyeIndexIndex() < 0 && constants.GetStereoGlobalsIndex() < 0)
            constants.SetBuffers();
        else
            GfxDeviceMetalBase::UpdateActiveConstantBuffersPlatform(m_StereoSupport.GetActiveMonoOrStereoscopicEye(), false);
    }
    else
        m_StereoSupport.BeforeDrawCallStereo();
    m_Context.GetConstantBuffers().BindBuffers(false, kShaderVertex, kShaderFragment);
    m_TextureBinding.BindTextures(*encoder, fresh);
}

void GfxDeviceMetalBase::AfterDrawCall()
{
    if (!DrawsMono())
        m_StereoSupport.AfterDrawCallStereo();
}

// Inline into the draw set-up, its one caller: a steady draw compares
// these inputs with the last draw's and builds nothing else.
[[gnu::always_inline]] inline metal::PipeKeyInputs GfxDeviceMetalBase::PipeKeyInputsOf(VertexDeclaration* decl, GfxBuffer* const* vertexBuffers, const unsigned int* strides,
                                                         int count)
{
    const DeviceStateMetal& state = m_Context.GetDeviceState();
    metal::PipeKeyInputs inputs;
    inputs.vertex = m_Programs[kShaderVertex];
    inputs.fragment = m_Programs[kShaderFragment];
    inputs.vertexSerial = inputs.vertex != nullptr ? inputs.vertex->GetSerial() : 0;
    inputs.fragmentSerial = inputs.fragment != nullptr ? inputs.fragment->GetSerial() : 0;
    inputs.vertexParams = m_ProgramParams[kShaderVertex];
    inputs.vertexParamsStamp = inputs.vertexParams != nullptr ? inputs.vertexParams->GetStamp() : 0;
    inputs.declaration = decl;
    inputs.strides = StridesWord(vertexBuffers, strides, count);
    inputs.rtFormatIndex = state.currentRTFormatIndex;
    inputs.remap = state.subPassRemap[0];
    return inputs;
}

bool GfxDeviceMetalBase::CommonDrawSetup(metal::PipeKey& key, VertexDeclaration* decl, GfxBuffer* const* vertexBuffers, const unsigned int* strides,
                                         int count, GfxPrimitiveType topology, bool callBeforeDraw)
{
    DeviceStateMetal& state = m_Context.GetDeviceState();
    GpuProgramMetal* vertex = m_Programs[kShaderVertex];
    // Whatever this set-up leaves (another key, pipeline or state on the
    // encoder), the armed draw's result is no longer what the encoder has.
    state.RaiseDrawStamp();

    // 3. Points need a point size written.
    if (topology == kPrimitivePoints && vertex != nullptr && !vertex->HasPointSizeOutput())
        LogStringMsg("Drawing with MeshTopology.Points, yet the vertex program '%s' does not have PSIZE output.", vertex->GetLabel().c_str());

    // 2. The pipeline key: the same inputs as the last draw and no state
    // marked since give the same key and pipeline, found without building
    // or looking up anything.
    const std::shared_ptr<mtl::RenderPipelineState>* found = nullptr;
    if (vertex != nullptr)
    {
        const metal::PipeKeyInputs inputs = PipeKeyInputsOf(decl, vertexBuffers, strides, count);
        found = m_PipeKeys.Same(inputs);
        if (found != nullptr)
            key = m_PipeKeys.Key();
        else
        {
            BuildPipeKey(key, decl, inputs.strides);
            const uint64_t hash = metal::HashPipeKey(key);
            found = m_PipeKeys.Matches(inputs, key, hash);
            if (found == nullptr)
                found = &m_PipeKeys.Store(inputs, key, hash, vertex->GetCachedPipeline(key));
        }
    }
    else
        BuildPipeKey(key, decl, PipeKeyInputsOf(decl, vertexBuffers, strides, count).strides);

    // 4. No pipeline: nothing set, every flag kept for the next draw.
    if (found == nullptr || *found == nullptr)
        return false;
    const std::shared_ptr<mtl::RenderPipelineState>& pipeline = *found;

    if (callBeforeDraw)
        BeforeDrawCall();
    const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = m_Context.GetRenderEncoder();
    if (encoder == nullptr)
        return false;

    // 6. Pipeline, compared by pointer with the last one set.
    if (pipeline != m_CurrentPipeline)
    {
        m_CurrentPipeline = pipeline;
        encoder->SetRenderPipelineState(pipeline);
    }
    // 7. Depth-stencil, with what the depth target holds (1: read only
    // here, so only when the state is sent).
    if (state.depthStencilDirty)
    {
        state.depthStencilDirty = false;
        bool hasDepth = false;
        bool hasStencil = false;
        if (const RenderSurfaceBase* depth = GetRealRenderSurface(state.renderTargetSetup.depth.object))
        {
            if ((depth->flags & kSurfaceCreateNeverUsed) == 0)
            {
                const metal::MTLPixelFormat format = metal::DepthPixelFormat(static_cast<const RenderSurfaceMetal*>(depth)->depthFormat);
                hasDepth = format != mtl::kPixelFormatInvalid;
                hasStencil = metal::HasStencil(format);
            }
        }
        if (hasDepth)
        {
            const metal::DepthStencilKey dsKey =
                metal::MakeDepthStencilKey(m_DepthState, m_StencilState, GetInvertProjectionMatrix(), hasDepth, hasStencil);
            if (GfxDeviceMetal* main = GetMetalGfxDeviceCore())
                encoder->SetDepthStencilState(main->GetDepthStencil(dsKey));
        }
        encoder->SetStencilReferenceValue(uint32_t(std::max(state.stencilRef, 0)));
    }
    // 8. Raster.
    if (m_RasterState != nullptr && state.rasterStateDirty)
    {
        state.rasterStateDirty = false;
        const GfxRasterState& raster = m_RasterState->sourceState;
        const int cull = GetForceCullMode() != kCullUnknown ? GetForceCullMode() : raster.cullMode;
        encoder->SetCullMode(uint32_t(std::clamp(cull, 0, 2)));
        const bool flipped = (m_Backface != GetInvertProjectionMatrix()) != GetUserBackfaceMode();
        encoder->SetFrontFacingWinding(flipped ? 1u : 0u);
        encoder->SetDepthBias(-(m_DepthBiasFactor + float(raster.depthBias)), -(raster.slopeScaledDepthBias + m_DepthBiasUnits), 0.0f);
        if (metal::g_MetalCaps.depthClipMode)
            encoder->SetDepthClipMode(raster.depthClip ? 0u : 1u);
        encoder->SetTriangleFillMode(m_Wireframe ? 1u : 0u);
    }
    if (GfxDrawTrace* trace = GfxDrawTrace::Active())
        TraceDraw(*trace);
    return true;
}

void GfxDeviceMetalBase::BuildPipeKey(metal::PipeKey& key, VertexDeclaration* decl, uint64_t strides)
{
    const DeviceStateMetal& state = m_Context.GetDeviceState();
    GpuProgramMetal* vertex = m_Programs[kShaderVertex];
    key = metal::MakePipeKey();
    key.vertexProgram = vertex;
    key.fragmentProgram = m_Programs[kShaderFragment];
    key.vertexDeclaration = static_cast<const VertexDeclarationMetal*>(decl);
    key.blendState = m_BlendState;
    for (int i = 0; i < 8; ++i)
        key.strides[i] = uint8_t(strides >> (8 * i));
    key.rtFormatIndex = state.currentRTFormatIndex;
    if (const GpuProgramParameters* p = m_ProgramParams[kShaderVertex])
        key.firstVertexBuffer = uint16_t(p->GetBufferParams().size() + p->GetConstantBuffers().size());
    key.remap = state.subPassRemap[0];
    key.flags = vertex != nullptr && vertex->GetPatchType() != 0 ? 1 : 0;
}

void GfxDeviceMetalBase::TraceDraw(GfxDrawTrace& trace)
{
    // What the encoder samples: every texture the two stages' programs
    // read, from the slot the binding sent for it.
    GfxDrawTrace::Texture textures[2 * TextureBindingMetal::kTextureSlots];
    int count = 0;
    for (int stage = kShaderVertex; stage <= kShaderFragment; ++stage)
        if (const GpuProgramParameters* p = m_ProgramParams[stage])
            for (const GpuProgramParameters::TextureParameter& t : p->GetTextureParams())
                if (count < int(std::size(textures)))
                    textures[count++] = {t.name, m_TextureBinding.GetSlotTextureId(stage, t.index)};
    trace.Draw(m_Programs[kShaderVertex], GetActiveRenderColorSurface(0).object, GetActiveRenderTargetCount(), textures, count);
}

// ---- draws ---------------------------------------------------------------------------

namespace
{
// A range's vertex streams (`vertexBuffers`, may be null) from slot
// `firstSlot` on, each at its range's base vertex (a null stream unbinds
// its slot); `stride(i, buffer)` is stream i's stride. Inline into the
// generic and the repeated draw: a steady draw binds one stream, and the
// call would cost as much as the bind.
template <class Stride>
[[gnu::always_inline]] inline void BindVertexStreams(mtl::RenderCommandEncoder& encoder, GfxBuffer* const* vertexBuffers, int streams, int firstSlot,
                                                     const DrawBuffersRange& range, uint64_t resourceVersion, Stride stride)
{
    for (int i = 0; i < streams; ++i)
    {
        BufferMetal* vb = vertexBuffers != nullptr ? static_cast<BufferMetal*>(vertexBuffers[i]) : nullptr;
        const int slot = firstSlot + i;
        if (vb == nullptr)
        {
            encoder.SetVertexBuffer(nullptr, 0, slot);
            continue;
        }
        const BufferMetal::Placement native = vb->PlacementAt(resourceVersion);
        encoder.SetVertexBuffer(*native.buffer, *native.buffer != nullptr ? size_t(native.offset + uint64_t(stride(i, *vb)) * range.baseVertex) : 0, slot);
    }
}

// Stream i's stride as the generic draw reads it: the stride array's
// entry, else the buffer's.
struct ArgumentStride
{
    const unsigned int* strides;
    uint64_t operator()(int i, const BufferMetal& buffer) const { return strides != nullptr ? strides[i] : buffer.GetStride(); }
};

// The range's draw on the bound state as `primitive` (the range's
// topology's), indexed when the draw has an index buffer, and its
// statistics.
[[gnu::always_inline]] inline void RecordRangeDraw(mtl::RenderCommandEncoder& encoder, const StereoDrawBuffersArgs& args, const DrawBuffersRange& range,
                                                   mtl::PrimitiveType primitive, uint32_t instances, uint64_t resourceVersion, GfxDeviceStats& stats)
{
    uint64_t primitives = 0;
    if (args.indexBuffer != nullptr)
    {
        BufferMetal& ib = *static_cast<BufferMetal*>(args.indexBuffer);
        const BufferMetal::Placement indices = ib.PlacementAt(resourceVersion);
        encoder.DrawIndexedPrimitives(primitive, range.indexCount, IndexTypeMetal(args.indexStride), *indices.buffer, size_t(range.firstIndexByte + indices.offset),
                                      instances);
        // Mostly triangles: a constant topology counts them without the
        // switch's table jump and division.
        primitives = range.topology == kPrimitiveTriangles ? GfxPrimitiveCount(kPrimitiveTriangles, range.indexCount)
                                                           : GfxPrimitiveCount(range.topology, range.indexCount);
    }
    else
    {
        encoder.DrawPrimitives(primitive, range.firstVertex, range.vertexCount, instances);
        primitives = GfxPrimitiveCount(range.topology, range.vertexCount);
    }
    stats.AddDrawCall(primitives, range.vertexCount, instances);
}
} // namespace

// Inline into its callers (the geometry draw and the batch draws).
[[gnu::always_inline]] inline void GfxDeviceMetalBase::DrawBufferRanges(const metal::PipeKey& key, const StereoDrawBuffersArgs& args, int instanceMultiplier)
{
    const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = m_Context.GetRenderEncoder();
    if (encoder == nullptr)
        return;
    // A tessellated program's draw is a patch draw.
    if ((key.flags & 1) != 0)
    {
        DrawPatches(key, args, instanceMultiplier);
        return;
    }
    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    const int streams = std::clamp(args.vertexStreamCount, 0, 8);
    const uint32_t multiplier = uint32_t(std::max(instanceMultiplier, 1));
    const uint64_t resourceVersion = GetResourceVersion();
    for (int r = 0; r < args.rangeCount; ++r)
    {
        const DrawBuffersRange& range = args.ranges[r];
        // Ranges carry no first instance: it is 0.
        if (constants.GetDrawCallInfoIndex() >= 0)
            UpdateDrawCallInfoBuffer(0, range.instanceCount);
        BindVertexStreams(*encoder, args.vertexBuffers, streams, key.firstVertexBuffer, range, resourceVersion, ArgumentStride{args.vertexStrides});
        constants.BindBuffers(false, kShaderVertex, kShaderFragment);
        RecordRangeDraw(*encoder, args, range, TopologyMetal(range.topology), multiplier * std::max(range.instanceCount, 1u), resourceVersion, m_Stats);
        if (r == 0)
            m_Stats.AddDrawOperation();
    }
}

// Inline into DrawBuffers, its one caller: it is the steady draw's test.
[[gnu::always_inline]] inline bool GfxDeviceMetalBase::CanRepeatDraw(const StereoDrawBuffersArgs& args)
{
    // The stamp covers the device's state: the encoder (open, the armed
    // one), raster, depth-stencil and blend state, the target's formats,
    // the remap and the programs and sets are the armed draw's.
    const RepeatableDraw& r = m_Repeat;
    if (m_Context.GetDeviceState().drawStamp != r.drawStamp) [[unlikely]]
        return false;
    // The armed declaration is not null, so the same one is a valid draw's:
    // DrawBuffers checks the arguments after this test, for the draws that
    // do not repeat.
    if (args.vertexDecl != r.decl || args.vertexStreamCount != r.streamCount || args.rangeCount != 1 || args.ranges == nullptr ||
        args.vertexBuffers == nullptr || args.ranges[0].topology != r.topology) [[unlikely]]
        return false;
    // The same strides give the same key word (StridesWord), without
    // building it.
    for (int i = 0; i < r.streamCount; ++i)
        if (args.vertexBuffers[i] != r.vertexBuffers[i] || StreamStride(args.vertexBuffers, args.vertexStrides, i) != r.strides[i]) [[unlikely]]
            return false;
    // What the key is built from and may change without a setter here. The
    // programs are the armed ones (the stamp), so the vertex one is there.
    const GpuProgramMetal* vertex = m_Programs[kShaderVertex];
    const GpuProgramMetal* fragment = m_Programs[kShaderFragment];
    const GpuProgramParameters* vertexParams = m_ProgramParams[kShaderVertex];
    if (vertex->GetSerial() != r.vertexSerial || (fragment != nullptr ? fragment->GetSerial() : 0) != r.fragmentSerial ||
        (vertexParams != nullptr ? vertexParams->GetStamp() : 0) != r.vertexParamsStamp) [[unlikely]]
        return false;
    return GfxDrawTrace::Active() == nullptr;
}

void GfxDeviceMetalBase::ArmRepeatDraw(const StereoDrawBuffersArgs& args, const metal::PipeKey& key)
{
    // Repeatable: a draw of a few streams and one range whose key is the
    // key cache's own (a vertex program), not a patch draw, not points
    // (their check logs at every draw) and not traced.
    GpuProgramMetal* vertex = m_Programs[kShaderVertex];
    const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = m_Context.GetRenderEncoder();
    if (vertex == nullptr || (key.flags & 1) != 0 || args.vertexStreamCount < 1 || args.vertexStreamCount > RepeatableDraw::kMaxStreams ||
        args.rangeCount != 1 || args.vertexBuffers == nullptr || args.ranges[0].topology == kPrimitivePoints || encoder == nullptr ||
        encoder.get() != m_StateEncoderAddress || GfxDrawTrace::Active() != nullptr || !m_RepeatEnabled)
        return;
    RepeatableDraw& r = m_Repeat;
    r.decl = args.vertexDecl;
    r.streamCount = args.vertexStreamCount;
    for (int i = 0; i < r.streamCount; ++i)
    {
        r.vertexBuffers[i] = args.vertexBuffers[i];
        r.strides[i] = StreamStride(args.vertexBuffers, args.vertexStrides, i);
    }
    r.topology = args.ranges[0].topology;
    r.primitive = TopologyMetal(r.topology);
    const GpuProgramMetal* fragment = m_Programs[kShaderFragment];
    const GpuProgramParameters* vertexParams = m_ProgramParams[kShaderVertex];
    r.vertexSerial = vertex->GetSerial();
    r.fragmentSerial = fragment != nullptr ? fragment->GetSerial() : 0;
    r.vertexParamsStamp = vertexParams != nullptr ? vertexParams->GetStamp() : 0;
    // The set-up that ran for this draw raised the stamp: what it left is
    // what the stamp now names.
    r.drawStamp = m_Context.GetDeviceState().drawStamp;
}

// Inline into DrawBuffers, its one caller: the steady draw then keeps the
// draw's arguments in registers and pays no call, prologue or spill of its
// own.
[[gnu::always_inline]] inline void GfxDeviceMetalBase::RepeatDraw(const StereoDrawBuffersArgs& args, int instanceMultiplier)
{
    ++m_RepeatedDraws;
    // BeforeDrawCall's work on an encoder that is not fresh, mono.
    UploadBuiltinMatrices();
    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    if (constants.GetEyeIndexIndex() < 0 && constants.GetStereoGlobalsIndex() < 0)
        constants.SetBuffers();
    else
        GfxDeviceMetalBase::UpdateActiveConstantBuffersPlatform(m_StereoSupport.GetActiveMonoOrStereoscopicEye(), false);
    constants.BindBuffers(false, kShaderVertex, kShaderFragment);
    // CanRepeatDraw saw the armed draw's encoder open, and arming took only
    // one range of a program without patches: DrawBufferRanges' draw
    // without its checks, on the key the armed draw left (the cache's).
    mtl::RenderCommandEncoder& encoder = *m_Context.GetRenderEncoder();
    m_TextureBinding.BindTextures(encoder, false);
    const DrawBuffersRange& range = args.ranges[0];
    if (constants.GetDrawCallInfoIndex() >= 0)
    {
        UpdateDrawCallInfoBuffer(0, range.instanceCount);
        constants.BindBuffers(false, kShaderVertex, kShaderFragment);
    }
    const uint64_t resourceVersion = GetResourceVersion();
    // CanRepeatDraw found each stream, its stride and the topology the
    // armed ones: all are taken from the arming. Mostly one stream: a
    // constant count leaves its bind without a loop.
    const RepeatableDraw& armed = m_Repeat;
    const int firstSlot = m_PipeKeys.Key().firstVertexBuffer;
    const auto armedStride = [&armed](int i, const BufferMetal&) { return uint64_t(armed.strides[i]); };
    if (armed.streamCount == 1) [[likely]]
        BindVertexStreams(encoder, armed.vertexBuffers, 1, firstSlot, range, resourceVersion, armedStride);
    else
        BindVertexStreams(encoder, armed.vertexBuffers, armed.streamCount, firstSlot, range, resourceVersion, armedStride);
    RecordRangeDraw(encoder, args, range, armed.primitive, uint32_t(instanceMultiplier) * std::max(range.instanceCount, 1u), resourceVersion, m_Stats);
    m_Stats.AddDrawOperation();
}

// Out of line: the steady draw's caller then saves no registers and
// reserves no stack for the whole set-up it does not take. It takes the
// draw's arguments as they came, so the caller's own argument block stays
// in registers (its address is taken by nothing on the steady path).
[[gnu::noinline]] void GfxDeviceMetalBase::DrawAfresh(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs,
                                                      const unsigned int* vertexStrides, int vertexStreamCount, const DrawBuffersRange* drawRanges,
                                                      int drawRangeCount, VertexDeclaration* vertexDecl, int instanceMultiplier)
{
    const StereoDrawBuffersArgs args{indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl};
    metal::PipeKey key;
    if (!CommonDrawSetup(key, args.vertexDecl, args.vertexBuffers, args.vertexStrides, args.vertexStreamCount, args.ranges[0].topology, true))
        return;
    ArmRepeatDraw(args, key);
    DrawBufferRanges(key, args, instanceMultiplier);
}

void GfxDeviceMetalBase::DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                                     int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl)
{
    if (indexStride == 0 && indexBuf != nullptr)
        indexStride = indexBuf->GetStride();
    const StereoDrawBuffersArgs args{indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl};
    // A draw that repeats the armed one is valid (CanRepeatDraw); any other
    // is checked here.
    const bool mono = DrawsMono();
    // At least 1, as every draw path takes it.
    const int multiplier = std::max(GetInstanceCountMultiplier(), 1);
    // Likely: the test's many ways out would otherwise leave the repeat
    // looking cold, and its own calls not inlined.
    if (mono && CanRepeatDraw(args)) [[likely]]
    {
        RepeatDraw(args, multiplier);
        return;
    }
    if (vertexDecl == nullptr || drawRanges == nullptr || drawRangeCount <= 0)
        return;
    // Without stereo the hook makes one draw with the device's multiplier:
    // made here, without the hook's calls.
    // AfterDrawCall does nothing then either.
    if (mono)
        DrawAfresh(indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl, multiplier);
    else
        DrawStereo(args);
}

// Out of line, as DrawAfresh: the hook keeps the arguments' address.
[[gnu::noinline]] void GfxDeviceMetalBase::DrawStereo(StereoDrawBuffersArgs args)
{
    m_StereoSupport.DrawBuffersStereo(args);
    AfterDrawCall();
}

void GfxDeviceMetalBase::DrawBufferRangesPlatform(const StereoDrawBuffersArgs& args, int instanceMultiplier)
{
    if (args.vertexDecl == nullptr || args.ranges == nullptr || args.rangeCount <= 0)
        return;
    metal::PipeKey key;
    if (!CommonDrawSetup(key, args.vertexDecl, args.vertexBuffers, args.vertexStrides, args.vertexStreamCount, args.ranges[0].topology, true))
        return;
    DrawBufferRanges(key, args, instanceMultiplier);
}

void GfxDeviceMetalBase::UpdateDrawCallInfoBuffer(uint32_t firstInstance, uint32_t instanceCount)
{
    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    const int infoIndex = constants.GetDrawCallInfoIndex();
    if (infoIndex < 0)
        return;
    const uint32_t info[4] = {firstInstance, std::max(instanceCount, 1u), 0, 0};
    constants.WriteConstant(infoIndex, 0, info, sizeof(info));
    constants.SetPerDrawBuffer();
}

void GfxDeviceMetalBase::DrawNullGeometry(GfxPrimitiveType topology, int vertexCount, int instanceCount)
{
    if (vertexCount <= 0)
        return;
    metal::PipeKey key;
    if (!CommonDrawSetup(key, nullptr, nullptr, nullptr, 0, topology, true))
        return;
    if ((key.flags & 1) != 0)
    {
        DrawBuffersRange range;
        range.topology = topology;
        range.vertexCount = uint32_t(vertexCount);
        range.instanceCount = uint32_t(std::max(instanceCount, 0));
        StereoDrawBuffersArgs args;
        args.ranges = &range;
        args.rangeCount = 1;
        DrawPatches(key, args, 1);
        AfterDrawCall();
        return;
    }
    const uint32_t instances = uint32_t(std::max(instanceCount, 1)) * uint32_t(std::max(GetInstanceCountMultiplier(), 1));
    m_Context.GetRenderEncoder()->DrawPrimitives(TopologyMetal(topology), 0, uint32_t(vertexCount), instances);
    AfterDrawCall();
    m_Stats.AddDrawCall(GfxPrimitiveCount(topology, uint32_t(vertexCount)), uint32_t(vertexCount), instances);
    m_Stats.AddDrawOperation();
}

void GfxDeviceMetalBase::DrawIndexedNullGeometry(GfxPrimitiveType topology, GfxBuffer* indexBuffer, int indexCount, int instanceCount, int firstIndex)
{
    if (indexBuffer == nullptr || indexCount <= 0 || firstIndex < 0)
        return;
    metal::PipeKey key;
    if (!CommonDrawSetup(key, nullptr, nullptr, nullptr, 0, topology, true))
        return;
    BufferMetal& ib = *static_cast<BufferMetal*>(indexBuffer);
    const uint32_t indexType = IndexTypeMetal(ib.GetStride());
    const uint32_t instances = uint32_t(std::max(instanceCount, 1)) * uint32_t(std::max(GetInstanceCountMultiplier(), 1));
    const size_t offset = size_t(firstIndex) * (indexType == 1 ? 4 : 2) + size_t(DataOffset(ib));
    m_Context.GetRenderEncoder()->DrawIndexedPrimitives(TopologyMetal(topology), uint32_t(indexCount), indexType, ib.GetBuffer(), offset, instances);
    AfterDrawCall();
    m_Stats.AddDrawCall(GfxPrimitiveCount(topology, uint32_t(indexCount)), 0, instances);
    m_Stats.AddDrawOperation();
}

// ---- indirect draws ------------------------------------------------------------------

namespace
{
std::atomic<metal::IndirectArgumentsLookup> s_IndirectArgumentsLookup{nullptr};
} // namespace

metal::IndirectArgumentsLookup metal::SetIndirectArgumentsLookup(IndirectArgumentsLookup lookup)
{
    return s_IndirectArgumentsLookup.exchange(lookup);
}

BufferMetal* metal::FindIndirectArguments(ComputeBufferID id)
{
    const IndirectArgumentsLookup lookup = s_IndirectArgumentsLookup.load();
    return lookup != nullptr && id != 0 ? lookup(id) : nullptr;
}

bool GfxDeviceMetalBase::DrawIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, unsigned int indexStride, BufferMetal& arguments,
                                      unsigned int argumentsOffset)
{
    const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = m_Context.GetRenderEncoder();
    if (encoder == nullptr)
        return false;
    // The record is read by the GPU when the draw runs; without the
    // capability there is no way to draw it but reading it now, which would
    // draw what the buffer held before the frame's GPU work wrote it.
    if (!metal::g_MetalCaps.indirectDrawAndDispatch)
    {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            WarningString("Metal: this GPU cannot draw from an argument buffer; indirect draws are skipped.");
        return false;
    }
    const std::shared_ptr<mtl::Buffer>& native = arguments.GetBuffer();
    if (native == nullptr)
        return false;
    const size_t offset = size_t(DataOffset(arguments)) + argumentsOffset;
    if (indexBuffer != nullptr)
    {
        BufferMetal& ib = *static_cast<BufferMetal*>(indexBuffer);
        encoder->DrawIndexedPrimitivesIndirect(TopologyMetal(topology), IndexTypeMetal(indexStride != 0 ? indexStride : ib.GetStride()), ib.GetBuffer(),
                                               size_t(DataOffset(ib)), native, offset);
    }
    else
        encoder->DrawPrimitivesIndirect(TopologyMetal(topology), native, offset);
    return true;
}

void GfxDeviceMetalBase::DrawBuffersIndirect(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                                             int vertexStreamCount, VertexDeclaration* vertexDecl, GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                             unsigned int argsOffset)
{
    BufferMetal* arguments = metal::FindIndirectArguments(argsBuffer);
    if (vertexDecl == nullptr || arguments == nullptr)
        return;
    metal::PipeKey key;
    if (!CommonDrawSetup(key, vertexDecl, vertexBufs, vertexStrides, vertexStreamCount, topology, true))
        return;
    if (indexStride == 0 && indexBuf != nullptr)
        indexStride = indexBuf->GetStride();
    const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = m_Context.GetRenderEncoder();
    const int streams = std::clamp(vertexStreamCount, 0, 8);
    for (int i = 0; i < streams; ++i)
    {
        BufferMetal* vb = vertexBufs != nullptr ? static_cast<BufferMetal*>(vertexBufs[i]) : nullptr;
        encoder->SetVertexBuffer(vb != nullptr ? vb->GetBuffer() : nullptr, vb != nullptr ? size_t(DataOffset(*vb)) : 0, key.firstVertexBuffer + i);
    }
    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    if (const int infoIndex = constants.GetDrawCallInfoIndex(); infoIndex >= 0)
    {
        // The instance count is the GPU's to read: the information says 1.
        const uint32_t info[4] = {0, 1, 0, 0};
        constants.WriteConstant(infoIndex, 0, info, sizeof(info));
        constants.SetPerDrawBuffer();
    }
    constants.BindBuffers(false, kShaderVertex, kShaderFragment);
    DrawIndirect(topology, indexBuf, indexStride, *arguments, argsOffset);
    AfterDrawCall();
}

void GfxDeviceMetalBase::DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    BufferMetal* arguments = metal::FindIndirectArguments(argsBuffer);
    if (arguments == nullptr)
        return;
    metal::PipeKey key;
    if (!CommonDrawSetup(key, nullptr, nullptr, nullptr, 0, topology, true))
        return;
    DrawIndirect(topology, nullptr, 0, *arguments, argsOffset);
    AfterDrawCall();
}

void GfxDeviceMetalBase::DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer,
                                                         unsigned int argsOffset)
{
    BufferMetal* arguments = metal::FindIndirectArguments(argsBuffer);
    if (indexBuffer == nullptr || arguments == nullptr)
        return;
    metal::PipeKey key;
    if (!CommonDrawSetup(key, nullptr, nullptr, nullptr, 0, topology, true))
        return;
    DrawIndirect(topology, indexBuffer, indexBuffer->GetStride(), *arguments, argsOffset);
    AfterDrawCall();
}

// ---- batch mode ----------------------------------------------------------------------

namespace
{
constexpr uint32_t kBindingFragment = 0x4000000u;

// The stages a batch binding word binds in, with their bind indices:
// bit 25 the vertex stage at bits 4-7, bit 26 the fragment stage at bits 8-11.
template <class F>
void ForEachBindingStage(uint32_t word, F&& f)
{
    if (GfxBatchHeader::HasBinding(word))
        f(kShaderVertex, GfxBatchHeader::BindingIndex(word));
    if ((word & kBindingFragment) != 0)
        f(kShaderFragment, int((word >> 8) & 0xFu));
}

uint64_t Align64(uint64_t bytes) { return (bytes + 63) / 64 * 64; }
} // namespace

bool metal::PlanBatchInstancing(const uint32_t* instanceCounts, const uint32_t* strides, uint32_t itemCount, uint32_t maxConstantBufferSize,
                                BatchInstancingPlan& plan)
{
    plan.items.assign(itemCount, BatchInstancingItem());
    plan.totalBytes = 0;
    bool all = true;
    for (uint32_t i = 0; i < itemCount; ++i)
    {
        BatchInstancingItem& item = plan.items[i];
        if (!GfxPlanInstancingChunks(instanceCounts[i], strides[i], maxConstantBufferSize, UINT32_MAX, 64, item.chunks) || item.chunks.totalBytes == 0)
        {
            all = false;
            continue;
        }
        // The whole batch's instancing data is one reservation, whose length
        // is 32-bit: an item that would carry the sum past it is not drawn
        // rather than wrapping the sum and overwriting earlier items.
        const uint64_t end = plan.totalBytes + item.chunks.totalBytes;
        if (end > UINT32_MAX)
        {
            all = false;
            continue;
        }
        item.planned = true;
        item.offset = plan.totalBytes;
        plan.totalBytes = Align64(end);
        if (plan.totalBytes > UINT32_MAX)
            plan.totalBytes = end;
    }
    return all;
}

bool metal::PlanBatchBlocks(uint32_t blockSize, uint32_t declaredSize, uint32_t itemCount, BatchBlockPlan& plan)
{
    // Each block gets room for what the program reads of it (the declared
    // buffer size), not only for what the batch writes: the last block's
    // binding then never reaches past the reservation.
    plan.stride = Align64(std::max(blockSize, declaredSize));
    plan.totalBytes = plan.stride * itemCount;
    return blockSize != 0 && itemCount != 0 && plan.totalBytes <= UINT32_MAX;
}

void GfxDeviceMetalBase::DrawBuffersBatchMode(const GfxBatchHeader& batch)
{
    if (batch.itemCount == 0 || batch.items == nullptr || batch.ranges == nullptr || batch.geometries == nullptr)
        return;
    ConstantBuffersMetal& constants = m_Context.GetConstantBuffers();
    MetalScratchBuffer* scratch = constants.GetScratchBuffer();

    // 1. Every item's per-draw block in one reservation, one 64-byte aligned
    // slot each.
    MetalScratchBufferArea blockArea;
    metal::BatchBlockPlan blocks;
    bool haveBlocks = false;
    if (batch.blockSize != 0 && batch.blocks != nullptr && scratch != nullptr)
    {
        uint32_t declared = 0;
        ForEachBindingStage(batch.perDrawBlockBinding, [&](int stage, int index) {
            for (size_t r = 0; r < constants.GetRecordCount(); ++r)
                if (constants.GetRecord(int(r)).bindIndex[stage] == index)
                    declared = std::max(declared, constants.GetRecord(int(r)).size);
        });
        if (metal::PlanBatchBlocks(batch.blockSize, declared, batch.itemCount, blocks))
        {
            uint8_t* to = scratch->Reserve(uint32_t(blocks.totalBytes), &blockArea, 64);
            haveBlocks = to != nullptr && blockArea.contents != nullptr && blockArea.size >= blocks.totalBytes;
            if (haveBlocks)
                for (uint32_t i = 0; i < batch.itemCount; ++i)
                    std::memcpy(to + i * blocks.stride, batch.blocks + size_t(i) * batch.blockSize, batch.blockSize);
        }
        if (!haveBlocks)
            ErrorStringMsg("Metal: the batch's per-draw data (%u items of %u bytes) could not be placed; its draws read no per-draw data.", batch.itemCount,
                           batch.blockSize);
    }

    // 2. Every item's instancing data, chunked, in one reservation.
    const bool instancing = batch.instancingData != nullptr && (GfxBatchHeader::HasBinding(batch.instancingBinding) ||
                                                                (batch.instancingBinding & kBindingFragment) != 0);
    MetalScratchBufferArea instanceArea;
    bool haveInstances = false;
    if (instancing)
    {
        m_BatchInstanceCounts.resize_uninitialized(batch.itemCount);
        m_BatchInstanceStrides.resize_uninitialized(batch.itemCount);
        for (uint32_t i = 0; i < batch.itemCount; ++i)
        {
            const BuiltinInstancingData* data = batch.instancingData[i];
            const bool whole = data != nullptr && data->data.size() / std::max(data->stride, 1u) >= data->instanceCount;
            m_BatchInstanceCounts[i] = whole ? data->instanceCount : 0;
            m_BatchInstanceStrides[i] = whole ? data->stride : 0;
        }
        if (!metal::PlanBatchInstancing(m_BatchInstanceCounts.data(), m_BatchInstanceStrides.data(), batch.itemCount,
                                        uint32_t(GetDeviceCaps()->maxConstantBufferSize), m_BatchInstancing))
            ErrorString("Metal: some batch items' instancing data does not fit a constant buffer or the batch's reservation; those items are not drawn.");
        uint8_t* to = m_BatchInstancing.totalBytes != 0 && scratch != nullptr ? scratch->Reserve(uint32_t(m_BatchInstancing.totalBytes), &instanceArea, 64)
                                                                              : nullptr;
        haveInstances = to != nullptr && instanceArea.contents != nullptr && instanceArea.size >= m_BatchInstancing.totalBytes;
        if (haveInstances)
            for (uint32_t i = 0; i < batch.itemCount; ++i)
            {
                const metal::BatchInstancingItem& item = m_BatchInstancing.items[i];
                if (!item.planned)
                    continue;
                const BuiltinInstancingData& data = *batch.instancingData[i];
                GfxCopyInstancingChunks(item.chunks, data.data.data(), data.instanceCount, data.stride, to + item.offset);
            }
    }

    // 3. and 4. The items.
    BeforeDrawCall();
    const DrawBuffersRange* ranges = batch.ranges;
    const GfxTextureParam* textures = batch.textures;
    const GfxBatchGeometry* geometry = nullptr;
    const GfxBatchGeometry* nextGeometry = batch.geometries;
    for (uint32_t i = 0; i < batch.itemCount; ++i)
    {
        const GfxBatchItem& item = batch.items[i];
        const bool itemBackface = (item.flags & GfxBatchItem::kBackface) != 0;
        if (i == 0 || itemBackface != GetBackfaceMode())
            SetBackfaceMode(itemBackface);
        // Everything the item owns is consumed whether or not it is drawn, so
        // the items after it read their own.
        bool texturesSet = false;
        if (item.fragmentTextureCount > 0 && textures != nullptr)
        {
            SetTextures(kShaderFragment, item.fragmentTextureCount, textures);
            textures += item.fragmentTextureCount;
            texturesSet = true;
        }
        if ((item.flags & GfxBatchItem::kNewGeometry) != 0 || geometry == nullptr)
            geometry = nextGeometry++;
        const DrawBuffersRange* itemRanges = ranges;
        ranges += item.rangeCount;
        const GfxTextureParam* vertexTextures = nullptr;
        if ((item.flags & GfxBatchItem::kPerItemBindings) != 0 && item.vertexTextureCount > 0 && textures != nullptr)
        {
            vertexTextures = textures;
            textures += item.vertexTextureCount;
        }
        BuiltinInstancingData* instanceData = instancing ? batch.instancingData[i] : nullptr;
        const int streams = int(std::min<uint32_t>(geometry->vertexBufferCount, GfxBatchGeometry::kMaxVertexBuffers));
        metal::PipeKey key;
        const bool drawable = geometry->vertexDecl != nullptr && geometry->indexBuffer != nullptr && item.rangeCount > 0 &&
                              CommonDrawSetup(key, geometry->vertexDecl, geometry->vertexBuffers, nullptr, streams, itemRanges[0].topology, false);
        if (!drawable)
        {
            if (instanceData != nullptr)
                instanceData->Release();
            continue;
        }
        bool overridden = false;
        if (haveBlocks)
            ForEachBindingStage(batch.perDrawBlockBinding, [&](int stage, int index) {
                constants.OverrideConstantBufferBindIndex(stage, index, kMetalCbOverrideArea2, batch.blockSize, blockArea, uint32_t(i * blocks.stride));
                overridden = true;
            });
        if ((item.flags & GfxBatchItem::kPerItemBindings) != 0)
        {
            if (BufferMetal* cb = static_cast<BufferMetal*>(item.constantBuffer))
            {
                BufferMetal::MetalVersionedBuffer* version = cb->IsVersioned() ? cb->GetCurrentVersionBuffer() : &cb->GetFixedStorage();
                if (version != nullptr && version->storage.buffer != nullptr)
                    ForEachBindingStage(batch.perItemBufferBinding, [&](int stage, int index) {
                        constants.OverrideConstantBufferBindIndex(stage, index, kMetalCbOverrideArea3, uint32_t(std::min<uint64_t>(cb->GetBufferSize(), UINT32_MAX)), version->storage,
                                                                  cb->GetCounterPrefix());
                        overridden = true;
                    });
            }
            if (vertexTextures != nullptr)
            {
                SetTextures(kShaderVertex, item.vertexTextureCount, vertexTextures);
                texturesSet = true;
            }
        }
        if (texturesSet)
            if (const std::shared_ptr<mtl::RenderCommandEncoder>& encoder = m_Context.GetRenderEncoder())
                m_TextureBinding.BindTextures(*encoder, false);
        StereoDrawBuffersArgs args{geometry->indexBuffer, geometry->indexBuffer->GetStride(), geometry->vertexBuffers, nullptr, streams,
                                   itemRanges, int(item.rangeCount), geometry->vertexDecl};
        if (instanceData != nullptr)
        {
            const metal::BatchInstancingItem& plan = m_BatchInstancing.items[i];
            if (haveInstances && plan.planned)
            {
                DrawBuffersRange range = itemRanges[0];
                args.ranges = &range;
                args.rangeCount = 1;
                for (uint32_t c = 0; c < plan.chunks.chunkCount; ++c)
                {
                    const uint32_t count = std::min(plan.chunks.chunkInstances, instanceData->instanceCount - c * plan.chunks.chunkInstances);
                    ForEachBindingStage(batch.instancingBinding, [&](int stage, int index) {
                        constants.OverrideConstantBufferBindIndex(stage, index, kMetalCbBindKind1, count * instanceData->stride, instanceArea,
                                                                  uint32_t(plan.offset + c * plan.chunks.chunkBytes));
                    });
                    constants.SetBuffers();
                    range.instanceCount = count;
                    DrawBufferRanges(key, args, 1);
                }
            }
            instanceData->Release();
            continue;
        }
        if (overridden)
            constants.SetBuffers();
        DrawBufferRanges(key, args, 1);
    }
    AfterDrawCall();
}

// ---- shared objects ------------------------------------------------------------------

VertexDeclaration* VertexDeclarationCacheMetal::CreateVertexDeclaration(const VertexChannelsInfo& channels)
{
    return ZELTO_NEW(VertexDeclarationMetal, kMemGfxDevice)(channels);
}

void VertexDeclarationCacheMetal::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    if (declaration != nullptr)
    {
        VertexDeclarationMetal* metal = static_cast<VertexDeclarationMetal*>(declaration);
        ZELTO_DELETE(metal, kMemGfxDevice);
    }
}

VertexDeclaration* GfxDeviceMetalBase::GetVertexDeclaration(const VertexChannelsInfo& channels)
{
    // One cache for every device: the main device's.
    GfxDeviceMetal* main = GetMetalGfxDeviceCore();
    return main != nullptr ? main->GetVertexDeclarations().GetVertexDecl(channels) : nullptr;
}
