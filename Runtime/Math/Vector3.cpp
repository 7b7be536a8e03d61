#include "Runtime/Math/Vector3.h"

#include <limits>

const Vector3f Vector3f::zero(0.0f, 0.0f, 0.0f);
const Vector3f Vector3f::one(1.0f, 1.0f, 1.0f);
const Vector3f Vector3f::xAxis(1.0f, 0.0f, 0.0f);
const Vector3f Vector3f::yAxis(0.0f, 1.0f, 0.0f);
const Vector3f Vector3f::zAxis(0.0f, 0.0f, 1.0f);
const Vector3f Vector3f::infinityVec(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::infinity());

Vector3f NormalizeRobust(const Vector3f& v, float& invLength, float epsilon)
{
    float c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = std::fabs(v[i]) <= epsilon ? 0.0f : v[i];

    // Dominant axis; ties prefer x over y over z.
    int dominant = 0;
    if (std::fabs(c[1]) > std::fabs(c[dominant]))
        dominant = 1;
    if (std::fabs(c[2]) > std::fabs(c[dominant]))
        dominant = 2;
    const float m = c[dominant];
    if (m == 0.0f)
    {
        invLength = 0.0f;
        return Vector3f(0.0f, 1.0f, 0.0f);
    }

    // Dividing by the dominant component first keeps the squares in range for
    // vectors too large or too small to square directly.
    const int a = (dominant + 1) % 3, b = (dominant + 2) % 3;
    const float sa = c[a] / m, sb = c[b] / m;
    const float r = 1.0f / std::sqrt(sa * sa + sb * sb + 1.0f);
    Vector3f result;
    result[dominant] = m < 0.0f ? -r : r;
    // The scaled components carry the sign of (component / m); multiplying by
    // the result's dominant sign restores their own sign.
    const float signedR = m < 0.0f ? -r : r;
    result[a] = sa * signedR;
    result[b] = sb * signedR;
    invLength = r / std::fabs(m);
    return result;
}
