#pragma once
// The lip-gloss filter: a single-input GPU filter that renders its input
// through the lip-gloss material and also listens to its input's CPU
// output. For every camera frame it measures how bright the tracked lips
// are in that picture (LipGlossAnalysis) and sets the smoothed mean and
// brightest lip levels (0 to 1) as two float parameters of its pass, so the
// highlight follows the light the lips really have. The mono-input filter
// factory makes it in place of a plain GPU filter for the lip-gloss
// template name.
//
// The tracker is looked up for every frame through LipPointsLookup: a
// tracker that is not there (yet, or any more) reads as no face, which sets
// both levels to 0 and so switches the highlight off.
//
// The picture is sampled where the tracked lips are in it. The camera image
// itself (an event not flagged cropped) is sampled at the tracked
// positions; a read-back of a GPU pass shows the part of the camera image
// the screen filler fitted to the view (cropped when the screen's aspect
// differs from the image's), so the positions are first mapped into that
// part, read from the filler at each frame.
//
// Behind a GPU filter it registers a read-back demand beside its CPU
// listener: a frame without a tracked face reads no pixels (the levels go
// to 0 whatever the picture), so that frame's read-back is skipped; with a
// face, only the lips' box in the picture (LipGlossAnalysis::ReadBox) is
// read back, and the analysis reads nothing else of the image it gets.
//
// Ownership: the lookup and the filler are borrowed and outlive the filter; the analysis,
// the two parameters and the input registrations are the filter's.
// Construction registers exactly one CPU listener on the input; Connect
// moves it, Delete takes it back. Main thread only, inside the input's
// CPU-output event; errors of the analysis (a picture format it cannot
// read) are reported to the compositing's log, never thrown.
#include "MakeupScripts/Compositing/GPUFilter.h"
#include "MakeupScripts/Compositing/MonoInputFilterFactory.h"
#include "MakeupScripts/Compositing/ScreenFiller.h"
#include "MakeupScripts/Generators/LipGlossFilter.h"

#include <memory>

namespace tavrin::compositing
{
// Where the filter finds the tracker's lip points for this frame.
class LipPointsLookup
{
public:
    virtual ~LipPointsLookup() = default;
    // Null while the scene has no tracker.
    virtual const makeup::LipPointSource* Find() = 0;
};

class BrightSpotsGPUFilter final : public SingleInputGPUFilter, private ReadBackDemand
{
public:
    BrightSpotsGPUFilter(CompositingContext& context, GameObject* cameraObject, GameObject* renderableObject,
                         FilterPtr input, const FilterMasks* masks,
                         std::span<const FilterParameterTemplate> parameters, LipPointsLookup& lips,
                         const ScreenFiller& filler);
    ~BrightSpotsGPUFilter() override;

    void AttachInput(std::span<const FilterPtr> filters) override;
    void DetachInput(std::span<const FilterPtr> filters) override;
    void Delete() override;

    // One measurement and parameter update per CPU frame of the input.
    void OnCPUInputPreparedHandler(IFilter* sender, const CPUFilterEventArgs& args);

private:
    class CurrentLips;
    class PassParameters;

    bool WantsPicture() override;
    void PictureSkipped() override;
    std::optional<PictureRect> RectRead(int32_t width, int32_t height) override;
    // How the lips are framed in a picture flagged `cropped` or not.
    std::optional<makeup::ImageCrop> Framing(bool cropped) const;
    CPUOutputPreparedEventHandler CPUHandler();
    void DetachCPU(std::span<const FilterPtr> filters);

    const ScreenFiller& m_Filler;
    std::unique_ptr<CurrentLips> m_Lips;
    std::unique_ptr<PassParameters> m_Parameters;
    std::unique_ptr<makeup::LipGlossAnalysis> m_Analysis;
    bool m_SaidBadFormat = false;
};

// Makes the factory build the lip-gloss filter for its template name
// ("gloss"), reading the lips through `lips` and the pictures' framing from
// `filler` (both outlive the factory's filters).
void RegisterLipGlossFilter(MonoInputFilterFactory& factory, LipPointsLookup& lips, const ScreenFiller& filler);
} // namespace tavrin::compositing
