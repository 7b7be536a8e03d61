/*
 * Builds, loads and registers the script-visible data records behind makeup templates and effects.
 * Constructors give new objects usable defaults, and they nest: an element or finish template
 * creates its own pipe template, which in turn creates its own empty lists. The JSON factories
 * hand parsing over to the script engine's JSON utility. RegisterTemplateClasses ties the native
 * structs to script classes by field, constructor, method and property. Reference fields are
 * written through pelmar::StoreReference with the owning object, while floats and bools are
 * assigned directly.
 */
#include "MakeupScripts/Makeup/TemplateClasses.h"

#include "ScriptAPI/JSONSerializeModule/JsonUtilityCalls.h"

namespace tavrin::scripts
{
namespace
{
    // Each call allocates a separate empty list, so two fields or two objects initialised this way
    // never share one. The owner has to be the header of the object that contains the field,
    // because StoreReference receives both.
    template<class T>
    void StoreNewList(PelmarObject* owner, pelmar::ListRef<T>& field)
    {
        pelmar::StoreReference(owner, &field, pelmar::ListRef<T>::New().Get());
    }

    // A new object made as `new T()` in script code: allocated, then its
    // constructor run.
    template<class T>
    T* NewObject()
    {
        // The class comes from T's registration, so T must be one of the registered script
        // classes. Allocation alone does not run Construct; without the next step a PipeTemplate
        // would lack the lists its constructor makes.
        T* object = reinterpret_cast<T*>(pelmar_object_new(pelmar::RegisteredClass<T>()));
        object->Construct();
        return object;
    }
} // namespace

void Color::Construct(float red, float green, float blue, float alpha)
{
    // Components are stored as given, with no clamping or range check.
    r = red;
    g = green;
    b = blue;
    a = alpha;
}

void FilterTemplate::Construct()
{
    // Code that walks the parameters of a newly constructed filter finds an empty list instead of
    // null. The name is not set here.
    StoreNewList(&header, parameters);
}

void PipeSemgentTemplate::Construct()
{
    // Two distinct lists, so adding a preprocess entry does not show up in postprocess. The blend,
    // origin and switchLayers fields are not touched.
    StoreNewList(&header, preprocess);
    StoreNewList(&header, postprocess);
}

void PipeTemplate::Construct()
{
    StoreNewList(&header, filters);
    StoreNewList(&header, masks);
}

void ElementTemplate::Construct()
{
    // The nested constructor runs before the reference is stored, so the pipeline arrives with its
    // filters and masks lists already in place. The remaining fields are left for the caller or
    // the loader to fill.
    pelmar::StoreReference(&header, &pipeline, NewObject<PipeTemplate>());
}

void FinishTemplate::Construct()
{
    // Transparency starts at 1 rather than zero, so a finish that never sets it keeps the full
    // value.
    transparency = 1.0f;
    pelmar::StoreReference(&header, &pipeline, NewObject<PipeTemplate>());
}

void BoundingBox::Construct()
{
    // The default box runs from (0, 0) to (1, 1), giving a width and height of 1 - 0 = 1. Nothing
    // here enforces that the lower left stays below the upper right.
    x_lowerLeft = 0.0f;
    y_lowerLeft = 0.0f;
    x_upperRight = 1.0f;
    y_upperRight = 1.0f;
}

void Element::Construct(PelmarString* name_, PelmarString* area_, Color* color_, bool useColor_, bool useTexture_,
                        PelmarString* texture_)
{
    // The colour is kept by reference, not copied: a later change to that Color object is visible
    // through this element. Null arguments are not checked.
    pelmar::StoreReference(&header, &name, name_);
    pelmar::StoreReference(&header, &area, area_);
    pelmar::StoreReference(&header, &color, color_);
    useColor = useColor_;
    useTexture = useTexture_;
    pelmar::StoreReference(&header, &texture, texture_);
}

void Element::SetColor(Color* value)
{
    // Replaces which Color object the element refers to; the previous object's components are not
    // modified.
    pelmar::StoreReference(&header, &color, value);
}

void Effect::SetBoundingBox(BoundingBox* value)
{
    pelmar::StoreReference(&header, &boundingBox, value);
}

FeatureTemplate* FeatureTemplate::CreateFromJSON(PelmarString* json)
{
    // The result goes to the caller as FromJson returns it, with no check of the text or of the
    // object made from it.
    return zeltoengine::jsonutility::FromJson<FeatureTemplate*>(json);
}

FinishTemplate* FinishTemplate::CreateFromJSON(PelmarString* json)
{
    return zeltoengine::jsonutility::FromJson<FinishTemplate*>(json);
}

FeatureTemplateRepository* FeatureTemplateRepository::CreateFromJSON(PelmarString* json)
{
    return zeltoengine::jsonutility::FromJson<FeatureTemplateRepository*>(json);
}

FinishTemplateRepository* FinishTemplateRepository::CreateFromJSON(PelmarString* json)
{
    return zeltoengine::jsonutility::FromJson<FinishTemplateRepository*>(json);
}

namespace
{
    template<class T>
    void RegisterRepository(pelmar::Registration& registration, uint32_t flags)
    {
        using R = Repository<T>;
        // Get is registered under two names: get_Item is the accessor name behind script indexer
        // syntax, so repository[i] and repository.Get(i) run the same native code. The "template"
        // keyword is required because the type of the chain depends on T.
        registration.Class<R>(flags)
            .Field(PELMAR_MEMBER(R, repository))
            .template Method<&R::Get>("Get")
            .template Method<&R::GetCount>("GetCount")
            .template Method<&R::Get>("get_Item");
    }
} // namespace

void RegisterTemplateClasses(pelmar::Registration& registration)
{
    // Every class registered in this function carries these flags, including the repositories,
    // which receive them as an argument.
    constexpr uint32_t kRecord = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE;
    // Static methods are free functions; the signature says so.
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC;

    registration.Class<Color>(kRecord)
        .Field(PELMAR_MEMBER(Color, r))
        .Field(PELMAR_MEMBER(Color, g))
        .Field(PELMAR_MEMBER(Color, b))
        .Field(PELMAR_MEMBER(Color, a))
        .Constructor<&Color::Construct>();
    // No constructor is registered for this record, unlike those whose Construct sets defaults.
    registration.Class<FilterParameterTemplate>(kRecord)
        .Field(PELMAR_MEMBER(FilterParameterTemplate, name))
        .Field(PELMAR_MEMBER(FilterParameterTemplate, value))
        .Field(PELMAR_MEMBER(FilterParameterTemplate, type));
    registration.Class<FilterTemplate>(kRecord)
        .Field(PELMAR_MEMBER(FilterTemplate, name))
        .Field(PELMAR_MEMBER(FilterTemplate, parameters))
        .Constructor<&FilterTemplate::Construct>();
    registration.Class<MaskTemplate>(kRecord)
        .Field(PELMAR_MEMBER(MaskTemplate, name))
        .Field(PELMAR_MEMBER(MaskTemplate, texture));
    registration.Class<PipeSemgentTemplate>(kRecord)
        .Field(PELMAR_MEMBER(PipeSemgentTemplate, blend))
        .Field(PELMAR_MEMBER(PipeSemgentTemplate, origin))
        .Field(PELMAR_MEMBER(PipeSemgentTemplate, preprocess))
        .Field(PELMAR_MEMBER(PipeSemgentTemplate, postprocess))
        .Field(PELMAR_MEMBER(PipeSemgentTemplate, switchLayers))
        .Constructor<&PipeSemgentTemplate::Construct>();
    registration.Class<PipeTemplate>(kRecord)
        .Field(PELMAR_MEMBER(PipeTemplate, filters))
        .Field(PELMAR_MEMBER(PipeTemplate, masks))
        .Constructor<&PipeTemplate::Construct>();
    registration.Class<ElementTemplate>(kRecord)
        .Field(PELMAR_MEMBER(ElementTemplate, name))
        .Field(PELMAR_MEMBER(ElementTemplate, area))
        .Field(PELMAR_MEMBER(ElementTemplate, color))
        .Field(PELMAR_MEMBER(ElementTemplate, pipeline))
        .Field(PELMAR_MEMBER(ElementTemplate, useColor))
        .Field(PELMAR_MEMBER(ElementTemplate, useTexture))
        .Field(PELMAR_MEMBER(ElementTemplate, texture))
        .Constructor<&ElementTemplate::Construct>();
    // CreateFromJSON takes no instance. With no constructor registered, this class does not get an
    // elements list the way a filter gets its parameters.
    registration.Class<FeatureTemplate>(kRecord)
        .Field(PELMAR_MEMBER(FeatureTemplate, name))
        .Field(PELMAR_MEMBER(FeatureTemplate, type))
        .Field(PELMAR_MEMBER(FeatureTemplate, elements))
        .Method<&FeatureTemplate::CreateFromJSON>("CreateFromJSON", kStatic);
    registration.Class<FinishTemplate>(kRecord)
        .Field(PELMAR_MEMBER(FinishTemplate, name))
        .Field(PELMAR_MEMBER(FinishTemplate, transparency))
        .Field(PELMAR_MEMBER(FinishTemplate, pipeline))
        .Constructor<&FinishTemplate::Construct>()
        .Method<&FinishTemplate::CreateFromJSON>("CreateFromJSON", kStatic);
    registration.Class<BoundingBox>(kRecord)
        .Field(PELMAR_MEMBER(BoundingBox, x_lowerLeft))
        .Field(PELMAR_MEMBER(BoundingBox, y_lowerLeft))
        .Field(PELMAR_MEMBER(BoundingBox, x_upperRight))
        .Field(PELMAR_MEMBER(BoundingBox, y_upperRight))
        .Constructor<&BoundingBox::Construct>();
    // Construct takes its arguments in the order name, area, color, useColor, useTexture, texture,
    // so script callers must pass them that way. Color is the one property with a setter; the
    // others are read-only as properties.
    registration.Class<Element>(kRecord)
        .Field(PELMAR_MEMBER(Element, name))
        .Field(PELMAR_MEMBER(Element, area))
        .Field(PELMAR_MEMBER(Element, color))
        .Field(PELMAR_MEMBER(Element, useColor))
        .Field(PELMAR_MEMBER(Element, useTexture))
        .Field(PELMAR_MEMBER(Element, texture))
        .Constructor<&Element::Construct>()
        .Property<&Element::GetName>("Name")
        .Property<&Element::GetArea>("Area")
        .Property<&Element::GetUseColor>("UseColor")
        .Property<&Element::GetUseTexture>("UseTexture")
        .Property<&Element::GetTexture>("Texture")
        .Property<&Element::GetColor, &Element::SetColor>("Color");
    // BoundingBox alone can be assigned through its property, which lets a box be attached after
    // the effect exists.
    registration.Class<Effect>(kRecord)
        .Field(PELMAR_MEMBER(Effect, id))
        .Field(PELMAR_MEMBER(Effect, name))
        .Field(PELMAR_MEMBER(Effect, type))
        .Field(PELMAR_MEMBER(Effect, elements))
        .Field(PELMAR_MEMBER(Effect, boundingBox))
        .Property<&Effect::GetID>("ID")
        .Property<&Effect::GetName>("Name")
        .Property<&Effect::GetType>("Type")
        .Property<&Effect::GetElements>("Elements")
        .Property<&Effect::GetBoundingBox, &Effect::SetBoundingBox>("BoundingBox");
    // Each template type gets its own instantiation of the repository class, with its own list
    // field and lookups. The named repository classes that follow add just their JSON factory.
    RegisterRepository<FeatureTemplate>(registration, kRecord);
    RegisterRepository<FinishTemplate>(registration, kRecord);
    registration.Class<FeatureTemplateRepository>(kRecord)
        .Method<&FeatureTemplateRepository::CreateFromJSON>("CreateFromJSON", kStatic);
    registration.Class<FinishTemplateRepository>(kRecord)
        .Method<&FinishTemplateRepository::CreateFromJSON>("CreateFromJSON", kStatic);
    // The last three records group references to a feature template with a finish, a bounding box
    // or both. They register fields alone, so nothing here creates the objects they point to.
    registration.Class<FeatureFinish>(kRecord)
        .Field(PELMAR_MEMBER(FeatureFinish, featureTemplate))
        .Field(PELMAR_MEMBER(FeatureFinish, finishTemplate));
    registration.Class<FeatureBB>(kRecord)
        .Field(PELMAR_MEMBER(FeatureBB, featureTemplate))
        .Field(PELMAR_MEMBER(FeatureBB, boundingBox));
    registration.Class<FeatureFinishBB>(kRecord)
        .Field(PELMAR_MEMBER(FeatureFinishBB, featureTemplate))
        .Field(PELMAR_MEMBER(FeatureFinishBB, finishTemplate))
        .Field(PELMAR_MEMBER(FeatureFinishBB, boundingBox));
}
} // namespace tavrin::scripts
