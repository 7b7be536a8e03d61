#pragma once
// Drawing a dynamic batch: a run of small meshes is transformed to world
// space on job threads into one shared vertex chunk and one shared 16-bit
// index chunk per wave, and each wave is drawn with one device call.
//
// A wave holds at most 88 jobs of at most 64 instances and about
// max(32000 / workers, 4000) indices each, and fewer than 32000 indices in
// all, so its 16-bit indices address every vertex it writes.
//
// Ownership: a wave's job data is one block in temporary job memory that
// belongs to the device's geometry-job queue from scheduling until the
// clean-up frees it. Every mesh of the run is kept alive by a reference the
// batch takes and drops (ReleaseSharedMeshData on the device) after the last
// wave's draw was issued.
//
// Threads: RenderDynamicBatch runs on the thread that renders the run (its
// device); jobs run on workers, each writing only its own part of the
// chunks. Failures: an instance whose index bytes or vertex range do not lie
// wholly inside its mesh, or whose index source is missing, is left out; an
// index naming a vertex outside its sub-mesh's range turns that instance's
// triangles degenerate; a job without a destination writes nothing. Nothing
// is logged and nothing throws.
#include "Runtime/GfxDevice/GeometryJobTasks.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Batching/StaticBatch.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Math/Matrix4x4.h"

#include <cstdint>

class BatchRenderNodeQueue;
class GfxDevice;
struct SharedMeshData;

namespace DynamicBatching
{
    enum : uint32_t
    {
        kMaxJobsPerWave = 88,
        kMaxInstancesPerJob = 64,
        kMinIndicesPerJob = 4000,
    };
}

// One instance of a geometry job.
struct DynamicBatchInstance
{
    Matrix4x4f matrix;
    const uint16_t* indices = nullptr; // the sub-mesh's first index
    const uint8_t* vertices = nullptr; // the mesh's CPU vertex data
    uint32_t indexCount = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    GfxTransformVerticesParams params;
    uint32_t flags = 0;
};

// One geometry job of a wave.
struct DynamicBatchJob
{
    GfxPrimitiveType topology = kPrimitiveTriangles;
    uint32_t baseVertex = 0; // first vertex of the job within the wave's chunk
    ShaderChannelMask channels = 0;
    uint32_t vertexStride = 0;
    uint32_t instanceCount = 0;
    DynamicBatchInstance instances[DynamicBatching::kMaxInstancesPerJob];
};

// Indices a job may hold before it closes, for a number of worker threads.
uint32_t DynamicBatchIndicesPerJob(int workerThreads);

// Parameters of the vertex copy for a mesh layout: the first extra channel
// of `available` (colour, texture coordinates), the bytes of all of them,
// their stream's stride and stream 0's stride.
GfxTransformVerticesParams MakeDynamicBatchParams(const VertexDataInfo& info, ShaderChannelMask available);

// Draws `count` instances (at least two) of the queue as dynamic batches.
// `available` are the channels every instance's mesh provides of those
// the pass wants; `formats` the first mesh's attribute formats.
void RenderDynamicBatch(GfxDevice& device, const BatchRenderNodeQueue& queue, const BatchInstanceData* instances, uint32_t count, VertexInputMasks masks,
                        ShaderChannelMask available, const VertexAttributeFormats& formats, GfxPrimitiveType topology);

// The job body and the wave's clean-up handed to the geometry jobs.
void ProcessDynamicBatchGeometryJob(SharedGeometryJobData* data, unsigned int jobIndex);
void CleanupDynamicBatchGeometryJob(SharedGeometryJobData* data);
