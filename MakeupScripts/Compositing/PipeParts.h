#pragma once
// What a pipe is built from and of: its template records (segments, masks),
// the copy parameters of a finish (the colour parameters are the colour
// filters', ColorFilters.h), and PipeFilterFactory, the filters a pipe asks for
// (colour and mask passes, blends, single-input and shared-target filters,
// the global filters, textures). The compositing's owner implements the
// factory over the filter factories; tests use a fake.
//
// Filters are shared (FilterPtr); every filter the factory returns has a
// camera object whose camera's depth is the filter's depth. Main thread.
#include "MakeupScripts/Compositing/CompositingScene.h"
#include "MakeupScripts/Compositing/ColorFilters.h"
#include "MakeupScripts/Compositing/IBlend.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::compositing
{
struct PipeSegmentTemplate
{
    std::string blend;
    std::string origin;
    std::vector<FilterTemplate> preprocess;
    std::vector<FilterTemplate> postprocess;
    bool switchLayers = false;
};

struct MaskTemplate
{
    std::string name;
    // A folder: the mask's texture is folder / feature type / area.
    std::string texture;
};

struct PipeTemplate
{
    std::vector<PipeSegmentTemplate> filters;
    std::vector<MaskTemplate> masks;
};

class Pipe;

struct CopyPipeParameters
{
    ColorPipeParameters colorPipeParams;
    Pipe* initialPipe = nullptr;
};

class PipeFilterFactory
{
public:
    virtual ~PipeFilterFactory() = default;
    // The colour pass of an element (its mesh camera drawing the element's
    // mesh in its colour or texture), or null.
    virtual FilterPtr CreateColorPass(std::string_view tag, std::string_view blendType,
                                      const ColorPipeParameters& parameters, FilterPtr input) = 0;
    // A mask pass: the element's mesh drawn in `color` with `texture`, or
    // null.
    virtual FilterPtr CreateMaskPass(std::string_view name, GameObject* effect, Color color,
                                     std::shared_ptr<Texture> texture, std::string_view featureType,
                                     FilterPtr input) = 0;
    // Null when no blend material exists for the blend type.
    virtual BlendPtr CreateBlend(std::string_view name, std::string_view blendType, FilterPtr bottom, FilterPtr top,
                                 FilterPtr mask) = 0;
    virtual MonoInputFilterPtr CreateMonoInput(std::string_view namePrefix, const FilterTemplate& filterTemplate,
                                               FilterPtr input, const FilterMasks* masks, GameObject* parent) = 0;
    // The filters render into one common target.
    virtual FilterPtr CreateSharedTarget(std::vector<FilterPtr> filters) = 0;
    // The global filter of the template's name on that input, or null. A
    // filter handed out renders from then on until the pipe gives it back
    // with ReleaseGlobalFilter (once per GetGlobalFilter that found it).
    virtual FilterPtr GetGlobalFilter(const FilterTemplate& filterTemplate, const FilterPtr& input) = 0;
    virtual void ReleaseGlobalFilter(const IRenderPass& pass) = 0;
    virtual bool IsGlobalFilter(const IRenderPass& pass) const = 0;
    // A texture by path, or null when it cannot be read.
    virtual std::shared_ptr<Texture> LoadTexture(std::string_view path) = 0;
    virtual std::shared_ptr<Texture> WhiteTexture() = 0;
};
} // namespace tavrin::compositing
