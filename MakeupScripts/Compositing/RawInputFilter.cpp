#include "MakeupScripts/Compositing/RawInputFilter.h"

namespace tavrin::compositing
{
RawInputFilter::RawInputFilter(CompositingContext& context, GameObject* cameraObject)
    : Filter(context, cameraObject, {})
{
    // While m_CpuFilter is empty its CPU subscription to this filter goes
    // into the internal event.
    m_CpuFilter = std::make_shared<SingleInputCPUFilter>(context, cameraObject, std::make_unique<EmptyFilterProcessor>(),
                                                         NonOwning(this), nullptr,
                                                         std::span<const FilterParameterTemplate>());
}

RawInputFilter::~RawInputFilter()
{
    if (m_CpuFilter)
    {
        m_CpuFilter->DetachListener(GPUForwarder());
        m_CpuFilter->DetachListener(CPUForwarder());
        std::shared_ptr<SingleInputCPUFilter> inner = std::move(m_CpuFilter);
        inner.reset();
    }
}

GPUOutputPreparedEventHandler RawInputFilter::GPUForwarder()
{
    return GPUOutputPreparedEvent::Bind<&RawInputFilter::OnInternalGPUOutputPreparedHandler>(this);
}

CPUOutputPreparedEventHandler RawInputFilter::CPUForwarder()
{
    return CPUOutputPreparedEvent::Bind<&RawInputFilter::OnInternalCPUOutputPreparedHandler>(this);
}

void RawInputFilter::SetInputImage(CameraImagePtr image)
{
    m_InternalCPUInputPrepared.Raise(this, CPUFilterEventArgs(std::move(image), false));
}

void RawInputFilter::AttachListener(const CPUOutputPreparedEventHandler& handler)
{
    if (!m_CpuFilter)
    {
        m_InternalCPUInputPrepared.Add(handler);
        return;
    }
    if (!HasCPUListerners())
        m_CpuFilter->AttachListener(CPUForwarder());
    m_OnCPUOutputPrepared.Add(handler);
}

void RawInputFilter::AttachListener(const GPUOutputPreparedEventHandler& handler)
{
    if (!m_CpuFilter)
        return;
    if (!HasGPUListerners())
        m_CpuFilter->AttachListener(GPUForwarder());
    m_OnGPUOutputPrepared.Add(handler);
}

void RawInputFilter::DetachListener(const CPUOutputPreparedEventHandler& handler)
{
    m_OnCPUOutputPrepared.Remove(handler);
    if (!HasCPUListerners() && m_CpuFilter)
        m_CpuFilter->DetachListener(CPUForwarder());
}

void RawInputFilter::DetachListener(const GPUOutputPreparedEventHandler& handler)
{
    m_OnGPUOutputPrepared.Remove(handler);
    if (!HasGPUListerners() && m_CpuFilter)
        m_CpuFilter->DetachListener(GPUForwarder());
}

void RawInputFilter::OnInternalGPUOutputPreparedHandler(IFilter* /*sender*/, const GPUFilterEventArgs& args)
{
    if (HasGPUListerners())
        RaiseGPUOutputPrepared(args);
}

void RawInputFilter::OnInternalCPUOutputPreparedHandler(IFilter* /*sender*/, const CPUFilterEventArgs& args)
{
    if (HasCPUListerners())
        RaiseCPUOutputPrepared(args);
}

void RawInputFilter::Delete()
{
    if (m_Deleted)
        return;
    m_Deleted = true;
    m_CpuFilter->Delete();
    m_GameObject = nullptr; // destroyed with the inner filter's camera object
}

MeshRenderer* RawInputFilter::GetRenderer()
{
    return m_CpuFilter ? m_CpuFilter->GetRenderer() : nullptr;
}

std::shared_ptr<RenderTexture> RawInputFilter::GetTarget() const
{
    return m_CpuFilter ? m_CpuFilter->GetTarget() : nullptr;
}

void RawInputFilter::SetTarget(std::shared_ptr<RenderTexture> target)
{
    if (m_CpuFilter)
        m_CpuFilter->SetTarget(std::move(target));
}

float RawInputFilter::GetDepth() const
{
    return m_CpuFilter ? m_CpuFilter->GetDepth() : OwnCameraDepth();
}

RenderPassInputManager* RawInputFilter::FindInputManager()
{
    return m_CpuFilter ? m_CpuFilter->FindInputManager() : nullptr;
}
} // namespace tavrin::compositing
