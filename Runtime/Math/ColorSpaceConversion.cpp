/*
 * Converts single components by testing ranges in ascending order, so each branch relies on the
 * earlier ones having failed.
 */
#include "Runtime/Math/ColorSpaceConversion.h"

#include <cmath>

float GammaToLinearSpace(float v)
{
    // Negative input also lands here and keeps its sign.
    if (v <= 0.04045f)
        return v / 12.92f;
    if (v < 1.0f)
        return std::pow((v + 0.055f) / 1.055f, 2.4f);
    if (v == 1.0f)
        return 1.0f;
    return std::pow(v, 2.2f);
}

float LinearToGammaSpace(float v)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v <= 0.0031308f)
        return 12.92f * v;
    if (v < 1.0f)
        return 1.055f * std::pow(v, 0.4166667f) - 0.055f;
    if (v == 1.0f)
        return 1.0f;
    return std::pow(v, 0.45454547f);
}
