// The job-side material batch: every entry decides and flattens as the
// per-renderer job variants do for its renderer (shared, empty, unloaded and
// too many slots, with and without the default snapshot), and the batch
// refuses what it cannot hold.
#include "Runtime/Graphics/JobMaterialBatch.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SharedMaterialData.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace JobMaterialBatchTestsFile
{

// The queue, the allocator and the materials live for one test. Materials go through NewMaterial,
// which records them so that TearDown can destroy them.
class JobMaterialBatchTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Flattened nodes point at shared material data, so the queue is emptied before the
        // materials behind that data are destroyed.
        m_Queue.Reset();
        for (Material* m : m_Materials)
            DestroySingleObject(m);
        // The default snapshot is static state of BaseRenderer and would otherwise carry over into
        // the next test.
        BaseRenderer::ReleaseDefaultMaterialForJobs();
    }

    Material* NewMaterial(int queue, bool built)
    {
        Material* m = Material::CreateMaterial(m_Shader.Get(), Object::kHideNone);
        m->SetCustomRenderQueue(queue);
        // The acquire is made for its effect on the material, so the reference it returns is
        // released at once.
        if (built)
            m->AcquireSharedMaterialData()->Release();
        else
            m->SetShaderKeywords("JOB_BATCH_TEST");  // hashes out of date until the main thread acquires
        m_Materials.push_back(m);
        return m;
    }

    TestRenderer* WithSlots(const std::vector<PPtr<Material>>& slots)
    {
        TestRenderer* r = m_Env.Make("Slots");
        // The count comes first so that each index passed to SetMaterial below already exists.
        r->SetMaterialCount(int(slots.size()));
        for (size_t i = 0; i < slots.size(); ++i)
            r->SetMaterial(slots[i], int(i));
        return r;
    }

    // The slots of node `index` as (data, queue) pairs.
    std::vector<std::pair<const SharedMaterialData*, int32_t>> Slots(uint32_t index)
    {
        const RenderNode& node = m_Queue.GetNode(index);
        std::vector<std::pair<const SharedMaterialData*, int32_t>> slots;
        // A node without a slot array gives an empty list, whatever its count says.
        for (int32_t m = 0; m < node.materialCount && node.sharedMaterials != nullptr; ++m)
            slots.emplace_back(node.sharedMaterials[m].sharedMaterialData, node.sharedMaterials[m].customRenderQueue);
        return slots;
    }

    RendererTestEnvironment m_Env{0};
    ScopedBuildableShader m_Shader;
    RenderNodeQueue m_Queue{kMemRenderer};
    PerThreadPageAllocator m_Allocator;
    std::vector<Material*> m_Materials;
};

