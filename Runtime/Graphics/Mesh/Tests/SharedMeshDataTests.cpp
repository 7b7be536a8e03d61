/*
 * Tests the reference-counted mesh record and the bone weight data derived from it. A record
 * starts with one reference; holders add and drop their own, and a writer first unshares, so that
 * others keep the data they saw. Bone weights are read from the vertex streams, either in place or
 * through a cached conversion to one, two or four bones. The variable bone count table is tested
 * apart, both for its conversions and for refusing malformed offsets.
 */
#include "Runtime/Graphics/Mesh/SharedMeshData.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace SharedMeshDataTestsFile
{

namespace
{
    // A mesh record with three positions and some indices.
    SharedMeshData* MakeMesh()
    {
        // The new record has one reference, which passes to the caller. Each test has to release
        // it.
        SharedMeshData* data = ZELTO_NEW(SharedMeshData, kMemVertexData)(kMemVertexData);
        EXPECT_TRUE(data->GetVertexData().Resize(3, 1u, 0, VertexStreamsLayout::kDefault, VertexAttributeFormats::kDefault));
        // Three vertices of three floats, and float i holds the value i. Float 4 is thus the y of
        // vertex 1 with the value 4, which the copy-on-write test looks for.
        for (int i = 0; i < 9; ++i)
        {
            const float v = float(i);
            std::memcpy(data->GetVertexData().GetDataPtr() + 4 * i, &v, 4);
        }
        data->m_IndexBuffer.resize_initialized(6, uint8_t(7));
        data->m_SubMeshes.resize_initialized(1);
        data->m_SubMeshes[0].indexCount = 3;
        return data;
    }

    // Adds skinning channels to an existing record. The source arrays are tightly packed per
    // vertex: with dimension 4, the weights of vertex 2 start at weights[8].
    void SetSkinning(SharedMeshData& data, uint8_t weightDimension, uint8_t indexDimension, const float* weights, const uint32_t* indices)
    {
        VertexAttributeFormats formats = VertexAttributeFormats::kDefault;
        formats.formats[kChannelBlendWeights] = {kFormatFloat, weightDimension};
        formats.formats[kChannelBlendIndices] = {kFormatUInt32, indexDimension};
        // A weight dimension of 0 leaves the weight channel out altogether, and the indices are
        // added in either case.
        const ShaderChannelMask add = (weightDimension != 0 ? 1u << kChannelBlendWeights : 0u) | (1u << kChannelBlendIndices);
        ASSERT_TRUE(data.GetVertexData().Resize(data.GetVertexData().GetVertexCount(), add, 0, VertexStreamsLayout::kSkinnedHotColdSplit, formats));
        // Pointers, offsets and stride are taken after Resize, since it lays the streams out anew.
        // This layout puts the skinning channels in stream 1.
        VertexData& vd = data.GetVertexData();
        uint8_t* stream = vd.GetDataPtr() + vd.GetStream(1).offset;
        const uint32_t stride = vd.GetStream(1).stride;
        for (uint32_t v = 0; v < vd.GetVertexCount(); ++v)
        {
            if (weightDimension != 0)
                std::memcpy(stream + v * stride + vd.GetChannel(kChannelBlendWeights).offset, weights + v * weightDimension, 4 * weightDimension);
            std::memcpy(stream + v * stride + vd.GetChannel(kChannelBlendIndices).offset, indices + v * indexDimension, 4 * indexDimension);
        }
    }
}

TEST(SharedMeshData, CopyOnWriteSeenFromASecondHolder)
{
    SharedMeshData* mesh = MakeMesh();
    BlendShapeData shapes;
    shapes.channels.resize_initialized(1);
    shapes.channels[0].name = "smile";
    shapes.fullWeights.push_back(100.0f);
    mesh->SetBlendShapes(shapes);

    // A render job takes a reference and reads while the mesh writes.
    SharedMeshData* renderJob = AcquireSharedMeshData(mesh);
    ASSERT_EQ(2, mesh->GetRefCount());
    SharedMeshData* owner = mesh;
    // Takes the pointer by reference: with two holders it makes a copy, points owner at it and
    // gives up the old reference. Each record is then left with one holder, and each needs its own
    // release at the end.
    UnshareMeshData(owner, kMemVertexData);
    ASSERT_NE(renderJob, owner) << "the writer got its own copy";
    EXPECT_EQ(1, owner->GetRefCount());
    EXPECT_EQ(1, renderJob->GetRefCount());

    float* ownerPositions = reinterpret_cast<float*>(owner->GetVertexData().GetDataPtr());
    ownerPositions[4] = 42.0f;
    owner->m_IndexBuffer[0] = 1;
    const float* jobPositions = reinterpret_cast<const float*>(renderJob->GetVertexData().GetDataPtr());
    EXPECT_EQ(4.0f, jobPositions[4]) << "the second holder still sees the frozen data";
    EXPECT_EQ(7, renderJob->m_IndexBuffer[0]);
    EXPECT_NE(renderJob->GetBlendShapes(), owner->GetBlendShapes()) << "blend shapes are deep-copied";
    ASSERT_NE(nullptr, owner->GetBlendShapes());
    EXPECT_STREQ("smile", owner->GetBlendShapes()->channels[0].name.c_str());
    EXPECT_EQ(1u, owner->m_SubMeshes.size());
    EXPECT_EQ(3u, owner->GetVertexData().GetVertexCount());

    // An unshared record is written in place.
    SharedMeshData* before = owner;
    // With a count of 1 there is nobody to protect, so the pointer stays the same and no copy is
    // made.
    UnshareMeshData(owner, kMemVertexData);
    EXPECT_EQ(before, owner);

    ReleaseSharedMeshData(renderJob);
    ReleaseSharedMeshData(owner);
}

TEST(SharedMeshData, LastReleaseFromAnyThreadDestroysOnce)
{
    SharedMeshData* mesh = MakeMesh();
    std::vector<std::thread> holders;
    // All four references are taken before any thread starts, which brings the count to 5. The
    // threads can then run in any order without the record going away under one of them.
    for (int t = 0; t < 4; ++t)
        AcquireSharedMeshData(mesh);
    for (int t = 0; t < 4; ++t)
        holders.emplace_back([mesh] { ReleaseSharedMeshData(mesh); });
    for (std::thread& t : holders)
        t.join();
    // Read after the joins, when no other thread touches the count: 5 - 4 = 1.
    EXPECT_EQ(1, mesh->GetRefCount());
    ReleaseSharedMeshData(mesh);  // the sanitizer build reports a leak or a double free
}

TEST(SharedMeshData, TheDeviceDropsTheReferenceAnUploadHeld)
{
    ScopedRecordingGfxDevice graphics;
    ASSERT_NE(nullptr, graphics.GetDevice());
    SharedMeshData* mesh = MakeMesh();
    AcquireSharedMeshData(mesh);  // the upload's reference
    // The count goes from 2 to 1. The reference left is the test's own, so the record can still be
    // read on the next line.
    graphics.GetDevice()->ReleaseSharedMeshData(mesh);
    EXPECT_EQ(1, mesh->GetRefCount()) << "a device that keeps the upload's reference leaks every uploaded mesh";
    ReleaseSharedMeshData(mesh);
}

TEST(SharedMeshData, BoneWeightsFromVertexData)
{
    SharedMeshData* mesh = MakeMesh();
    EXPECT_FALSE(mesh->HasBoneWeights());
    EXPECT_EQ(nullptr, mesh->GetBoneWeights(kBonesPerVertex4));
    const float weights[12] = {0.5f, 0.3f, 0.2f, 0, 1, 0, 0, 0, 0.25f, 0.25f, 0.25f, 0.25f};
    const uint32_t indices[12] = {1, 2, 3, 0, 4, 0, 0, 0, 5, 6, 7, 8};
    SetSkinning(*mesh, 4, 4, weights, indices);

    size_t size = 0;
    const void* direct = mesh->GetBoneWeights(kBonesPerVertex4, size);
    const VertexData& vd = mesh->GetVertexData();
    EXPECT_EQ(vd.GetDataPtr() + vd.GetStream(1).offset, direct) << "the stream is an array of BoneWeights4: no copy";
    // Four weights and four indices of 4 bytes make 32 bytes per vertex, times 3 vertices.
    EXPECT_EQ(96u, size);

    const BoneWeights2* two = static_cast<const BoneWeights2*>(mesh->GetBoneWeights(kBonesPerVertex2, size));
    ASSERT_NE(nullptr, two);
    EXPECT_EQ(48u, size);
    // Cut to two bones, the weights are scaled to add up to 1 again: 0.5 / (0.5 + 0.3) = 0.625 and
    // 0.3 / 0.8 = 0.375. A record is now 16 bytes, so three take 48.
    EXPECT_FLOAT_EQ(0.625f, two[0].weight[0]);
    EXPECT_FLOAT_EQ(0.375f, two[0].weight[1]);
    EXPECT_EQ(2, two[0].boneIndex[1]);
    EXPECT_FLOAT_EQ(0.5f, two[2].weight[0]);
    // With one bone no weight is stored and the result is a bare array of indices. Vertex 1 has
    // its full weight on bone 4.
    const uint32_t* one = static_cast<const uint32_t*>(mesh->GetBoneWeights(kBonesPerVertex1));
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(4u, one[1]);

    ScopedLogCapture log;
    EXPECT_EQ(nullptr, mesh->GetBoneWeights(3));
    EXPECT_TRUE(log.Contains("Unknown bonesPerVertex in GetBoneWeights()"));
    ReleaseSharedMeshData(mesh);
}

TEST(SharedMeshData, IndicesWithoutWeightsGiveFullFirstWeight)
{
    SharedMeshData* mesh = MakeMesh();
    const uint32_t indices[6] = {3, 4, 5, 6, 7, 8};
    // Two indices and no weights do not have the shape of BoneWeights4, so the result has to be
    // built instead of pointing into the stream. Slots without a source index are filled with 0.
    SetSkinning(*mesh, 0, 2, nullptr, indices);
    const BoneWeights4* four = static_cast<const BoneWeights4*>(mesh->GetBoneWeights(kBonesPerVertex4));
    ASSERT_NE(nullptr, four);
    for (int v = 0; v < 3; ++v)
    {
        EXPECT_EQ(1.0f, four[v].weight[0]);
        EXPECT_EQ(0.0f, four[v].weight[1]);
        EXPECT_EQ(int32_t(indices[2 * v]), four[v].boneIndex[0]);
        EXPECT_EQ(int32_t(indices[2 * v + 1]), four[v].boneIndex[1]);
        EXPECT_EQ(0, four[v].boneIndex[2]);
    }
    // The cache is derived data: cleared, it is rebuilt the same.
    mesh->ClearCachedBoneWeights();
    // Fetched again because the earlier pointer belongs to the cache that was just cleared.
    const BoneWeights4* again = static_cast<const BoneWeights4*>(mesh->GetBoneWeights(kBonesPerVertex4));
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(1.0f, again[2].weight[0]);
    ReleaseSharedMeshData(mesh);
}

TEST(VariableBoneCountWeights, ConversionsAndResize)
{
    // Vertex 0: five bones; vertex 1: one bone; vertex 2: none.
    VariableBoneCountWeights weights;
    // A reference to the table itself, so the checks after each ResizeVertices see the new
    // contents.
    dynamic_array<uint32_t>& data = weights.GetData();
    // For n vertices the table starts with n + 1 offsets, counted from the start of the table, and
    // the packed entries follow. Vertex 0 owns words 4 to 8, vertex 1 owns word 9, and vertex 2 is
    // empty because its two offsets are equal.
    const uint32_t table[] = {4, 9, 10, 10,
                              VariableBoneCountWeights::MakeEntry(100, 1), VariableBoneCountWeights::MakeEntry(100, 2), VariableBoneCountWeights::MakeEntry(100, 3),
                              VariableBoneCountWeights::MakeEntry(200, 4), VariableBoneCountWeights::MakeEntry(500, 9),
                              VariableBoneCountWeights::MakeEntry(7, 6)};
    data.assign(table, table + 10);

    dynamic_array<BoneWeights4> four;
    ASSERT_TRUE(weights.ConvertToBoneWeights4(four, 3));
    // The first four entries are taken in table order and add up to 100 + 100 + 100 + 200 = 500,
    // giving 0.2 and 0.4. The fifth is dropped although it has the largest weight.
    EXPECT_FLOAT_EQ(0.2f, four[0].weight[0]);
    EXPECT_FLOAT_EQ(0.4f, four[0].weight[3]) << "renormalised over the first four";
    EXPECT_EQ(4, four[0].boneIndex[3]);
    EXPECT_FLOAT_EQ(1.0f, four[1].weight[0]);
    // A vertex without bones gets zero weight, and nothing is divided by its sum of 0.
    EXPECT_EQ(0.0f, four[2].weight[0]);
    dynamic_array<uint32_t> one;
    ASSERT_TRUE(weights.ConvertToBoneIndices1(one, 3));
    EXPECT_EQ(6u, one[1]);
    // Bone 9 appears only in the fifth entry of vertex 0, so the search covers all entries and not
    // just the first four. The lists below have one slot per bone up to it, hence 10.
    EXPECT_EQ(9u, weights.CalculateMaxBoneIndex(3));
    dynamic_array<dynamic_array<uint32_t>> lists;
    ASSERT_TRUE(weights.GetBoneVertexLists(lists, 3));
    ASSERT_EQ(10u, lists.size());
    EXPECT_EQ(1u, lists[6].size());
    EXPECT_EQ(1u, lists[6][0]);

    // Grow 3 -> 4: the new vertex gets one entry, full weight on bone 0.
    ASSERT_TRUE(weights.ResizeVertices(3, 4));
    ASSERT_TRUE(weights.IsValidFor(4));
    EXPECT_EQ(1u, data[4] - data[3]);
    EXPECT_EQ(VariableBoneCountWeights::kFullWeightBone0, data[data[3]]);
    EXPECT_EQ(VariableBoneCountWeights::MakeEntry(7, 6), data[data[1]]);
    // Shrink 4 -> 1: only vertex 0's five bones stay.
    ASSERT_TRUE(weights.ResizeVertices(4, 1));
    ASSERT_TRUE(weights.IsValidFor(1));
    // Two offsets and five entries. The entries start at word 2, so the fifth is word 6.
    EXPECT_EQ(7u, data.size());
    EXPECT_EQ(VariableBoneCountWeights::MakeEntry(500, 9), data[6]);
}

TEST(VariableBoneCountWeights, MalformedTablesAreRefused)
{
    struct Case { const char* name; std::vector<uint32_t> table; };
    // Two vertices need three offsets. The first table has only two words, the second has an
    // offset of 9 in a table of 3 words, and in the third vertex 1 would run from 5 back to 4.
    const Case cases[] = {
        {"too short", {3, 3}},
        {"offset past the end", {3, 9, 3}},
        {"decreasing offsets", {3, 5, 4, 0, 0}},
    };
    for (const Case& c : cases)
    {
        VariableBoneCountWeights weights;
        weights.GetData().assign(c.table.begin(), c.table.end());
        ScopedLogCapture log;
        dynamic_array<BoneWeights4> four;
        EXPECT_FALSE(weights.ConvertToBoneWeights4(four, 2)) << c.name;
        EXPECT_TRUE(four.empty()) << c.name;
        // This call has no way to report failure, so a malformed table gives 0, the same as a
        // table whose highest bone is 0.
        EXPECT_EQ(0u, weights.CalculateMaxBoneIndex(2)) << c.name;
        EXPECT_FALSE(weights.ResizeVertices(2, 5)) << c.name;
    }
}
} // namespace SharedMeshDataTestsFile
