// Vertex declarations: the stream mask, the device's declaration cache in
// both stores (ordered map, lock-free double cache) including readers that
// run while tables are replaced, and the four-entry MRU cache.
#include "Runtime/GfxDevice/VertexDeclarationCache.h"
#include "Runtime/GfxDevice/VertexDeclarationMRUCache.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace VertexDeclarationCacheTestsFile
{

namespace
{
    // A distinct, well-formed layout per number: position in stream 0 with
    // the number spread over two texture-coordinate offsets.
    VertexChannelsInfo Layout(uint32_t n)
    {
        VertexChannelsInfo channels = {};
        channels.channels[kShaderChannelVertex] = VertexChannelInfo{0, 0, kFormatFloat, 3};
        channels.channels[kShaderChannelTexCoord0] = VertexChannelInfo{0, static_cast<uint8_t>(n & 0xFF), kFormatFloat, 2};
        channels.channels[kShaderChannelTexCoord1] = VertexChannelInfo{1, static_cast<uint8_t>((n >> 8) & 0xFF), kFormatFloat, 2};
        return channels;
    }

    class TestDeclaration : public VertexDeclaration
    {
    public:
        explicit TestDeclaration(const VertexChannelsInfo& channels) : VertexDeclaration(channels), layout(channels) {}
        VertexChannelsInfo layout;
    };

    // Counts what the factory made and destroyed; optionally makes nulls.
    class CountingCache : public VertexDeclarationCache
    {
    public:
        explicit CountingCache(bool threaded) : VertexDeclarationCache(threaded) {}
        ~CountingCache() override { Clear(); }

        std::atomic<int> created{0};
        std::atomic<int> destroyed{0};
        bool makeNull = false;
        // Widens the window in which other threads find the layout missing.
        bool slowFactory = false;
        // Per layout number (texcoord offset byte): how often the factory ran.
        std::atomic<int> perLayout[256] = {};

    protected:
        VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo& channels) override
        {
            ++created;
            ++perLayout[channels.channels[kShaderChannelTexCoord0].offset];
            if (slowFactory)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (makeNull)
                return nullptr;
            return ZELTO_NEW(TestDeclaration, kMemGfxDevice)(channels);
        }
        void DestroyVertexDeclaration(VertexDeclaration* declaration) override
        {
            if (declaration == nullptr)
                return;
            ++destroyed;
            ZELTO_DELETE(declaration, kMemGfxDevice);
        }
    };

    class VertexDeclarationCacheTest : public ::testing::TestWithParam<bool>
    {
    };
}

TEST(VertexDeclarationTest, StreamMaskHasABitPerStreamAPresentChannelUses)
{
    struct Case
    {
        std::vector<std::pair<int, VertexChannelInfo>> channels;
        uint32_t mask;
    };
    const Case cases[] = {
        {{}, 0u},
        {{{kShaderChannelVertex, {0, 0, kFormatFloat, 3}}}, 1u},
        {{{kShaderChannelVertex, {0, 0, kFormatFloat, 3}}, {kShaderChannelNormal, {1, 0, kFormatFloat, 3}}}, 3u},
        {{{kShaderChannelColor, {3, 4, kFormatUNorm8, 4}}}, 8u},
        // A stream byte no mask can hold sets nothing (and shifts nothing out of range).
        {{{kShaderChannelVertex, {0, 0, kFormatFloat, 3}}, {kShaderChannelTangent, {200, 0, kFormatFloat, 4}}}, 1u},
    };
    for (const Case& c : cases)
    {
        VertexChannelsInfo layout = {};
        for (const auto& channel : c.channels)
            layout.channels[channel.first] = channel.second;
        EXPECT_EQ(c.mask, VertexDeclaration::CalculateStreamMask(layout));
        TestDeclaration declaration(layout);
        EXPECT_EQ(c.mask, declaration.GetStreamMask());
        EXPECT_EQ((c.mask & 2u) != 0, declaration.ReadsDefaultStream());
    }
}

