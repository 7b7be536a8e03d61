/*
 * Turns one camera frame per call into a status and an optional result record for each face slot.
 * A call to track checks the frame, takes over pending configuration changes as a bit mask, redoes
 * the parts of the set-up that the mask names, converts the frame to grey and runs the slots in
 * parallel on that grey image. The mask drives the whole set-up: the detector, the models and the
 * slots each look at their own bits. A face count of 0 stands for "no set-up", because a real
 * request is at least 1 and the mismatch forces the full mask. Slots receive plain pointers to the
 * detector and the models, so they are initialised after both, and destroyed before them.
 */
#include "FaceCore/Tracker/KalethTracker.h"

#include "FaceCore/Detection/KalethDetector.h"
#include "FaceCore/Model/Candide3Model.h"
#include "FaceCore/NeuralNet/QettieChooser.h"
#include "FaceCore/Base/Common.h"
#include "FaceCore/Base/FaceData.h"
#include "FaceCore/Base/KalethConfiguration.h"
#include "FaceCore/Tracker/QettTrackerCore.h"
#include "FaceCore/Base/TrackerInternalInterface.h"
#include "FaceCore/Base/Utilities.h"
#include "Platform/Dispatch/Dispatch.h"
#include "Runtime/Allocator/ProcessHooks.h"

#include <opencv2/imgproc/imgproc_c.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>

namespace KalethSDK
{
    namespace
    {
        // Used only to fill in failure messages. A path that does not fit the buffer makes getcwd
        // fail, and the message then shows an empty directory instead of a cut-off one.
        std::string WorkingDirectory()
        {
            char buffer[448] = {};
            if (::getcwd(buffer, sizeof(buffer)) == nullptr)
                buffer[0] = '\0';
            return buffer;
        }

        // The constructor and initDetector send their paths through here, while loadModel passes
        // configDir on as it stands.
        std::string InBundle(const std::string& path)
        {
            return Utilities::appendPath(path, Utilities::dataBundle());
        }

        // A float setting as a whole number of milliseconds, truncated toward
        // zero; values beyond int (or not a number) are held at the limits.
        int TruncateToInt(float value)
        {
            // NaN gives 0, not a limit. It has to be caught first: both comparisons below are
            // false for NaN, and converting it to int is undefined.
            if (std::isnan(value))
                return 0;
            // As a float this constant rounds up to 2147483648, so >= catches every float too
            // large for an int; the next float below it, 2147483520, still converts. In range,
            // 1500.9 becomes 1500 and -0.5 becomes 0.
            if (value >= 2147483647.0f)
                return INT_MAX;
            if (value <= -2147483648.0f)
                return INT_MIN;
            return int(value);
        }
    }

    // Reads the configuration but loads neither the detector nor the face models; they wait for
    // the first valid frame, where faceCount 0 forces a full set-up.
    KalethTracker::KalethTracker(const char* path)
    {
        Common::setCfgDirPath(path, configDir);
        if (configDir.size() > 1023)
            configDir.resize(1023);
        QettInit(InBundle(configDir) + "/");
        messages = std::make_unique<TrackerInternalInterface>();
        configPath = path != nullptr ? path : "";
        activeConfig = std::make_unique<KalethConfiguration>(path);
        // Both configurations start out equal. Later changes go to the pending one, and track
        // copies them across under configLock, so the set-up code can read activeConfig without
        // that lock.
        pendingConfig = std::make_unique<KalethConfiguration>(*activeConfig);
    }

    KalethTracker::~KalethTracker()
    {
        // The slots hold the models and the detector: they go first.
        for (auto& slot : slots)
            slot.reset();
        // The detector is a member and goes after this body has run, when no slot is left that
        // points to it.
        deleteModels();
    }

