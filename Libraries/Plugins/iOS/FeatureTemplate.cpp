/*
 * Reads and writes the feature and finish templates as JSON, using the shared helpers for each
 * field. A feature builds its elements through ElementTemplate::FromJSON, and both elements and
 * finishes hand their render pipe to PipeTemplate. The text forms only wrap the object forms, so a
 * new field needs its line in both FromJSON and ToJSON of its type, or it is lost on the way
 * through.
 */
#include "Libraries/Plugins/iOS/FeatureTemplate.h"

#include "Libraries/Plugins/iOS/TemplateJsonLists.h"

namespace tavrin
{
using namespace templatejson;

std::shared_ptr<ElementTemplate> ElementTemplate::FromJSON(const JsonValue& json)
{
    auto element = std::make_shared<ElementTemplate>();
    element->name = ReadText(json, "name");
    element->area = ReadText(json, "area");
    element->texture = ReadText(json, "texture");
    // The colour is built whether or not useColor is set: the flag is carried as a separate value
    // and does not decide what is read.
    element->color = Color::FromJSON(ReadObject(json, "color"));
    element->pipeline = PipeTemplate::FromJSON(ReadObject(json, "pipeline"));
    element->useColor = ReadFlag(json, "useColor");
    element->useTexture = ReadFlag(json, "useTexture");
    return element;
}

JsonValue ElementTemplate::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    WriteText(json, "name", name, allocator);
    WriteText(json, "area", area, allocator);
    // The colour and pipe pointers may be null in an element built by hand, so each is tested
    // before use and its key left out when unset.
    if (color != nullptr)
        WriteMember(json, "color", color->ToJSON(allocator), allocator);
    if (pipeline != nullptr)
        WriteMember(json, "pipeline", pipeline->ToJSON(allocator), allocator);
    WriteFlag(json, "useColor", useColor, allocator);
    WriteFlag(json, "useTexture", useTexture, allocator);
    WriteText(json, "texture", texture, allocator);
    return json;
}

std::shared_ptr<FeatureTemplate> FeatureTemplate::FromJSON(const JsonValue& json)
{
    auto feature = std::make_shared<FeatureTemplate>();
    feature->name = ReadText(json, "name");
    feature->type = ReadText(json, "type");
    // The list helper gets the element reader as a function pointer, so elements in a feature
    // follow exactly the rules of a single element.
    feature->elements = ReadList(json, "elements", &ElementTemplate::FromJSON);
    return feature;
}

std::shared_ptr<FeatureTemplate> FeatureTemplate::FromJSONString(std::string_view text)
{
    return ReadFromText<FeatureTemplate>(text);
}

JsonValue FeatureTemplate::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    WriteText(json, "name", name, allocator);
    WriteText(json, "type", type, allocator);
    WriteList(json, "elements", elements, allocator);
    return json;
}

std::string FeatureTemplate::ToJSONString() const
{
    return WriteToText(*this);
}

std::shared_ptr<FinishTemplate> FinishTemplate::FromJSON(const JsonValue& json)
{
    auto finish = std::make_shared<FinishTemplate>();
    finish->name = ReadText(json, "name");
    // The default is passed explicitly because the fallback must be opaque: {"name":"gloss"} reads
    // as transparency 1.0, not 0.
    finish->transparency = ReadDouble(json, "transparency", kDefaultTransparency);
    finish->pipeline = PipeTemplate::FromJSON(ReadObject(json, "pipeline"));
    return finish;
}

std::shared_ptr<FinishTemplate> FinishTemplate::FromJSONString(std::string_view text)
{
    return ReadFromText<FinishTemplate>(text);
}

JsonValue FinishTemplate::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    WriteText(json, "name", name, allocator);
    // Written without a condition, so a finish read without the key gains it: the gloss example
    // above comes back with its transparency of 1.0 spelled out.
    WriteDouble(json, "transparency", transparency, allocator);
    if (pipeline != nullptr)
        WriteMember(json, "pipeline", pipeline->ToJSON(allocator), allocator);
    return json;
}

std::string FinishTemplate::ToJSONString() const
{
    return WriteToText(*this);
}
} // namespace tavrin
