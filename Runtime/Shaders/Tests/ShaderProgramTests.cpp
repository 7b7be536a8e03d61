/*
 * Checks how a Program picks the sub-program that best fits a wanted keyword set, compiles it on
 * first use and caches the choice. A lookup returns a sub-program and, separately, a result that
 * says whether it can be used; a variant found unsupported is remembered, so the next lookup
 * passes it over. The fixture supplies built-in names, a program factory and a recording device,
 * and one byte of code in each variant decides whether its GPU program works, is unsupported or
 * fails to be created. Shared counters of created and destroyed programs let the tests check for
 * repeated compiles and leaks.
 */
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Runtime/Shaders/Tests/ShaderTestPrograms.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ShaderProgramTestsFile
{

using namespace ZezadoDad;
using shadertest::Keywords;

namespace
{
    // Releasing the program also destroys its sub-programs and their GPU programs, as the counters
    // at the end of the last test confirm.
    struct ProgramReleaser
    {
        void operator()(Program* p) const { p->Release(); }
    };
    typedef std::unique_ptr<Program, ProgramReleaser> ProgramPtr;

    // Returns a raw pointer that the tests hand to AddSubProgram. From then on the Program owns
    // it, and no test releases it.
    SubProgram* MakeVariant(const ShaderKeywordSet& keywords, uint8_t code = shadertest::kSupportedCode)
    {
        dynamic_array<uint8_t> blob(kMemTempAlloc);
        blob.push_back(code);
        return ZELTO_NEW_ALIGNED(SubProgram, kMemShader, 64)("Test/Variants", 3, blob, nullptr, keywords, kMemShader);
    }

    // Variants are added in list order, so GetSubProgram(i) is the i-th set of the list until
    // variants are removed. The tests compare against those indexes.
    ProgramPtr MakeProgram(std::initializer_list<ShaderKeywordSet> variants, int32_t gpuProgramID = 0)
    {
        ProgramPtr program(ZELTO_NEW_ALIGNED(Program, kMemShader, 64)(kMemShader, int(variants.size()), kShaderVertex));
        program->SetGpuProgramID(gpuProgramID);
        for (const ShaderKeywordSet& k : variants)
            program->AddSubProgram(MakeVariant(k));
        return program;
    }

    // A hash table may reserve such a pattern to mark an empty slot. Here it must work as a normal
    // key.
    ShaderKeywordSet AllOnes()
    {
        ShaderKeywordSet set;
        for (uint64_t& w : set.words)
            w = ~uint64_t(0);
        return set;
    }

    // Members are destroyed in reverse order, so the device goes before the factory and the names.
    // Programs held as locals in a test body are released before all three.
    class ShaderProgramTest : public ::testing::Test
    {
    protected:
        shadertest::ScopedBuiltinParamNames m_Names;
        shadertest::ScopedTestProgramFactory m_Factory;
        ScopedRecordingGfxDevice m_Device;
    };
}

TEST(ShaderVariantScore, BestMatchTable)
{
    const uint32_t A = 1, B = 2, C = 3, L = 300;
    struct Case
    {
        const char* what;
        ShaderKeywordSet wanted;
        std::vector<ShaderKeywordSet> candidates;
        std::vector<ShaderKeywordSet> unsupported;
        // Index into candidates, or -1 when none can be used.
        int expected;
    };
    // The cases fit a score of 1 for each shared keyword less 16 for each extra one. For wanted A
    // and B, the set A scores 1 and A, B, C scores 2 - 16 = -14, so A wins. Against C alone, at
    // -16, the set A, B, C wins.
    const Case cases[] = {
        { "fewer keywords beat an extra one", Keywords({ A, B }), { Keywords({ A }), Keywords({ A, B, C }) }, {}, 0 },
        { "the exact set wins", Keywords({ A, B }), { Keywords({ A }), Keywords({ A, B, C }), Keywords({ A, B }) }, {}, 2 },
        { "ties keep the earlier", Keywords({ A, B }), { Keywords({ A }), Keywords({ B }) }, {}, 0 },
        { "unsupported skipped", Keywords({ A, B }), { Keywords({ A, B }), Keywords({ A }) }, { Keywords({ A, B }) }, 1 },
        { "all unsupported", Keywords({ A }), { Keywords({ A }) }, { Keywords({ A }) }, -1 },
        { "no candidates", Keywords({ A }), {}, {}, -1 },
        { "empty wanted takes the empty variant", Keywords({}), { Keywords({ A }), Keywords({}) }, {}, 1 },
        { "local keywords count like global ones", Keywords({ L }), { Keywords({ A }), Keywords({ L }) }, {}, 1 },
        { "an extra keyword costs 16", Keywords({ A, B }), { Keywords({ C }), Keywords({ A, B, C }) }, {}, 1 },
    };
    for (const Case& c : cases)
    {
        dynamic_array<ShaderKeywordSet> unsupported(kMemTempAlloc);
        for (const ShaderKeywordSet& u : c.unsupported)
            unsupported.push_back(u);
        EXPECT_EQ(FindBestMatchingShaderKeywordSet(c.wanted, c.candidates.data(), c.candidates.size(), &unsupported), c.expected) << c.what;
    }
}

TEST_F(ShaderProgramTest, NoVariantsAndNoProgramIDGiveNullWithResultZero)
{
    ProgramPtr empty = MakeProgram({}, -1);
    // Starts as the opposite of the expected value, so a lookup that never wrote the result would
    // be caught. Null with kSnippetFound is a valid answer, so callers must check the pointer as
    // well.
    ShaderSnippetResult result = kSnippetUnsupported;
    EXPECT_EQ(empty->GetMatchingSubProgram(nullptr, nullptr, Keywords({ 1 }), 0, nullptr, result), nullptr);
    EXPECT_EQ(result, kSnippetFound);
    // With no variants the program ID decides the result: -1 means there is nothing to find, while
    // 5 makes the missing variant count as unsupported.
    ProgramPtr withID = MakeProgram({}, 5);
    EXPECT_EQ(withID->GetMatchingSubProgram(nullptr, nullptr, Keywords({ 1 }), 0, nullptr, result), nullptr);
    EXPECT_EQ(result, kSnippetUnsupported);
}

TEST_F(ShaderProgramTest, LookupCompilesOnceAndCachesEveryKeySetIncludingAllOnes)
{
    ProgramPtr program = MakeProgram({ Keywords({}), Keywords({ 1 }), Keywords({ 1, 2 }) });
    EXPECT_FALSE(program->GetSubProgram(1)->IsCompiled()) << "variants compile on first use";
    // The all-ones set contains the keywords of every variant, so none has an extra one and the
    // variant sharing most, index 2, wins. Four keys thus lead to three sub-programs.
    const ShaderKeywordSet sets[] = { Keywords({ 1 }), AllOnes(), Keywords({}), Keywords({ 1, 2 }) };
    const int expected[] = { 1, 2, 0, 2 };
    // The second round repeats the same requests, so the cache must stay at 4 entries and the
    // number of created programs at 3.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < 4; ++i)
        {
            ShaderSnippetResult result = kSnippetUnsupported;
            SubProgram* sub = program->GetMatchingSubProgram(nullptr, nullptr, sets[i], 0, nullptr, result);
            EXPECT_EQ(result, kSnippetFound);
            EXPECT_EQ(sub, program->GetSubProgram(expected[i])) << i;
            ASSERT_NE(sub, nullptr);
            EXPECT_TRUE(sub->HasSupportedGpuProgram());
            EXPECT_EQ(sub->GetBlobSize(), 0u) << "the code is freed once compiled";
        }
    EXPECT_EQ(program->GetCachedVariantCount(), 4u) << "the all-ones set is an ordinary key";
    EXPECT_EQ(shadertest::Counters().created.load(), 3);
}

TEST_F(ShaderProgramTest, UnsupportedVariantIsMarkedAndTheNextBestChosen)
{
    ProgramPtr program(ZELTO_NEW_ALIGNED(Program, kMemShader, 64)(kMemShader, 2, kShaderFragment));
    program->AddSubProgram(MakeVariant(Keywords({ 1, 2 }), shadertest::kUnsupportedCode));
    program->AddSubProgram(MakeVariant(Keywords({ 1 })));
    ShaderKeywordSet outSet;
    ShaderSnippetResult result = kSnippetFound;
    // The failed variant itself is returned, not null, so a caller must look at the result before
    // using the pointer.
    SubProgram* first = program->GetMatchingSubProgram(nullptr, nullptr, Keywords({ 1, 2 }), 0, &outSet, result);
    EXPECT_EQ(result, kSnippetUnsupported);
    EXPECT_EQ(first, program->GetSubProgram(0));
    EXPECT_EQ(outSet, Keywords({ 1, 2 }));
    EXPECT_EQ(program->GetCachedVariantCount(), 0u) << "a failed variant is not cached";
    // The same request now passes over the marked variant and takes the set with keyword 1 alone.
    // Had the first choice been cached, it would come back here.
    SubProgram* second = program->GetMatchingSubProgram(nullptr, nullptr, Keywords({ 1, 2 }), 0, &outSet, result);
    EXPECT_EQ(result, kSnippetFound);
    EXPECT_EQ(second, program->GetSubProgram(1));
}

TEST_F(ShaderProgramTest, FailedCreationKeepsTheCodeForTheNextTry)
{
    ProgramPtr program(ZELTO_NEW_ALIGNED(Program, kMemShader, 64)(kMemShader, 1, kShaderVertex));
    program->AddSubProgram(MakeVariant(Keywords({}), shadertest::kFailCode));
    ShaderSnippetResult result = kSnippetFound;
    SubProgram* sub = program->GetMatchingSubProgram(nullptr, nullptr, Keywords({}), 0, nullptr, result);
    EXPECT_EQ(result, kSnippetUnsupported);
    ASSERT_NE(sub, nullptr);
    EXPECT_FALSE(sub->IsCompiled());
    // The single code byte is still held, unlike after a successful compile, where the blob is
    // emptied. Without it a later try would have nothing to compile.
    EXPECT_EQ(sub->GetBlobSize(), 1u);
}

TEST_F(ShaderProgramTest, AddingAVariantWithAnUnsupportedProgramOnlyMarksIt)
{
    ProgramPtr program(ZELTO_NEW_ALIGNED(Program, kMemShader, 64)(kMemShader, 1, kShaderVertex));
    SubProgram* bad = MakeVariant(Keywords({ 4 }), shadertest::kUnsupportedCode);
    // Compiled before it is added, so AddSubProgram can already tell that it is unsupported. In
    // the tests above that comes out only during a lookup.
    bad->EnsureCompiled();
    // The program destroys the variant instead of storing it, so bad must not be used after this
    // call. Only its keyword set lives on, in the unsupported list.
    program->AddSubProgram(bad);
    EXPECT_EQ(program->GetSubProgramCount(), 0);
    EXPECT_FALSE(program->IsSupported());
    // The list is a reference into the program, to be read only between the Begin and End calls.
    const dynamic_array<ShaderKeywordSet>& list = program->BeginReadUnsupportedVariants();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], Keywords({ 4 }));
    program->EndReadUnsupportedVariants();
    EXPECT_EQ(shadertest::Counters().destroyed.load(), 1);
}

