#pragma once
// Per-vertex bone lists of any length in one array of 32-bit values: for n
// vertices the first n + 1 values are offsets into the same array (the bones
// of vertex v are the entries offset[v] .. offset[v + 1] - 1), and each entry
// holds the relative weight in its high 16 bits and the bone index in its low
// 16 bits. An empty array means no variable-count weights.
//
// Failures: every reader checks the offset table against the array first
// (n + 1 offsets, non-decreasing, inside the array); a malformed table is
// logged and the reader returns false (or 0) without touching its output.
#include "Runtime/Utilities/dynamic_array.h"
#include <cstdint>

struct BoneWeights2
{
    float weight[2];
    int32_t boneIndex[2];
};
static_assert(sizeof(BoneWeights2) == 16, "BoneWeights2 is 16 bytes");

struct BoneWeights4
{
    float weight[4];
    int32_t boneIndex[4];

    // Only older stored meshes hold these records ("m_Skin").
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kWeights[4] = {"weight[0]", "weight[1]", "weight[2]", "weight[3]"};
        static const char* const kBones[4] = {"boneIndex[0]", "boneIndex[1]", "boneIndex[2]", "boneIndex[3]"};
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(weight[i], kWeights[i]);
        for (int i = 0; i < 4; ++i)
            transfer.Transfer(boneIndex[i], kBones[i]);
    }
    static const char* GetTypeString() { return "BoneWeights4"; }
};
static_assert(sizeof(BoneWeights4) == 32, "BoneWeights4 is 32 bytes");

class VariableBoneCountWeights
{
public:
    explicit VariableBoneCountWeights(MemLabelId label = kMemVertexData) : m_Data(label) {}
    VariableBoneCountWeights(const VariableBoneCountWeights& other, MemLabelId label) : m_Data(other.m_Data, label) {}

    // Full weight on bone 0: the entry a vertex added by ResizeVertices gets.
    static constexpr uint32_t kFullWeightBone0 = 0xFFFF0000u;
    static uint32_t MakeEntry(uint16_t weight, uint16_t boneIndex) { return (uint32_t(weight) << 16) | boneIndex; }

    bool empty() const { return m_Data.empty(); }
    size_t size() const { return m_Data.size(); }
    const uint32_t* data() const { return m_Data.data(); }
    dynamic_array<uint32_t>& GetData() { return m_Data; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
    }
    static const char* GetTypeString() { return "VariableBoneCountWeights"; }
    const dynamic_array<uint32_t>& GetData() const { return m_Data; }

    // Whether the array is a well-formed table for `vertexCount` vertices.
    bool IsValidFor(uint32_t vertexCount) const;

    // Output arrays are resized to the vertex count.
    bool ConvertToBoneIndices1(dynamic_array<uint32_t>& output, uint32_t vertexCount) const;
    bool ConvertToBoneWeights2(dynamic_array<BoneWeights2>& output, uint32_t vertexCount) const;
    bool ConvertToBoneWeights4(dynamic_array<BoneWeights4>& output, uint32_t vertexCount) const;
    uint32_t CalculateMaxBoneIndex(uint32_t vertexCount) const;
    // For each bone index, the vertices (ascending) whose lists hold it.
    bool GetBoneVertexLists(dynamic_array<dynamic_array<uint32_t>>& lists, uint32_t vertexCount) const;
    // Keeps the lists of the first vertices; each added vertex gets full
    // weight on bone 0. Nothing to do on an empty array.
    bool ResizeVertices(uint32_t oldVertexCount, uint32_t newVertexCount);

private:
    static bool ReportInvalid(uint32_t vertexCount);
    template<class Visit>
    bool ForEachVertex(uint32_t vertexCount, Visit visit) const;

    dynamic_array<uint32_t> m_Data;
};