    // Only differences between two readings mean anything. The steady clock does not jump when the
    // system time is changed, so frame spans stay valid.
    std::uint64_t KalethTracker::nowMilliseconds()
    {
        using namespace std::chrono;
        return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

    // The 0 for an unknown code is what makes track refuse the frame. A new format needs a case
    // here and a matching conversion in grabFrame.
    int KalethTracker::channelsOf(int format)
    {
        switch (format)
        {
            case RGB:
            case BGR:
                return 3;
            case LUMINANCE:
                return 1;
            case RGBA:
            case BGRA:
                return 4;
            default:
                return 0;
        }
    }

    // Call with trackLock held. The slots, models and detector stay allocated; it is faceCount 0
    // that makes the next valid frame rebuild them, since track asks for at least one face and any
    // mismatch selects kChangeAll.
    void KalethTracker::forgetSetUp()
    {
        active = false;
        geometryReady = false;
        frameWidth = frameHeight = frameFormat = 0;
        faceCount = 0;
        std::fill(statuses, statuses + kMaxFaces, int(OFF));
    }

    // The returned array is the tracker's own statuses member, so the next call writes over it.
    // Entries from the clamped face count upwards stay OFF, because a changed count goes through
    // Init, which clears them all.
    const int* KalethTracker::track(int width, int height, const char* imageData, FaceData* faceData, int format,
                                    int /*origin*/, int widthStep, std::int64_t timeStamp, int maxFaces,
                                    std::size_t bufferSize)
    {
        std::lock_guard<std::mutex> lock(trackLock);
        // A request for 0 or -5 faces runs one slot, and a request for 100 runs 20.
        const int n = std::clamp(maxFaces, 1, kMaxFaces);

        // The frame must describe its own buffer: rows at least width x
        // channels bytes apart, every size representable in the image
        // header's ints (the headers pad their rows to whole 4-byte words),
        // and (when the caller knows it) the buffer large enough for the
        // last row.
        const int channels = channelsOf(format);
        bool valid = channels > 0 && imageData != nullptr && width >= 1 && height >= 1;
        std::int64_t stride = 0;
        if (valid)
        {
            // For a 5 x 3 RGB frame rowBytes is 15 and paddedRowBytes 16. With widthStep 16 the
            // buffer must hold 16 * 2 + 15 = 47 bytes, not 48: the last row needs no padding after
            // its pixels.
            const std::int64_t rowBytes = std::int64_t(width) * channels;
            const std::int64_t paddedRowBytes = (rowBytes + 3) & ~std::int64_t(3);
            stride = widthStep > 0 ? std::int64_t(widthStep) : rowBytes;
            valid = stride >= rowBytes && stride * height <= INT_MAX && paddedRowBytes * height <= INT_MAX;
            if (valid && bufferSize != kUnknownBufferSize)
                valid = std::uint64_t(stride) * std::uint64_t(height - 1) + std::uint64_t(rowBytes) <= bufferSize;
        }
        if (!valid)
        {
            // The configuration has not been looked at yet, so changes waiting in pendingConfig
            // survive a refused frame and are picked up by the next valid one.
            forgetSetUp();
            return statuses;
        }

        {
            std::lock_guard<std::mutex> config(configLock);
            // Reading the mask also clears it, so the copy has to be made under the same lock; a
            // change made between the two steps would otherwise be copied now and reported again
            // later.
            changeMask = pendingConfig->getChanges();
            if (changeMask != 0)
                *activeConfig = *pendingConfig;
        }
        // With eye processing off, a new pupil data path alone must not cost a set-up. The ears
        // below work the same way. Both tests read activeConfig, so they come after the copy.
        if (activeConfig->process_eyes == 0)
            changeMask &= ~ChangeMask::kPupilData;
        if (activeConfig->refine_ears == 0)
            changeMask &= ~ChangeMask::kEarsData;

        if (width != frameWidth || height != frameHeight || format != frameFormat)
            changeMask |= kChangeGeometry;
        // This replaces the mask instead of adding to it, because initTrackerInternal compares
        // with kChangeAll for equality before it discards the slots. It also undoes the two
        // exclusions above.
        if (faceCount != n)
            changeMask = kChangeAll;
        if (changeMask != 0)
        {
            active = false;
            geometryReady = false;
        }
        // The caller's frame, described in place: nothing of it is kept
        // beyond this call.
        IplImage frame;
        // The header initialiser works out a row step padded to 4 bytes; cvSetData then replaces
        // it with the caller's real stride. Without that, tightly packed rows such as the 15-byte
        // ones above would be read skewed.
        cvInitImageHeader(&frame, cvSize(width, height), IPL_DEPTH_8U, channels);
        cvSetData(&frame, const_cast<char*>(imageData), int(stride));
        if (!geometryReady)
        {
            // Stored before Init runs, because the set-up creates and initialises faceCount slots.
            // If Init fails, forgetSetUp clears these values again.
            frameWidth = width;
            frameHeight = height;
            frameFormat = format;
            faceCount = n;
            if (!Init(&frame))
            {
                // The detector data could not be loaded: nothing tracks, and
                // the next frame tries the whole set-up again.
                forgetSetUp();
                return statuses;
            }
            active = true;
            geometryReady = true;
        }
        if (!active)
        {
            std::fill(statuses, statuses + kMaxFaces, int(OFF));
            return statuses;
        }

        // Must be set before grabFrame, whose clock step chooses between this value and the
        // tracker's own time.
        callerTimeStamp = timeStamp;
        if (!grabFrame(false, &frame))
        {
            std::fill(statuses, statuses + kMaxFaces, int(OFF));
            return statuses;
        }
        runSlots(faceData, grayFrame.get());
        return statuses;
    }

    // Works in two stages: a serial one that decides which slot searches and gathers the face
    // boxes, then a parallel one that updates the slots. The statuses read in the serial stage are
    // still those of the previous frame.
    void KalethTracker::runSlots(FaceData* faceData, const IplImage* grey)
    {
        // New faces are searched for by one slot per frame: the lowest one
        // that is not tracking.
        int searching = 0;
        // With statuses OK, OFF, OK, OFF the searching slot is 1, and slot 3 waits until slot 1
        // has found a face. If every slot tracks, the value stays 0, which changes nothing because
        // slot 0 is updated anyway.
        for (int i = 0; i < faceCount; ++i)
            if (statuses[i] != OK)
            {
                searching = i;
                break;
            }
        for (int j = 0; j < faceCount; ++j)
        {
            // Each slot is given the boxes of the other tracked faces. The lists are filled before
            // the parallel part starts, so no block has to read a neighbour's core while that
            // neighbour is updating it.
            std::vector<CvRect>& others = slots[j]->otherFaces;
            others.clear();
            for (int k = 0; k < faceCount; ++k)
                if (k != j && statuses[k] == OK)
                    others.push_back(slots[k]->core->getFaceBoundingBox());
        }

        const int mask = changeMask;
        auto work = [&](std::size_t index) {
            const int i = int(index);
            KalethTrackerInternal* slot = slots[i].get();
            FaceData* record = faceData != nullptr ? faceData + i : nullptr;
            try
            {
                // Comes before the early return so that records of idle slots are also
                // reinitialised after a model change. The mask describes this frame only, so a
                // record skipped now would not get another chance on the next one.
                if ((mask & kChangeModels) != 0 && record != nullptr)
                    record->reinit();
                // An idle slot leaves without touching its status, which keeps its earlier value.
                if (statuses[i] != OK && i != searching)
                    return;
                statuses[i] = slot->update(grey, frameTimeStamp, frameRate);
                if (record != nullptr)
                    slot->getTrackingData(record);
            }
            catch (const std::exception& e)
            {
                // One slot's failure (the vision library's or ours) costs
                // that slot its face, not the process its other faces.
                std::printf("KalethTracker: face slot %d failed: %s\n", i, e.what());
                statuses[i] = OFF;
                slot->abandonFrame();
            }
            catch (...)
            {
                std::printf("KalethTracker: face slot %d failed\n", i);
                statuses[i] = OFF;
                slot->abandonFrame();
            }
        };
        // Returns only when every block has finished. That keeps the captured references valid,
        // and the statuses are complete when track hands them out.
        dispatch_apply(std::size_t(faceCount), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), work);
    }

