/*
 * Turns the end of a camera's rendering into output events for the filters downstream.
 * OnPostRender picks out the filter's own camera and leads to OnFilterProcessed, which first reads
 * pixels back for CPU listeners, if they are wanted, and then hands the target texture to GPU
 * listeners. In the other direction, the inputs' GPU events arrive through OnGPUInputThunk, and
 * SingleInputGPUFilter binds their parameter to the render pass. The constructor subscribes to the
 * inputs and the camera callback; Unhook takes this back for Delete, the destructor and a failed
 * construction.
 */
#include "MakeupScripts/Compositing/GPUFilter.h"

#include "MakeupScripts/Compositing/CompositingNames.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tavrin::compositing
{
namespace
{
// The whole text must be one number: "2.5" passes, while "2.5px", "+2.5", " 2.5" and empty text
// are refused. from_chars ignores the locale, so the decimal separator is always a point.
bool ParseFloat(const std::string& text, float& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

bool ParseInt(const std::string& text, int32_t& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes no leading plus, so it is stepped over: "+7" gives 7. A lone "+" leaves
    // nothing to parse and is refused, as is a number beyond 32 bits.
    if (begin != end && *begin == '+')
        ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end && begin != end;
}
} // namespace

GPUFilter::GPUFilter(CompositingContext& context, GameObject* cameraObject, GameObject* renderableObject,
                     std::vector<FilterPtr> inputs, const FilterMasks* masks,
                     std::span<const FilterParameterTemplate> parameters)
    : Filter(context, cameraObject, std::move(inputs)), m_RenderableObject(renderableObject)
{
    // The base constructor has already stored the inputs, so only the listeners are added;
    // AttachInput would store each input a second time.
    AttachToInput(m_Inputs);
    m_Context.callbacks.OnPostRender().Add(CameraCallbacks::Callback::Bind<&GPUFilter::OnPostRender>(this));
    try
    {
        Configure(masks, parameters);
    }
    catch (...)
    {
        // No destructor runs for a half-made filter: take its subscriptions
        // back before the error leaves.
        Unhook();
        throw;
    }
}

void GPUFilter::Configure(const FilterMasks* masks, std::span<const FilterParameterTemplate> parameters)
{
    GameObject* cameraObject = m_GameObject;
    GameObject* renderableObject = m_RenderableObject;
    // Made even without a camera, because SetTarget, GetTarget and OnPostRender use it without a
    // null test.
    m_CameraParameter = std::make_shared<CameraParameter>(cameraObject ? cameraObject->GetCamera() : nullptr);
    if (renderableObject)
        m_InputManager = std::make_unique<RenderPassInputManager>(m_Context.callbacks, *renderableObject);

    for (const FilterParameterTemplate& parameter : parameters)
    {
        if (parameter.type == names::kFloatParameterType)
        {
            float value = 0.0f;
            // A value that does not parse is left out, and the parameters after it are still
            // handled.
            if (ParseFloat(parameter.value, value))
                SetParamater(parameter.name, std::make_shared<FloatParameter>(value));
        }
        else if (parameter.type == names::kIntParameterType)
        {
            int32_t value = 0;
            if (ParseInt(parameter.value, value))
                SetParamater(parameter.name, std::make_shared<IntParameter>(value));
        }
        else if (parameter.type == names::kMaskParameterType)
        {
            FilterPtr pass;
            if (masks)
            {
                // The area mask is the fallback for a name the masks lack, and it must exist even
                // when the named mask does. With no masks at all the parameter carries a null
                // pass.
                auto area = masks->find(names::kAreaMask);
                if (area == masks->end())
                    throw std::out_of_range("The masks have no area mask");
                pass = area->second;
                if (auto named = masks->find(parameter.value); named != masks->end())
                    pass = named->second;
            }
            SetParamater(parameter.name, std::make_shared<RenderPassParameter>(std::move(pass)));
        }
    }
}

GPUFilter::~GPUFilter()
{
    Unhook();
}

GPUOutputPreparedEventHandler GPUFilter::InputHandler()
{
    // Built afresh on each call: the same object and function make an equal pair, which is how
    // detaching finds what was attached.
    return GPUOutputPreparedEventHandler{this, &GPUFilter::OnGPUInputThunk};
}

void GPUFilter::OnGPUInputThunk(void* self, IFilter* sender, const GPUFilterEventArgs& args)
{
    static_cast<GPUFilter*>(self)->OnGPUInputPreparedHandler(sender, args);
}

void GPUFilter::AttachToInput(std::span<const FilterPtr> filters)
{
    for (const FilterPtr& filter : filters)
        if (filter)
            filter->AttachListener(InputHandler());
}

void GPUFilter::DetachFromInput(std::span<const FilterPtr> filters)
{
    for (const FilterPtr& filter : filters)
        if (filter)
            filter->DetachListener(InputHandler());
}

void GPUFilter::AttachInput(std::span<const FilterPtr> filters)
{
    // The base stores the inputs and updates the depth; the second step subscribes to their GPU
    // output. Null entries are stored but get no listener.
    Filter::AttachInput(filters);
    AttachToInput(filters);
}

void GPUFilter::DetachInput(std::span<const FilterPtr> filters)
{
    Filter::DetachInput(filters);
    DetachFromInput(filters);
}

void GPUFilter::Unhook()
{
    m_Context.callbacks.OnPostRender().Remove(CameraCallbacks::Callback::Bind<&GPUFilter::OnPostRender>(this));
    // After Delete the inputs' listeners are already gone, so the destructor's call skips them.
    if (!m_Deleted)
        DetachFromInput(m_Inputs);
}

void GPUFilter::Delete()
{
    if (m_Deleted)
        return;
    // Unhook must run before the flag is set, since it leaves the inputs alone once m_Deleted is
    // true. The planes are removed while m_GameObject still names their object.
    Unhook();
    m_Deleted = true;
    if (m_GameObject)
        m_Context.objects.RemovePlanes(m_GameObject);
    m_InputManager.reset();
    m_GameObject = nullptr;
    m_RenderableObject = nullptr;
}

void GPUFilter::SetTarget(std::shared_ptr<RenderTexture> target)
{
    if (!m_Deleted)
        m_CameraParameter->SetTarget(std::move(target));
}

std::shared_ptr<RenderTexture> GPUFilter::GetTarget() const
{
    return m_Deleted ? nullptr : m_CameraParameter->GetTarget();
}

MeshRenderer* GPUFilter::GetRenderer()
{
    return m_RenderableObject ? m_RenderableObject->GetRenderer() : nullptr;
}

void GPUFilter::OnPostRender(Camera* camera)
{
    // The callback list belongs to the shared context, so other cameras' renders are turned away
    // here. The null test keeps a filter without a camera from matching a null argument.
    if (!m_Deleted && camera != nullptr && camera == m_CameraParameter->Get())
        OnFilterProcessed();
}

void GPUFilter::AddReadBackDemand(ReadBackDemand& demand)
{
    // Each demand is listed once, because PictureWanted compares the list's length with the number
    // of CPU listeners. The pointers own nothing, so a demand must be removed before it is
    // destroyed.
    if (std::find(m_Demands.begin(), m_Demands.end(), &demand) == m_Demands.end())
        m_Demands.push_back(&demand);
}

void GPUFilter::RemoveReadBackDemand(ReadBackDemand& demand)
{
    m_Demands.erase(std::remove(m_Demands.begin(), m_Demands.end(), &demand), m_Demands.end());
}

// Returns whether a picture is needed and sets read to the smallest rectangle covering the wanted
// parts. In a 100 by 80 picture, {10, 20, 30, 10} spans x 10 to 40 and y 20 to 30, and {-5, 25,
// 20, 100} is clipped to x 0 to 15 and y 25 to 80, so read becomes {0, 20, 40, 60}. The result can
// be true with an empty rectangle.
bool GPUFilter::PictureWanted(int32_t width, int32_t height, PictureRect& read)
{
    read = PictureRect{0, 0, width, height};
    // A listener without a demand always reads the whole picture.
    if (size_t(CPUListernersCount()) > m_Demands.size())
        return true;
    bool wanted = false;
    bool whole = false;
    int32_t left = width, top = height, right = 0, bottom = 0;
    for (ReadBackDemand* demand : m_Demands)
    {
        if (!demand->WantsPicture())
            continue;
        wanted = true;
        const std::optional<PictureRect> rect = demand->RectRead(width, height);
        if (!rect)
        {
            whole = true;
            continue;
        }
        // Clipped in 64 bits: a demand's rect may be anything.
        const int64_t x0 = std::clamp<int64_t>(rect->x, 0, width);
        const int64_t y0 = std::clamp<int64_t>(rect->y, 0, height);
        const int64_t x1 = std::clamp<int64_t>(int64_t(rect->x) + std::max(rect->width, 0), 0, width);
        const int64_t y1 = std::clamp<int64_t>(int64_t(rect->y) + std::max(rect->height, 0), 0, height);
        // An empty part must stay out of the union, or its edges would stretch the rectangle for
        // no pixels.
        if (x1 <= x0 || y1 <= y0)
            continue;
        left = std::min(left, int32_t(x0));
        top = std::min(top, int32_t(y0));
        right = std::max(right, int32_t(x1));
        bottom = std::max(bottom, int32_t(y1));
    }
    if (!whole)
        read = right > left ? PictureRect{left, top, right - left, bottom - top} : PictureRect{0, 0, 0, 0};
    return wanted;
}

// The pixels come from the active target, and the argument supplies only the size, so it must be
// the target active at the time of the call.
void GPUFilter::ReadBack(const RenderTexture& target, const PictureRect& read)
{
    const int32_t width = target.GetWidth();
    const int32_t height = target.GetHeight();
    if (width <= 0 || height <= 0)
        return;
    // A picture a listener still holds stays as it was: the next one goes
    // into a new image.
    if (!m_OutputImage || m_OutputImage.use_count() != 1 || m_OutputImage->GetFormat() != ImageFormat::RGBA ||
        m_OutputImage->GetPlane0().width != width || m_OutputImage->GetPlane0().height != height)
        m_OutputImage = std::make_shared<OwnedImage>(width, height, ImageFormat::RGBA);
    // An empty rectangle skips the read but still raises the event. Otherwise only the pixels
    // inside the rectangle are written, and a failed read raises no event.
    if (read.width > 0 && read.height > 0)
    {
        // The target holds its picture upright with its bottom row first;
        // the image runs top row first like a camera frame, so CPU
        // listeners see both the same way. The engine turns the rows over
        // as it reads them into the image's own rows: one copy.
        const ImagePlaneView plane = m_OutputImage->GetPlane0();
        const size_t rowBytes = size_t(plane.width) * size_t(plane.bytesPerPixel);
        // For {0, 20, 40, 60} in a 100 by 80 picture with 4 bytes a pixel, rowBytes is 400 and the
        // first byte is 20 * 400 + 0 = 8000. Counted from the bottom, the read starts at row 80 -
        // (20 + 60) = 0.
        const std::span<uint8_t> destination =
            std::span<uint8_t>(m_OutputImage->Bytes()).subspan(size_t(read.y) * rowBytes + size_t(read.x) * size_t(plane.bytesPerPixel));
        if (!m_Context.graphics.ReadActiveTargetTopFirst(read.x, height - (read.y + read.height), read.width, read.height, destination,
                                                        rowBytes))
            return;
    }
    RaiseCPUOutputPrepared(CPUFilterEventArgs(m_OutputImage, true));
}

void GPUFilter::OnFilterProcessed()
{
    // This local pointer keeps the target alive while listeners run, even if one of them calls
    // SetTarget.
    std::shared_ptr<RenderTexture> target = m_CameraParameter->GetTarget();
    if (HasCPUListerners() && target)
    {
        PictureRect read;
        // When no picture is wanted there is no CPU event, so the demands are told of the skip
        // instead. Going by index avoids iterators that a change to the list during PictureSkipped
        // would invalidate.
        if (PictureWanted(target->GetWidth(), target->GetHeight(), read))
            ReadBack(*target, read);
        else
            for (size_t i = 0; i < m_Demands.size(); ++i)
                m_Demands[i]->PictureSkipped();
    }
    // Tested after the CPU event, whose listeners may have changed the GPU list. Without a target
    // the event is still raised, with a parameter made from a null texture.
    if (HasGPUListerners())
        RaiseGPUOutputPrepared(GPUFilterEventArgs(std::make_shared<TextureParameter>(std::move(target)), true));
}

// The input is copied for the base before it is moved into m_InputFilter, because bases are
// initialised ahead of members.
SingleInputGPUFilter::SingleInputGPUFilter(CompositingContext& context, GameObject* cameraObject,
                                           GameObject* renderableObject, FilterPtr input, const FilterMasks* masks,
                                           std::span<const FilterParameterTemplate> parameters)
    : GPUFilter(context, cameraObject, renderableObject, std::vector<FilterPtr>{input}, masks, parameters),
      m_InputFilter(std::move(input))
{
    // Binds the input at once instead of waiting for its first event. The qualified name calls
    // this class's handler directly, without virtual dispatch.
    if (m_InputFilter)
        SingleInputGPUFilter::OnGPUInputPreparedHandler(
            m_InputFilter.get(), GPUFilterEventArgs(std::make_shared<RenderPassParameter>(m_InputFilter), true));
}

void SingleInputGPUFilter::OnGPUInputPreparedHandler(IFilter* /*sender*/, const GPUFilterEventArgs& args)
{
    // Mode 1 fits a cropped picture, mode 0 the uncropped camera image.
    if (m_GameObject)
        m_Context.objects.SetPlaneMode(m_GameObject, args.IsCropped() ? 1 : 0);
    if (RenderPassInputManager* manager = FindInputManager())
    {
        manager->AddParameter(NamedParameter(std::string(names::kMainTextureProperty), args.Parameter()));
        manager->AddParameter(NamedParameter(std::string(names::kInputTextureProperty), args.Parameter()));
    }
}

void SingleInputGPUFilter::Connect(FilterPtr input)
{
    if (m_InputFilter)
    {
        // The local array gives DetachInput a span that does not view m_Inputs, which it edits.
        const FilterPtr old[] = {m_InputFilter};
        DetachInput(old);
    }
    m_InputFilter = input;
    // A null input leaves the filter disconnected, with the parameters bound last still in place.
    if (!input)
        return;
    const FilterPtr added[] = {input};
    AttachInput(added);
    // Attaching only brings later events, so the new input is bound here as a render pass. Its
    // next GPU event replaces both parameters with the one it carries.
    OnGPUInputPreparedHandler(input.get(), GPUFilterEventArgs(std::make_shared<RenderPassParameter>(input), true));
}
} // namespace tavrin::compositing
