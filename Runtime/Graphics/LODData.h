#pragma once
// What a camera hands the LOD groups (LODParameters) and what it gets back
// per LOD group manager (LODDataArray): one mask byte and one fade per group
// record, which culling and render-node preparation index by a scene node's
// LOD group index. Index 0 means "in no LOD group" and is never read.
//
// Threads: plain data. The camera fills and reads them on the main thread;
// culling and preparation jobs only read them while they run.
#include "Runtime/Math/Vector3.h"

#include <cstdint>

struct LODParameters
{
    int32_t isOrthographic = 0;
    Vector3f cameraPosition = Vector3f(0, 0, 0);
    float fieldOfView = 60.0f;     // degrees
    float orthoSize = 5.0f;
    int32_t cameraPixelHeight = 0;
};

struct LODDataArray
{
    const uint8_t* masks = nullptr;
    const float* fades = nullptr;
    uint64_t count = 0;
};

// The packed fade of one renderer of a group (LODFadeValue): bits 0-15 the
// fade as a 16-bit unsigned normalised value, bits 16 and up the kind:
// 0 none, 1 a single level fading, 2 the renderer is in the finer of two
// cross-fading levels, 3 in the coarser one.
enum LODFadeKind : uint32_t
{
    kLODFadeNone = 0,
    kLODFadeSingle = 1,
    kLODFadeCrossFadeFiner = 2,
    kLODFadeCrossFadeCoarser = 3,
};
uint32_t CalculateLODFade(uint8_t rendererMask, uint8_t currentMask, float fade);
