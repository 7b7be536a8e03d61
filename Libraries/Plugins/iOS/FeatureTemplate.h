#pragma once
// The templates a host applies: a feature (what can be applied, element by
// element) and a finish (how it looks: its transparency and render pipe).
// The host reads them from the template files (TemplateRepository.h) and
// passes them to RozaZiRadide::CreateMakeup, which writes them with
// ToJSONString into the create message.
//
// Reading and writing follow the shared rules of TemplateRecords.h and
// TemplateJson.h. FromJSONString of text that does not parse, or whose top
// level is not an object, gives a template with the initial values.
//
// Threads: a template is not synchronised; share it read-only or on one
// thread.
#include "Libraries/Plugins/iOS/TemplateRecords.h"

#include <string_view>

namespace tavrin
{
// One element of a feature: the area it applies to, its colour or texture
// and its pipe.
class ElementTemplate
{
public:
    static std::shared_ptr<ElementTemplate> FromJSON(const JsonValue& json);
    JsonValue ToJSON(JsonAllocator& allocator) const;

    TemplateText name;
    TemplateText area;
    // "video" when made here; a read element without the key has none.
    TemplateText texture = std::string("video");
    // Null only when made here: the reader always gives both.
    std::shared_ptr<Color> color;
    std::shared_ptr<PipeTemplate> pipeline;
    bool useColor = false;
    bool useTexture = false;
};

class FeatureTemplate
{
public:
    static std::shared_ptr<FeatureTemplate> FromJSON(const JsonValue& json);
    static std::shared_ptr<FeatureTemplate> FromJSONString(std::string_view text);
    JsonValue ToJSON(JsonAllocator& allocator) const;
    std::string ToJSONString() const;

    TemplateText name;
    TemplateText type;
    std::vector<std::shared_ptr<ElementTemplate>> elements;
};

class FinishTemplate
{
public:
    // A finish read without "transparency" is opaque (1.0), as the script
    // side reads it: a missing value must not make a finish invisible.
    static constexpr double kDefaultTransparency = 1.0;

    static std::shared_ptr<FinishTemplate> FromJSON(const JsonValue& json);
    static std::shared_ptr<FinishTemplate> FromJSONString(std::string_view text);
    JsonValue ToJSON(JsonAllocator& allocator) const;
    std::string ToJSONString() const;

    TemplateText name;
    double transparency = kDefaultTransparency;
    // Null only when made here: the reader always gives one.
    std::shared_ptr<PipeTemplate> pipeline;
};
} // namespace tavrin
