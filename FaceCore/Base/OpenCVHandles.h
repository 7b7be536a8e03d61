#pragma once
// Owning handles for OpenCV's C images and matrices, so a
// refused operation (an OpenCV exception) cannot leak what a face slot
// created for one frame, and an owner says so in its type.

#include <opencv2/core/core_c.h>

#include <memory>

namespace KalethSDK
{
    struct IplImageRelease
    {
        void operator()(IplImage* image) const { cvReleaseImage(&image); }
    };
    struct CvMatRelease
    {
        void operator()(CvMat* mat) const { cvReleaseMat(&mat); }
    };
    using ImageHandle = std::unique_ptr<IplImage, IplImageRelease>;
    using MatHandle = std::unique_ptr<CvMat, CvMatRelease>;
}
