/*
 * Follows one face from frame to frame with a small state machine, where the state decides where
 * the next landmark crop comes from. getTrackingPoints prepares the crop, runs the landmark
 * detector on it, judges the result by quality and by overlap with the other slots, and then
 * copies out the points. The state, faceBox and the tracking flag of alignmentRuntime move
 * together, and fail() and resetTrackerState() bring them back in step after a miss. The
 * detections list is scratch space shared by the full search and the re-detection, so its content
 * means nothing between calls.
 */
#include "FaceCore/Tracker/QettTrackerCore.h"

#include "FaceCore/Alignment/AlignmentData.h"
#include "FaceCore/Alignment/AlignmentUtils.h"
#include "FaceCore/Alignment/DeepAlignment.h"
#include "FaceCore/Detection/KalethDetector.h"
#include "FaceCore/Base/FDP.h"
#include "FaceCore/Refiners/EarsRefiner.h"
#include "FaceCore/Refiners/PupilRefiner.h"
#include "FaceCore/Base/Common.h"

namespace KalethSDK
{
    namespace
    {
        // The width of -1 also reaches callers through getFaceScale(), as the scale reported while
        // there is no face.
        const CvRect kNoBox = {-1, -1, -1, -1};

        // Turns position and size into two corners: {10, 20, 30, 40} becomes (10, 20) to (40, 60).
        // The sums are made in float, so a large x plus width cannot overflow an int.
        QettFaceFinder::Detection AsDetection(CvRect r)
        {
            QettFaceFinder::Detection d{};
            d.x1 = float(r.x);
            d.y1 = float(r.y);
            d.x2 = float(r.x) + float(r.width);
            d.y2 = float(r.y) + float(r.height);
            return d;
        }

        // The comparison is strict, so an overlap of exactly kMaxOverlap is still accepted, and an
        // empty list refuses nothing.
        bool OverlapsAny(const QettFaceFinder::Detection& d, const std::vector<CvRect>& others)
        {
            for (const CvRect& o : others)
                if (d.iou(AsDetection(o)) > QettTrackerCore::kMaxOverlap)
                    return true;
            return false;
        }
    }

    std::atomic<float> QettTrackerCore::s_minFaceScale{0.15f};
    std::atomic<float> QettTrackerCore::s_maxFaceScale{1.0f};
    std::atomic<float> QettTrackerCore::s_faceFinderSensitivity{0.75f};

    // A null detector still gives a constructed core, but getTrackingPoints then returns 0 on each
    // call. The pupil refiner is decided here once: switching pupil refinement on in the detector
    // later does not create it, while switching it off takes effect on the next frame.
    QettTrackerCore::QettTrackerCore(KalethDetector* detector_) : detector(detector_)
    {
        alignment = std::make_unique<AlignmentData>(kWorkingSize, kCropFactor);
        alignmentRuntime =
            std::make_unique<DeepAlignmentRuntime>(detector != nullptr ? detector->alignData() : nullptr);
        faceFinder = std::make_unique<QettFaceFinder>(detector != nullptr ? detector->faceDetectorData() : nullptr);
        if (detector != nullptr && detector->refinePupils() && detector->pupilModel() != nullptr)
            pupilRefiner = std::make_unique<PupilRefiner>(detector->pupilModel()->GetModel());
        detections.reserve(16);
    }

    // Has to be defined here, where the owned types are complete, because the header only forward
    // declares most of them. The resets fix the order of destruction independently of the member
    // order; the borrowed detector is left alone.
    QettTrackerCore::~QettTrackerCore()
    {
        alignment.reset();
        pupilRefiner.reset();
        earsRefiner.reset();
        alignmentRuntime.reset();
        faceFinder.reset();
    }

