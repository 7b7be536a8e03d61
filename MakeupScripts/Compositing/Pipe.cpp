#include "MakeupScripts/Compositing/Pipe.h"

#include "MakeupScripts/Compositing/Blend.h"
#include "MakeupScripts/Compositing/BoundedPasses.h"
#include "MakeupScripts/Compositing/BrightSpotsGPUFilter.h"
#include "MakeupScripts/Compositing/CameraObjects.h"
#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/PassElision.h"
#include "MakeupScripts/Compositing/PolicyFilter.h"
#include "MakeupScripts/Compositing/SeparableBlur.h"
#include "MakeupScripts/Compositing/TextFormat.h"

#include <algorithm>
#include <string>

namespace tavrin::compositing
{
namespace
{
    std::string JoinPath(std::string_view a, std::string_view b, std::string_view c)
    {
        std::string path(a);
        path += '/';
        path += b;
        path += '/';
        path += c;
        return path;
    }

    SceneObject& Container(Scene& scene, SceneObject& parent, std::string_view name)
    {
        SceneObject* found = parent.FindChild(name);
        SceneObject& container = IsAlive(found) ? *found : scene.CreateGameObject(name);
        container.SetParent(&parent);
        return container;
    }

    SceneObject* ObjectOf(const FilterPtr& pass) { return pass ? AsSceneObject(pass->GetGameObject()) : nullptr; }

    // With children: the cameras of the object and its descendants that are
    // active (an inactive object contributes none); without: the object's
    // own camera.
    void CollectCameras(SceneObject& object, bool withChildren, std::vector<SceneCamera*>& cameras)
    {
        if (withChildren && !object.IsActiveInHierarchy())
            return;
        if (SceneCamera* camera = object.GetSceneCamera())
            cameras.push_back(camera);
        if (!withChildren)
            return;
        for (SceneObject* child : object.GetChildren())
            if (IsAlive(child) && child->IsActiveInHierarchy())
                CollectCameras(*child, true, cameras);
    }

    float DepthOf(const FilterPtr& pass) { return pass ? pass->GetDepth() : 0.0f; }

    // Two copies of camera settings that project, clear and order alike.
    bool SameView(const SceneCamera& a, const SceneCamera& b)
    {
        const Color ca = a.GetBackgroundColor();
        const Color cb = b.GetBackgroundColor();
        return a.GetOrthographic() == b.GetOrthographic() && a.GetOrthographicSize() == b.GetOrthographicSize() &&
               a.GetFieldOfView() == b.GetFieldOfView() && a.GetAspect() == b.GetAspect() &&
               a.GetNearClipPlane() == b.GetNearClipPlane() && a.GetFarClipPlane() == b.GetFarClipPlane() &&
               a.GetClearFlags() == b.GetClearFlags() && ca.r == cb.r && ca.g == cb.g && ca.b == cb.b && ca.a == cb.a &&
               a.GetDepth() == b.GetDepth();
    }

    // A blurred shape mask: its mesh pass and the two-pass blur over it.
    struct BlurredShape
    {
        FilterPtr mesh;
        std::shared_ptr<SeparableBlurFilter> blur;
    };
    // Empty unless the mask is that pair with both blur passes.
    BlurredShape SplitBlurredShape(const FilterPtr& shape)
    {
        const auto blurred = std::dynamic_pointer_cast<PolicyFilterBase>(shape);
        if (!blurred || blurred->Members().size() != 2)
            return {};
        auto blur = std::dynamic_pointer_cast<SeparableBlurFilter>(blurred->Members()[1]);
        if (!blur || !blur->AlongX() || !blur->AlongY())
            return {};
        return {blurred->Members()[0], std::move(blur)};
    }

    // Every camera of the object and its descendants, active or not (a
    // detached pipe's objects are inactive while it is re-connected).
    void CollectAllCameras(SceneObject& object, std::vector<SceneCamera*>& cameras)
    {
        if (SceneCamera* camera = object.GetSceneCamera())
            cameras.push_back(camera);
        for (SceneObject* child : object.GetChildren())
            if (IsAlive(child))
                CollectAllCameras(*child, cameras);
    }

    // Re-binding a filter's inputs moves its cameras to just above them,
    // and a filter of several passes from its last pass's place (its first
    // pass would render after the pass that reads it). The callers re-bind
    // a filter that already renders after its new inputs, or whose cameras
    // the depth update then moves with the pipe: every camera of the
    // filter keeps its place.
    template <typename Rebind>
    void KeepingDepths(const FilterPtr& pass, Rebind&& rebind)
    {
        std::vector<SceneCamera*> cameras;
        if (SceneObject* object = ObjectOf(pass); IsAlive(object))
            CollectAllCameras(*object, cameras);
        std::vector<float> depths;
        depths.reserve(cameras.size());
        for (SceneCamera* camera : cameras)
            depths.push_back(camera->GetDepth());
        rebind();
        for (size_t i = 0; i < cameras.size(); ++i)
            cameras[i]->SetDepth(depths[i]);
    }

    void ReconnectKeepingDepth(const BlendPtr& blend, FilterPtr bottom, FilterPtr top, FilterPtr mask)
    {
        KeepingDepths(blend, [&] { blend->Connect(std::move(bottom), std::move(top), std::move(mask)); });
    }

    // A pass that draws the element's mesh and reads nothing of the chain:
    // a plain mesh pass, or a blurred shape mask over one.
    bool ReadsOnlyTheMesh(const FilterPtr& pass)
    {
        if (dynamic_cast<const ColorFilter*>(pass.get()) != nullptr)
            return true;
        const BlurredShape blurred = SplitBlurredShape(pass);
        return blurred.blur && dynamic_cast<const ColorFilter*>(blurred.mesh.get()) != nullptr;
    }

