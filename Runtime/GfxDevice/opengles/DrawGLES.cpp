// The OpenGL ES device's draw path: the active program, the built-in
// matrices, vertex state and every kind of buffer draw.
#include "Runtime/GfxDevice/opengles/DrawGLES.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"
#include "Runtime/GfxDevice/opengles/ProgramHelpersGLES.h"
#include "Runtime/Math/Matrix4x4.h"

#include <algorithm>
#include <cstring>

namespace gles
{
    uint64_t PrimitiveCount(GfxPrimitiveType topology, uint32_t n)
    {
        switch (topology)
        {
            case kPrimitiveTriangles: return n / 3;
            case kPrimitiveTriangleStrip: return n < 2 ? 0 : n - 2;
            case kPrimitiveQuads: return 2ull * (n / 4);
            case kPrimitiveLines: return n / 2;
            case kPrimitiveLineStrip: return n == 0 ? 0 : n - 1;
            case kPrimitivePoints: return n;
            default: return 0;
        }
    }

    bool PlanInstancingChunks(uint32_t instanceCount, uint32_t stride, uint32_t maxConstantBufferSize, uint32_t maxInstancesPerDraw,
                              uint32_t alignment, InstancingChunks& out)
    {
        out = InstancingChunks();
        // A chunk of 0 instances would never finish the item.
        if (stride == 0 || stride > maxConstantBufferSize || maxInstancesPerDraw == 0)
            return false;
        const uint32_t perChunk = std::min(maxConstantBufferSize / stride, maxInstancesPerDraw);
        auto aligned = [alignment](uint64_t bytes) { return alignment > 1 ? (bytes + alignment - 1) / alignment * alignment : bytes; };
        out.chunkInstances = perChunk;
        out.chunkBytes = aligned(static_cast<uint64_t>(perChunk) * stride);
        out.chunkCount = (instanceCount + perChunk - 1) / perChunk;
        if (instanceCount > 0)
        {
            const uint32_t last = instanceCount - (out.chunkCount - 1) * perChunk;
            out.totalBytes = (out.chunkCount - 1) * out.chunkBytes + aligned(static_cast<uint64_t>(last) * stride);
        }
        return true;
    }
}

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
    GpuProgram* vertex = programs != nullptr ? programs[kShaderVertex] : nullptr;
    GlslGpuProgramGLES* glsl = dynamic_cast<GlslGpuProgramGLES*>(vertex);
    const GpuProgramParameters* vertexParams = params != nullptr ? params[kShaderVertex] : nullptr;
    if (glsl != nullptr && vertexParams != nullptr)
    {
        m_ActiveProgram = glsl;
        m_ActiveParams = vertexParams;
        const uint8_t* buffer = paramsBuffers != nullptr ? paramsBuffers[kShaderVertex] : nullptr;
        if (buffer != nullptr)
            glsl->ApplyGpuProgramGLES(m_ApplyCounter, *vertexParams, buffer, nullptr, false, this);
        // One GL program runs every stage, and each stage's sub-program
        // carries the whole program text, so each stage's parameters are the
        // same reflection: values and textures prepared for the fragment
        // stage (where samplers live) go to the same program and device.
        if (paramsBuffers != nullptr)
            ApplyFurtherStages(*glsl, params, paramsBuffers);
        // A new program application: everything it holds is sent again.
        glsl->MarkForRebind();
        ++m_ApplyCounter;
    }
    else
    {
        m_ActiveProgram = nullptr;
        m_ActiveParams = nullptr;
    }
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
    m_TransformChanged |= kTransformViewChanged | kTransformProjectionChanged;
}

void GfxDeviceGLES::ApplyFurtherStages(GlslGpuProgramGLES& program, const GpuProgramParameters** params, const uint8_t* const* paramsBuffers)
{
    for (int stage = kShaderFragment; stage < kShaderRayTracing; ++stage)
    {
        const GpuProgramParameters* stageParams = params[stage];
        const uint8_t* buffer = paramsBuffers[stage];
        // A stage with the vertex stage's own buffer was applied already.
        if (stageParams == nullptr || buffer == nullptr || buffer == paramsBuffers[kShaderVertex])
            continue;
        program.ApplyGpuProgramGLES(m_ApplyCounter, *stageParams, buffer, nullptr, false, this);
    }
}

