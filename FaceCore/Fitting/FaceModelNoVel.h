#pragma once
// The state model of one face without velocities: the state is the pose
// (rx, ry, rz, tx, ty, tz) and/or unit parameters held through tanh so that
// every unit stays inside its limits; the observation is the projection of
// the model's feature points.

#include "FaceCore/Base/OpenCVHandles.h"
#include "FaceCore/Fitting/ExtendedInformationFilter.h"

namespace KalethSDK
{
    class FaceModel : public SystemModel
    {
    public:
        enum Mode
        {
            kPose = 1,
            kShapeUnits = 2,
            kActionUnits = 4,
        };

        bool IsCreated() const override { return created; }
        int GetNumberOfStates() const override { return stateCount; }
        int GetNumberOfObservations() const override { return observationCount; }

        bool created = false;
        int mode = 0;
        int suOffset = 0;
        int auOffset = 0;
        int stateCount = 0;
        int observationCount = 0;
        int vertexCount = 0;
    };

    class FaceModelNoVel : public FaceModel
    {
    public:
        // A unit state beyond this is clamped when read back, so tanh never
        // reaches the limits themselves.
        static constexpr float kStateClamp = 3.0f;
        // Observations with a variance at or above this take no part in the
        // fit (zero Jacobian rows).
        static constexpr float kIgnoredVariance = 100000.0f;

        FaceModelNoVel() = default;
        FaceModelNoVel(const FaceModelNoVel&) = delete;
        FaceModelNoVel& operator=(const FaceModelNoVel&) = delete;
        ~FaceModelNoVel() override;

        bool PredictState(CvMat* xPred, CvMat* x) override;
        bool ProcessJacobian(CvMat* F) override;
        bool ProcessNoise(CvMat* Q) override;
        bool ProcessNoiseInv(CvMat* Qinv) override;
        bool Observe(CvMat* z, CvMat* x) override;
        bool ObservationJacobianAndObserve(CvMat* H, CvMat* z, CvMat* x) override;
        bool ObservationNoise(CvMat* R) override;
        bool ObservationNoiseInv(CvMat* Rinv) override;
        virtual bool Create(unsigned auCount, unsigned suCount, unsigned vertices, unsigned pointCount, float focal,
                            float scale, float* auLimits, int mode);
        virtual void SetInitialState(float* rotation, float* translation, CvMat* suParams, CvMat* auParams,
                                     CvMat* state);
        virtual void SetNoiseCovariance(CvMat* poseVariance, CvMat* suVariance, CvMat* auVariance);
        virtual void ExtractData(float* rotationOut, float* translationOut, CvMat* suOut, CvMat* auOut, CvMat* state);
        virtual void Destroy();

        // Owned matrices, made by Create and released by Destroy.
        OwnedMat basePoints;
        int pointCount = 0;
        OwnedMat auRows;
        OwnedMat auParams;
        OwnedMat auUsed;
        int auCount = 0;
        OwnedMat auRange;
        OwnedMat suRows;
        OwnedMat suParams;
        OwnedMat suUsed;
        int suCount = 0;
        OwnedMat suRange;
        float focal = 0.0f;
        float scale = 1.0f;
        OwnedMat processVariance;
        OwnedMat observationVariance;
        OwnedMat shapedPoints;
        OwnedMat modelPoints;
        OwnedMat cameraPoints;

    private:
        // Model-space and camera-space points of the state; false when the
        // state does not fit the model.
        bool computePoints(CvMat* x, float* rotation);
        void writeObservation(CvMat* z) const;

        // The pose used when the state holds none (a mode without the pose
        // bit): the one given to SetInitialState.
        float fixedRotation[3] = {0.0f, 0.0f, 0.0f};
        float fixedTranslation[3] = {0.0f, 0.0f, 0.0f};
    };
}
