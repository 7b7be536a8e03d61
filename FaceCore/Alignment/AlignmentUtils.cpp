#include "FaceCore/Alignment/AlignmentUtils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace KalethSDK
{
    namespace
    {
        // Element (row, column) of a single-channel float or double matrix.
        double At(const CvMat* m, int row, int column)
        {
            return cvGetReal2D(m, row, column);
        }

        int Round(double value)
        {
            return int(std::rint(value));
        }

        struct PixelPoint
        {
            double x;
            double y;
        };

        double Distance(PixelPoint a, PixelPoint b)
        {
            return std::hypot(a.x - b.x, a.y - b.y);
        }
    }

    std::pair<int, int> AlignmentUtils::getAdjustedCrop(const IplImage* image, IplImage** copy, CvRect& rect,
                                                        bool copyRegion)
    {
        if (copyRegion && copy != nullptr)
            *copy = nullptr;
        if (image == nullptr)
            return {0, 0};
        std::pair<int, int> cut(0, 0);
        if (rect.x < 0 || rect.y < 0 || rect.x + rect.width > image->width || rect.y + rect.height > image->height)
        {
            const int x = std::max(rect.x, 0);
            const int y = std::max(rect.y, 0);
            const int width = std::min(image->width, rect.x + rect.width) - x;
            const int height = std::min(image->height, rect.y + rect.height) - y;
            cut = {rect.x < 0 ? -rect.x : 0, rect.y < 0 ? -rect.y : 0};
            rect = cvRect(x, y, width, height);
        }
        // OpenCV refuses an empty region with an exception; nothing of the
        // rectangle inside the image simply gives no copy.
        if (copyRegion && copy != nullptr && rect.width > 0 && rect.height > 0)
        {
            IplImage* source = const_cast<IplImage*>(image);
            const CvRect previous = cvGetImageROI(source);
            const bool hadRoi = source->roi != nullptr;
            cvSetImageROI(source, rect);
            *copy = cvCreateImage(cvSize(rect.width, rect.height), image->depth, image->nChannels);
            cvCopy(source, *copy);
            if (hadRoi)
                cvSetImageROI(source, previous);
            else
                cvResetImageROI(source);
        }
        return cut;
    }

    void AlignmentUtils::switchFDPROI(FDP* fdp, CvRect from, CvRect to)
    {
        if (fdp == nullptr)
            return;
        for (int group = FDP::kFirstGroup; group <= FDP::kLastGroup; ++group)
        {
            const int size = FDP::groupSize(group);
            for (int n = 1; n <= size; ++n)
            {
                if (!fdp->FPIsDefined(group, n))
                    continue;
                const float* pos = fdp->getFPPos(group, n);
                const float x = (pos[0] * float(from.width) - float(to.x - from.x)) / float(to.width);
                const float y = (pos[1] * float(from.height) - float(to.y - from.y)) / float(to.height);
                FeaturePoint p = fdp->getFP(group, n);
                p.pos[0] = x;
                p.pos[1] = y;
                fdp->setFP(group, n, p);
            }
        }
    }

    void AlignmentUtils::resizeBB(CvRect& rect, float factor)
    {
        rect.x = int(std::rint(float(rect.x) * factor));
        rect.y = int(std::rint(float(rect.y) * factor));
        rect.width = int(std::rint(float(rect.width) * factor));
        rect.height = int(std::rint(float(rect.height) * factor));
    }

    CvMat* AlignmentUtils::vsCreateMatLike(const CvMat* mat, bool transposed)
    {
        return transposed ? cvCreateMat(mat->cols, mat->rows, CV_MAT_TYPE(mat->type))
                          : cvCreateMat(mat->rows, mat->cols, CV_MAT_TYPE(mat->type));
    }

    CvMat* AlignmentUtils::centerFlatten(const CvMat* points, const CvMat* mean)
    {
        CvMat* row = cvCreateMat(1, points->rows * 2, CV_MAT_TYPE(points->type));
        const double mx = At(mean, 0, 0);
        const double my = At(mean, 0, 1);
        for (int i = 0; i < points->rows; ++i)
        {
            cvSetReal2D(row, 0, 2 * i, At(points, i, 0) - mx);
            cvSetReal2D(row, 0, 2 * i + 1, At(points, i, 1) - my);
        }
        return row;
    }

    void AlignmentUtils::doTransformEstimation(const CvMat* a, const CvMat* b, CvMat* out)
    {
        const int n = std::min(a->rows, b->rows);
        double mAx = 0, mAy = 0, mBx = 0, mBy = 0;
        for (int i = 0; i < n; ++i)
        {
            mAx += At(a, i, 0);
            mAy += At(a, i, 1);
            mBx += At(b, i, 0);
            mBy += At(b, i, 1);
        }
        if (n > 0)
        {
            mAx /= n;
            mAy /= n;
            mBx /= n;
            mBy /= n;
        }
        double d = 0, p = 0, q = 0;
        for (int i = 0; i < n; ++i)
        {
            const double ax = At(a, i, 0) - mAx, ay = At(a, i, 1) - mAy;
            const double bx = At(b, i, 0) - mBx, by = At(b, i, 1) - mBy;
            d += ax * ax + ay * ay;
            p += ax * bx + ay * by;
            q += ax * by - ay * bx;
        }
        const double s1 = p / d;
        const double s2 = q / d;
        const double tx = mBx - (s1 * mAx - s2 * mAy);
        const double ty = mBy - (s2 * mAx + s1 * mAy);
        cvSetReal2D(out, 0, 0, s1);
        cvSetReal2D(out, 0, 1, -s2);
        cvSetReal2D(out, 0, 2, tx);
        cvSetReal2D(out, 1, 0, s2);
        cvSetReal2D(out, 1, 1, s1);
        cvSetReal2D(out, 1, 2, ty);
    }

    void AlignmentUtils::scaleUp(const CvMat* points, CvMat* out, float factor)
    {
        const int n = points->rows;
        double mx = 0, my = 0;
        for (int i = 0; i < n; ++i)
        {
            mx += At(points, i, 0);
            my += At(points, i, 1);
        }
        if (n > 0)
        {
            mx /= n;
            my /= n;
        }
        for (int i = 0; i < n; ++i)
        {
            const double x = At(points, i, 0), y = At(points, i, 1);
            cvSetReal2D(out, i, 0, mx + (x - mx) * factor);
            cvSetReal2D(out, i, 1, my + (y - my) * factor);
        }
    }

    int AlignmentUtils::calculateBoundingBox(int width, int height, const FDP* fdp, CvRect& out, bool flipVertical,
                                             float scale)
    {
        if (fdp == nullptr)
            return 0;
        static const int kNeeded[7][2] = {{3, 7}, {3, 8}, {3, 11}, {3, 12}, {8, 1}, {9, 4}, {9, 5}};
        for (const auto& id : kNeeded)
            if (!fdp->FPIsDefined(id[0], id[1]))
                return 0;

        // Pixel coordinates of a point, each rounded on its own.
        auto px = [&](int group, int n) {
            const float* pos = fdp->getFPPos(group, n);
            const double y = flipVertical ? 1.0 - double(pos[1]) : double(pos[1]);
            return PixelPoint{std::rint(double(pos[0]) * width), std::rint(y * height)};
        };
        auto mid = [&](int g1, int n1, int g2, int n2) {
            const PixelPoint u = px(g1, n1), v = px(g2, n2);
            return PixelPoint{std::rint((u.x + v.x) * 0.5), std::rint((u.y + v.y) * 0.5)};
        };
        const PixelPoint mouth = px(8, 1);
        const PixelPoint e1 = mid(3, 8, 3, 12);
        const PixelPoint e2 = mid(3, 7, 3, 11);
        const PixelPoint nose = mid(9, 4, 9, 5);
        const double longest = std::max({Distance(e1, mouth), Distance(e2, e1), Distance(e2, mouth)});
        const int side = Round(longest * 1.8 * scale);
        const PixelPoint eyes{std::rint((e1.x + e2.x) * 0.5), std::rint((e1.y + e2.y) * 0.5)};
        out = cvRect(Round(eyes.x * 0.2 + nose.x * 0.8 - side * 0.5), Round(eyes.y * 0.2 + nose.y * 0.8 - side * 0.5),
                     side, side);
        return 1;
    }

    int AlignmentUtils::calculateMinMaxBoundingBox(int width, int height, const FDP* fdp, CvRect& out)
    {
        if (fdp == nullptr)
            return 0;
        float minX = FLT_MAX, minY = FLT_MAX, maxX = 0.0f, maxY = 0.0f;
        bool any = false;
        for (int group = FDP::kFirstGroup; group <= FDP::kLastGroup; ++group)
        {
            if (group == 10)
                continue;
            const int size = FDP::groupSize(group);
            for (int n = 1; n <= size; ++n)
            {
                if (!fdp->FPIsDefined(group, n) || !fdp->FPIsDetected(group, n))
                    continue;
                const float* pos = fdp->getFPPos(group, n);
                const float x = pos[0] * float(width), y = pos[1] * float(height);
                if (!std::isfinite(x) || !std::isfinite(y))
                    return 0;
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
                any = true;
            }
        }
        // Without a point the extremes are still the start values, whose box
        // would not even fit the integer coordinates.
        if (!any)
            return 0;
        // Points that are not numbers (above), or so far out that the box
        // would not fit the integer coordinates, give no box either.
        constexpr float kLimit = 1.0e9f;
        if (!(minX > -kLimit && minY > -kLimit && maxX < kLimit && maxY < kLimit))
            return 0;
        const float h = ((maxY - minY) + (maxX - minX)) * 0.5f;
        out = cvRect(Round((maxX - minX - h) * 0.5f + minX), Round((maxY - minY - h) * 0.5f + minY), Round(h),
                     Round(h));
        return 1;
    }

    float AlignmentUtils::calculateAlignmentAngle(const FDP* fdp, int width, int height)
    {
        if (fdp == nullptr)
            return 0.0f;
        const float* b1 = fdp->getFPPos(4, 1);
        const float* b2 = fdp->getFPPos(4, 2);
        const float* n1 = fdp->getFPPos(9, 4);
        const float* n2 = fdp->getFPPos(9, 5);
        const float w = float(width), h = float(height);
        const float browsX = (b1[0] * w + b2[0] * w) * 0.5f, browsY = (b1[1] * h + b2[1] * h) * 0.5f;
        const float noseX = (n1[0] * w + n2[0] * w) * 0.5f, noseY = (n1[1] * h + n2[1] * h) * 0.5f;
        constexpr float kPi = 3.1415927f;
        return std::atan2(noseY - browsY, noseX - browsX) * 180.0f / kPi - 90.0f;
    }

    float AlignmentUtils::calculateTrackingQuality(const FDP* fdp)
    {
        if (fdp == nullptr)
            return std::numeric_limits<float>::quiet_NaN();
        float sum = 0.0f;
        int count = 0;
        for (int group = FDP::kFirstGroup; group <= FDP::kLastGroup; ++group)
        {
            const int size = FDP::groupSize(group);
            for (int n = 1; n <= size; ++n)
            {
                if (!fdp->FPIsDefined(group, n))
                    continue;
                const float q = fdp->getFPQuality(group, n);
                if (q >= 0.0f)
                {
                    sum += q;
                    ++count;
                }
            }
        }
        return count > 0 ? sum / float(count) : std::numeric_limits<float>::quiet_NaN();
    }

    float AlignmentUtils::calculateTrackingQualityYaw(const FDP* fdp, float yaw)
    {
        if (fdp == nullptr)
            return 0.0f;
        float sums[4] = {0, 0, 0, 0};
        int counts[4] = {0, 0, 0, 0};
        for (int group = FDP::kFirstGroup; group <= FDP::kLastGroup; ++group)
        {
            const int size = FDP::groupSize(group);
            for (int n = 1; n <= size; ++n)
            {
                if (!fdp->FPIsDefined(group, n))
                    continue;
                const float q = fdp->getFPQuality(group, n);
                if (!(q >= 0.0f))
                    continue;
                const int type = FDP::getPointType(group, n);
                if ((yaw < -20.0f && type == 1) || (yaw > 20.0f && type == 3))
                    continue;
                int bucket = -1;
                if (group == 9)
                    bucket = 0;
                else if (group == 8)
                    bucket = 1;
                else if (group == 3 || group == 4)
                    bucket = (n % 2 == 1) ? 2 : 3;
                if (bucket < 0)
                    continue;
                sums[bucket] += q;
                ++counts[bucket];
            }
        }
        float total = 0.0f;
        int used = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (counts[i] > 0)
            {
                total += sums[i] / float(counts[i]);
                ++used;
            }
        }
        return used > 0 ? total / float(used) : 0.0f;
    }
}
