#include "MakeupScripts/Generators/LipGlossFilter.h"

namespace tavrin::makeup
{
LipGlossAnalysis::LipGlossAnalysis(const LipPointSource& tracker, LipGlossParameterSink& parameters)
    : m_Gatherer(tracker), m_Parameters(parameters)
{
}

bool LipGlossAnalysis::OnCPUInputPrepared(const LipImage* image)
{
    LipColorLuminanceGathererResult result;
    if (!m_Gatherer.Process(image, result))
        return false;
    m_Parameters.AddFloatParameter(lipgloss::kAverageParameter, result.Avg / 255.0f);
    m_Parameters.AddFloatParameter(lipgloss::kMaximumParameter, result.Max / 255.0f);
    return true;
}
} // namespace tavrin::makeup