TEST_F(ShaderProgramTest, RemoveVariantsClearsTheCache)
{
    ProgramPtr program = MakeProgram({ Keywords({ 1 }), Keywords({}) });
    ShaderSnippetResult result = kSnippetFound;
    // Puts an entry for keyword 1 in the cache, pointing at the sub-program that is about to be
    // removed.
    EXPECT_EQ(program->GetMatchingSubProgram(nullptr, nullptr, Keywords({ 1 }), 0, nullptr, result), program->GetSubProgram(0));
    dynamic_array<ShaderKeywordSet> sets(kMemTempAlloc);
    sets.push_back(Keywords({ 1 }));
    EXPECT_TRUE(program->HasMatchingVariants(sets));
    // The empty variant moves from index 1 to 0. A cache entry kept from before would still point
    // at the destroyed sub-program, so the cache has to be emptied as well.
    program->RemoveVariants(sets);
    EXPECT_EQ(program->GetSubProgramCount(), 1);
    EXPECT_EQ(program->GetCachedVariantCount(), 0u);
    SubProgram* again = program->GetMatchingSubProgram(nullptr, nullptr, Keywords({ 1 }), 0, nullptr, result);
    EXPECT_EQ(again, program->GetSubProgram(0));
    EXPECT_EQ(again->GetKeywords(), Keywords({}));
}

