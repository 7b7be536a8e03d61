#pragma once
// Small stateless operations the generators share: rotations of 3D vectors,
// the triangle table of a fan with concentric rings, conversion of flat
// coordinate lists (x, y, z, x, y, z ...) to points, shifting of point sets,
// maximum-or-default, in-place list resizing and lazy chunking of a
// sequence. Angles are radians; sine and cosine in single precision.
// No state; any thread (in practice the main thread).
#include "MakeupScripts/Generators/GeometryTypes.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

namespace tavrin::makeup
{
struct VectorRotationExtensions
{
    // Rodrigues' rotation of v about the unit axis k; an angle of exactly 0
    // returns v bit for bit. Right-handed.
    static Vec3 rodriguezRotation(Vec3 v, Vec3 k, float angle);
    static Vec3 xRotation(Vec3 v, float angle);
    static Vec3 yRotation(Vec3 v, float angle);
    static Vec3 zRotation(Vec3 v, float angle);
};

struct CircleMesh
{
    // Vertex 0 is the centre, each circle has pointCount - 1 points in the
    // same angular order, ringCount rings lie outside the first circle. The
    // fan comes first, then two triangles per ring column. Nothing for a
    // pointCount below 1 or a negative ringCount.
    static std::optional<std::vector<int32_t>> GetTriangles(int32_t pointCount, int32_t ringCount);
};

struct CommonExtensions
{
    // count / 3 points; one or two trailing floats are ignored.
    static std::vector<Vec3> convertToV3(std::span<const float> flat);
    static void convertToV3(std::span<const float> flat, std::vector<Vec3>& result);
    static std::vector<Vec3> ShiftV3(std::span<const Vec3> points, Vec3 shift);

    template<class Range, class Selector, class Result>
    static Result MaxOrDefault(const Range& values, Selector selector, Result defaultValue)
    {
        auto it = std::begin(values);
        const auto end = std::end(values);
        if (it == end)
            return defaultValue;
        Result best = selector(*it);
        for (++it; it != end; ++it)
        {
            Result value = selector(*it);
            if (best < value)
                best = value;
        }
        return best;
    }

    // Cuts the list to `size` or appends copies of `fill`, in one range
    // operation; false (list unchanged) for a negative size.
    template<class T>
    static bool Resize(std::vector<T>& list, int64_t size, const T& fill)
    {
        if (size < 0)
            return false;
        const size_t target = size_t(size);
        if (target < list.size())
            list.erase(list.begin() + ptrdiff_t(target), list.end());
        else if (target > list.size())
            list.insert(list.end(), target - list.size(), fill);
        return true;
    }
};

// Lazy chunks of a sequence: every chunk but the last has chunkSize
// elements (at least 1); the last holds the rest. Enumerated on demand;
// enumerating again starts over. The view refers to the sequence, which
// outlives it.
template<class Range>
class ChunkView
{
public:
    using Value = std::remove_cvref_t<decltype(*std::begin(std::declval<const Range&>()))>;
    using SourceIterator = decltype(std::begin(std::declval<const Range&>()));

    class Iterator
    {
    public:
        using value_type = std::vector<Value>;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(SourceIterator it, SourceIterator end, int64_t size) : m_It(it), m_End(end), m_Size(size) { Next(); }
        static Iterator Done()
        {
            Iterator done;
            done.m_Done = true;
            return done;
        }
        const std::vector<Value>& operator*() const { return m_Chunk; }
        Iterator& operator++()
        {
            Next();
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_Done == other.m_Done; }

    private:
        void Next()
        {
            m_Chunk.clear();
            if (m_It == m_End)
            {
                m_Done = true;
                return;
            }
            for (int64_t left = m_Size < 1 ? 1 : m_Size; left > 0 && m_It != m_End; --left, ++m_It)
                m_Chunk.push_back(*m_It);
        }
        SourceIterator m_It{};
        SourceIterator m_End{};
        int64_t m_Size = 1;
        std::vector<Value> m_Chunk;
        bool m_Done = false;
    };

    ChunkView(const Range& values, int64_t chunkSize) : m_Values(values), m_Size(chunkSize) {}
    Iterator begin() const { return Iterator(std::begin(m_Values), std::end(m_Values), m_Size); }
    Iterator end() const { return Iterator::Done(); }

private:
    const Range& m_Values;
    int64_t m_Size;
};

struct ChunkExtension
{
    template<class Range>
    static ChunkView<Range> Chunk(const Range& values, int64_t chunkSize)
    {
        return ChunkView<Range>(values, chunkSize);
    }
};
} // namespace tavrin::makeup