TEST_F(JobMaterialBatchTest, EntriesDecideAndFlattenAsThePerRendererJobVariants)
{
    Material* a = NewMaterial(2000, true);
    Material* b = NewMaterial(3000, true);
    Material* unbuilt = NewMaterial(2500, false);
    // Ten slots more than kMaxSlots, yet Add must accept this renderer and still take the two-slot
    // one after it. Slot 3 differs from its neighbours so that a shifted copy shows.
    std::vector<PPtr<Material>> many(JobMaterialBatch::kMaxSlots + 10, PPtr<Material>(b));
    many[3] = PPtr<Material>(a);
    std::vector<TestRenderer*> renderers = {
        WithSlots({}),
        WithSlots({PPtr<Material>(a), PPtr<Material>(a)}),
        WithSlots({PPtr<Material>(b), PPtr<Material>(), PPtr<Material>(a)}),
        WithSlots({PPtr<Material>::FromInstanceID(123456788)}),
        WithSlots({PPtr<Material>(unbuilt)}),
        WithSlots(many),
        WithSlots({PPtr<Material>(a), PPtr<Material>(b)}),
    };
    Material* fallback = NewMaterial(-1, true);
    for (bool withDefault : {false, true})
    {
        if (withDefault)
            BaseRenderer::PrepareDefaultMaterialForJobs(fallback);
        else
            BaseRenderer::ReleaseDefaultMaterialForJobs();
        JobMaterialBatch batch;
        // The empty entry takes index 0, so renderer i is entry i + 1 from here on.
        ASSERT_TRUE(batch.AddEmpty());
        for (TestRenderer* r : renderers)
            ASSERT_TRUE(batch.Add(*r));
        // Entries are resolved together after the last Add, and CanFlatten and Flatten are asked
        // afterwards.
        batch.Resolve();
        ASSERT_EQ(int(renderers.size()) + 1, batch.GetCount());
        EXPECT_TRUE(batch.CanFlatten(0));

        const uint32_t count = uint32_t(renderers.size());
        // Two nodes per renderer: the batch writes node i and the per-renderer variant writes node
        // count + i. With seven renderers that is nodes 0 to 6 against 7 to 13.
        m_Queue.Resize(count * 2);
        // Bound to the queue's pages again on each pass, because the previous pass ended by
        // resetting the queue.
        m_Allocator.Initialize(m_Queue.GetPageAllocator());
        for (uint32_t i = 0; i < count; ++i)
        {
            const BaseRenderer& r = *renderers[i];
            const bool expected = BaseRenderer::CanFlattenSharedMaterialData<true>(r);
            EXPECT_EQ(expected, batch.CanFlatten(int(i) + 1)) << "renderer " << i << " default " << withDefault;
            // A refused renderer is flattened by neither path; agreeing on the refusal is the
            // whole check for it.
            if (!expected)
                continue;
            batch.Flatten(int(i) + 1, m_Allocator, m_Queue.GetNode(i));
            BaseRenderer::FlattenSharedMaterialData<true>(r, m_Allocator, m_Queue.GetNode(count + i));
            // Counts are compared on their own because Slots returns an empty list both for no
            // slots and for a missing array.
            EXPECT_EQ(m_Queue.GetNode(count + i).materialCount, m_Queue.GetNode(i).materialCount) << i;
            EXPECT_EQ(Slots(count + i), Slots(i)) << "renderer " << i << " default " << withDefault;
        }
        m_Queue.Reset();
    }
    // The cases the decision turns on are all there.
    BaseRenderer::PrepareDefaultMaterialForJobs(fallback);
    // These guard the comparison above, which would also pass if both sides refused everything.
    // With the snapshot set, an empty slot is accepted, while an unloaded id and an unbuilt
    // material are refused.
    EXPECT_TRUE(BaseRenderer::CanFlattenSharedMaterialData<true>(*renderers[1]));
    EXPECT_TRUE(BaseRenderer::CanFlattenSharedMaterialData<true>(*renderers[2]));
    EXPECT_FALSE(BaseRenderer::CanFlattenSharedMaterialData<true>(*renderers[3]));
    EXPECT_FALSE(BaseRenderer::CanFlattenSharedMaterialData<true>(*renderers[4]));
    EXPECT_TRUE(BaseRenderer::CanFlattenSharedMaterialData<true>(*renderers[5]));
}

TEST_F(JobMaterialBatchTest, RefusesWhatItCannotHold)
{
    Material* a = NewMaterial(2000, true);
    TestRenderer* one = WithSlots({PPtr<Material>(a)});
    JobMaterialBatch batch;
    // The same renderer may be added repeatedly, and each time it takes an entry of its own.
    for (int i = 0; i < JobMaterialBatch::kMaxEntries; ++i)
        ASSERT_TRUE(batch.Add(*one));
    EXPECT_TRUE(batch.IsFull());
    EXPECT_FALSE(batch.Add(*one));
    EXPECT_FALSE(batch.AddEmpty());

    batch.Clear();
    // Filled to the last slot: kMaxSlots - 1 from this renderer plus 1 from the next. The refused
    // third Add must leave the count at 2.
    TestRenderer* big = WithSlots(std::vector<PPtr<Material>>(JobMaterialBatch::kMaxSlots - 1, PPtr<Material>(a)));
    ASSERT_TRUE(batch.Add(*big));
    ASSERT_TRUE(batch.Add(*one));
    EXPECT_FALSE(batch.Add(*one)) << "one slot past the batch's slots";
    EXPECT_EQ(2, batch.GetCount());
}

} // namespace JobMaterialBatchTestsFile
