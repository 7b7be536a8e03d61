#include "FaceCore/Fitting/FaceModelNoVel.h"

#include "FaceCore/Model/Candide3Model.h"

#include <algorithm>
#include <cmath>

namespace KalethSDK
{
    namespace
    {
        int Elements(const CvMat* m)
        {
            return m != nullptr ? m->rows * m->cols : 0;
        }

        bool IsSquare(const CvMat* m, int n)
        {
            return m != nullptr && m->rows == n && m->cols == n && CV_MAT_TYPE(m->type) == CV_32FC1;
        }

        // The state value of parameter p inside (centre - halfWidth, centre +
        // halfWidth). A unit at or beyond its limit would need an infinite
        // state: it starts at the clamp instead, where the read-back would
        // put it anyway. A unit without range (both limits equal) is fixed at
        // its centre.
        float StateOf(float p, float halfWidth, float centre)
        {
            if (halfWidth == 0.0f || !std::isfinite(p))
                return 0.0f;
            const float bound = std::tanh(FaceModelNoVel::kStateClamp);
            const float e = std::clamp((p - centre) / halfWidth, -bound, bound);
            return std::clamp(std::atanh(e), -FaceModelNoVel::kStateClamp, FaceModelNoVel::kStateClamp);
        }

        float MatElem(const CvMat* m, int r, int c)
        {
            return reinterpret_cast<const float*>(m->data.ptr + static_cast<std::size_t>(r) * m->step)[c];
        }

        // Derivative rows of R = R_y R_x R_z with respect to rx, ry, rz.
        void RotationDerivatives(const float* r, float dR[3][9])
        {
            const float cx = std::cos(r[0]), sx = std::sin(r[0]);
            const float cy = std::cos(r[1]), sy = std::sin(r[1]);
            const float cz = std::cos(r[2]), sz = std::sin(r[2]);
            const float drx[9] = {cx * sy * sz, cx * sy * cz, -sx * sy, -sx * sz, -sx * cz, -cx,
                                  cx * cy * sz, cx * cy * cz, -sx * cy};
            const float dry[9] = {-sy * cz + sx * cy * sz, sx * cy * cz + sy * sz, cx * cy, 0.0f, 0.0f, 0.0f,
                                  -sx * sy * sz - cy * cz, cy * sz - sx * sy * cz, -cx * sy};
            const float drz[9] = {-cy * sz + sx * sy * cz, -sx * sy * sz - cy * cz, 0.0f, cx * cz, -cx * sz, 0.0f,
                                  sx * cy * cz + sy * sz, sy * cz - sx * cy * sz, 0.0f};
            std::copy(drx, drx + 9, dR[0]);
            std::copy(dry, dry + 9, dR[1]);
            std::copy(drz, drz + 9, dR[2]);
        }

        float Dot(const float* row, const float* p)
        {
            return row[0] * p[0] + row[1] * p[1] + row[2] * p[2];
        }
    }

    FaceModelNoVel::~FaceModelNoVel()
    {
        Destroy();
    }

