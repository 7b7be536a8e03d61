/*
 * Reads and resizes per-vertex bone lists packed behind an offset table in m_Data. IsValidFor
 * checks the table, and ForEachVertex repeats that check before it hands each vertex's entries to
 * a visitor. The converters check once more up front, because they resize their output before the
 * walk starts. ResizeVertices is the only method here that edits the array, and it has to move
 * every offset whenever the table itself grows or shrinks.
 */
#include "Runtime/Graphics/Mesh/VariableBoneCountWeights.h"

#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

// Two vertices with one and two bones are stored as {3, 4, 6, e0, e1, e2}: the first offset is the
// table length 3, the last is the array size 6. With both ends fixed and no offset decreasing,
// every offset lies inside the array. Zero vertices need the single value {1}; an empty array
// fails.
bool VariableBoneCountWeights::IsValidFor(uint32_t vertexCount) const
{
    const size_t size = m_Data.size();
    // The sum is made in size_t so that the largest 32-bit vertex count does not wrap to 0.
    if (size < size_t(vertexCount) + 1)
        return false;
    if (m_Data[0] != vertexCount + 1u || m_Data[vertexCount] != size)
        return false;
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (m_Data[v] > m_Data[v + 1])
            return false;
    return true;
}

bool VariableBoneCountWeights::ReportInvalid(uint32_t vertexCount)
{
    ErrorStringMsg("Variable bone weights do not match %u vertices", vertexCount);
    return false;
}

template<class Visit>
bool VariableBoneCountWeights::ForEachVertex(uint32_t vertexCount, Visit visit) const
{
    if (!IsValidFor(vertexCount))
        return ReportInvalid(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        visit(v, m_Data.data() + m_Data[v], m_Data[v + 1] - m_Data[v]);
    return true;
}

namespace
{
    // Takes the first N entries in stored order, not the heaviest, and rescales them to sum to 1.
    // Weights 3, 1, 4 with N = 2 give 0.75 and 0.25. If the kept weights sum to 0, they stay 0 but
    // the bone indices are still written.
    template<int N, class Weights>
    void ToFixedCount(Weights& out, const uint32_t* entries, uint32_t count)
    {
        const uint32_t used = std::min<uint32_t>(count, N);
        float sum = 0.0f;
        for (uint32_t k = 0; k < used; ++k)
            sum += float(entries[k] >> 16);
        for (int k = 0; k < N; ++k)
        {
            out.weight[k] = 0.0f;
            out.boneIndex[k] = 0;
        }
        for (uint32_t k = 0; k < used; ++k)
        {
            out.weight[k] = sum > 0.0f ? float(entries[k] >> 16) / sum : 0.0f;
            out.boneIndex[k] = int32_t(entries[k] & 0xFFFFu);
        }
    }
}

bool VariableBoneCountWeights::ConvertToBoneIndices1(dynamic_array<uint32_t>& output, uint32_t vertexCount) const
{
    if (!IsValidFor(vertexCount))
        return ReportInvalid(vertexCount);
    output.resize_uninitialized(vertexCount);
    return ForEachVertex(vertexCount, [&](uint32_t v, const uint32_t* entries, uint32_t count) { output[v] = count > 0 ? (entries[0] & 0xFFFFu) : 0u; });
}

bool VariableBoneCountWeights::ConvertToBoneWeights2(dynamic_array<BoneWeights2>& output, uint32_t vertexCount) const
{
    if (!IsValidFor(vertexCount))
        return ReportInvalid(vertexCount);
    output.resize_uninitialized(vertexCount);
    return ForEachVertex(vertexCount, [&](uint32_t v, const uint32_t* entries, uint32_t count) { ToFixedCount<2>(output[v], entries, count); });
}

bool VariableBoneCountWeights::ConvertToBoneWeights4(dynamic_array<BoneWeights4>& output, uint32_t vertexCount) const
{
    if (!IsValidFor(vertexCount))
        return ReportInvalid(vertexCount);
    output.resize_uninitialized(vertexCount);
    return ForEachVertex(vertexCount, [&](uint32_t v, const uint32_t* entries, uint32_t count) { ToFixedCount<4>(output[v], entries, count); });
}

uint32_t VariableBoneCountWeights::CalculateMaxBoneIndex(uint32_t vertexCount) const
{
    uint32_t maxIndex = 0;
    ForEachVertex(vertexCount, [&](uint32_t, const uint32_t* entries, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k)
            maxIndex = std::max(maxIndex, entries[k] & 0xFFFFu);
    });
    return maxIndex;
}

