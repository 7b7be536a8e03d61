/*
 * Blends two pictures through a mask on a camera of its own, and can take over the work of
 * neighbouring passes by switching its material. BlendFactory::Create loads the material and gets
 * the camera and plane before it constructs the blend, whose constructor sets default parameters,
 * render depth and the first bindings. Later changes of input go through Rewire; its bindings and
 * the GPU announcements both end in OnGPUInputPreparedHandler, which picks shader properties by
 * comparing the sender with the stored inputs. Drawing over the bottom adds a pre-render callback,
 * which Delete or the destructor removes.
 */
#include "MakeupScripts/Compositing/Blend.h"

#include "MakeupScripts/Compositing/CompositingNames.h"
#include "MakeupScripts/Compositing/CompositingScene.h"
#include "MakeupScripts/Compositing/RenderPassInputManager.h"
#include "MakeupScripts/Compositing/Resources.h"
#include "MakeupScripts/Compositing/SeparableBlur.h"

#include <typeinfo>
#include <vector>

namespace tavrin::compositing
{
namespace
{
    // A property of another pass, written with the value that pass holds
    // at the moment of the render (nothing when it holds none or is gone).
    class PassPropertyParameter final : public IParameter
    {
    public:
        PassPropertyParameter(const FilterPtr& pass, std::string_view name) : m_Pass(pass), m_Name(name) {}
        void Apply(std::string_view name, Material& material) const override
        {
            // The lock keeps the pass alive until Apply returns; the filter, its input manager and
            // the held parameter are plain pointers reached through it.
            const FilterPtr pass = m_Pass.lock();
            auto* filter = dynamic_cast<Filter*>(pass.get());
            RenderPassInputManager* inputs = filter != nullptr ? filter->FindInputManager() : nullptr;
            const NamedParameter* held = inputs != nullptr ? inputs->Find(m_Name) : nullptr;
            // The held parameter writes itself, so its own type decides what is set; the name is
            // the one asked of this object, not m_Name.
            if (held != nullptr && held->GetParameter())
                held->GetParameter()->Apply(name, material);
        }

