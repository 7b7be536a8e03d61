/*
 * Reads the feature and finish repositories from template text and writes them back. Text passes
 * the limit check, then the parser, then FromJSON, which fills the list; a failure on the way ends
 * in an empty repository, not in null. Both classes go through the same steps and differ in the
 * element type, so a change to one usually concerns the other.
 */
#include "Libraries/Plugins/iOS/TemplateRepository.h"

#include "Libraries/Plugins/iOS/TemplateJsonLists.h"

namespace tavrin
{
using namespace templatejson;

std::shared_ptr<FeatureTemplateRepository> FeatureTemplateRepository::FromJSON(const JsonValue& json)
{
    auto repository = std::make_shared<FeatureTemplateRepository>();
    // Elements that are not objects take no index: an array of object, number, object gives a
    // count of 2, with the second object at index 1.
    repository->templates = ReadList(json, "repository", &FeatureTemplate::FromJSON);
    return repository;
}

namespace
{
// Past the engine's limits the engine reads none of the file: neither does
// the host.
bool WithinLimits(std::string_view text)
{
    // Size is compared first, so an oversized text is not scanned for nesting. A text of exactly
    // the maximum size still passes.
    return text.size() <= kMaxTemplateFileBytes && !NestsDeeperThan(text, kMaxTemplateNesting);
}
} // namespace

std::shared_ptr<FeatureTemplateRepository> FeatureTemplateRepository::FromJSONString(std::string_view text)
{
    if (!WithinLimits(text))
        return std::make_shared<FeatureTemplateRepository>();
    // Text that does not parse is read as an object without keys, so the missing "repository"
    // leaves the list empty here too.
    return ReadFromText<FeatureTemplateRepository>(text);
}

JsonValue FeatureTemplateRepository::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    // A null put in through Add counts in GetCount but is not written, so the list can be shorter
    // after a round trip.
    WriteList(json, "repository", templates, allocator);
    return json;
}

std::string FeatureTemplateRepository::ToJSONString() const
{
    return WriteToText(*this);
}

std::shared_ptr<FinishTemplateRepository> FinishTemplateRepository::FromJSON(const JsonValue& json)
{
    auto repository = std::make_shared<FinishTemplateRepository>();
    repository->templates = ReadList(json, "repository", &FinishTemplate::FromJSON);
    return repository;
}

std::shared_ptr<FinishTemplateRepository> FinishTemplateRepository::FromJSONString(std::string_view text)
{
    // The check has to come before ReadFromText, which parses whatever it is given.
    if (!WithinLimits(text))
        return std::make_shared<FinishTemplateRepository>();
    return ReadFromText<FinishTemplateRepository>(text);
}

JsonValue FinishTemplateRepository::ToJSON(JsonAllocator& allocator) const
{
    JsonValue json(rapidjson::kObjectType);
    WriteList(json, "repository", templates, allocator);
    return json;
}

std::string FinishTemplateRepository::ToJSONString() const
{
    return WriteToText(*this);
}
} // namespace tavrin