void GfxDeviceGLES::SetShaderPropertiesCopied(const ShaderPropertySheet& properties)
{
    if (m_ActiveProgram == nullptr || m_ActiveParams == nullptr)
        return;
    m_OverrideScratch.clear();
    m_ActiveParams->PrepareOverridingValues(properties, m_OverrideScratch);
    if (m_OverrideScratch.empty())
        return;
    m_ActiveProgram->ApplyGpuProgramGLES(m_ApplyCounter, *m_ActiveParams, m_OverrideScratch.data(), nullptr, false, this);
    ++m_ApplyCounter;
}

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
    GlslGpuProgramGLES* glsl = dynamic_cast<GlslGpuProgramGLES*>(program);
    if (glsl != nullptr && glsl->IsSupported())
        glsl->SetGpuProgramName(name);
}

VertexDeclaration* GfxDeviceGLES::GetVertexDeclaration(const VertexChannelsInfo& channels)
{
    return m_VertexDeclarations.GetVertexDecl(channels);
}

void GfxDeviceGLES::AdjustInstancingConstantBufferBindings(const CbKey*, const CbKey*, size_t, unsigned int instanceCount)
{
    // The program's constant buffers are plain uniforms on this device:
    // only the instancing value (which picks the program variant) matters.
    m_InstancingValue = instanceCount;
}

// ---- before and after a draw ----------------------------------------------------------------

void GfxDeviceGLES::UploadBuiltinMatrix(int slot, const Matrix4x4f& matrix)
{
    const BuiltinMatrixRecord& record = m_BuiltinMatrices[slot];
    if (!record.present || m_ActiveProgram == nullptr)
        return;
    const GlslGpuProgramGLES::GLProgram* current = m_ActiveProgram->GetCurrentGLProgramRecord();
    if (current == nullptr)
        return;
    // A matrix inside a uniform block would be written into that block; the
    // device keeps no block copies, so such a matrix is left to the values.
    if (current->locations.builtinKeys[slot] != 0)
        return;
    const int32_t location = current->locations.builtinLocations[slot];
    if (location < 0)
        return;
    if (record.entry->flag)
        m_Api.glUniform4fv(location, 4, matrix.m_Data);
    else
        m_Api.glUniformMatrix4fv(location, 1, GL_FALSE, matrix.m_Data);
    ++m_BuiltinMatrixUploads;
}

void GfxDeviceGLES::BeforeDrawCall()
{
    if (m_Contexts != nullptr && m_Contexts->HasCurrent())
        GetFramebuffer().Prepare();
    if (m_ActiveProgram != nullptr && m_ActiveParams != nullptr)
    {
        m_ActiveProgram->Bind(m_ApplyCounter, *m_ActiveParams, m_InstancingValue);
        // The base's world-matrix setter raises no state flag, so a new
        // world matrix is noticed by value as well.
        const Matrix4x4f& world = GetWorldMatrix();
        const bool worldChanged = std::memcmp(world.m_Data, m_UploadedWorld.m_Data, sizeof(world.m_Data)) != 0;
        if (IsStateChanged() || worldChanged)
        {
            m_UploadedWorld = world;
            UploadBuiltinMatrix(0, world);
            if (m_BuiltinMatrices[1].present)
            {
                Matrix4x4f inverse;
                if (!InvertMatrix4x4_General3D(world.m_Data, inverse.m_Data))
                    inverse = world;
                UploadBuiltinMatrix(1, inverse);
            }
        }
        const uint32_t bits = GetTransformChangedBits();
        if (bits != 0)
        {
            const BuiltinShaderParamValues& values = GetBuiltinParamValues();
            if ((bits & kTransformViewChanged) != 0)
            {
                UploadBuiltinMatrix(2, values.GetMatrixParam(kShaderMatView));
                UploadBuiltinMatrix(3, values.GetMatrixParam(kShaderMatInvView));
            }
            if ((bits & kTransformProjectionChanged) != 0)
                UploadBuiltinMatrix(4, values.GetMatrixParam(kShaderMatProj));
            UploadBuiltinMatrix(5, values.GetMatrixParam(kShaderMatViewProj));
            ClearTransformChangedBits();
        }
        ClearStateChanged();
    }
    GetStereoSupport().BeforeDrawCallStereo();
    // Without any compute state there is nothing bound and nothing pending.
    if ((GetGlesCaps().engine.shaderCapsMask & ComputeGLES::kRandomWriteCapsBit) != 0 && m_Compute != nullptr)
        m_Compute->BindRandomWriteTargetsForDraw(m_ActiveParams);
}

void GfxDeviceGLES::AfterDrawCall()
{
    GetStereoSupport().AfterDrawCallStereo();
}

// ---- buffer draws ----------------------------------------------------------------------

