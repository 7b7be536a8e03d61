#include "MakeupScripts/Compositing/BrightSpotsGPUFilter.h"

#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/TextureFormatConverter.h"

namespace tavrin::compositing
{
// The analysis keeps one tracker for its life; this one forwards to the
// tracker the lookup found for the frame (none: no face).
class BrightSpotsGPUFilter::CurrentLips final : public makeup::LipPointSource
{
public:
    explicit CurrentLips(LipPointsLookup& lookup) : m_Lookup(lookup) {}
    void Refresh() { m_Current = m_Lookup.Find(); }
    bool IsTrackOk() const override { return m_Current != nullptr && m_Current->IsTrackOk(); }
    void GetFeaturePoints2D(std::span<const makeup::FeaturePointAddress> addresses,
                            std::vector<float>& result) const override
    {
        result.clear();
        if (m_Current != nullptr)
            m_Current->GetFeaturePoints2D(addresses, result);
    }

private:
    LipPointsLookup& m_Lookup;
    const makeup::LipPointSource* m_Current = nullptr;
};

// The two levels as pass parameters. Each frame updates the parameter the
// pass already holds instead of adding a new one, so a frame allocates
// nothing; a parameter replaced from outside is added again.
class BrightSpotsGPUFilter::PassParameters final : public makeup::LipGlossParameterSink
{
public:
    explicit PassParameters(Filter& filter) : m_Filter(filter) {}
    void AddFloatParameter(std::string_view name, float value) override
    {
        std::shared_ptr<FloatParameter>& kept =
            name == makeup::lipgloss::kAverageParameter ? m_Average : m_Maximum;
        RenderPassInputManager* manager = m_Filter.FindInputManager();
        const NamedParameter* held = manager != nullptr ? manager->Find(name) : nullptr;
        if (kept && held != nullptr && held->GetParameter() == kept)
        {
            kept->Set(value);
            return;
        }
        kept = std::make_shared<FloatParameter>(value);
        m_Filter.SetParamater(name, kept);
    }

private:
    Filter& m_Filter;
    std::shared_ptr<FloatParameter> m_Average;
    std::shared_ptr<FloatParameter> m_Maximum;
};

namespace
{
// Plane 0 of a camera image as the analysis reads it.
class PlaneBytes final : public makeup::ImagePlane
{
public:
    explicit PlaneBytes(const ImagePlaneView& view) : m_View(view) {}
    int32_t GetWidth() const override { return m_View.width; }
    int32_t GetHeight() const override { return m_View.height; }
    float GetBytesPerPixel() const override { return float(m_View.bytesPerPixel); }
    size_t GetByteCount() const override { return m_View.data != nullptr ? m_View.size : 0; }
    uint8_t GetByte(size_t index) const override { return m_View.data[index]; }

private:
    ImagePlaneView m_View;
};
} // namespace

BrightSpotsGPUFilter::BrightSpotsGPUFilter(CompositingContext& context, GameObject* cameraObject,
                                           GameObject* renderableObject, FilterPtr input, const FilterMasks* masks,
                                           std::span<const FilterParameterTemplate> parameters,
                                           LipPointsLookup& lips, const ScreenFiller& filler)
    : SingleInputGPUFilter(context, cameraObject, renderableObject, input, masks, parameters), m_Filler(filler),
      m_Lips(std::make_unique<CurrentLips>(lips)), m_Parameters(std::make_unique<PassParameters>(*this)),
      m_Analysis(std::make_unique<makeup::LipGlossAnalysis>(*m_Lips, *m_Parameters))
{
    // The base attached the input without this class's CPU listener;
    // connecting again through the overrides adds it, once.
    Connect(std::move(input));
}

BrightSpotsGPUFilter::~BrightSpotsGPUFilter()
{
    if (!IsDeleted())
        DetachCPU(Inputs());
}

CPUOutputPreparedEventHandler BrightSpotsGPUFilter::CPUHandler()
{
    return CPUOutputPreparedEvent::Bind<&BrightSpotsGPUFilter::OnCPUInputPreparedHandler>(this);
}

void BrightSpotsGPUFilter::DetachCPU(std::span<const FilterPtr> filters)
{
    for (const FilterPtr& filter : filters)
        if (filter)
        {
            filter->DetachListener(CPUHandler());
            if (auto* gpu = dynamic_cast<GPUFilter*>(filter.get()))
                gpu->RemoveReadBackDemand(*this);
        }
}

void BrightSpotsGPUFilter::AttachInput(std::span<const FilterPtr> filters)
{
    GPUFilter::AttachInput(filters);
    for (const FilterPtr& filter : filters)
        if (filter)
        {
            filter->AttachListener(CPUHandler());
            if (auto* gpu = dynamic_cast<GPUFilter*>(filter.get()))
                gpu->AddReadBackDemand(*this);
        }
}

bool BrightSpotsGPUFilter::WantsPicture()
{
    // Without a tracked face the analysis reads no pixel.
    m_Lips->Refresh();
    return !IsDeleted() && m_Lips->IsTrackOk();
}

std::optional<makeup::ImageCrop> BrightSpotsGPUFilter::Framing(bool cropped) const
{
    // A rendered picture shows the fitted part of the camera image, not all
    // of it: the lips are measured where the fit put them.
    if (cropped)
        if (const std::optional<ImageRegion> part = m_Filler.VisibleImagePart())
            return makeup::ImageCrop{part->x, part->y, part->width, part->height};
    return std::nullopt;
}

std::optional<PictureRect> BrightSpotsGPUFilter::RectRead(int32_t width, int32_t height)
{
    // A read-back is always a rendered picture, so framed by the fit. The
    // lips were looked up for this render when it was asked whether it
    // wants one.
    const std::optional<makeup::PixelBox> box = m_Analysis->ReadBox(width, height, Framing(true));
    if (!box)
        return std::nullopt;
    return PictureRect{box->x, box->y, box->width, box->height};
}

void BrightSpotsGPUFilter::PictureSkipped()
{
    if (IsDeleted())
        return;
    // What a picture without a face gives: both levels 0 (the lips were
    // looked up for this render when it was asked whether it wants one).
    m_Analysis->OnCPUInputPrepared(nullptr);
}

void BrightSpotsGPUFilter::DetachInput(std::span<const FilterPtr> filters)
{
    GPUFilter::DetachInput(filters);
    DetachCPU(filters);
}

void BrightSpotsGPUFilter::Delete()
{
    if (!IsDeleted())
        DetachCPU(Inputs());
    SingleInputGPUFilter::Delete();
}

void BrightSpotsGPUFilter::OnCPUInputPreparedHandler(IFilter*, const CPUFilterEventArgs& args)
{
    if (IsDeleted())
        return;
    m_Lips->Refresh();
    const CameraImagePtr& image = args.Image();
    TextureFormatChoice format;
    try
    {
        format = TextureFormatConverter::Choose(*image);
    }
    catch (const NotSupportedError&)
    {
        format.textureFormat = 0; // the analysis refuses it below
    }
    const PlaneBytes plane(image->GetPlane0());
    const makeup::LipImage lips{&plane, format.textureFormat, Framing(args.IsCropped()), format.swapRedBlue};
    if (!m_Analysis->OnCPUInputPrepared(&lips) && !m_SaidBadFormat)
    {
        m_SaidBadFormat = true;
        m_Context.log.LogError("The lip-gloss filter cannot read the lips in this picture's format; its highlight "
                               "keeps its last levels");
    }
}

void RegisterLipGlossFilter(MonoInputFilterFactory& factory, LipPointsLookup& lips, const ScreenFiller& filler)
{
    factory.RegisterGPUFilter(std::string(names::kLipGlossFilter),
                              [&lips, &filler](CompositingContext& context, GameObject* camera, GameObject* plane,
                                      FilterPtr input, const FilterMasks* masks,
                                      std::span<const FilterParameterTemplate> parameters) -> MonoInputFilterPtr {
                                  return std::make_shared<BrightSpotsGPUFilter>(context, camera, plane,
                                                                                std::move(input), masks, parameters,
                                                                                lips, filler);
                              });
}
} // namespace tavrin::compositing
