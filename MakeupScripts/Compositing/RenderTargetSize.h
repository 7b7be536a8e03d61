#pragma once
// The size rule of the compositing's render textures: half the current
// screen resolution (TextureSizeOptimizer), carried as a RenderTargetSize.
// The render queues size their main textures with it and the screen filler
// fits its planes with it.
//
// A size is never 0 on either side: a screen of 1 pixel (or a view that
// has not been laid out yet) still gives a 1-pixel target, since an empty
// render texture cannot be created and a 0 would divide the fits' ratios.
// Plain values; the screen is read through the Scene. Main thread.
#include "MakeupScripts/Compositing/CompositingScene.h"

namespace tavrin::compositing
{
class RenderTargetSize
{
public:
    RenderTargetSize(int32_t w, int32_t h) : width(w), height(h) {}
    float Aspect() const { return static_cast<float>(width) / static_cast<float>(height); }
    bool operator==(const RenderTargetSize&) const = default;

    int32_t width;
    int32_t height;
};

class TextureSizeOptimizer
{
public:
    static constexpr float ScaleFactor = 0.5f;
    static constexpr bool UseScreenSize = true;

    // With the screen size in use (the system's setting): the current
    // screen size times ScaleFactor, truncated, at least 1. Otherwise the
    // image's long side scaled, and the other side that length times the
    // screen's width-to-height ratio.
    static RenderTargetSize GetSize(const Scene& scene, int32_t imageWidth, int32_t imageHeight, int32_t screenWidth,
                                    int32_t screenHeight);
    // The same rule with the settings given (the second branch is kept
    // reachable for its tests).
    static RenderTargetSize GetSize(bool useScreenSize, float scaleFactor, const Scene& scene, int32_t imageWidth,
                                    int32_t imageHeight, int32_t screenWidth, int32_t screenHeight);
};
} // namespace tavrin::compositing
