#pragma once
// The back buffer the player settings and the quality level ask for, as
// the host layer reads it when it (re)creates a display surface: MSAA
// sample count, sRGB, wide colour, the Metal framebuffer-only and
// memoryless-depth options, no depth and stencil, preserved alpha.
//
// The engine's answers (its player and quality settings) reach the host
// layer through this record; until something sets it, it holds a plain
// back buffer (one sample, no sRGB, depth and stencil on).
//
// Threads: set and read on the main thread.
#include <cstdint>

namespace zelto
{
struct BackbufferSettings
{
    int32_t msaaSampleCount = 1;
    int32_t sRGB = 0;
    int32_t wideColor = 0;
    int32_t metalFramebufferOnly = 0;
    int32_t metalMemorylessDepth = 0;
    int32_t disableDepthAndStencil = 0;
    int32_t preserveFramebufferAlpha = 0;
    int32_t wideColorSupported = 0;
};
BackbufferSettings& GetBackbufferSettings();
} // namespace zelto
