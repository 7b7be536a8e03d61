// Drives the Metal device's program creation with program blobs as they come
// from a shader asset: the header and entry name are read, the source is
// compiled (patch functions with their tessellation state), and a vertex
// program's pipelines, plain and for patches, are made with itself as both
// stages' program, and a patch draw's sizes and kernel layout are planned
// from its counts and kernel base.
#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/metal/ComputeMetal.h"
#include "Runtime/GfxDevice/metal/DrawPatchesMetal.h"
#include "Runtime/GfxDevice/metal/GpuProgramMetal.h"
#include "Runtime/GfxDevice/metal/MetalCaps.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        metal::g_Device = std::make_shared<mtl::Device>();
        metal::g_Device->SetValidationHandler([](const std::string&) {});
        // Patch functions keep their tessellation state and kernel.
        metal::g_MetalCaps.tessellation = true;
        return true;
    }();
    (void)ready;
    GpuProgramMetal::BlobHeader header;
    std::string entry, source;
    const bool readable = ReadMetalShaderBlob(data, size, header, entry, source);
    if (readable && (header.sourceOffset >= size || header.entryNameOffset >= size || source.size() != size - header.sourceOffset))
        __builtin_trap(); // the source and the name lie inside the blob
    const ShaderGpuProgramType type = size % 2 == 0 ? 23 : 24;
    GpuProgramMetal* program = CreateMetalShaderZezadoDad(type, data, size);
    if (program == nullptr)
        __builtin_trap();
    if (program->IsSupported() && size > 0)
    {
        if (program->GetShader(kMetalNoRemap) == nullptr)
            __builtin_trap(); // supported means its function was made
        (void)program->GetShader(0x0123456701234765ull);
        metal::PipeKey key = metal::MakePipeKey();
        key.vertexProgram = program;
        key.fragmentProgram = program;
        (void)program->GetCachedPipeline(key);
        // The same programs drawing patches: the stage-in layout, then what
        // a patch draw plans from the blob's counts and kernel base.
        key.flags = 1;
        (void)program->GetCachedPipeline(key);
        DrawBuffersRange range;
        range.indexCount = uint32_t(size) * 977u;
        range.instanceCount = uint32_t(size % 7);
        metal::PatchDrawPlan plan;
        if (metal::PlanPatchDraw(range, true, 2, program->GetPatchControlPointCount(), program->GetPatchType(), program->GetControlPointStride(),
                                 program->GetPatchStride(), plan))
        {
            const uint64_t drawn = uint64_t(plan.patches) * plan.instances;
            if (plan.patches == 0 || uint64_t(plan.patches) * plan.controlPoints > range.indexCount || plan.factorBytes < drawn * 8 ||
                uint64_t(plan.controlPointBytes) < drawn * plan.controlPoints * program->GetControlPointStride())
                __builtin_trap(); // a reservation shorter than what the kernel writes
        }
        metal::ComputePipeKey computeKey;
        computeKey.firstBufferIndex = metal::PatchKernelBufferBase(*program, 0) % 32;
        computeKey.indexSize = size % 3 == 0 ? 2 : 0;
        mtl::StageInputOutputDescriptor stageInput;
        metal::FillPatchKernelStageInput(computeKey, *program, nullptr, stageInput);
    }
    ZELTO_DELETE(program, kMemGfxDevice);
    metal::g_Device->ClearValidationErrors();
    return 0;
}
