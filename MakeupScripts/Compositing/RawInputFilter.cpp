/*
 * Feeds camera images into the filter graph through an inner CPU filter. SetInputImage converts
 * planar frames to BGRA and raises an internal event; the inner filter, subscribed to it during
 * construction, processes the image and raises its own outputs, which the two forwarders pass on
 * to this filter's listeners. m_CpuFilter is empty while the inner filter is being built and again
 * while it is being destroyed, so methods that can be reached at those times test it first. The
 * forwarders are attached to the inner filter only while this filter has listeners of that kind.
 */
#include "MakeupScripts/Compositing/RawInputFilter.h"

#include <opencv2/imgproc.hpp>

#include <string>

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
        // The forwarders point at this object, so they are detached before it goes. Moving the
        // pointer out leaves m_CpuFilter empty while the inner filter is destroyed, so a call that
        // comes back here from that destruction takes the empty branch and does not touch a
        // half-destroyed filter.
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

// Never returns: ConvertPlanar relies on the throw to stop before it reads a short or missing
// plane. The flag limits the log line only; each refused frame still throws.
void RawInputFilter::Refuse(const char* layout, const char* reason)
{
    std::string message = "RawInputFilter: a ";
    message += layout;
    message += " camera frame is not shown: ";
    message += reason;
    // Once until a frame is shown again: a camera keeps sending its layout.
    if (!m_SaidRefused)
        m_Context.log.LogError(message);
    m_SaidRefused = true;
    throw NotSupportedError(message);
}

// Checks the planes, picks an output image and converts into it. Rows are read as tightly packed,
// width bytes per luma row. For 640x480 the Y plane needs 307200 bytes, an interleaved UV plane
// 153600, and separate U and V planes 76800 each.
CameraImagePtr RawInputFilter::ConvertPlanar(const CameraImage& image, ImageFormat format)
{
    const char* layout = FormatName(format);
    const ImagePlaneView y = image.GetPlane(0);
    const int32_t width = y.width, height = y.height;
    // Chroma has half the resolution in both directions, so an odd width or height would leave a
    // pixel without its own sample.
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
        Refuse(layout, "its size is not even in both directions");
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (y.data == nullptr || y.size < luma)
        Refuse(layout, "its Y plane is missing or short");

    // A use count of 1 means that only m_Converted holds the image, so its pixels may be
    // overwritten. A higher count means a listener still keeps an earlier frame.
    std::shared_ptr<OwnedImage>* slot = nullptr;
    for (std::shared_ptr<OwnedImage>& converted : m_Converted)
        if (!converted || converted.use_count() == 1)
        {
            slot = &converted;
            break;
        }
    if (slot == nullptr)
        slot = &m_Converted[0]; // both still held downstream: a new one
    const ImagePlaneView kept = *slot ? (*slot)->GetPlane0() : ImagePlaneView{};
    // The count is tested again for the case where both images are held: slot 0 then gets a new
    // image, and whoever holds the old one keeps it alive and unchanged. A changed frame size also
    // ends here.
    if (!*slot || slot->use_count() != 1 || kept.width != width || kept.height != height)
        *slot = std::make_shared<OwnedImage>(width, height, ImageFormat::BGRA);
    // This Mat wraps the image's own bytes. Its size and type already match the conversion's
    // output, so OpenCV writes straight into the image and does not allocate a buffer of its own.
    cv::Mat bgra(height, width, CV_8UC4, (*slot)->Bytes().data());

    if (format == ImageFormat::YUV2)
    {
        const ImagePlaneView uv = image.GetPlane(1);
        if (uv.data == nullptr || uv.size < luma / 2)
            Refuse(layout, "its UV plane is missing or short");
        const cv::Mat yPlane(height, width, CV_8UC1, const_cast<uint8_t*>(y.data));
        const cv::Mat uvPlane(height / 2, width / 2, CV_8UC2, const_cast<uint8_t*>(uv.data));
        cv::cvtColorTwoPlane(yPlane, uvPlane, bgra, cv::COLOR_YUV2BGRA_NV12);
    }
    else
    {
        const ImagePlaneView u = image.GetPlane(1);
        const ImagePlaneView v = image.GetPlane(2);
        const size_t chroma = luma / 4;
        if (u.data == nullptr || v.data == nullptr || u.size < chroma || v.size < chroma)
            Refuse(layout, "its U or V plane is missing or short");
        // OpenCV reads I420 as one block; planes that do not follow each
        // other are gathered into one first.
        const uint8_t* block = y.data;
        if (u.data != y.data + luma || v.data != u.data + chroma)
        {
            m_Staging.resize(luma + 2 * chroma);
            std::copy_n(y.data, luma, m_Staging.begin());
            std::copy_n(u.data, chroma, m_Staging.begin() + static_cast<std::ptrdiff_t>(luma));
            std::copy_n(v.data, chroma, m_Staging.begin() + static_cast<std::ptrdiff_t>(luma + chroma));
            block = m_Staging.data();
        }
        // OpenCV takes I420 as a one-channel picture one and a half times as high: 640x480 becomes
        // 720 rows of 640 bytes, 460800 in all, which is 307200 + 2 * 76800.
        const cv::Mat source(height + height / 2, width, CV_8UC1, const_cast<uint8_t*>(block));
        cv::cvtColor(source, bgra, cv::COLOR_YUV2BGRA_I420);
    }
    m_SaidRefused = false;
    // The returned copy raises the use count, which keeps this slot from being reused until the
    // last holder lets go.
    return *slot;
}

