#pragma once
// The lighting-layer channels of the deferred and light pre-pass loops: of
// the 32 renderer layers, the first four in use (lowest bit first) get the
// stencil lighting channels 3, 2, 1 and 0; every other layer has none (-1).
//
// Plain data; any thread.
#include <cstdint>

struct LightingLayers
{
    uint32_t usedMask = 0;
    int32_t layerChannel[32];
    int32_t usedCount = 0;

    LightingLayers()
    {
        for (int32_t& channel : layerChannel)
            channel = -1;
    }

    void InitFromUsedLightMask(uint32_t mask)
    {
        usedMask = mask;
        usedCount = 0;
        for (int32_t& channel : layerChannel)
            channel = -1;
        for (int layer = 0; layer < 32; ++layer)
        {
            if ((mask & (1u << layer)) == 0)
                continue;
            if (usedCount < 4)
                layerChannel[layer] = 3 - usedCount;
            ++usedCount;
        }
    }
};
