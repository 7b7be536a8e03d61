#include "Modules/Animation/Constraints/ConstraintJob.h"

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"

#include <cmath>
#include <cstring>

namespace
{
    using ConstraintJob::ConstraintComponentData;
    using ConstraintJob::ConstraintJobData;

    constexpr float kDegToRad = 0.0174533f;
    constexpr float kRadToDeg = 1.0f / kDegToRad;

    float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

    // Normalised, or zero when the squared length is not above `threshold`
    // (NaN lengths included).
    Vector3f NormalizeOrZero(const Vector3f& v, float threshold = 1e-30f)
    {
        const float sq = SqrMagnitude(v);
        if (!(sq > threshold))
            return Vector3f(0.0f, 0.0f, 0.0f);
        return v * (1.0f / std::sqrt(sq));
    }

    Quaternionf NormalizeOrIdentity(const Quaternionf& q)
    {
        const float sq = Dot(q, q);
        if (!(sq > 1e-30f) || !std::isfinite(sq))
            return Quaternionf::identity();
        const float inv = 1.0f / std::sqrt(sq);
        return Quaternionf(q.x * inv, q.y * inv, q.z * inv, q.w * inv);
    }

    Quaternionf EulerDegreesToQuaternion(const Vector3f& degrees)
    {
        return EulerToQuaternion(degrees * kDegToRad, math::kOrderZXY);
    }

    Vector3f QuaternionToEulerRadians(const Quaternionf& q)
    {
        const Vector4f e = math::quatToEuler(Vector4f(q.x, q.y, q.z, q.w), math::kOrderZXY);
        return Vector3f(e.x, e.y, e.z);
    }

    Quaternionf Negated(const Quaternionf& q) { return Quaternionf(-q.x, -q.y, -q.z, -q.w); }

    Vector3f Rotate(const Quaternionf& q, const Vector3f& v) { return RotateVectorByQuat(q, v); }

    const TransformTRS& LocalOf(const TransformAccess& access) { return access.hierarchy->localTransforms[access.index]; }

    // The parent's access of a non-root driven transform.
    bool ParentOf(const TransformAccess& access, TransformAccessReadOnly& parent)
    {
        if (access.index == 0)
            return false;
        const int32_t p = access.hierarchy->parentIndices[access.index];
        if (p < 0)
            return false;
        parent = TransformAccessReadOnly(access.hierarchy, uint32_t(p));
        return true;
    }

    Vector3f BlendVector(const Vector3f& rest, const Vector3f& v, float weight) { return rest + (v - rest) * weight; }

    Quaternionf BlendRotation(const Vector3f& restDegrees, Quaternionf q, float weight)
    {
        const Quaternionf r = EulerDegreesToQuaternion(restDegrees);
        if (Dot(r, q) < 0.0f)
            q = Negated(q);
        return NormalizeOrIdentity(Quaternionf(r.x + (q.x - r.x) * weight, r.y + (q.y - r.y) * weight,
                                               r.z + (q.z - r.z) * weight, r.w + (q.w - r.w) * weight));
    }

    Vector3f SelectAxes(const Vector3f& computed, const Vector3f& current, uint32_t axes)
    {
        Vector3f out;
        for (int c = 0; c < 3; ++c)
            out[c] = (axes & (1u << c)) != 0 ? computed[c] : current[c];
        return out;
    }

    // Per-axis choice on Euler angles (order 4); the round trip happens even
    // with every axis set, so the result is always a re-composed rotation.
    Quaternionf SelectRotationAxes(const Quaternionf& computed, const Quaternionf& current, uint32_t axes)
    {
        const Vector3f c = QuaternionToEulerRadians(computed);
        const Vector3f currentRadians = (QuaternionToEulerRadians(current) * kRadToDeg) * kDegToRad;
        return EulerToQuaternion(SelectAxes(c, currentRadians, axes), math::kOrderZXY);
    }

    // The blend of the sources' rotations: a running nlerp in source order,
    // the first kept source taken whole, sources below 1e-6 skipped.
    template<class RotationOf>
    Quaternionf BlendSourceRotations(const float* w, size_t count, RotationOf rotationOf)
    {
        Quaternionf q = Quaternionf::identity();
        bool first = true;
        for (size_t j = 0; j < count; ++j)
        {
            if (w[j] < 1e-6f)
                continue;
            Quaternionf r = rotationOf(j);
            if (Dot(q, r) < 0.0f)
                r = Negated(r);
            const float t = first ? 1.0f : w[j];
            first = false;
            q = NormalizeOrIdentity(Quaternionf(q.x + (r.x - q.x) * t, q.y + (r.y - q.y) * t, q.z + (r.z - q.z) * t,
                                                q.w + (r.w - q.w) * t));
        }
        return NormalizeOrIdentity(q);
    }

