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
// Ownership: the tracker source and the sink are borrowed and outlive the
// analysis. Main thread only, inside the input's CPU-output event.
#include "MakeupScripts/Generators/LipAnalysis.h"

#include <string_view>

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

class LipGlossAnalysis
{
public:
    LipGlossAnalysis(const LipPointSource& tracker, LipGlossParameterSink& parameters);

    // One measurement and parameter update; the image may be null. False,
    // parameters untouched, when the image's texture format cannot be read.
    bool OnCPUInputPrepared(const LipImage* image);

    const LipColorLuminanceGatherer& Gatherer() const { return m_Gatherer; }

private:
    LipColorLuminanceGatherer m_Gatherer;
    LipGlossParameterSink& m_Parameters;
};
} // namespace tavrin::makeup
