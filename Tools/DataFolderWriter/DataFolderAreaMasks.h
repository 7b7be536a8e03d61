#pragma once
// The makeup area masks: small grey-ellipse PNG files the compositing loads
// by name from the application's streaming-assets folder (the data folder's
// "Raw"), at <Raw>/<folder>/<feature type>/<area> for every folder and
// every (feature type, area) pair the source lists. Each is an 8-bit RGBA
// picture, all four channels one grey level: the level is 255 inside an
// ellipse filling the picture, falling smoothly to 0 over its outer fifth,
// and 0 outside. A "pair" mask holds two such ellipses side by side, one in
// each half, for the areas whose meshes lay out the two eyes (or brows) in
// the left and right halves of their texture coordinates.
//
// Source form (optional key "areaMasks"):
//   { "width": 8-512, "height": 8-512,
//     "folders": ["Textures/Areas", ...],   relative, "/"-separated
//     "masks": [["lipstick", "lips"], ["eyeshadow", "eyelids", "pair"], ...] }
// Every name part must be a plain name (no "..", ".", empty part, backslash
// or leading "/"), since the parts become file paths.
//
// Writing goes through libpng; a failure names the file. Main thread.
#include "rapidjson/fwd.h"

#include <string>
#include <utility>
#include <vector>

struct DataFolderAreaMasks
{
    int width = 0;
    int height = 0;
    std::vector<std::string> folders;
    struct Mask
    {
        std::string type;
        std::string area;
        bool pair = false;
    };
    std::vector<Mask> masks;
};

namespace DataFolder
{
    inline constexpr const char* kStreamingAssets = "Raw";

    bool ParseAreaMasks(const rapidjson::Value& top, DataFolderAreaMasks& masks, std::string& error);
    bool WriteAreaMasks(const DataFolderAreaMasks& masks, const std::string& folder, std::string& error);
    // The grey level at a pixel of a width × height mask (of two ellipses,
    // one per half, when `pair`).
    unsigned char AreaMaskLevel(int x, int y, int width, int height, bool pair = false);
}
