/*
 * Builds content hashes by chaining: the hash so far seeds the next step, so the order of inputs
 * is part of the result. Matrices and vectors are first rounded to integers, so that tiny float
 * differences mostly vanish. Two falloff curves complete it.
 */
#include "Runtime/GI/GIHashing.h"

#include "Runtime/Math/Hash/SpookyV2.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

#include <algorithm>
#include <cmath>
#include <limits>

void HashInto(Hash128& hash, const void* data, size_t size)
{
    SpookyHash::Hash128(data, size, &hash.hashData.u64[0], &hash.hashData.u64[1]);
}

Hash128 CombineHashes(const Hash128& a, const Hash128& b, const Hash128& c)
{
    Hash128 h = a;
    HashInto(h, b.hashData.bytes, 16);
    HashInto(h, c.hashData.bytes, 16);
    return h;
}

int32_t QuantiseComponent(float value)
{
    if (std::isnan(value))
        return 0;
    // In double: the product of a large float cannot overflow there, and
    // the clamp keeps the conversion to int32 defined.
    const double scaled = double(value) * 1000.0 + 0.5;
    // The truncation is toward zero, so signs differ: 0.5 gives 500.5 and then 500, but -0.5 gives
    // -499.5 and then -499.
    const double clamped = std::clamp(scaled, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return int32_t(std::trunc(clamped));
}

Hash128 QuantisedMatrixHash(const Matrix4x4f& matrix)
{
    int32_t q[16];
    for (int i = 0; i < 16; ++i)
        q[i] = QuantiseComponent(matrix.m_Data[i]);
    Hash128 h;
    HashInto(h, q, sizeof(q));
    return h;
}

Hash128 QuantisedVectorHash(const Vector3f& v)
{
    const int32_t q[3] = {QuantiseComponent(v.x), QuantiseComponent(v.y), QuantiseComponent(v.z)};
    Hash128 h;
    HashInto(h, q, sizeof(q));
    return h;
}

float InverseSquaredFalloff(float d2, float)
{
    return 1.0f / std::max(d2, 0.0001f);
}

float InverseSquaredFalloffSmooth(float d2, float k)
{
    // With k = 1 / r^2, a d2 of half r^2 gives t = 0.5, w = 0.75 and a window of 0.5625; from d2 =
    // r^2 on the result is 0.
    const float t = d2 * k;
    const float w = std::clamp(1.0f - t * t, 0.0f, 1.0f);
    return w * w / std::max(d2, 0.0001f);
}
