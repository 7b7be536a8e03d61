#pragma once
// The environment the realtime GI solver lights scenes with, and the
// hashes by which the GI manager notices that it, or a material's
// GI-relevant state, changed.
//
// Environment data: six cube faces (+X, -X, +Y, -Y, +Z, -Z) of
// resolution x resolution texels of four floats (linear RGB and A), each
// face row by row, texel (c, y) of face f at float ((f * r + y) * r + c) * 4.
// It comes from the active render settings' ambient: three colours
// (equator on the four side faces, sky on +Y, ground on -Y) or one flat
// colour (sky colour) for any other mode, or, for a skybox ambient with a
// skybox material, the skybox drawn into each face (90 degrees, through a
// temporary target on the graphics device, read back; the device's state,
// target and frame are put back or released in every case). Stored colours
// are gamma-encoded.
//
// Threads: main thread (reads the scene's render settings, draws through
// the graphics device). Nothing throws.
#include "Runtime/Identifiers/Hash128.h"
#include "Runtime/Math/Color.h"

#include <cstdint>

class Material;

// Fills `out` (6 x resolution² texels) from the ambient settings; false
// when `out` is null, there are no render settings, or the skybox could not
// be drawn (no device or target, or the sun's transform not ready: then
// with the warning "Transform hierarchy isn't initialized yet, ProcessSkybox
// will not render the skybox.").
bool GenerateEnvironmentData(int resolution, float* out);
// Every texel (linear r, g, b, colour's a); always true.
bool GenerateEnvironmentDataFromColor(const ColorRGBAf& color, int resolution, float* out);

// One face image of `resolution`² RGBA floats into face `face` of `out`:
// each channel times k, then linear (gamma input: the image holds gamma
// values) or through gamma and back (linear input); the fourth value 1.
class CalculateEnlightenEnvironmentFaceProcessor
{
public:
    CalculateEnlightenEnvironmentFaceProcessor(float* out, float intensity) : m_Out(out), m_Intensity(intensity) {}
    void operator()(const float* rgbaImage, int resolution, int face, bool gammaInput) const;

private:
    float* m_Out;
    float m_Intensity;
};

// The environment's hash: by mode, its colours (or nothing for a black
// flat sky), then the mode as a float and a constant. Zero without render
// settings.
Hash128 ComputeEnvironmentLightingHash();
Hash128 ComputeEnvironmentHashFromSkybox();
Hash128 ComputeSkyboxHash(Material* material);

namespace gi
{
    // A material's GI-relevant state: its saved properties (each hashed on
    // its own, then sorted, so their order does not matter), GI flags,
    // keywords, the colour space and the albedo boost in force. (0, 0) for
    // no material.
    Hash128 ComputeAllPropsHash(Material* material);
}
