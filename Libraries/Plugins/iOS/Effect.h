#pragma once
// An effect the engine created, as the script side reports it: its id (the
// engine instance ID of the effect's root object, carried as unsigned 32
// bits), the feature's name and type, its elements and its bounding box.
//
// The host receives effects through its observers (MakeUpObserver.h), may
// change an element's colour, area or texture or the effect's box, and
// sends the effect back with RozaZiRadide's DisplayMakeup, UpdateMakeup,
// HideMakeUp or RemoveMakeUp, which write it with ToJSONString.
//
// Reading and writing follow the shared rules of TemplateJson.h. The id
// keeps the low 32 bits of the number it is read from (-1234 reads as
// 4294966062) and is written as an unsigned number.
//
// Threads: not synchronised. The observers get the effect on the main
// thread; a host that hands it to another thread must not share it.
#include "Libraries/Plugins/iOS/TemplateRecords.h"

#include <string_view>

namespace tavrin
{
// One element of an effect.
class Element
{
public:
    Element() = default;

    static std::shared_ptr<Element> FromJSON(const JsonValue& json);
    JsonValue ToJSON(JsonAllocator& allocator) const;

    // Texts without a value read as empty.
    std::string GetName() const { return name.value_or(std::string()); }
    std::string GetArea() const { return area.value_or(std::string()); }
    std::string GetTexture() const { return texture.value_or(std::string()); }
    // Null only for an element made here and never given one.
    const std::shared_ptr<Color>& GetColor() const { return color; }
    bool GetUseColor() const { return useColor; }
    bool GetUseTexture() const { return useTexture; }

    void SetColor(std::shared_ptr<Color> newColor) { color = std::move(newColor); }
    void SetArea(std::string newArea) { area = std::move(newArea); }
    void SetTexture(std::string newTexture) { texture = std::move(newTexture); }

private:
    TemplateText name;
    TemplateText area;
    // "video" when made here; a read element without the key has none.
    TemplateText texture = std::string("video");
    std::shared_ptr<Color> color;
    bool useColor = false;
    bool useTexture = false;
};

class Effect
{
public:
    Effect() = default;

    static std::shared_ptr<Effect> FromJSON(const JsonValue& json);
    // Text that does not parse gives an effect with the initial values
    // (id 0, no name or type, no elements, the whole-image box).
    static std::shared_ptr<Effect> FromJSONString(std::string_view text);
    // The same, but null (and the parser's reason in `error`) for text that
    // does not parse or whose top level is not an object.
    static std::shared_ptr<Effect> TryFromJSONString(std::string_view text, std::string* error);
    JsonValue ToJSON(JsonAllocator& allocator) const;
    std::string ToJSONString() const;

    uint32_t GetID() const { return pk; }
    std::string GetName() const { return name.value_or(std::string()); }
    std::string GetType() const { return type.value_or(std::string()); }
    // The effect's own list: the host changes elements through it.
    std::vector<std::shared_ptr<Element>>& GetElements() { return elements; }
    const std::vector<std::shared_ptr<Element>>& GetElements() const { return elements; }

    // The box as x_lowerLeft, y_lowerLeft, x_upperRight, y_upperRight (the
    // whole image when the effect has none).
    std::vector<float> GetBoundingBox() const;
    // Replaces the box with a new one from the first four numbers; fewer
    // than four leave the box unchanged and return false.
    bool SetBoundingBox(const std::vector<float>& corners);

private:
    uint32_t pk = 0;
    TemplateText name;
    TemplateText type;
    std::vector<std::shared_ptr<Element>> elements;
    // Null only for an effect made here: the reader always gives one.
    std::shared_ptr<BoundingBox> boundingBox;
};
} // namespace tavrin
