#pragma once
// The working image of one face slot: a crop around the face box, resized so
// the box gets a fixed width, together with the face box, the crop and the
// face's feature points. Every geometric step is recorded as an undoable
// adjustment, so points found in the working image can be brought back to
// frame coordinates. Adjustments move rectangles and points only; the pixels
// are resampled once, by doInitAdjustment.

#include "FaceCore/Base/FDP.h"
#include "FaceCore/Base/OpenCVHandles.h"

#include <opencv2/core/core_c.h>

#include <memory>
#include <vector>

namespace KalethSDK
{
    class AlignmentData;

    class Adjustment
    {
    public:
        virtual ~Adjustment() = default;
        virtual void apply(AlignmentData* data) = 0;
        virtual void revert(AlignmentData* data) = 0;
    };

    // Moves the face into a crop of the frame.
    class CroppingAdjustment final : public Adjustment
    {
    public:
        CroppingAdjustment(CvRect frameRect, CvRect cropRect) : frameRect(frameRect), cropRect(cropRect) {}
        void apply(AlignmentData* data) override;
        void revert(AlignmentData* data) override;

        CvRect frameRect; // the region before the crop: the whole frame
        CvRect cropRect;  // the crop, clipped to the frame by apply
    };

    // Scales the face box and the crop.
    class ResizingAdjustment final : public Adjustment
    {
    public:
        explicit ResizingAdjustment(float factor) : factor(factor) {}
        void apply(AlignmentData* data) override;
        void revert(AlignmentData* data) override;

        float factor;
    };

    class AlignmentData
    {
    public:
        // A working image of rint(targetSize x cropFactor) pixels square.
        AlignmentData(int targetSize, float cropFactor);
        ~AlignmentData() = default;
        AlignmentData(const AlignmentData&) = delete;
        AlignmentData& operator=(const AlignmentData&) = delete;

        // Prepares the working image and the state for one face in one frame
        // (an 8-bit one-channel frame, its feature points, the face box in
        // frame pixels). With resample off only rectangles and points move.
        // Returns false, changing nothing, when the frame is not 8-bit grey,
        // the box is empty, its crop lies outside the frame or the crop's
        // shape is too extreme to resample.
        bool doInitAdjustment(const IplImage* frame, const FDP* fdp, CvRect box, bool resample);

        // Appends the adjustment (ownership passes) and applies it; null
        // does nothing.
        void applyAdjustment(std::unique_ptr<Adjustment> adjustment);
        // Reverts every adjustment, last first; the list stays.
        void revertAdjustments();
        // Releases the source header (not the pixels), resets the points, deletes the
        // adjustments and clears the face box.
        void clear();

        // A header of our own over the current frame's pixels, which stay
        // the caller's: valid only while that frame lives (one
        // doInitAdjustment to the next or to clear). Releasing it never
        // frees the pixels. Null before the first frame and after clear.
        ImageHeaderHandle source;
        // Owned: the working image (8-bit, one channel); never null. Its
        // width and height are those of the current crop, its buffer may be
        // larger.
        ImageHandle image;
        // Owned: the face's feature points in working image coordinates;
        // never null.
        std::unique_ptr<FDP> fdp;
        CvRect faceBox;
        CvRect cropRect;
        int targetSize;
        float cropFactor;
        // Owned; deleted last first.
        std::vector<std::unique_ptr<Adjustment>> adjustments;

    private:
        void resampleCrop(int boxWidth);
        void deleteAdjustments();

        // Side of the square working buffer; grows for a non-square face box
        // whose resized crop does not fit.
        int bufferSide;
    };
}
