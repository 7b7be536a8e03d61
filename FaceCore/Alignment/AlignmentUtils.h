#pragma once
// Geometry shared by the aligners and the tracker: clipping of crops,
// re-expressing feature points between rectangles, similarity transforms
// between landmark sets, square face boxes from feature points, the in-plane
// angle of a face and the tracking-quality scores.
//
// Landmark matrices are n x 2 single-channel 32-bit float CvMats, one (x, y)
// row per landmark. Feature-point positions are fractions of the image's
// width and height.

#include "FaceCore/Base/FDP.h"

#include <opencv2/core/core_c.h>

#include <utility>

namespace KalethSDK
{
    class AlignmentUtils
    {
    public:
        // Clips rect to the image and returns how much was cut at the left and
        // at the top. With copyRegion set, *copy receives a new image of the
        // clipped region (same depth and channels), or null when nothing of
        // the rectangle lies inside the image.
        static std::pair<int, int> getAdjustedCrop(const IplImage* image, IplImage** copy, CvRect& rect,
                                                   bool copyRegion);

        // Re-expresses every defined point, given as a fraction of `from`, as
        // a fraction of `to`. A null set is left alone.
        static void switchFDPROI(FDP* fdp, CvRect from, CvRect to);

        // Each of x, y, width and height becomes rint(value x factor).
        static void resizeBB(CvRect& rect, float factor);

        // A new uninitialised matrix of the same type and shape (rows and
        // columns swapped when transposed is set). The caller releases it.
        static CvMat* vsCreateMatLike(const CvMat* mat, bool transposed);

        // A new 1 x 2n row: the points minus the 1 x 2 mean, x and y
        // interleaved. The caller releases it.
        static CvMat* centerFlatten(const CvMat* points, const CvMat* mean);

        // The least-squares similarity transform (rotation, uniform scale,
        // translation) that maps points a onto points b, written into the
        // 2 x 3 float or double matrix out.
        static void doTransformEstimation(const CvMat* a, const CvMat* b, CvMat* out);

        // out = mean + (points - mean) x factor (mean: the column means).
        // out may be points itself.
        static void scaleUp(const CvMat* points, CvMat* out, float factor);

        // A square face box from eyes, nose and mouth, in pixels of a width x
        // height image. Returns 0 (out untouched) when a needed point is
        // undefined, else 1.
        static int calculateBoundingBox(int width, int height, const FDP* fdp, CvRect& out, bool flipVertical,
                                        float scale);

        // A square box around every defined and detected point (groups 2 to
        // 15 but 10). Returns 0 (out untouched) when there is no such point,
        // when a point is not finite, or when the box would not fit ints.
        static int calculateMinMaxBoundingBox(int width, int height, const FDP* fdp, CvRect& out);

        // In-plane angle of the face in degrees from the brows to the nose;
        // 0 for an upright face.
        static float calculateAlignmentAngle(const FDP* fdp, int width, int height);

        // Mean quality of the defined points with quality >= 0 (groups 2 to
        // 15); not a number when there is none, so every threshold test fails.
        static float calculateTrackingQuality(const FDP* fdp);

        // Mean of the regional mean qualities (nose, mouth, odd and even eye
        // and brow points), leaving out the far side of a head turned beyond
        // 20 degrees; 0 when no region has a usable point.
        static float calculateTrackingQualityYaw(const FDP* fdp, float yaw);
    };
}