void RawInputFilter::SetInputImage(CameraImagePtr image)
{
    if (image != nullptr)
    {
        if (image->HasFormat(ImageFormat::YUV2))
            image = ConvertPlanar(*image, ImageFormat::YUV2);
        else if (image->HasFormat(ImageFormat::YUV))
            image = ConvertPlanar(*image, ImageFormat::YUV);
        else
            m_SaidRefused = false;
    }
    // A frame that was refused has thrown before this point, so listeners never receive it.
    m_InternalCPUInputPrepared.Raise(this, CPUFilterEventArgs(std::move(image), false));
}

void RawInputFilter::AttachListener(const CPUOutputPreparedEventHandler& handler)
{
    if (!m_CpuFilter)
    {
        m_InternalCPUInputPrepared.Add(handler);
        return;
    }
    // Tested before the handler is added: only the first listener attaches the forwarder.
    // Attaching it for the second as well would deliver each image twice.
    if (!HasCPUListerners())
        m_CpuFilter->AttachListener(CPUForwarder());
    m_OnCPUOutputPrepared.Add(handler);
}

void RawInputFilter::AttachListener(const GPUOutputPreparedEventHandler& handler)
{
    // Unlike a CPU handler, a GPU handler that arrives while the inner filter is being built is
    // not kept.
    if (!m_CpuFilter)
        return;
    if (!HasGPUListerners())
        m_CpuFilter->AttachListener(GPUForwarder());
    m_OnGPUOutputPrepared.Add(handler);
}

void RawInputFilter::DetachListener(const CPUOutputPreparedEventHandler& handler)
{
    // Removed first, so that the test below sees whether this was the last listener; the forwarder
    // is detached only then.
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
    // The inner filter stays in m_CpuFilter after deletion, so this flag, not the pointer, stops a
    // second Delete from reaching it.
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
    // The inner filter's constructor may ask for this depth before m_CpuFilter is assigned; the
    // answer is then the camera's own depth.
    return m_CpuFilter ? m_CpuFilter->GetDepth() : OwnCameraDepth();
}

RenderPassInputManager* RawInputFilter::FindInputManager()
{
    return m_CpuFilter ? m_CpuFilter->FindInputManager() : nullptr;
}
} // namespace tavrin::compositing
