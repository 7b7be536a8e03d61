#pragma once
// Textures that hold one kind of GI data of one system: the realtime
// lightmaps the kit writes (irradiance, directionality) and the debug
// views of a system's inputs. Each kind fixes its format, usage mode,
// colour space and filtering; the texture starts zeroed and uploaded.
//
// Threads: main thread (creates objects and uploads). Failures: null when
// the texture cannot be created or initialised; nothing throws.
#include <cstdint>

class Texture2D;

enum GITextureType : int32_t
{
    kGITextureCharting = 0,
    kGITextureAlbedo = 1,
    kGITextureEmissive = 2,
    kGITextureIrradiance = 3,
    kGITextureDirectionality = 4,
    kGITextureBaked = 5,
    kGITextureBakedDirectionality = 6,
    kGITextureInputWorkspace = 7,
};

// Named "Zelto GI (<w>x<h>)" plus the kind's suffix; hidden (flags 61).
// The caller destroys it (DestroySingleObject).
Texture2D* BuildSystemTexture(int32_t width, int32_t height, int32_t type);
