/*
 * Converts rotations between quaternions, Euler angles in radians, matrices and a forward/up pair.
 * Both Euler readers start from HomogeneousTerms, take the middle angle from one matrix entry and
 * the outer two from ratios of entries, and switch to a separate rule near plus or minus 90
 * degrees, where the outer axes coincide. QuaternionToEuler uses the standard library for this,
 * quatToEuler SSE lanes. The look-rotation path builds a 3x3 matrix first and hands it to
 * MatrixToQuaternion.
 */
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace
{
    // |q|^2 times the rotation-matrix entries; hRC is row R, column C. Ratios of
    // these are independent of the quaternion's length.
    struct HomogeneousTerms
    {
        float h00, h11, h22, h01, h10, h02, h20, h12, h21, norm;

        explicit HomogeneousTerms(const Quaternionf& q)
        {
            const float x = q.x, y = q.y, z = q.z, w = q.w;
            const float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
            h00 = ww + xx - yy - zz;
            h11 = ww - xx + yy - zz;
            h22 = ww - xx - yy + zz;
            h01 = 2.0f * (x * y - z * w);
            h10 = 2.0f * (x * y + z * w);
            h02 = 2.0f * (x * z + y * w);
            h20 = 2.0f * (x * z - y * w);
            h12 = 2.0f * (y * z - x * w);
            h21 = 2.0f * (y * z + x * w);
            // For q = (0, 0, 0, 2), h00 and norm are both 4 and Unit gives 1. A zero quaternion
            // has norm 0, and Unit then returns the entry itself, 0, instead of dividing.
            norm = xx + yy + zz + ww;
        }

        // An entry of the rotation matrix proper, for the arcsine.
        float Unit(float h) const { return norm > 0.0f ? h / norm : h; }
    };

    inline float ClampedAsin(float s) { return std::asin(std::clamp(s, -1.0f, 1.0f)); }

    // Gimbal test on the sine of the middle angle.
    inline bool IsGimbalLocked(float s) { return std::fabs(s * 0.5f) >= 0.499999f; }
}

// Expands q v q* through t = 2 (u x v); the result is a pure rotation only for a unit q. For 90
// degrees about z, q = (0, 0, 0.7071, 0.7071) and v = (1, 0, 0): t = (0, 1.4142, 0), t * w = (0,
// 1, 0), u x t = (-1, 0, 0), and the sum is (0, 1, 0).
Vector3f RotateVectorByQuat(const Quaternionf& q, const Vector3f& v)
{
    const Vector3f u(q.x, q.y, q.z);
    const Vector3f t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}

void CreateQuaternionFromAxisQuaternions(const Quaternionf& a, const Quaternionf& b, const Quaternionf& c, Quaternionf& out)
{
    out = (a * b) * c;
}

// Multiplies one half-angle quaternion per axis with the first-applied axis on the right, so
// kOrderXYZ is qz * qy * qx: x turns first, z last. An order outside the enumerated cases gives
// the identity.
Quaternionf EulerToQuaternion(const Vector3f& e, math::RotationOrder order)
{
    const Quaternionf qx(std::sin(e.x * 0.5f), 0.0f, 0.0f, std::cos(e.x * 0.5f));
    const Quaternionf qy(0.0f, std::sin(e.y * 0.5f), 0.0f, std::cos(e.y * 0.5f));
    const Quaternionf qz(0.0f, 0.0f, std::sin(e.z * 0.5f), std::cos(e.z * 0.5f));
    Quaternionf r;
    switch (order)
    {
        case math::kOrderXYZ: CreateQuaternionFromAxisQuaternions(qz, qy, qx, r); break;
        case math::kOrderXZY: CreateQuaternionFromAxisQuaternions(qy, qz, qx, r); break;
        case math::kOrderYZX: CreateQuaternionFromAxisQuaternions(qx, qz, qy, r); break;
        case math::kOrderYXZ: CreateQuaternionFromAxisQuaternions(qz, qx, qy, r); break;
        case math::kOrderZXY: CreateQuaternionFromAxisQuaternions(qy, qx, qz, r); break;
        case math::kOrderZYX: CreateQuaternionFromAxisQuaternions(qx, qy, qz, r); break;
        default: r = Quaternionf::identity(); break;
    }
    return r;
}

