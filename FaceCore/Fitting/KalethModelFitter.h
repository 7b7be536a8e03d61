#pragma once
// Turns one frame's 2D feature points into the 3D results of the tracking
// record: pose, fitted mesh, 3D and head-relative feature points and the
// completed 2D points. Up to three face models (pose, action units, mesh)
// are fitted in a fixed sequence, the later two following the first one's
// pose.

#include "FaceCore/Base/FDP.h"

namespace KalethSDK
{
    class Candide3Model;
    class EIFModelFitter;
    class FaceData;

    // An integer on the wire: any other value is refused by do_fitting.
    enum FittingMethod : int
    {
        // Frame to frame: the filters carry their state into the next frame.
        FITTING_METHOD_UPDATE = 0,
        // Every frame from scratch.
        FITTING_METHOD_STANDALONE = 1,
    };

    class KalethModelFitter
    {
    public:
        // Half the near-frontal cone, in radians (pi / 20).
        static constexpr float kFrontalAngle = 0.15707964f;
        static constexpr float kResetYaw = 3.14159f;
        static constexpr float kMaxFittingError = 0.1f;

        KalethModelFitter(Candide3Model* poseModel, Candide3Model* auModel, Candide3Model* meshModel, bool ownCopies,
                          FittingMethod method);
        KalethModelFitter(const KalethModelFitter&) = delete;
        KalethModelFitter& operator=(const KalethModelFitter&) = delete;
        ~KalethModelFitter();

        bool do_fitting(const FDP* points, int width, int height, FaceData* result, bool found, float* frozenPose);
        void reset(bool destroyFitters);
        float getCompensatedYaw() const;

        bool create_model_fitters(const FDP* points);
        bool calculate_pose_shape_units_(const FDP* points, int width, int height, FaceData* result,
                                         float* frozenPose);
        bool calculate_pose_action_units_(const FDP* points, int width, int height, FaceData* result,
                                          float* frozenPose);
        void augmentFDP(FDP* target, const FDP* source) const;
        void unProjectStuff(FaceData* result, int width, int height) const;
        void removeTransform(FaceData* result) const;

        FittingMethod method;
        Candide3Model* poseModel = nullptr;
        Candide3Model* auModel = nullptr;
        Candide3Model* meshModel = nullptr;
        EIFModelFitter* poseFitter = nullptr;
        EIFModelFitter* auFitter = nullptr;
        EIFModelFitter* meshFitter = nullptr;
        bool needsFitters = true;
        bool frontal = false;
        float resetYaw = kResetYaw;
        bool shapeFitted = false;
        bool ownsModels = false;
        FDP flippedPoints;

    private:
        bool fitUpdate(const FDP* points, int width, int height, FaceData* result, bool found, float* frozenPose);
        bool fitStandalone(const FDP* points, int width, int height, FaceData* result, float* frozenPose);
        void deleteFitters();
        void reset_fitting_models_();
        void writePose(FaceData* result) const;
        void buildOutputs(int width, int height, FaceData* result) const;
        bool nearFrontal(const FaceData* result) const;
        // The pose model's six pose values.
        void currentPose(float* pose) const;
    };
}
