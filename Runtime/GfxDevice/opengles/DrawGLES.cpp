// The OpenGL ES device's draw path: the active program, the built-in
// matrices, vertex state and every kind of buffer draw.
#include "Runtime/GfxDevice/opengles/DrawGLES.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxBatchHeader.h"
#include "Runtime/GfxDevice/GfxDrawTrace.h"
#include "Runtime/GfxDevice/opengles/BufferManagerGLES.h"
#include "Runtime/GfxDevice/opengles/ConstantBuffersGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"
#include "Runtime/GfxDevice/opengles/ProgramHelpersGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"

#include <algorithm>
#include <cstring>

// Allocates under the kMemGfxDevice label, the one DestroyVertexDeclaration frees with; the two
// have to stay matched. The object is a VertexDeclarationGLES, and BindVertexState relies on that
// when it casts a declaration down without a check.
VertexDeclaration* VertexDeclarationCacheGLES::CreateVertexDeclaration(const VertexChannelsInfo& channels)
{
    return ZELTO_NEW(VertexDeclarationGLES, kMemGfxDevice)(channels);
}

void VertexDeclarationCacheGLES::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    ZELTO_DELETE(declaration, kMemGfxDevice);
}

// ---- programs --------------------------------------------------------------------------

void GfxDeviceGLES::SetShadersThreadable(GpuProgram** programs, const GpuProgramParameters** params, const uint8_t* const* paramsBuffers)
{
    // The vertex slot alone decides which program becomes active. A null array, a null entry, a
    // program of another class or missing vertex parameters all end in the branch that leaves the
    // device without an active program.
    GpuProgram* vertex = programs != nullptr ? programs[kShaderVertex] : nullptr;
    GlslGpuProgramGLES* glsl = dynamic_cast<GlslGpuProgramGLES*>(vertex);
    const GpuProgramParameters* vertexParams = params != nullptr ? params[kShaderVertex] : nullptr;
    if (glsl != nullptr && vertexParams != nullptr)
    {
        m_ActiveProgram = glsl;
        m_ActiveParams = vertexParams;
        // The new program binds the constant buffers it uses again.
        if (m_ConstantBuffers != nullptr)
            m_ConstantBuffers->UnbindAll();
        // The vertex values are optional: without them the program still becomes active, and no
        // vertex-stage values are applied here.
        const uint8_t* buffer = paramsBuffers != nullptr ? paramsBuffers[kShaderVertex] : nullptr;
        if (buffer != nullptr)
            glsl->ApplyGpuProgramGLES(m_ApplyCounter, *vertexParams, buffer, m_ConstantBuffers.get(), true, this);
        // One GL program runs every stage, and each stage's sub-program
        // carries the whole program text, so each stage's parameters are the
        // same reflection: values and textures prepared for the fragment
        // stage (where samplers live) go to the same program and device.
        if (paramsBuffers != nullptr)
            ApplyFurtherStages(*glsl, params, paramsBuffers);
        // A new program application: everything it holds is sent again.
        glsl->MarkForRebind();
        // Raised after the stages were applied, so they share one counter value. PrepareDraw hands
        // the counter to BindUnchanged, and moving it on is how the next draw learns that values
        // were applied since the last bind.
        ++m_ApplyCounter;
    }
    else
    {
        m_ActiveProgram = nullptr;
        m_ActiveParams = nullptr;
    }
    // Runs when no program became active as well, so records of the previous program do not
    // outlive it. The entries are pointers obtained from the vertex parameters, not copies, so
    // those parameters have to live as long as the records. A negative offset marks a matrix the
    // program does not have, and UploadBuiltinMatrix skips it.
    for (int slot = 0; slot < GpuProgramParameters::kInstanceMatrixCount; ++slot)
    {
        m_BuiltinMatrices[slot] = BuiltinMatrixRecord();
        if (vertexParams != nullptr)
        {
            m_BuiltinMatrices[slot].entry = &vertexParams->GetInstanceMatrix(slot);
            m_BuiltinMatrices[slot].present = m_BuiltinMatrices[slot].entry->offset >= 0;
        }
    }
    // A new program has not received any built-in matrix yet.
    RaiseStateChanged();
    // Together with the raised state flag this makes the next PrepareDraw offer the matrices
    // again: the state flag covers slots 0 and 1, the view bit slots 2 and 3, the projection bit
    // slot 4, and either bit slot 5.
    m_TransformChanged |= kTransformViewChanged | kTransformProjectionChanged;
}

void GfxDeviceGLES::ApplyFurtherStages(GlslGpuProgramGLES& program, const GpuProgramParameters** params, const uint8_t* const* paramsBuffers)
{
    // Indexes both arrays without a null check: the caller has tested paramsBuffers and has
    // already read the vertex parameters out of params. The loop starts at the fragment stage and
    // stops before ray tracing, so it depends on the order of the enum.
    for (int stage = kShaderFragment; stage < kShaderRayTracing; ++stage)
    {
        const GpuProgramParameters* stageParams = params[stage];
        const uint8_t* buffer = paramsBuffers[stage];
        // A stage with the vertex stage's own buffer was applied already.
        if (stageParams == nullptr || buffer == nullptr || buffer == paramsBuffers[kShaderVertex])
            continue;
        program.ApplyGpuProgramGLES(m_ApplyCounter, *stageParams, buffer, m_ConstantBuffers.get(), true, this);
    }
}

void GfxDeviceGLES::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    if (m_ActiveProgram == nullptr || m_ActiveParams == nullptr)
        return;
    // The scratch buffer is a member so that its storage can be reused between calls; it has to be
    // emptied first, because an empty buffer afterwards is read as "the sheet overrides nothing".
    // In that case neither the program nor the counter is touched.
    m_OverrideScratch.clear();
    m_ActiveParams->PrepareOverridingValues(properties, m_OverrideScratch);
    if (m_OverrideScratch.empty())
        return;
    m_ActiveProgram->ApplyGpuProgramGLES(m_ApplyCounter, *m_ActiveParams, m_OverrideScratch.data(), m_ConstantBuffers.get(), false, this);
    ++m_ApplyCounter;
}

