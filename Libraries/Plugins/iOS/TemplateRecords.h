#pragma once
// The small records of the host's template model: colour, bounding box and
// the render pipe of an element or a finish (segments, filters, filter
// parameters, masks). They are plain records the host application reads and
// changes freely; the JSON keys are the field names.
//
// Each record has the host's initial values (what its default constructor
// gives), a reader `FromJSON` that starts from them and applies the shared
// absent-key rules (TemplateJson.h), and a writer `ToJSON` that writes every
// key. Nested records and lists are owned through shared pointers, as the
// host hands the same record around; a null nested record is left out by
// the writer and never produced by a reader.
//
// Threads: a record is not synchronised; share it read-only or on one thread.
#include "Libraries/Plugins/iOS/TemplateJson.h"

#include <memory>
#include <vector>

namespace tavrin
{
// A colour with components normalised to 0..1 (nothing clamps them).
class Color
{
public:
    Color() = default;
    Color(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}

    // Absent components keep 0.
    static std::shared_ptr<Color> FromJSON(const JsonValue& json);
    JsonValue ToJSON(JsonAllocator& allocator) const;

    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// The part of the camera image an effect is limited to, in normalised image
// coordinates; the whole image (0, 0, 1, 1) unless given.
class BoundingBox
{
public:
    BoundingBox() = default;
    BoundingBox(float xLowerLeft, float yLowerLeft, float xUpperRight, float yUpperRight)
        : x_lowerLeft(xLowerLeft), y_lowerLeft(yLowerLeft), x_upperRight(xUpperRight), y_upperRight(yUpperRight) {}

    // Absent corners keep (0, 0, 1, 1).
    static std::shared_ptr<BoundingBox> FromJSON(const JsonValue& json);
    JsonValue ToJSON(JsonAllocator& allocator) const;
    std::string ToJSONString() const;

    float x_lowerLeft = 0.0f;
    float y_lowerLeft = 0.0f;
    float x_upperRight = 1.0f;
    float y_upperRight = 1.0f;
};

// One named parameter of a filter; the compositing interprets type and value.
class FilterParameterTemplate
{
public:
    TemplateText name;
    TemplateText value;
    TemplateText type;
};

class FilterTemplate
{
public:
    // Reads and writes its parameters itself (name, value, type as text).
    static std::shared_ptr<FilterTemplate> FromJSON(const JsonValue& json);
    JsonValue ToJSON(JsonAllocator& allocator) const;

    TemplateText name;
    std::vector<std::shared_ptr<FilterParameterTemplate>> parameters;
};

class MaskTemplate
{
public:
    static std::shared_ptr<MaskTemplate> FromJSON(const JsonValue& json);
    JsonValue ToJSON(JsonAllocator& allocator) const;

    TemplateText name;
    TemplateText texture;
};

// One segment of a pipe: its blend, where its input comes from, and the
// filters before and after it.
class FilterQueueTemplate
{
public:
    static std::shared_ptr<FilterQueueTemplate> FromJSON(const JsonValue& json);
    JsonValue ToJSON(JsonAllocator& allocator) const;

    TemplateText blend;
    // "video" when made here; a read segment without the key has none.
    TemplateText origin = std::string("video");
    std::vector<std::shared_ptr<FilterTemplate>> preprocess;
    std::vector<std::shared_ptr<FilterTemplate>> postprocess;
    bool switchLayers = false;
};

// The render pipe of an element or a finish.
class PipeTemplate
{
public:
    static std::shared_ptr<PipeTemplate> FromJSON(const JsonValue& json);
    JsonValue ToJSON(JsonAllocator& allocator) const;

    std::vector<std::shared_ptr<FilterQueueTemplate>> filters;
    std::vector<std::shared_ptr<MaskTemplate>> masks;
};

} // namespace tavrin
