/*
 * Compares presented pictures byte by byte, with each other or with a camera frame, on colour
 * channels only; input that cannot be compared gives a value no real comparison yields.
 */
#include "Tools/TryOn/Tests/PresentedPictures.h"

#include <algorithm>
#include <cstdlib>

namespace tryon
{
int LargestDifference(const uikit::LayerImage& a, const uikit::LayerImage& b)
{
    if (a.pixels.size() != b.pixels.size() || a.format != b.format)
        return 256;
    int largest = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        if (i % 4 != 3)
            largest = std::max(largest, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return largest;
}

int64_t ChangedPixels(const uikit::LayerImage& image, const cv::Mat& bgr)
{
    if (image.width != bgr.cols || image.height != bgr.rows)
        return -1;
    int64_t changed = 0;
    const int red = image.RedOffset(), blue = image.BlueOffset();
    for (int y = 0; y < bgr.rows; ++y)
    {
        const uint8_t* in = bgr.ptr<uint8_t>(y);
        // The picture is stored bottom row first, so rows are read in reverse: with 48 rows,
        // camera row 0 is compared with picture row 47.
        const uint8_t* out = image.pixels.data() + size_t(bgr.rows - 1 - y) * size_t(bgr.cols) * 4;
        for (int x = 0; x < bgr.cols; ++x, in += 3, out += 4)
            changed += std::max({std::abs(in[2] - out[red]), std::abs(in[1] - out[1]), std::abs(in[0] - out[blue])}) > 1 ? 1 : 0;
    }
    return changed;
}
} // namespace tryon
