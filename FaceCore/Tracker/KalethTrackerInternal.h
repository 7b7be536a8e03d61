#pragma once
// One face slot of the tracker. Each frame it asks its tracker core for the
// face's feature points, smooths them, fits its own copies of the face models
// to them, estimates gaze and eye closure, keeps the slot's status and
// publishes everything into its working record, from which the tracker
// copies into the caller's record. Slots share no mutable state, so they run
// in parallel.

#include "FaceCore/Base/ChangeMask.h"

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace KalethSDK
{
    class Candide3Model;
    class FaceData;
    class FDP;
    class KalethDetector;
    class KalethModelFitter;
    class KalethSmoothingFilter;
    class KalethTrackerCore;

    enum TrackStatus : int
    {
        OFF = 0,
        OK = 1,
        RECOVERING = 2,
        INIT = 3,
    };

    class KalethTrackerInternal
    {
    public:
        // Raw eye-opening value above which an eye counts as open.
        static constexpr float kEyeOpenThreshold = 0.08f;

        KalethTrackerInternal();
        ~KalethTrackerInternal();
        KalethTrackerInternal(const KalethTrackerInternal&) = delete;
        KalethTrackerInternal& operator=(const KalethTrackerInternal&) = delete;

        // Builds or refreshes the slot's parts for the change mask (its slot
        // groups, FaceCore/Base/ChangeMask.h). Models may be null (no such
        // role); the slot keeps copies. Returns 1.
        int init(KalethDetector* detector, const Candide3Model* pose, const Candide3Model* au,
                 const Candide3Model* mesh, const CvMat* smoothingFactors, int mask);
        // Sizes the working record for the current model copies.
        void initTrackingData();
        // Tracks one grey frame (null: no frame); returns the new status.
        int update(const IplImage* frame, std::int64_t time, float rate);
        // Fits the models and measures the eyes; returns 1 on success.
        int do_fitting(bool tracked, const IplImage* frame);
        // Copies the models' state into the working record.
        void swapTrackingData();
        void setIPD(float value);
        // Copies the working record into target (allocated on first use);
        // returns the status, 0 when the slot has no record yet.
        int getTrackingData(FaceData* target);

        // After a frame that ended in an exception: the slot reports OFF and
        // starts afresh from a face search at its next frame.
        void abandonFrame();

        // The slot's parts, owned by it. The tracker reads and drives a slot
        // only under its tracking lock, one thread per slot while the slots
        // run in parallel.
        std::unique_ptr<KalethTrackerCore> core;
        std::unique_ptr<FaceData> working;
        int status = OFF;
        std::unique_ptr<KalethSmoothingFilter> smoothingFilter;
        // Points into the model copies below: built after them and reset
        // before them.
        std::unique_ptr<KalethModelFitter> fitter;
        // The slot's own copies of the fitting roles; roles that share a
        // model in the tracker share one copy here too.
        std::shared_ptr<Candide3Model> poseModel;
        std::shared_ptr<Candide3Model> auModel;
        std::shared_ptr<Candide3Model> meshModel;
        std::unique_ptr<FDP> points;
        std::unique_ptr<FDP> fittingPoints;
        std::int64_t smoothingStart = 0;
        std::int64_t recoveryStart = 0;
        std::int64_t irisStateLeft = -1;
        std::int64_t irisStateRight = -1;
        bool hasPoseModel = false;
        bool hasAuModel = false;
        bool hasMeshModel = false;
        bool fittingEnabled = false;
        int recoveryTimeout = 0;
        int frameWidth = 0;
        int frameHeight = 0;
        float ipd = 0.065f;
        std::int64_t timeStamp = 0;
        float maskProbability = 0.0f;
        std::vector<CvRect> otherFaces;
        float frameRate = 0.0f;
        int changeMask = 0;

    private:
        void deleteModels();
        // The model whose mesh the record carries, and the one whose units.
        const Candide3Model* meshSource() const;
        const Candide3Model* unitSource() const;
        // Sizes a record (the working one or a caller's) for the current
        // copies; the model part only with fitting.
        void allocateRecord(FaceData* target) const;
        void allocateModelData(FaceData* target) const;
        bool recordMatches(const FaceData* target) const;
    };
}
