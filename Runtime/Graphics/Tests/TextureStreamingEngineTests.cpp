// Mip streaming over the engine: Texture2D as the manager sees it (which
// textures stream, their level sizes, priority, upload hooks) and the
// process-wide manager that Texture2D's class set-up starts, tracking
// textures as they are made and destroyed once the device supports
// streaming and the feature is on. On the recording device.
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/TextureStreamingManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace TextureStreamingEngineTestsFile
{

namespace
{
    // A fresh process-wide manager for each test: what one test tracked
    // never reaches the next.
    class TextureStreamingEngineTest : public TextureTest
    {
    protected:
        void SetUp() override
        {
            TextureTest::SetUp();
            TextureStreamingManager::CleanupClass();
            TextureStreamingManager::InitializeClass();
        }
        void TearDown() override
        {
            for (Texture2D* t : m_Owned)
                DestroySingleObject(t);
            TextureStreamingManager::CleanupClass();
            TextureStreamingManager::InitializeClass();
            TextureTest::TearDown();
        }
        void StartStreamingDevice(bool supportsStreaming)
        {
            RecordingGfxDeviceOptions options;
            options.caps.npotSupport = 2;
            options.caps.hasMipStreaming = supportsStreaming;
            options.threadable = false;
            m_Device.reset();
            m_Device = std::make_unique<ScopedRecordingGfxDevice>(options);
        }
        Texture2D* Make(int width, int height, uint32_t flags)
        {
            Texture2D* t = NewTexture();
            m_Owned.push_back(t);
            t->Reset();
            EXPECT_TRUE(t->InitTexture(width, height, kTexFormatRGBA32, flags));
            return t;
        }
        std::vector<Texture2D*> m_Owned;
    };

    StreamingInfo InFile(const char* path)
    {
        StreamingInfo info;
        info.path = path;
        info.size = 64;
        return info;
    }
}

TEST_F(TextureStreamingEngineTest, AStreamingTextureNeedsTheFlagMipsAndStreamData)
{
    StartDevice();
    struct Case
    {
        bool flag;
        bool mips;
        const char* path;
        bool streams;
    };
    const Case cases[] = {
        { true, true, "archive:/textures.resS", true },
        { false, true, "archive:/textures.resS", false },
        { true, false, "archive:/textures.resS", false },
        { true, true, "", false },
    };
    for (const Case& c : cases)
    {
        Texture2D* t = Make(16, 8, c.mips ? kTextureCreationMipChain : kTextureCreationNone);
        t->SetStreamingMipmaps(c.flag, 0);
        t->SetStreamData(InFile(c.path));
        EXPECT_EQ(c.streams, t->IsStreamingTexture()) << c.flag << c.mips << c.path;
    }
}

TEST_F(TextureStreamingEngineTest, LevelSizesTexelCountAndPriority)
{
    StartDevice();
    Texture2D* t = Make(16, 8, kTextureCreationMipChain);
    struct Case
    {
        int level;
        int64_t bytes;
    };
    // RGBA32: 4 bytes a texel; every level at least 1 x 1.
    const Case cases[] = { { 0, 16 * 8 * 4 }, { 1, 8 * 4 * 4 }, { 3, 2 * 1 * 4 }, { 4, 1 * 1 * 4 }, { 9, 4 } };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, t->GetMipLevelBytes(c.level)) << "level " << c.level;
    EXPECT_EQ(128.0f, t->GetTexelCount());
    EXPECT_EQ(int64_t(16 * 8 * 4 + 8 * 4 * 4 + 4 * 2 * 4 + 2 * 1 * 4 + 4), t->GetImageDataSize());
    const int priorities[][2] = { { 5, 5 }, { 300, 127 }, { -300, -128 } };
    for (const auto& p : priorities)
    {
        t->SetStreamingMipmaps(true, p[0]);
        EXPECT_EQ(p[1], t->GetStreamingPriority());
    }
    // Nothing to upload from a file: no upload starts, none is pending.
    EXPECT_FALSE(t->UploadMipmapLevel(2));
    EXPECT_TRUE(t->IsUploadComplete());
}

