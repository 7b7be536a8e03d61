#pragma once
// The engine's built-in sprites, written into the built-in resources file at
// their table rows: "ZeltoSplash-cube.png", the splash sequence's engine
// logo, a quad over the whole of the texture row of the same name (its
// pivot in the middle, 100 texels a unit), made here rather than imported.
#include <string>

class Sprite;
class Texture2D;

namespace DataFolder
{
    // Gives `sprite` (reset) the row's rectangle, texture reference and
    // mesh; false when the name is not a sprite row of the built-in table
    // or there is no texture for it.
    bool FillBuiltinSprite(const std::string& name, Sprite& sprite, Texture2D* texture);
}
