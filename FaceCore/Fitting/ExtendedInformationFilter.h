#pragma once
// A generic extended information filter over an abstract state model. The
// face fitters use one update as a regularised Gauss-Newton step: the prior
// information is the process information alone, so each update pulls the
// state towards the observation while the process variances say how far
// each state may move.

#include "FaceCore/Base/OpenCVHandles.h"

#include <opencv2/core/core_c.h>

namespace KalethSDK
{
    class SystemModel
    {
    public:
        virtual ~SystemModel() = default;
        virtual bool IsCreated() const = 0;
        virtual int GetNumberOfStates() const = 0;
        virtual bool PredictState(CvMat* xPred, CvMat* x) = 0;
        virtual bool ProcessJacobian(CvMat* F) = 0;
        virtual bool ProcessNoise(CvMat* Q) = 0;
        virtual bool ProcessNoiseInv(CvMat* Qinv) = 0;
        virtual int GetNumberOfObservations() const = 0;
        virtual bool Observe(CvMat* z, CvMat* x) = 0;
        virtual bool ObservationJacobianAndObserve(CvMat* H, CvMat* z, CvMat* x) = 0;
        virtual bool ObservationNoise(CvMat* R) = 0;
        virtual bool ObservationNoiseInv(CvMat* Rinv) = 0;
    };

    class ExtendedInformationFilter
    {
    public:
        ExtendedInformationFilter() = default;
        ExtendedInformationFilter(const ExtendedInformationFilter&) = delete;
        ExtendedInformationFilter& operator=(const ExtendedInformationFilter&) = delete;
        ~ExtendedInformationFilter();

        bool Create(SystemModel* systemModel);
        bool Initialize(CvMat* x0, CvMat* P0);
        bool Update(CvMat* z);
        void Destroy();

        // Borrowed: the caller keeps the system model alive while the filter
        // is created (Create to Destroy or destruction).
        SystemModel* model = nullptr;
        bool created = false;
        bool initialized = false;
        // Owned work matrices, sized by Create and released by Destroy.
        OwnedMat x;
        OwnedMat xPred;
        OwnedMat Y;
        OwnedMat Yinv;
        OwnedMat Ypred;
        OwnedMat Qinv;
        OwnedMat Rinv;
        OwnedMat F;
        OwnedMat hPred;
        OwnedMat innovation;
        OwnedMat H;
        OwnedMat HtRinv;
        OwnedMat K;
    };
}