    bool FaceModelNoVel::Create(unsigned auTotal, unsigned suTotal, unsigned vertices, unsigned points, float focalLength,
                                float modelScale, float* auLimits, int filterMode)
    {
        Destroy();
        constexpr unsigned kMaxUnits = static_cast<unsigned>(Candide3Model::kMaxUnitCount);
        constexpr unsigned kMaxPoints = 1024;
        if (auTotal > kMaxUnits || suTotal > kMaxUnits || points == 0 || points > kMaxPoints)
            return false;
        const int a = static_cast<int>(auTotal);
        const int s = static_cast<int>(suTotal);
        mode = filterMode;
        suOffset = (mode & kPose) != 0 ? 6 : 0;
        auOffset = suOffset;
        stateCount = suOffset;
        if ((mode & kShapeUnits) != 0)
        {
            auOffset = suOffset + s;
            stateCount += s;
        }
        if ((mode & kActionUnits) != 0)
            stateCount += a;
        if (stateCount == 0)
            return false;
        pointCount = static_cast<int>(points);
        observationCount = 2 * pointCount;
        vertexCount = static_cast<int>(vertices);
        auCount = a;
        suCount = s;
        focal = focalLength;
        scale = modelScale;

        basePoints = NewZeroMat(3 * pointCount, 1);
        auRows = NewZeroMat(3 * pointCount, a);
        auParams = NewZeroMat(a, 1);
        auUsed = NewZeroMat(a, 1, CV_32SC1);
        auRange = NewZeroMat(2 * a, 1);
        for (int i = 0; i < a; ++i)
        {
            const float lo = auLimits != nullptr ? auLimits[2 * i] : -10.0f;
            const float hi = auLimits != nullptr ? auLimits[2 * i + 1] : 10.0f;
            auRange->data.fl[2 * i] = (hi - lo) * 0.5f;
            auRange->data.fl[2 * i + 1] = (lo + hi) * 0.5f;
        }
        suRows = NewZeroMat(3 * pointCount, s);
        suParams = NewZeroMat(s, 1);
        suUsed = NewZeroMat(s, 1, CV_32SC1);
        suRange = NewZeroMat(2 * s, 1);
        for (int i = 0; i < s; ++i)
        {
            suRange->data.fl[2 * i] = 1.0f;
            suRange->data.fl[2 * i + 1] = 0.0f;
        }
        processVariance = NewZeroMat(stateCount, 1);
        cvSet(processVariance, cvScalarAll(1.0));
        observationVariance = NewZeroMat(observationCount, 1);
        cvSet(observationVariance, cvScalarAll(1.0));
        shapedPoints = NewZeroMat(3 * pointCount, 1);
        modelPoints = NewZeroMat(3 * pointCount, 1);
        cameraPoints = NewZeroMat(3 * pointCount, 1);
        created = true;
        return true;
    }

    void FaceModelNoVel::Destroy()
    {
        for (OwnedMat* m : {&basePoints, &auRows, &auParams, &auUsed, &auRange, &suRows, &suParams, &suUsed, &suRange,
                            &processVariance, &observationVariance, &shapedPoints, &modelPoints, &cameraPoints})
            m->reset();
        created = false;
        mode = 0;
        stateCount = observationCount = pointCount = auCount = suCount = 0;
    }

    void FaceModelNoVel::SetInitialState(float* rotation, float* translation, CvMat* su, CvMat* au, CvMat* state)
    {
        if (!created || Elements(state) < stateCount)
            return;
        float* x = state->data.fl;
        if (rotation != nullptr)
            std::copy(rotation, rotation + 3, fixedRotation);
        if (translation != nullptr)
            std::copy(translation, translation + 3, fixedTranslation);
        if ((mode & kPose) != 0)
        {
            std::copy(fixedRotation, fixedRotation + 3, x);
            std::copy(fixedTranslation, fixedTranslation + 3, x + 3);
        }
        if ((mode & kShapeUnits) != 0)
            for (int i = 0; i < suCount; ++i)
                x[suOffset + i] = StateOf(i < Elements(su) ? su->data.fl[i] : 0.0f, suRange->data.fl[2 * i],
                                          suRange->data.fl[2 * i + 1]);
        if ((mode & kActionUnits) != 0)
            for (int i = 0; i < auCount; ++i)
                x[auOffset + i] = StateOf(i < Elements(au) ? au->data.fl[i] : 0.0f, auRange->data.fl[2 * i],
                                          auRange->data.fl[2 * i + 1]);
    }

    void FaceModelNoVel::ExtractData(float* rotationOut, float* translationOut, CvMat* suOut, CvMat* auOut,
                                     CvMat* state)
    {
        if (!created || Elements(state) < stateCount)
            return;
        float* x = state->data.fl;
        if ((mode & kPose) != 0)
        {
            if (rotationOut != nullptr)
                std::copy(x, x + 3, rotationOut);
            if (translationOut != nullptr)
                std::copy(x + 3, x + 6, translationOut);
        }
        auto extract = [&](int offset, int count, const CvMat* range, CvMat* out) {
            for (int i = 0; i < count; ++i)
            {
                float& s = x[offset + i];
                s = std::clamp(s, -kStateClamp, kStateClamp);
                if (i < Elements(out))
                    out->data.fl[i] = range->data.fl[2 * i + 1] + range->data.fl[2 * i] * std::tanh(s);
            }
        };
        if ((mode & kShapeUnits) != 0)
            extract(suOffset, suCount, suRange, suOut);
        if ((mode & kActionUnits) != 0)
            extract(auOffset, auCount, auRange, auOut);
    }