// For kOrderXYZ the matrix is Rz Ry Rx and h20 is -sin(y). The outer angles come from pairs of
// entries sharing the factor cos(y), which atan2 cancels together with |q|^2. Near the pole that
// factor vanishes, so the first-applied angle stays 0 and the last-applied one takes the whole
// remaining turn. The other orders work alike; an unknown order returns zeros.
Vector3f QuaternionToEuler(const Quaternionf& q, math::RotationOrder order)
{
    const HomogeneousTerms h(q);
    Vector3f e(0.0f, 0.0f, 0.0f);
    switch (order)
    {
        case math::kOrderXYZ:
        {
            const float s = h.Unit(h.h20);
            e.y = -ClampedAsin(s);
            // Locked means |s| >= 0.999998, about 0.11 degrees from the pole. One of h20 and h21
            // is then near plus or minus 1 and the other near 0, so the same formula serves
            // kOrderYXZ, where z is also applied last. For a unit q with y = 90 degrees, h20 = -1
            // and it reduces to atan2(h12, h02), which is z - x.
            if (IsGimbalLocked(s))
                e.z = std::atan2(h.h21 * h.h02 - h.h20 * h.h12, -(h.h21 * h.h12 + h.h20 * h.h02));
            else
            {
                e.x = std::atan2(h.h21, h.h22);
                e.z = std::atan2(h.h10, h.h00);
            }
            break;
        }
        case math::kOrderXZY:
        {
            const float s = h.Unit(h.h10);
            e.z = ClampedAsin(s);
            if (IsGimbalLocked(s))
                e.y = std::atan2(h.h10 * h.h21 - h.h12 * h.h01, -(h.h12 * h.h21 + h.h10 * h.h01));
            else
            {
                e.x = std::atan2(-h.h12, h.h11);
                e.y = std::atan2(-h.h20, h.h00);
            }
            break;
        }
        case math::kOrderYZX:
        {
            const float s = h.Unit(h.h01);
            e.z = -ClampedAsin(s);
            if (IsGimbalLocked(s))
                e.x = std::atan2(h.h02 * h.h10 - h.h01 * h.h20, -(h.h01 * h.h10 + h.h02 * h.h20));
            else
            {
                e.x = std::atan2(h.h21, h.h11);
                e.y = std::atan2(h.h02, h.h00);
            }
            break;
        }
        case math::kOrderYXZ:
        {
            const float s = h.Unit(h.h21);
            e.x = ClampedAsin(s);
            if (IsGimbalLocked(s))
                e.z = std::atan2(h.h21 * h.h02 - h.h20 * h.h12, -(h.h21 * h.h12 + h.h20 * h.h02));
            else
            {
                e.y = std::atan2(-h.h20, h.h22);
                e.z = std::atan2(-h.h01, h.h11);
            }
            break;
        }
        case math::kOrderZXY:
        {
            const float s = h.Unit(h.h12);
            e.x = -ClampedAsin(s);
            if (IsGimbalLocked(s))
                e.y = std::atan2(h.h10 * h.h21 - h.h12 * h.h01, -(h.h12 * h.h21 + h.h10 * h.h01));
            else
            {
                e.y = std::atan2(h.h02, h.h22);
                e.z = std::atan2(h.h10, h.h11);
            }
            break;
        }
        case math::kOrderZYX:
        {
            const float s = h.Unit(h.h02);
            e.y = ClampedAsin(s);
            if (IsGimbalLocked(s))
                e.x = std::atan2(h.h02 * h.h10 - h.h01 * h.h20, -(h.h01 * h.h10 + h.h02 * h.h20));
            else
            {
                e.x = std::atan2(-h.h12, h.h22);
                e.z = std::atan2(-h.h01, h.h00);
            }
            break;
        }
        default:
            break;
    }
    return e;
}