    Vector3f WeightedPosition(const ConstraintComponentData& c, const float* w)
    {
        Vector3f t(0.0f, 0.0f, 0.0f);
        for (size_t j = 0; j < c.sourceTransforms.size(); ++j)
            t += CalculateGlobalPosition(c.sourceTransforms[j]) * w[j];
        return t;
    }

    void ZeroWeightResult(const ConstraintComponentData& c, math::trsX& result, uint32_t& flags)
    {
        switch (c.kind)
        {
            case kConstraintKindPosition:
                result.t = c.translationAtRest;
                flags = ConstraintJobData::kTranslationChanged;
                break;
            case kConstraintKindRotation:
            case kConstraintKindAim:
                result.q = EulerDegreesToQuaternion(c.rotationAtRest);
                flags = ConstraintJobData::kRotationChanged;
                break;
            case kConstraintKindScale:
                result.s = c.scaleAtRest;
                flags = ConstraintJobData::kScaleChanged;
                break;
            case kConstraintKindParent:
                result.t = c.translationAtRest;
                result.q = EulerDegreesToQuaternion(c.rotationAtRest);
                flags = ConstraintJobData::kTranslationChanged | ConstraintJobData::kRotationChanged;
                break;
            default:
                break;
        }
    }

    Vector3f FinishTranslation(const ConstraintComponentData& c, Vector3f t, bool addOffset)
    {
        TransformAccessReadOnly parent;
        if (ParentOf(c.constrainedTransform, parent))
            InverseTransformPosition(parent, t);
        if (addOffset)
            t += c.translationOffset;
        t = BlendVector(c.translationAtRest, t, c.weight);
        const Vector4f& current = LocalOf(c.constrainedTransform).t;
        return SelectAxes(t, Vector3f(current.x, current.y, current.z), c.translationAxes);
    }

    Quaternionf FinishRotation(const ConstraintComponentData& c, Quaternionf q, bool applyOffset)
    {
        TransformAccessReadOnly parent;
        if (ParentOf(c.constrainedTransform, parent))
            InverseTransformRotation(parent, q);
        if (applyOffset)
            q = q * EulerDegreesToQuaternion(c.rotationOffset);
        q = BlendRotation(c.rotationAtRest, q, c.weight);
        return SelectRotationAxes(q, LocalOf(c.constrainedTransform).q, c.rotationAxes);
    }

    void ComputePosition(const ConstraintComponentData& c, const float* w, math::trsX& result, uint32_t& flags)
    {
        result.t += FinishTranslation(c, WeightedPosition(c, w), true);
        flags = ConstraintJobData::kTranslationChanged;
    }

    void ComputeRotation(const ConstraintComponentData& c, const float* w, math::trsX& result, uint32_t& flags)
    {
        const Quaternionf q = BlendSourceRotations(w, c.sourceTransforms.size(),
                                                   [&](size_t j) { return CalculateGlobalRotation(c.sourceTransforms[j]); });
        result.q = result.q * FinishRotation(c, q, true);
        flags = ConstraintJobData::kRotationChanged;
    }

    // sign(x) * 2^max(log2|x| * e, -127) per component.
    float SignedPower(float x, float e)
    {
        const float s = Sign(x);
        if (s == 0.0f)
            return 0.0f;
        const float l = ConstraintJob::ConstraintLog2(std::fabs(x)) * e;
        return s * ConstraintJob::ConstraintExp2(l > -127.0f ? l : -127.0f);
    }

