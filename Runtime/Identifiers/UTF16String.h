#pragma once
#include "Runtime/Allocator/MemoryMacros.h"
#include <cstdint>

// A UTF-16 text that frees its buffer under its label only when it owns it.
struct UTF16String
{
    uint16_t* text = nullptr;
    int32_t length = 0;
    bool owns = false;
    MemLabelId label = kMemUTF16String;

    UTF16String() = default;
    // Borrows the buffer.
    UTF16String(uint16_t* borrowed, int32_t len) : text(borrowed), length(len) {}
    // Copies the buffer under the label.
    UTF16String(const uint16_t* source, int32_t len, MemLabelId memLabel);
    ~UTF16String();

    UTF16String(const UTF16String&) = delete;
    UTF16String& operator=(const UTF16String&) = delete;
};
