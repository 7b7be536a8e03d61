#pragma once
// Lists and whole records in and out of JSON text, for the template readers and writers
// (their .cpp files only: it pulls in the whole JSON library).
#include "Libraries/Plugins/iOS/TemplateJson.h"

#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::templatejson
{
// Reads each object of the array under `key` with `read` (which returns a
// shared pointer), in array order; elements that are not objects are skipped.
template<class Read>
auto ReadList(const JsonValue& object, const char* key, Read read)
{
    std::vector<decltype(read(object))> list;
    if (const JsonValue* array = ReadArray(object, key))
    {
        list.reserve(array->Size());
        for (const JsonValue& element : array->GetArray())
            if (element.IsObject())
                list.push_back(read(element));
    }
    return list;
}

// Writes `list` as an array under `key`, each element with its ToJSON; null
// elements, which only a host can put there, are left out.
template<class T>
void WriteList(JsonValue& object, const char* key, const std::vector<std::shared_ptr<T>>& list, JsonAllocator& allocator)
{
    JsonValue array(rapidjson::kArrayType);
    array.Reserve(rapidjson::SizeType(list.size()), allocator);
    for (const std::shared_ptr<T>& element : list)
        if (element != nullptr)
            array.PushBack(element->ToJSON(allocator), allocator);
    WriteMember(object, key, std::move(array), allocator);
}

// A record read from text; text that does not parse reads as an object
// without keys, so the record gets its initial values by the reader's rules.
template<class T>
std::shared_ptr<T> ReadFromText(std::string_view text)
{
    rapidjson::Document document;
    if (!ParseObject(text, document, nullptr))
        return T::FromJSON(EmptyObject());
    return T::FromJSON(document);
}

template<class T>
std::string WriteToText(const T& record)
{
    rapidjson::Document document;
    return ToPrettyText(record.ToJSON(document.GetAllocator()));
}
} // namespace tavrin::templatejson
