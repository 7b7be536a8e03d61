#pragma once
// The handle of one transform's runtime values: (record, slot). Reading code
// (world matrices, change collection jobs) walks the record's arrays by slot
// without touching the component objects.
#include <cstdint>

struct TransformHierarchy;

struct TransformAccess
{
    TransformHierarchy* hierarchy = nullptr;
    uint32_t index = 0;

    static TransformAccess Null() { return TransformAccess(); }
    bool IsNull() const { return hierarchy == nullptr; }
    bool operator==(const TransformAccess& o) const { return hierarchy == o.hierarchy && index == o.index; }
    bool operator!=(const TransformAccess& o) const { return !(*this == o); }
};

// The same pair, handed to code that only reads.
struct TransformAccessReadOnly
{
    const TransformHierarchy* hierarchy = nullptr;
    uint32_t index = 0;

    TransformAccessReadOnly() = default;
    TransformAccessReadOnly(const TransformHierarchy* h, uint32_t i) : hierarchy(h), index(i) {}
    TransformAccessReadOnly(const TransformAccess& a) : hierarchy(a.hierarchy), index(a.index) {}
};
