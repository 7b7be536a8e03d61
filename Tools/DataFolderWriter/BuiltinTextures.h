#pragma once
// The pixels of the engine's built-in textures, written into the built-in
// resources file at their table rows: made here rather than read from image
// files. "Soft.psd" is a 32 x 32 white disc whose alpha falls smoothly from
// 1 at the centre to 0 at the rim (the soft particle and halo texture);
// "WarningSign.psd" a 32 x 32 yellow square with a black frame; the font
// texture "Arial.ttf" an 8 x 8 white texture with zero alpha (no glyphs
// are rasterised); "ZeltoSplash-cube.png" (the splash sequence's engine
// logo) a 64 x 64 white cube whose faces differ in opacity, transparent
// around it; every other texture row an opaque mid-grey 8 x 8. All
// are RGBA32 without mip levels.
#include <string>

class Texture2D;

namespace DataFolder
{
    // Gives `texture` (reset, not yet initialised) the row's pixels; false
    // when the name is not a texture row of the built-in table or the
    // texture cannot be made.
    bool FillBuiltinTexture(const std::string& name, Texture2D& texture);
}