// Answers from the stage set of the one active program. Without a program, or for a stage other
// than vertex and fragment, the answer is false.
bool GfxDeviceGLES::IsShaderActive(ShaderType type) const
{
    if (m_ActiveProgram == nullptr)
        return false;
    switch (type)
    {
        case kShaderVertex: return m_ActiveProgram->HasStage(GlslGpuProgramGLES::kVertex);
        case kShaderFragment: return m_ActiveProgram->HasStage(GlslGpuProgramGLES::kFragment);
        default: return false;
    }
}

void GfxDeviceGLES::DestroyGpuProgram(const GpuProgram* program)
{
    // Destroying the active program first drops the pointers to it and to its parameters,
    // including those held by the matrix records. Left in place, the next PrepareDraw would go
    // through a dangling m_ActiveProgram. Destroying another program leaves the active state
    // alone.
    if (program != nullptr && program == m_ActiveProgram)
    {
        m_ActiveProgram = nullptr;
        m_ActiveParams = nullptr;
        for (BuiltinMatrixRecord& record : m_BuiltinMatrices)
            record = BuiltinMatrixRecord();
    }
    GfxThreadableDevice::DestroyGpuProgram(program);
}

void GfxDeviceGLES::SetGpuProgramName(GpuProgram* program, const char* name)
{
    // The GL object is named just for a supported GLSL program, while an active trace is told the
    // name whatever the program's class.
    GlslGpuProgramGLES* glsl = dynamic_cast<GlslGpuProgramGLES*>(program);
    if (glsl != nullptr && glsl->IsSupported())
        glsl->SetGpuProgramName(name);
    if (GfxDrawTrace* trace = GfxDrawTrace::Active())
        trace->NameProgram(program, name);
}

VertexDeclaration* GfxDeviceGLES::GetVertexDeclaration(const VertexChannelsInfo& channels)
{
    return m_VertexDeclarations.GetVertexDecl(channels);
}

void GfxDeviceGLES::AdjustInstancingConstantBufferBindings(const CbKey* keys, const CbKey* replacements, size_t count, unsigned int instanceCount)
{
    // A program variant with another instancing array size reads a buffer
    // of another size at the same binding.
    if (m_ConstantBuffers != nullptr && keys != nullptr && replacements != nullptr)
        for (size_t i = 0; i < count; ++i)
        {
            // An unchanged key has to be skipped: its old and new index would be the same buffer,
            // which would be bound to its own point and then unbound again.
            if (keys[i] == replacements[i])
                continue;
            // The replacement takes over the binding point of the old buffer. If the old one sat
            // at point 3, the replacement is bound to 3 and the old one is unbound. A negative
            // index means the old key has no buffer, so there is no point to take over and the
            // replacement is not bound here.
            const int32_t previous = m_ConstantBuffers->FindCB(keys[i]);
            const int32_t replacement = m_ConstantBuffers->UpdateCB(replacements[i], nullptr, 0);
            if (previous >= 0)
            {
                m_ConstantBuffers->BindCB(replacement, m_ConstantBuffers->GetBindingPoint(previous));
                m_ConstantBuffers->UnbindCB(previous);
            }
        }
    // Stored even when no buffer was exchanged, because PrepareDraw passes it to BindUnchanged and
    // Bind along with the apply counter.
    m_InstancingValue = instanceCount;
}

void GfxDeviceGLES::UpdateConstantBuffer(CbKey key, const void* data, size_t size)
{
    if (m_ConstantBuffers != nullptr)
        m_ConstantBuffers->UpdateCB(key, data, size);
}

// ---- before and after a draw ----------------------------------------------------------------

void GfxDeviceGLES::UploadBuiltinMatrix(int slot, const Matrix4x4f& matrix)
{
    // Sends one matrix to the place where the current GL program reads it, and returns quietly
    // when the program lacks it. The slot indexes m_BuiltinMatrices unchecked. The glUniform calls
    // below act on the program in use, so the program has to be bound before this is called, as
    // PrepareDraw does.
    const BuiltinMatrixRecord& record = m_BuiltinMatrices[slot];
    if (!record.present || m_ActiveProgram == nullptr)
        return;
    const GlslGpuProgramGLES::GLProgram* current = m_ActiveProgram->GetCurrentGLProgramRecord();
    if (current == nullptr)
        return;
    const int32_t location = current->locations.builtinLocations[slot];
    if (location < 0)
        return;
    // A matrix inside a uniform block goes into the device's copy of it.
    if (current->locations.builtinKeys[slot] != 0)
    {
        if (m_ConstantBuffers == nullptr)
            return;
        const int32_t index = m_ConstantBuffers->FindCB(current->locations.builtinKeys[slot]);
        if (index < 0)
            return;
        // For a matrix in a block, the location serves as the position inside the device's copy,
        // and 64 is the size of 16 floats of 4 bytes. Nothing reaches GL yet: the UpdateBuffers
        // call later in PrepareDraw sends the copy on.
        m_ConstantBuffers->SetCBConstant(index, location, matrix.m_Data, 64);
        ++m_BuiltinMatrixUploads;
        return;
    }
    // The flag selects the form of four vec4s instead of one mat4. The distinction matters because
    // GL rejects a uniform call that does not match the declared type.
    if (record.entry->flag)
        m_Api.glUniform4fv(location, 4, matrix.m_Data);
    else
        m_Api.glUniformMatrix4fv(location, 1, GL_FALSE, matrix.m_Data);
    ++m_BuiltinMatrixUploads;
}

