#pragma once
// Textures of the data folder's source, written to the shared assets after
// the meshes. Source form (the "textures" key):
//   [{"name": "...",                        required
//     "width": n, "height": n,              required, 2-256 each, even
//     "quadrants": [[r, g, b, a] x 4]}]     required, 0-255: the colours of
//                                           the bottom-left, bottom-right,
//                                           top-left and top-right quarters
//                                           (texture coordinates start at
//                                           the bottom-left corner)
// Each becomes a readable RGBA32 Texture2D without mip levels, point
// filtered and clamped, so every texel of a quarter samples as its colour
// exactly and a drawing of it shows which way up and which way round it
// went. Main thread; needs the object system.
#include "rapidjson/fwd.h"

#include <array>
#include <string>
#include <vector>

class Texture2D;

struct DataFolderTexture
{
    std::string name;
    int width = 0;
    int height = 0;
    std::array<std::array<int, 4>, 4> quadrants{};
};

namespace DataFolder
{
    // Parses the "textures" key of the source (absent: none); false with
    // `error` naming the entry ("textures[0].width: ...").
    bool ParseTextures(const rapidjson::Value& top, std::vector<DataFolderTexture>& textures, std::string& error);
    // A new texture object made from the entry; the caller destroys it.
    Texture2D* MakeTexture(const DataFolderTexture& source);
}