namespace
{
    inline __m128 Reciprocal(__m128 v)
    {
        __m128 r = _mm_rcp_ps(v);
        // Two Newton steps bring the 12-bit estimate to full precision.
        r = _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(v, r)));
        r = _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(v, r)));
        return r;
    }

    inline __m128 SquareRoot(__m128 v)
    {
        const __m128 half = _mm_set1_ps(0.5f), three = _mm_set1_ps(3.0f);
        __m128 r = _mm_rsqrt_ps(v);
        r = _mm_mul_ps(_mm_mul_ps(half, r), _mm_sub_ps(three, _mm_mul_ps(_mm_mul_ps(v, r), r)));
        r = _mm_mul_ps(_mm_mul_ps(half, r), _mm_sub_ps(three, _mm_mul_ps(_mm_mul_ps(v, r), r)));
        // Zero lanes would be 0 * inf; they are 0.
        return _mm_and_ps(_mm_mul_ps(v, r), _mm_cmpgt_ps(v, _mm_setzero_ps()));
    }

    // atan2 on four lanes with a minimax polynomial on |t| <= 1.
    inline __m128 Atan2(__m128 y, __m128 x)
    {
        const __m128 signMask = _mm_set1_ps(-0.0f);
        const __m128 ay = _mm_andnot_ps(signMask, y);
        const __m128 ax = _mm_andnot_ps(signMask, x);
        const __m128 hi = _mm_max_ps(ay, ax);
        const __m128 lo = _mm_min_ps(ay, ax);
        const __m128 nonZero = _mm_cmpgt_ps(hi, _mm_setzero_ps());
        // Dividing the smaller magnitude by the larger keeps t within the polynomial's range. A
        // lane with both inputs 0 divides by 1 instead and is masked, giving 0 rather than NaN.
        const __m128 t = _mm_and_ps(_mm_mul_ps(lo, Reciprocal(_mm_or_ps(hi, _mm_andnot_ps(nonZero, _mm_set1_ps(1.0f))))), nonZero);
        const __m128 t2 = _mm_mul_ps(t, t);
        __m128 p = _mm_set1_ps(0.007862508f);
        p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(-0.037013143f));
        p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(0.08387136f));
        p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(-0.13487266f));
        p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(0.19881524f));
        p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(-0.3332646f));
        p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(0.99999946f));
        __m128 r = _mm_mul_ps(p, t);
        // |y| > |x|: atan(t) = pi/2 - atan(1/t).
        const __m128 swapped = _mm_cmpgt_ps(ay, ax);
        // This correction, the half-plane one and the sign must run in this order. For y = 2, x =
        // -1: t = 0.5 gives 0.4636, the swap makes it 1.1071 and the left half plane 2.0344.
        r = _mm_or_ps(_mm_and_ps(swapped, _mm_sub_ps(_mm_set1_ps(1.57079637f), r)), _mm_andnot_ps(swapped, r));
        // Left half plane: pi - r.
        const __m128 negX = _mm_cmplt_ps(x, _mm_setzero_ps());
        r = _mm_or_ps(_mm_and_ps(negX, _mm_sub_ps(_mm_set1_ps(3.14159274f), r)), _mm_andnot_ps(negX, r));
        // The sign of y.
        return _mm_xor_ps(r, _mm_and_ps(y, signMask));
    }
}

namespace math
{
    // Computes the three angles in one Atan2 call, lanes 0 to 2 being x, y and z. At the pole the
    // convention is the reverse of QuaternionToEuler: the first-applied angle takes the remaining
    // turn and the last is 0, so the two can return different triples for the same rotation.
    Vector4f quatToEuler(const Vector4f& q, RotationOrder order)
    {
        if (order < kOrderXYZ || order > kOrderZYX)
            return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);

        const Quaternionf quat(q.x, q.y, q.z, q.w);
        const HomogeneousTerms h(quat);
        // Every angle becomes atan2(num, den); the arcsine lane is
        // atan2(s, sqrt(1 - s^2)).
        float num[4] = {0, 0, 0, 0}, den[4] = {1, 1, 1, 1};
        float s = 0.0f;
        int middle = 0, first = 0, last = 0;
        float sign = 1.0f;
        switch (order)
        {
            case kOrderXYZ: s = h.h20; sign = -1; middle = 1; first = 0; last = 2;
                num[0] = h.h21; den[0] = h.h22; num[2] = h.h10; den[2] = h.h00; break;
            case kOrderXZY: s = h.h10; middle = 2; first = 0; last = 1;
                num[0] = -h.h12; den[0] = h.h11; num[1] = -h.h20; den[1] = h.h00; break;
            case kOrderYZX: s = h.h01; sign = -1; middle = 2; first = 1; last = 0;
                num[0] = h.h21; den[0] = h.h11; num[1] = h.h02; den[1] = h.h00; break;
            case kOrderYXZ: s = h.h21; middle = 0; first = 1; last = 2;
                num[1] = -h.h20; den[1] = h.h22; num[2] = -h.h01; den[2] = h.h11; break;
            case kOrderZXY: s = h.h12; sign = -1; middle = 0; first = 2; last = 1;
                num[1] = h.h02; den[1] = h.h22; num[2] = h.h10; den[2] = h.h11; break;
            case kOrderZYX: s = h.h02; middle = 1; first = 2; last = 0;
                num[0] = -h.h12; den[0] = h.h22; num[2] = -h.h01; den[2] = h.h00; break;
        }
        s = std::clamp(h.Unit(s), -1.0f, 1.0f);
        const bool gimbal = s * s >= 0.99999595f;
        if (gimbal)
        {
            // The first-applied angle takes the whole remaining rotation.
            const float a = quat[first], w = quat.w;
            // Double-angle form: the pair is the sine and cosine of 2 atan2(a, w), scaled by a^2 +
            // w^2, which cancels. With a = w = 0.5 it is 0.5 and 0, so the angle is 90 degrees.
            num[first] = 2.0f * a * w;
            den[first] = w * w - a * a;
            num[last] = 0.0f;
            den[last] = 1.0f;
        }
        // Filled after the pole branch, which touches only the outer two lanes. The root is never
        // negative, so the middle angle stays within -90 to 90 degrees.
        num[middle] = sign * s;
        alignas(16) float oneMinus[4] = {1.0f - s * s, 0, 0, 0};
        alignas(16) float root[4];
        _mm_store_ps(root, SquareRoot(_mm_load_ps(oneMinus)));
        den[middle] = root[0];

