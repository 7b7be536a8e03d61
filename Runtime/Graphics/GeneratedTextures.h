#pragma once
// The textures the engine generates in code at start-up: plain colours
// (defaults for unassigned texture properties), a flat normal map, a grey
// ramp, a halo sprite, the light attenuation ramp, a random-rotation table
// for shadow filtering, a specular lookup table, three dither masks, an
// empty black cubemap and a default texture for every texture dimension;
// and the default texture environments that point at the latter. Their
// contents are exact: they are part of the engine's rendering results.
//
// Ownership: the objects are made here and kept referenced until
// CleanupBuiltinTextures, which forgets them without destroying them.
// Generating installs GetDefaultTexture as the texture environments' default
// texture resolver; clean-up removes it (unless another was installed since).
// Threads: main thread, with the graphics device present.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Shaders/TexEnv.h"

class Cubemap;
class Texture;
class Texture2D;

namespace builtintex
{
    // Creates every built-in texture (forgetting a previous set first) and
    // binds them to the device's built-in texture properties.
    void GenerateBuiltinTextures();
    // Binds the textures to the device's built-in texture slots 0..23.
    void ReinitBuiltinTextures();
    // Forgets every built-in texture and empties the default environments.
    void CleanupBuiltinTextures();

    Texture2D* GetWhiteTexture();
    Texture2D* GetBlackTexture();
    Texture2D* GetAttenuationTexture();
    Texture2D* GetHaloTexture();
    Cubemap* GetBlackCube();
    TextureID GetBlackCubeTextureID();
    // The default texture of a dimension (0..6), 0 when there is none.
    TextureID GetDefaultTexture(TextureDimension dimension);
    // The multisampled 2D-array environment for (2D array, true), the
    // multisampled 2D one for any other dimension with true, else the
    // dimension's own.
    const ZezadoDad::TexEnv& GetDefaultTexEnv(TextureDimension dimension, bool multisampled);

    // Each built-in texture by its object name ("ZeltoWhite", ...), null when
    // not generated; for tests and diagnostics.
    Texture* FindBuiltinTexture(const char* name);
}
