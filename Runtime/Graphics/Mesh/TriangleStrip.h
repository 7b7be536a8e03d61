#pragma once
// Triangle strips as triangle lists. Strip triangle i takes indices i, i + 1
// and i + 2; a triangle with two equal indices is a degenerate joint and is
// dropped; odd triangles swap their first two indices so every triangle keeps
// the strip's winding.
#include "Runtime/Utilities/dynamic_array.h"
#include <cstddef>
#include <cstdint>

// Calls emit(a, b, c) for every triangle of the strip, in strip order.
template<class Index, class Emit>
void ForEachStripTriangle(const Index* strip, size_t count, Emit&& emit)
{
    for (size_t i = 0; i + 2 < count; ++i)
    {
        const uint32_t a = strip[i], b = strip[i + 1], c = strip[i + 2];
        if (a == b || a == c || b == c)
            continue;
        if ((i & 1) == 0)
            emit(a, b, c);
        else
            emit(b, a, c);
    }
}

// The strip's non-degenerate triangles.
template<class Index>
uint32_t CountTrianglesInStrip(const Index* strip, uint32_t count)
{
    uint32_t n = 0;
    ForEachStripTriangle(strip, count, [&](uint32_t, uint32_t, uint32_t) { ++n; });
    return n;
}

// Writes the strip's triangles as 32-bit index triples into `out`, never
// more than `outCapacity` indices: a triangle that does not fit whole is
// not written, nor any after it. Returns the number of indices written.
template<class Index>
uint32_t Destripify(const Index* strip, uint32_t count, uint32_t* out, uint32_t outCapacity)
{
    uint32_t written = 0;
    bool full = false;
    ForEachStripTriangle(strip, count, [&](uint32_t a, uint32_t b, uint32_t c) {
        if (full || outCapacity - written < 3)
        {
            full = true;
            return;
        }
        out[written++] = a;
        out[written++] = b;
        out[written++] = c;
    });
    return written;
}

// Appends the strip's triangles to `out` as 32-bit indices.
template<class Index>
void Destripify(const Index* strip, size_t count, dynamic_array<uint32_t>& out)
{
    ForEachStripTriangle(strip, count, [&](uint32_t a, uint32_t b, uint32_t c) {
        out.push_back(a);
        out.push_back(b);
        out.push_back(c);
    });
}