    // The order matters. The detector comes first as the only step that can make this return
    // false, the clock starts before the grey frame step that reads it, and the slots come last
    // because they take pointers to the detector and models. Clearing the statuses makes the
    // search start again at slot 0.
    bool KalethTracker::Init(const IplImage* frame)
    {
        initialised = false;
        std::fill(statuses, statuses + kMaxFaces, int(OFF));
        if ((changeMask & kChangeDetector) != 0 && !initDetector())
            return false;
        if ((changeMask & kChangeModels) != 0)
            initModels();
        startTime = nowMilliseconds();
        // The old grey image may have another size, and grabFrame creates one only when none
        // exists.
        grayFrame.reset();
        grabFrame(true, frame);
        initTrackerInternal();
        active = true;
        initialised = true;
        return true;
    }

    // With init set it only restarts the clock and allocates the grey image; no pixels are
    // converted. track therefore calls it a second time for the same frame to do the conversion.
    bool KalethTracker::grabFrame(bool init, const IplImage* frame)
    {
        tickClock(init);
        if (frame == nullptr)
            return false;
        if (!grayFrame)
            grayFrame.reset(cvCreateImage(cvSize(frame->width, frame->height), frame->depth, 1));
        if (init)
            return true;
        IplImage* grey = grayFrame.get();
        switch (frameFormat)
        {
            case RGB:
                cvCvtColor(frame, grey, CV_RGB2GRAY);
                break;
            case BGR:
                cvCvtColor(frame, grey, CV_BGR2GRAY);
                break;
            case LUMINANCE:
                cvCopy(frame, grey);
                break;
            case RGBA:
                cvCvtColor(frame, grey, CV_RGBA2GRAY);
                break;
            case BGRA:
                cvCvtColor(frame, grey, CV_BGRA2GRAY);
                break;
            default:
                return false;
        }
        return true;
    }