// In line in the draws: what it works on stays in registers across it.
__attribute__((always_inline)) inline void GfxDeviceGLES::PrepareDraw(bool stereoHooksOff)
{
    // The order of steps matters. The program is bound before the matrices, since plain uniforms
    // go to the bound program, and the constant buffers are sent after the matrices, since some
    // matrices are written into them. The trace comes last, when the state for the draw is in
    // place. The framebuffer is prepared just when a context is current.
    if (m_Contexts != nullptr && m_Contexts->HasCurrent())
        GetFramebuffer().Prepare();
    if (m_ActiveProgram != nullptr && m_ActiveParams != nullptr)
    {
        // A repeated draw of the same program with the same values sends
        // nothing: the check stays in line.
        if (!m_ActiveProgram->HasGLProgram() || !m_ActiveProgram->BindUnchanged(m_ApplyCounter, m_InstancingValue, gGL->GetBoundProgram()))
            m_ActiveProgram->Bind(m_ApplyCounter, *m_ActiveParams, m_InstancingValue);
        // The base's world-matrix setter raises no state flag, so a new
        // world matrix is noticed by value as well.
        const Matrix4x4f& world = GetWorldMatrix();
        // The comparison is by bytes, so 0.0 against -0.0 counts as a change; that costs one more
        // upload and nothing else.
        const bool worldChanged = std::memcmp(world.m_Data, m_UploadedWorld.m_Data, sizeof(world.m_Data)) != 0;
        if (IsStateChanged() || worldChanged)
        {
            m_UploadedWorld = world;
            UploadBuiltinMatrix(0, world);
            if (m_BuiltinMatrices[1].present)
            {
                Matrix4x4f inverse;
                // A singular world matrix has no inverse; the world matrix itself then goes into
                // slot 1, so the upload does not depend on what the failed inversion left in the
                // local.
                if (!InvertMatrix4x4_General3D(world.m_Data, inverse.m_Data))
                    inverse = world;
                UploadBuiltinMatrix(1, inverse);
            }
        }
        const uint32_t bits = GetTransformChangedBits();
        if (bits != 0)
        {
            // The values are read once per draw and at this late point, so several view or
            // projection changes between two draws cost one upload of the final matrices.
            const BuiltinShaderParamValues& values = GetBuiltinParamValues();
            if ((bits & kTransformViewChanged) != 0)
            {
                UploadBuiltinMatrix(2, values.GetMatrixParam(kShaderMatView));
                UploadBuiltinMatrix(3, values.GetMatrixParam(kShaderMatInvView));
            }
            if ((bits & kTransformProjectionChanged) != 0)
                UploadBuiltinMatrix(4, values.GetMatrixParam(kShaderMatProj));
            // View-projection depends on both matrices, so a change of either one sends it. A
            // change of the view alone, for example, uploads slots 2, 3 and 5 and leaves slot 4 as
            // it is.
            UploadBuiltinMatrix(5, values.GetMatrixParam(kShaderMatViewProj));
            ClearTransformChangedBits();
        }
        // Inside the program check on purpose: a draw without an active program leaves the flags
        // raised, so the next draw that has one still sends its matrices.
        ClearStateChanged();
    }
    // Uniform-block values (and built-in matrices written into blocks)
    // reach the GL buffers the program reads (a program without blocks
    // leaves no call to make).
    if (m_ConstantBuffers != nullptr && m_ConstantBuffers->GetCount() != 0)
        m_ConstantBuffers->UpdateBuffers(kMonoOrStereoscopicEyeMono, false);
    // With stereo off the stereo hook only binds the active eye's stereo
    // constants: done here directly.
    if (stereoHooksOff)
        m_Stereo.StereoGLES::UpdateActiveConstantBuffersPlatform(GetStereoSupport().GetActiveMonoOrStereoscopicEye(), false);
    else
        GetStereoSupport().BeforeDrawCallStereo();
    // Without any compute state there is nothing bound and nothing pending.
    if ((GetGlesCaps().engine.shaderCapsMask & ComputeGLES::kRandomWriteCapsBit) != 0 && m_Compute != nullptr)
        m_Compute->BindRandomWriteTargetsForDraw(m_ActiveParams);
    if (GfxDrawTrace* trace = GfxDrawTrace::Active())
        TraceDraw(*trace);
}

void GfxDeviceGLES::TraceDraw(GfxDrawTrace& trace)
{
    // One program runs every stage, reflecting every texture it samples
    // with the unit it reads it from.
    GfxDrawTrace::Texture textures[ApiGLES::kMaxTextureUnits];
    // Counts the entries filled, at most kMaxTextureUnits; further parameters are dropped. A
    // parameter whose index lies outside the unit range is still listed, with a default TextureID,
    // instead of reading past m_UnitTextureIds.
    int count = 0;
    if (m_ActiveParams != nullptr)
        for (const GpuProgramParameters::TextureParameter& t : m_ActiveParams->GetTextureParams())
            if (count < ApiGLES::kMaxTextureUnits)
                textures[count++] = {t.name, t.index >= 0 && t.index < ApiGLES::kMaxTextureUnits ? m_UnitTextureIds[t.index] : TextureID()};
    trace.Draw(m_ActiveProgram, GetActiveRenderColorSurface(0).object, GetActiveRenderTargetCount(), textures, count);
}

void GfxDeviceGLES::BeforeDrawCall()
{
    // The indirect, null-geometry and batch draws come through here and have the stereo mode
    // looked up for them. DrawBuffers calls PrepareDraw itself, because it needs the same answer
    // again afterwards.
    PrepareDraw(StereoHooksOff());
}

void GfxDeviceGLES::AfterDrawCall()
{
    // With stereo off nothing is hidden, so nothing comes back.
    if (!StereoHooksOff())
        GetStereoSupport().AfterDrawCallStereo();
}

bool GfxDeviceGLES::StereoHooksOff()
{
    // Both conditions are needed. When this returns true, PrepareDraw calls m_Stereo directly
    // instead of going through the support object, and that replaces the hook just as long as the
    // support object would have ended up at m_Stereo.
    SinglePassStereoSupportExt& stereo = GetStereoSupport();
    // Its implementation is this device's own only after the device
    // initialised it with itself as the device whose mode it follows.
    return GetSinglePassStereo() == kSinglePassStereoNone && &stereo.GetImplementation() == &m_Stereo;
}

