#include "FaceCore/Alignment/AlignmentData.h"

#include "FaceCore/Alignment/AlignmentUtils.h"
#include "FaceCore/Base/OpenCVHandles.h"

#include <opencv2/core/base.hpp>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace KalethSDK
{
    namespace
    {
        const CvRect kCleared = {-1, -1, -1, -1};

        // A resized crop may be at most this many times the working side in
        // either direction; a face box of an extreme aspect ratio would ask for
        // a working image of millions of rows.
        constexpr int kMaxBufferGrowth = 4;
    }

    void CroppingAdjustment::apply(AlignmentData* data)
    {
        AlignmentUtils::getAdjustedCrop(data->source.get(), nullptr, cropRect, false);
        AlignmentUtils::switchFDPROI(data->fdp.get(), frameRect, cropRect);
        data->faceBox.x += frameRect.x - cropRect.x;
        data->faceBox.y += frameRect.y - cropRect.y;
        data->cropRect = cropRect;
    }

    void CroppingAdjustment::revert(AlignmentData* data)
    {
        AlignmentUtils::switchFDPROI(data->fdp.get(), cropRect, frameRect);
        data->faceBox.x += cropRect.x - frameRect.x;
        data->faceBox.y += cropRect.y - frameRect.y;
    }

    void ResizingAdjustment::apply(AlignmentData* data)
    {
        AlignmentUtils::resizeBB(data->faceBox, factor);
        AlignmentUtils::resizeBB(data->cropRect, factor);
    }

    void ResizingAdjustment::revert(AlignmentData* data)
    {
        AlignmentUtils::resizeBB(data->faceBox, 1.0f / factor);
    }

    AlignmentData::AlignmentData(int targetSize_, float cropFactor_)
        : faceBox(kCleared), cropRect(kCleared), targetSize(targetSize_), cropFactor(cropFactor_)
    {
        bufferSide = std::max(int(std::rint(float(targetSize) * cropFactor)), 1);
        image.reset(cvCreateImage(cvSize(bufferSide, bufferSide), IPL_DEPTH_8U, 1));
        fdp = std::make_unique<FDP>();
    }

    void AlignmentData::applyAdjustment(std::unique_ptr<Adjustment> adjustment)
    {
        if (adjustment == nullptr)
            return;
        adjustments.push_back(std::move(adjustment));
        adjustments.back()->apply(this);
    }

    void AlignmentData::deleteAdjustments()
    {
        while (!adjustments.empty())
            adjustments.pop_back();
    }

    void AlignmentData::revertAdjustments()
    {
        for (auto it = adjustments.rbegin(); it != adjustments.rend(); ++it)
            (*it)->revert(this);
    }

    void AlignmentData::clear()
    {
        source.reset();
        fdp->reset();
        deleteAdjustments();
        faceBox = kCleared;
    }

    bool AlignmentData::doInitAdjustment(const IplImage* frame, const FDP* frameFdp, CvRect box, bool resample)
    {
        if (frame == nullptr || frame->depth != IPL_DEPTH_8U || frame->nChannels != 1 || frame->width < 1 ||
            frame->height < 1)
        {
            std::printf("AlignmentData: the frame must be a non-empty 8-bit grey image\n");
            return false;
        }
        if (box.width < 1 || box.height < 1 || targetSize < 1 || !(cropFactor > 0.0f))
            return false;

        // The crop and the size of the resized crop are known before anything
        // changes; an empty or unusable result is refused here rather than by
        // an OpenCV exception half-way through.
        const double sideX = std::floor(double(box.width) * cropFactor);
        const double sideY = std::floor(double(box.height) * cropFactor);
        CvRect crop = cvRect(int(std::floor(box.x + box.width * 0.5 - sideX * 0.5)),
                             int(std::floor(box.y + box.height * 0.5 - sideY * 0.5)), int(sideX), int(sideY));
        CvRect clipped = crop;
        AlignmentUtils::getAdjustedCrop(frame, nullptr, clipped, false);
        if (clipped.width < 1 || clipped.height < 1)
            return false;
        const float factor = float(targetSize) / float(box.width);
        CvRect resized = clipped;
        AlignmentUtils::resizeBB(resized, factor);
        const int maxSide = std::max(int(std::rint(float(targetSize) * cropFactor)), 1) * kMaxBufferGrowth;
        if (resized.width < 1 || resized.height < 1 || resized.width > maxSide || resized.height > maxSide)
            return false;
        if (resized.width > bufferSide || resized.height > bufferSide)
        {
            // Sized from the larger side, so the working header never claims
            // more rows or columns than its buffer has.
            bufferSide = std::max(resized.width, resized.height);
            image.reset(cvCreateImage(cvSize(bufferSide, bufferSide), IPL_DEPTH_8U, 1));
        }

        source.reset(cvCreateImageHeader(cvSize(frame->width, frame->height), frame->depth, frame->nChannels));
        cvSetData(source.get(), frame->imageData, frame->widthStep);
        if (frameFdp != nullptr)
            *fdp = *frameFdp;
        faceBox = box;
        cropRect = box;

        applyAdjustment(std::make_unique<CroppingAdjustment>(cvRect(0, 0, frame->width, frame->height), crop));
        if (resample)
            cvSetImageROI(source.get(), cropRect);
        applyAdjustment(std::make_unique<ResizingAdjustment>(float(targetSize) / float(faceBox.width)));

        image->width = cropRect.width;
        image->height = cropRect.height;

        if (resample)
        {
            try
            {
                resampleCrop(box.width);
            }
            catch (const cv::Exception& e)
            {
                // A face slot must survive whatever the vision library
                // refuses; the slot sees a failed preparation.
                std::printf("AlignmentData: resampling the crop failed: %s\n", e.what());
                cvResetImageROI(source.get());
                return false;
            }
            cvResetImageROI(source.get());
        }
        return true;
    }

    void AlignmentData::resampleCrop(int boxWidth)
    {
        {
            if (boxWidth < 8 * targetSize)
            {
                cvResize(source.get(), image.get(), CV_INTER_LINEAR);
            }
            else
            {
                // A very large face is halved in two steps so bilinear
                // sampling does not skip most of its pixels.
                ImageHandle temporary(cvCreateImage(cvSize(image->width * 2, image->height * 2), IPL_DEPTH_8U, 1));
                cvResize(source.get(), temporary.get(), CV_INTER_LINEAR);
                cvResize(temporary.get(), image.get(), CV_INTER_LINEAR);
            }
        }
    }
}