void GfxDeviceGLES::BindVertexState(GfxBuffer* const* vertexBuffers, const unsigned int* vertexStrides, int vertexStreamCount,
                                    VertexDeclaration* vertexDecl, int baseVertex)
{
    const ShaderChannelMask mask = m_ActiveProgram != nullptr ? static_cast<ShaderChannelMask>(m_ActiveProgram->GetBoundChannelMask()) : 0;
    gles::SetVertexStateGLES(m_Api, mask, static_cast<VertexDeclarationGLES*>(vertexDecl)->GetChannels(), vertexBuffers, vertexStrides,
                             vertexStreamCount, baseVertex);
}

void GfxDeviceGLES::DrawBuffers(GfxBuffer* indexBuf, unsigned int indexStride, GfxBuffer* const* vertexBufs, const unsigned int* vertexStrides,
                                int vertexStreamCount, const DrawBuffersRange* drawRanges, int drawRangeCount, VertexDeclaration* vertexDecl)
{
    if (vertexDecl == nullptr || drawRanges == nullptr || drawRangeCount <= 0 || vertexStreamCount < 0)
        return;
    uint32_t maxVertexCount = 0;
    for (int i = 0; i < drawRangeCount; ++i)
        maxVertexCount = std::max(maxVertexCount, drawRanges[i].vertexCount);
    if (m_GlesCaps.engine.hasDrawBaseVertex)
        BindVertexState(vertexBufs, vertexStrides, vertexStreamCount, vertexDecl, 0);
    BeforeDrawCall();
    if (indexBuf != nullptr && indexStride == 0)
        indexStride = indexBuf->GetStride();
    StereoDrawBuffersArgs args;
    args.indexBuffer = indexBuf;
    args.indexStride = indexStride;
    args.vertexBuffers = vertexBufs;
    args.vertexStrides = vertexStrides;
    args.vertexStreamCount = vertexStreamCount;
    args.ranges = drawRanges;
    args.rangeCount = drawRangeCount;
    args.vertexDecl = vertexDecl;
    GetStereoSupport().DrawBuffersStereo(args);
    if (indexBuf != nullptr)
        static_cast<BufferGLES*>(indexBuf)->RecordRender();
    for (int s = 0; s < vertexStreamCount; ++s)
        if (vertexBufs[s] != nullptr)
            static_cast<BufferGLES*>(vertexBufs[s])->RecordRender();
    AfterDrawCall();
}

void GfxDeviceGLES::DrawBufferRanges(GfxBuffer* indexBuffer, unsigned int indexStride, GfxBuffer* const* vertexBuffers,
                                     const unsigned int* vertexStrides, int vertexStreamCount, const DrawBuffersRange* ranges, int rangeCount,
                                     VertexDeclaration* vertexDecl, int, int instanceMultiplier)
{
    if (vertexDecl == nullptr || ranges == nullptr)
        return;
    const DataBufferGLES* indexData = indexBuffer != nullptr ? static_cast<BufferGLES*>(indexBuffer)->GetDataBuffer() : nullptr;
    if (indexBuffer != nullptr && indexData == nullptr)
        return;
    const int32_t indexSize = indexStride == 4 ? 4 : 2;
    const int multiplier = instanceMultiplier > 0 ? instanceMultiplier : 1;
    int64_t boundBaseVertex = -1;
    for (int i = 0; i < rangeCount; ++i)
    {
        const DrawBuffersRange& range = ranges[i];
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
            baseVertex = 0;
        }
        if (indexData != nullptr)
        {
            // The GPU reads only indices inside the buffer: a range reaching
            // past it is cut to the indices there are (the buffer's own size;
            // its pooled storage may be larger).
            const uint64_t bufferSize = std::min<uint64_t>(indexBuffer->GetBufferSize(), indexData->GetSize());
            const uint64_t available = range.firstIndexByte < bufferSize ? (bufferSize - range.firstIndexByte) / uint64_t(indexSize) : 0;
            const uint32_t indexCount = static_cast<uint32_t>(std::min<uint64_t>(range.indexCount, available));
            m_Api.BindElementArrayBuffer(indexData->GetBuffer());
            m_Api.DrawElements(range.topology, reinterpret_cast<const void*>(static_cast<uintptr_t>(range.firstIndexByte)),
                               static_cast<int32_t>(indexCount), baseVertex, static_cast<int32_t>(instances), indexSize);
            m_Stats.AddDrawCall(gles::PrimitiveCount(range.topology, indexCount), range.vertexCount, instances);
            continue;
        }
        m_Api.DrawArrays(range.topology, static_cast<int32_t>(range.firstVertex), static_cast<int32_t>(range.vertexCount),
                         static_cast<int32_t>(instances));
        m_Stats.AddDrawCall(gles::PrimitiveCount(range.topology, range.vertexCount), range.vertexCount, instances);
    }
}
