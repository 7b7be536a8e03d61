/*
 * Computes the pixel size of a render target by scaling either the scene's screen or a given image
 * in float, then turning each side into a whole number through one clamp.
 */
#include "MakeupScripts/Compositing/RenderTargetSize.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin::compositing
{
namespace
{
    // Truncation toward zero, kept inside [1, INT32_MAX]: NaN and negative
    // products (a screen ratio of a 0 height) give 1, never a 0 target.
    int32_t ToSide(float value)
    {
        // The negated comparison also catches NaN, for which every ordered comparison is false.
        if (!(value >= 1.0f))
            return 1;
        // INT32_MAX rounds up to 2147483648 as a float, so this test must include equality; any
        // smaller float fits the cast below.
        if (value >= static_cast<float>(std::numeric_limits<int32_t>::max()))
            return std::numeric_limits<int32_t>::max();
        return static_cast<int32_t>(value);
    }
} // namespace

RenderTargetSize TextureSizeOptimizer::GetSize(const Scene& scene, int32_t imageWidth, int32_t imageHeight,
                                               int32_t screenWidth, int32_t screenHeight)
{
    // With UseScreenSize true, the image and screen arguments do not affect the result.
    return GetSize(UseScreenSize, ScaleFactor, scene, imageWidth, imageHeight, screenWidth, screenHeight);
}

RenderTargetSize TextureSizeOptimizer::GetSize(bool useScreenSize, float scaleFactor, const Scene& scene,
                                               int32_t imageWidth, int32_t imageHeight, int32_t screenWidth,
                                               int32_t screenHeight)
{
    // A 1081 by 2400 screen at scale 0.5 gives 540 by 1200, as 540.5 is truncated.
    if (useScreenSize)
        return RenderTargetSize(ToSide(static_cast<float>(scene.ScreenWidth()) * scaleFactor),
                                ToSide(static_cast<float>(scene.ScreenHeight()) * scaleFactor));
    const float ratio = static_cast<float>(screenWidth) / static_cast<float>(screenHeight);
    if (imageWidth > imageHeight)
        return RenderTargetSize(ToSide(static_cast<float>(imageWidth) * scaleFactor),
                                ToSide(static_cast<float>(imageWidth) * ratio * scaleFactor));
    // Square images come here too. A 500 by 1000 image with a 1080 by 1920 screen (ratio 0.5625)
    // at scale 0.5 gives 281 by 500.
    return RenderTargetSize(ToSide(static_cast<float>(imageHeight) * ratio * scaleFactor),
                            ToSide(static_cast<float>(imageHeight) * scaleFactor));
}
} // namespace tavrin::compositing
