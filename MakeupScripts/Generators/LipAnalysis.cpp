/*
 * Turns each camera frame into smoothed lip brightness values. Process fetches both lip contours,
 * flips them to top-down rows, walks the path midway between them in crop coordinates and asks a
 * GrayscaleAccessor for the gray level at each step. The frame's mean, darkest and brightest
 * samples go into three RotatingList rings, whose averages it returns. The rings carry over from
 * frame to frame, so a result depends on the frames measured before it.
 */
#include "MakeupScripts/Generators/LipAnalysis.h"

#include "MakeupScripts/Generators/FaceFeatureTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin::makeup
{
namespace ft = facetables;

// A size below 1 becomes 1, so the modulo in Add never divides by zero.
RotatingList::RotatingList(int32_t size) : m_Size(size < 1 ? 1 : size)
{
    m_Values.reserve(size_t(m_Size));
}

void RotatingList::Add(float value)
{
    if (int32_t(m_Values.size()) < m_Size)
    {
        m_Values.push_back(value);
        return;
    }
    // Reached only when the list is full. m_Idx stays 0 while values are appended, so it then
    // marks the oldest one: with size 10 the eleventh Add overwrites slot 0, the twelfth slot 1.
    m_Values[size_t(m_Idx)] = value;
    m_Idx = (m_Idx + 1) % m_Size;
}

float RotatingList::Average() const
{
    if (m_Values.empty())
        return 0.0f;
    double sum = 0.0;
    for (const float v : m_Values)
        sum += v;
    return float(sum) / float(m_Values.size());
}

GrayscaleAccessor::GrayscaleAccessor(const ImagePlane& plane, int32_t format, bool swapRedBlue)
    : m_Plane(plane), m_Format(format), m_SwapRedBlue(swapRedBlue), m_W(plane.GetWidth()), m_H(plane.GetHeight()),
      m_PixelSize(plane.GetBytesPerPixel())
{
}

bool GrayscaleAccessor::IsSupportedFormat(int32_t format)
{
    return format == 3 || format == 4 || format == 5 || format == 14 || format == 63;
}

float GrayscaleAccessor::calc(uint8_t r, uint8_t g, uint8_t b)
{
    const float gray = 0.299f * float(r) + 0.587f * float(g) + 0.114f * float(b);
    return std::min(gray, 255.0f);
}

GrayscaleAccessor::Read GrayscaleAccessor::GrayFromPercent(Vec2 point, float& gray) const
{
    if (!IsSupportedFormat(m_Format))
        return Read::BadFormat;
    const float rowF = std::floor(float(m_H) * point.y);
    const float colF = std::floor(float(m_W) * point.x);
    // Each coordinate is clipped on its own: a point past the left or right
    // edge has no value rather than a pixel of the neighbouring row.
    if (!(rowF >= 0.0f && rowF < float(m_H) && colF >= 0.0f && colF < float(m_W)))
        return Read::Outside;
    // The range test has to come before these casts and is written so that NaN fails it too. Row
    // 2, column 5 of a plane 100 pixels wide is index 205, which is byte 820 at 4 bytes per pixel.
    const int64_t index = int64_t(m_W) * int64_t(rowF) + int64_t(colF);
    const size_t offset = size_t(double(m_PixelSize) * double(index));
    const size_t needed = m_Format == 63 ? 1 : (m_Format == 3 ? 3 : 4);
    if (m_PixelSize < 0.0f || offset + needed > m_Plane.GetByteCount())
        return Read::Outside;
    const auto at = [&](size_t k) { return m_Plane.GetByte(offset + k); };
    // Red, green, blue positions of the format, red and blue exchanged
    // for a plane that holds them swapped.
    size_t r = 0, g = 1, b = 2;
    switch (m_Format)
    {
    case 5: r = 1; g = 2; b = 3; break;
    case 14: r = 2; g = 1; b = 0; break;
    // A single channel already is the gray level, so it skips both the swap and the weighting.
    case 63: gray = float(at(0)); return Read::Value;
    default: break;
    }
    if (m_SwapRedBlue)
        std::swap(r, b);
    gray = calc(at(r), at(g), at(b));
    return Read::Value;
}

LipColorLuminanceGatherer::LipColorLuminanceGatherer(const LipPointSource& tracker) : m_Tracker(tracker)
{
    for (const int32_t index : ft::kLipAnalysisOuterIndices)
        m_Outer.push_back({ft::kLipAnalysisOuterGroup, index});
    for (const int32_t index : ft::kLipAnalysisInnerIndices)
        m_Inner.push_back({ft::kLipAnalysisInnerGroup, index});
    m_Path.reserve(kPathLength);
}

void LipColorLuminanceGatherer::flipY(std::span<float> values)
{
    for (size_t i = 1; i < values.size(); i += 2)
        values[i] = 1.0f - values[i];
}

void LipColorLuminanceGatherer::interpolate(int32_t numberOfInterpolations, Vec2 a, Vec2 b, std::vector<Vec2>& out)
{
    // Since b is left out, the next edge can start there without repeating it. Four steps give t =
    // 0, 0.25, 0.5 and 0.75.
    for (int32_t k = 0; k < numberOfInterpolations; ++k)
    {
        const float t = float(k) / float(numberOfInterpolations);
        out.push_back({a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t});
    }
}

bool LipColorLuminanceGatherer::Process(const LipImage* image, LipColorLuminanceGathererResult& result)
{
    result = {};
    if (image == nullptr || image->plane == nullptr)
        return true;
    // Tested before the tracking state, so an unreadable format is reported even while no face is
    // tracked.
    if (!GrayscaleAccessor::IsSupportedFormat(image->textureFormat))
        return false;
    if (!m_Tracker.IsTrackOk())
        return true;
    ImageCrop crop = image->crop.value_or(ImageCrop{});
    if (!(crop.width > 0.0f && crop.height > 0.0f && std::isfinite(crop.x) && std::isfinite(crop.y)))
        return true;

    m_Tracker.GetFeaturePoints2D(m_Outer, m_OuterPoints);
    m_Tracker.GetFeaturePoints2D(m_Inner, m_InnerPoints);
    const size_t pairs = m_Outer.size();
    // The indexing below relies on both lists holding an x, y pair for each outer address.
    if (m_OuterPoints.size() != 2 * pairs || m_InnerPoints.size() != 2 * pairs)
        return true;
    // Rows and the crop count from the top, so the flip must precede the crop mapping.
    flipY(m_OuterPoints);
    flipY(m_InnerPoints);

    // The middle of the upper lip: its vertical extent, in image heights.
    const float thickness = std::fabs(m_InnerPoints[5] - m_OuterPoints[5]) / 3.5f;

    Vec2 mid[8];
    for (size_t k = 0; k < pairs; ++k)
    {
        const Vec2 m = {(m_OuterPoints[2 * k] + m_InnerPoints[2 * k]) / 2.0f,
                        (m_OuterPoints[2 * k + 1] + m_InnerPoints[2 * k + 1]) / 2.0f};
        // With crop.x 0.25 and crop.width 0.5, x = 0.5 stays 0.5, while x = 0.1 becomes -0.3 and
        // is later skipped as Outside.
        mid[k] = {(m.x - crop.x) / crop.width, (m.y - crop.y) / crop.height};
    }
    m_Path.clear();
    for (size_t k = 0; k + 1 < pairs; ++k)
        interpolate(kStepsPerEdge, mid[k], mid[k + 1], m_Path);
    interpolate(kStepsPerEdge, mid[pairs - 1], mid[0], m_Path);
    m_Path.push_back(mid[pairs - 1]);

    const GrayscaleAccessor accessor(*image->plane, image->textureFormat, image->swapRedBlue);
    int32_t count = 0;
    float sum = 0.0f;
    float lowest = std::numeric_limits<float>::infinity();
    float highest = -std::numeric_limits<float>::infinity();
    for (const Vec2 point : m_Path)
    {
        float gray = 0.0f;
        if (accessor.GrayFromPercent(point, gray) != GrayscaleAccessor::Read::Value)
            continue;
        ++count;
        sum += gray;
        lowest = std::min(lowest, gray);
        highest = std::max(highest, gray);
    }
    // Without a sample the mean would divide by zero and lowest and highest are still infinite.
    // The result then repeats the averages of earlier frames beside the current thickness.
    if (count > 0)
    {
        m_Avg.Add(sum / float(count));
        m_Min.Add(lowest);
        m_Max.Add(highest);
    }
    result = {m_Avg.Average(), m_Min.Average(), m_Max.Average(), thickness};
    return true;
}
} // namespace tavrin::makeup