    // Reads startTime and callerTimeStamp, so both must be current before it runs. During a set-up
    // it also empties the ring of frame times.
    void KalethTracker::tickClock(bool init)
    {
        if (init)
            frameTimeIndex = -1;
        const std::uint64_t now = nowMilliseconds();
        // The values are unsigned, so a start time later than now would wrap to a huge span
        // without this test.
        const std::uint64_t elapsed = now >= startTime ? now - startTime : 0;
        if (frameTimeIndex == -1)
        {
            std::fill(frameTimes, frameTimes + kFrameTimeCount, 0);
            frameTimeIndex = 0;
        }
        frameTimeIndex = (frameTimeIndex + 1) % kFrameTimeCount;
        // The ring holds the elapsed time ten frames back: the rate is the
        // mean over the last ten frames. Ten frames within one millisecond
        // give no span to divide by.
        const std::uint64_t span = elapsed - frameTimes[frameTimeIndex];
        // The span covers ten frames in milliseconds, hence 10 * 1000 in the numerator. At a
        // steady 40 ms per frame the elapsed time might be 800 and the ring entry 400: the span is
        // 400 and the rate 25 frames per second.
        frameRate = elapsed != 0 && span != 0 ? 10000.0f / float(span) : 1.0f;
        frameTimes[frameTimeIndex] = elapsed;
        // The tracker's own time counts from the last set-up, so it starts again near 0 after a
        // change of frame size.
        frameTimeStamp = callerTimeStamp == -1 ? std::int64_t(elapsed) : callerTimeStamp;
    }

