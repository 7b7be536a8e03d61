/*
 * Updates the pupil of each eye separately: refine() crops the eye, runs the network on the crop
 * and writes the pupil, and if a step declines it falls back to a radius taken from the corner
 * distance. The crop's square travels with it in rect, because the network answers in fractions of
 * that square and refineSingleEye() has to map them back to the frame. The working methods are
 * static and take what they need as arguments; the object itself holds just the model, its runner
 * and the ready flag set by the constructor.
 */
#include "FaceCore/Refiners/PupilRefiner.h"

#include "FaceCore/Base/OpenCVHandles.h"
#include "FaceCore/NeuralNet/INNModel.h"
#include "FaceCore/NeuralNet/NNFrontend.h"

#include <opencv2/core/base.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace KalethSDK
{
    namespace
    {
        // Crops smaller than this (in frame pixels) carry too little of the
        // eye for the network.
        constexpr int kMinCropSide = 8;
        // These factors work together: corners 80 pixels apart give a square of side 100, which
        // may stick out of the frame by up to 30 pixels.
        constexpr float kSideFactor = 1.25f;
        constexpr float kMarginFactor = 0.3f;
        constexpr float kClampMargin = 0.1f;

        // Group-3 points of each eye: the two corners, then the two further
        // points of its clamp box, and its pupil.
        struct EyePoints
        {
            int cornerA, cornerB, boxC, boxD, pupil;
        };
        // Indexed directly by EyeType, so the rows must stay in the order of the enum's values.
        constexpr EyePoints kEyes[2] = {
            {12, 8, 14, 10, 6}, // EYE_EVEN
            {11, 7, 13, 9, 5},  // EYE_ODD
        };

        float MeanEyeQuality(const FDP& points, EyeType eye)
        {
            float sum = 0.0f;
            // Each eye owns the points of one parity: 1, 3, ... 13 or 2, 4, ... 14. That is seven
            // points, the pupil included, hence the division by 7.
            for (int n = (eye == EYE_ODD ? 1 : 2); n <= 14; n += 2)
                sum += points.getFPQuality(3, n);
            return sum / 7.0f;
        }

        bool IsGreyImage(const IplImage* image)
        {
            return image != nullptr && image->depth == IPL_DEPTH_8U && image->nChannels == 1 && image->width > 0 &&
                   image->height > 0 && image->imageData != nullptr;
        }

        // Values beyond int's range cannot be a usable rectangle.
        bool FitsInt(double value) { return value > -1e9 && value < 1e9; }
    }

    PupilRefiner::PupilRefiner(Qett::INNModel* model)
        : model(model)
    {
        if (model == nullptr)
            return;
        // The runner may exist although ready ends up false; it is kept and freed by the
        // destructor in that case too.
        runner = model->CreateRunner();
        ready = model->IsLoaded() && runner != nullptr && runner->IsInitialized();
        if (ready && model->GetOutputSize() < 3)
        {
            // The pupil's x and y and the iris radius are read from every run.
            std::printf("PupilRefiner: the pupil network gives %d output values, 3 needed\n",
                        int(model->GetOutputSize()));
            ready = false;
        }
    }

    PupilRefiner::~PupilRefiner()
    {
        delete runner;
    }

    void PupilRefiner::refine(const IplImage* frame, FDP* points, float, bool)
    {
        if (points == nullptr)
            return;
        for (EyeType eye : {EYE_EVEN, EYE_ODD})
        {
            IplImage* crop = nullptr;
            CvRect rect = {0, 0, 0, 0};
            // The mean must exceed the limit, so exactly 0.75 takes the fallback. One point of
            // quality 0 among six of quality 1 still passes with 6 / 7, about 0.86.
            if (ready && IsGreyImage(frame) && MeanEyeQuality(*points, eye) > kMinEyeQuality)
            {
                const EyePoints& e = kEyes[eye];
                crop = getResizedEyeImage(frame, points->getFP(3, e.cornerA), points->getFP(3, e.cornerB), rect);
            }
            if (crop != nullptr)
            {
                const bool refined = refineSingleEye(frame, crop, rect, points, model, runner, eye);
                // Released before the result is looked at, so that both outcomes free the crop.
                cvReleaseImage(&crop);
                // Skips the fallback, which would replace the network's radius.
                if (refined)
                    continue;
            }
            setAverageIrisRadius(points, eye);
        }
    }

    IplImage* PupilRefiner::getResizedEyeImage(const IplImage* frame, const FeaturePoint& a, const FeaturePoint& b,
                                               CvRect& rect)
    {
        if (!IsGreyImage(frame))
            return nullptr;
        const float width = float(frame->width);
        const float height = float(frame->height);
        // Distances are measured in pixels because x and y fractions have different scales unless
        // the frame is square.
        const float ax = a.pos[0] * width, ay = a.pos[1] * height;
        const float bx = b.pos[0] * width, by = b.pos[1] * height;
        const float s = std::hypot(ax - bx, ay - by) * kSideFactor;
        // The square is centred on the midpoint of the corners. In a 640 x 480 frame, corners at
        // (100, 100) and (140, 100) are 40 apart, so s = 50, left = 120 - 25 = 95 and top = 75.
        const double left = std::rint((ax + bx) * 0.5f - s * 0.5f);
        const double top = std::rint((ay + by) * 0.5f - s * 0.5f);
        const double side = std::rint(s);
        // Corners far outside the frame (or not numbers at all) give no
        // rectangle worth converting.
        if (!FitsInt(left) || !FitsInt(top) || !FitsInt(side))
            return nullptr;
        // FitsInt() also fails for NaN, so these conversions are defined. Its limit keeps x + g
        // below within int as well, as g is under 1e9 too.
        int x = int(left), y = int(top);
        const int g = int(side);
        // A square larger than the frame cannot be moved inside it, so it is refused before any
        // shifting.
        if (g > frame->width || g > frame->height)
            return nullptr;

        const float margin = s * kMarginFactor;
        if (x < 0 || y < 0)
        {
            // With s = 50 the margin is 15: x = -10 is moved to 0, x = -16 is refused. A
            // coordinate that is not negative passes its half of the test.
            if (float(-x) > margin || float(-y) > margin)
                return nullptr;
            x = std::max(x, 0);
            y = std::max(y, 0);
        }
        if (x + g >= frame->width || y + g >= frame->height)
        {
            // A square that just touches the edge gives 0 here and stays put. With width 640 and g
            // = 50, x = 600 sticks out by 10 and moves to 590, while x = 620 sticks out by 30 and
            // is refused.
            const int overX = std::max(x + g - frame->width, 0);
            const int overY = std::max(y + g - frame->height, 0);
            if (float(overX) > margin || float(overY) > margin)
                return nullptr;
            x -= overX;
            y -= overY;
        }
        if (g < kMinCropSide)
            return nullptr;
        // g fits the frame, so the moves above keep the square inside it;
        // checked again because OpenCV must never see a region outside.
        if (x < 0 || y < 0 || x + g > frame->width || y + g > frame->height)
            return nullptr;
        rect = cvRect(x, y, g, g);

        try
        {
            // A view of the square inside the frame, without copying it first.
            CvMat whole, region;
            // The header points at the frame's own pixels and takes its widthStep, so padded rows
            // are read correctly. The frame must stay alive until the resize is done.
            cvInitMatHeader(&whole, frame->height, frame->width, CV_8UC1, frame->imageData, frame->widthStep);
            cvGetSubRect(&whole, &region, rect);
            ImageHandle crop(cvCreateImage(cvSize(kInputSide, kInputSide), IPL_DEPTH_8U, 1));
            cvResize(&region, crop.get(), CV_INTER_CUBIC);
            // Ownership passes to the caller only once the resize has succeeded.
            return crop.release();
        }
        catch (const cv::Exception& e)
        {
            std::printf("PupilRefiner: %s\n", e.what());
            return nullptr;
        }
    }

    bool PupilRefiner::refineSingleEye(const IplImage* frame, const IplImage* crop, CvRect rect, FDP* points,
                                       Qett::INNModel* model, Qett::INNRunner* runner, EyeType eye)
    {
        // The widthStep test matters because the network input below receives a bare data pointer
        // and no row step, so the crop's rows must follow each other without padding.
        if (!IsGreyImage(frame) || crop == nullptr || crop->width != kInputSide || crop->height != kInputSide ||
            crop->depth != IPL_DEPTH_8U || crop->nChannels != 1 || crop->widthStep != kInputSide || points == nullptr ||
            model == nullptr || runner == nullptr || (eye != EYE_EVEN && eye != EYE_ODD))
            return false;

        Qett::NNData input(Qett::ImageUtils::INTERLEAVED, Qett::UINT8, 1, kInputSide, kInputSide, crop->imageData);
        const float* out = Qett::ForwardExpecting(*model, *runner, input, 3);
        // The clamp further down would let a NaN through, so non-finite values are stopped here,
        // before anything is written.
        if (out == nullptr || !std::isfinite(out[0]) || !std::isfinite(out[1]) || !std::isfinite(out[2]))
            return false;

        const float width = float(frame->width);
        const float height = float(frame->height);
        // Maps a fraction of the crop to frame pixels: with rect.x = 95 and a width of 50, an
        // output of 0.5 gives 120.
        float px = out[0] * float(rect.width) + float(rect.x);
        float py = out[1] * float(rect.height) + float(rect.y);
        // The radius is stored as a fraction of the frame's width: an output of 0.2 on the same
        // crop is 10 pixels, or 10 / 640 = 0.0156.
        const float r = out[2] * float(rect.width) / width;

        const EyePoints& e = kEyes[eye];
        float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
        const int box[4] = {e.cornerA, e.cornerB, e.boxC, e.boxD};
        // The first point seeds all four limits, so the zeros above never count as a position.
        for (int i = 0; i < 4; ++i)
        {
            const float* p = points->getFPPos(3, box[i]);
            const float x = p[0] * width, y = p[1] * height;
            minX = i == 0 ? x : std::min(minX, x);
            maxX = i == 0 ? x : std::max(maxX, x);
            minY = i == 0 ? y : std::min(minY, y);
            maxY = i == 0 ? y : std::max(maxY, y);
        }
        // A box from x = 100 to 140 gives a margin of 4, so px is held between 96 and 144. The
        // margins are never negative, which keeps the lower limit from exceeding the upper one, as
        // std::clamp requires.
        const float mx = (maxX - minX) * kClampMargin;
        const float my = (maxY - minY) * kClampMargin;
        px = std::clamp(px, minX - mx, maxX + mx);
        py = std::clamp(py, minY - my, maxY + my);

        points->setFPPos(3, e.pupil, px / width, py / height, r);
        return true;
    }

    void PupilRefiner::setAverageIrisRadius(FDP* points, EyeType eye)
    {
        if (points == nullptr || (eye != EYE_EVEN && eye != EYE_ODD))
            return;
        const EyePoints& e = kEyes[eye];
        const float* a = points->getFPPos(3, e.cornerA);
        const float* b = points->getFPPos(3, e.cornerB);
        // Computed directly on the stored fractions, so no frame is needed and this works when
        // refine() got no usable image. Level corners 0.0625 apart give 0.0125.
        const float r = std::hypot(a[0] - b[0], a[1] - b[1]) / 5.0f;
        // Only the radius changes: an undefined pupil stays undefined.
        FeaturePoint pupil = points->getFP(3, e.pupil);
        // The point was read whole and is written back whole, so its position and flags are
        // preserved.
        pupil.pos[2] = r;
        points->setFP(3, e.pupil, pupil);
    }
}
