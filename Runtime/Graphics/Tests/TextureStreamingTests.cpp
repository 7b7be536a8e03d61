/*
 * Checks the streaming of texture mip levels at two depths: the budget job and the mip estimate
 * run directly on hand-made input, and the manager is driven frame by frame against fakes.
 * FakeEnvironment supplies settings, cameras, textures and renderers, and holds a scheduled job
 * back until the manager completes it, so a job's results take effect one Update later.
 * FakeTexture logs the levels asked of it, and the fixture counts those logs around an Update. The
 * fakes are passed as raw pointers and must outlive the manager.
 */
#include "Runtime/Graphics/TextureStreamingManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace TextureStreamingTestsFile
{

namespace
{
    // Square, with four bytes per texel, so expected sizes can be worked out by hand: a size of
    // 256 has 256 * 256 * 4 = 262144 bytes at level 0.
    class FakeTexture : public StreamableTexture
    {
    public:
        FakeTexture(int size, bool streaming = true, int priority = 0) : m_Size(size), m_Streaming(streaming), m_Priority(priority) {}
        bool IsStreamingTexture() const override { return m_Streaming; }
        float GetTexelCount() const override { return float(m_Size) * float(m_Size); }
        int GetStreamingPriority() const override { return m_Priority; }
        int64_t GetMipLevelBytes(int level) const override
        {
            const int64_t side = std::max(1, m_Size >> level);
            return side * side * 4;
        }
        int64_t GetImageDataSize() const override { return int64_t(m_Size) * m_Size * 4; }
        bool UploadMipmapLevel(int level) override
        {
            uploads.push_back(level);
            return acceptUploads;
        }
        bool IsUploadComplete() const override { return uploadsComplete; }

        std::vector<int> uploads;
        bool acceptUploads = true;
        bool uploadsComplete = true;

    private:
        int m_Size;
        bool m_Streaming;
        int m_Priority;
    };

    class FakeRenderer : public StreamingRendererSource
    {
    public:
        bool IsActive() const override { return active; }
        void GetWorldBounds(float c[3], float e[3]) const override
        {
            for (int i = 0; i < 3; ++i)
            {
                // With extents of 1 and the default center of 0 the box spans -1 to 1 on each
                // axis, so a camera at the origin is inside it.
                c[i] = center[i];
                e[i] = 1.0f;
            }
        }
        float GetAreaScale() const override { return 1.0f; }
        bool GetTextures(std::vector<OfferedTexture>& out) const override
        {
            for (StreamableTexture* t : textures)
                out.push_back(OfferedTexture{ t, 1.0f });
            return true;
        }
        bool active = true;
        float center[3] = { 0, 0, 0 };
        std::vector<StreamableTexture*> textures;
    };

    class FakeEnvironment : public TextureStreamingEnvironment
    {
    public:
        Quality GetQuality() override { return quality; }
        int GetMasterTextureLimit() override { return masterLimit; }
        bool SupportsMipStreaming() override { return support; }
        void GetCameras(std::vector<TextureStreamingJobData::CameraParams>& out) override { out = cameras; }
        void GetLoadedTextures(std::vector<StreamableTexture*>& out) override { out = textures; }
        void GetSceneRenderers(std::vector<StreamingRendererSource*>& out) override { out = renderers; }
        // Jobs run when completed (the next frame), as on a worker.
        void ScheduleJob(JobFence&, JobFunc function, void* userData) override { pending = [=] { function(userData); }; }
        void CompleteJob(JobFence&) override
        {
            if (pending)
            {
                // The job is taken out of `pending` before it runs: a second completion finds
                // nothing to do, and a job scheduled from within the run would not be wiped
                // afterwards.
                std::function<void()> run = pending;
                pending = nullptr;
                run();
            }
        }

        Quality quality;
        int masterLimit = 0;
        bool support = true;
        // One default camera, since an empty list makes textures want the max level reduction
        // instead of an estimate.
        std::vector<TextureStreamingJobData::CameraParams> cameras{ TextureStreamingJobData::CameraParams() };
        std::vector<StreamableTexture*> textures;
        std::vector<StreamingRendererSource*> renderers;
        std::function<void()> pending;
    };

    // Bytes of the chain from `level` to level 8, the nine levels a record's memoryByLevel is
    // filled with below. For size 256 level 8 is 1x1; for 512 it is 2x2, so a 1x1 level is not
    // counted there.
    int64_t MemoryFrom(int size, int level)
    {
        int64_t sum = 0;
        for (int l = level; l < 9; ++l)
        {
            const int64_t side = std::max(1, size >> l);
            sum += side * side * 4;
        }
        return sum;
    }

    // One job over hand-made records: `desired` per texture from one batch.
    struct BudgetCase
    {
        // The vectors run in parallel with one entry per texture and need equal lengths.
        // `uploadLevels` is what a texture already holds when the job starts.
        const char* name;
        std::vector<int> priorities;
        std::vector<float> distances;
        std::vector<int> desired;
        std::vector<int> uploadLevels;
        std::vector<bool> loadAll;
        int64_t budget;
        int64_t nonStreaming;
        std::vector<int> targets;
    };
}

TEST(TextureStreamingJob, BudgetTable)
{
    // M0 = 349524, M1 = 87380 and M2 = 21844 bytes: the step from level 0 to 1 frees 262144 and
    // from 1 to 2 another 65536. Saving 200000 therefore takes one step by one texture.
    const int64_t M0 = MemoryFrom(256, 0), M1 = MemoryFrom(256, 1), M2 = MemoryFrom(256, 2);
    // In the drained case 524288 bytes must go. The texture of priority 0 falls to level 2 and
    // frees 262144 + 65536 = 327680; the remaining 196608 are covered by one step of the farther
    // of the other two. In the case of existing levels the budget is 393212, exactly one chain
    // from level 0 and two from level 2, so the nearest texture keeps level 0.
    const BudgetCase cases[] = {
        {"fits", {0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {2, 2, 2}, {false, false, false}, 10 * M0, 0, {0, 0, 0}},
        {"farthest of the lowest priority loses a level", {1, 0, 0}, {50, 10, 100}, {0, 0, 0}, {2, 2, 2}, {false, false, false}, 3 * M0 - 200000, 0,
         {0, 0, 1}},
        {"lower priority drained to the max reduction first, even when nearer", {0, 5, 5}, {1, 2, 3}, {0, 0, 0}, {2, 2, 2}, {false, false, false},
         3 * M0 - (M0 - M1) * 2, 0, {2, 0, 1}},
        {"budget below the non-streaming memory", {0, 3, 0}, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {false, false, false}, 1000, 5000, {2, 2, 2}},
        {"existing larger levels are kept while they fit", {0, 0, 0}, {1, 2, 3}, {2, 2, 2}, {0, 0, 0}, {false, false, false}, 3 * M2 + (M0 - M2), 0,
         {0, 2, 2}},
        {"load-all-levels asks for the master limit", {0, 0, 0}, {1, 2, 3}, {2, 2, 2}, {2, 2, 2}, {false, true, false}, 10 * M0, 0, {2, 0, 2}},
    };
    for (const BudgetCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextureStreamingData* data = TextureStreamingData::Create();
        TextureStreamingResults* results = TextureStreamingResults::Create();
        FakeTexture texture(256);
        for (size_t i = 0; i < c.priorities.size(); ++i)
        {
            StreamingTexture t;
            t.texelCount = 256.0f * 256.0f;
            t.priority = int8_t(c.priorities[i]);
            t.uploadLevel = t.loadedLevel = int8_t(c.uploadLevels[i]);
            t.loadAllLevels = c.loadAll[i];
            for (int l = 0; l < 9; ++l)
                t.memoryByLevel[l] = MemoryFrom(256, l);
            data->AddTexture(t);
        }
        data->RefreshValidFlags();
        results->maxLevelReduction = 2;
        results->Resize(int(c.priorities.size()), 1);
        results->SetMaxFileIORequests(8);
        for (size_t i = 0; i < c.desired.size(); ++i)
            results->batchLevels[0][i] = StreamingTextureMipLevel{ c.distances[i], uint8_t(c.desired[i]) };
        TextureStreamingJobData job;
        job.budget = c.budget;
        job.nonStreamingMemory = c.nonStreaming;
        job.maxLevelReduction = 2;
        job.masterTextureLimit = 0;
        job.data = data;
        job.results = results;
        // Combining turns the wishes in batchLevels into a level per texture, which the budget
        // step then lowers, so the two calls cannot be swapped.
        TextureStreamingCombineDesiredMipLevels(job);
        TextureStreamingAdjustWithBudget(job);
        std::vector<int> targets;
        // The target includes non-streaming memory and may exceed the budget: with a budget of
        // 1000 the levels stop at 2 and the sum is 5000 + 3 * 21844 = 70532.
        int64_t memory = c.nonStreaming;
        for (size_t i = 0; i < c.priorities.size(); ++i)
        {
            targets.push_back(results->finalLevels[i].target);
            memory += MemoryFrom(256, results->finalLevels[i].target);
        }
        EXPECT_EQ(c.targets, targets);
        EXPECT_EQ(memory, job.outTarget) << "the target figure is the memory of the target levels";
        data->Release();
        results->Release();
    }
}

TEST(TextureStreamingJob, MipEstimateTable)
{
    TextureStreamingJobData::CameraParams camera;
    camera.fieldOfView = 90.0f;
    camera.pixelHeight = 1024;  // k = 512^2
    const ApproximateMipLevel approx(camera);
    // The near face is at z = 10 - 1 = 9, hence the squared distance of 81 from a camera at the
    // origin.
    const float center[3] = { 0, 0, 10 };
    const float extents[3] = { 1, 1, 1 };
    float d2 = -1.0f;
    // d = 9: 0.5 * log2(81 * 4096^2 / 512^2) = 0.5 * log2(81 * 64)
    EXPECT_NEAR(0.5f * std::log2(81.0f * 64.0f), approx.CalculateMipLevel(center, extents, 1.0f, 1.0f, 4096.0f * 4096.0f, d2), 1e-4f);
    EXPECT_FLOAT_EQ(81.0f, d2);
    // The box reaches from z = -0.5 to 1.5 and holds the camera. The logarithm of a distance of 0
    // would be minus infinity, so the estimate has to give level 0 explicitly.
    const float inside[3] = { 0, 0, 0.5f };
    EXPECT_EQ(0.0f, approx.CalculateMipLevel(inside, extents, 1.0f, 1.0f, 4096.0f * 4096.0f, d2));
    EXPECT_EQ(0.0f, d2);
    struct Round { float m; int level; };
    // Rounding goes toward minus infinity: -0.5 gives -1 where a cast to int would give 0. Whole
    // values stay as they are, and negative results are not raised to 0.
    for (const Round& r : { Round{ 1.7f, 1 }, Round{ 0.0f, 0 }, Round{ -0.5f, -1 }, Round{ -1.0f, -1 }, Round{ -1.2f, -2 }, Round{ 8.0f, 8 } })
        EXPECT_EQ(r.level, RoundMipLevelDown(r.m)) << r.m;
}

namespace
{
    // Five textures of 256 on one renderer around the camera, with two file requests allowed at a
    // time, so a full round of uploads takes three frames.
    class TextureStreamingManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            for (int i = 0; i < 5; ++i)
            {
                m_Textures.push_back(std::make_unique<FakeTexture>(256));
                m_Env.textures.push_back(m_Textures.back().get());
            }
            m_Renderer.textures = m_Env.textures;
            m_Renderer.center[2] = 0.0f;  // the camera sits inside: level 0 wanted
            m_Env.renderers.push_back(&m_Renderer);
            m_Env.quality.maxFileIORequests = 2;
            m_Env.quality.maxLevelReduction = 2;
        }
        // The manager goes first, while the environment, textures and renderer it was given still
        // exist.
        void TearDown() override { m_Manager.reset(); }
        // May be called again within a test: the new manager is constructed, the assignment
        // destroys the old one, and then the new one is enabled. The environment's textures are
        // known when this returns, so levels can be queried before the first Update.
        void Start(float budgetMB)
        {
            m_Manager = std::make_unique<TextureStreamingManager>(m_Env);
            m_Manager->SetMemoryBudget(budgetMB);
            m_Manager->SetFeatureEnabled(true);
        }
        int UploadsSoFar() const
        {
            int n = 0;
            for (const auto& t : m_Textures)
                n += int(t->uploads.size());
            return n;
        }
        std::vector<int> UploadsPerFrame(int frames)
        {
            std::vector<int> out;
            for (int f = 0; f < frames; ++f)
            {
                const int before = UploadsSoFar();
                m_Manager->Update();
                out.push_back(UploadsSoFar() - before);
            }
            return out;
        }

        FakeEnvironment m_Env;
        FakeRenderer m_Renderer;
        std::vector<std::unique_ptr<FakeTexture> > m_Textures;
        std::unique_ptr<TextureStreamingManager> m_Manager;
    };
}