    // Reloads only the data whose bits are set in changeMask, then asks the detector what is still
    // missing. Settings come from activeConfig, which track has already brought up to date.
    bool KalethTracker::initDetector()
    {
        const KalethConfiguration& cfg = *activeConfig;
        QettTrackerCore::setFaceScaleSearchRange(cfg.min_face_scale, cfg.max_face_scale);
        QettTrackerCore::setFaceDetectorSensitivity(cfg.face_detector_sensitivity);

        const std::string detectorPath = InBundle(cfg.vfd_data_path);
        const std::string alignPath = InBundle(cfg.vft_data_path);
        const std::string pupilPath = InBundle(cfg.pr_data_path);
        const std::string earsPath = InBundle(cfg.er_data_path);

        if (detector == nullptr || detectorPath != detectorDataPath || alignPath != alignDataPath)
        {
            detectorDataPath = detectorPath;
            alignDataPath = alignPath;
            detector.reset();
            detector = std::make_unique<KalethDetector>(detectorDataPath.c_str());
        }
        if ((changeMask & kChangeDetectorData) != 0)
        {
            detector->setUseQett(cfg.refine_landmarks != 0 ? 2u : 1u);
            detector->deleteAlignData();
            detector->loadAlignData(alignDataPath.c_str());
            detector->deleteFaceDetectorData();
            detector->loadFaceDetectorData(detectorDataPath.c_str());
        }
        if ((changeMask & kChangePupils) != 0)
        {
            pupilDataPath = pupilPath;
            // Only bit 2 of process_eyes turns pupil refinement on: a value of 1 leaves it off, 2
            // or 3 switch it on. The old model is deleted in either case, so switching off also
            // releases it.
            const bool refinePupils = (cfg.process_eyes & 2u) != 0;
            detector->setRefinePupils(refinePupils);
            detector->deletePupilNNModel();
            if (refinePupils)
                detector->loadPupilNNModel(pupilDataPath.c_str());
        }
        if ((changeMask & kChangeEars) != 0)
        {
            earsDataPath = earsPath;
            const bool refineEars = cfg.refine_ears != 0;
            detector->setRefineEars(refineEars);
            detector->deleteEarsCascades();
            if (refineEars)
                detector->loadEarsCascades(earsDataPath.c_str());
        }

        // The result is a set of bits, one per kind of data, so one report can name several. A
        // value of 5 lists the detector data and the ears data.
        const int failures = detector->isInitialized();
        if (failures == 0)
            return true;
        std::string message = "Detector initialisation failed while loading following data.\n";
        if ((failures & 1) != 0)
            message += "Detector data with provided path: " + detectorDataPath + ".\n";
        if ((failures & 2) != 0)
            message += "Align data with provided path: " + alignDataPath + ".\n";
        if ((failures & 4) != 0)
            message += "Ears data with provided path: " + earsDataPath + ".\n";
        if ((failures & 8) != 0)
            message += "Pupils data with provided path:  " + pupilDataPath + ".\n";
        message += "Working directory : " + WorkingDirectory();
        messages->errorAndExit(message.c_str(), "Detector initialisation failed", __LINE__);
        // A failure, so never the status of success.
        ExitProcess(Common::kFatalExitStatus);
        // Only a host that keeps the process alive gets here.
        return false;
    }

    void KalethTracker::deleteModels()
    {
        poseModel.reset();
        auModel.reset();
        meshModel.reset();
    }

