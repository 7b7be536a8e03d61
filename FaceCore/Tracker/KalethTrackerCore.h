#pragma once
// What a face slot needs from the object that finds its face in each frame:
// the face's feature points, the face box that keeps slots apart, and the
// resets the slot and the tracker ask for.

#include <opencv2/core/core_c.h>

#include <vector>

namespace KalethSDK
{
    class Candide3Model;
    class FDP;

    class KalethTrackerCore
    {
    public:
        virtual ~KalethTrackerCore() = default;

        // One frame: fills points (normalised, y upward) and the mask
        // probability for the slot's face; `others` are the face boxes of the
        // faces other slots track. Returns 1 when the face was found, else 0.
        virtual int getTrackingPoints(const IplImage* frame, FDP* points, float* maskProbability,
                                      const std::vector<CvRect>& others) = 0;
        // Back to a full face search.
        virtual void resetTrackerState() = 0;
        // Builds the ear refiner on the slot's face models.
        virtual void resetEarsRefiner(Candide3Model* pose, Candide3Model* au, Candide3Model* mesh) = 0;
        // Width of the face box in pixels.
        virtual int getFaceScale() = 0;
        // The face box in frame pixels; all -1 when there is none.
        virtual CvRect getFaceBoundingBox() = 0;
        // Whether ear points are refined (and so smoothed by the slot).
        virtual bool refineEars() = 0;
    };
}
