/*
 * Turns effects and their elements into JSON and back, field by field, through the shared read and
 * write helpers. Text goes through a parsed document to Effect::FromJSON, which builds its
 * elements with Element::FromJSON; writing runs the same path in reverse. The box is also offered
 * as four plain floats, so a caller can read and replace it without the BoundingBox type.
 */
#include "Libraries/Plugins/iOS/Effect.h"

#include "Libraries/Plugins/iOS/TemplateJsonLists.h"

namespace tavrin
{
using namespace templatejson;

std::shared_ptr<Element> Element::FromJSON(const JsonValue& json)
{
    auto element = std::make_shared<Element>();
    element->name = ReadText(json, "name");
    element->area = ReadText(json, "area");
    element->texture = ReadText(json, "texture");
    element->color = Color::FromJSON(ReadObject(json, "color"));
    element->useColor = ReadFlag(json, "useColor");
    element->useTexture = ReadFlag(json, "useTexture");
    return element;
}

JsonValue Element::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    WriteText(json, "name", name, allocator);
    WriteText(json, "area", area, allocator);
    // An unset colour is left out of the object rather than written as a null member; the reader
    // then builds a colour from the missing key.
    if (color != nullptr)
        WriteMember(json, "color", color->ToJSON(allocator), allocator);
    WriteFlag(json, "useColor", useColor, allocator);
    WriteFlag(json, "useTexture", useTexture, allocator);
    WriteText(json, "texture", texture, allocator);
    return json;
}

std::shared_ptr<Effect> Effect::FromJSON(const JsonValue& json)
{
    auto effect = std::make_shared<Effect>();
    effect->pk = ReadUInt32(json, "id");
    effect->name = ReadText(json, "name");
    effect->type = ReadText(json, "type");
    effect->elements = ReadList(json, "elements", &Element::FromJSON);
    effect->boundingBox = BoundingBox::FromJSON(ReadObject(json, "boundingBox"));
    return effect;
}

std::shared_ptr<Effect> Effect::FromJSONString(std::string_view text)
{
    return ReadFromText<Effect>(text);
}

std::shared_ptr<Effect> Effect::TryFromJSONString(std::string_view text, std::string* error)
{
    rapidjson::Document document;
    // Parsing and the check for a top-level object come first, so FromJSON below is reached only
    // with an object.
    if (!ParseObject(text, document, error))
        return nullptr;
    return FromJSON(document);
}

JsonValue Effect::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    WriteUInt32(json, "id", pk, allocator);
    WriteText(json, "name", name, allocator);
    WriteText(json, "type", type, allocator);
    WriteList(json, "elements", elements, allocator);
    if (boundingBox != nullptr)
        WriteMember(json, "boundingBox", boundingBox->ToJSON(allocator), allocator);
    return json;
}

std::string Effect::ToJSONString() const
{
    return WriteToText(*this);
}

std::vector<float> Effect::GetBoundingBox() const
{
    // Works on a copy, so an effect without a box reports the default one and still has none
    // afterwards.
    const BoundingBox box = boundingBox != nullptr ? *boundingBox : BoundingBox();
    return {box.x_lowerLeft, box.y_lowerLeft, box.x_upperRight, box.y_upperRight};
}

bool Effect::SetBoundingBox(const std::vector<float>& corners)
{
    // Checked before anything is touched: three numbers leave the old box in place, while with
    // five the last is ignored.
    if (corners.size() < 4)
        return false;
    // A new object instead of a change in place: a copied Effect shares its box pointer, and the
    // copy must keep its corners.
    boundingBox = std::make_shared<BoundingBox>(corners[0], corners[1], corners[2], corners[3]);
    return true;
}
} // namespace tavrin