    // Tries the single model first; when it loads, it sits in the pose role and the other two
    // roles stay empty. Otherwise the order pose, AU, mesh is required, because loadModel lets a
    // later role share a model that an earlier one has loaded.
    void KalethTracker::initModels()
    {
        candideModelLoaded = poseModelLoaded = auModelLoaded = meshModelLoaded = false;
        deleteModels();
        candideModelLoaded = loadModel(&poseModel, Candide3Model::BASIC_MODEL);
        skipAuModel = activeConfig->skipAuModel;
        skipMeshModel = activeConfig->skipMeshModel;
        if (candideModelLoaded)
            return;
        poseModelLoaded = loadModel(&poseModel, Candide3Model::POSE_FITTING_MODEL);
        if (!skipAuModel)
            auModelLoaded = loadModel(&auModel, Candide3Model::AU_FITTING_MODEL);
        if (!skipMeshModel)
            meshModelLoaded = loadModel(&meshModel, Candide3Model::MESH_FITTING_MODEL);

        // The pose model is swapped for a reduced one only while the mesh role does not share it,
        // since the mesh role would otherwise lose the full model.
        if (poseModel != meshModel && poseModelLoaded)
        {
            auto reduced = std::make_shared<Candide3Model>();
            if (!reduced->initReduced(poseModel.get()))
                // The full pose model still fits; it is only slower.
                return;
            // The comparison has to come before poseModel is replaced. It moves a shared AU role
            // to the reduced model as well, so both roles go on sharing one object and neither
            // keeps the full one alive.
            if (auModel == poseModel)
                auModel = reduced;
            poseModel = std::move(reduced);
        }
    }

    // Finds the file name for the role, shares an already loaded model if another role names the
    // same file, and otherwise loads a new one. The result goes into target only once it is
    // complete.
    bool KalethTracker::loadModel(std::shared_ptr<Candide3Model>* target, int type)
    {
        const KalethConfiguration& cfg = *activeConfig;
        const std::string* name = nullptr;
        const char* label = "";
        switch (type)
        {
            case Candide3Model::BASIC_MODEL:
                name = &cfg.model_filename;
                label = "Candide3 model";
                break;
            case Candide3Model::POSE_FITTING_MODEL:
                name = &(cfg.*KalethConfiguration::fittingRole(KalethConfiguration::POSE_ROLE).model);
                label = "Pose fitting model";
                break;
            case Candide3Model::AU_FITTING_MODEL:
                name = &(cfg.*KalethConfiguration::fittingRole(KalethConfiguration::AU_ROLE).model);
                label = "Au fitting model";
                break;
            case Candide3Model::MESH_FITTING_MODEL:
                name = &(cfg.*KalethConfiguration::fittingRole(KalethConfiguration::MESH_ROLE).model);
                label = "Mesh fitting model";
                break;
            default:
                return false;
        }
        // An empty name or "none" means the role is not wanted, so this returns false without the
        // failure report used further down.
        if (name->empty() || *name == "none")
            return false;
        // With pose "a", AU "b" and mesh "b", the mesh role takes the AU model and the file is
        // read once. The pose name is compared first, so when all three are equal they all share
        // the pose model.
        if (type == Candide3Model::MESH_FITTING_MODEL)
        {
            if (*name == cfg.pose_fitting_model)
            {
                *target = poseModel;
                return poseModel != nullptr;
            }
            if (*name == cfg.au_fitting_model)
            {
                *target = auModel;
                return auModel != nullptr;
            }
        }
        if (type == Candide3Model::AU_FITTING_MODEL && *name == cfg.pose_fitting_model)
        {
            *target = poseModel;
            if (poseModel == nullptr)
                return false;
            // The shared model was initialised for the pose role, so the AU names are added to it
            // here.
            poseModel->loadAuNames(&cfg);
            return true;
        }

        auto model = std::make_shared<Candide3Model>();
        if (model->init(&cfg, configDir.c_str(), Candide3Model::MODEL_TYPE(type)))
        {
            model->setIPD(ipd);
            model->fileName = *name;
            *target = std::move(model);
            return true;
        }
        const std::string message =
            std::string(label) + " initialisation failed (loading data).\nWorking directory: " + WorkingDirectory();
        messages->errorAndExit(message.c_str(), "Model initialisation failed", __LINE__);
        // If the report returns, the role is left empty and the caller records it as not loaded.
        target->reset();
        return false;
    }

