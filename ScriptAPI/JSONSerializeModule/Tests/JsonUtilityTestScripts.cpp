// The JSON utility tests' script assembly: template-like classes (a
// template holding a list of layers, each with a list of colour stops, an
// enum and an engine-object reference) and script code that calls
// ZeltoEngine.JsonUtility the way other assemblies do. The engine's core
// classes come from the core module's assembly.
#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/ScriptList.h"
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtilityCalls.h"

namespace jsontest
{
enum class BlendMode : int32_t
{
    Normal,
    Multiply,
    Screen,
};
} // namespace jsontest
PELMAR_SCRIPT_ENUM(jsontest::BlendMode, "Tavrin.Tests.Json.BlendMode");

namespace jsontest
{
namespace
{
using EngineObject = ZeltoEngine::Object;
using ZeltoEngine::RediZizudezor;

// An engine asset's wrapper (the tests map a native test asset to it).
struct TestTexture
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Json.TestTexture";
    using Parent = EngineObject;
    EngineObject base;
};

struct ColorStop
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Json.ColorStop";
    static constexpr bool kValueType = true;
    float position;
    int32_t weight;
    BlendMode blend;
};

struct Layer
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Json.Layer";
    PelmarObject header;
    PelmarString* name;
    BlendMode blend;
    float opacity;
    pelmar::ListRef<ColorStop> stops;
    TestTexture* texture;
};

// The constructor's values show which fields the text left alone.
struct EffectTemplate
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Json.EffectTemplate";
    PelmarObject header;
    PelmarString* id;
    int32_t version;
    pelmar::ListRef<Layer*> layers;
    pelmar::ArrayRef<PelmarString*> tags;
    void Construct() { version = 3; }
};

struct AbstractTemplate
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Json.AbstractTemplate";
    PelmarObject header;
};
struct ITemplate
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Json.ITemplate";
    PelmarObject header;
};

struct TemplateBehaviour
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Json.TemplateBehaviour";
    using Parent = RediZizudezor;
    RediZizudezor base;
    int32_t strength;
};

// Script code calling the utility.
struct JsonProbe
{
    static constexpr const char* kScriptName = "Tavrin.Tests.Json.JsonProbe";
    PelmarObject header;

    static PelmarString* ToJson(PelmarObject* obj, bool prettyPrint) { return zeltoengine::jsonutility::ToJson(obj, prettyPrint); }
    static PelmarObject* Read(PelmarString* json, pelmar::TypeRef type) { return zeltoengine::jsonutility::FromJson(json, type); }
    // The generic form, for a class and for a struct.
    static EffectTemplate* ReadTemplate(PelmarString* json)
    {
        return zeltoengine::jsonutility::FromJson<EffectTemplate*>(json);
    }
    static ColorStop ReadStop(PelmarString* json) { return zeltoengine::jsonutility::FromJson<ColorStop>(json); }
    // Filling an existing object is the internal call's own mode.
    static PelmarObject* Overwrite(PelmarString* json, PelmarObject* target)
    {
        static pelmar::InternalCall<PelmarObject*(PelmarString*, PelmarObject*, PelmarObject*)> s_Call(
            "ZeltoEngine.JsonUtility::FromJsonInternal(System.String,System.Object,System.Type)");
        return s_Call(json, target, nullptr);
    }
    // A template's text, changed in script code and written again.
    static PelmarString* RenameAndWrite(PelmarString* json, PelmarString* id)
    {
        EffectTemplate* effect = ReadTemplate(json);
        pelmar::StoreReference(&effect->header, &effect->id, reinterpret_cast<PelmarObject*>(id));
        return ToJson(&effect->header, false);
    }
};
} // namespace
} // namespace jsontest

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    using namespace jsontest;
    constexpr uint32_t kSerializableClass = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE;
    constexpr uint32_t kSerializableStruct = kSerializableClass | PELMAR_TYPE_ATTR_SEALED;
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC;
    pelmar::Registration registration(image);
    if (!ZeltoEngine::ImportEngineObjectClasses(registration))
        return registration.Result();

    registration.Class<TestTexture>(kSerializableClass);
    registration.Enum<BlendMode>();
    registration.Class<ColorStop>(kSerializableStruct)
        .Field(PELMAR_MEMBER(ColorStop, position))
        .Field(PELMAR_MEMBER(ColorStop, weight))
        .Field(PELMAR_MEMBER(ColorStop, blend));
    registration.Class<Layer>(kSerializableClass)
        .Field(PELMAR_MEMBER(Layer, name))
        .Field(PELMAR_MEMBER(Layer, blend))
        .Field(PELMAR_MEMBER(Layer, opacity))
        .Field(PELMAR_MEMBER(Layer, stops))
        .Field(PELMAR_MEMBER(Layer, texture));
    registration.Class<EffectTemplate>(kSerializableClass)
        .Field(PELMAR_MEMBER(EffectTemplate, id))
        .Field(PELMAR_MEMBER(EffectTemplate, version))
        .Field(PELMAR_MEMBER(EffectTemplate, layers))
        .Field(PELMAR_MEMBER(EffectTemplate, tags))
        .Constructor<&EffectTemplate::Construct>();
    registration.Class<AbstractTemplate>(kSerializableClass | PELMAR_TYPE_ATTR_ABSTRACT);
    registration.Class<ITemplate>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT);
    registration.Class<TemplateBehaviour>(kSerializableClass).Field(PELMAR_MEMBER(TemplateBehaviour, strength));
    registration.Class<JsonProbe>()
        .Method<&JsonProbe::ToJson>("ToJson", kStatic)
        .Method<&JsonProbe::Read>("Read", kStatic)
        .Method<&JsonProbe::ReadTemplate>("ReadTemplate", kStatic)
        .Method<&JsonProbe::ReadStop>("ReadStop", kStatic)
        .Method<&JsonProbe::Overwrite>("Overwrite", kStatic)
        .Method<&JsonProbe::RenameAndWrite>("RenameAndWrite", kStatic);
    return registration.Result();
}
