#pragma once
// The entry point of the face tracking engine. Built from the path of a
// tracker configuration file, it is then called once per camera frame:
// `track` converts the frame to grey, runs up to 20 face slots in parallel
// and fills one result record and one status per slot.
//
// Everything heavy (detector data, face models, slots) is loaded on the first
// frame, and again when the face count changes or after reset or stop; a
// change of frame size or format only restarts the clock, the grey frame and
// the slots' tracking.

#include "FaceCore/Base/ChangeMask.h"
#include "FaceCore/Base/OpenCVHandles.h"
#include "FaceCore/Tracker/KalethTrackerInternal.h"

#include <opencv2/core/core_c.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace KalethSDK
{
    class Candide3Model;
    class FaceData;
    class FDP;
    class KalethConfiguration;
    class KalethDetector;
    class TrackerInternalInterface;

    class KalethTracker
    {
    public:
        static constexpr int kMaxFaces = 20;
        static constexpr int kFrameTimeCount = 10;
        // A buffer size the caller does not know.
        static constexpr std::size_t kUnknownBufferSize = std::numeric_limits<std::size_t>::max();

        enum FrameFormat : int
        {
            RGB = 0,
            BGR = 1,
            LUMINANCE = 2,
            RGBA = 3,
            BGRA = 4,
        };

        // Change-mask groups the tracker rebuilds by (the slots read the same
        // mask; FaceCore/Base/ChangeMask.h names its bits).
        static constexpr int kChangeAll = ChangeMask::kAll;
        static constexpr int kChangeDetector = ChangeMask::kTrackerDetector;
        static constexpr int kChangeModels = ChangeMask::kModels;
        static constexpr int kChangeDetectorData = ChangeMask::kTrackerDetectorData;
        static constexpr int kChangePupils = ChangeMask::kTrackerPupils;
        static constexpr int kChangeEars = ChangeMask::kTrackerEars;
        static constexpr int kChangeSmoothing = ChangeMask::kSmoothingFactors;
        static constexpr int kChangeRecovery = ChangeMask::kRecoveryTimeout;
        static constexpr int kChangeEyes = ChangeMask::kProcessEyes;
        static constexpr int kChangeFocus = ChangeMask::kCameraFocus;
        static constexpr int kChangeGeometry = ChangeMask::kFrameGeometry;

        // Never fails: a missing configuration leaves every setting at its
        // default. The tracker owns everything it loads; track, reset and
        // stop may be called from any thread, one at a time or concurrently
        // (they serialise on the tracking lock).
        explicit KalethTracker(const char* configPath);
        virtual ~KalethTracker();
        KalethTracker(const KalethTracker&) = delete;
        KalethTracker& operator=(const KalethTracker&) = delete;

        // Tracks one frame. imageData is read during the call only; faceData
        // is null or holds at least maxFaces records. widthStep <= 0 means
        // width x channels; a positive one smaller than that, a frame whose
        // size overflows, or a bufferSize (when known) too small for the
        // rows is refused like any invalid frame: every status 0 and the
        // set-up forgotten. timeStamp -1 uses the tracker's own clock.
        // maxFaces is clamped to 1...20. Returns the 20 statuses.
        virtual const int* track(int frameWidth, int frameHeight, const char* imageData, FaceData* faceData,
                                 int format, int origin, int widthStep, std::int64_t timeStamp, int maxFaces,
                                 std::size_t bufferSize = kUnknownBufferSize);

        // Forget the set-up: the next track reloads everything.
        void reset();
        // Stop tracking; the next track reloads everything.
        void stop();

        // Channels of a format code; 0 for an unknown code.
        static int channelsOf(int format);

        // Used by the slots.
        static void GetPupilCoords(const FDP* points, CvMat* matrix, int width, int height);
        static void processEyesClosure(const IplImage* frame, const FDP* points, const float* translation,
                                       const float* rotation, float* out);

    private:
        // What the tests may look at and drive (FaceCore/TestSupport).
        friend class KalethTrackerTestAccess;

        // The set-up steps; each runs under trackLock. Init and initDetector
        // return false when the detector data could not be loaded (the fatal
        // report has then been made). frame is the caller's frame for this
        // call, in frameFormat; grabFrame turns it into grayFrame and keeps
        // no pointer to it.
        bool Init(const IplImage* frame);
        bool grabFrame(bool init, const IplImage* frame);
        // The clock step of grabFrame: frame rate and time stamp.
        void tickClock(bool init);
        void Finish();
        bool initDetector();
        void initModels();
        bool loadModel(std::shared_ptr<Candide3Model>* target, int type);
        void initTrackerInternal();

        // Milliseconds of the monotonic clock.
        static std::uint64_t nowMilliseconds();
        void forgetSetUp();
        void deleteModels();
        void runSlots(FaceData* faceData, const IplImage* grey);

        // Set by the constructor, read-only afterwards.
        std::string configPath;
        std::string configDir;
        std::unique_ptr<TrackerInternalInterface> messages;

        // Guards pendingConfig, the hand-over copy that configuration
        // changes are made to from any thread while track runs; track takes
        // it only to read and clear the change mask and to copy the pending
        // configuration into the active one.
        std::mutex configLock;
        std::unique_ptr<KalethConfiguration> pendingConfig;

        // Guards everything below: track, reset and stop hold it for their
        // whole call. While runSlots' blocks run in parallel, each writes
        // only its own slot and its own statuses entry; everything else
        // (grayFrame, frameTimeStamp, frameRate, detector, models,
        // changeMask) is only read.
        std::mutex trackLock;
        std::unique_ptr<KalethConfiguration> activeConfig;
        int changeMask = 0;
        bool active = false;
        bool initialised = false;
        bool geometryReady = false;
        int frameWidth = 0;
        int frameHeight = 0;
        int frameFormat = 0;
        int faceCount = 0;
        // The grey copy of the current frame: storage reused from frame to
        // frame, remade at every set-up.
        ImageHandle grayFrame;
        std::int64_t callerTimeStamp = -1;
        std::int64_t frameTimeStamp = 0;
        // Milliseconds of the monotonic clock at the last initialisation.
        std::uint64_t startTime = 0;
        std::uint64_t frameTimes[kFrameTimeCount] = {};
        int frameTimeIndex = -1;
        float frameRate = 1000.0f;
        float recoveryTimeout = 0.0f;
        float ipd = 0.065f;
        std::string detectorDataPath;
        std::string alignDataPath;
        std::string pupilDataPath;
        std::string earsDataPath;
        std::unique_ptr<KalethDetector> detector;
        // The three fitting roles. The AU role may be the pose model and the
        // mesh role either of them, so the roles share ownership: a model goes
        // when the last role holding it lets go.
        std::shared_ptr<Candide3Model> poseModel;
        std::shared_ptr<Candide3Model> auModel;
        std::shared_ptr<Candide3Model> meshModel;
        bool candideModelLoaded = false;
        bool poseModelLoaded = false;
        bool auModelLoaded = false;
        bool meshModelLoaded = false;
        bool skipAuModel = false;
        bool skipMeshModel = false;
        MatHandle smoothingFactors;
        // Slots below faceCount exist once set up; the rest are null.
        std::array<std::unique_ptr<KalethTrackerInternal>, kMaxFaces> slots;
        int statuses[kMaxFaces] = {};
    };
}