// ---- buffer draws ----------------------------------------------------------------------

// In line in the draws, where a repeated draw's state compare is most of it.
__attribute__((always_inline)) inline void GfxDeviceGLES::BindVertexState(GfxBuffer* const* vertexBuffers, const unsigned int* vertexStrides, int vertexStreamCount,
                                    VertexDeclaration* vertexDecl, int baseVertex)
{
    // Sets the vertex streams unless the remembered state is identical, in which case no GL call
    // is made. The mask belongs to the active program, so a change of program can force a new
    // setup even with the same buffers; without a program it is 0.
    const ShaderChannelMask mask = m_ActiveProgram != nullptr ? static_cast<ShaderChannelMask>(m_ActiveProgram->GetBoundChannelMask()) : 0;
    const VertexChannelsInfo& channels = static_cast<VertexDeclarationGLES*>(vertexDecl)->GetChannels();
    static_assert(sizeof(channels) == sizeof(BoundVertexState::channels), "channel records are 14 x 4 bytes");
    // The GL name, not the buffer object: an upload may give the same
    // buffer new storage.
    auto streamBuffer = [vertexBuffers](int s) -> uint32_t {
        // A missing array, stream or data buffer yields the name 0, so an empty stream can be
        // compared and remembered like a filled one.
        GfxBuffer* buffer = vertexBuffers != nullptr ? vertexBuffers[s] : nullptr;
        const DataBufferGLES* data = buffer != nullptr ? static_cast<BufferGLES*>(buffer)->GetDataBuffer() : nullptr;
        return data != nullptr ? data->GetBuffer() : 0u;
    };
    // The caller's stride wins; without a stride array the buffer's own is used. An empty stream
    // counts as stride 0, whatever the array holds for it.
    auto streamStride = [vertexBuffers, vertexStrides](int s) -> uint32_t {
        GfxBuffer* buffer = vertexBuffers != nullptr ? vertexBuffers[s] : nullptr;
        return buffer == nullptr ? 0u : (vertexStrides != nullptr ? vertexStrides[s] : buffer->GetStride());
    };
    // Compared where it is kept, cheapest words first: a copy of the
    // record to compare against would cost more than the comparison.
    BoundVertexState& bound = m_BoundVertexState;
    // The record has room for kMaxStreams streams. A count outside 0 to kMaxStreams is still
    // passed on to GL but is neither compared nor remembered, which keeps the loops below inside
    // the arrays.
    const bool comparable = vertexStreamCount >= 0 && vertexStreamCount <= BoundVertexState::kMaxStreams;
    if (comparable && bound.streamCount == vertexStreamCount && bound.generation == m_Api.GetVertexStateGeneration() && bound.mask == mask &&
        bound.baseVertex == baseVertex)
    {
        bool same = true;
        for (int s = 0; s < vertexStreamCount && same; ++s)
            same = bound.buffers[s] == streamBuffer(s) && bound.strides[s] == streamStride(s);
        // The device hands out one declaration per layout and keeps each
        // until it is destroyed, so the same declaration is the same
        // channels; another one may still hold them.
        for (int i = 0; i < 7 && same && bound.declaration != vertexDecl; ++i)
        {
            // Seven words of 8 bytes cover the 14 x 4 = 56 bytes of the channels. Copying each
            // word out with memcpy avoids alignment and aliasing trouble, and the first difference
            // ends the loop.
            uint64_t word;
            std::memcpy(&word, reinterpret_cast<const uint8_t*>(&channels) + i * sizeof(word), sizeof(word));
            same = bound.channels[i] == word;
        }
        if (same)
        {
            // The same layout may have matched under another declaration. Remembering this one
            // lets the next draw with it skip the word comparison.
            bound.declaration = vertexDecl;
            return;
        }
    }
    gles::SetVertexStateGLES(m_Api, mask, channels, vertexBuffers, vertexStrides, vertexStreamCount, baseVertex);
    // Read after the call, so that whatever the call itself does to the counter is included. Taken
    // before it, the stored value could already be out of date at the next draw.
    bound.generation = m_Api.GetVertexStateGeneration();
    if (!comparable)
    {
        // A comparable count is at least 0, so -1 cannot match and the next call sets the state
        // again. The declaration is dropped with it, since the remaining fields no longer describe
        // what GL holds.
        bound.streamCount = -1;
        bound.declaration = nullptr;
        return;
    }
    bound.declaration = vertexDecl;
    bound.mask = mask;
    bound.streamCount = vertexStreamCount;
    bound.baseVertex = baseVertex;
    std::memcpy(bound.channels, &channels, sizeof(bound.channels));
    for (int s = 0; s < vertexStreamCount; ++s)
    {
        // Goes through the same two lambdas as the comparison above, so an unchanged stream yields
        // an equal value next time. Any new rule for names or strides has to go into the lambdas
        // and not here.
        bound.buffers[s] = streamBuffer(s);
        bound.strides[s] = streamStride(s);
    }
}

__attribute__((always_inline)) inline void GfxDeviceGLES::RecordDrawnBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexBuffers, int vertexStreamCount)
{
    // Marks the buffers as used by GPU work, so this is called after the draw was issued. Null
    // index buffers, null arrays and empty streams are allowed and passed over.
    if (indexBuffer != nullptr)
        static_cast<BufferGLES*>(indexBuffer)->RecordRender();
    if (m_ConstantBuffers != nullptr && m_ConstantBuffers->GetCount() != 0)
        m_ConstantBuffers->RecordRender();
    for (int s = 0; s < vertexStreamCount; ++s)
        if (vertexBuffers != nullptr && vertexBuffers[s] != nullptr)
            static_cast<BufferGLES*>(vertexBuffers[s])->RecordRender();
}

