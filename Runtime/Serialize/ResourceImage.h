#pragma once
// A streamed-data file that belongs to a serialized file, loaded into memory
// whole. Sizes are 64-bit: a file over 4 GiB is never cut to 32 bits.
#include "Runtime/Containers/CoreString.h"

#include <cstdint>

class ResourceImage
{
public:
    // Reads the whole file. When it cannot be read completely the error
    // "Resource image couldn't be loaded completely" is logged; a file too
    // large to hold in memory leaves the image empty.
    explicit ResourceImage(const core::string& path);
    ~ResourceImage();
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

    const uint8_t* GetData() const { return m_Data; }
    uint64_t GetSize() const { return m_Size; }

private:
    uint8_t* m_Data;
    uint64_t m_Size;
};

enum { kResourceImageKindCount = 3 };

// One resource image per kind, filled by the serialized-file reader.
struct ResourceImageGroup
{
    ResourceImage* resourceImages[kResourceImageKindCount] = { nullptr, nullptr, nullptr };
};