TEST_F(TextureStreamingManagerTest, UploadsAreRationedByTheFileRequestLimit)
{
    Start(100.0f);
    for (const auto& t : m_Textures)
        EXPECT_EQ(2, m_Manager->GetLoadedMipmapLevel(*t)) << "added at the max level reduction while calculating";
    // Five full chains need 5 * 349524 = 1747620 bytes, far below 100 MB, so the request limit
    // alone sets the pace: 2 + 2 + 1.
    const std::vector<int> expected = {0, 2, 2, 1, 0, 0};
    EXPECT_EQ(expected, UploadsPerFrame(6)) << "the list of the first frame's job is acted on in the next frame, at most two per frame";
    for (const auto& t : m_Textures)
    {
        // A single entry means the texture went from level 2 straight to 0, without a stop at
        // level 1.
        EXPECT_EQ(std::vector<int>{0}, t->uploads);
        EXPECT_EQ(0, m_Manager->GetLoadedMipmapLevel(*t));
        EXPECT_EQ(0, m_Manager->GetDesiredMipmapLevel(*t));
    }
    EXPECT_EQ(5u, m_Manager->GetStatistics().uploads);
    EXPECT_EQ(0, m_Manager->GetStreamingTexturePendingLoadCount());
}

// Two unfinished uploads fill the limit of two, so no further ones start in later frames. Once
// they are marked complete, the remaining three follow as 2 and 1.
TEST_F(TextureStreamingManagerTest, UploadsInFlightUseUpTheRation)
{
    for (const auto& t : m_Textures)
        t->uploadsComplete = false;
    Start(100.0f);
    EXPECT_EQ((std::vector<int>{0, 2, 0, 0, 0}), UploadsPerFrame(5));
    EXPECT_EQ(2, m_Manager->GetUploadsInFlight());
    for (const auto& t : m_Textures)
        t->uploadsComplete = true;
    EXPECT_EQ((std::vector<int>{2, 1, 0}), UploadsPerFrame(3));
}