    void FaceModelNoVel::SetNoiseCovariance(CvMat* poseVariance, CvMat* suVariance, CvMat* auVariance)
    {
        if (!created)
            return;
        auto block = [&](int offset, int count, const CvMat* given) {
            const bool fits = Elements(given) == count && CV_MAT_TYPE(given->type) == CV_32FC1;
            for (int i = 0; i < count; ++i)
            {
                float v = fits ? given->data.fl[i] : 0.01f;
                if (v == 0.0f)
                    v = 1e-7f;
                processVariance->data.fl[offset + i] = v;
            }
        };
        if ((mode & kPose) != 0)
            block(0, 6, poseVariance);
        if ((mode & kShapeUnits) != 0)
            block(suOffset, suCount, suVariance);
        if ((mode & kActionUnits) != 0)
            block(auOffset, auCount, auVariance);
    }

    bool FaceModelNoVel::PredictState(CvMat* xPred, CvMat* x)
    {
        if (!created || xPred == nullptr || x == nullptr)
            return false;
        cvCopy(x, xPred);
        return true;
    }

    bool FaceModelNoVel::ProcessJacobian(CvMat* F)
    {
        if (!created || !IsSquare(F, stateCount))
            return false;
        cvSetIdentity(F);
        return true;
    }

    bool FaceModelNoVel::ProcessNoise(CvMat* Q)
    {
        if (!created || !IsSquare(Q, stateCount))
            return false;
        cvZero(Q);
        for (int i = 0; i < stateCount; ++i)
            CV_MAT_ELEM(*Q, float, i, i) = processVariance->data.fl[i];
        return true;
    }

    bool FaceModelNoVel::ProcessNoiseInv(CvMat* Qinv)
    {
        if (!created || !IsSquare(Qinv, stateCount))
            return false;
        cvZero(Qinv);
        for (int i = 0; i < stateCount; ++i)
        {
            const float v = processVariance->data.fl[i];
            CV_MAT_ELEM(*Qinv, float, i, i) = v <= 1e-9f ? 1e10f : 1.0f / v;
        }
        return true;
    }

    bool FaceModelNoVel::ObservationNoise(CvMat* R)
    {
        if (!created || !IsSquare(R, observationCount))
            return false;
        cvZero(R);
        for (int i = 0; i < observationCount; ++i)
            CV_MAT_ELEM(*R, float, i, i) = observationVariance->data.fl[i];
        return true;
    }

    bool FaceModelNoVel::ObservationNoiseInv(CvMat* Rinv)
    {
        if (!created || !IsSquare(Rinv, observationCount))
            return false;
        cvZero(Rinv);
        for (int i = 0; i < observationCount; ++i)
        {
            const float v = observationVariance->data.fl[i];
            CV_MAT_ELEM(*Rinv, float, i, i) = v <= 1e-8f ? 1e8f : 1.0f / v;
        }
        return true;
    }

    bool FaceModelNoVel::computePoints(CvMat* x, float* rotation)
    {
        if (!created || Elements(x) < stateCount)
            return false;
        float translation[3];
        std::copy(fixedRotation, fixedRotation + 3, rotation);
        std::copy(fixedTranslation, fixedTranslation + 3, translation);
        ExtractData(rotation, translation, suParams, auParams, x);
        float R[9];
        Candide3Model::rotationMatrix(rotation, R);
        for (int r = 0; r < 3 * pointCount; ++r)
        {
            float shaped = basePoints->data.fl[r];
            for (int u = 0; u < suCount; ++u)
                shaped += MatElem(suRows, r, u) * suParams->data.fl[u];
            float value = shaped;
            for (int u = 0; u < auCount; ++u)
                value += MatElem(auRows, r, u) * auParams->data.fl[u];
            shapedPoints->data.fl[r] = shaped;
            modelPoints->data.fl[r] = value;
        }
        for (int i = 0; i < pointCount; ++i)
        {
            const float* p = modelPoints->data.fl + 3 * i;
            float* c = cameraPoints->data.fl + 3 * i;
            for (int k = 0; k < 3; ++k)
                c[k] = scale * Dot(R + 3 * k, p) + translation[k];
        }
        return true;
    }

