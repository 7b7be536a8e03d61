#pragma once
// The two repositories the template files hold: every feature the host can
// apply and every finish it can apply them with, under the key
// "repository", in file order.
//
// A file or text that is missing, unreadable, not valid JSON, whose top
// level is not an object, or that is past the engine's limits (size,
// nesting: TemplateJson.h) reads as an empty repository; nothing is reported,
// so the host starts with what it has. Add appends without checking for
// duplicates.
//
// Threads: not synchronised; the engine reads them at start-up and the host
// reads them afterwards on the main thread.
#include "Libraries/Plugins/iOS/FeatureTemplate.h"

#include <cstdint>
#include <string_view>

namespace tavrin
{
template<class Template>
class TemplateRepository
{
public:
    // The template at `index`, or null outside 0 ... GetCount() - 1.
    std::shared_ptr<Template> Get(int32_t index) const
    {
        return index >= 0 && size_t(index) < templates.size() ? templates[size_t(index)] : nullptr;
    }
    int32_t GetCount() const { return int32_t(templates.size()); }
    void Add(std::shared_ptr<Template> added) { templates.push_back(std::move(added)); }

    const std::vector<std::shared_ptr<Template>>& GetTemplates() const { return templates; }

protected:
    std::vector<std::shared_ptr<Template>> templates;
};

class FeatureTemplateRepository : public TemplateRepository<FeatureTemplate>
{
public:
    static std::shared_ptr<FeatureTemplateRepository> FromJSON(const JsonValue& json);
    static std::shared_ptr<FeatureTemplateRepository> FromJSONString(std::string_view text);
    JsonValue ToJSON(JsonAllocator& allocator) const;
    std::string ToJSONString() const;
};

class FinishTemplateRepository : public TemplateRepository<FinishTemplate>
{
public:
    static std::shared_ptr<FinishTemplateRepository> FromJSON(const JsonValue& json);
    static std::shared_ptr<FinishTemplateRepository> FromJSONString(std::string_view text);
    JsonValue ToJSON(JsonAllocator& allocator) const;
    std::string ToJSONString() const;
};
} // namespace tavrin
