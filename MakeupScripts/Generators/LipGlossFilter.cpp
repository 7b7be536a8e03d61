/*
 * Passes the smoothed lip brightness on to the shader parameters and works out which pixels a
 * measurement needs. OnCPUInputPrepared runs the gatherer, which advances its averages, while
 * ReadBox only queries the tracker and leaves those averages alone. ReadBox repeats the gatherer's
 * coordinate mapping, so a change to one has to be made in both.
 */
#include "MakeupScripts/Generators/LipGlossFilter.h"

#include "MakeupScripts/Generators/FaceFeatureTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin::makeup
{
LipGlossAnalysis::LipGlossAnalysis(const LipPointSource& tracker, LipGlossParameterSink& parameters)
    : m_Tracker(tracker), m_Gatherer(tracker), m_Parameters(parameters)
{
    for (const int32_t index : facetables::kLipAnalysisOuterIndices)
        m_Contours.push_back({facetables::kLipAnalysisOuterGroup, index});
    for (const int32_t index : facetables::kLipAnalysisInnerIndices)
        m_Contours.push_back({facetables::kLipAnalysisInnerGroup, index});
}

std::optional<PixelBox> LipGlossAnalysis::ReadBox(int32_t width, int32_t height, const std::optional<ImageCrop>& crop)
{
    const ImageCrop part = crop.value_or(ImageCrop{});
    if (width <= 0 || height <= 0 || !m_Tracker.IsTrackOk() ||
        !(part.width > 0.0f && part.height > 0.0f && std::isfinite(part.x) && std::isfinite(part.y)))
        return std::nullopt;
    m_Tracker.GetFeaturePoints2D(m_Contours, m_Points);
    if (m_Points.size() != 2 * m_Contours.size())
        return std::nullopt;
    // The samples lie on midpoints of the two contours and between them,
    // so inside the contours' box; the mapping into the picture is the
    // measurement's own (y flipped, then into the crop, then floor).
    float left = std::numeric_limits<float>::infinity();
    float top = left;
    float right = -left;
    float bottom = -left;
    for (size_t k = 0; k < m_Contours.size(); ++k)
    {
        const float u = (m_Points[2 * k] - part.x) / part.width;
        const float v = ((1.0f - m_Points[2 * k + 1]) - part.y) / part.height;
        // std::min and std::max would silently pass over a NaN here, giving a box that leaves this
        // point out.
        if (!std::isfinite(u) || !std::isfinite(v))
            return std::nullopt;
        left = std::min(left, u);
        right = std::max(right, u);
        top = std::min(top, v);
        bottom = std::max(bottom, v);
    }
    // In doubles: a point far outside must not overflow an int.
    const auto pixel = [](float fraction, int32_t size, int32_t grow) {
        const double at = std::floor(double(size) * double(fraction)) + double(grow);
        return int32_t(std::clamp(at, 0.0, double(size)));
    };
    PixelBox box;
    box.x = pixel(left, width, -1);
    box.y = pixel(top, height, -1);
    // The right edge is exclusive: one of the 2 steps past the last pixel, the other is the
    // margin. At width 100, fractions 0.305 to 0.505 give x = 29 and an end of 52, so width 23.
    // Lips wholly off one side clamp both ends to the same border, giving 0.
    box.width = std::max(0, pixel(right, width, 2) - box.x);
    box.height = std::max(0, pixel(bottom, height, 2) - box.y);
    return box;
}

bool LipGlossAnalysis::OnCPUInputPrepared(const LipImage* image)
{
    LipColorLuminanceGathererResult result;
    // A null image or a lost face still returns true with a zero result, so both parameters are
    // then written as 0 rather than left at their last values.
    if (!m_Gatherer.Process(image, result))
        return false;
    m_Parameters.AddFloatParameter(lipgloss::kAverageParameter, result.Avg / 255.0f);
    m_Parameters.AddFloatParameter(lipgloss::kMaximumParameter, result.Max / 255.0f);
    return true;
}
} // namespace tavrin::makeup
