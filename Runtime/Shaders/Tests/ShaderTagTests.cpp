/*
 * Checks the registry that turns tag strings into integer IDs and back, and the pass type worked
 * out from a pass's tag pairs. The registry is shared state behind free functions, so the fixture
 * rebuilds it around each test. Built-in tags have fixed IDs, while new ones are numbered upwards
 * from kFirstUserTagID in the order they are first asked for. Tests that expect exact user IDs
 * therefore depend on which tags were interned earlier in the same test. The threaded test applies
 * the same numbering rule to concurrent callers.
 */
#include "Runtime/Shaders/ShaderTags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShaderTagTestsFile
{

namespace
{
    class ShaderTagTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Cleaning up first gives an empty registry even if code before this test had already
            // initialised it.
            shadertag::Cleanup();
            shadertag::Initialize();
        }
        void TearDown() override { shadertag::Cleanup(); }

        // Copies the text into a std::string, so expectations compare characters and not pointers.
        static std::string Name(int32_t id) { return shadertag::GetShaderTagName(ShaderTagID(id)).c_str(); }
    };
}

TEST_F(ShaderTagTest, BuiltinTagsAndLightModesHaveTheirIDs)
{
    EXPECT_EQ(shadertag::kLightMode, shadertag::GetShaderTagID("lightmode"));
    EXPECT_EQ("LIGHTMODE", Name(1));
    EXPECT_EQ(shadertag::kVertex, shadertag::GetShaderTagID("VERTEX"));
    EXPECT_EQ("Vertex", Name(4));
    EXPECT_EQ(shadertag::kRenderPipeline, shadertag::GetShaderTagID("renderpipeline"));
    // A round trip for each pass type: its ID gives a name, and looking that name up has to return
    // the same ID.
    for (int type = 0; type < kShaderPassTypeCount; ++type)
        EXPECT_EQ(shadertag::kPassLightModeTagNameIDs[type].id, shadertag::GetShaderTagID(Name(shadertag::kPassLightModeTagNameIDs[type].id).c_str()).id);
    EXPECT_EQ("SRPDEFAULTUNLIT", Name(27));
    // Holds only while no other user tag has been interned in this test: the first new tag takes
    // kFirstUserTagID and the second the number after it.
    EXPECT_EQ(shadertag::kFirstUserTagID, shadertag::GetShaderTagID("RenderTypeValue").id);
    EXPECT_EQ(shadertag::kFirstUserTagID + 1, shadertag::GetShaderTagID("Another").id);
}

TEST_F(ShaderTagTest, EmptyAndUnknownTagsHaveTheirFixedAnswers)
{
    EXPECT_EQ(0, shadertag::GetShaderTagID("").id);
    EXPECT_EQ("", Name(0));
    EXPECT_EQ("<unknown tag>", Name(5000));
    EXPECT_EQ("<unknown tag>", Name(-3));
    // A tag keeps the letter case of its first interning.
    const ShaderTagID mixed = shadertag::GetShaderTagID("OpaqueCutout");
    EXPECT_EQ(mixed, shadertag::GetShaderTagID("OPAQUECUTOUT"));
    EXPECT_EQ("OpaqueCutout", Name(mixed.id));
    // Only A-Z fold: the bytes around them stay distinct.
    EXPECT_NE(shadertag::GetShaderTagID("A_B"), shadertag::GetShaderTagID("a@b"));
    // Look-ups of a prefix do not match the longer tag.
    EXPECT_NE(shadertag::GetShaderTagID("Opaque"), mixed);
}

