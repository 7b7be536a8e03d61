#include "FaceCore/Fitting/ExtendedInformationFilter.h"

namespace KalethSDK
{
    namespace
    {
        bool IsColumn(const CvMat* m, int rows)
        {
            return m != nullptr && CV_MAT_TYPE(m->type) == CV_32FC1 && m->rows * m->cols == rows;
        }
    }

    ExtendedInformationFilter::~ExtendedInformationFilter()
    {
        Destroy();
    }

    bool ExtendedInformationFilter::Create(SystemModel* systemModel)
    {
        Destroy();
        if (systemModel == nullptr || !systemModel->IsCreated())
            return false;
        const int n = systemModel->GetNumberOfStates();
        const int m = systemModel->GetNumberOfObservations();
        if (n <= 0 || m <= 0)
            return false;
        model = systemModel;
        x = NewZeroMat(n, 1);
        xPred = NewZeroMat(n, 1);
        Y = NewZeroMat(n, n);
        Yinv = NewZeroMat(n, n);
        Ypred = NewZeroMat(n, n);
        Qinv = NewZeroMat(n, n);
        Rinv = NewZeroMat(m, m);
        F = NewZeroMat(n, n);
        hPred = NewZeroMat(m, 1);
        innovation = NewZeroMat(m, 1);
        H = NewZeroMat(m, n);
        HtRinv = NewZeroMat(n, m);
        K = NewZeroMat(n, m);
        created = true;
        return true;
    }

    bool ExtendedInformationFilter::Initialize(CvMat* x0, CvMat* P0)
    {
        if (!created || !IsColumn(x0, x->rows) || P0 == nullptr || P0->rows != Y->rows || P0->cols != Y->cols ||
            CV_MAT_TYPE(P0->type) != CV_32FC1)
            return false;
        cvCopy(x0, x);
        cvCopy(P0, Y);
        cvCopy(P0, Ypred);
        initialized = true;
        return true;
    }

    bool ExtendedInformationFilter::Update(CvMat* z)
    {
        if (!created || !initialized || !IsColumn(z, hPred->rows))
            return false;
        if (!model->ProcessNoiseInv(Qinv) || !model->ObservationNoiseInv(Rinv))
            return false;
        model->PredictState(xPred, x);
        model->ProcessJacobian(F);
        // No motion model: the prior information is the process information
        // alone, which keeps each state near its last value by its variance.
        cvCopy(Qinv, Ypred);
        if (!model->ObservationJacobianAndObserve(H, hPred, xPred))
            return false;
        cvGEMM(H, Rinv, 1.0, nullptr, 0.0, HtRinv, CV_GEMM_A_T);
        cvGEMM(HtRinv, H, 1.0, Ypred, 1.0, Y);
        cvInvert(Y, Yinv, CV_LU);
        cvGEMM(Yinv, HtRinv, 1.0, nullptr, 0.0, K);
        // z may be a row or a column of the right length.
        for (int i = 0; i < innovation->rows; ++i)
            innovation->data.fl[i] = z->data.fl[i] - hPred->data.fl[i];
        cvGEMM(K, innovation, 1.0, xPred, 1.0, x);
        return true;
    }

    void ExtendedInformationFilter::Destroy()
    {
        for (OwnedMat* m : {&x, &xPred, &Y, &Yinv, &Ypred, &Qinv, &Rinv, &F, &hPred, &innovation, &H, &HtRinv, &K})
            m->reset();
        model = nullptr;
        created = false;
        initialized = false;
    }
}
