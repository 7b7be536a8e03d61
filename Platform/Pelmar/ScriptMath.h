// System.Math where it differs from the C library.
#pragma once

#include "Platform/Pelmar/ScriptException.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace pelmar
{
// ---- Math --------------------------------------------------------------------

// System.Math where it differs from the C library: rounding to the nearest
// even integer on ties, NaN-propagating Min and Max, checked Sign, Abs and
// Clamp. Everything else of Math is the C library's function.
struct Math
{
    static double Round(double value)
    {
        if (!std::isfinite(value))
            return value;
        const double floor = std::floor(value);
        const double fraction = value - floor; // exact
        double rounded = floor;
        if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0))
            rounded = floor + 1.0;
        return rounded == 0.0 ? std::copysign(0.0, value) : rounded;
    }
    // Rounds to `digits` decimal places (0 to 15), ties to even.
    static double Round(double value, int32_t digits)
    {
        if (digits < 0 || digits > 15)
            Throw("ArgumentOutOfRangeException", "Rounding digits must be between 0 and 15, inclusive.");
        if (std::fabs(value) >= 1e16)
            return value;
        const double power = std::pow(10.0, digits);
        return Round(value * power) / power;
    }
    static float Round(float value) { return static_cast<float>(Round(static_cast<double>(value))); }
    // System.ArithmeticException for NaN.
    template<class T>
    static int32_t Sign(T value)
    {
        if constexpr (std::is_floating_point_v<T>)
            if (std::isnan(value))
                Throw("ArithmeticException", "Function does not accept floating point Not-a-Number values.");
        return value > T(0) ? 1 : (value < T(0) ? -1 : 0);
    }
    // System.OverflowException for the most negative integer.
    template<class T>
    static T Abs(T value)
    {
        if constexpr (std::is_integral_v<T>)
        {
            if (value == std::numeric_limits<T>::min())
                Throw("OverflowException", "Negating the minimum value of a twos complement number is invalid.");
            return value < 0 ? T(-value) : value;
        }
        else
            return std::fabs(value);
    }
    template<class T>
    static T Max(T a, T b)
    {
        if constexpr (std::is_floating_point_v<T>)
            if (std::isnan(a) || std::isnan(b))
                return std::numeric_limits<T>::quiet_NaN();
        return a > b ? a : b;
    }
    template<class T>
    static T Min(T a, T b)
    {
        if constexpr (std::is_floating_point_v<T>)
            if (std::isnan(a) || std::isnan(b))
                return std::numeric_limits<T>::quiet_NaN();
        return a < b ? a : b;
    }
    // System.ArgumentException when min > max.
    template<class T>
    static T Clamp(T value, T min, T max)
    {
        if (min > max)
            Throw("ArgumentException", "'min' cannot be greater than 'max'.");
        return value < min ? min : (value > max ? max : value);
    }
};
} // namespace pelmar
