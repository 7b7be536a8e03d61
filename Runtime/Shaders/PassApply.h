#pragma once
// Hooks of pass application that live with other parts of the shader side.
//
// Grab passes: Pass::ApplyPass hands a grab pass's texture name to the grab
// code, which owns grab textures; it installs its applier at start-up. With
// none installed a grab pass applies nothing.
//
// Threads: install on the main thread before rendering; read by any
// rendering thread.
#include "Runtime/Shaders/FastPropertyName.h"

class GrabPasses;
struct ShaderPassContext;

namespace ZezadoDad
{
    // `grabPasses` is the caller's grab set, or null for the main-thread
    // variant.
    typedef void (*GrabPassApplier)(FastPropertyName textureName, ShaderPassContext& context, GrabPasses* grabPasses);
    void SetGrabPassApplier(GrabPassApplier applier);
    GrabPassApplier GetGrabPassApplier();

    // Normalises the indices as the shader asset does: a sub-shader index
    // of -1 or out of range becomes the active sub-shader with pass 0; a
    // pass index out of range becomes 0.
    class IntShader;
    void FixupSubShaderAndPassIndices(const IntShader& shader, int& subShaderIndex, int& passIndex);
}
