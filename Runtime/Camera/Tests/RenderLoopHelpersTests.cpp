// The lighting-layer channel mask of a light's culling mask.
#include "Runtime/Camera/RenderLoops/LightingLayers.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace RenderLoopHelpersTestsFile
{

TEST(RenderLoopHelpersTest, LightMaskSetsTheChannelsOfTheLayersALightSkips)
{
    // Layers 0, 2, 3 and 5 get channels 3, 2, 1 and 0; layer 7 has none.
    LightingLayers layers;
    layers.InitFromUsedLightMask((1u << 0) | (1u << 2) | (1u << 3) | (1u << 5));
    ASSERT_EQ(3, layers.layerChannel[0]);
    struct Case
    {
        uint32_t cullingMask;
        uint32_t expected;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 0u},                  // lights everything
        {0u, 0xFu},                         // lights nothing: every channel
        {~(1u << 2), 1u << 2},              // skips layer 2 only
        {~((1u << 5) | (1u << 7)), 1u << 0}, // layer 7 has no channel
        {~(1u << 0) & ~(1u << 3), (1u << 3) | (1u << 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, LightMask(c.cullingMask, layers)) << std::hex << c.cullingMask;
}

} // namespace RenderLoopHelpersTestsFile
