/*
 * Parses the text into a JSON document and copies it, level by level, into the template records.
 * The small readers separate a missing key, which is fine, from one of the wrong kind, which
 * fails, and each failure travels up until the top function sets the reason and returns nothing.
 * Strings are copied into the records, so the result depends on neither the document nor the
 * caller's text.
 */
#include "MakeupScripts/Compositing/PipeTemplateReader.h"

#include <rapidjson/document.h>

namespace tavrin::compositing
{
namespace
{
using Value = rapidjson::Value;

// The object must already be known to be a JSON object, because FindMember requires one; callers
// test IsObject first. A JSON null counts as a wrong kind, not as a key left out.
bool Text(const Value& object, const char* key, std::string& out)
{
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd())
        return true; // left out: the record's default
    if (!it->value.IsString())
        return false;
    out.assign(it->value.GetString(), it->value.GetStringLength());
    return true;
}

// Null has two meanings, told apart by `ok`: a missing key leaves it as it was, a value that is
// not an array sets it to false. Callers therefore have to look at `ok` as well as the pointer.
const Value* List(const Value& object, const char* key, bool& ok)
{
    const auto it = object.FindMember(key);
    if (it == object.MemberEnd())
        return nullptr;
    if (!it->value.IsArray())
        ok = false;
    return ok ? &it->value : nullptr;
}

bool ReadFilters(const Value& segment, const char* key, std::vector<FilterTemplate>& filters)
{
    bool ok = true;
    const Value* list = List(segment, key, ok);
    if (list == nullptr)
        return ok;
    for (const Value& item : list->GetArray())
    {
        if (!item.IsObject())
            return false;
        FilterTemplate filter;
        if (!Text(item, "name", filter.name))
            return false;
        bool listOk = true;
        if (const Value* parameters = List(item, "parameters", listOk))
            for (const Value& p : parameters->GetArray())
            {
                FilterParameterTemplate parameter;
                if (!p.IsObject() || !Text(p, "name", parameter.name) || !Text(p, "value", parameter.value) ||
                    !Text(p, "type", parameter.type))
                    return false;
                filter.parameters.push_back(std::move(parameter));
            }
        // A "parameters" of the wrong kind gives a null list and skips the loop above, so it only
        // shows up in this flag.
        if (!listOk)
            return false;
        filters.push_back(std::move(filter));
    }
    return true;
}

} // namespace

std::optional<PipeTemplate> ReadPipeTemplate(std::string_view json, std::string& error)
{
    rapidjson::Document document;
    // Iterative: a deeply nested text cannot exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    // An empty text is a parse error and ends here, while "{}" passes and gives a template with no
    // segments and no masks.
    if (document.HasParseError() || !document.IsObject())
    {
        error = "the pipe template is not a JSON object";
        return std::nullopt;
    }
    PipeTemplate result;
    bool ok = true;
    if (const Value* segments = List(document, "filters", ok))
        for (const Value& item : segments->GetArray())
        {
            PipeSegmentTemplate segment;
            if (!item.IsObject() || !Text(item, "blend", segment.blend) || !Text(item, "origin", segment.origin) ||
                !ReadFilters(item, "preprocess", segment.preprocess) ||
                !ReadFilters(item, "postprocess", segment.postprocess))
            {
                error = "a pipe segment is malformed";
                return std::nullopt;
            }
            // Only true and false are accepted; 0, 1 or "true" refuses the template.
            const auto layers = item.FindMember("switchLayers");
            if (layers != item.MemberEnd())
            {
                if (!layers->value.IsBool())
                {
                    error = "a pipe segment's \"switchLayers\" is not a boolean";
                    return std::nullopt;
                }
                segment.switchLayers = layers->value.GetBool();
            }
            result.filters.push_back(std::move(segment));
        }
    // Once "filters" has failed, "masks" is not read, so `ok` is still false at the check below.
    // For {"filters": 3} both loops are skipped and that check reports the error.
    if (const Value* masks = ok ? List(document, "masks", ok) : nullptr)
        for (const Value& item : masks->GetArray())
        {
            MaskTemplate mask;
            if (!item.IsObject() || !Text(item, "name", mask.name) || !Text(item, "texture", mask.texture))
            {
                error = "a pipe mask is malformed";
                return std::nullopt;
            }
            result.masks.push_back(std::move(mask));
        }
    if (!ok)
    {
        error = "the pipe template's \"filters\" or \"masks\" is not a list";
        return std::nullopt;
    }
    return result;
}

} // namespace tavrin::compositing