    void ComputeScale(const ConstraintComponentData& c, float sum, math::trsX& result, uint32_t& flags)
    {
        Vector3f v(1.0f, 1.0f, 1.0f);
        const size_t n = c.sourceTransforms.size();
        for (size_t j = 0; j < n; ++j)
        {
            const Vector3f s = CalculateGlobalScaleLossy(c.sourceTransforms[j]);
            const float e = c.sourceWeights[j] / sum;
            for (int k = 0; k < 3; ++k)
                v[k] *= SignedPower(s[k], e);
        }
        TransformAccessReadOnly parent;
        if (ParentOf(c.constrainedTransform, parent))
            InverseTransformScale(parent, v);
        // The offset raised to n / S: with weights summing to n it applies
        // once per source.
        const float power = float(n) / sum;
        for (int k = 0; k < 3; ++k)
        {
            const float o = c.scaleOffset[k];
            const float g = (n % 2 == 0) ? 1.0f : Sign(o);
            const float l = o == 0.0f ? -127.0f : ConstraintJob::ConstraintLog2(std::fabs(o)) * power;
            v[k] *= g * ConstraintJob::ConstraintExp2(l > -127.0f ? l : -127.0f);
            if (!std::isfinite(v[k]))
                v[k] = 1.0f;
        }
        v = BlendVector(c.scaleAtRest, v, c.weight);
        const Vector4f& current = LocalOf(c.constrainedTransform).s;
        v = SelectAxes(v, Vector3f(current.x, current.y, current.z), c.scaleAxes);
        result.s = Scale(result.s, v);
        flags = ConstraintJobData::kScaleChanged;
    }

    void ComputeParent(const ConstraintComponentData& c, const float* w, math::trsX& result, uint32_t& flags)
    {
        const size_t n = c.sourceTransforms.size();
        dynamic_array<math::affineX> rigid(n, kMemTempJobAlloc);
        Vector3f t(0.0f, 0.0f, 0.0f);
        for (size_t j = 0; j < n; ++j)
        {
            QuaternionToMatrix(NormalizeOrIdentity(CalculateGlobalRotation(c.sourceTransforms[j])), rigid[j].rs);
            rigid[j].t = CalculateGlobalPosition(c.sourceTransforms[j]);
            t += (rigid[j].t + rigid[j].rs.MultiplyVector3(c.sourceTranslationOffsets[j])) * w[j];
        }
        const Quaternionf q = BlendSourceRotations(w, n, [&](size_t j) {
            Quaternionf r;
            MatrixToQuaternion(rigid[j].rs, r);
            return NormalizeOrIdentity(r) * NormalizeOrIdentity(EulerDegreesToQuaternion(c.sourceRotationOffsets[j]));
        });
        result.t += FinishTranslation(c, t, false);
        result.q = result.q * FinishRotation(c, q, false);
        flags = ConstraintJobData::kTranslationChanged | ConstraintJobData::kRotationChanged;
    }

    Vector3f WorldUp(const ConstraintComponentData& c, const Vector3f& position)
    {
        const bool hasObject = c.worldUpObject.hierarchy != nullptr;
        switch (c.worldUpType)
        {
            case 1: return (hasObject ? CalculateGlobalPosition(c.worldUpObject) : Vector3f(0.0f, 0.0f, 0.0f)) - position;
            case 2: return hasObject ? Rotate(CalculateGlobalRotation(c.worldUpObject), c.worldUpVector) : c.worldUpVector;
            case 3: return c.worldUpVector;
            case 4: return Vector3f(0.0f, 0.0f, 0.0f);
            default: return Vector3f(0.0f, 1.0f, 0.0f);
        }
    }

    void ComputeAim(const ConstraintComponentData& c, const float* w, math::trsX& result, uint32_t& flags)
    {
        const Vector3f target = WeightedPosition(c, w);
        const Vector3f position = CalculateGlobalPosition(c.constrainedTransform);
        const Vector3f d = NormalizeOrZero(target - position);
        const Vector3f a = NormalizeOrZero(c.aimVector);
        Quaternionf q = Quaternionf::identity();
        if (SqrMagnitude(a) > 0.0f && SqrMagnitude(d) > 0.0f)
        {
            const Quaternionf qa = quatArcRotateSafe(a, d);
            const Vector3f u = NormalizeOrZero(c.upVector);
            const Vector3f wUp = NormalizeOrZero(WorldUp(c, position));
            const Vector3f ur = NormalizeOrZero(Rotate(qa, u));
            const Vector3f pw = NormalizeOrZero(Cross(Cross(wUp, d), d));
            const Vector3f pu = NormalizeOrZero(Cross(Cross(ur, d), d));
            Quaternionf qr = Quaternionf::identity();
            // A zero turned up vector (no up axis, or one the aim turned
            // onto the aim direction) has no roll to align: none is applied.
            if (SqrMagnitude(pw) > 1e-12f && SqrMagnitude(pu) > 0.0f)
            {
                qr = quatArcRotateSafe(pu, pw);
                if (std::fabs(qr.w) <= 1e-6f)
                    qr = Quaternionf(d.x, d.y, d.z, qr.w);
            }
            q = NormalizeOrIdentity(qr * qa);
        }
        result.q = result.q * FinishRotation(c, q, true);
        flags = ConstraintJobData::kRotationChanged;
    }
}

