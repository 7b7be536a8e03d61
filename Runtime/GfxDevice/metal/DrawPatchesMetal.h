#pragma once
// Patch (tessellated) draws on the Metal device. A tessellated vertex
// program comes with a kernel that writes the tessellation factors (and,
// when the program has them, its per-control-point and per-patch outputs);
// each patch draw first dispatches that kernel on the context's compute
// encoder, whose inputs are the draw's own vertex and index buffers read
// through a stage-in layout, and then draws the patches on the render
// encoder with the kernel's outputs bound. GfxDeviceMetalBase::DrawPatches
// (DrawPatchesMetal.cpp) does both; this header holds the pure parts:
// the sizes a range needs and the kernel's stage-in layout.
//
// Ownership: nothing here owns anything. The kernel's outputs live in
// transient GPU-only memory (a heap buffer, else the GPU-only scratch
// buffer) for the frame.
// Threads: whichever thread owns the drawing device (render thread or a
// graphics-job worker).
// Failures: a range that cannot be planned (no control points, fewer points
// than one patch, sizes past 32 bits) is not drawn; nothing throws.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

namespace mtl { struct StageInputOutputDescriptor; }
class GpuProgramMetal;
class VertexDeclarationMetal;

namespace metal
{
struct ComputePipeKey;

// What one range of a patch draw needs.
struct PatchDrawPlan
{
    uint32_t controlPoints = 0; // E, per patch
    uint32_t patches = 0;       // N, per instance
    uint32_t instances = 0;     // I
    // Bytes of each output, rounded up to 64 (0: the program has none).
    uint32_t controlPointBytes = 0;
    uint32_t patchBytes = 0;
    uint32_t factorBytes = 0;
};

// The plan of `range` for a program with `controlPointsPerPatch` control
// points, its two output strides and its patch type (2 quad: 12 factor
// bytes a patch, else 8). Points are the range's indices when indexed, else
// its vertices. False when nothing can be drawn: no control points, fewer
// points than one patch, or a size or patch count past 32 bits.
bool PlanPatchDraw(const DrawBuffersRange& range, bool indexed, uint32_t instanceMultiplier, int controlPointsPerPatch, uint32_t patchType,
                   uint32_t controlPointStride, uint32_t patchStride, PatchDrawPlan& plan);

// The buffer slot of the kernel's first output: the key's first vertex
// buffer slot for programs of blob version 1, else the program's own base.
uint32_t PatchKernelBufferBase(const GpuProgramMetal& program, uint32_t firstVertexBuffer);

// The stage-in layout of the kernel of `key` (its stage-input program, the
// draw's vertex declaration, strides, index size and first buffer slot):
// each channel the program reads, at that program's attribute index, from
// the draw's stream at `firstBufferIndex` + stream; one layout per used
// stream (a stride of 0 reads one constant 16-byte record); the index
// buffer, when the key has one, in the slot before the first stream.
void FillPatchKernelStageInput(const ComputePipeKey& key, const GpuProgramMetal& program, const VertexDeclarationMetal* declaration,
                               mtl::StageInputOutputDescriptor& descriptor);
} // namespace metal
