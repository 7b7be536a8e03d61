/*
 * Approximates black-body colour with rational fits in thousands of kelvin, split near 6570 K:
 * below it red is fixed at 1, above it blue is.
 */
#include "Runtime/Math/Color.h"

#include <algorithm>

ColorRGBAf CorrelatedColorTemperatureToRGB(float kelvin)
{
    const float t = kelvin < 1000.0f ? 1.0f : std::min(kelvin, 40000.0f) / 1000.0f;
    const float t2 = t * t;
    float red, green, blue;
    if (t < 6.57f)
    {
        red = 1.0f;
        green = (111.543f * t2 + 414.271f * t - 399.809f) / (84.7356f * t2 + 164.143f * t + 2779.24f);
    }
    else
    {
        red = (0.000633715f * t2 + 0.216422f * t + 1.35651f) / (0.918711f * t - 3.24223f);
        green = (0.689955f * t2 + 734.616f * t + 1370.38f) / (1699.87f * t - 4625.69f);
    }
    if (t <= 6.57f)
        blue = (183.62f * t2 - 523.53f * t + 348.963f) / (78.8614f * t2 - 214.52f * t + 2848.82f);
    else
        blue = 1.0f;
    // The fits can overshoot: just above 6570 K red comes to about 1.004, which the clamp brings
    // to 1.
    return ColorRGBAf(std::clamp(red, 0.0f, 1.0f), std::clamp(green, 0.0f, 1.0f), std::clamp(blue, 0.0f, 1.0f), 1.0f);
}
