#pragma once
// The CPU side of the lip-gloss bright-spots filter: for every CPU frame of
// its input it measures the lips (LipColorLuminanceGatherer) and writes the
// smoothed mean and brightest lip gray level, scaled to 0-1, as the two
// float parameters the lip-gloss shader reads.
//
// The GPU filter around it (camera, screen plane, listener registration on
// its input) belongs to the compositing filter graph (BrightSpotsGPUFilter,
// made for the filter template name "gloss"); it owns one LipGlossAnalysis,
// forwards its input's CPU-output events to OnCPUInputPrepared and adapts
// its render-pass parameter list to LipGlossParameterSink. When the picture
// is a cropped part of the camera image, the crop travels in LipImage and
// the analysis maps the tracked positions into it.
//
// ReadBox tells a caller that reads the picture back from the GPU which
// pixels the next measurement can touch, so it need not read the rest.
//
// Ownership: the tracker source and the sink are borrowed and outlive the
// analysis. Main thread only, inside the input's CPU-output event.
#include "MakeupScripts/Generators/LipAnalysis.h"

#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::makeup
{
namespace lipgloss
{
// The lip-gloss shader's properties for the mean and the brightest level.
inline constexpr std::string_view kAverageParameter = "_LipLuminanceAvg";
inline constexpr std::string_view kMaximumParameter = "_LipLuminanceMax";
} // namespace lipgloss

// The render pass's parameter list; a parameter of the same name is replaced.
class LipGlossParameterSink
{
public:
    virtual ~LipGlossParameterSink() = default;
    virtual void AddFloatParameter(std::string_view name, float value) = 0;
};

// A box of a picture's pixels, x from the left and y from the top row.
struct PixelBox
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class LipGlossAnalysis
{
public:
    LipGlossAnalysis(const LipPointSource& tracker, LipGlossParameterSink& parameters);

    // One measurement and parameter update; the image may be null. False,
    // parameters untouched, when the image's texture format cannot be read.
    bool OnCPUInputPrepared(const LipImage* image);

    // The pixels of a width x height picture (framed by `crop`, as the
    // image's crop will be) that a measurement of the tracked lips right
    // now reads: the box of both lip contours, which holds every sample
    // taken between them, grown by a pixel against rounding and clipped to
    // the picture (empty when the lips are all outside it). None when it
    // cannot tell (no face, no points, a crop the measurement refuses, a
    // picture without pixels): then the whole picture is the safe answer.
    std::optional<PixelBox> ReadBox(int32_t width, int32_t height, const std::optional<ImageCrop>& crop);

    const LipColorLuminanceGatherer& Gatherer() const { return m_Gatherer; }

private:
    const LipPointSource& m_Tracker;
    LipColorLuminanceGatherer m_Gatherer;
    // Both contours' addresses, and their points kept between frames.
    std::vector<FeaturePointAddress> m_Contours;
    std::vector<float> m_Points;
    LipGlossParameterSink& m_Parameters;
};
} // namespace tavrin::makeup