    // Returns 1 with the landmarks in points, or 0 when this frame gives no accepted face.
    // maskProbability may be null; otherwise it is written once the landmark detector has run,
    // even if the face is then refused, and is left untouched by the earlier returns.
    int QettTrackerCore::getTrackingPoints(const IplImage* frame, FDP* points, float* maskProbability,
                                           const std::vector<CvRect>& others)
    {
        // Leaves state and faceBox as they are, so a missing frame does not cost a tracked face
        // its box.
        if (frame == nullptr || points == nullptr || detector == nullptr)
            return 0;

        // A crop that cannot be prepared (the box left the frame, say) is a
        // lost face rather than a landmark search in a stale working image.
        if (state != STATE_SEARCHING)
        {
            if (!alignment->doInitAdjustment(frame, points, faceBox, true))
            {
                // The state is now 0, but this call ends here: the full search starts with the
                // next frame.
                resetTrackerState();
                return 0;
            }
            // The box is passed by reference, so a successful re-detection replaces
            // alignment->faceBox and the landmark detector below starts from the new position.
            if (state == STATE_REDETECTING && !trackFaceFastDetector(alignment->image.get(), alignment->faceBox))
            {
                resetTrackerState();
                return 0;
            }
        }
        if (state == STATE_SEARCHING)
        {
            CvRect box = kNoBox;
            // The order matters: the crop is made from the box that findFace fills in, and is
            // skipped when no face was found.
            if (!findFace(frame, box, others) || !alignment->doInitAdjustment(frame, points, box, true))
            {
                resetTrackerState();
                return 0;
            }
        }

        float mask = 0.0f;
        const int detected = detector->detectFeaturePointsQett(alignment->image.get(), alignment->faceBox,
                                                               alignmentRuntime.get(), alignment->fdp.get(), &mask, false,
                                                               false);
        if (maskProbability != nullptr)
            *maskProbability = mask;
        // A failed detection leaves the working points as they were copied
        // in, so their quality says nothing about this frame.
        const float quality = detected != 0 ? AlignmentUtils::calculateTrackingQuality(alignment->fdp.get()) : 0.0f;

        if (detected != 0 && qualityAccepted(state, quality))
        {
            // Ears are refined while points and image are both still in working-image coordinates,
            // before revertAdjustments(). The box measured here only supplies the face width in
            // that same scale.
            if (detector->refineEars() && earsRefiner != nullptr)
            {
                CvRect earBox = cvRect(0, 0, 0, 0);
                AlignmentUtils::calculateBoundingBox(alignment->image->width, alignment->image->height, alignment->fdp.get(),
                                                     earBox, false, 1.0f);
                if (earsRefiner->refine(alignment->image.get(), alignment->fdp.get(), float(earBox.width)) == 0)
                {
                    // A refused ear refinement resets at once, without the one frame of grace that
                    // fail() would give a tracked face.
                    resetTrackerState();
                    return 0;
                }
            }
            // From here on the points are used in frame coordinates: the box, the overlap test
            // against other slots and the pupil refiner all work on the full frame.
            alignment->revertAdjustments();
            CvRect box = kNoBox;
            AlignmentUtils::calculateMinMaxBoundingBox(frame->width, frame->height, alignment->fdp.get(), box);
            if (!overlapsAny(box, others))
            {
                state = STATE_TRACKING;
                // This box is the crop source for the next frame, which is why it is stored only
                // after the overlap test has passed.
                faceBox = box;
                alignmentRuntime->tracking = true;
                if (detector->refinePupils() && pupilRefiner != nullptr)
                    pupilRefiner->refine(frame, alignment->fdp.get(), 0.0f, true);
                *points = *alignment->fdp;
                // Only the caller's copy is flipped; the pupil refiner above needed the points in
                // the image's own orientation.
                Common::verticalFlip(points);
                alignment->clear();
                return 1;
            }
            return fail();
        }
        // Both ways into fail() have reverted the adjustments first, since fail() may take its box
        // from alignment.
        alignment->revertAdjustments();
        return fail();
    }

    // Two misses in a row take a tracked face from 2 to 1 and then to 0. The result is constantly
    // 0, so callers can return it directly.
    int QettTrackerCore::fail()
    {
        if (state == STATE_TRACKING)
        {
            state = STATE_REDETECTING;
            // Read before alignment->clear() below; the next frame crops around this box for the
            // re-detection.
            faceBox = alignment->faceBox;
            alignmentRuntime->tracking = false;
            alignment->clear();
        }
        else
        {
            resetTrackerState();
        }
        return 0;
    }

    void QettTrackerCore::resetTrackerState()
    {
        state = STATE_SEARCHING;
        faceBox = kNoBox;
        alignment->clear();
        alignmentRuntime->tracking = false;
        if (earsRefiner != nullptr)
            earsRefiner->reset();
    }

    // The refiner keeps pointers to the models passed in, so this must be called again whenever
    // the slot replaces them. It is built even while ear refinement is off, because that switch is
    // read on each frame.
    void QettTrackerCore::resetEarsRefiner(Candide3Model* pose, Candide3Model* au, Candide3Model* mesh)
    {
        earsRefiner.reset();
        if (detector != nullptr)
            earsRefiner = std::make_unique<EarsRefiner>(detector->earCascadeA(), detector->earCascadeB(), pose, au, mesh, 0);
    }