Quaternionf quatArcRotateSafe(const Vector3f& from, const Vector3f& to)
{
    const Vector3f a = Normalize(from);
    const Vector3f b = Normalize(to);
    const float d = Dot(a, b);
    if (d >= 1.0f)
        return Quaternionf::identity();
    if (d <= -0.999999f)
    {
        Vector3f axis = Cross(Vector3f(1.0f, 0.0f, 0.0f), a);
        if (SqrMagnitude(axis) <= 1e-6f)
            axis = Cross(Vector3f(0.0f, 1.0f, 0.0f), a);
        const Vector3f n = NormalizeOrZero(axis);
        if (SqrMagnitude(n) == 0.0f)
            return Quaternionf::identity();
        return Quaternionf(n.x, n.y, n.z, 0.0f);
    }
    const Vector3f c = Cross(a, b);
    return NormalizeOrIdentity(Quaternionf(c.x, c.y, c.z, d + Magnitude(a) * Magnitude(b)));
}

void InverseTransformScale(TransformAccessReadOnly access, Vector3f& v)
{
    const TransformHierarchy& h = *access.hierarchy;
    if (access.index != 0)
    {
        const int32_t parent = h.parentIndices[access.index];
        if (parent >= 0)
            InverseTransformScale(TransformAccessReadOnly(&h, uint32_t(parent)), v);
    }
    const Vector4f& s = h.localTransforms[access.index].s;
    for (int k = 0; k < 3; ++k)
        v[k] *= std::fabs(s[k]) < 1e-9f ? 0.0f : 1.0f / s[k];
}

namespace ConstraintJob
{
    float ConstraintLog2(float x)
    {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        const float e = float(int32_t((bits >> 23) & 0xFFu) - 127);
        const uint32_t mantissaBits = (bits & 0x007FFFFFu) | 0x3F800000u;
        float m;
        std::memcpy(&m, &mantissaBits, sizeof m);
        const float f = m - 1.0f;
        return e + 1.4379071f * f + f * f * (-0.6322882f + 0.1943811f * f);
    }

    float ConstraintExp2(float x)
    {
        const float i = std::floor(x);
        const float g = x - i;
        return std::ldexp(1.0f + 0.6822701f * g + 0.3177299f * g * g, int(i));
    }

    void ComputeConstraint(ConstraintJobData& data, size_t i)
    {
        const ConstraintComponentData& c = data.components[i];
        math::trsX& result = data.results[i];
        uint32_t& flags = data.changed[i];
        if (c.constrainedTransform.hierarchy == nullptr)
            return;
        float sum = 0.0f;
        for (float weight : c.sourceWeights)
            sum += weight;
        const size_t n = c.sourceTransforms.size();
        // Built records keep the four per-source arrays index for index; a
        // record that does not is refused rather than read past an end.
        if (c.sourceWeights.size() != n || c.sourceTranslationOffsets.size() != n || c.sourceRotationOffsets.size() != n)
            return;
        if (c.sourceWeights.empty() || sum == 0.0f || n == 0)
        {
            ZeroWeightResult(c, result, flags);
            return;
        }
        // A single weight is used as it is; several are divided by the sum.
        dynamic_array<float> w(n, kMemTempJobAlloc);
        if (n == 1)
            w[0] = c.sourceWeights[0];
        else
            for (size_t j = 0; j < n; ++j)
                w[j] = std::isnan(sum) ? 0.0f : c.sourceWeights[j] / sum;
        switch (c.kind)
        {
            case kConstraintKindPosition: ComputePosition(c, w.data(), result, flags); break;
            case kConstraintKindRotation: ComputeRotation(c, w.data(), result, flags); break;
            case kConstraintKindScale: ComputeScale(c, sum, result, flags); break;
            case kConstraintKindParent: ComputeParent(c, w.data(), result, flags); break;
            case kConstraintKindAim: ComputeAim(c, w.data(), result, flags); break;
            default: break;
        }
    }

    void ComputeConstraints(ConstraintJobData* data, unsigned blockIndex)
    {
        const BlockRange& range = data->ranges[blockIndex];
        for (uint64_t i = range.startIndex; i < range.startIndex + range.rangeSize; ++i)
            ComputeConstraint(*data, size_t(i));
    }
}
