#pragma once
// How pixels leave a render target for the CPU: the choice between reading
// straight into the caller's image and reading into a temporary that the
// CPU converts. The device's readback, grab and resolve operations
// (ReadbackGLES.cpp) follow these rules; they are separate so that the rules
// can be checked without a context.
//
// The readback rule (one rule for half and float targets):
// - A direct read needs the image to have 4 components (4 or 1 on desktop
//   OpenGL), because those are the layouts OpenGL ES lets every colour
//   buffer be read as.
// - The source and image formats store the same bytes (equal, or equal but
//   for sRGB encoding, which a read does not change): read with the
//   source's own format and type.
// - A half-float source read into a float image of as many components:
//   read as GL_FLOAT, which OpenGL ES allows for every floating-point
//   colour buffer, so the driver widens the halves. (A float source into a
//   half image is not read directly: reading it with the source's type
//   would write twice the bytes the image holds.)
// - Otherwise the pixels are read as RGBA float (IEEE 754 sources) or RGBA8
//   (all others) into a temporary and converted into the image.
//
// Threads: none of these touch GL; any thread.
#include "Runtime/GfxDevice/opengles/GfxDeviceLevelGL.h"
#include "Runtime/Graphics/Format.h"

#include <cstdint>

class TranslateGLES;

namespace gles
{
    struct ReadbackPlan
    {
        bool direct = false;
        // What glReadPixels is asked for and the format of the bytes it writes
        // (the image's format when direct, the temporary's otherwise).
        GraphicsFormat readFormat = kFormatNone;
        uint32_t glFormat = 0;
        uint32_t glType = 0;
    };

    ReadbackPlan PlanReadback(const TranslateGLES& translate, GraphicsFormat source, GraphicsFormat image, GfxDeviceLevelGL level);

    // Whether a colour surface's pixels must be resolved before they can be
    // read, copied or sampled: multisampled storage on a device that
    // resolves explicitly.
    bool NeedsResolve(bool hasMultiSample, bool hasAutoResolve, int sourceSamples);

    // Whether a grab can resolve the source straight into the destination:
    // the whole source at (0, 0), and a destination format that keeps every
    // colour and alpha component of the source (or the same format).
    bool CanResolveStraightInto(GraphicsFormat source, GraphicsFormat destination, int sourceWidth, int sourceHeight, int x, int y,
                                int width, int height);
}
