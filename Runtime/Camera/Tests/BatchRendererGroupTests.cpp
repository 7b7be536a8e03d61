// Batch renderer groups before culling: per-batch visibility records laid
// out over the instance counts, native callbacks asked only when there is
// something to cull, null groups kept as zeroed outputs, instance culling
// left in jobs that SyncFence waits for, and the shared result freed only by
// its last reference.
#include "Runtime/Camera/BatchRendererGroup.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace BatchRendererGroupTestsFile
{

// What the callbacks below record. They are plain functions without an object of their own, so the
// log is global and SetUp clears it for each test.
struct CallbackLog
{
    int calls = 0;
    float lastFieldOfView = 0.0f;
};
CallbackLog g_Log;

// Reports every second instance of every batch visible, at once.
JobFence CullEverySecond(BatchRendererGroup*, BatchRendererCullingOutput* output, const LODParameters& lod)
{
    // Visible indices are packed at the start of the batch's own range, and they count from the
    // start of the batch, not of the whole array. Five instances give 0, 2, 4 and a visibleCount
    // of 3. The default fence returned at the end leaves nothing to wait for.
    ++g_Log.calls;
    g_Log.lastFieldOfView = lod.fieldOfView;
    for (int b = 0; b < output->batchVisibilityCount; ++b)
    {
        BatchVisibility& batch = output->batchVisibility[b];
        int visible = 0;
        for (int i = 0; i < batch.instancesCount; i += 2)
            output->visibleIndices[batch.offset + visible++] = i;
        batch.visibleCount = visible;
    }
    return JobFence();
}

// Works on the output through the raw pointer given to the job, so the output must stay in place
// until the fence has been synced.
void CullAllInJob(void* data)
{
    BatchRendererCullingOutput* output = static_cast<BatchRendererCullingOutput*>(data);
    for (int b = 0; b < output->batchVisibilityCount; ++b)
    {
        BatchVisibility& batch = output->batchVisibility[b];
        for (int i = 0; i < batch.instancesCount; ++i)
            output->visibleIndices[batch.offset + i] = i;
        batch.visibleCount = batch.instancesCount;
    }
}

// The same work in a job behind the returned fence.
JobFence CullAllLater(BatchRendererGroup*, BatchRendererCullingOutput* output, const LODParameters&)
{
    ++g_Log.calls;
    JobFence fence;
    // The job may still be running when this function returns, so the fence must be handed back
    // for the caller to wait on.
    ScheduleJobInternal(fence, &CullAllInJob, output);
    return fence;
}

class BatchRendererGroupTest : public ::testing::Test
{
protected:
    // The group array is global. Each test starts with an empty one, and TearDown restores the
    // saved entries, which also drops the pointers to groups that lived on a test's stack.
    void SetUp() override
    {
        g_Log = CallbackLog();
        m_Saved.assign(GetBatchRendererGroupArray().begin(), GetBatchRendererGroupArray().end());
        GetBatchRendererGroupArray().clear();
        for (int i = 0; i < 4; ++i)
            m_Planes[i] = Plane(float(i), 1.0f, 0.0f, -float(i));
    }
    void TearDown() override
    {
        GetBatchRendererGroupArray().assign(m_Saved.begin(), m_Saved.end());
    }

    // Adds one batch for each count. The three arrays run in parallel by batch index, so they have
    // to grow together.
    static void SetCounts(BatchRendererGroup& group, std::initializer_list<int32_t> counts)
    {
        for (int32_t c : counts)
        {
            group.m_SceneNodes.push_back(SceneNode());
            group.m_BoundingBoxes.push_back(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
            group.m_InstanceCounts.push_back(c);
        }
    }

    std::vector<BatchRendererGroup*> m_Saved;
    Plane m_Planes[4];
};

TEST_F(BatchRendererGroupTest, VisibilityRecordsRunOverTheInstanceCounts)
{
    BatchRendererGroup group;
    SetCounts(group, {3, 0, 5});
    BatchRendererCullingOutput output = group.CreateContext(m_Planes, 4);
    ASSERT_EQ(output.batchVisibilityCount, 3);
    EXPECT_EQ(output.visibleIndicesCount, 8);
    // Each row is offset, instance count and visible count. Offsets are running sums of the
    // counts, so the empty batch and the one after it both start at 3. A visible count of -1 means
    // that no culling has filled the record yet.
    const int expected[3][3] = {{0, 3, -1}, {3, 0, -1}, {3, 5, -1}};
    for (int b = 0; b < 3; ++b)
    {
        EXPECT_EQ(output.batchVisibility[b].offset, expected[b][0]) << b;
        EXPECT_EQ(output.batchVisibility[b].instancesCount, expected[b][1]) << b;
        EXPECT_EQ(output.batchVisibility[b].visibleCount, expected[b][2]) << b;
    }
    ASSERT_EQ(output.cullingPlanesCount, 4);
    // The output holds its own copy of the planes, so it does not depend on the caller's array
    // staying alive.
    ASSERT_NE(output.cullingPlanes, m_Planes);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(output.cullingPlanes[i].distance, m_Planes[i].distance) << i;
    EXPECT_TRUE(output.cullingJobsFence.IsNull());
    // An output made directly by CreateContext has no shared result to free it, so the test does
    // so itself.
    output.Deallocate();
    EXPECT_EQ(output.batchVisibility, nullptr);
    EXPECT_EQ(output.visibleIndices, nullptr);
    EXPECT_EQ(output.cullingPlanes, nullptr);
}

TEST_F(BatchRendererGroupTest, NoGroupsGiveNoResult)
{
    EXPECT_EQ(BatchRendererGroup::GroupCount(), 0);
    EXPECT_EQ(BatchRendererGroup::OnBeforeCulling(4, m_Planes, LODParameters(), ~0ull), nullptr);
}

TEST_F(BatchRendererGroupTest, ANullGroupGetsAZeroedOutputAndTheCallbackSeesTheLODParameters)
{
    BatchRendererGroup group;
    group.m_CullingCallback = &CullEverySecond;
    SetCounts(group, {5, 2});
    // The null group comes first on purpose: outputs are matched to groups by position, so the
    // real group has to end up at index 1.
    GetBatchRendererGroupArray().push_back(nullptr);
    GetBatchRendererGroupArray().push_back(&group);
    LODParameters lod;
    lod.fieldOfView = 37.0f;
    BatchRendererCullingOutputs* result = BatchRendererGroup::OnBeforeCulling(4, m_Planes, lod, 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetRefCount(), 1);
    ASSERT_EQ(result->m_Outputs.size(), 2u);
    const BatchRendererCullingOutput& empty = result->m_Outputs[0];
    EXPECT_EQ(empty.batchVisibility, nullptr);
    EXPECT_EQ(empty.visibleIndices, nullptr);
    EXPECT_EQ(empty.cullingPlanes, nullptr);
    EXPECT_EQ(empty.batchVisibilityCount + empty.visibleIndicesCount + empty.cullingPlanesCount, 0);

    EXPECT_EQ(g_Log.calls, 1);
    EXPECT_EQ(g_Log.lastFieldOfView, 37.0f);
    const BatchRendererCullingOutput& culled = result->m_Outputs[1];
    ASSERT_EQ(culled.batchVisibilityCount, 2);
    EXPECT_EQ(culled.batchVisibility[0].visibleCount, 3);
    EXPECT_EQ(culled.batchVisibility[1].visibleCount, 1);
    // Only the first three slots of this batch were written; the other two of its five are not
    // read here.
    const std::vector<int32_t> firstBatch(culled.visibleIndices, culled.visibleIndices + 3);
    EXPECT_EQ(firstBatch, (std::vector<int32_t>{0, 2, 4}));
    // Offsets follow the full instance counts, not the visible ones, so this batch starts at 5
    // although the first shows only 3.
    EXPECT_EQ(culled.visibleIndices[5], 0); // the second batch starts at offset 5
    PostRenderCleanupCullingContexts(result);
}

TEST_F(BatchRendererGroupTest, ANativeCallbackIsNotAskedWithoutBatchesOrInstances)
{
    BatchRendererGroup noBatches;
    noBatches.m_CullingCallback = &CullEverySecond;
    BatchRendererGroup noInstances;
    noInstances.m_CullingCallback = &CullEverySecond;
    // Two batches without instances still get their records. Only the callback is skipped, so
    // visibleCount keeps its initial -1.
    SetCounts(noInstances, {0, 0});
    GetBatchRendererGroupArray().push_back(&noBatches);
    GetBatchRendererGroupArray().push_back(&noInstances);
    BatchRendererCullingOutputs* result = BatchRendererGroup::OnBeforeCulling(4, m_Planes, LODParameters(), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(g_Log.calls, 0);
    EXPECT_EQ(result->m_Outputs[0].batchVisibilityCount, 0);
    EXPECT_EQ(result->m_Outputs[1].batchVisibilityCount, 2);
    EXPECT_EQ(result->m_Outputs[1].batchVisibility[1].visibleCount, -1);
    EXPECT_TRUE(result->m_Outputs[1].cullingJobsFence.IsNull());
    PostRenderCleanupCullingContexts(result);
}

TEST_F(BatchRendererGroupTest, SyncFenceWaitsForInstanceCullingJobs)
{
    BatchRendererGroup group;
    group.m_CullingCallback = &CullAllLater;
    SetCounts(group, {64, 100});
    GetBatchRendererGroupArray().push_back(&group);
    BatchRendererCullingOutputs* result = BatchRendererGroup::OnBeforeCulling(4, m_Planes, LODParameters(), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(g_Log.calls, 1);
    // The counts and indices are written by the job, so reading them before this wait would race
    // with it.
    result->SyncFence();
    const BatchRendererCullingOutput& output = result->m_Outputs[0];
    EXPECT_TRUE(output.cullingJobsFence.IsNull());
    EXPECT_EQ(output.batchVisibility[0].visibleCount, 64);
    EXPECT_EQ(output.batchVisibility[1].visibleCount, 100);
    // The second batch starts at 64, so its last instance, 99, is found at slot 163.
    EXPECT_EQ(output.visibleIndices[64 + 99], 99);
    PostRenderCleanupCullingContexts(result);
}

TEST_F(BatchRendererGroupTest, TheResultLivesUntilItsLastReferenceIsDropped)
{
    BatchRendererGroup group;
    SetCounts(group, {2});
    // With two instances the callback reports only instance 0, which gives the visible count of 1
    // checked further down.
    group.m_CullingCallback = &CullEverySecond;
    GetBatchRendererGroupArray().push_back(&group);
    BatchRendererCullingOutputs* result = BatchRendererGroup::OnBeforeCulling(4, m_Planes, LODParameters(), 0);
    ASSERT_NE(result, nullptr);
    // Two extracted queues take a reference each.
    result->AddRef();
    result->AddRef();
    EXPECT_EQ(result->GetRefCount(), 3);
    // Each cleanup call drops one reference: 3 becomes 1 after two calls, and the data must still
    // be readable then.
    PostRenderCleanupCullingContexts(result);
    PostRenderCleanupCullingContexts(result);
    EXPECT_EQ(result->GetRefCount(), 1);
    EXPECT_EQ(result->m_Outputs[0].batchVisibility[0].visibleCount, 1);
    // The last release frees the record and its arrays (the leak checker
    // would report them otherwise).
    PostRenderCleanupCullingContexts(result);
}

}