    // How far apart, in depth, a pipe's mesh passes may lie and still be
    // laid, order kept, into the one depth step after the pipe two back
    // ends: depths are whole steps, the placed ones fractions of it.
    constexpr float kMeshPassSpread = 48.0f;
    constexpr float kMeshPassScale = 1.0f / 64.0f;
    constexpr float kMeshPassStart = 1.0f / 32.0f;
} // namespace

Pipe::Pipe(Scene& scene, const ScreenFiller& filler, RenderQueueManager& manager, PipeFilterFactory& factory,
           SceneObject& parent, const Vector4& boundingBox)
    : m_Scene(scene), m_Filler(filler), m_Manager(manager), m_Factory(factory),
      m_BoundingBox(std::make_shared<Vector4Parameter>(boundingBox.x, boundingBox.y, boundingBox.z, boundingBox.w))
{
    m_PipesLocation = &Container(scene, parent, names::kPipesContainer);
    m_InternalRQLocation = &Container(scene, parent, names::kInternalQueuesContainer);
}

bool Pipe::IsReady() const
{
    // Without its combine blend the pipe has no output for the next pipe or
    // the display.
    if (!m_ColorCamera || !m_CombineCamera || m_TextureMissing)
        return false;
    for (const auto& [name, pass] : m_Masks)
        if (!pass)
            return false;
    return true;
}

FilterPtr Pipe::Mask(std::string_view name) const
{
    for (const auto& [maskName, pass] : m_Masks)
        if (maskName == name)
            return pass;
    return nullptr;
}

FilterMasks Pipe::MaskMap() const
{
    FilterMasks masks;
    for (const auto& [name, pass] : m_Masks)
        if (pass)
            masks.emplace(name, pass);
    return masks;
}

void Pipe::Build(const PipeTemplate& pipeTemplate, const ColorPipeParameters& parameters, FilterPtr input)
{
    m_Bounded = BoundedPassesEnabled();
    m_PassReach = PassReach(pipeTemplate);
    m_AreaMaskRead = TemplateReadsMask(pipeTemplate, names::kAreaMask);
    BuildCommon(parameters, input);
    BuildMasks(pipeTemplate, parameters, input);
    const std::string_view blendType =
        pipeTemplate.filters.empty() ? names::kDefaultBlend : std::string_view(pipeTemplate.filters.front().blend);
    m_ColorCamera = CreateColorPass(parameters, blendType, input);
    BuildSteps(pipeTemplate, input);
    // Only a blend type other than the default gives the colour pass alone
    // (the default one draws it over a copy of the input).
    ElidePasses(pipeTemplate, parameters, blendType != names::kDefaultBlend);
    FoldBlurIntoCombine();
    FoldShapeBlurIntoBlend(pipeTemplate);
    FoldBlendIntoCombine();
    FoldShapeBlurXIntoBlend();
    FoldGlossIntoCombine();
    UsePlainCombineTop();
    SkipCoveredClears();
    DrawAreaWithMeshPass();
}

void Pipe::Build(const PipeTemplate& pipeTemplate, const CopyPipeParameters& parameters, FilterPtr input)
{
    m_Bounded = BoundedPassesEnabled();
    m_PassReach = PassReach(pipeTemplate);
    m_AreaMaskRead = TemplateReadsMask(pipeTemplate, names::kAreaMask);
    BuildCommon(parameters.colorPipeParams, input);
    BuildMasks(pipeTemplate, parameters.colorPipeParams, input);
    BuildColorFromPipe(parameters);
    BuildSteps(pipeTemplate, input);
    // The finish's own copy of its input: one plain copy before the first
    // blend, re-targeted at the pipe's input when chained.
    const PipeSegmentTemplate* first = pipeTemplate.filters.empty() ? nullptr : &pipeTemplate.filters.front();
    m_InputCopyPlain = PassElisionEnabled() && first != nullptr && first->origin == vocabulary::kChainedOrigin && first->preprocess.size() == 1 &&
                       first->preprocess.front().name == names::kCopyFilter && first->preprocess.front().parameters.empty();
    ElidePasses(pipeTemplate, parameters.colorPipeParams, false);
    FoldBlurIntoCombine();
    FoldShapeBlurIntoBlend(pipeTemplate);
    FoldBlendIntoCombine();
    FoldShapeBlurXIntoBlend();
    FoldGlossIntoCombine();
    UsePlainCombineTop();
    SkipCoveredClears();
    DrawAreaWithMeshPass();
}

void Pipe::BuildCommon(const ColorPipeParameters& parameters, const FilterPtr& input)
{
    m_InputPass = input;
    // Every pipe gets its own tag: the names and render tags of its passes
    // are made from it, so two pipes must never share one.
    SceneObject* effect = AsSceneObject(parameters.effect);
    const uint32_t id = IsAlive(effect) ? static_cast<uint32_t>(effect->GetInstanceID()) : 0u;
    m_Tag.assign(names::kPipeTagPrefix);
    m_Tag += std::to_string(id);
    m_Tag += names::kPipeTagSuffix;
    // Drawn without its texture the element would come out in the texture
    // slot's default, near black: it is not shown at all, and said so.
    if (parameters.useTexture && !m_Factory.LoadTexture(parameters.texture))
    {
        LogError("Pipe: the element texture \"" + parameters.texture +
                 "\" could not be loaded (missing, unreadable or not an image); the element is not ready");
        m_TextureMissing = true;
    }
    const CameraOrderingProperties* ordering = nullptr;
    if (!FeatureOrderingConfiguration::TryGetProperty(parameters.type, ordering))
        return;
    m_Depth = static_cast<float>(ordering->Depth);
    m_StartOffset = DepthOf(input) + 1.0f;
}

FilterPtr Pipe::CreateMaskPass(std::string_view name, GameObject* effect, std::shared_ptr<Texture> texture,
                               std::string_view featureType, const FilterPtr& input, float alpha)
{
    if (!texture)
        return nullptr;
    return m_Factory.CreateMaskPass(name, effect, Color{1.0f, 1.0f, 1.0f, alpha}, std::move(texture), featureType,
                                    input);
}

void Pipe::AddMaskOrError(std::string_view name, FilterPtr pass)
{
    if (!pass)
    {
        std::string message(names::kMissingMaskPrefix);
        message += name;
        message += names::kMissingMaskMiddle;
        message += m_Tag;
        message += names::kMissingMaskEnd;
        LogError(std::move(message));
    }
    m_Masks.emplace_back(std::string(name), std::move(pass));
}

void Pipe::BuildMasks(const PipeTemplate& pipeTemplate, const ColorPipeParameters& parameters, const FilterPtr& input)
{
    GameObject* effect = parameters.effect;
    const std::string& type = parameters.type;
    const std::shared_ptr<Texture> white = m_Factory.WhiteTexture();
    AddMaskOrError(names::kShapeMask,
                   CreateMaskPass(m_Tag + std::string(names::kShapeSuffix), effect, white, type, input, 1.0f));
    m_AreaTexture = m_Factory.LoadTexture(JoinPath(names::kAreaFolder, type, parameters.area));
    m_AreaColor = Color{1.0f, 1.0f, 1.0f, parameters.transparency};
    AddMaskOrError(names::kAreaMask, CreateMaskPass(m_Tag + std::string(names::kAreaSuffix), effect, m_AreaTexture, type,
                                                    input, parameters.transparency));
    AddMaskOrError(names::kBlankMask,
                   CreateMaskPass(m_Tag + std::string(names::kBlankSuffix), effect, white, type, input, 0.0f));

    for (const MaskTemplate& mask : pipeTemplate.masks)
    {
        std::string objectName(names::kQueueObjectPrefix);
        objectName += m_Tag;
        objectName += mask.name;
        SceneObject& queueObject = m_Scene.CreateGameObject(objectName);
        RenderQueue& queue = AddComponent<RenderQueue>(queueObject, m_Scene, m_Filler);
        m_InternalQueues.push_back(&queue);
        queueObject.SetParent(m_InternalRQLocation);
        if (std::any_of(m_Masks.begin(), m_Masks.end(), [&](const auto& entry) { return entry.first == mask.name; }))
        {
            std::string message(names::kDuplicateMask);
            message += mask.name;
            LogError(std::move(message));
            continue;
        }
        FilterPtr pass = CreateMaskPass(m_Tag + mask.name, effect,
                                        m_Factory.LoadTexture(JoinPath(mask.texture, type, parameters.area)), type,
                                        input, 1.0f);
        if (pass)
        {
            queue.Add(pass.get());
            m_Masks.emplace_back(mask.name, std::move(pass));
        }
        else
        {
            std::string message(names::kMissingTemplateMaskPrefix);
            message += m_Tag;
            message += mask.name;
            message += names::kMissingTemplateMaskEnd;
            LogError(std::move(message));
        }
    }
}

FilterPtr Pipe::CreateColorPass(const ColorPipeParameters& parameters, std::string_view blendType, FilterPtr input)
{
    if (blendType != names::kDefaultBlend)
        return m_Factory.CreateColorPass(m_Tag, blendType, parameters, std::move(input));
    // The default blend: a copy of the input and the colour pass over it,
    // sharing one target.
    const FilterMasks masks = MaskMap();
    const FilterTemplate copy{std::string(names::kCopyFilter), {}};
    FilterPtr copyFilter = m_Factory.CreateMonoInput(m_Tag, copy, std::move(input), &masks, m_PipesLocation);
    if (!copyFilter)
        return nullptr;
    FilterPtr color = m_Factory.CreateColorPass(m_Tag, names::kDefaultBlend, parameters, copyFilter);
    if (!color)
    {
        copyFilter->Delete();
        return nullptr;
    }
    return m_Factory.CreateSharedTarget({copyFilter, color});
}

void Pipe::BuildColorFromPipe(const CopyPipeParameters& parameters)
{
    const ColorPipeParameters& colors = parameters.colorPipeParams;
    FilterPtr output = parameters.initialPipe ? parameters.initialPipe->GetOutputPass() : nullptr;
    if (!output)
        return; // no colour pass: the pipe is not ready
    if (colors.useColor || colors.useTexture)
    {
        m_ColorCamera = CreateColorPass(colors, names::kDefaultBlend, output);
        return;
    }
    const FilterMasks masks = MaskMap();
    const FilterTemplate copy{std::string(names::kCopyFilter), {}};
    m_ColorCamera = m_Factory.CreateMonoInput(m_Tag, copy, output, &masks, m_PipesLocation);
    if (m_ColorCamera)
        m_ColorCopySource = output;
}

std::vector<FilterPtr> Pipe::CreateFilterPass(std::string_view chainName, const std::vector<FilterTemplate>& templates,
                                              const FilterPtr& input)
{
    std::vector<FilterPtr> chain;
    FilterPtr previous = input;
    const FilterMasks masks = MaskMap();
    int position = 0;
    for (const FilterTemplate& filterTemplate : templates)
    {
        ++position;
        FilterPtr candidate = m_Factory.GetGlobalFilter(filterTemplate, previous);
        if (!candidate)
        {
            const std::string stepName = FormatText(names::kChainStepFormat, {std::to_string(position), chainName});
            candidate = m_Factory.CreateMonoInput(stepName, filterTemplate, previous, &masks, m_PipesLocation);
        }
        if (!candidate)
            continue; // skipped; the step numbering keeps template positions
        chain.push_back(candidate);
        previous = std::move(candidate);
    }
    return chain;
}

void Pipe::BuildSteps(const PipeTemplate& pipeTemplate, const FilterPtr& input)
{
    FilterPtr running = m_ColorCamera;
    FilterPtr result = input;
    const FilterPtr shapeMask = Mask(names::kShapeMask);
    for (size_t i = 0; i < pipeTemplate.filters.size(); ++i)
    {
        const PipeSegmentTemplate& segmentTemplate = pipeTemplate.filters[i];
        const std::string index = std::to_string(i);
        Segment segment;
        segment.origin = segmentTemplate.origin == vocabulary::kChainedOrigin ? vocabulary::kChainedOrigin
                                                                               : vocabulary::kDefaultOrigin;
        segment.preProcessCameras =
            CreateFilterPass(FormatText(names::kPreProcessChainFormat, {index, m_Tag}), segmentTemplate.preprocess,
                             input);
        const FilterPtr source = segment.preProcessCameras.empty() ? input : segment.preProcessCameras.back();
        segment.switchLayers = segmentTemplate.switchLayers;
        segment.blendType = segmentTemplate.blend;
        const FilterPtr& bottom = segment.switchLayers ? running : source;
        const FilterPtr& top = segment.switchLayers ? source : running;
        BlendPtr blend = m_Factory.CreateBlend(FormatText(names::kBlendNameFormat, {index, m_Tag}),
                                               segmentTemplate.blend, bottom, top, shapeMask);
        if (!blend)
        {
            LogError(FormatText(names::kSegmentBlendError, {index, m_Tag, segmentTemplate.blend}));
            // The dropped segment's own filters go with it.
            for (const FilterPtr& pass : segment.preProcessCameras)
                DeletePass(pass);
            continue;
        }
        segment.blendCamera = blend;
        segment.postProcessCameras =
            CreateFilterPass(FormatText(names::kPostProcessChainFormat, {index, m_Tag}), segmentTemplate.postprocess,
                             blend);
        result = segment.postProcessCameras.empty() ? FilterPtr(blend) : segment.postProcessCameras.back();
        running = result;
        m_PipeSegments.push_back(std::move(segment));
    }
    m_LastPass = result;
    m_CombineTop = m_LastPass;
    m_CombineCamera = m_Factory.CreateBlend(std::string(names::kCombinePrefix) + m_Tag, names::kDefaultBlend,
                                            m_InputPass, m_CombineTop, Mask(names::kAreaMask));
}

void Pipe::FoldBlurIntoCombine()
{
    if (!PassElisionEnabled() || !m_CombineCamera || IsGlobal(m_LastPass))
        return;
    // Only the pipe's own two-pass blur, read by the combine alone: another
    // reader would still need the y pass's picture.
    const auto blur = std::dynamic_pointer_cast<SeparableBlurFilter>(m_LastPass);
    auto* combine = dynamic_cast<Filter*>(m_CombineCamera.get());
    if (!blur || combine == nullptr || blur->GPUListernersCount() != 1 || !blur->AlongX() || !blur->AlongY())
        return;
    // The combine blurs with the y pass's own radius parameter (the
    // template's, or none: the material's default, which the combine's
    // material does not share).
    RenderPassInputManager* inputs = blur->AlongY()->FindInputManager();
    const NamedParameter* radius = inputs != nullptr ? inputs->Find(names::kBlurRadiusParameter) : nullptr;
    SceneObject* object = ObjectOf(blur->AlongY());
    SceneCamera* alongY = IsAlive(object) ? object->GetSceneCamera() : nullptr;
    if (radius == nullptr || !radius->GetParameter() || alongY == nullptr)
        return;
    m_CombineTop = blur->AlongX();
    // It still renders after the whole blur.
    ReconnectKeepingDepth(m_CombineCamera, m_InputPass, m_CombineTop, Mask(names::kAreaMask));
    combine->SetParamater(names::kTopBlurRadiusProperty, radius->GetParameter());
    combine->SetParamater(names::kTopBlurProperty, std::make_shared<FloatParameter>(1.0f));
    if (auto* blend = dynamic_cast<Blend*>(m_CombineCamera.get()))
        blend->UseFixedTopBlur(FixedBlurRadius(*blur->AlongY()));
    alongY->SetEnabled(false);
    FoldBlendIntoBlur(*blur);
}

void Pipe::FoldBlendIntoBlur(const SeparableBlurFilter& blur)
{
    if (m_PipeSegments.empty())
        return;
    const Segment& last = m_PipeSegments.back();
    if (last.postProcessCameras.size() != 1 || last.postProcessCameras.front() != m_LastPass || !last.blendCamera ||
        IsGlobal(FilterPtr(last.blendCamera)))
        return;
    // The x pass must be the blend's only reader, reading nothing else: the
    // blend's own picture is then never rendered.
    const auto blend = std::dynamic_pointer_cast<Blend>(last.blendCamera);
    const int32_t radius = FixedBlurRadius(*blur.AlongX());
    if (!blend || blend->GPUListernersCount() != 1 || blend->HasCPUListerners() ||
        blur.AlongX()->InputFilter() != FilterPtr(last.blendCamera) || radius != FixedBlurRadius(*blur.AlongY()))
        return;
    SceneObject* object = ObjectOf(blur.AlongX());
    SceneCamera* alongX = IsAlive(object) ? object->GetSceneCamera() : nullptr;
    if (alongX == nullptr || !blend->UseBlurAlongX(last.blendType, radius))
        return;
    m_CombineTop = FilterPtr(last.blendCamera);
    // It still renders after the whole blur.
    ReconnectKeepingDepth(m_CombineCamera, m_InputPass, m_CombineTop, Mask(names::kAreaMask));
    alongX->SetEnabled(false);
}

void Pipe::FoldShapeBlurIntoBlend(const PipeTemplate& pipeTemplate)
{
    // A filter that names the shape mask reads the y pass's picture.
    if (!PassElisionEnabled() || TemplateReadsMask(pipeTemplate, names::kShapeMask))
        return;
    const FilterPtr shape = Mask(names::kShapeMask);
    const std::shared_ptr<SeparableBlurFilter> blur = SplitBlurredShape(shape).blur;
    if (!blur || IsGlobal(shape))
        return;
    SceneObject* object = ObjectOf(blur->AlongY());
    SceneCamera* alongY = IsAlive(object) ? object->GetSceneCamera() : nullptr;
    const int32_t radius = FixedBlurRadius(*blur->AlongY());
    if (alongY == nullptr || radius != FixedBlurRadius(*blur->AlongX()))
        return;
    // One blend reads the mask, or the y pass still has another reader.
    const Segment* reader = nullptr;
    for (const Segment& segment : m_PipeSegments)
        if (segment.blendCamera && segment.blendCamera->Mask() == shape)
        {
            if (reader != nullptr)
                return;
            reader = &segment;
        }
    // A blend that already draws its blur's x axis (the combine reads it)
    // has no variant that does both.
    if (reader == nullptr || IsGlobal(FilterPtr(reader->blendCamera)) || m_CombineTop == FilterPtr(reader->blendCamera))
        return;
    const auto blend = std::dynamic_pointer_cast<Blend>(reader->blendCamera);
    if (!blend || !blend->UseMaskBlurAlongY(reader->blendType, radius))
        return;
    // It still renders after the whole mask.
    ReconnectKeepingDepth(reader->blendCamera, blend->Bottom(), blend->Top(), blur->AlongX());
    alongY->SetEnabled(false);
}

void Pipe::FoldShapeBlurXIntoBlend()
{
    // A combine that draws the segment blend itself reads its mask as it is.
    if (!PassElisionEnabled() || m_SegmentInCombine)
        return;
    const FilterPtr shape = Mask(names::kShapeMask);
    const std::shared_ptr<SeparableBlurFilter> blur = SplitBlurredShape(shape).blur;
    if (!blur || IsGlobal(shape))
        return;
    // Only the blend that does the mask's y axis already reads the x pass,
    // and nothing else does (the y pass is off).
    const FilterPtr alongX(blur->AlongX());
    const Segment* reader = nullptr;
    for (const Segment& segment : m_PipeSegments)
        if (segment.blendCamera && segment.blendCamera->Mask() == alongX)
            reader = &segment;
    SceneObject* object = ObjectOf(alongX);
    SceneCamera* camera = IsAlive(object) ? object->GetSceneCamera() : nullptr;
    const FilterPtr source = blur->AlongX()->InputFilter();
    if (reader == nullptr || camera == nullptr || !source || blur->AlongX()->GPUListernersCount() != 2 ||
        blur->AlongX()->HasCPUListerners())
        return;
    const auto blend = std::dynamic_pointer_cast<Blend>(reader->blendCamera);
    if (!blend || !blend->UseMaskBlurBothAxes(reader->blendType, FixedBlurRadius(*blur->AlongX())))
        return;
    // It still renders after the whole mask.
    ReconnectKeepingDepth(reader->blendCamera, blend->Bottom(), blend->Top(), source);
    camera->SetEnabled(false);
    m_ShapeBlurInBlend = true;
}

void Pipe::FoldBlendIntoCombine()
{
    if (!PassElisionEnabled() || m_PipeSegments.size() != 1 || m_CombineTop != m_LastPass)
        return;
    const Segment& segment = m_PipeSegments.front();
    if (!segment.blendCamera || !segment.preProcessCameras.empty() || !segment.postProcessCameras.empty() ||
        m_LastPass != FilterPtr(segment.blendCamera) || IsGlobal(m_LastPass))
        return;
    // The variant reads the mask's alpha as the plain blend does: not a
    // blurred mask's x pass that the blend finishes itself.
    const FilterPtr shape = Mask(names::kShapeMask);
    const auto blend = std::dynamic_pointer_cast<Blend>(segment.blendCamera);
    auto* combine = dynamic_cast<Blend*>(m_CombineCamera.get());
    if (!blend || combine == nullptr || blend->GPUListernersCount() != 1 || blend->HasCPUListerners() ||
        !(blend->Mask() == shape || (m_ShapeFromColor && blend->Mask() == m_ColorCamera)))
        return;
    RenderPassInputManager* inputs = blend->FindInputManager();
    const NamedParameter* box = inputs != nullptr ? inputs->Find(names::kBoundingBoxProperty) : nullptr;
    SceneObject* object = ObjectOf(m_LastPass);
    SceneCamera* camera = IsAlive(object) ? object->GetSceneCamera() : nullptr;
    if (box == nullptr || !box->GetParameter() || camera == nullptr || !combine->UseSegmentBlend(segment.blendType))
        return;
    combine->ConnectSegment(nullptr, nullptr, box->GetParameter());
    m_SegmentInCombine = true;
    FollowFoldedSegment();
    camera->SetEnabled(false);
}

void Pipe::FollowFoldedSegment()
{
    if (!m_SegmentInCombine)
        return;
    const BlendPtr& blend = m_PipeSegments.front().blendCamera;
    auto* combine = dynamic_cast<Blend*>(m_CombineCamera.get());
    // The combine renders after the blend's place, so after all it reads.
    SceneObject* object = ObjectOf(m_CombineCamera);
    SceneCamera* camera = IsAlive(object) ? object->GetSceneCamera() : nullptr;
    const float depth = camera != nullptr ? camera->GetDepth() : 0.0f;
    if (m_CombineTop != blend->Top())
    {
        m_CombineTop = blend->Top();
        combine->Connect(m_InputPass, m_CombineTop, Mask(names::kAreaMask));
    }
    if (combine->SegmentBottom() != blend->Bottom() || combine->SegmentMask() != blend->Mask())
        combine->ConnectSegment(blend->Bottom(), blend->Mask(), nullptr);
    if (camera != nullptr)
        camera->SetDepth(depth);
}

// The combine reads the measured levels under the names the gloss's
// analysis gives them.
static_assert(names::kLipGlossFloatProperties[2] == makeup::lipgloss::kAverageParameter);
static_assert(names::kLipGlossFloatProperties[3] == makeup::lipgloss::kMaximumParameter);

void Pipe::FoldGlossIntoCombine()
{
    if (!PassElisionEnabled() || m_PipeSegments.empty() || m_CombineTop != m_LastPass || IsGlobal(m_LastPass))
        return;
    const Segment& last = m_PipeSegments.back();
    if (!last.blendCamera || last.postProcessCameras.size() != 1 || last.postProcessCameras.front() != m_LastPass)
        return;
    // The combine alone reads the gloss's picture, and the gloss reads the
    // blend's texel under the fragment and no mask (its mask is the
    // material's white): the variant draws it that way.
    const auto gloss = std::dynamic_pointer_cast<BrightSpotsGPUFilter>(m_LastPass);
    auto* combine = dynamic_cast<Blend*>(m_CombineCamera.get());
    if (!gloss || combine == nullptr || gloss->GPUListernersCount() != 1 || gloss->HasCPUListerners() ||
        gloss->InputFilter() != FilterPtr(last.blendCamera))
        return;
    RenderPassInputManager* inputs = gloss->FindInputManager();
    SceneObject* object = ObjectOf(m_LastPass);
    SceneCamera* camera = IsAlive(object) ? object->GetSceneCamera() : nullptr;
    if (inputs == nullptr || inputs->Find(names::kMaskTextureProperty) != nullptr || camera == nullptr ||
        !combine->UseGlossOnTop(m_LastPass))
        return;
    m_CombineTop = gloss->InputFilter();
    // It still renders after the gloss's place, so after all it reads.
    ReconnectKeepingDepth(m_CombineCamera, m_InputPass, m_CombineTop, Mask(names::kAreaMask));
    camera->SetEnabled(false);
}

void Pipe::UsePlainCombineTop()
{
    // A combine that reads its top as it is never blurs it.
    if (m_CombineTop == m_LastPass)
        if (auto* blend = dynamic_cast<Blend*>(m_CombineCamera.get()))
            blend->UsePlainTop();
}

void Pipe::ElidePasses(const PipeTemplate& pipeTemplate, const ColorPipeParameters& parameters, bool plainColorPass)
{
    if (!PassElisionEnabled())
        return;
    if (!TemplateReadsMask(pipeTemplate, names::kBlankMask))
        if (SceneObject* blank = ObjectOf(Mask(names::kBlankMask)); IsAlive(blank))
            if (SceneCamera* camera = blank->GetSceneCamera())
                camera->SetEnabled(false);
    // The colour pass must be the element's plain mesh pass (it may be a
    // copy with the colour over it), and so must the shape mask or, for a
    // blurred one, what its blur reads: the blend reads only the mask's
    // alpha, and a filter naming the mask could read its colour.
    const FilterPtr shape = Mask(names::kShapeMask);
    m_ShapeCanFollowColor = plainColorPass && std::dynamic_pointer_cast<ColorFilter>(m_ColorCamera) != nullptr &&
                            !TemplateReadsMask(pipeTemplate, names::kShapeMask) &&
                            (std::dynamic_pointer_cast<ColorFilter>(shape) != nullptr || BlurCanReadColor());
    SetShapeFromColor(m_ShapeCanFollowColor && parameters.useColor && !parameters.useTexture);
}

bool Pipe::ColorCopyDuplicatesInputCopy() const
{
    if (!m_ColorCopySource || !m_InputCopyPlain || m_PipeSegments.empty())
        return false;
    const Segment& first = m_PipeSegments.front();
    if (first.preProcessCameras.size() != 1 || IsGlobal(first.preProcessCameras.front()) || !first.blendCamera)
        return false;
    const auto inputCopy = std::dynamic_pointer_cast<SingleInputGPUFilter>(first.preProcessCameras.front());
    const auto colorCopy = std::dynamic_pointer_cast<SingleInputGPUFilter>(m_ColorCamera);
    return inputCopy && colorCopy && inputCopy->InputFilter() == m_ColorCopySource &&
           colorCopy->InputFilter() == m_ColorCopySource;
}

void Pipe::UpdateColorCopy()
{
    if (!m_ColorCopySource || m_PipeSegments.empty())
        return;
    const bool elide = ColorCopyDuplicatesInputCopy();
    const Segment& first = m_PipeSegments.front();
    // Then the one copy left is of the pipe's input, and a plain copy of a
    // compositing target changes no texel: the blend reads the input itself
    // and the copy's camera is off too. Nothing writes the input's target
    // before the blend renders: the input is the previous pipe's combine,
    // and the combines alternate between two targets.
    const bool readInput = elide && std::dynamic_pointer_cast<GPUFilter>(m_InputPass) != nullptr;
    const FilterPtr& source = readInput ? m_InputPass : first.preProcessCameras.empty() ? m_InputPass : first.preProcessCameras.back();
    const FilterPtr& running = readInput ? m_InputPass : elide ? first.preProcessCameras.front() : m_ColorCamera;
    const FilterPtr& bottom = first.switchLayers ? running : source;
    const FilterPtr& top = first.switchLayers ? source : running;
    const BlendPtr& blend = first.blendCamera;
    // The blend already renders after every pass it may read.
    if (blend && (blend->Bottom() != bottom || blend->Top() != top))
        ReconnectKeepingDepth(blend, bottom, top, blend->Mask());
    if (SceneObject* object = ObjectOf(m_ColorCamera); IsAlive(object))
        if (SceneCamera* camera = object->GetSceneCamera())
            camera->SetEnabled(!elide);
    if (first.preProcessCameras.empty() || IsGlobal(first.preProcessCameras.front()))
        return;
    if (SceneObject* object = ObjectOf(first.preProcessCameras.front()); IsAlive(object))
        if (SceneCamera* camera = object->GetSceneCamera())
            camera->SetEnabled(!readInput);
}

void Pipe::SkipCoveredClears()
{
    // Shared global filters keep their clears (other pipes' settings are
    // not this pipe's to change). The masks' plane passes (a blurred mask's
    // blur) go too; their mesh passes keep theirs.
    auto skip = [&](const FilterPtr& pass) {
        if (pass && !IsGlobal(pass))
            SkipPlaneClears(pass);
    };
    skip(m_ColorCamera);
    ForEachSegmentPass(skip);
    skip(m_CombineCamera);
    for (const auto& [name, mask] : m_Masks)
        skip(mask);
}

void Pipe::DrawAreaWithMeshPass()
{
    if (!PassElisionEnabled() || m_AreaMaskRead)
        return;
    const FilterPtr areaPass = Mask(names::kAreaMask);
    auto* area = dynamic_cast<ColorFilter*>(areaPass.get());
    SceneObject* areaObject = ObjectOf(areaPass);
    SceneCamera* areaCamera = IsAlive(areaObject) ? areaObject->GetSceneCamera() : nullptr;
    if (area == nullptr || IsGlobal(areaPass) || areaCamera == nullptr || !areaCamera->IsEnabled())
        return;
    // The colour pass, or else (a finish's colour copy, a colour pass over
    // a copy of the input) the plain shape mask, unless its camera may go
    // off while the colour pass's alpha stands for it.
    const FilterPtr shape = m_ShapeCanFollowColor ? nullptr : Mask(names::kShapeMask);
    for (const FilterPtr& pass : {m_ColorCamera, shape})
    {
        auto* drawer = dynamic_cast<ColorFilter*>(pass.get());
        SceneObject* object = ObjectOf(pass);
        SceneCamera* camera = IsAlive(object) ? object->GetSceneCamera() : nullptr;
        if (drawer == nullptr || IsGlobal(pass) || camera == nullptr || !camera->IsEnabled() || !SameView(*camera, *areaCamera))
            continue;
        if (drawer->DrawArea(*area, m_AreaColor, m_AreaTexture) && m_CombineCamera)
            ApplyCombineBox();
        return;
    }
}

ColorFilter* Pipe::AreaDrawer() const
{
    for (const FilterPtr& pass : {m_ColorCamera, Mask(names::kShapeMask)})
        if (auto* drawer = dynamic_cast<ColorFilter*>(pass.get()); drawer != nullptr && drawer->DrawsArea())
            return drawer;
    return nullptr;
}

SceneCamera* Pipe::DrawnBoxCamera() const
{
    SceneCamera* box = BoxCamera();
    if (box == nullptr)
        return nullptr;
    if (ColorFilter* drawer = AreaDrawer())
        if (SceneObject* object = AsSceneObject(drawer->GetGameObject()); IsAlive(object))
            if (SceneCamera* camera = object->GetSceneCamera())
                return camera;
    return box;
}

void Pipe::SetAreaDrawing(const Color* color, const std::shared_ptr<Texture>* texture)
{
    const FilterPtr area = Mask(names::kAreaMask);
    if (!area)
        return;
    if (color != nullptr)
        m_AreaColor = *color;
    if (texture != nullptr)
        m_AreaTexture = *texture;
    if (MeshRenderer* renderer = area->GetRenderer())
        if (Material* material = renderer->GetMaterial())
        {
            if (color != nullptr)
                material->SetColor(names::kColorProperty, *color);
            if (texture != nullptr)
                material->SetTexture(names::kMainTextureProperty, *texture);
        }
    if (ColorFilter* drawer = AreaDrawer())
        drawer->SetAreaDrawing(m_AreaColor, m_AreaTexture);
}

bool Pipe::BlurCanReadColor() const
{
    const FilterPtr shape = Mask(names::kShapeMask);
    const BlurredShape blurred = SplitBlurredShape(shape);
    if (!blurred.blur || IsGlobal(shape) || std::dynamic_pointer_cast<ColorFilter>(blurred.mesh) == nullptr ||
        blurred.blur->AlongX()->InputFilter() != blurred.mesh)
        return false;
    // Outside the mesh the blur reads the clear: both passes must clear
    // alike, and render at the same place in the order.
    SceneObject* meshObject = ObjectOf(blurred.mesh);
    SceneObject* colorObject = ObjectOf(m_ColorCamera);
    SceneCamera* mesh = IsAlive(meshObject) ? meshObject->GetSceneCamera() : nullptr;
    SceneCamera* color = IsAlive(colorObject) ? colorObject->GetSceneCamera() : nullptr;
    return mesh != nullptr && color != nullptr && color->IsEnabled() && SameView(*mesh, *color);
}

void Pipe::SetShapeFromColor(bool on)
{
    on = on && m_ShapeCanFollowColor;
    if (on == m_ShapeFromColor)
        return;
    const FilterPtr shape = Mask(names::kShapeMask);
    if (const BlurredShape blurred = SplitBlurredShape(shape); blurred.blur)
    {
        // The blur's x pass reads the colour pass's alpha in place of the
        // mesh pass's; the blend keeps reading the blurred mask, or what
        // the x pass reads when it does both axes itself. The x pass and
        // the blend already render after both.
        // Re-binding moves the camera to just above its new input, which
        // a mesh pass laid early would put after the blur's y pass.
        SceneObject* alongX = ObjectOf(blurred.blur->AlongX());
        SceneCamera* xCamera = IsAlive(alongX) ? alongX->GetSceneCamera() : nullptr;
        const float xDepth = xCamera != nullptr ? xCamera->GetDepth() : 0.0f;
        const FilterPtr& from = on ? blurred.mesh : m_ColorCamera;
        const FilterPtr& to = on ? m_ColorCamera : blurred.mesh;
        blurred.blur->Connect(to);
        if (xCamera != nullptr)
            xCamera->SetDepth(xDepth);
        if (m_ShapeBlurInBlend)
            for (const Segment& segment : m_PipeSegments)
                if (const BlendPtr& blend = segment.blendCamera; blend && blend->Mask() == from)
                    ReconnectKeepingDepth(blend, blend->Bottom(), blend->Top(), to);
        if (SceneObject* object = ObjectOf(blurred.mesh); IsAlive(object))
            if (SceneCamera* camera = object->GetSceneCamera())
                camera->SetEnabled(!on);
        m_ShapeFromColor = on;
        return;
    }
    const FilterPtr& from = on ? shape : m_ColorCamera;
    const FilterPtr& to = on ? m_ColorCamera : shape;
    for (const Segment& segment : m_PipeSegments)
    {
        const BlendPtr& blend = segment.blendCamera;
        // The blend already renders after both masks.
        if (blend && blend->Mask() == from)
            ReconnectKeepingDepth(blend, blend->Bottom(), blend->Top(), to);
    }
    FollowFoldedSegment();
    if (SceneObject* object = ObjectOf(shape); IsAlive(object))
        if (SceneCamera* camera = object->GetSceneCamera())
            camera->SetEnabled(!on);
    m_ShapeFromColor = on;
}

PipePasses Pipe::Passes() const
{
    PipePasses passes;
    passes.color = m_ColorCamera.get();
    for (const auto& [name, pass] : m_Masks)
        passes.masks.emplace_back(name, pass.get());
    for (const Segment& segment : m_PipeSegments)
    {
        PipePasses::Segment filed;
        filed.blend = segment.blendCamera.get();
        for (const FilterPtr& pass : segment.preProcessCameras)
            filed.preProcess.push_back(pass.get());
        for (const FilterPtr& pass : segment.postProcessCameras)
            filed.postProcess.push_back(pass.get());
        passes.segments.push_back(std::move(filed));
    }
    passes.combine = m_CombineCamera.get();
    return passes;
}

void Pipe::Connect(FilterPtr input)
{
    Reconnect(std::move(input));
    UpdateControllers();
}

void Pipe::Reconnect(FilterPtr input)
{
    m_InputPass = std::move(input);
    if (m_CombineCamera)
    {
        m_CombineCamera->Connect(m_InputPass, m_CombineTop, Mask(names::kAreaMask));
        ApplyCombineBox();
    }
    const float inputDepth = DepthOf(m_InputPass);
    UpdateFilterQueues();
    UpdateColorCopy();
    FollowFoldedSegment();
    UpdateDepth(inputDepth);
    BoundPasses();
}

Vector4 Pipe::GetChangedBox() const
{
    SceneObject* combine = ObjectOf(m_CombineCamera);
    SceneCamera* camera = IsAlive(combine) ? combine->GetSceneCamera() : nullptr;
    return camera != nullptr ? camera->GetLastDrawnBox() : Vector4{0.0f, 0.0f, 1.0f, 1.0f};
}

bool Pipe::GetPassBox(SceneRenderer*& renderer, SceneCamera*& projector, int32_t& reach) const
{
    SceneCamera* box = BoxCamera();
    const FilterPtr area = box != nullptr ? Mask(names::kAreaMask) : nullptr;
    auto* found = area ? dynamic_cast<SceneRenderer*>(area->GetRenderer()) : nullptr;
    if (found == nullptr)
        return false;
    renderer = found;
    projector = box;
    reach = m_PassReach;
    return true;
}

void Pipe::BoundCombineBase(std::span<const BoundedDrawingPart> readers)
{
    if (!m_Bounded)
        return;
    // A part without a renderer is a box nobody can find: the whole copy.
    const bool whole = std::any_of(readers.begin(), readers.end(), [](const BoundedDrawingPart& part) { return part.renderer == nullptr; });
    const std::span<const BoundedDrawingPart> parts = whole ? std::span<const BoundedDrawingPart>{} : readers;
    if (std::equal(parts.begin(), parts.end(), m_CombineBaseRegion.begin(), m_CombineBaseRegion.end()))
        return;
    SceneObject* combine = ObjectOf(m_CombineCamera);
    SceneCamera* camera = IsAlive(combine) ? combine->GetSceneCamera() : nullptr;
    if (camera == nullptr)
        return;
    camera->SetBoundedBaseRegion(parts);
    m_CombineBaseRegion.assign(parts.begin(), parts.end());
}

SceneCamera* Pipe::BoxCamera() const
{
    SceneObject* area = ObjectOf(Mask(names::kAreaMask));
    return m_Bounded && IsAlive(area) ? area->GetSceneCamera() : nullptr;
}

void Pipe::ApplyCombineBox()
{
    m_CombineCamera->SetBoundingBox(m_BoundingBox);
    // Outside the box the bounded passes hold an older picture: the combine
    // mixes only inside the box they drew this frame.
    if (SceneCamera* box = DrawnBoxCamera())
        if (auto* combine = dynamic_cast<Filter*>(m_CombineCamera.get()))
            combine->SetParamater(names::kBoundingBoxProperty, std::make_shared<DrawnBoxParameter>(m_BoundingBox, box));
}

void Pipe::BoundPasses()
{
    SceneCamera* projector = BoxCamera();
    const FilterPtr area = Mask(names::kAreaMask);
    auto* renderer = projector != nullptr && area ? dynamic_cast<SceneRenderer*>(area->GetRenderer()) : nullptr;
    if (renderer == nullptr)
        return;
    std::vector<SceneCamera*> cameras;
    auto collect = [&](const FilterPtr& pass) {
        if (SceneObject* object = ObjectOf(pass); IsAlive(object) && !IsGlobal(pass))
            CollectAllCameras(*object, cameras);
    };
    collect(m_ColorCamera);
    for (const auto& [name, pass] : m_Masks)
        collect(pass);
    ForEachSegmentPass(collect);
    for (SceneCamera* camera : cameras)
        camera->SetBoundedDrawing(renderer, projector, m_PassReach);
    // A blurred shape mask is read by the blend inside the box, but its
    // blur reads `radius` texels further along each axis: the blur's x pass
    // must draw that much more, and the mask's mesh pass, which the x pass
    // reads along x, twice that. Drawn only to the box they would hand on
    // stale texels (another pipe's mask, an older frame's) to the blend.
    // A colour pass whose alpha stands for the mask's mesh pass draws that
    // pass's box too (its readers inside its own box see the same texels:
    // the mesh lies inside the smaller box).
    const FilterPtr shape = Mask(names::kShapeMask);
    if (const BlurredShape blurred = SplitBlurredShape(shape); blurred.blur && !IsGlobal(shape))
    {
        const int32_t known = FixedBlurRadius(*blurred.blur->AlongX());
        const int32_t radius = known >= 0 ? known : kWidestBlurRadius;
        auto widen = [&](const FilterPtr& pass, int32_t reach) {
            std::vector<SceneCamera*> own;
            if (SceneObject* object = ObjectOf(pass); IsAlive(object))
                CollectCameras(*object, false, own);
            for (SceneCamera* camera : own)
                camera->SetBoundedDrawing(renderer, projector, reach);
        };
        widen(blurred.mesh, m_PassReach + 2 * radius);
        if (m_ShapeCanFollowColor)
            widen(m_ColorCamera, m_PassReach + 2 * radius);
        widen(blurred.blur->AlongX(), m_PassReach + radius);
    }
    // The combine mixes only where the area mask covers the mesh, so it and
    // the area mask need the mesh's own box, not the filters' reach: every
    // texel the combine reads of the other passes lies inside their larger
    // box (the folded blur's y taps too, the reach holds its radius). A
    // filter that names the area mask reads it over the filters' box.
    if (!m_AreaMaskRead)
        if (SceneObject* object = ObjectOf(area); IsAlive(object) && !IsGlobal(area))
            if (SceneCamera* camera = object->GetSceneCamera())
                camera->SetBoundedDrawing(renderer, projector, kBoxRoundingReach);
    // The combine's result is its input outside the box: it starts from a
    // copy of its input and shades the box only.
    if (SceneObject* combine = ObjectOf(m_CombineCamera); IsAlive(combine))
        if (SceneCamera* camera = combine->GetSceneCamera())
        {
            camera->SetBoundedDrawing(renderer, projector, kBoxRoundingReach);
            m_CombineCamera->SetDrawsOverBottom(true);
        }
}

void Pipe::Repair()
{
    const float inputDepth = DepthOf(m_InputPass);
    UpdateFilterQueues();
    FollowFoldedSegment();
    UpdateDepth(inputDepth);
    BoundPasses();
    UpdateControllers();
}

void Pipe::UpdateFilterQueues()
{
    for (Segment& segment : m_PipeSegments)
    {
        if (segment.origin != vocabulary::kChainedOrigin)
            continue;
        // The depth update that follows moves the pass with the rest of the
        // pipe, from its place in the chain: placed above its inputs here,
        // it would be shifted a second time (above the passes that read it)
        // or placed from where the mesh passes lie early (below the passes
        // it reads).
        if (!segment.preProcessCameras.empty())
        {
            const FilterPtr& first = segment.preProcessCameras.front();
            // A global filter is shared by every pipe on its input: it is
            // never moved to one pipe's input.
            if (IsGlobal(first))
                continue;
            if (auto mono = std::dynamic_pointer_cast<IMonoInputFilter>(first))
                KeepingDepths(first, [&] { mono->Connect(m_InputPass); });
            continue;
        }
        const BlendPtr& blend = segment.blendCamera;
        if (segment.switchLayers)
            ReconnectKeepingDepth(blend, blend->Bottom(), m_InputPass, blend->Mask());
        else
            ReconnectKeepingDepth(blend, m_InputPass, blend->Top(), blend->Mask());
    }
}

void Pipe::ShiftCameras(const FilterPtr& pass, bool withChildren, float shift)
{
    SceneObject* object = ObjectOf(pass);
    if (!IsAlive(object))
        return;
    std::vector<SceneCamera*> cameras;
    CollectCameras(*object, withChildren, cameras);
    for (SceneCamera* camera : cameras)
        camera->SetDepth(camera->GetDepth() - m_CurrentOffset + shift);
}

void Pipe::UpdateDepth(float inputDepth)
{
    // The shifts below are relative to the chain depths.
    ReturnMeshPasses();
    const float shift = inputDepth - m_StartOffset + 1.0f;
    if (m_ColorCamera)
        ShiftCameras(m_ColorCamera, true, shift);
    for (const auto& [name, pass] : m_Masks)
        ShiftCameras(pass, true, shift);
    // A filter made of several passes (a two-pass blur) is its last pass's
    // camera with the others hanging under it: they all move, or the order
    // inside it breaks and its last pass reads the frame before.
    auto shiftFilter = [&](const FilterPtr& pass) {
        ShiftCameras(pass, std::dynamic_pointer_cast<PolicyFilterBase>(pass) != nullptr, shift);
    };
    for (const Segment& segment : m_PipeSegments)
    {
        ShiftCameras(segment.blendCamera, false, shift);
        for (const FilterPtr& pass : segment.preProcessCameras)
            if (!IsGlobal(pass))
                shiftFilter(pass);
        for (const FilterPtr& pass : segment.postProcessCameras)
            if (!IsGlobal(pass))
                shiftFilter(pass);
    }
    if (SceneObject* combine = ObjectOf(m_CombineCamera); IsAlive(combine))
    {
        float reads = std::max(DepthOf(m_LastPass), DepthOf(m_InputPass));
        if (const FilterPtr area = Mask(names::kAreaMask))
            reads = std::max(reads, area->GetDepth());
        if (SceneCamera* camera = combine->GetSceneCamera())
            camera->SetDepth(reads + 1.0f);
    }
    m_CurrentOffset = shift;
    PlaceMeshPasses();
}

void Pipe::ReturnMeshPasses()
{
    for (const auto& [camera, depth] : m_PlacedMeshPasses)
        camera->SetDepth(depth);
    m_PlacedMeshPasses.clear();
}

bool Pipe::MeshPassesCanMove() const
{
    // A queue whose passes all share one texture has the next pipe's mesh
    // pass overwrite this pipe's before its readers ran. A switching queue
    // hands this pipe the texture of the pipe two back, each pipe filing
    // one pass in it, and a dedicated queue a texture of its own.
    for (std::string_view name : {names::kColorLayer, names::kAreaMask, names::kShapeMask, names::kBlankMask})
        if (const RenderQueue* queue = m_Manager.Queue(name);
            queue == nullptr || queue->CurrentQueueType() == RenderQueue::kShared)
            return false;
    return true;
}

void Pipe::PlaceMeshPasses()
{
    // The pass two back along the chain: the input's own input, when the
    // input is a blend (the previous pipe's combine). The first pipe keeps
    // its mesh passes after the camera frame's upload: laid before it they
    // measured slower, the upload waiting behind them.
    const auto previous = std::dynamic_pointer_cast<IBlend>(m_InputPass);
    const FilterPtr before = previous ? previous->Bottom() : nullptr;
    if (!before || !MeshPassesCanMove())
        return;
    const float after = before->GetDepth();
    std::vector<SceneCamera*> cameras;
    auto collect = [&](const FilterPtr& pass) {
        if (SceneObject* object = ObjectOf(pass); IsAlive(object) && ReadsOnlyTheMesh(pass))
            CollectCameras(*object, true, cameras);
    };
    collect(m_ColorCamera);
    for (const auto& [name, pass] : m_Masks)
        collect(pass);
    if (cameras.empty())
        return;
    const auto [low, high] = std::minmax_element(cameras.begin(), cameras.end(), [](SceneCamera* a, SceneCamera* b) {
        return a->GetDepth() < b->GetDepth();
    });
    const float lowest = (*low)->GetDepth();
    if (!((*high)->GetDepth() - lowest < kMeshPassSpread) || !(lowest > after))
        return;
    m_PlacedMeshPasses.reserve(cameras.size());
    for (SceneCamera* camera : cameras)
    {
        const float depth = camera->GetDepth();
        m_PlacedMeshPasses.emplace_back(camera, depth);
        camera->SetDepth(after + kMeshPassStart + (depth - lowest) * kMeshPassScale);
    }
}

void Pipe::UpdateControllers()
{
    const PipePasses passes = Passes();
    m_Manager.Remove(passes);
    m_Manager.Add(passes);
}

void Pipe::SetColor(const Color* color, std::string_view texturePath, bool useColor, bool useTexture)
{
    const FilterPtr area = Mask(names::kAreaMask);
    if (color == nullptr || !m_ColorCamera || !area)
        return;
    // The colour pass draws its texture times the colour. Without a texture
    // of its own an element is drawn over the white one, as the build set
    // it up; a cleared slot reads whatever default the device binds, which
    // is not white, and the recoloured element came out dark.
    std::shared_ptr<Texture> texture = useTexture ? m_Factory.LoadTexture(texturePath) : m_Factory.WhiteTexture();
    if (useTexture && !texture)
    {
        LogError("Pipe: the element texture \"" + std::string(texturePath) +
                 "\" could not be loaded (missing, unreadable or not an image); the element keeps its colour");
        return;
    }
    const Color drawn{color->r, color->g, color->b, useColor || useTexture ? 1.0f : 0.0f};
    // The element's own mesh pass picks its material by the texture (the
    // untextured variant over white).
    if (auto* mesh = dynamic_cast<ColorFilter*>(m_ColorCamera.get()))
        mesh->SetDrawing(drawn, std::move(texture));
    else if (MeshRenderer* renderer = m_ColorCamera->GetRenderer())
        if (Material* material = renderer->GetMaterial())
        {
            material->SetColor(names::kColorProperty, drawn);
            material->SetTexture(names::kMainTextureProperty, std::move(texture));
        }
    // The colour pass's alpha is the shape only while it draws white at
    // alpha 1: a texture has its own alpha, no colour draws alpha 0.
    SetShapeFromColor(useColor && !useTexture);
    const Color areaColor{1.0f, 1.0f, 1.0f, color->a};
    SetAreaDrawing(&areaColor, nullptr);
}

void Pipe::SetTransparency(float alpha)
{
    const Color areaColor{1.0f, 1.0f, 1.0f, alpha};
    SetAreaDrawing(&areaColor, nullptr);
}

void Pipe::SetArea(std::string_view areaPath, std::string_view)
{
    if (!Mask(names::kAreaMask))
        return;
    const std::shared_ptr<Texture> texture = m_Factory.LoadTexture(areaPath);
    SetAreaDrawing(nullptr, &texture);
}

void Pipe::SetBoundingBox(const Vector4& box)
{
    if (!m_CombineCamera)
        return;
    m_BoundingBox = std::make_shared<Vector4Parameter>(box.x, box.y, box.z, box.w);
    ApplyCombineBox();
}

void Pipe::DeletePass(const FilterPtr& pass)
{
    if (!pass)
        return;
    // A shared global filter is only given back.
    if (IsGlobal(pass))
        m_Factory.ReleaseGlobalFilter(*pass);
    else
        pass->Delete();
}

void Pipe::Destroy()
{
    // Taken out of every queue it may be in; absent passes are skipped.
    m_Manager.Remove(Passes());
    m_PlacedMeshPasses.clear();
    if (m_ColorCamera)
        m_ColorCamera->Delete();
    for (const auto& [name, pass] : m_Masks)
        if (pass)
            pass->Delete();
    m_Masks.clear();
    for (RenderQueue* queue : m_InternalQueues)
        queue->Clear();
    m_InternalQueues.clear();
    for (const Segment& segment : m_PipeSegments)
    {
        if (segment.blendCamera)
            segment.blendCamera->Delete();
        for (const FilterPtr& pass : segment.preProcessCameras)
            DeletePass(pass);
        for (const FilterPtr& pass : segment.postProcessCameras)
            DeletePass(pass);
    }
    m_PipeSegments.clear();
    if (m_CombineCamera)
        m_CombineCamera->Delete();
    m_Scene.UnloadUnusedAssets();
}
} // namespace tavrin::compositing
