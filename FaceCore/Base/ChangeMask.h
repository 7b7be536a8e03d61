#pragma once
// The change mask: what the tracker and its face slots must rebuild before
// the next frame. The configuration hands over all bits (-1) whenever it is
// read; the tracker adds the frame-geometry bit when the frame's size or
// format changed, drops the pupil and ear data bits when those refinements
// are off, and replaces the mask by all bits when the face count changed.
//
// Each single bit names one thing that changed; each group names one thing
// that is rebuilt, and is the union of the bits that rebuild it. Tests of the
// mask use the groups; the bits are what the groups are made of.

namespace KalethSDK::ChangeMask
{
    // ---- single changes -------------------------------------------------
    constexpr int kModels = 0x0001;           // the face model files and their lists
    constexpr int kRefineEars = 0x0002;       // whether ears are refined
    constexpr int kProcessEyes = 0x0004;      // gaze estimation and pupil refinement
    constexpr int kCameraFocus = 0x0008;      // the focus given to the models
    constexpr int kRecoveryTimeout = 0x0010;  // how long a lost face is recovered
    constexpr int kSmoothingFactors = 0x0020; // the per-group smoothing factors
    constexpr int kFaceSearch = 0x0040;       // face scale range and finder sensitivity
    constexpr int kRefineLandmarks = 0x0080;  // one or two alignment stages
    constexpr int kDetectorData = 0x0100;     // the face finder's data folder
    constexpr int kAlignmentData = 0x0200;    // the alignment data folder
    constexpr int kEarsData = 0x0400;         // the ear cascades' folder
    constexpr int kPupilData = 0x0800;        // the pupil network's folder
    constexpr int kFrameGeometry = 0x1000;    // the frame's size or format

    // Everything: a new configuration or a new face count.
    constexpr int kAll = -1;

    // ---- what the tracker rebuilds ----------------------------------------
    // The shared detector: its settings and any of its data.
    constexpr int kTrackerDetector = kRefineEars | kProcessEyes | kFaceSearch | kRefineLandmarks | kDetectorData |
                                     kAlignmentData | kEarsData | kPupilData;
    // The face finder's and the aligner's data, reloaded.
    constexpr int kTrackerDetectorData = kRefineLandmarks | kDetectorData | kAlignmentData;
    // The pupil network, reloaded.
    constexpr int kTrackerPupils = kProcessEyes | kDetectorData | kAlignmentData | kPupilData;
    // The ear cascades, reloaded.
    constexpr int kTrackerEars = kRefineEars | kDetectorData | kAlignmentData | kEarsData;

    // ---- what each face slot rebuilds ---------------------------------------
    // The slot's tracker core (its runtimes sit on the detector's data).
    constexpr int kSlotCore = kRefineEars | kProcessEyes | kRefineLandmarks | kDetectorData | kAlignmentData |
                              kEarsData | kPupilData;
    // The slot's smoothing filter (it smooths ears and irises only when on).
    constexpr int kSlotFilter = kRefineEars | kProcessEyes;
    // The slot's result records (their point count follows the stages).
    constexpr int kSlotRecords = kModels | kRefineLandmarks;
    // The slot's model fitter and its copies of the models.
    constexpr int kSlotModels = kModels | kProcessEyes | kCameraFocus | kFrameGeometry;
    // The slot's ear refinement switch.
    constexpr int kSlotEars = kTrackerEars;

    static_assert(kTrackerDetector == 0x0FC6 && kTrackerDetectorData == 0x0380 && kTrackerPupils == 0x0B04 &&
                  kTrackerEars == 0x0702);
    static_assert(kSlotCore == 0x0F86 && kSlotFilter == 0x0006 && kSlotRecords == 0x0081 && kSlotModels == 0x100D);
}