// The body of DrawBufferRanges, in line in the plain draw, where it is the
// one call of every draw.
__attribute__((always_inline)) inline void GfxDeviceGLES::DrawRanges(GfxBuffer* indexBuffer, unsigned int indexStride, GfxBuffer* const* vertexBuffers,
                                                                     const unsigned int* vertexStrides, int vertexStreamCount,
                                                                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* vertexDecl,
                                                                     int instanceMultiplier)
{
    if (vertexDecl == nullptr || ranges == nullptr)
        return;
    // An index buffer without data ends the call. Falling through with a null indexData would turn
    // the indexed draw into a DrawArrays of the same range.
    const DataBufferGLES* indexData = indexBuffer != nullptr ? static_cast<BufferGLES*>(indexBuffer)->GetDataBuffer() : nullptr;
    if (indexBuffer != nullptr && indexData == nullptr)
        return;
    // A stride other than 4 is taken as 16-bit indices. The shift replaces a division by the index
    // size: 1 for 2 bytes, 2 for 4 bytes.
    const int32_t indexSize = indexStride == 4 ? 4 : 2;
    const unsigned indexSizeShift = indexSize == 4 ? 2u : 1u;
    const int multiplier = instanceMultiplier > 0 ? instanceMultiplier : 1;
    // Remembers the base vertex the streams were last set up for within this call; -1 stands for
    // none yet. Neighbouring ranges with the same base vertex then share one setup.
    int64_t boundBaseVertex = -1;
    for (int i = 0; i < rangeCount; ++i)
    {
        const DrawBuffersRange& range = ranges[i];
        // An instance count of 0 means a plain draw and counts as one. With a multiplier of 2, a
        // range with 0 draws 2 instances and a range with 5 draws 10.
        const uint32_t instances = (range.instanceCount == 0 ? 1u : range.instanceCount) * static_cast<uint32_t>(multiplier);
        int32_t baseVertex = static_cast<int32_t>(range.baseVertex);
        if (!m_GlesCaps.engine.hasDrawBaseVertex)
        {
            // Without base-vertex draws the streams start at the base vertex.
            if (boundBaseVertex != static_cast<int64_t>(range.baseVertex))
            {
                BindVertexState(vertexBuffers, vertexStrides, vertexStreamCount, vertexDecl, baseVertex);
                boundBaseVertex = range.baseVertex;
            }
            // The offset is already part of the stream setup; passing it to the draw as well would
            // apply it twice.
            baseVertex = 0;
        }
        if (indexData != nullptr)
        {
            // The GPU reads only indices inside the buffer: a range reaching
            // past it is cut to the indices there are (the buffer's own size;
            // its pooled storage may be larger).
            const uint64_t bufferSize = std::min<uint64_t>(indexBuffer->GetBufferSize(), indexData->GetSize());
            // For a 100-byte buffer of 16-bit indices and a range starting at byte 40, (100 - 40)
            // >> 1 leaves 30 indices, so a request for 36 is cut to 30. A start at or past the end
            // gives 0; the test before the subtraction keeps the unsigned difference from
            // wrapping.
            const uint64_t available = range.firstIndexByte < bufferSize ? (bufferSize - range.firstIndexByte) >> indexSizeShift : 0;
            const uint32_t indexCount = static_cast<uint32_t>(std::min<uint64_t>(range.indexCount, available));
            m_Api.BindElementArrayBuffer(indexData->GetBuffer());
            // With an element array buffer bound, GL reads the pointer argument as a byte offset
            // into that buffer, which is why the bind comes first and firstIndexByte is cast to a
            // pointer.
            m_Api.DrawElements(range.topology, reinterpret_cast<const void*>(static_cast<uintptr_t>(range.firstIndexByte)),
                               static_cast<int32_t>(indexCount), baseVertex, static_cast<int32_t>(instances), indexSize);
            // Primitives are counted from the cut index count, so the statistics follow what was
            // submitted and not what the range asked for.
            m_Stats.AddDrawCall(gles::PrimitiveCount(range.topology, indexCount), range.vertexCount, instances);
            continue;
        }
        m_Api.DrawArrays(range.topology, static_cast<int32_t>(range.firstVertex), static_cast<int32_t>(range.vertexCount),
                         static_cast<int32_t>(instances));
        m_Stats.AddDrawCall(gles::PrimitiveCount(range.topology, range.vertexCount), range.vertexCount, instances);
    }
}

void GfxDeviceGLES::DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                                int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl)
{
    if (vertexDecl == nullptr || drawRanges == nullptr || drawRangeCount <= 0 || vertexStreamCount < 0)
        return;
    // With base-vertex draws the streams are set up once, at base 0, for the whole list of ranges.
    // Otherwise DrawRanges sets them up itself whenever the base vertex changes.
    if (m_GlesCaps.engine.hasDrawBaseVertex)
        BindVertexState(vertexBufs, vertexStrides, vertexStreamCount, vertexDecl, 0);
    // Asked once: nothing between here and the draw changes the stereo mode.
    const bool stereoHooksOff = StereoHooksOff();
    PrepareDraw(stereoHooksOff);
    // A stride of 0 asks for the buffer's own. It has to be settled before the draw, because
    // DrawRanges would read 0 as 16-bit indices.
    if (indexBuf != nullptr && indexStride == 0)
        indexStride = indexBuf->GetStride();
    if (stereoHooksOff)
    {
        // With stereo off the stereo draw is one draw with the device's
        // instance multiplier, and nothing is undone after it.
        const int multiplier = GetInstanceCountMultiplier();
        DrawRanges(indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl,
                   multiplier != 0 ? multiplier : 1);
        RecordDrawnBuffers(indexBuf, vertexBufs, vertexStreamCount);
        return;
    }
    // The arguments carry the caller's pointers, so they are meant for this one call. The support
    // object issues the draw, and AfterDrawCall follows once the buffers have been recorded.
    const StereoDrawBuffersArgs args{indexBuf, indexStride, vertexBufs, vertexStrides, vertexStreamCount, drawRanges, drawRangeCount, vertexDecl};
    GetStereoSupport().DrawBuffersStereo(args);
    RecordDrawnBuffers(indexBuf, vertexBufs, vertexStreamCount);
    AfterDrawCall();
}