TEST_P(VertexDeclarationCacheTest, EachLayoutIsMadeOnceAndHandedOutAgain)
{
    CountingCache cache(GetParam());
    EXPECT_EQ(GetParam(), cache.IsThreaded());
    VertexDeclaration* a = cache.GetVertexDecl(Layout(1));
    VertexDeclaration* b = cache.GetVertexDecl(Layout(2));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, cache.GetVertexDecl(Layout(1)));
    EXPECT_EQ(b, cache.GetVertexDecl(Layout(2)));
    EXPECT_EQ(2, cache.created.load());
    const VertexChannelsInfo first = Layout(1);
    EXPECT_EQ(0, std::memcmp(&static_cast<TestDeclaration*>(a)->layout, &first, sizeof(first)));
    EXPECT_EQ(2u, cache.GetDeclarationCount());

    // Many more layouts (the threaded store replaces its table several
    // times): every earlier one is still found, none made twice.
    std::vector<VertexDeclaration*> made;
    for (uint32_t n = 3; n < 100; ++n)
        made.push_back(cache.GetVertexDecl(Layout(n)));
    EXPECT_EQ(a, cache.GetVertexDecl(Layout(1)));
    for (uint32_t n = 3; n < 100; ++n)
        EXPECT_EQ(made[n - 3], cache.GetVertexDecl(Layout(n)));
    EXPECT_EQ(99, cache.created.load());

    cache.Clear();
    EXPECT_EQ(99, cache.destroyed.load());
    EXPECT_EQ(0u, cache.GetDeclarationCount());
    // After Clear a layout is made again.
    EXPECT_NE(nullptr, cache.GetVertexDecl(Layout(1)));
    EXPECT_EQ(100, cache.created.load());
}

TEST_P(VertexDeclarationCacheTest, ANullFromTheFactoryIsStoredAndNotAskedAgain)
{
    CountingCache cache(GetParam());
    cache.makeNull = true;
    EXPECT_EQ(nullptr, cache.GetVertexDecl(Layout(7)));
    EXPECT_EQ(nullptr, cache.GetVertexDecl(Layout(7)));
    EXPECT_EQ(1, cache.created.load());
}

INSTANTIATE_TEST_SUITE_P(Stores, VertexDeclarationCacheTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "SingleThreaded"; });

TEST(VertexDeclarationCacheStoreTest, TheThreadingModeChoosesTheStore)
{
    const GfxThreadingMode previous = g_GfxThreadingMode;
    const struct { GfxThreadingMode mode; bool threaded; } cases[] = {
        {kGfxThreadingModeDirect, false}, {kGfxThreadingModeNonThreaded, false}, {kGfxThreadingModeThreaded, true},
        {kGfxThreadingModeLegacyJobs, true}, {kGfxThreadingModeNativeJobs, true}, {kGfxThreadingModeNativeJobsWithoutRenderThread, true},
    };
    for (const auto& c : cases)
    {
        g_GfxThreadingMode = c.mode;
        class ModeCache : public VertexDeclarationCache
        {
        protected:
            VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo&) override { return nullptr; }
            void DestroyVertexDeclaration(VertexDeclaration*) override {}
        } cache;
        EXPECT_EQ(c.threaded, cache.IsThreaded()) << c.mode;
    }
    g_GfxThreadingMode = previous;
}

TEST(VertexDeclarationCacheStoreTest, MarkerLayoutsGetNullWithoutTheFactory)
{
    CountingCache cache(true);
    VertexChannelsInfo empty, deleted;
    std::memset(static_cast<void*>(&empty), 0xFE, sizeof(empty));
    std::memset(static_cast<void*>(&deleted), 0xFF, sizeof(deleted));
    EXPECT_EQ(nullptr, cache.GetVertexDecl(empty));
    EXPECT_EQ(nullptr, cache.GetVertexDecl(deleted));
    EXPECT_EQ(0, cache.created.load());
}

