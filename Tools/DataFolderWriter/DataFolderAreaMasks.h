#pragma once
// The makeup area masks: small grey-ellipse PNG files the compositing loads
// by name from the application's streaming-assets folder (the data folder's
// "Raw"), at <Raw>/<folder>/<feature type>/<area> for every folder and
// every (feature type, area) pair the source lists. Each is an 8-bit RGBA
// picture, all four channels one grey level: the level is 255 inside an
// ellipse filling the picture, falling smoothly to 0 over its outer fifth,
// and 0 outside. A "pair" mask holds two such ellipses side by side, one in
// each half, for the areas whose meshes lay out the two eyes in the left
// and right halves of their texture coordinates. The other shapes follow
// the texture layouts of their meshes, where an ellipse would paint the
// wrong parts (texture v runs up the picture, u across):
//  - "liner" (the eyeliner: its upper lid bands at v 0.75-1, the eye
//    openings in the middle, its lower lid bands at v 0-0.25): full at the
//    upper lash line (v 0.75), fading out towards the band's outer row;
//    lighter along the lower lash line (v 0.25); nothing over the eyes;
//  - "lashes" (the mascara: u along the lid, v up each lash from root 0 to
//    tip 1): a comb of thin lashes across u, each narrowing and fading
//    towards its tip;
//  - "face", "cheeks", "contour" (the whole-face mesh: the face seen from
//    the front, its outline an ellipse about (0.5, 0.485) of half-axes 0.44
//    and 0.47, the eyes at (0.5 -+ 0.175, 0.675), the mouth at (0.5, 0.26)):
//    the foundation's whole face, full to just inside the outline, with the
//    eyes and the lips left clear; the blush's soft patch on each cheek; the
//    contour's soft shadow down each side of the face;
//  - "lips", "upper_lip", "lower_lip" (the lips mesh: u along the mouth, v
//    0.85 / 0.15 on the outer contours, 0.55 / 0.45 on the inner ones, the
//    edge bands beyond the outer contours): full over the middle of each
//    lip (of the upper or the lower lip only), falling to nothing at both
//    contours, nothing over the edge bands: the compositing's softening
//    then ends at the outline and short of the mouth's opening;
//  - "brow" (the brows mesh: per brow u 0 -> 1 along it, v 1 on its upper
//    line and 0 on its lower edge): one brow over the whole picture, full
//    along its middle, tapering at both ends and soft at its edges.
//
// Source form (optional key "areaMasks"):
//   { "width": 8-512, "height": 8-512,
//     "folders": ["Textures/Areas", ...],   relative, "/"-separated
//     "masks": [["lipstick", "lips", "lips", 8, 64], ["eyeshadow", "eyelids", "pair"],
//               ["eyeliner", "eyeline", "liner"], ["foundation", "face", "face"], ...] }
// Every name part must be a plain name (no "..", ".", empty part, backslash
// or leading "/"), since the parts become file paths. A mask may give its
// own width and height (8-512 each) after its shape; the others take the
// common size. The compositing samples a mask with mipmaps, whose level
// follows the more minified axis: a mask whose level changes along one axis
// only (the lips across them) is best narrow along the other, or its
// detail is averaged away wherever the mesh is small on the screen.
//
// Writing goes through libpng; a failure names the file. Main thread.
#include "rapidjson/fwd.h"

#include <string>
#include <utility>
#include <vector>

enum class AreaMaskShape
{
    Ellipse,
    Pair,
    Liner,
    Lashes,
    Face,
    Cheeks,
    Contour,
    Lips,
    UpperLip,
    LowerLip,
    Brow,
};

struct DataFolderAreaMasks
{
    int width = 0;
    int height = 0;
    std::vector<std::string> folders;
    struct Mask
    {
        std::string type;
        std::string area;
        AreaMaskShape shape = AreaMaskShape::Ellipse;
        int width = 0; // 0: the common size
        int height = 0;
    };
    std::vector<Mask> masks;
};

namespace DataFolder
{
    inline constexpr const char* kStreamingAssets = "Raw";

    bool ParseAreaMasks(const rapidjson::Value& top, DataFolderAreaMasks& masks, std::string& error);
    bool WriteAreaMasks(const DataFolderAreaMasks& masks, const std::string& folder, std::string& error);
    // The grey level at a pixel (x from the left, y from the top row) of a
    // width × height mask of the shape.
    unsigned char AreaMaskLevel(int x, int y, int width, int height, AreaMaskShape shape = AreaMaskShape::Ellipse);
}
