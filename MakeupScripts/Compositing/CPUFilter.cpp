#include "MakeupScripts/Compositing/CPUFilter.h"

#include "MakeupScripts/Compositing/CameraCallbacks.h"
#include "MakeupScripts/Compositing/CompositingContext.h"
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/CompositingScene.h"
#include "MakeupScripts/Compositing/PassElision.h"
#include "MakeupScripts/Compositing/TextureFormatConverter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include <stdexcept>

namespace tavrin::compositing
{
CPUFilter::CPUFilter(CompositingContext& context, GameObject* cameraObject,
                     std::unique_ptr<IFilterProcessor> processor, std::vector<FilterPtr> inputs,
                     const FilterMasks* masks, std::span<const FilterParameterTemplate> parameters)
    : Filter(context, cameraObject, std::move(inputs)), m_Processor(std::move(processor))
{
    std::shared_ptr<Material> copy = m_Context.resources.LoadMaterial(names::kCopyMaterial);
    GameObject* upload = m_Context.objects.GetFilterCamera(names::kUploadCamera, names::kCopyFilter,
                                                           names::kFilterLayer);
    if (upload == nullptr)
        throw std::runtime_error("No upload camera: the copy filter has no reference camera");
    upload->SetParent(cameraObject);
    GameObject* plane = m_Context.objects.InitializePlaneObject(upload, m_Context.objects.GetRenderTag(upload),
                                                                names::kFilterLayer);
    if (plane != nullptr)
        if (MeshRenderer* renderer = plane->GetRenderer())
            renderer->SetMaterial(std::move(copy));
    // The inner filter subscribes to the uploads through this filter's GPU
    // AttachListener while m_GpuFilter is still empty.
    try
    {
        m_GpuFilter = std::make_shared<SingleInputGPUFilter>(m_Context, upload, plane, NonOwning(this), masks, parameters);
    }
    catch (...)
    {
        // A template the inner filter refuses leaves no upload camera behind.
        m_Context.objects.RemovePlanes(upload);
        m_Context.objects.DeleteFilterCamera(upload);
        throw;
    }
    // The copy's plane covers the upload camera's whole view (its box when
    // bounded): nothing of a clear would be left to see.
    SkipPlaneClears(m_GpuFilter);
    AttachInputInternal(m_Inputs);
    m_Context.callbacks.OnPreRender().Add(PreRenderHandler());
}

CPUFilter::~CPUFilter()
{
    if (!m_Deleted)
    {
        DetachInputInternal(m_Inputs);
        m_Context.callbacks.OnPreRender().Remove(PreRenderHandler());
    }
    if (m_GpuFilter)
    {
        // The inner filter takes this filter as input: let it go while this
        // filter is still whole.
        m_GpuFilter->DetachListener(ForwardHandler());
        std::shared_ptr<GPUFilter> inner = std::move(m_GpuFilter);
        inner.reset();
    }
}

CPUOutputPreparedEventHandler CPUFilter::InputHandler()
{
    return CPUOutputPreparedEvent::Bind<&CPUFilter::ProcessCPUInputFromParent>(this);
}

GPUOutputPreparedEventHandler CPUFilter::ForwardHandler()
{
    return GPUOutputPreparedEvent::Bind<&CPUFilter::OnInternalGPUOutputPreparedHandler>(this);
}

CameraCallbacks::Callback::Handler CPUFilter::PreRenderHandler()
{
    return CameraCallbacks::Callback::Bind<&CPUFilter::OnPreRender>(this);
}

void CPUFilter::OnPreRender(Camera* camera)
{
    if (!IsUploadPending() || camera == nullptr || !m_GpuFilter)
        return;
    const std::shared_ptr<CameraParameter>& upload = m_GpuFilter->GetCamera();
    if (upload == nullptr || upload->Get() != camera)
        return;
    GameObject* object = m_GpuFilter->GetGameObject();
    SceneCamera* scene = !m_CopyBox.empty() && object != nullptr && AsSceneObject(object)->IsAlive()
                             ? AsSceneObject(object)->GetSceneCamera()
                             : nullptr;
    if (scene == nullptr)
    {
        // A copy of the whole target reads the whole texture.
        UploadForReaders();
        return;
    }
    // The bounded copy reads the texture inside the box it is about to
    // draw (its target's fractions, bottom up, over the texture's rows,
    // top first, and its columns), and a filtered read of its edge pixels
    // reaches a target pixel's texels and the next one: two texels a side
    // cover a target of half the texture's size or more.
    const Vector4 box = scene->GetNextDrawnBox();
    if (!(box.x < box.z) || !(box.y < box.w))
        return;
    constexpr int32_t kFilteredReadTexels = 2;
    UploadViewRect(box, kFilteredReadTexels);
}

void CPUFilter::UploadViewRect(const Vector4& box, int32_t margin)
{
    const double width = m_Texture ? m_Texture->GetWidth() : 0;
    const double height = m_Texture ? m_Texture->GetHeight() : 0;
    // Clamped before the cast: a fraction far outside [0, 1] stays a texel.
    const auto texel = [margin](double at, double size, bool end) {
        const double edge = end ? std::ceil(at * size) + margin : std::floor(at * size) - margin;
        return static_cast<int32_t>(std::clamp(edge, 0.0, size));
    };
    UploadRect(texel(box.x, width, false), texel(box.z, width, true), texel(1.0 - double(box.w), height, false),
               texel(1.0 - double(box.y), height, true));
}

void CPUFilter::SetUploadOnDemand(bool onDemand)
{
    m_UploadOnDemand = onDemand;
    // The image's bytes are the tracker's, valid through the frame after
    // the one that brought them: a round that lasts longer is uploaded
    // whole while they are, and its bytes are let go (nobody lends them).
    const bool earlier = m_FramesSinceImage > 0;
    m_FramesSinceImage = std::min(m_FramesSinceImage + 1, 2);
    // A reader not known to ask for it gets this round's image before
    // anything renders.
    if (!onDemand || earlier)
        UploadForReaders();
    if (earlier)
        m_UploadedBytes = {};
}

void CPUFilter::DropUploadDemand()
{
    m_UploadOnDemand = false;
    m_UploadedBytes = {};
}

bool CPUFilter::IsUploadPending() const
{
    return !m_UploadedBytes.empty() && m_Texture &&
           (m_RowsFirst != 0 || m_RowsEnd != m_Texture->GetHeight() || m_ColumnsFirst != 0 || m_ColumnsEnd != m_Texture->GetWidth());
}

void CPUFilter::UploadForReaders()
{
    if (m_Texture)
        UploadRows(0, m_Texture->GetHeight());
}

void CPUFilter::UploadRows(int32_t first, int32_t end)
{
    if (m_Texture)
        UploadRect(0, m_Texture->GetWidth(), first, end);
}

void CPUFilter::UploadRect(int32_t left, int32_t right, int32_t first, int32_t end)
{
    if (!IsUploadPending())
        return;
    const int32_t width = m_Texture->GetWidth(), height = m_Texture->GetHeight();
    first = std::clamp(first, 0, height);
    end = std::clamp(end, first, height);
    left = std::clamp(left, 0, width);
    right = std::clamp(right, left, width);
    const bool held = m_RowsFirst < m_RowsEnd && m_ColumnsFirst < m_ColumnsEnd;
    if (first == end || left == right ||
        (held && first >= m_RowsFirst && end <= m_RowsEnd && left >= m_ColumnsFirst && right <= m_ColumnsEnd))
        return;
    // One rectangle a round: what lies between the one held and the one
    // asked for goes too, so the texture always holds the smallest
    // rectangle around every ask.
    const int32_t top = held ? std::min(first, m_RowsFirst) : first;
    const int32_t bottom = held ? std::max(end, m_RowsEnd) : end;
    const int32_t from = held ? std::min(left, m_ColumnsFirst) : left;
    const int32_t to = held ? std::max(right, m_ColumnsEnd) : right;
    const int32_t heldFirst = m_RowsFirst, heldEnd = m_RowsEnd, heldLeft = m_ColumnsFirst, heldRight = m_ColumnsEnd;
    // Taken as held first: a texture that refuses the bytes is not asked
    // again by every reader of the round, and the error is the round's.
    m_RowsFirst = top;
    m_RowsEnd = bottom;
    m_ColumnsFirst = from;
    m_ColumnsEnd = to;
    // Whether the held rows are whole once this ask is sent: a texture
    // that takes no rectangle sends its rows whole, and a later ask for
    // those rows' other columns must not send them again. Only an ask
    // whose every part went as whole rows, over rows held whole or none,
    // leaves one rectangle of whole rows; otherwise the rectangle is all
    // that is known to be held.
    bool wholeRows = !held || (heldLeft == 0 && heldRight == width);
    const auto load = [&](int32_t l, int32_t r, int32_t a, int32_t b) {
        if (a >= b || l >= r)
            return;
        const uint8_t* bytes = m_UploadedBytes.data();
        const size_t size = m_UploadedBytes.size();
        const bool rows = l == 0 && r == width;
        UploadSent sent = UploadSent::kNothing;
        if (!rows)
            sent = m_Texture->LoadAndApplyRect(bytes, size, l, a, r - l, b - a);
        else if (a == 0 && b == height ? m_Texture->LoadAndApply(bytes, size) : m_Texture->LoadAndApplyRows(bytes, size, a, b - a))
            sent = UploadSent::kRows;
        if (sent == UploadSent::kNothing)
            throw std::runtime_error("The camera image plane does not fill its upload texture");
        wholeRows = wholeRows && sent == UploadSent::kRows;
    };
    if (!held)
        load(from, to, top, bottom);
    else
    {
        // Above and below the held rectangle the new one's whole width,
        // beside it its rows.
        load(from, to, top, heldFirst);
        load(from, to, heldEnd, bottom);
        load(from, heldLeft, heldFirst, heldEnd);
        load(heldRight, to, heldFirst, heldEnd);
    }
    if (wholeRows)
    {
        m_ColumnsFirst = 0;
        m_ColumnsEnd = width;
    }
}

void CPUFilter::AttachInputInternal(std::span<const FilterPtr> filters)
{
    for (const FilterPtr& filter : filters)
        if (filter)
            filter->AttachListener(InputHandler());
}

void CPUFilter::DetachInputInternal(std::span<const FilterPtr> filters)
{
    for (const FilterPtr& filter : filters)
        if (filter)
            filter->DetachListener(InputHandler());
}

void CPUFilter::AttachInput(std::span<const FilterPtr> filters)
{
    Filter::AttachInput(filters);
    AttachInputInternal(filters);
}

void CPUFilter::DetachInput(std::span<const FilterPtr> filters)
{
    Filter::DetachInput(filters);
    DetachInputInternal(filters);
}

void CPUFilter::SetUploadCameraEnabled(bool enabled)
{
    GameObject* upload = m_GpuFilter ? m_GpuFilter->GetGameObject() : nullptr;
    if (Camera* camera = upload ? upload->GetCamera() : nullptr)
        camera->SetEnabled(enabled && m_CopyWanted);
}

void CPUFilter::SetCopyWanted(bool wanted)
{
    if (wanted == m_CopyWanted)
        return;
    m_CopyWanted = wanted;
    if (HasGPUListerners() && m_GpuFilter)
        SetUploadCameraEnabled(true);
}

void CPUFilter::BoundCopyTo(SceneRenderer* renderer, SceneCamera* projector, int32_t margin)
{
    const BoundedDrawingPart part{renderer, projector, margin};
    BoundCopyTo(renderer != nullptr ? std::span<const BoundedDrawingPart>(&part, 1) : std::span<const BoundedDrawingPart>());
}

void CPUFilter::BoundCopyTo(std::span<const BoundedDrawingPart> parts)
{
    // A part without a renderer is a reader whose box is not known: whole.
    if (std::any_of(parts.begin(), parts.end(), [](const BoundedDrawingPart& part) { return part.renderer == nullptr; }))
        parts = {};
    if (std::equal(parts.begin(), parts.end(), m_CopyBox.begin(), m_CopyBox.end()))
        return;
    GameObject* upload = m_GpuFilter ? m_GpuFilter->GetGameObject() : nullptr;
    SceneCamera* camera = upload != nullptr && AsSceneObject(upload)->IsAlive() ? AsSceneObject(upload)->GetSceneCamera() : nullptr;
    if (camera == nullptr)
        return;
    if (parts.size() == 1)
        camera->SetBoundedDrawing(parts.front().renderer, parts.front().projector, parts.front().margin);
    else if (parts.empty())
        camera->SetBoundedDrawing(nullptr, nullptr, 0);
    else
        camera->SetBoundedDrawingUnion(parts);
    // Kept in place: the chain's parts come back every frame.
    m_CopyBox.assign(parts.begin(), parts.end());
}

void CPUFilter::AttachListener(const GPUOutputPreparedEventHandler& handler)
{
    if (!m_GpuFilter)
    {
        m_InternalGPUInputPrepared.Add(handler);
        return;
    }
    if (!HasGPUListerners())
    {
        m_GpuFilter->AttachListener(ForwardHandler());
        SetUploadCameraEnabled(true);
    }
    m_OnGPUOutputPrepared.Add(handler);
}

void CPUFilter::DetachListener(const GPUOutputPreparedEventHandler& handler)
{
    m_OnGPUOutputPrepared.Remove(handler);
    if (HasGPUListerners() || !m_GpuFilter)
        return;
    m_GpuFilter->DetachListener(ForwardHandler());
    SetUploadCameraEnabled(false);
}

void CPUFilter::OnInternalGPUOutputPreparedHandler(IFilter* /*sender*/, const GPUFilterEventArgs& args)
{
    if (HasGPUListerners())
        RaiseGPUOutputPrepared(args);
}

void CPUFilter::ProcessCPUInputFromParent(IFilter* /*sender*/, const CPUFilterEventArgs& args)
{
    OnCPUInputPreparedHandler(args);
    ++m_InvocationCount;
    if (args.IsCropped())
        m_IsCropped = true;
    if (m_InvocationCount >= static_cast<int32_t>(m_Inputs.size()))
    {
        // Reset before processing: a round whose processing throws must not
        // leave the count at the round's end, or no later round would ever
        // process again.
        m_InvocationCount = 0;
        Process();
    }
}

void CPUFilter::Process()
{
    // A round that fails uploads nothing: no earlier bytes stand for it.
    m_UploadedBytes = {};
    m_RowsFirst = m_RowsEnd = 0;
    m_ColumnsFirst = m_ColumnsEnd = 0;
    m_FramesSinceImage = 0;
    m_Processor->Process();
    m_OutputImage = m_Processor->Input();
    if (!m_OutputImage)
        return;

    if (HasGPUListerners())
    {
        const ImagePlaneView plane = m_OutputImage->GetPlane0();
        const TextureFormatChoice format = TextureFormatConverter::Choose(*m_OutputImage);
        const uint8_t* bytes = plane.data;
        size_t size = plane.size;
        const int32_t textureFormat = InScreenOrder(plane, format.textureFormat, bytes, size);
        bool made = false;
        if (!m_Texture || m_Texture->GetWidth() != plane.width || m_Texture->GetHeight() != plane.height ||
            m_Texture->GetFormat() != textureFormat)
        {
            // Only the GPU reads it: the factory may keep no CPU copy, and
            // the plane then goes to the GPU with the one copy of the upload.
            m_Texture = m_Context.graphics.CreateUploadTexture2D(plane.width, plane.height, textureFormat);
            if (!m_Texture)
                throw std::runtime_error("The upload texture could not be created");
            made = true;
        }
        // Refused here, not at the first reader: a short plane is this
        // round's bad input, and no reader renders from a stale texture. A
        // plane that names no pixel size is left to the texture, at once.
        const size_t whole = static_cast<size_t>(std::max(plane.width, 0)) * static_cast<size_t>(std::max(plane.height, 0)) *
                             static_cast<size_t>(std::max(plane.bytesPerPixel, 0));
        if (whole > 0 && (bytes == nullptr || size < whole))
            throw std::runtime_error("The camera image plane does not fill its upload texture");
        m_UploadedBytes = std::span<const uint8_t>(bytes, size);
        // A new texture is filled at once: its first fill is the one that
        // drops its CPU copy, after which it takes bytes straight to the
        // GPU from whoever holds them (also a screen camera refilling it
        // from the bytes it was lent).
        if (made || !m_UploadOnDemand || whole == 0)
            UploadForReaders();

        if (m_UploadSwapsRedBlue != format.swapRedBlue)
        {
            m_UploadSwapsRedBlue = format.swapRedBlue;
            m_GpuFilter->SetParamater(names::kSwapRedBlueProperty,
                                      std::make_shared<FloatParameter>(format.swapRedBlue ? 1.0f : 0.0f));
        }
        if (!m_UploadParameter)
            m_UploadParameter = std::make_shared<TextureParameter>(m_Texture);
        else if (m_UploadParameter->Get() != m_Texture)
            m_UploadParameter = std::make_shared<TextureParameter>(m_Texture);
        m_InternalGPUInputPrepared.Raise(this, GPUFilterEventArgs(m_UploadParameter, m_IsCropped));
    }
    if (HasCPUListerners())
        RaiseCPUOutputPrepared(CPUFilterEventArgs(m_OutputImage, m_IsCropped));
}

int32_t CPUFilter::InScreenOrder(const ImagePlaneView& plane, int32_t textureFormat, const uint8_t*& bytes, size_t& size)
{
    if (textureFormat != kTextureRGBA32 && textureFormat != kTextureBGRA32)
        return textureFormat;
    const int32_t screen = m_Context.graphics.ScreenCopyFormat(plane.width, plane.height);
    if ((screen != kTextureRGBA32 && screen != kTextureBGRA32) || screen == textureFormat)
        return textureFormat;
    // A plane short of its picture goes up as it is, to be refused there.
    const size_t whole = static_cast<size_t>(plane.width) * static_cast<size_t>(plane.height) * 4;
    if (bytes == nullptr || plane.bytesPerPixel != 4 || whole == 0 || size < whole)
        return textureFormat;
    // Red and blue exchanged in one pass on the CPU, so that the upload and
    // the display's copy onto the screen stay memory copies (between
    // channel orders the copy would be a drawn conversion); every sampler
    // reads the same picture from either texture.
    m_Staging.resize(whole);
    const cv::Mat source(plane.height, plane.width, CV_8UC4, const_cast<uint8_t*>(bytes));
    cv::Mat converted(plane.height, plane.width, CV_8UC4, m_Staging.data());
    cv::cvtColor(source, converted, cv::COLOR_RGBA2BGRA);
    bytes = m_Staging.data();
    size = whole;
    return screen;
}

void CPUFilter::Delete()
{
    if (m_Deleted)
        return;
    m_Deleted = true;
    DetachInputInternal(m_Inputs);
    m_Context.callbacks.OnPreRender().Remove(PreRenderHandler());
    m_GpuFilter->Delete();
    if (m_GameObject)
    {
        m_Context.objects.RemovePlanes(m_GameObject);
        m_Context.objects.DeleteFilterCamera(m_GameObject);
    }
    m_GameObject = nullptr;
}

MeshRenderer* CPUFilter::GetRenderer()
{
    return m_GpuFilter ? m_GpuFilter->GetRenderer() : nullptr;
}

std::shared_ptr<RenderTexture> CPUFilter::GetTarget() const
{
    return m_GpuFilter ? m_GpuFilter->GetTarget() : nullptr;
}

void CPUFilter::SetTarget(std::shared_ptr<RenderTexture> target)
{
    if (m_GpuFilter)
        m_GpuFilter->SetTarget(std::move(target));
}

float CPUFilter::GetDepth() const
{
    return m_GpuFilter ? m_GpuFilter->GetDepth() : OwnCameraDepth();
}

void CPUFilter::OnDepthUpdated()
{
    // Keep the upload camera right after the filter's own camera when the
    // inputs change after construction.
    GameObject* upload = m_GpuFilter ? m_GpuFilter->GetGameObject() : nullptr;
    if (Camera* camera = upload ? upload->GetCamera() : nullptr)
        camera->SetDepth(OwnCameraDepth() + 1.0f);
}

RenderPassInputManager* CPUFilter::FindInputManager()
{
    return m_GpuFilter ? m_GpuFilter->FindInputManager() : nullptr;
}

SingleInputCPUFilter::SingleInputCPUFilter(CompositingContext& context, GameObject* cameraObject,
                                           std::unique_ptr<IFilterProcessor> processor, FilterPtr input,
                                           const FilterMasks* masks,
                                           std::span<const FilterParameterTemplate> parameters)
    : CPUFilter(context, cameraObject, std::move(processor), std::vector<FilterPtr>{input}, masks, parameters),
      m_InputFilter(std::move(input))
{
}

void SingleInputCPUFilter::OnCPUInputPreparedHandler(const CPUFilterEventArgs& args)
{
    m_Processor->Init(args.Image());
}

void SingleInputCPUFilter::Connect(FilterPtr input)
{
    if (!input)
        throw std::invalid_argument("input");
    const FilterPtr old[] = {m_InputFilter};
    CPUFilter::DetachInput(old);
    const FilterPtr added[] = {input};
    CPUFilter::AttachInput(added);
    m_InputFilter = std::move(input);
}
} // namespace tavrin::compositing