// Readers look layouts up without a lock while a writer keeps adding new
// ones, so tables are replaced and retired under them. Every reader must
// get the one declaration of each layout, every factory must run once, and
// (under ThreadSanitizer) no access may race.
TEST(VertexDeclarationCacheConcurrencyTest, ReadersDuringTableReplacementSeeOneDeclarationPerLayout)
{
    CountingCache cache(true);
    constexpr uint32_t kShared = 32;    // asked by every reader, made by whoever is first
    constexpr uint32_t kWriterOnly = 200; // forces repeated table replacement
    constexpr int kReaders = 4;
    std::atomic<bool> go{false};
    std::vector<std::vector<VertexDeclaration*>> seen(kReaders, std::vector<VertexDeclaration*>(kShared, nullptr));
    std::atomic<int> mismatches{0};
    std::atomic<bool> writerDone{false};

    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r)
    {
        threads.emplace_back([&, r] {
            while (!go.load())
                std::this_thread::yield();
            // Read for as long as the writer replaces tables.
            for (int round = 0; round < 50 || !writerDone.load(); ++round)
            {
                for (uint32_t n = 0; n < kShared; ++n)
                {
                    VertexDeclaration* d = cache.GetVertexDecl(Layout(n));
                    if (d == nullptr)
                        ++mismatches;
                    else if (seen[r][n] == nullptr)
                        seen[r][n] = d;
                    else if (seen[r][n] != d)
                        ++mismatches;
                    // The declaration must be a whole object for its layout.
                    const VertexChannelsInfo expected = Layout(n);
                    if (d != nullptr && std::memcmp(&static_cast<TestDeclaration*>(d)->layout, &expected, sizeof(expected)) != 0)
                        ++mismatches;
                }
            }
        });
    }
    threads.emplace_back([&] {
        while (!go.load())
            std::this_thread::yield();
        for (uint32_t n = 0; n < kWriterOnly; ++n)
            cache.GetVertexDecl(Layout(0x100 * (n + 1) + kShared + (n % 8)));
        writerDone.store(true);
    });
    go.store(true);
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(0, mismatches.load());
    for (uint32_t n = 0; n < kShared; ++n)
    {
        EXPECT_EQ(1, cache.perLayout[n].load()) << "layout " << n;
        for (int r = 1; r < kReaders; ++r)
            EXPECT_EQ(seen[0][n], seen[r][n]);
    }
    EXPECT_EQ(static_cast<int>(kShared + kWriterOnly), cache.created.load());
}

// Threads that all find a new layout missing at the same moment queue on
// the cache's mutex; the first makes it, the others must take that one.
TEST(VertexDeclarationCacheConcurrencyTest, ThreadsAskingForTheSameNewLayoutRunTheFactoryOnce)
{
    CountingCache cache(true);
    cache.slowFactory = true;
    constexpr int kThreads = 4;
    constexpr uint32_t kLayouts = 8;
    std::atomic<int> arrived{0};
    std::vector<std::vector<VertexDeclaration*>> got(kThreads, std::vector<VertexDeclaration*>(kLayouts, nullptr));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            for (uint32_t n = 0; n < kLayouts; ++n)
            {
                // Everyone asks for layout n together.
                ++arrived;
                while (arrived.load() < kThreads * static_cast<int>(n + 1))
                    std::this_thread::yield();
                got[t][n] = cache.GetVertexDecl(Layout(n));
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (uint32_t n = 0; n < kLayouts; ++n)
    {
        EXPECT_EQ(1, cache.perLayout[n].load()) << "layout " << n;
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(got[0][n], got[t][n]);
    }
}

// The same store with plain keys: replaced tables are freed once no reader
// holds them, with no frame loop at all.
TEST(VertexDeclarationCacheConcurrencyTest, ReplacedTablesAreFreedWithoutFrames)
{
    GfxDoubleCache<int, VertexChannelsInfo, GfxGenericHash<VertexChannelsInfo>, GfxGenericEqual<VertexChannelsInfo>> cache(kMemTempAlloc, true);
    for (uint32_t n = 0; n < 50; ++n)
        EXPECT_EQ(static_cast<int>(n), cache.Get(Layout(n), [n](const VertexChannelsInfo&) { return static_cast<int>(n); }, -1));
    EXPECT_EQ(0u, cache.RetiredTableCount());
    EXPECT_EQ(50u, cache.Size());
    EXPECT_TRUE(cache.Insert(Layout(60), 60));
    EXPECT_FALSE(cache.Insert(Layout(60), 61));
    EXPECT_EQ(60, *cache.Find(Layout(60), nullptr));
}

// ---- MRU cache ---------------------------------------------------------------------------

namespace
{
    // Hands out one fake declaration per layout and counts the requests.
    class MRUDevice : public RecordingGfxDevice
    {
    public:
        MRUDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}
        ~MRUDevice() override { ResetGraphicsCapsForTests(); }

        VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& channels) override
        {
            ++requests;
            return reinterpret_cast<VertexDeclaration*>(uintptr_t(0x1000 + 16 * channels.channels[kShaderChannelTexCoord0].offset));
        }
        using GfxDevice::GetVertexDeclaration;
        int requests = 0;
    };

    VertexDeclaration* Fake(uint32_t n) { return reinterpret_cast<VertexDeclaration*>(uintptr_t(0x1000 + 16 * n)); }
    uint8_t Offset(const VertexChannelsInfo& key) { return key.channels[kShaderChannelTexCoord0].offset; }
}