void GfxDeviceGLES::DrawBufferRanges(GfxBuffer* indexBuffer, unsigned int indexStride, GfxBuffer* const* vertexBuffers,
                                     const unsigned int* vertexStrides, int vertexStreamCount, const DrawBuffersRange* ranges, int rangeCount,
                                     VertexDeclaration* vertexDecl, int, int instanceMultiplier)
{
    // Issues the ranges and nothing more: the program, matrices and constant buffers have to be in
    // place already, and recording the buffers is left to the caller. The unnamed int parameter is
    // ignored.
    DrawRanges(indexBuffer, indexStride, vertexBuffers, vertexStrides, vertexStreamCount, ranges, rangeCount, vertexDecl, instanceMultiplier);
}

// ---- indirect draws --------------------------------------------------------------------

uint32_t GfxDeviceGLES::IndirectArgumentsBuffer(ComputeBufferID id)
{
    // Resolves a compute buffer id to a GL buffer name. An unknown id or a buffer without data
    // gives 0, which the indirect draws take as "nothing to draw".
    BufferGLES* buffer = m_BufferMaps.FindComputeBuffer(id);
    DataBufferGLES* data = buffer != nullptr ? buffer->GetDataBuffer() : nullptr;
    if (data == nullptr)
        return 0;
    // Arguments written only by a compute program still need storage.
    data->EnsureStorage(data->GetSize());
    // Read after EnsureStorage, so the name returned is the one that goes with the ensured
    // storage.
    return data->GetBuffer();
}

void GfxDeviceGLES::DrawBuffersIndirect(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                                        int vertexStreamCount, VertexDeclaration* vertexDecl, GfxPrimitiveType topology, ComputeBufferID argsBuffer,
                                        unsigned int argsOffset)
{
    if (vertexDecl == nullptr || vertexStreamCount < 0)
        return;
    // Looked up before the barrier, the vertex state and the draw hooks, so a missing argument
    // buffer returns with none of them touched and no BeforeDrawCall left without its
    // AfterDrawCall.
    const uint32_t arguments = IndirectArgumentsBuffer(argsBuffer);
    if (arguments == 0)
        return;
    // The arguments may have been written by a compute program.
    GetCompute().SetBarrierMask(ComputeGLES::kIndirectDrawBarrierMask);
    // Set up at base 0 because the first or base vertex of an indirect draw sits in the argument
    // buffer, where the GPU reads it; the CPU has no value to shift the streams by.
    BindVertexState(vertexBufs, vertexStrides, vertexStreamCount, vertexDecl, 0);
    BeforeDrawCall();
    if (indexBuf != nullptr && indexStride == 0)
        indexStride = indexBuf->GetStride();
    // An index buffer that has no data matches neither branch below, so nothing is drawn; it does
    // not fall back to a non-indexed draw. The call still runs on to AfterDrawCall, which keeps
    // the hooks paired.
    const DataBufferGLES* indexData = indexBuf != nullptr ? static_cast<BufferGLES*>(indexBuf)->GetDataBuffer() : nullptr;
    if (indexData != nullptr)
    {
        m_Api.BindElementArrayBuffer(indexData->GetBuffer());
        m_Api.DrawElementsIndirect(topology, arguments, static_cast<intptr_t>(argsOffset), indexStride == 4 ? 4 : 2);
    }
    else if (indexBuf == nullptr)
        m_Api.DrawArraysIndirect(topology, arguments, static_cast<intptr_t>(argsOffset));
    RecordDrawnBuffers(indexBuf, vertexBufs, vertexStreamCount);
    AfterDrawCall();
}

void GfxDeviceGLES::DrawNullGeometryIndirect(GfxPrimitiveType topology, ComputeBufferID argsBuffer, unsigned int argsOffset)
{
    // No vertex state is set up here: there is no declaration and there are no streams, so the
    // vertex shader has to produce its vertices without them, for instance from gl_VertexID.
    const uint32_t arguments = IndirectArgumentsBuffer(argsBuffer);
    if (arguments == 0)
        return;
    GetCompute().SetBarrierMask(ComputeGLES::kIndirectDrawBarrierMask);
    BeforeDrawCall();
    m_Api.DrawArraysIndirect(topology, arguments, static_cast<intptr_t>(argsOffset));
    AfterDrawCall();
}

void GfxDeviceGLES::DrawIndexedNullGeometryIndirect(GfxPrimitiveType topology, GfxBuffer* indexBuffer, ComputeBufferID argsBuffer,
                                                    unsigned int argsOffset)
{
    // Missing index data ends the call before the barrier and the hooks, so an indexed request
    // does not become a non-indexed one.
    const DataBufferGLES* indexData = indexBuffer != nullptr ? static_cast<BufferGLES*>(indexBuffer)->GetDataBuffer() : nullptr;
    if (indexData == nullptr)
        return;
    const uint32_t arguments = IndirectArgumentsBuffer(argsBuffer);
    if (arguments == 0)
        return;
    GetCompute().SetBarrierMask(ComputeGLES::kIndirectDrawBarrierMask);
    BeforeDrawCall();
    m_Api.BindElementArrayBuffer(indexData->GetBuffer());
    // The caller passes no index stride here, so the buffer's own picks the index size: 4 means
    // 32-bit indices, other values 16-bit.
    m_Api.DrawElementsIndirect(topology, arguments, static_cast<intptr_t>(argsOffset), indexBuffer->GetStride() == 4 ? 4 : 2);
    static_cast<BufferGLES*>(indexBuffer)->RecordRender();
    AfterDrawCall();
}

// ---- batch mode ------------------------------------------------------------------------

