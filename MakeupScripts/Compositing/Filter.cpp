/*
 * Keeps a filter node's links to its inputs and listeners and derives its camera depth from the
 * inputs. Construction and each change of the inputs end in UpdateDepth, which reads the inputs'
 * depths and writes to this filter's own camera. The listener lists are separate from the inputs:
 * storing an input here subscribes to nothing, so a derived filter must add that step itself.
 */
#include "MakeupScripts/Compositing/Filter.h"

#include <algorithm>
#include <stdexcept>

namespace tavrin::compositing
{
CPUFilterEventArgs::CPUFilterEventArgs(CameraImagePtr image, bool isCropped)
    : m_Image(std::move(image)), m_IsCropped(isCropped)
{
    // The member is tested because the argument has been moved from by now.
    if (!m_Image)
        throw std::invalid_argument("image");
}

GPUFilterEventArgs::GPUFilterEventArgs(ParameterPtr parameter, bool isCropped)
    : m_Parameter(std::move(parameter)), m_IsCropped(isCropped)
{
    if (!m_Parameter)
        throw std::invalid_argument("parameter");
}

Filter::Filter(CompositingContext& context, GameObject* cameraObject, std::vector<FilterPtr> inputs)
    : m_Context(context), m_GameObject(cameraObject), m_Inputs(std::move(inputs))
{
    UpdateDepth();
}

void Filter::AttachInput(std::span<const FilterPtr> filters)
{
    m_Inputs.insert(m_Inputs.end(), filters.begin(), filters.end());
    UpdateDepth();
}

void Filter::DetachInput(std::span<const FilterPtr> filters)
{
    // The span must not view m_Inputs itself, because erasing shifts elements the loop has yet to
    // read.
    for (const FilterPtr& filter : filters)
    {
        auto found = std::find(m_Inputs.begin(), m_Inputs.end(), filter);
        if (found != m_Inputs.end())
            m_Inputs.erase(found);
    }
    UpdateDepth();
}

void Filter::AttachListener(const GPUOutputPreparedEventHandler& handler)
{
    m_OnGPUOutputPrepared.Add(handler);
}

void Filter::AttachListener(const CPUOutputPreparedEventHandler& handler)
{
    m_OnCPUOutputPrepared.Add(handler);
}

void Filter::DetachListener(const GPUOutputPreparedEventHandler& handler)
{
    m_OnGPUOutputPrepared.Remove(handler);
}

void Filter::DetachListener(const CPUOutputPreparedEventHandler& handler)
{
    m_OnCPUOutputPrepared.Remove(handler);
}

float Filter::OwnCameraDepth() const
{
    Camera* camera = m_GameObject ? m_GameObject->GetCamera() : nullptr;
    return camera ? camera->GetDepth() : 0.0f;
}

float Filter::GetDepth() const
{
    return OwnCameraDepth();
}

void Filter::UpdateDepth()
{
    float deepest = 0.0f;
    bool any = false;
    for (const FilterPtr& input : m_Inputs)
    {
        if (!input)
            continue;
        const float depth = input->GetDepth();
        // The first usable input sets the start, so negative depths count: inputs at -3 and -5
        // give -3, and this camera gets -2. Without inputs it gets 1.
        deepest = any ? std::max(deepest, depth) : depth;
        any = true;
    }
    if (Camera* camera = m_GameObject ? m_GameObject->GetCamera() : nullptr)
        camera->SetDepth(deepest + 1.0f);
    OnDepthUpdated();
}

void Filter::SetParamater(std::string_view name, ParameterPtr value)
{
    // Without an input manager the value is dropped.
    if (RenderPassInputManager* manager = FindInputManager())
        manager->AddParameter(NamedParameter(std::string(name), std::move(value)));
}
} // namespace tavrin::compositing
