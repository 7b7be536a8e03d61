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
// Reflection probes: the probe lists are computed the same way from a
// camera's active reflection probes (the registered cube probes the
// reflection-probe manager publishes); without any the lists stay empty
// (CullPerObjectReflectionProbes returns at once without active probes, as
// it does with an empty queue).
//
// Threads: CullAllPerObjectLights runs on the main thread and schedules the
// jobs on the output's light fence; readers wait on it (GetLights does).
// The jobs only read the queue and the active lights, which must outlive
// the fence, and write their own slices; the combine job alone writes the
// output. Job memory comes from the temporary job allocator.
#include "Runtime/Camera/ForwardLights.h"
#include "Runtime/Camera/RenderLoops/LightProbeSampling.h"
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
    // Node i's reflection probes (indices into the active probes).
    const uint32_t* GetProbes(uint32_t node, uint32_t& count) const;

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

// One reflection probe that passed the camera's scene mask: its importance,
// world box, index in the probe context and whether it is in the frustum.
struct ActiveReflectionProbe
{
    int32_t importance = 0;
    AABB bounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    size_t contextIndex = 0;
    bool visible = false;
};
typedef dynamic_array<ActiveReflectionProbe> ActiveReflectionProbes;

// Schedules the probe-list jobs on the output's probe fence; returns at once
// (output untouched) with an empty queue or no active probes. A node that
// uses reflection probes lists the active probe its anchor names, when
// there is one, else every active probe its probe bounds overlap, in array
// order.
void CullPerObjectReflectionProbes(const RenderNodeQueue& queue, const ActiveReflectionProbes& probes, PerObjectLightCullingOutput& output);
// -1 when the boxes do not overlap, else their common volume (at least
// 0.00001).
float CalculateProbeInfluence(const AABB& a, const AABB& b);

// A probe an object blends: index into the active probes, weight and
// importance.
struct RuntimeReflectionProbeBlendInfo
{
    size_t probeIndex;
    float weight;
    int32_t importance;
};

// The blending order: greater importance, then (when the weights differ by
// more than a hair) greater weight, then the probe whose box centre is
// nearer the object. Not a total order on ties: sort unstably.
struct CompareReflectionProbes
{
    Vector3f position;
    const ActiveReflectionProbes* probes;
    bool operator()(const RuntimeReflectionProbeBlendInfo& a, const RuntimeReflectionProbeBlendInfo& b) const;
};

// How far an object blends from its first probe towards the second
// (influences i0, i1, importances m0, m1, probe boxes b0, b1, the object's
// box and its probe usage): with a second probe (i1 > 0) the more important
// probe decides, then containment, then the influences' share; with one
// probe usage 2 (blend with the default reflection) gives i0 over the
// object's volume clamped to [0, 1], every other usage 1.
float CalculateReflectionProbeLerpValue(float i0, int32_t m0, const AABB& b0, float i1, int32_t m1, const AABB& b1, const AABB& object, int usage);

// An object's reflection input: at most two of its candidate probes
// (indices into `probes`, `count` of them), ordered by CompareReflectionProbes,
// with the blend between them; the context's default sample fills what is
// missing. A node whose anchor is a cube probe uses that probe alone.
// Box-projected slots grow to contain the object's box. Reads the context's
// infos without its lock: call it while the arrays do not change (the
// culling of a frame, after the manager's update).
void SamplePerObjectReflectionProbes(const ReflectionProbesContext& context, const ActiveReflectionProbes& probes, const RenderNode& node,
                                     const uint32_t* candidates, uint32_t count, ReflectionSample& out);

// A candidate's importance for an object centred at `centre`.
float CalculateLightImportance(const ActiveLight& light, const Vector3f& centre);
// True when the spot light cannot reach the node (lightmap mode, layer,
// world boxes, then the cone against the node's local box).
bool IsSpotLightCulled(const ActiveLight& light, uint32_t layerMask, bool lightmapped, const AABB& worldBounds, const AABB& localBounds,
                       const Matrix4x4f& localToWorld);
