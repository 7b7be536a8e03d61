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
// The picture is sampled at the tracked camera-image positions: a read-back
// of a GPU pass is taken as the whole camera image (the compositing renders
// at the screen's aspect; a cropped screen would shift the samples).
//
// Ownership: the lookup is borrowed and outlives the filter; the analysis,
// the two parameters and the input registrations are the filter's.
// Construction registers exactly one CPU listener on the input; Connect
// moves it, Delete takes it back. Main thread only, inside the input's
// CPU-output event; errors of the analysis (a picture format it cannot
// read) are reported to the compositing's log, never thrown.
#include "MakeupScripts/Compositing/GPUFilter.h"
#include "MakeupScripts/Compositing/MonoInputFilterFactory.h"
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

class BrightSpotsGPUFilter final : public SingleInputGPUFilter
{
public:
    BrightSpotsGPUFilter(CompositingContext& context, GameObject* cameraObject, GameObject* renderableObject,
                         FilterPtr input, const FilterMasks* masks,
                         std::span<const FilterParameterTemplate> parameters, LipPointsLookup& lips);
    ~BrightSpotsGPUFilter() override;

    void AttachInput(std::span<const FilterPtr> filters) override;
    void DetachInput(std::span<const FilterPtr> filters) override;
    void Delete() override;

    // One measurement and parameter update per CPU frame of the input.
    void OnCPUInputPreparedHandler(IFilter* sender, const CPUFilterEventArgs& args);

private:
    class CurrentLips;
    class PassParameters;

    CPUOutputPreparedEventHandler CPUHandler();
    void DetachCPU(std::span<const FilterPtr> filters);

    std::unique_ptr<CurrentLips> m_Lips;
    std::unique_ptr<PassParameters> m_Parameters;
    std::unique_ptr<makeup::LipGlossAnalysis> m_Analysis;
    bool m_SaidBadFormat = false;
};

// Makes the factory build the lip-gloss filter for its template name
// ("gloss"), reading the lips through `lips` (which outlives the factory's
// filters).
void RegisterLipGlossFilter(MonoInputFilterFactory& factory, LipPointsLookup& lips);
} // namespace tavrin::compositing