// Texture2D's class set-up made the manager; it tracks textures only once
// the device supports streaming and the feature is on, then every texture
// made joins it and leaves it when destroyed.
TEST_F(TextureStreamingEngineTest, TheManagerTracksTexturesOnceStreamingRuns)
{
    TextureStreamingManager* manager = GetTextureStreamingManager();
    ASSERT_NE(nullptr, manager);

    StartStreamingDevice(false);
    manager->SetFeatureEnabled(true);
    manager->SetMemoryBudget(64.0f);
    Texture2D* untracked = Make(8, 8, kTextureCreationNone);
    EXPECT_FALSE(manager->IsTracking()) << "no device support";
    EXPECT_EQ(-1, untracked->GetStreamingIndex());
    manager->SetFeatureEnabled(false);

    StartStreamingDevice(true);
    manager->SetFeatureEnabled(true);
    EXPECT_TRUE(manager->IsTracking());
    EXPECT_TRUE(manager->IsCalculatingMips());
    // The scan found the texture made before.
    EXPECT_NE(-1, untracked->GetStreamingIndex());

    Texture2D* made = Make(16, 16, kTextureCreationNone);
    const int index = made->GetStreamingIndex();
    EXPECT_NE(-1, index) << "a texture made while streaming runs joins at once";
    EXPECT_EQ(nullptr, manager->GetStreamingTexture(*made)) << "made at run time: not a streaming texture";

    // A file texture that streams takes a slot when it is set up again.
    Texture2D* streamed = Make(32, 32, kTextureCreationMipChain);
    streamed->SetStreamingMipmaps(true, 0);
    streamed->SetStreamData(InFile("archive:/textures.resS"));
    ASSERT_TRUE(streamed->InitTexture(32, 32, kTexFormatRGBA32, kTextureCreationMipChain));
    ASSERT_NE(nullptr, manager->GetStreamingTexture(*streamed));
    EXPECT_EQ(-1, manager->GetRequestedMipmapLevel(*streamed));

    m_Owned.erase(std::remove(m_Owned.begin(), m_Owned.end(), made), m_Owned.end());
    DestroySingleObject(made);
    // The last non-streaming entry moved into the freed place, the slot of
    // the streaming one is untouched.
    EXPECT_NE(-1, untracked->GetStreamingIndex());
    EXPECT_NE(nullptr, manager->GetStreamingTexture(*streamed));
    streamed->Reset();
    EXPECT_EQ(-1, streamed->GetStreamingIndex()) << "reset leaves the manager";
}

// Results keep their arrays when little of them is unused, and are copied
// at their exact size (same values) when more than the ratio is.
TEST(TextureStreamingResultsCompaction, CopiesAtExactSizeOnlyPastTheRatio)
{
    struct Case
    {
        int grownTo;
        int shrunkTo;
        bool compacted;
    };
    const Case cases[] = { { 100, 10, true }, { 100, 95, false }, { 0, 0, false }, { 20, 19, false } };
    for (const Case& c : cases)
    {
        TextureStreamingResults* results = TextureStreamingResults::Create();
        results->Resize(c.grownTo, 3);
        results->Resize(c.shrunkTo, 3);
        for (int i = 0; i < c.shrunkTo; ++i)
            results->finalLevels[size_t(i)].target = uint8_t(i % 7);
        results->loadCount = 2;
        TextureStreamingResults* after = TextureStreamingResults::Compact(results, 0.1f);
        EXPECT_EQ(c.compacted, after != results) << c.grownTo << " -> " << c.shrunkTo;
        ASSERT_EQ(size_t(c.shrunkTo), after->finalLevels.size());
        if (c.compacted) {
            EXPECT_EQ(after->finalLevels.size(), after->finalLevels.capacity());
        }
        for (int i = 0; i < c.shrunkTo; ++i)
            EXPECT_EQ(uint8_t(i % 7), after->finalLevels[size_t(i)].target);
        EXPECT_EQ(2, after->loadCount);
        EXPECT_EQ(size_t(c.shrunkTo), after->loadOrder.size());
        EXPECT_EQ(after->batchCount, int(after->batchLevels.size()));
        after->Release();
    }
}
} // namespace TextureStreamingEngineTestsFile