TEST_F(ShaderProgramTest, ShadowVariantsMakeTheProgramSupportShadows)
{
    // 4 and 8 lie just outside the shadow keywords 5 to 7, which checks both ends of the range.
    ProgramPtr plain = MakeProgram({ Keywords({ 1 }), Keywords({ 4, 8 }) });
    plain->ComputeSupportsShadows();
    EXPECT_FALSE(plain->SupportsShadows());
    for (uint32_t shadowKeyword : { 5u, 6u, 7u })
    {
        ProgramPtr shadows = MakeProgram({ Keywords({}), Keywords({ shadowKeyword }) });
        shadows->ComputeSupportsShadows();
        EXPECT_TRUE(shadows->SupportsShadows()) << shadowKeyword;
    }
}

// Many threads choose and compile variants of one program at once: every
// sub-program ends with exactly one GPU program (losers destroy theirs),
// every thread gets the variant the scoring picks, and the cache holds each
// requested set once.
TEST_F(ShaderProgramTest, ConcurrentLookupsCompileEachVariantOnce)
{
    const int kVariants = 16;
    ProgramPtr program(ZELTO_NEW_ALIGNED(Program, kMemShader, 64)(kMemShader, kVariants, kShaderVertex));
    for (int i = 0; i < kVariants; ++i)
        program->AddSubProgram(MakeVariant(Keywords({ uint32_t(i) })));
    // Slow creation makes it likely that several threads meet at the same uncompiled variant.
    shadertest::Counters().delayMicroseconds = 200;
    GfxDevice* device = m_Device.GetDevice();
    const int kThreads = 8;
    std::atomic<int> wrong{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The current device is set per thread, so each worker needs its own call before its
            // first lookup.
            SetThreadedGfxDevice(device);
            // Fixed seeds give each thread the same sequence of requests in every run. Only the
            // interleaving varies.
            std::mt19937 random(uint32_t(t + 1));
            for (int n = 0; n < 300; ++n)
            {
                const int wanted = int(random() % kVariants);
                ShaderSnippetResult result = kSnippetUnsupported;
                // No variant has keyword 300, so no request matches exactly and scoring must do
                // the work: 5 and 300 together still pick the variant with 5.
                SubProgram* sub = program->GetMatchingSubProgram(nullptr, nullptr, Keywords({ uint32_t(wanted), 300 }), 0, nullptr, result);
                if (result != kSnippetFound || sub != program->GetSubProgram(wanted) || !sub->HasSupportedGpuProgram())
                    wrong.fetch_add(1);
            }
            SetThreadedGfxDevice(nullptr);
        });
    for (std::thread& t : threads)
        t.join();
    shadertest::Counters().delayMicroseconds = 0;
    EXPECT_EQ(wrong.load(), 0);
    // Threads that lose a race may create extra programs, so created alone can exceed 16. The
    // difference counts those still alive, one for each variant, given that 2400 random requests
    // reach all 16.
    EXPECT_EQ(shadertest::Counters().created.load() - shadertest::Counters().destroyed.load(), kVariants);
    for (int i = 0; i < kVariants; ++i)
        EXPECT_TRUE(program->GetSubProgram(i)->IsCompiled());
    EXPECT_LE(program->GetCachedVariantCount(), size_t(kVariants));
    // Released here and not at the end of the test, so the counters can be compared afterwards.
    program.reset();
    EXPECT_EQ(shadertest::Counters().created.load(), shadertest::Counters().destroyed.load()) << "every program destroyed with its variant";
}
} // namespace ShaderProgramTestsFile