        alignas(16) float result[4];
        _mm_store_ps(result, Atan2(_mm_loadu_ps(num), _mm_loadu_ps(den)));
        return Vector4f(result[0], result[1], result[2], 0.0f);
    }
}

// Needs a unit quaternion, since the 1 on the diagonal stands for |q|^2: q = (0, 0, 2, 0) would
// give m00 = 1 - 2 * 4 = -7 instead of -1.
void QuaternionToMatrix(const Quaternionf& q, Matrix3x3f& m)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m.Get(0, 0) = 1.0f - 2.0f * (y * y + z * z);
    m.Get(1, 0) = 2.0f * (x * y + w * z);
    m.Get(2, 0) = 2.0f * (x * z - w * y);
    m.Get(0, 1) = 2.0f * (x * y - w * z);
    m.Get(1, 1) = 1.0f - 2.0f * (x * x + z * z);
    m.Get(2, 1) = 2.0f * (y * z + w * x);
    m.Get(0, 2) = 2.0f * (x * z + w * y);
    m.Get(1, 2) = 2.0f * (y * z - w * x);
    m.Get(2, 2) = 1.0f - 2.0f * (x * x + y * y);
}

void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& m)
{
    Matrix3x3f r;
    QuaternionToMatrix(q, r);
    m = Matrix4x4f(r);
}

void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& q)
{
    const float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    if (trace > 0.0f)
    {
        // For a rotation matrix trace + 1 is 4 w^2, so r = 2 w and s = 1 / (4 w); m21 - m12 is 4 x
        // w, which s turns into x. A positive trace keeps r above 1, so the division stays well
        // conditioned.
        const float r = std::sqrt(trace + 1.0f);
        const float s = 0.5f / r;
        q.w = 0.5f * r;
        q.x = (m.Get(2, 1) - m.Get(1, 2)) * s;
        q.y = (m.Get(0, 2) - m.Get(2, 0)) * s;
        q.z = (m.Get(1, 0) - m.Get(0, 1)) * s;
    }
    else
    {
        // Here w may be near 0, so the largest diagonal entry picks the largest of x, y, z to
        // divide by. A half turn about z has diagonal (-1, -1, 1): i = 2, r = 2, s = 0.25, hence z
        // = 1 and w = 0.
        int i = m.Get(1, 1) > m.Get(0, 0) ? 1 : 0;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        // j and k must follow i cyclically; swapping them would flip the sign of w.
        const int j = (i + 1) % 3, k = (j + 1) % 3;
        const float r = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        const float s = 0.5f / r;
        float v[3];
        v[i] = 0.5f * r;
        v[j] = (m.Get(j, i) + m.Get(i, j)) * s;
        v[k] = (m.Get(k, i) + m.Get(i, k)) * s;
        q.x = v[0];
        q.y = v[1];
        q.z = v[2];
        q.w = (m.Get(k, j) - m.Get(j, k)) * s;
    }
    q = Normalize(q);
}

bool LookRotationToMatrix(const Vector3f& forward, const Vector3f& up, Matrix3x3f* m)
{
    const float length = Magnitude(forward);
    if (length < 1e-5f)
    {
        m->SetIdentity();
        return false;
    }
    const Vector3f z = forward / length;
    Vector3f x = Cross(up, z);
    const float xLength = Magnitude(x);
    // A zero up, or one parallel to forward, leaves no direction for x. Since up is not
    // normalized, the threshold also depends on its length.
    if (xLength < 1e-5f)
    {
        m->SetIdentity();
        return false;
    }
    x /= xLength;
    const Vector3f y = Cross(z, x);
    // z and x are perpendicular unit vectors, so y has length 1 up to rounding. This return leaves
    // m as the caller passed it, while the two above store the identity.
    if (std::fabs(SqrMagnitude(y) - 1.0f) > 1e-6f)
        return false;
    m->SetColumn(0, x);
    m->SetColumn(1, y);
    m->SetColumn(2, z);
    return true;
}

bool LookRotationToQuaternion(const Vector3f& forward, const Vector3f& up, Quaternionf* q)
{
    Matrix3x3f m;
    // On failure q is not written, so callers must test the result before using it.
    if (!LookRotationToMatrix(forward, up, &m))
        return false;
    MatrixToQuaternion(m, *q);
    return true;
}
