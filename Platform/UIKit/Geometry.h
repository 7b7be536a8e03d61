#pragma once
// Points, sizes, rectangles, edge insets and 2D affine transforms in
// points (doubles), as the view layer measures them.
#include <cmath>

namespace uikit
{
struct Point
{
    double x = 0, y = 0;
};
struct Size
{
    double width = 0, height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};
struct Rect
{
    Point origin;
    Size size;
};
struct EdgeInsets
{
    double top = 0, left = 0, bottom = 0, right = 0;
};

// x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform
{
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform Rotation(double radians)
    {
        const double s = std::sin(radians), co = std::cos(radians);
        return AffineTransform{co, s, -s, co, 0, 0};
    }
    // This transform, then `next`.
    AffineTransform Concat(const AffineTransform& next) const
    {
        return AffineTransform{a * next.a + b * next.c,   a * next.b + b * next.d,   c * next.a + d * next.c,
                               c * next.b + d * next.d,   tx * next.a + ty * next.c + next.tx, tx * next.b + ty * next.d + next.ty};
    }
    AffineTransform Inverted() const
    {
        const double det = a * d - b * c;
        if (det == 0)
            return *this;
        return AffineTransform{d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    Size ApplyToSize(const Size& s) const { return Size{a * s.width + c * s.height, b * s.width + d * s.height}; }
};
} // namespace uikit
