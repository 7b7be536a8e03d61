/*
 * Turns the template model's small records into JSON values and back, one reader and writer pair
 * at a time. A reader starts from a default-constructed record and passes its keys to the shared
 * helpers. Reading a pipe descends through ReadList into its segments and masks, and each segment
 * into its filters; writing walks the same tree in the other direction. The allocator is handed
 * down through the whole walk and owns the memory of the values built, so it must outlive them.
 */
#include "Libraries/Plugins/iOS/TemplateRecords.h"

#include "Libraries/Plugins/iOS/TemplateJsonLists.h"

namespace tavrin
{
using namespace templatejson;

std::shared_ptr<Color> Color::FromJSON(const JsonValue& json)
{
    auto color = std::make_shared<Color>();
    // ReadFloat fills the field in place, so a component without a key keeps the constructor's
    // value: {"r":0.5} reads as (0.5, 0, 0, 0), with alpha 0 and not 1.
    ReadFloat(json, "r", color->r);
    ReadFloat(json, "g", color->g);
    ReadFloat(json, "b", color->b);
    ReadFloat(json, "a", color->a);
    return color;
}

JsonValue Color::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    WriteFloat(json, "r", r, allocator);
    WriteFloat(json, "g", g, allocator);
    WriteFloat(json, "b", b, allocator);
    WriteFloat(json, "a", a, allocator);
    return json;
}

std::shared_ptr<BoundingBox> BoundingBox::FromJSON(const JsonValue& json)
{
    auto box = std::make_shared<BoundingBox>();
    // Corners are read one by one: {"x_upperRight":0.5} gives (0, 0, 0.5, 1), the left half of the
    // image.
    ReadFloat(json, "x_lowerLeft", box->x_lowerLeft);
    ReadFloat(json, "y_lowerLeft", box->y_lowerLeft);
    ReadFloat(json, "x_upperRight", box->x_upperRight);
    ReadFloat(json, "y_upperRight", box->y_upperRight);
    return box;
}

JsonValue BoundingBox::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    WriteFloat(json, "x_lowerLeft", x_lowerLeft, allocator);
    WriteFloat(json, "y_lowerLeft", y_lowerLeft, allocator);
    WriteFloat(json, "x_upperRight", x_upperRight, allocator);
    WriteFloat(json, "y_upperRight", y_upperRight, allocator);
    return json;
}

std::string BoundingBox::ToJSONString() const
{
    // Needed only for its allocator. It has to live until ToPrettyText has built the string, as
    // the value's members lie in its memory.
    rapidjson::Document document;
    return ToPrettyText(ToJSON(document.GetAllocator()));
}

std::shared_ptr<FilterTemplate> FilterTemplate::FromJSON(const JsonValue& json)
{
    auto filter = std::make_shared<FilterTemplate>();
    filter->name = ReadText(json, "name");
    // The parameter record has no FromJSON, so the lambda does that work; its return type also
    // decides the element type of the list.
    filter->parameters = ReadList(json, "parameters", [](const JsonValue& element) {
        auto parameter = std::make_shared<FilterParameterTemplate>();
        parameter->name = ReadText(element, "name");
        parameter->type = ReadText(element, "type");
        parameter->value = ReadText(element, "value");
        return parameter;
    });
    return filter;
}

JsonValue FilterTemplate::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    WriteText(json, "name", name, allocator);
    JsonValue array(rapidjson::kArrayType);
    for (const std::shared_ptr<FilterParameterTemplate>& parameter : parameters)
    {
        // Skipped before it is dereferenced. A list of three with a null in the middle is written
        // as two elements, so later ones move up by one when read again.
        if (parameter == nullptr)
            continue;
        JsonValue element(rapidjson::kObjectType);
        WriteText(element, "name", parameter->name, allocator);
        WriteText(element, "value", parameter->value, allocator);
        WriteText(element, "type", parameter->type, allocator);
        // PushBack moves the element and leaves it null, which is why each pass builds a new one.
        array.PushBack(element, allocator);
    }
    WriteMember(json, "parameters", std::move(array), allocator);
    return json;
}

std::shared_ptr<MaskTemplate> MaskTemplate::FromJSON(const JsonValue& json)
{
    auto mask = std::make_shared<MaskTemplate>();
    mask->name = ReadText(json, "name");
    mask->texture = ReadText(json, "texture");
    return mask;
}

JsonValue MaskTemplate::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    WriteText(json, "name", name, allocator);
    WriteText(json, "texture", texture, allocator);
    return json;
}

std::shared_ptr<FilterQueueTemplate> FilterQueueTemplate::FromJSON(const JsonValue& json)
{
    auto segment = std::make_shared<FilterQueueTemplate>();
    segment->blend = ReadText(json, "blend");
    // The assignment replaces the constructor's "video" even when the key is absent; a helper that
    // fills in place, as ReadFloat does, would keep it.
    segment->origin = ReadText(json, "origin");
    segment->preprocess = ReadList(json, "preprocess", &FilterTemplate::FromJSON);
    segment->postprocess = ReadList(json, "postprocess", &FilterTemplate::FromJSON);
    segment->switchLayers = ReadFlag(json, "switchLayers");
    return segment;
}

JsonValue FilterQueueTemplate::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    WriteText(json, "blend", blend, allocator);
    WriteText(json, "origin", origin, allocator);
    WriteList(json, "preprocess", preprocess, allocator);
    WriteList(json, "postprocess", postprocess, allocator);
    WriteFlag(json, "switchLayers", switchLayers, allocator);
    return json;
}

std::shared_ptr<PipeTemplate> PipeTemplate::FromJSON(const JsonValue& json)
{
    auto pipe = std::make_shared<PipeTemplate>();
    // Where ReadArray finds no array the list is empty, so a pipe read from {} has no segments and
    // no masks.
    pipe->filters = ReadList(json, "filters", &FilterQueueTemplate::FromJSON);
    pipe->masks = ReadList(json, "masks", &MaskTemplate::FromJSON);
    return pipe;
}

JsonValue PipeTemplate::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    WriteList(json, "filters", filters, allocator);
    WriteList(json, "masks", masks, allocator);
    return json;
}
} // namespace tavrin
