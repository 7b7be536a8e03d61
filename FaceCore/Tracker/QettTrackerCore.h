#pragma once
// Finds one face slot's face in each frame: a full search with the neural
// face finder, a quick re-detection near the last face box, or plain landmark
// tracking from the last box; the deep aligner runs in a cropped, resized
// working image and its result is judged by a quality threshold. A face that
// overlaps a face of another slot is refused.
//
// state 0 searches the frame; 2 tracks from the last box; after one failed
// frame in 2 the core tries 1, a re-detection around the last box, before
// going back to 0.

#include "FaceCore/Detection/QettFaceFinder.h"
#include "FaceCore/Tracker/KalethTrackerCore.h"

#include <opencv2/core/core_c.h>

#include <atomic>
#include <memory>
#include <vector>

namespace KalethSDK
{
    class AlignmentData;
    class DeepAlignmentRuntime;
    class EarsRefiner;
    class KalethDetector;
    class PupilRefiner;

    class QettTrackerCore : public KalethTrackerCore
    {
    public:
        using Detection = QettFaceFinder::Detection;

        enum State
        {
            STATE_SEARCHING = 0,
            STATE_REDETECTING = 1,
            STATE_TRACKING = 2,
        };

        static constexpr int kWorkingSize = 96;
        static constexpr float kCropFactor = 2.5f;
        // Landmark quality a face must exceed: searching / re-detecting, and
        // tracking.
        static constexpr float kSearchQuality = 0.38f;
        static constexpr float kTrackQuality = 0.22f;
        // Overlap (IoU) with another slot's face beyond which a face is refused.
        static constexpr float kMaxOverlap = 0.1f;
        // Re-detection near the last box: finder sensitivity and the overlap
        // a detection must exceed with the last box.
        static constexpr float kRedetectSensitivity = 0.95f;
        static constexpr float kRedetectOverlap = 0.1f;

        // The detector is shared and must outlive the core.
        explicit QettTrackerCore(KalethDetector* detector);
        ~QettTrackerCore() override;
        QettTrackerCore(const QettTrackerCore&) = delete;
        QettTrackerCore& operator=(const QettTrackerCore&) = delete;

        int getTrackingPoints(const IplImage* frame, FDP* points, float* maskProbability,
                              const std::vector<CvRect>& others) override;
        void resetTrackerState() override;
        void resetEarsRefiner(Candide3Model* pose, Candide3Model* au, Candide3Model* mesh) override;
        int getFaceScale() override;
        CvRect getFaceBoundingBox() override;
        bool refineEars() override;

        // Full search in the frame; the first detection not overlapping any
        // of `others` gives box.
        bool findFace(const IplImage* frame, CvRect& box, const std::vector<CvRect>& others);
        // Re-detection in the working image around box (in and out).
        bool trackFaceFastDetector(const IplImage* image, CvRect& box);

        // Process-wide search settings, shared by every core of every tracker.
        static void setFaceScaleSearchRange(float minScale, float maxScale);
        // Stored clamped to 0...1.
        static void setFaceDetectorSensitivity(float sensitivity);
        static float minFaceScale();
        static float maxFaceScale();
        static float faceDetectorSensitivity();

        // The decisions of getTrackingPoints, on their own.
        static bool qualityAccepted(int state, float quality);
        // IoU of two boxes written as (x, y, x + width, y + height).
        static float overlap(CvRect a, CvRect b);
        static bool overlapsAny(CvRect box, const std::vector<CvRect>& others);
        // Removes, walking from the last to the first, every detection that
        // overlaps one of `others` by more than kMaxOverlap.
        static void removeOverlapping(std::vector<Detection>& detections, const std::vector<CvRect>& others);
        // Index of the detection overlapping box most (earlier wins a tie), or
        // -1 when none overlaps it by more than kRedetectOverlap.
        static int bestRedetection(const std::vector<Detection>& detections, CvRect box);
        // (x1, y1) truncated, a square of side x2 - x1 truncated.
        static CvRect detectionBox(const Detection& detection);

    private:
        friend class QettTrackerCoreTestAccess;

        // Owned by the core; the detector is borrowed. A core belongs to one
        // slot and is driven by one thread at a time (the slot's caller), so
        // no member here takes a lock of its own.
        std::unique_ptr<AlignmentData> alignment;
        KalethDetector* detector = nullptr;
        std::unique_ptr<PupilRefiner> pupilRefiner;
        // Points into the slot's model copies; null without ear refinement.
        std::unique_ptr<EarsRefiner> earsRefiner;
        std::unique_ptr<DeepAlignmentRuntime> alignmentRuntime;
        std::unique_ptr<QettFaceFinder> faceFinder;
        int state = STATE_SEARCHING;
        CvRect faceBox = {-1, -1, -1, -1};

        // The failure path: one frame of grace from state 2, else a reset.
        int fail();

        // Kept between frames so a search allocates nothing once warm.
        std::vector<Detection> detections;

        static std::atomic<float> s_minFaceScale;
        static std::atomic<float> s_maxFaceScale;
        static std::atomic<float> s_faceFinderSensitivity;
    };
}
