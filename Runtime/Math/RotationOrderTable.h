#pragma once
// The sign vectors that turn the half-angle sines and cosines of three
// Euler angles into a quaternion, two per rotation order. One constant
// table serves every user: it is constant-initialised, so no unit fills a
// copy of its own at load.
namespace math
{
    inline constexpr float kRotationOrderLUT[6][2][4] = {
        {{1, 1, 1, 1}, {-1, 1, -1, 1}},
        {{1, 1, 1, 1}, {1, 1, -1, -1}},
        {{1, -1, 1, 1}, {-1, 1, 1, 1}},
        {{1, 1, 1, 1}, {-1, 1, 1, -1}},
        {{1, -1, 1, 1}, {1, 1, -1, 1}},
        {{1, -1, 1, 1}, {1, 1, 1, -1}},
    };
}