    int QettTrackerCore::getFaceScale() { return faceBox.width; }

    CvRect QettTrackerCore::getFaceBoundingBox() { return faceBox; }

    // Answers from the shared detector, not from this core's own refiner, so one switch there
    // changes the answer of each core using it.
    bool QettTrackerCore::refineEars() { return detector != nullptr && detector->refineEars(); }

    // Leaves box unchanged when it returns false.
    bool QettTrackerCore::findFace(const IplImage* frame, CvRect& box, const std::vector<CvRect>& others)
    {
        faceFinder->findFaces(frame, detections, faceDetectorSensitivity(), minFaceScale(), maxFaceScale(), nullptr);
        removeOverlapping(detections, others);
        if (detections.empty())
            return false;
        box = detectionBox(detections.front());
        return true;
    }

    // Uses its own fixed sensitivity and the scale range 0 to 1, so the process-wide search
    // settings do not affect it. On failure box keeps its value.
    bool QettTrackerCore::trackFaceFastDetector(const IplImage* image, CvRect& box)
    {
        faceFinder->findFaces(image, detections, kRedetectSensitivity, 0.0f, 1.0f, nullptr);
        const int best = bestRedetection(detections, box);
        if (best < 0)
            return false;
        box = detectionBox(detections[std::size_t(best)]);
        return true;
    }

    void QettTrackerCore::setFaceScaleSearchRange(float minScale, float maxScale)
    {
        // Relaxed order is enough because no other data is published through these values; each
        // one stands alone.
        s_minFaceScale.store(minScale, std::memory_order_relaxed);
        s_maxFaceScale.store(maxScale, std::memory_order_relaxed);
    }

    void QettTrackerCore::setFaceDetectorSensitivity(float sensitivity)
    {
        // NaN ends up as 0 with the values at or below 0.
        const float clamped = !(sensitivity > 0.0f) ? 0.0f : sensitivity > 1.0f ? 1.0f : sensitivity;
        s_faceFinderSensitivity.store(clamped, std::memory_order_relaxed);
    }

    float QettTrackerCore::minFaceScale() { return s_minFaceScale.load(std::memory_order_relaxed); }
    float QettTrackerCore::maxFaceScale() { return s_maxFaceScale.load(std::memory_order_relaxed); }
    float QettTrackerCore::faceDetectorSensitivity() { return s_faceFinderSensitivity.load(std::memory_order_relaxed); }

    // A quality of 0.30 keeps a face that is already tracked but is too low to accept a searched
    // or re-detected one.
    bool QettTrackerCore::qualityAccepted(int state, float quality)
    {
        return state == STATE_TRACKING ? quality > kTrackQuality : quality > kSearchQuality;
    }

    float QettTrackerCore::overlap(CvRect a, CvRect b) { return AsDetection(a).iou(AsDetection(b)); }

    bool QettTrackerCore::overlapsAny(CvRect box, const std::vector<CvRect>& others)
    {
        return OverlapsAny(AsDetection(box), others);
    }

    void QettTrackerCore::removeOverlapping(std::vector<Detection>& list, const std::vector<CvRect>& others)
    {
        // Going backwards, an erase shifts only entries already checked. The survivors keep their
        // order, so findFace can still take the front one, and an empty list never enters the
        // loop.
        for (std::size_t i = list.size(); i-- > 0;)
            if (OverlapsAny(list[i], others))
                list.erase(list.begin() + std::ptrdiff_t(i));
    }

    int QettTrackerCore::bestRedetection(const std::vector<Detection>& list, CvRect box)
    {
        const Detection r = AsDetection(box);
        int best = -1;
        float bestOverlap = 0.0f;
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            const float o = list[i].iou(r);
            // The first entry is taken whatever its overlap, later ones only if strictly better:
            // 0.05, 0.4, 0.4 gives index 1.
            if (best < 0 || o > bestOverlap)
            {
                best = int(i);
                bestOverlap = o;
            }
        }
        return best >= 0 && bestOverlap > kRedetectOverlap ? best : -1;
    }

    // Corners (10.7, 20.2) and (50.9, 80.0) give (10, 20, 40, 40): the height of the detection is
    // ignored.
    CvRect QettTrackerCore::detectionBox(const Detection& d)
    {
        const int side = int(d.x2 - d.x1);
        return cvRect(int(d.x1), int(d.y1), side, side);
    }
}
