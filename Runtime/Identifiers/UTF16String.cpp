#include "Runtime/Identifiers/UTF16String.h"
#include <cstring>

UTF16String::UTF16String(const uint16_t* source, int32_t len, MemLabelId memLabel)
    : label(memLabel)
{
    if (source == nullptr || len <= 0)
        return;
    text = static_cast<uint16_t*>(ZELTO_MALLOC(label, size_t(len) * sizeof(uint16_t)));
    std::memcpy(text, source, size_t(len) * sizeof(uint16_t));
    length = len;
    owns = true;
}

UTF16String::~UTF16String()
{
    if (owns && text != nullptr)
        ZELTO_FREE(label, text);
}
