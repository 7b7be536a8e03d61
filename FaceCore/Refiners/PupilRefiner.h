#pragma once
// Places the pupil centres and iris radii. Each well-tracked eye is cropped
// square around its corners, resized to 32 x 32 and given to a small network
// that returns the pupil centre and the iris radius as fractions of the crop;
// the result goes into the pupil points 3.5 and 3.6, the radius in their z
// coordinate. An eye that cannot be cropped keeps its pupil position and
// gets a radius from its corner distance.
//
// Feature-point positions are fractions of the frame's width and height, y
// downward (as in the image).

#include "FaceCore/Base/FDP.h"

#include <opencv2/core/core_c.h>

namespace Qett
{
    class INNModel;
    class INNRunner;
}

namespace KalethSDK
{
    // The eye of points 3.8, 3.12 (pupil 3.6) is 0; the eye of points 3.7,
    // 3.11 (pupil 3.5) is 1.
    enum EyeType : int
    {
        EYE_EVEN = 0,
        EYE_ODD = 1,
    };

    class PupilRefiner
    {
    public:
        // Side of the network's square input.
        static constexpr int kInputSide = 32;
        // An eye goes through the network only when the mean quality of its
        // seven points is above this.
        static constexpr float kMinEyeQuality = 0.75f;

        // model: the pupil network (not owned); the refiner creates and owns
        // one runner of it.
        explicit PupilRefiner(Qett::INNModel* model);
        ~PupilRefiner();
        PupilRefiner(const PupilRefiner&) = delete;
        PupilRefiner& operator=(const PupilRefiner&) = delete;

        // frame: 8-bit grey. The last two arguments are accepted for the
        // caller's convenience and change nothing.
        void refine(const IplImage* frame, FDP* points, float unused = 0.0f, bool flag = true);

        // A new 32 x 32 8-bit grey crop of the square around the two corners
        // (side 1.25 x their distance), moved inside the frame when it sticks
        // out by at most 30 % of its side; null when it is 7 pixels or
        // smaller, larger than the frame, sticks out further, or the frame is
        // not 8-bit grey. rect receives the crop's square in frame pixels.
        // The caller releases the crop.
        static IplImage* getResizedEyeImage(const IplImage* frame, const FeaturePoint& a, const FeaturePoint& b,
                                            CvRect& rect);

        // Runs the network on the crop and writes the eye's pupil point,
        // clamped to the eye's corner box enlarged by 10 % on each side.
        // Returns false (nothing written) when the network gives no usable
        // output.
        static bool refineSingleEye(const IplImage* frame, const IplImage* crop, CvRect rect, FDP* points,
                                    Qett::INNModel* model, Qett::INNRunner* runner, EyeType eye);

        // The pupil keeps its position; its z becomes the corner distance / 5.
        static void setAverageIrisRadius(FDP* points, EyeType eye);

        bool ready = false;

    private:
        Qett::INNModel* model = nullptr;
        Qett::INNRunner* runner = nullptr;
    };
}
