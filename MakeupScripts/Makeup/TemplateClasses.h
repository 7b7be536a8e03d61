#pragma once
// The script side of the template JSON model: the classes the engine's JSON
// utility reads the host's command payloads and the template files into,
// and writes effects from. Keys are the field names, written in declaration
// order; what a reader leaves out keeps what the constructor set:
//
//   ElementTemplate   pipeline = a new empty PipeTemplate
//   FinishTemplate    transparency = 1.0, pipeline = a new empty PipeTemplate
//   PipeTemplate      filters, masks = empty lists
//   PipeSemgentTemplate preprocess, postprocess = empty lists
//   FilterTemplate    parameters = an empty list
//   BoundingBox       (0, 0, 1, 1)
//   Tavrin.Color, Element: no parameterless constructor, so a reader makes
//   them with every field zero, false or empty.
//
// The host's classes (Libraries/Plugins/iOS) read and write the same keys;
// both sides agree that a finish without "transparency" is opaque.
//
// Threads: plain script records; script code on one thread at a time.
#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptList.h"

namespace tavrin::scripts
{
struct Color
{
    static constexpr const char* kScriptName = "Tavrin.Color";
    PelmarObject header;
    float r;
    float g;
    float b;
    float a;

    void Construct(float red, float green, float blue, float alpha);
};

struct FilterParameterTemplate
{
    static constexpr const char* kScriptName = "FilterParameterTemplate";
    PelmarObject header;
    PelmarString* name;
    PelmarString* value;
    PelmarString* type;
};

struct FilterTemplate
{
    static constexpr const char* kScriptName = "FilterTemplate";
    PelmarObject header;
    PelmarString* name;
    pelmar::ListRef<FilterParameterTemplate*> parameters;

    void Construct();
};

struct MaskTemplate
{
    static constexpr const char* kScriptName = "MaskTemplate";
    PelmarObject header;
    PelmarString* name;
    PelmarString* texture;
};

// One segment of a pipe (the script side's name for it).
struct PipeSemgentTemplate
{
    static constexpr const char* kScriptName = "PipeSemgentTemplate";
    PelmarObject header;
    PelmarString* blend;
    PelmarString* origin;
    pelmar::ListRef<FilterTemplate*> preprocess;
    pelmar::ListRef<FilterTemplate*> postprocess;
    bool switchLayers;

    void Construct();
};

struct PipeTemplate
{
    static constexpr const char* kScriptName = "PipeTemplate";
    PelmarObject header;
    pelmar::ListRef<PipeSemgentTemplate*> filters;
    pelmar::ListRef<MaskTemplate*> masks;

    void Construct();
};

struct ElementTemplate
{
    static constexpr const char* kScriptName = "ElementTemplate";
    PelmarObject header;
    PelmarString* name;
    PelmarString* area;
    Color* color;
    PipeTemplate* pipeline;
    bool useColor;
    bool useTexture;
    PelmarString* texture;

    void Construct();
};

struct FeatureTemplate
{
    static constexpr const char* kScriptName = "FeatureTemplate";
    PelmarObject header;
    PelmarString* name;
    PelmarString* type;
    pelmar::ListRef<ElementTemplate*> elements;

    static FeatureTemplate* CreateFromJSON(PelmarString* json);
};

struct FinishTemplate
{
    static constexpr const char* kScriptName = "FinishTemplate";
    PelmarObject header;
    PelmarString* name;
    float transparency;
    PipeTemplate* pipeline;

    void Construct();
    static FinishTemplate* CreateFromJSON(PelmarString* json);
};

struct BoundingBox
{
    static constexpr const char* kScriptName = "BoundingBox";
    PelmarObject header;
    float x_lowerLeft;
    float y_lowerLeft;
    float x_upperRight;
    float y_upperRight;

    void Construct();
};

struct Element
{
    static constexpr const char* kScriptName = "Element";
    PelmarObject header;
    PelmarString* name;
    PelmarString* area;
    Color* color;
    bool useColor;
    bool useTexture;
    PelmarString* texture;

    void Construct(PelmarString* name, PelmarString* area, Color* color, bool useColor, bool useTexture,
                   PelmarString* texture);
    PelmarString* GetName() { return name; }
    PelmarString* GetArea() { return area; }
    bool GetUseColor() { return useColor; }
    bool GetUseTexture() { return useTexture; }
    PelmarString* GetTexture() { return texture; }
    Color* GetColor() { return color; }
    void SetColor(Color* value);
};

struct Effect
{
    static constexpr const char* kScriptName = "Effect";
    PelmarObject header;
    uint32_t id;
    PelmarString* name;
    PelmarString* type;
    pelmar::ListRef<Element*> elements;
    BoundingBox* boundingBox;

    uint32_t GetID() { return id; }
    PelmarString* GetName() { return name; }
    PelmarString* GetType() { return type; }
    pelmar::ListRef<Element*> GetElements() { return elements; }
    BoundingBox* GetBoundingBox() { return boundingBox; }
    void SetBoundingBox(BoundingBox* value);
};

// The repositories of the template files.
template<class T>
struct Repository
{
    static constexpr const char* kScriptName = "Repository`1";
    using GenericArguments = std::tuple<T*>;
    PelmarObject header;
    pelmar::ListRef<T*> repository;

    // The template at `index`; an index outside the list raises
    // ArgumentOutOfRangeException, a missing list NullReferenceException.
    T* Get(int32_t index) { return repository[index]; }
    int32_t GetCount() { return repository.Count(); }
};

struct FeatureTemplateRepository
{
    static constexpr const char* kScriptName = "FeatureTemplateRepository";
    using Parent = Repository<FeatureTemplate>;
    Parent base;

    static FeatureTemplateRepository* CreateFromJSON(PelmarString* json);
};

struct FinishTemplateRepository
{
    static constexpr const char* kScriptName = "FinishTemplateRepository";
    using Parent = Repository<FinishTemplate>;
    Parent base;

    static FinishTemplateRepository* CreateFromJSON(PelmarString* json);
};

// The three combined create payloads.
struct FeatureFinish
{
    static constexpr const char* kScriptName = "FeatureFinish";
    PelmarObject header;
    FeatureTemplate* featureTemplate;
    FinishTemplate* finishTemplate;
};

struct FeatureBB
{
    static constexpr const char* kScriptName = "FeatureBB";
    PelmarObject header;
    FeatureTemplate* featureTemplate;
    BoundingBox* boundingBox;
};

struct FeatureFinishBB
{
    static constexpr const char* kScriptName = "FeatureFinishBB";
    PelmarObject header;
    FeatureTemplate* featureTemplate;
    FinishTemplate* finishTemplate;
    BoundingBox* boundingBox;
};

// Describes the classes above to the runtime.
void RegisterTemplateClasses(pelmar::Registration& registration);
} // namespace tavrin::scripts