TEST_F(ShaderTagTest, LightModeSelectsThePassType)
{
    struct Case
    {
        const char* lightMode;
        ShaderPassType expected;
    };
    const Case cases[] = {
        { "FORWARDBASE", kPassForwardBase }, { "forwardbase", kPassForwardBase }, { "ForwardBase", kPassForwardBase },
        { "ShadowCaster", kPassShadowCaster }, { "Vertex", kPassVertex }, { "Always", kPassAlways },
        { "SRPDefaultUnlit", kPassSRPDefaultUnlit }, { "MyOwnPass", kPassNeverExecuted },
    };
    for (const Case& c : cases)
    {
        std::vector<ShaderTagPair> tags = {
            { shadertag::GetShaderTagID("Queue"), shadertag::GetShaderTagID("Geometry") },
            { shadertag::kLightMode, shadertag::GetShaderTagID(c.lightMode) },
            { shadertag::kRenderType, shadertag::GetShaderTagID("Opaque") },
        };
        // The pairs are passed in ascending order of name ID, which the list above does not
        // promise.
        std::sort(tags.begin(), tags.end(), [](const ShaderTagPair& a, const ShaderTagPair& b) { return a.name < b.name; });
        // "MyOwnPass" must give kPassNeverExecuted although kPassAlways is passed in: an unknown
        // light mode does not fall back to the first argument.
        EXPECT_EQ(c.expected, ZezadoDad::ComputeShaderPassType(kPassAlways, tags.data(), tags.data() + tags.size())) << c.lightMode;
    }
    const ShaderTagPair noLightMode[] = { { shadertag::kRenderType, shadertag::GetShaderTagID("Opaque") } };
    // Without a LightMode pair the first argument comes back unchanged, and an empty null range
    // behaves the same way.
    EXPECT_EQ(kPassMeta, ZezadoDad::ComputeShaderPassType(kPassMeta, noLightMode, noLightMode + 1));
    EXPECT_EQ(kPassDeferred, ZezadoDad::ComputeShaderPassType(kPassDeferred, nullptr, nullptr));
}

TEST_F(ShaderTagTest, EightThreadsInterningTheSameNewTagsGetOneDenseIDEach)
{
    const int kThreads = 8;
    const int kTags = 300;
    std::vector<std::string> tags;
    for (int i = 0; i < kTags; ++i)
        tags.push_back("ThreadTag" + std::to_string(i));
    // Sized in full before the threads start. Each thread writes only its own row, so the results
    // need no lock.
    std::vector<std::vector<int32_t> > seen(kThreads, std::vector<int32_t>(kTags, 0));
    std::vector<std::thread> threads;
    std::atomic<int> ready{ 0 };
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            // Half the threads walk the tags in the same order, so they race
            // on every new tag; the others in orders of their own.
            std::vector<int> order(kTags);
            for (int i = 0; i < kTags; ++i)
                order[i] = i;
            if (t >= kThreads / 2)
            {
                // Seeded from the thread index, so every run shuffles the same way; thread 4, for
                // example, uses 4 * 7919 + 1 = 31677.
                std::mt19937 rng(uint32_t(t) * 7919u + 1u);
                std::shuffle(order.begin(), order.end(), rng);
            }
            // A start gate: nobody interns until all eight threads have arrived, otherwise early
            // threads could finish before the late ones begin.
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i : order)
            {
                // Odd threads ask in another letter case: still one tag.
                std::string text = tags[i];
                if (t % 2 == 1)
                    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
                // Stored by tag index, not by order of visit, so that rows from differently
                // shuffled threads can be compared directly.
                seen[t][i] = shadertag::GetShaderTagID(text.c_str()).id;
                // Reverse look-ups run beside the insertions.
                EXPECT_NE("<unknown tag>", Name(seen[t][i]));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::vector<int32_t> ids = seen[0];
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[0], seen[t]) << "thread " << t;
    // Sorted, the 300 IDs must run without a gap or repeat from kFirstUserTagID.
    std::sort(ids.begin(), ids.end());
    for (int i = 0; i < kTags; ++i)
        EXPECT_EQ(shadertag::kFirstUserTagID + i, ids[i]);
    // The next new tag gets kFirstUserTagID + 300, which shows that threads losing a race used up
    // no IDs.
    EXPECT_EQ(shadertag::kFirstUserTagID + kTags, shadertag::GetShaderTagID("AfterTheThreads").id);
}
} // namespace ShaderTagTestsFile