TEST(VertexDeclarationMRUCacheTest, KeepsTheFourMostRecentLayoutsAndEvictsTheLeastRecent)
{
    MRUDevice device;
    VertexDeclarationMRUCache cache;
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(VertexDeclarationMRUCache::kEmptySlot, cache.GetOrder(p));

    const uint32_t A = 1, B = 2, C = 3, D = 4, E = 5;
    for (uint32_t n : {A, B, C, D, E})
        EXPECT_EQ(Fake(n), cache.GetVertexDecl(device, Layout(n)));
    EXPECT_EQ(5, device.requests);
    // E took A's slot: the cache holds B, C, D, E, most recent first.
    std::vector<uint8_t> held;
    for (int p = 0; p < 4; ++p)
        held.push_back(Offset(cache.GetKey(cache.GetOrder(p))));
    EXPECT_EQ((std::vector<uint8_t>{5, 4, 3, 2}), held);

    // C is answered without the device and moves to the front.
    EXPECT_EQ(Fake(C), cache.GetVertexDecl(device, Layout(C)));
    EXPECT_EQ(5, device.requests);
    EXPECT_EQ(C, Offset(cache.GetKey(cache.GetOrder(0))));

    // A asks the device again and evicts B, now the least recent.
    EXPECT_EQ(Fake(A), cache.GetVertexDecl(device, Layout(A)));
    EXPECT_EQ(6, device.requests);
    held.clear();
    for (int p = 0; p < 4; ++p)
        held.push_back(Offset(cache.GetKey(cache.GetOrder(p))));
    EXPECT_EQ((std::vector<uint8_t>{1, 3, 5, 4}), held);
    EXPECT_EQ(Fake(B), cache.GetVertexDecl(device, Layout(B)));
    EXPECT_EQ(7, device.requests);
}

TEST(VertexDeclarationMRUCacheTest, TheDeviceKeepsFourIndependentCaches)
{
    MRUDevice device;
    EXPECT_EQ(Fake(1), device.GetVertexDeclaration(Layout(1), GfxDevice::kVertexDeclarationCacheMesh));
    EXPECT_EQ(Fake(1), device.GetVertexDeclaration(Layout(1), GfxDevice::kVertexDeclarationCacheMesh));
    EXPECT_EQ(1, device.requests);
    EXPECT_EQ(Fake(1), device.GetVertexDeclaration(Layout(1), GfxDevice::kVertexDeclarationCacheSprite));
    EXPECT_EQ(2, device.requests);
    // An index out of range asks the device each time.
    device.GetVertexDeclaration(Layout(1), static_cast<GfxDevice::VertexDeclarationMRUCacheIndex>(9));
    EXPECT_EQ(3, device.requests);
}
} // namespace VertexDeclarationCacheTestsFile