void GfxDeviceGLES::DrawBuffersBatchMode(const GfxBatchHeader& batch)
{
    // Draws many items under one program with little work per item. The per-draw blocks and the
    // instancing data are first packed into two shared buffers; the item loop then just binds a
    // different range of them before each draw. Empty or incomplete batches return before anything
    // is acquired.
    if (batch.itemCount == 0 || batch.items == nullptr || batch.ranges == nullptr || batch.geometries == nullptr)
        return;
    BufferManagerGLES* manager = GetBufferManagerGLES();
    if (manager == nullptr)
        return;
    // Kept at 1 or more because the lambda below divides by it. With an alignment of 256, 300
    // bytes become (300 + 255) / 256 * 256 = 512.
    const uint64_t alignment = static_cast<uint64_t>(std::max<int32_t>(m_GlesCaps.engine.constantBufferOffsetAlignment, 1));
    auto aligned = [alignment](uint64_t bytes) { return (bytes + alignment - 1) / alignment * alignment; };
    // The mapped range is about to be overwritten, so its old contents may be dropped, and GL is
    // told not to wait for the GPU. This leans on the pool to hand out storage that is no longer
    // being read, which is why both buffers are recorded and released at the end.
    const uint32_t kWriteDiscard = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT;

    // 1. Every item's per-draw block in one buffer, one aligned slot each.
    DataBufferGLES* blocks = nullptr;
    const uint64_t blockStride = aligned(batch.blockSize);
    if (batch.blockSize != 0 && batch.blocks != nullptr)
    {
        // The last slot needs no padding. Three items with blocks of 80 bytes and an alignment of
        // 256 take 80 + 256 * 2 = 592 bytes, with slots at 0, 256 and 512.
        const uint64_t total = batch.blockSize + blockStride * (batch.itemCount - 1);
        blocks = manager->AcquireBuffer(static_cast<size_t>(total), DataBufferGLES::kConstantDynamic, false);
        uint8_t* mapped = static_cast<uint8_t*>(blocks->Map(0, static_cast<size_t>(total), kWriteDiscard));
        if (mapped != nullptr)
        {
            // Without padding the source and the slots have the same layout, and one copy covers
            // them. Otherwise the tightly packed blocks are spread out one by one, and the gaps
            // keep whatever the mapping held.
            if (blockStride == batch.blockSize)
                std::memcpy(mapped, batch.blocks, static_cast<size_t>(total));
            else
                for (uint32_t i = 0; i < batch.itemCount; ++i)
                    std::memcpy(mapped + i * blockStride, batch.blocks + static_cast<size_t>(i) * batch.blockSize, batch.blockSize);
            blocks->Unmap();
        }
    }

    // 2. Every item's instancing data, cut into chunks one constant buffer
    // holds, in one buffer. An item whose instance does not fit a constant
    // buffer at all is not drawn.
    const bool instancing = GfxBatchHeader::HasBinding(batch.instancingBinding) && batch.instancingData != nullptr;
    DataBufferGLES* instances = nullptr;
    // The entries start with undefined contents, so the loop below writes offset and planned for
    // each item, even one without data. The plan may be read just where planned is true.
    m_BatchChunks.resize_uninitialized(instancing ? batch.itemCount : 0);
    if (instancing)
    {
        uint64_t total = 0;
        for (uint32_t i = 0; i < batch.itemCount; ++i)
        {
            BatchChunks& item = m_BatchChunks[i];
            // Starts are aligned because the running total is rounded up after each planned item:
            // with an alignment of 256, a first plan of 300 bytes puts the next item at 512. An
            // unplanned item adds nothing, and its offset is not used.
            item.offset = total;
            const BuiltinInstancingData* data = batch.instancingData[i];
            // The size test comes before planning, so a planned item has at least instanceCount *
            // stride bytes for the later copy to read. The cast to size_t comes before the
            // multiplication, which avoids 32-bit overflow on 64-bit targets.
            item.planned = data != nullptr && data->data.size() >= static_cast<size_t>(data->instanceCount) * data->stride &&
                           gles::PlanInstancingChunks(data->instanceCount, data->stride, m_Caps.maxConstantBufferSize, m_MaxInstancesPerBatchDraw,
                                                      static_cast<uint32_t>(alignment), item.plan);
            if (!item.planned && data != nullptr)
                ErrorStringMsg("Batch item instancing data of %u bytes per instance does not fit a constant buffer of %u bytes; item skipped.",
                               data->stride, m_Caps.maxConstantBufferSize);
            if (item.planned)
                total = aligned(total + item.plan.totalBytes);
        }
        if (total > 0)
        {
            instances = manager->AcquireBuffer(static_cast<size_t>(total), DataBufferGLES::kConstantDynamic, false);
            uint8_t* mapped = static_cast<uint8_t*>(instances->Map(0, static_cast<size_t>(total), kWriteDiscard));
            if (mapped != nullptr)
            {
                for (uint32_t i = 0; i < batch.itemCount; ++i)
                {
                    const BatchChunks& item = m_BatchChunks[i];
                    if (!item.planned)
                        continue;
                    const BuiltinInstancingData& data = *batch.instancingData[i];
                    // The chunk layout comes from the plan, and the draw loop computes its bind
                    // offsets from the same plan; the two have to agree on offset and chunkBytes.
                    GfxCopyInstancingChunks(item.plan, data.data.data(), data.instanceCount, data.stride, mapped + item.offset);
                }
                instances->Unmap();
            }
        }
    }

    // 3. and 4. The items.
    BeforeDrawCall();
    // These cursors walk arrays packed in item order. Items hold counts and no positions, so an
    // item has to move the cursors past its own entries even when it is not drawn; otherwise later
    // items would read the wrong ones.
    const DrawBuffersRange* ranges = batch.ranges;
    const GfxTextureParam* textures = batch.textures;
    const GfxBatchGeometry* geometry = nullptr;
    const GfxBatchGeometry* nextGeometry = batch.geometries;
    // Two flags, so that the first item sets its mode whatever the device had before; after that
    // the mode is set just when it changes from one item to the next.
    bool backfaceApplied = false, backface = false;
    for (uint32_t i = 0; i < batch.itemCount; ++i)
    {
        const GfxBatchItem& item = batch.items[i];
        const bool itemBackface = (item.flags & GfxBatchItem::kBackface) != 0;
        if (!backfaceApplied || itemBackface != backface)
        {
            SetBackfaceMode(itemBackface);
            backface = itemBackface;
            backfaceApplied = true;
        }
        if (item.fragmentTextureCount > 0 && textures != nullptr)
        {
            SetTextures(kShaderFragment, item.fragmentTextureCount, textures);
            // An item's fragment textures come first, followed by its vertex textures if it has
            // per-item bindings. An item with 2 and 1 of them moves the cursor by 3 in total.
            textures += item.fragmentTextureCount;
        }
        // An item without the flag draws the geometry of the item before it. The null test makes
        // the first item take the first geometry even if its flag is not set.
        if ((item.flags & GfxBatchItem::kNewGeometry) != 0 || geometry == nullptr)
            geometry = nextGeometry++;
        const DrawBuffersRange* itemRanges = ranges;
        // Moved on before the skip further down, so an item that is not drawn does not shift the
        // ranges of those after it.
        ranges += item.rangeCount;
        // Lives for one turn of the loop. The draw arguments below point at it, so they must not
        // be kept beyond this item.
        unsigned int strides[GfxBatchGeometry::kMaxVertexBuffers] = {};
        const int streamCount = static_cast<int>(std::min<uint32_t>(geometry->vertexBufferCount, GfxBatchGeometry::kMaxVertexBuffers));
        for (int s = 0; s < streamCount; ++s)
            strides[s] = geometry->vertexBuffers[s] != nullptr ? geometry->vertexBuffers[s]->GetStride() : 0;
        // As in DrawBuffers, the streams are set up here just when draws can carry a base vertex;
        // without that, DrawRanges does it for each new base vertex.
        if (m_GlesCaps.engine.hasDrawBaseVertex && geometry->vertexDecl != nullptr)
            BindVertexState(geometry->vertexBuffers, strides, streamCount, geometry->vertexDecl, 0);
        // The offset repeats the slot layout filled in step 1. The bound size is the block alone,
        // without the padding that follows it.
        if (blocks != nullptr && GfxBatchHeader::HasBinding(batch.perDrawBlockBinding))
            m_Api.BindUniformBuffer(GfxBatchHeader::BindingIndex(batch.perDrawBlockBinding), blocks->GetBuffer(),
                                    static_cast<intptr_t>(i * blockStride), static_cast<intptr_t>(batch.blockSize));
        if ((item.flags & GfxBatchItem::kPerItemBindings) != 0)
        {
            if (item.constantBuffer != nullptr && GfxBatchHeader::HasBinding(batch.perItemBufferBinding))
                if (const DataBufferGLES* data = static_cast<BufferGLES*>(item.constantBuffer)->GetDataBuffer())
                    m_Api.BindUniformBuffer(GfxBatchHeader::BindingIndex(batch.perItemBufferBinding), data->GetBuffer());
            if (item.vertexTextureCount > 0 && textures != nullptr)
            {
                SetTextures(kShaderVertex, item.vertexTextureCount, textures);
                textures += item.vertexTextureCount;
            }
        }
        if (geometry->vertexDecl == nullptr || geometry->indexBuffer == nullptr || item.rangeCount == 0)
        {
            // The batch's instancing data is released by this method, one release per item, so an
            // item that is skipped has to give its data back here as well.
            if (instancing && batch.instancingData[i] != nullptr)
                batch.instancingData[i]->Release();
            continue;
        }
        StereoDrawBuffersArgs args;
        args.indexBuffer = geometry->indexBuffer;
        args.indexStride = geometry->indexBuffer->GetStride();
        args.vertexBuffers = geometry->vertexBuffers;
        args.vertexStrides = strides;
        args.vertexStreamCount = streamCount;
        args.vertexDecl = geometry->vertexDecl;
        if (instancing)
        {
            const BatchChunks& chunks = m_BatchChunks[i];
            BuiltinInstancingData* data = batch.instancingData[i];
            if (chunks.planned && instances != nullptr)
            {
                // An instanced item uses its first range alone. The local copy takes a new
                // instance count for each chunk, which leaves the caller's ranges as they were.
                DrawBuffersRange range = itemRanges[0];
                args.ranges = &range;
                args.rangeCount = 1;
                for (uint32_t c = 0; c < chunks.plan.chunkCount; ++c)
                {
                    // The last chunk takes the remainder: 250 instances in chunks of 100 are drawn
                    // as 100, 100 and 50.
                    const uint32_t count = std::min(chunks.plan.chunkInstances, data->instanceCount - c * chunks.plan.chunkInstances);
                    // A chunk starts at the item's offset plus c whole chunks. The bound size
                    // covers just the instances of this draw, so the last chunk may bind fewer
                    // bytes than chunkBytes.
                    m_Api.BindUniformBuffer(GfxBatchHeader::BindingIndex(batch.instancingBinding), instances->GetBuffer(),
                                            static_cast<intptr_t>(chunks.offset + c * chunks.plan.chunkBytes),
                                            static_cast<intptr_t>(static_cast<uint64_t>(count) * data->stride));
                    range.instanceCount = count;
                    GetStereoSupport().DrawBuffersStereo(args);
                }
            }
            // Released after the chunk loop, which still reads the instance count and stride from
            // it. An item that had no plan is released here too.
            if (data != nullptr)
                data->Release();
        }
        else
        {
            args.ranges = itemRanges;
            args.rangeCount = item.rangeCount;
            GetStereoSupport().DrawBuffersStereo(args);
        }
        RecordDrawnBuffers(geometry->indexBuffer, geometry->vertexBuffers, streamCount);
    }
    AfterDrawCall();

    // 6. The shared buffers go back to the pool once the GPU is done.
    for (DataBufferGLES* shared : {blocks, instances})
        if (shared != nullptr)
        {
            // Recorded while this method still holds the buffer: the mark ties it to the draws
            // just issued, and after Release it belongs to the pool again and must not be touched
            // here.
            shared->RecordRender();
            shared->Release();
        }
}
