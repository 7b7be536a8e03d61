#pragma once
// In-place edits of a GLSL stage's text before it is compiled: the shader
// compiler switches a few features with "#define" lines, and the device
// flips them to what the driver supports. Every edit overwrites characters
// and keeps the text's length, so positions found in the text before
// patching (the run-time instancing size) stay valid.
//
// Stateless; any thread. The capability record is read, never written.
#include <string>

struct GraphicsCapsGLES;

namespace gles
{
    // "#define ZELTO_SUPPORTS_UNIFORM_LOCATION 1" (first one) becomes 0.
    void PatchShaderSourceDisableUniformLocations(std::string& source);
    // "#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1" (first one) becomes 0.
    void PatchShaderSourceDisableUBO(std::string& source);
    // The two digits after "#version " become major and minor, unless the
    // line names version 100; no version line: no edit.
    void PatchShaderVersion(std::string& source, char major, char minor);
    // "#ifdef GL_FRAGMENT_PRECISION_HIGH" becomes "#if 1" and blanks.
    void PatchShaderSourceForceHighPrecision(std::string& source);
    // "#define ZELTO_DYNAMIC_INDEX_ES2 0" (first one) becomes 1.
    void PatchShaderSourceEnableDynamicIndexing(std::string& source);

    enum PatchStage
    {
        kPatchVertex,
        kPatchFragment,
        kPatchOther, // geometry, hull, domain
    };
    // The edits a stage gets on this device, in the stage's order.
    // forceHighPrecision: the fragment stage's second link attempt.
    void PatchShaderSource(std::string& source, PatchStage stage, const GraphicsCapsGLES& caps, bool forceHighPrecision);
}
