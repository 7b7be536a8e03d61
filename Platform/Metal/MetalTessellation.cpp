// Tessellation in our Metal: the factor buffer and patch draws of the
// render encoder, the stage-in region of the compute encoder and compute
// pipelines that fetch their inputs through a stage-in layout (the pass
// that writes a patch draw's factors). Draws and dispatches change no byte
// here; each is checked as a GPU would need it, then recorded.
#include "Platform/Metal/Metal.h"

#include <string>
#include <utility>

namespace mtl
{
namespace
{
    // Half-precision factors: four edges and two insides for a quad patch,
    // three edges and one inside for a triangle patch.
    uint64_t FactorBytesPerPatch(uint32_t patchType) { return patchType == 2 ? 12 : 8; }
} // namespace

void RenderCommandEncoder::SetTessellationFactorBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, uint32_t instanceStride)
{
    if (!Usable("setTessellationFactorBuffer"))
        return;
    RecordedWork& state = EditState();
    state.tessellationFactors = buffer;
    state.tessellationFactorOffset = offset;
    state.tessellationFactorInstanceStride = instanceStride;
}

void RenderCommandEncoder::SetTessellationFactorScale(float scale)
{
    if (Usable("setTessellationFactorScale"))
        EditState().tessellationFactorScale = scale;
}

void RenderCommandEncoder::DrawPatches(uint32_t controlPoints, uint32_t patchStart, uint32_t patchCount, const std::shared_ptr<Buffer>& patchIndexBuffer,
                                       size_t patchIndexOffset, uint32_t instanceCount, uint32_t baseInstance)
{
    const char* what = "drawPatches";
    if (!CheckDrawState(what))
        return;
    Device* device = m_Buffer->device();
    const Function* vertex = m_State.renderPipeline->desc.vertexFunction.get();
    if (vertex == nullptr || vertex->patchType == 0)
    {
        device->ReportError(std::string(what) + ": the pipeline's vertex function is not a post-tessellation function");
        return;
    }
    if (controlPoints == 0 || controlPoints > 32 || (vertex->patchControlPointCount != 0 && int(controlPoints) != vertex->patchControlPointCount))
    {
        device->ReportError(std::string(what) + ": " + std::to_string(controlPoints) + " control points per patch, the function takes " +
                            std::to_string(vertex->patchControlPointCount));
        return;
    }
    const std::shared_ptr<Buffer>& factors = m_State.tessellationFactors;
    if (factors == nullptr)
    {
        device->ReportError(std::string(what) + ": no tessellation factor buffer set");
        return;
    }
    // The tessellator reads the factors of patches [start, start + count)
    // of every instance; each must lie inside the buffer.
    const uint64_t perPatch = FactorBytesPerPatch(vertex->patchType);
    const uint64_t offset = m_State.tessellationFactorOffset;
    const uint64_t lastInstance = instanceCount > 0 ? uint64_t(instanceCount - 1) * m_State.tessellationFactorInstanceStride : 0;
    const uint64_t read = lastInstance + (uint64_t(patchStart) + patchCount) * perPatch;
    if (offset % 4 != 0 || !RangeFits(offset, read, factors->length()))
    {
        device->ReportError(std::string(what) + ": the factors of " + std::to_string(patchCount) + " patches at offset " + std::to_string(offset) +
                            " do not fit a buffer of " + std::to_string(factors->length()) + " bytes");
        return;
    }
    if (patchIndexBuffer != nullptr &&
        (patchIndexOffset % 4 != 0 || !RangeFits(patchIndexOffset, (uint64_t(patchStart) + patchCount) * 4, patchIndexBuffer->length())))
    {
        device->ReportError(std::string(what) + ": the patch indices lie outside their buffer or are misaligned");
        return;
    }
    RecordedWork w = Snapshot();
    w.kind = RecordedWork::kDrawPatches;
    w.controlPointCount = controlPoints;
    w.patchStart = patchStart;
    w.patchCount = patchCount;
    w.patchIndexBuffer = patchIndexBuffer;
    w.patchIndexOffset = patchIndexOffset;
    w.instanceCount = instanceCount;
    w.baseInstance = baseInstance;
    RecordWork(std::move(w));
}

void ComputeCommandEncoder::SetStageInRegion(Region region)
{
    if (Usable("setStageInRegion"))
        m_State.stageInRegion = region;
}

std::shared_ptr<ComputePipelineState> Device::NewComputePipelineState(const ComputePipelineDescriptor& descriptor, std::string* error)
{
    std::shared_ptr<ComputePipelineState> state = NewComputePipelineState(descriptor.computeFunction, error);
    if (state == nullptr || !descriptor.hasStageInput)
    {
        if (state != nullptr)
            state->label = descriptor.label;
        return state;
    }
    // Every fetched attribute reads a buffer with a layout.
    const StageInputOutputDescriptor& in = descriptor.stageInput;
    for (size_t i = 0; i < in.attributes.size(); ++i)
    {
        const VertexAttributeDescriptor& a = in.attributes[i];
        if (a.format != 0 && (a.bufferIndex >= in.layouts.size() || in.layouts[a.bufferIndex].stride == 0))
        {
            if (error != nullptr)
                *error = "newComputePipelineState: stage-in attribute " + std::to_string(i) + " reads buffer " + std::to_string(a.bufferIndex) +
                         ", which has no layout";
            return nullptr;
        }
    }
    if (in.indexBufferIndex >= 31)
    {
        if (error != nullptr)
            *error = "newComputePipelineState: stage-in index buffer slot " + std::to_string(in.indexBufferIndex) + " out of range";
        return nullptr;
    }
    state->hasStageInput = true;
    state->stageInput = in;
    state->label = descriptor.label;
    return state;
}
} // namespace mtl
