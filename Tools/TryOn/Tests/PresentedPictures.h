#pragma once
// What the try-on's checking hosts measure of a presented picture (the
// view layer's image, its declared channel order, bottom row first). Pure
// functions of their arguments; any thread.
#include "Platform/UIKit/Layer.h"

#include <opencv2/core.hpp>

#include <cstdint>

namespace tryon
{
// The largest colour channel difference between two pictures (alpha left
// out); 256 when their sizes or channel orders differ.
int LargestDifference(const uikit::LayerImage& a, const uikit::LayerImage& b);
// The pixels of `image` more than one level off the camera frame `bgr`
// (BGR, top row first) in some channel; -1 when the sizes differ.
int64_t ChangedPixels(const uikit::LayerImage& image, const cv::Mat& bgr);
} // namespace tryon
