#pragma once
// Per-object light lists: for every node of a camera's render-node queue,
// the active lights that may affect it, ranked by importance (greatest
// first), written by jobs into one compact output (all lists one after
// another, plus node count + 1 offsets). FindForwardLightsForObject
// (ForwardLights.h) consumes them.
//
// Offsets: entry i is the start of node i's list and entry i + 1 its end
// (bits 0-30); bit 31 of entry i says node i's list holds off-screen lights.
// The last entry is the total.
//
// Reflection probes: no reflection probe exists in this build, so the probe
// lists are always empty (CullPerObjectReflectionProbes returns at once
// without active probes, as it does with an empty queue).
//
// Threads: CullAllPerObjectLights runs on the main thread and schedules the
// jobs on the output's light fence; readers wait on it (GetLights does).
// The jobs only read the queue and the active lights, which must outlive
// the fence, and write their own slices; the combine job alone writes the
// output. Job memory comes from the temporary job allocator.
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class RenderNodeQueue;

struct PerObjectLightCullingOutput
{
    enum : uint32_t { kOffscreenBit = 0x80000000u, kOffsetMask = 0x7FFFFFFFu };

    PerObjectLightCullingOutput() : lights(kMemTempJobAlloc), lightOffsets(kMemTempJobAlloc), probeIndices(kMemTempJobAlloc), probeOffsets(kMemTempJobAlloc) {}
    // Waits for the jobs before the arrays go.
    ~PerObjectLightCullingOutput();
    PerObjectLightCullingOutput(const PerObjectLightCullingOutput&) = delete;
    PerObjectLightCullingOutput& operator=(const PerObjectLightCullingOutput&) = delete;

    void Sync();
    // Node i's list (after Sync); empty when no list was computed.
    const CulledLight* GetLights(uint32_t node, uint32_t& count, bool& hasOffscreen) const;

    JobFence lightFence;
    JobFence probeFence;
    dynamic_array<CulledLight> lights;
    dynamic_array<uint32_t> lightOffsets;
    dynamic_array<uint32_t> probeIndices;
    dynamic_array<uint32_t> probeOffsets;
};

// Schedules the light-list jobs. Returns at once, leaving the output as it
// is, when the queue is empty or there are no active lights. Rendering
// paths 0 and 1 list every node; later paths only nodes drawn forward.
void CullAllPerObjectLights(int renderingPath, const RenderNodeQueue& queue, const ActiveLights& lights, PerObjectLightCullingOutput& output);

// A candidate's importance for an object centred at `centre`.
float CalculateLightImportance(const ActiveLight& light, const Vector3f& centre);
// True when the spot light cannot reach the node (lightmap mode, layer,
// world boxes, then the cone against the node's local box).
bool IsSpotLightCulled(const ActiveLight& light, uint32_t layerMask, bool lightmapped, const AABB& worldBounds, const AABB& localBounds,
                       const Matrix4x4f& localToWorld);
