#pragma once
// Small helpers shared by the JSON tests: write one value or a whole object,
// read one member back.
#include "Modules/JSONSerialize/Public/JSONRead.h"
#include "Modules/JSONSerialize/Public/JSONWrite.h"

#include <gtest/gtest.h>
#include <string>

namespace jsontest
{
    // {"v": value} as compact (or pretty) text.
    template<class T>
    std::string WriteMember(T value, TransferMetaFlags metaFlags = kNoTransferFlags, bool pretty = false)
    {
        JSONWrite writer(kTransferInMemory);
        writer.Transfer(value, "v", metaFlags);
        core::string text;
        writer.OutputToString(text, pretty);
        return std::string(text.c_str(), text.size());
    }

    // The value's own members as a root object.
    template<class T>
    std::string WriteRoot(T value, bool pretty = false)
    {
        JSONWrite writer(kTransferInMemory);
        writer.TransferRoot(value);
        core::string text;
        writer.OutputToString(text, pretty);
        return std::string(text.c_str(), text.size());
    }

    // Reads the member "v" of json into a value that starts as initial.
    template<class T>
    T ReadMember(const std::string& json, T initial, TransferMetaFlags metaFlags = kNoTransferFlags, bool* found = nullptr)
    {
        JSONRead reader(json.c_str(), kTransferInMemory);
        EXPECT_FALSE(reader.HasParseError()) << json;
        T value = initial;
        const bool wasFound = reader.Transfer(value, "v", metaFlags);
        if (found != nullptr)
            *found = wasFound;
        return value;
    }

    // Reads the root object of json into a value that starts as initial.
    template<class T>
    T ReadRoot(const std::string& json, T initial)
    {
        JSONRead reader(json.c_str(), kTransferInMemory);
        EXPECT_FALSE(reader.HasParseError()) << json;
        T value = initial;
        reader.TransferRoot(value);
        return value;
    }

    inline std::string Str(const core::string& s) { return std::string(s.c_str(), s.size()); }
}