bool VariableBoneCountWeights::GetBoneVertexLists(dynamic_array<dynamic_array<uint32_t>>& lists, uint32_t vertexCount) const
{
    if (!IsValidFor(vertexCount))
        return ReportInvalid(vertexCount);
    // The outer array never shrinks; lists past the highest bone used are emptied.
    const size_t listCount = std::max<size_t>(lists.size(), size_t(CalculateMaxBoneIndex(vertexCount)) + 1);
    // Counting first lets each list reserve its final size once. A vertex that names a bone twice
    // is counted, and later listed, twice.
    dynamic_array<uint32_t> sizes(listCount, 0u, kMemTempAlloc);
    ForEachVertex(vertexCount, [&](uint32_t, const uint32_t* entries, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k)
            ++sizes[entries[k] & 0xFFFFu];
    });
    while (lists.size() < listCount)
        lists.emplace_back(lists.get_memory_label());
    for (size_t b = 0; b < listCount; ++b)
    {
        lists[b].clear_dealloc();
        lists[b].reserve(sizes[b]);
    }
    return ForEachVertex(vertexCount, [&](uint32_t v, const uint32_t* entries, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k)
            lists[entries[k] & 0xFFFFu].push_back(v);
    });
}

bool VariableBoneCountWeights::ResizeVertices(uint32_t oldVertexCount, uint32_t newVertexCount)
{
    if (m_Data.empty() || oldVertexCount == newVertexCount)
        return true;
    if (!IsValidFor(oldVertexCount))
        return ReportInvalid(oldVertexCount);
    const size_t oldSize = m_Data.size();
    if (newVertexCount < oldVertexCount)
    {
        const uint32_t removed = oldVertexCount - newVertexCount;
        // Read before the loop below, which lowers this offset too. Shrinking {3, 4, 6, e0, e1,
        // e2} to one vertex keeps end 4, gives {2, 3, e0, e1, e2} after the erase and {2, 3, e0}
        // after the resize.
        const uint32_t keptEnd = m_Data[newVertexCount];
        // Offsets of the kept vertices move down by the removed offsets.
        for (uint32_t v = 0; v <= newVertexCount; ++v)
            m_Data[v] -= removed;
        m_Data.erase(m_Data.begin() + newVertexCount + 1, m_Data.begin() + oldVertexCount + 1);
        m_Data.resize_uninitialized(keptEnd - removed);
        return true;
    }
    const uint32_t added = newVertexCount - oldVertexCount;
    for (uint32_t v = 0; v <= oldVertexCount; ++v)
        m_Data[v] += added;
    // Growing {3, 4, 6, e0, e1, e2} by one vertex puts its entry at 6 + 1 = 7, so its end offset
    // is 8: {4, 5, 7, 8, e0, e1, e2, full}.
    const uint32_t firstNewEntry = uint32_t(oldSize) + added;
    dynamic_array<uint32_t> offsets(added, 0u, kMemTempAlloc);
    for (uint32_t k = 0; k < added; ++k)
        offsets[k] = firstNewEntry + k + 1;
    m_Data.insert(m_Data.begin() + oldVertexCount + 1, offsets.begin(), offsets.end());
    m_Data.insert(m_Data.end(), size_t(added), kFullWeightBone0);
    return true;
}