TEST_F(TextureStreamingManagerTest, ABudgetBeyondAnyByteCountIsHeldAtTwoToThe53Bytes)
{
    // Megabytes as settings may hold them: the byte count is exact inside
    // the held range and at its end beyond it, where the job's sums still
    // fit; no number is no budget.
    constexpr int64_t kHeld = int64_t(1) << 53;
    struct Case
    {
        float megabytes;
        int64_t bytes;
    };
    // 100 * 1048576 is 104857600 bytes, and a negative budget keeps its sign. 3.9e34 megabytes are
    // about 4.1e40 bytes, more than a float or an int64_t can hold, so the value must be bounded
    // before it becomes an integer. NaN is neither above nor below a bound and is expected as 0.
    const Case cases[] = {
        {100.0f, 100 * 1024 * 1024},
        {-2.0f, -2 * 1024 * 1024},
        {3.9e34f, kHeld},
        {-3.9e34f, -kHeld},
        {std::numeric_limits<float>::infinity(), kHeld},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
    {
        Start(c.megabytes);
        // The first update schedules the job, the second takes its results.
        m_Manager->Update();
        m_Manager->Update();
        EXPECT_EQ(c.bytes, m_Manager->GetStatistics().budget) << c.megabytes;
    }
}

TEST_F(TextureStreamingManagerTest, ZeroBudgetBringsEveryTextureToTheLargestLevelAFewAtATime)
{
    Start(100.0f);
    m_Env.masterLimit = 1;
    for (const auto& t : m_Textures)
        t->uploadsComplete = false;
    // Uploads nothing yet but leaves a job pending, so the budget is taken away in the middle of a
    // calculation.
    m_Manager->Update();
    // A budget of 0 switches the calculation off rather than squeezing textures down: they go to
    // the master limit, level 1, even though the camera position asks for level 0.
    m_Manager->SetMemoryBudget(0.0f);
    EXPECT_FALSE(m_Manager->IsCalculatingMips());
    EXPECT_EQ((std::vector<int>{2, 0}), UploadsPerFrame(2)) << "two in flight use up the ration";
    for (const auto& t : m_Textures)
        t->uploadsComplete = true;
    EXPECT_EQ((std::vector<int>{2, 1, 0}), UploadsPerFrame(3));
    for (const auto& t : m_Textures)
        EXPECT_EQ(std::vector<int>{1}, t->uploads) << "the master texture limit";
}

TEST_F(TextureStreamingManagerTest, DataIsCopiedBeforeWritingWhileTheJobHoldsIt)
{
    Start(100.0f);
    m_Manager->Update();  // a job is pending with a snapshot
    // The manager and the pending job hold one reference each. The job's keeps this object alive
    // after the manager moves to its copy, until the next Update completes the job.
    const TextureStreamingData* shared = &m_Manager->GetData();
    EXPECT_EQ(2, shared->GetRefCount());
    FakeTexture late(128);
    // Writing in place here would change the texture records under the job that is still to read
    // them.
    m_Manager->AddTexture(late);
    EXPECT_NE(shared, &m_Manager->GetData());
    EXPECT_EQ(1, m_Manager->GetData().GetRefCount());
    EXPECT_EQ(5u, shared->textures.size()) << "the job's snapshot is untouched";
    EXPECT_EQ(6u, m_Manager->GetData().textures.size());
    EXPECT_EQ(-1, m_Manager->GetDesiredMipmapLevel(late)) << "a new slot is beyond the last frame's results";
    m_Manager->Update();
    // `late` is a local that ends before TearDown drops the manager, so it is taken out here.
    EXPECT_TRUE(m_Manager->RemoveTexture(late));
}

TEST_F(TextureStreamingManagerTest, SlotsAreReusedAndNonStreamingMemoryCounted)
{
    Start(100.0f);
    FakeTexture small(64, false);
    FakeTexture replacement(512);
    m_Manager->AddTexture(small);
    EXPECT_EQ(nullptr, m_Manager->GetStreamingTexture(small));
    const int slot = m_Textures[1]->GetStreamingIndex();
    EXPECT_TRUE(m_Manager->RemoveTexture(*m_Textures[1]));
    EXPECT_FALSE(m_Manager->RemoveTexture(*m_Textures[1]));
    m_Manager->AddTexture(replacement);
    EXPECT_EQ(slot, replacement.GetStreamingIndex());
    m_Manager->SetFeatureEnabled(false);
    m_Manager->Update();
    EXPECT_EQ(64 * 64 * 4, m_Manager->GetStatistics().nonStreamingMemory);
    // Streaming textures count from level 0 whatever is loaded, and the removed one is left out:
    // 16384 + 1398096 + 4 * 349524 = 2812576.
    int64_t expected = 64 * 64 * 4 + MemoryFrom(512, 0) + 4 * MemoryFrom(256, 0);
    EXPECT_EQ(expected, m_Manager->GetStatistics().totalMemory);
    EXPECT_TRUE(m_Manager->RemoveTexture(small));
    EXPECT_TRUE(m_Manager->RemoveTexture(replacement));
    m_Manager->AddTexture(*m_Textures[1]);
}

TEST_F(TextureStreamingManagerTest, BatchIndexAdvancesAndWrapsWithoutTextures)
{
    m_Env.textures.clear();
    m_Renderer.textures.clear();
    FakeRenderer others[3];
    for (FakeRenderer& r : others)
        m_Env.renderers.push_back(&r);
    Start(100.0f);
    // Four renderers in batches of two would make two batches, but with no textures no job sizes
    // the results, and the index wraps after one.
    m_Manager->SetRendererBatchSize(2);
    EXPECT_EQ(2, m_Manager->GetResults().batchSize);
    m_Manager->Update();
    EXPECT_EQ(1, m_Manager->GetBatchIndex());
    m_Manager->Update();
    EXPECT_EQ(1, m_Manager->GetBatchIndex()) << "one batch while no job sized the results: wrapped to 0, then 1";
    EXPECT_FALSE(m_Env.pending) << "no job without texture slots";
    // `others` is destroyed at the end of this test, ahead of TearDown, so the manager has to go
    // now.
    m_Manager.reset();
}

TEST_F(TextureStreamingManagerTest, RenderersReExtractWhenReactivatedOrTheirMaterialChanges)
{
    m_Renderer.textures = { m_Textures[0].get() };
    Start(100.0f);
    m_Manager->Update();
    // Fetches the data anew on each call, since the manager may have switched to a copy between
    // Updates.
    auto infoCount = [&] { return m_Manager->GetData().renderers[size_t(m_Renderer.GetStreamingIndex())].infoCount; };
    EXPECT_EQ(1u, infoCount());
    m_Renderer.textures = { m_Textures[0].get(), m_Textures[1].get(), m_Textures[2].get() };
    m_Manager->Update();
    EXPECT_EQ(1u, infoCount()) << "an unchanged, active renderer is not extracted again";
    m_Manager->UpdateMaterial(m_Renderer);
    m_Manager->Update();
    EXPECT_EQ(3u, infoCount());
    // The list shrinks to one texture while the renderer is inactive, so a count still at 3 shows
    // the old infos were kept, and the later drop to 1 shows the rebuild.
    m_Renderer.active = false;
    m_Renderer.textures = { m_Textures[4].get() };
    m_Manager->Update();
    EXPECT_EQ(3u, infoCount()) << "an inactive renderer keeps its infos";
    m_Renderer.active = true;
    m_Manager->Update();
    EXPECT_EQ(1u, infoCount()) << "rebuilt when it becomes active again";
    // The environment's one renderer has index 0. Comparing the slot shows that the info names the
    // new texture, which the count cannot tell.
    EXPECT_EQ(m_Textures[4]->GetStreamingIndex(), m_Manager->GetData().infos[size_t(m_Manager->GetData().renderers[0].firstInfo)].slot);
}

TEST_F(TextureStreamingManagerTest, WithoutCamerasEveryTextureWantsTheMaxLevelReduction)
{
    m_Env.cameras.clear();
    m_Env.quality.maxLevelReduction = 3;
    Start(100.0f);
    m_Manager->Update();
    m_Manager->Update();
    for (const auto& t : m_Textures)
        EXPECT_EQ(3, m_Manager->GetDesiredMipmapLevel(*t));
    // The request needs two Updates as well, one to schedule a job and one to take its results.
    m_Manager->RequestLoadAllMips(*m_Textures[2], true);
    m_Manager->Update();
    m_Manager->Update();
    EXPECT_EQ(0, m_Manager->GetDesiredMipmapLevel(*m_Textures[2])) << "load-all-levels asks for the master limit";
}
} // namespace TextureStreamingTestsFile