    private:
        std::weak_ptr<IFilter> m_Pass;
        std::string m_Name;
    };
} // namespace

Blend::Blend(CompositingContext& context, GameObject* cameraObject, GameObject* planeObject, FilterPtr bottom,
             FilterPtr top, FilterPtr mask)
    : GPUFilter(context, cameraObject, planeObject, std::vector<FilterPtr>{bottom, top}, nullptr, {}),
      m_Bottom(std::move(bottom)), m_Top(std::move(top)), m_Mask(std::move(mask))
{
    if (RenderPassInputManager* manager = FindInputManager())
    {
        manager->AddParameter(
            NamedParameter(std::string(names::kBoundingBoxProperty), std::make_shared<Vector4Parameter>(0.0f, 0.0f, 1.0f, 1.0f)));
        // Blends of one type share their material: every render says whether
        // its top is blurred, so one blend's setting never reaches another.
        manager->AddParameter(NamedParameter(std::string(names::kTopBlurProperty), std::make_shared<FloatParameter>(0.0f)));
    }
    // Needs m_Mask set. The mask is not in the list given to the base constructor, so its depth is
    // taken into account here.
    RenderAfterMask();
    BindInputs();
}

bool Blend::UseFixedTopBlur(int32_t radius)
{
    const std::string name = FixedRadiusMaterial(names::kFixedTopBlurCombinePrefix, radius);
    return !name.empty() && UseVariant(name);
}

bool Blend::UsePlainTop()
{
    return UseVariant(names::kPlainTopCombineMaterial);
}

bool Blend::UseBlurAlongX(std::string_view blendType, int32_t radius)
{
    return UseTypeVariant(names::kBlurAlongXBlendPrefix, blendType, radius);
}

bool Blend::UseMaskBlurAlongY(std::string_view blendType, int32_t radius)
{
    return UseTypeVariant(names::kMaskBlurAlongYBlendPrefix, blendType, radius);
}

bool Blend::UseMaskBlurBothAxes(std::string_view blendType, int32_t radius)
{
    return UseTypeVariant(names::kMaskBlurBothAxesBlendPrefix, blendType, radius);
}

bool Blend::UseSegmentBlend(std::string_view blendType)
{
    std::string name(names::kSegmentInCombinePrefix);
    name += blendType;
    return UseVariant(name);
}

bool Blend::UseGlossOnTop(const FilterPtr& gloss)
{
    // The variant is tried before any parameter is touched, so a failure leaves the blend's
    // parameters as they were.
    if (!gloss || !UseVariant(names::kGlossInCombineMaterial))
        return false;
    for (const std::string_view property : names::kLipGlossFloatProperties)
        SetParamater(property, std::make_shared<PassPropertyParameter>(gloss, property));
    return true;
}

void Blend::ConnectSegment(FilterPtr bottom, FilterPtr mask, ParameterPtr box)
{
    if (box)
        SetParamater(names::kSegmentBoxProperty, std::move(box));
    // Rewire takes its arguments by value, so the three members are copied here and stay valid
    // while Rewire overwrites them.
    Rewire(m_Bottom, m_Top, m_Mask, std::move(bottom), std::move(mask));
}

bool Blend::UseTypeVariant(std::string_view prefix, std::string_view blendType, int32_t radius)
{
    std::string typed(prefix);
    typed += blendType;
    const std::string name = FixedRadiusMaterial(typed, radius);
    return !name.empty() && UseVariant(name);
}

bool Blend::UseVariant(std::string_view name)
{
    MeshRenderer* renderer = GetRenderer();
    RenderPassInputManager* inputs = FindInputManager();
    // Every check comes before SetMaterial, so a false result means nothing was changed and the
    // caller can go on with the current material.
    if (renderer == nullptr || inputs == nullptr)
        return false;
    std::shared_ptr<Material> material = m_Context.resources.FindMaterial(name);
    if (!material)
        return false;
    inputs->SetMaterial(*renderer, std::move(material));
    return true;
}

void Blend::RenderAfterMask()
{
    // The mask is not an input yet, but the blend samples it from its first
    // frame on: a mask that renders later (a blurred shape mask renders
    // after its mesh pass) would reach the blend a frame late, so the
    // effect would show a frame after the face does.
    if (!m_Mask)
        return;
    Camera* camera = GetGameObject() ? GetGameObject()->GetCamera() : nullptr;
    // An equal depth is raised too, since it would not put the blend after the mask: with the mask
    // at 7, a camera at 7 moves to 8, while one at 9 stays.
    if (camera != nullptr && m_Mask->GetDepth() >= camera->GetDepth())
        camera->SetDepth(m_Mask->GetDepth() + 1.0f);
}

// Goes through the event handler, so a first binding and a later announcement choose their
// properties by the same comparison.
void Blend::BindInputs()
{
    // An absent input is left unbound rather than bound to a parameter that
    // fails at every render.
    for (const FilterPtr* input : {&m_Bottom, &m_Top, &m_Mask, &m_SegmentBottom, &m_SegmentMask})
        if (*input)
            OnGPUInputPreparedHandler(input->get(), GPUFilterEventArgs(std::make_shared<RenderPassParameter>(*input), true));
}

void Blend::OnGPUInputPreparedHandler(IFilter* sender, const GPUFilterEventArgs& args)
{
    RenderPassInputManager* manager = FindInputManager();
    // Checked before the manager, so a sender that is not a filter throws even when there is
    // nothing to bind to. A null sender throws as well, because the cast then gives null.
    if (dynamic_cast<Filter*>(sender) == nullptr)
        throw std::bad_cast();
    if (manager == nullptr)
        return;
    // These tests are separate rather than an else chain: a filter that is both top and segment
    // mask must have its new output bound to both properties.
    if (sender == m_Bottom.get())
        manager->AddParameter(NamedParameter(std::string(names::kMainTextureProperty), args.Parameter()));
    if (sender == m_Top.get())
        manager->AddParameter(NamedParameter(std::string(names::kTopTextureProperty), args.Parameter()));
    if (sender == m_Mask.get())
        manager->AddParameter(NamedParameter(std::string(names::kMaskTextureProperty), args.Parameter()));
    if (sender == m_SegmentBottom.get())
        manager->AddParameter(NamedParameter(std::string(names::kSegmentBottomTextureProperty), args.Parameter()));
    if (sender == m_SegmentMask.get())
        manager->AddParameter(NamedParameter(std::string(names::kSegmentMaskTextureProperty), args.Parameter()));
}

void Blend::Connect(FilterPtr bottom, FilterPtr top, FilterPtr mask)
{
    Rewire(std::move(bottom), std::move(top), std::move(mask), m_SegmentBottom, m_SegmentMask);
}

void Blend::Rewire(FilterPtr bottom, FilterPtr top, FilterPtr mask, FilterPtr segmentBottom, FilterPtr segmentMask)
{
    // Every input is detached first: one filter may fill several roles (the
    // colour pass as top and as the segment's mask), and a role it keeps
    // must not lose its subscription with the one it gives up.
    std::vector<FilterPtr> old{m_Bottom, m_Top, m_Mask};
    for (const FilterPtr* input : {&m_SegmentBottom, &m_SegmentMask})
        if (*input)
            old.push_back(*input);
    GPUFilter::DetachInput(old);
    // Copies, because the arguments are still needed for the members below; moving them in here
    // would leave the members null.
    std::vector<FilterPtr> added{bottom, top, mask};
    for (const FilterPtr* input : {&segmentBottom, &segmentMask})
        if (*input)
            added.push_back(*input);
    GPUFilter::AttachInput(added);
    m_Bottom = std::move(bottom);
    m_Top = std::move(top);
    m_Mask = std::move(mask);
    m_SegmentBottom = std::move(segmentBottom);
    m_SegmentMask = std::move(segmentMask);
    // Has to follow the assignments: BindInputs walks the members, and the handler recognises a
    // sender only by comparing it with them.
    BindInputs();
}

void Blend::SetBoundingBox(std::shared_ptr<Vector4Parameter> box)
{
    SetParamater(names::kBoundingBoxProperty, std::move(box));
}

SceneCamera* Blend::OwnCamera() const
{
    SceneObject* object = AsSceneObject(GetGameObject());
    return object != nullptr && object->IsAlive() ? object->GetSceneCamera() : nullptr;
}

void Blend::SetDrawsOverBottom(bool on)
{
    // Returning on an unchanged value keeps the callback from being added twice. A deleted blend
    // returns too, so it can't subscribe again.
    if (on == m_DrawsOverBottom || IsDeleted())
        return;
    m_DrawsOverBottom = on;
    const auto handler = CameraCallbacks::Callback::Bind<&Blend::OnPreRender>(this);
    if (on)
    {
        m_Context.callbacks.OnPreRender().Add(handler);
        return;
    }
    m_Context.callbacks.OnPreRender().Remove(handler);
    // Without the callback nothing would update the base any more, so it is cleared; otherwise the
    // camera would keep the bottom's target from its last render.
    if (SceneCamera* camera = OwnCamera())
        camera->SetBoundedBase(nullptr);
}

void Blend::OnPreRender(Camera* camera)
{
    SceneCamera* own = OwnCamera();
    // The callback also arrives for other cameras. The null test matters when OwnCamera gives
    // null: a null camera would then compare equal and the call below would go through a null
    // pointer.
    if (camera == nullptr || camera != own)
        return;
    // The bottom's target of this moment: the queues may have switched it
    // since the last render.
    own->SetBoundedBase(m_Bottom ? m_Bottom->GetTarget() : nullptr);
}

Blend::~Blend()
{
    // The callback is bound to this object's address, so a blend destroyed without Delete must
    // still remove it. After Delete the flag is false and this does nothing.
    if (m_DrawsOverBottom)
        m_Context.callbacks.OnPreRender().Remove(CameraCallbacks::Callback::Bind<&Blend::OnPreRender>(this));
}

void Blend::Delete()
{
    if (IsDeleted())
        return;
    // Must come before the base Delete: once IsDeleted is true, SetDrawsOverBottom returns at once
    // and the callback would stay registered.
    SetDrawsOverBottom(false);
    // Fetched before the base Delete, so destroying the camera object afterwards does not depend
    // on what the base still holds.
    GameObject* camera = GetGameObject();
    GPUFilter::Delete();
    if (camera)
        m_Context.objects.DeleteBlendCamera(camera);
}

std::shared_ptr<Blend> BlendFactory::Create(CompositingContext& context, std::string_view name,
                                            std::string_view blendType, FilterPtr bottom, FilterPtr top,
                                            FilterPtr mask)
{
    std::string materialName(names::kBlendMaterialPrefix);
    materialName += blendType;
    // Loaded before the camera is requested, so a blend type without a material returns without
    // having asked for a camera.
    std::shared_ptr<Material> material = context.resources.LoadMaterial(materialName);
    if (!material)
        return nullptr;
    GameObject* camera = context.objects.GetBlendCamera(name, blendType);
    if (camera == nullptr)
        return nullptr;
    GameObject* plane =
        context.objects.InitializePlaneObject(camera, context.objects.GetRenderTag(camera), names::kBlendLayer);
    // A missing plane or renderer is not a failure here: the blend is still created, only without
    // this material being set.
    if (plane != nullptr)
        if (MeshRenderer* renderer = plane->GetRenderer())
            renderer->SetMaterial(std::move(material));
    return std::make_shared<Blend>(context, camera, plane, std::move(bottom), std::move(top), std::move(mask));
}
} // namespace tavrin::compositing