    void FaceModelNoVel::writeObservation(CvMat* z) const
    {
        if (Elements(z) < observationCount)
            return;
        for (int i = 0; i < pointCount; ++i)
        {
            const float* c = cameraPoints->data.fl + 3 * i;
            z->data.fl[2 * i] = c[0] * focal / c[2];
            z->data.fl[2 * i + 1] = c[1] * focal / c[2];
        }
    }

    bool FaceModelNoVel::Observe(CvMat* z, CvMat* x)
    {
        float rotation[3];
        if (z == nullptr || !computePoints(x, rotation))
            return false;
        writeObservation(z);
        return true;
    }

    bool FaceModelNoVel::ObservationJacobianAndObserve(CvMat* H, CvMat* z, CvMat* x)
    {
        float rotation[3];
        if (H == nullptr || H->rows != observationCount || H->cols != stateCount ||
            CV_MAT_TYPE(H->type) != CV_32FC1 || !computePoints(x, rotation))
            return false;
        if (z != nullptr)
            writeObservation(z);
        cvZero(H);

        float R[9];
        Candide3Model::rotationMatrix(rotation, R);
        float dR[3][9];
        RotationDerivatives(rotation, dR);
        const float* state = x->data.fl;
        // Derivative of a unit parameter by its state: halfWidth sech^2(s).
        auto unitSlope = [&](const CvMat* range, int offset, int i) {
            const float t = std::tanh(state[offset + i]);
            return range->data.fl[2 * i] * (1.0f - t * t);
        };

        for (int i = 0; i < pointCount; ++i)
        {
            if (observationVariance->data.fl[2 * i] >= kIgnoredVariance)
                continue;
            const float* p = modelPoints->data.fl + 3 * i;
            const float* c = cameraPoints->data.fl + 3 * i;
            const float X = c[0], Y = c[1], Z = c[2];
            const float t = focal / Z;
            const float v = scale * focal / (Z * Z);
            float* hx = reinterpret_cast<float*>(H->data.ptr + static_cast<std::size_t>(2 * i) * H->step);
            float* hy = reinterpret_cast<float*>(H->data.ptr + static_cast<std::size_t>(2 * i + 1) * H->step);
            if ((mode & kPose) != 0)
            {
                for (int a = 0; a < 3; ++a)
                {
                    const float d0 = Dot(dR[a], p), d1 = Dot(dR[a] + 3, p), d2 = Dot(dR[a] + 6, p);
                    hx[a] = v * (Z * d0 - X * d2);
                    hy[a] = v * (Z * d1 - Y * d2);
                }
                hx[3] = t;
                hy[4] = t;
                hx[5] = -X * t / Z;
                hy[5] = -Y * t / Z;
            }
            auto unitColumns = [&](const CvMat* rows, const CvMat* used, const CvMat* range, int offset, int count) {
                for (int u = 0; u < count; ++u)
                {
                    if (used->data.i[u] == 0)
                        continue;
                    const float slope = unitSlope(range, offset, u);
                    const float g[3] = {MatElem(rows, 3 * i, u) * slope, MatElem(rows, 3 * i + 1, u) * slope,
                                        MatElem(rows, 3 * i + 2, u) * slope};
                    const float g2 = Dot(R + 6, g);
                    hx[offset + u] = v * (Z * Dot(R, g) - X * g2);
                    hy[offset + u] = v * (Z * Dot(R + 3, g) - Y * g2);
                }
            };
            if ((mode & kShapeUnits) != 0)
                unitColumns(suRows, suUsed, suRange, suOffset, suCount);
            if ((mode & kActionUnits) != 0)
                unitColumns(auRows, auUsed, auRange, auOffset, auCount);
        }
        return true;
    }
}