    // Passes the settings named by changeMask to the models and slots. It runs at the end of every
    // successful set-up, so the slots' pointers are renewed even when only the frame size has
    // changed.
    void KalethTracker::initTrackerInternal()
    {
        const KalethConfiguration& cfg = *activeConfig;
        if (changeMask == kChangeAll)
        {
            for (auto& slot : slots)
                slot.reset();
            for (int i = 0; i < faceCount; ++i)
                slots[i] = std::make_unique<KalethTrackerInternal>();
            // Starts with -1 in all 8 entries. A configuration that supplies 3 factors overwrites
            // the first 3 and leaves the other 5 at -1.
            smoothingFactors.reset(cvCreateMat(8, 1, CV_32FC1));
            cvSet(smoothingFactors.get(), cvScalarAll(-1.0));
        }
        if ((changeMask & kChangeSmoothing) != 0 && cfg.smoothing_factors != nullptr && smoothingFactors != nullptr)
        {
            const CvMat* from = cfg.smoothing_factors;
            const int count = std::min(from->rows * from->cols, smoothingFactors->rows * smoothingFactors->cols);
            // The copy goes through the float pointer, so a matrix of another element type is
            // ignored.
            if (CV_MAT_TYPE(from->type) == CV_32FC1)
                for (int i = 0; i < count; ++i)
                    smoothingFactors->data.fl[i] = from->data.fl[i];
        }
        if ((changeMask & kChangeRecovery) != 0)
            recoveryTimeout = cfg.recovery_timeout;

        // The pose role counts as loaded for a single Candide-3 model too.
        const bool poseLoaded = candideModelLoaded || poseModelLoaded;
        const struct
        {
            Candide3Model* model;
            bool loaded;
        } roles[] = {{poseModel.get(), poseLoaded}, {auModel.get(), auModelLoaded}, {meshModel.get(), meshModelLoaded}};
        // A model that fills two roles is simply given the same values twice.
        for (const auto& role : roles)
        {
            if (!role.loaded || role.model == nullptr)
                continue;
            if ((changeMask & kChangeEyes) != 0)
                role.model->processEyes = cfg.process_eyes;
            if ((changeMask & kChangeFocus) != 0)
                role.model->cameraFocus = cfg.camera_focus;
        }

        for (int i = 0; i < faceCount; ++i)
        {
            if (!slots[i])
                slots[i] = std::make_unique<KalethTrackerInternal>();
            slots[i]->init(detector.get(), poseModel.get(), auModel.get(), meshModel.get(), smoothingFactors.get(),
                           changeMask);
            if (changeMask == kChangeAll || (changeMask & kChangeModels) != 0)
                slots[i]->setIPD(ipd);
            if ((changeMask & kChangeRecovery) != 0)
                slots[i]->recoveryTimeout = TruncateToInt(recoveryTimeout);
        }
    }

    // Does nothing unless tracking is active. The statuses are left as they were; the next track
    // call sets them.
    void KalethTracker::stop()
    {
        std::lock_guard<std::mutex> lock(trackLock);
        if (!active)
            return;
        active = false;
        if (geometryReady)
        {
            // Has to come before faceCount is cleared, since Finish uses that count to walk the
            // slots.
            Finish();
            frameWidth = frameHeight = frameFormat = 0;
            faceCount = 0;
            geometryReady = false;
        }
    }

    // Runs with trackLock held by stop. Clearing initialised at the end makes a second call do
    // nothing until Init has succeeded again.
    void KalethTracker::Finish()
    {
        if (!initialised)
            return;
        active = false;
        for (int i = 0; i < faceCount; ++i)
            if (slots[i] != nullptr)
                slots[i]->swapTrackingData();
        initialised = false;
    }

    // Unlike stop, this neither calls Finish nor clears active. The face count of 0 alone makes
    // the next valid frame a full set-up, and the old slots stay allocated until then.
    void KalethTracker::reset()
    {
        std::lock_guard<std::mutex> lock(trackLock);
        frameWidth = frameHeight = frameFormat = 0;
        faceCount = 0;
        geometryReady = false;
    }
}
