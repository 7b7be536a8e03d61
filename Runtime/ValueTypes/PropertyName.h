#pragma once
// An interned name, held as its 32-bit id. Text forms carry the id as its
// decimal text.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstdint>

struct PropertyName
{
    int32_t id;

    PropertyName() = default;
    constexpr explicit PropertyName(int32_t inId) : id(inId) {}

    bool operator==(const PropertyName& o) const { return id == o.id; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // A reader that finds no "id" leaves the text, and so the id, as it was.
        core::string text = IntToString(id);
        transfer.Transfer(text, "id");
        if (transfer.IsReading())
            id = StringToInt(text);
    }
    static const char* GetTypeString() { return "string"; }
};
