#pragma once
// A generic extended information filter over an abstract state model. The
// face fitters use one update as a regularised Gauss-Newton step: the prior
// information is the process information alone, so each update pulls the
// state towards the observation while the process variances say how far
// each state may move.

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

        SystemModel* model = nullptr;
        bool created = false;
        bool initialized = false;
        CvMat* x = nullptr;
        CvMat* xPred = nullptr;
        CvMat* Y = nullptr;
        CvMat* Yinv = nullptr;
        CvMat* Ypred = nullptr;
        CvMat* Qinv = nullptr;
        CvMat* Rinv = nullptr;
        CvMat* F = nullptr;
        CvMat* hPred = nullptr;
        CvMat* innovation = nullptr;
        CvMat* H = nullptr;
        CvMat* HtRinv = nullptr;
        CvMat* K = nullptr;
    };
}
