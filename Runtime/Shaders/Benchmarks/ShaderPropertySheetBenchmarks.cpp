// Property look-up in a sheet (linear scan of one type's names) against a
// std::unordered_map from name to value offset, for sheets of 10 to 60
// properties; and keyword-set tests (bit test and intersection) against
// std::bitset<320>. Both sides do the same work through a call the compiler
// cannot inline, over the same random queries.
#include "Runtime/Shaders/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <bitset>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

using ZezadoDad::FastPropertyName;

namespace
{
    // One benchmark iteration runs this many queries, so each item count below is the iteration
    // count times this number.
    const int kQueries = 1024;

    // Holds the same properties in both containers, so the sheet and the map answer the same
    // questions. Both property benchmarks build their own copy from the same count and get
    // identical contents and queries.
    struct SheetFixture
    {
        ShaderPropertySheet sheet{ kMemShader };
        std::unordered_map<int32_t, uint32_t> map;
        // Name and the type the caller asks for (a material knows it).
        std::vector<std::pair<FastPropertyName, int> > queries;

        // The count must be at least 1, because the queries are drawn modulo the number of names.
        // With 10 properties, i = 0, 3, 6 and 9 become floats and the other six vectors, so a
        // sheet query scans at most 4 or 6 names and not 10.
        explicit SheetFixture(int count)
        {
            std::vector<std::pair<FastPropertyName, int> > names;
            for (int i = 0; i < count; ++i)
            {
                const std::string text = "_BenchProperty" + std::to_string(i);
                // A material's mix: a third floats, the rest vectors.
                const int type = i % 3 == 0 ? kShaderPropertyFloat : kShaderPropertyVector;
                const FastPropertyName name(text.c_str());
                names.emplace_back(name, type);
                if (type == kShaderPropertyFloat)
                    sheet.SetFloat(name, float(i), 0);
                else
                    sheet.SetVector(name, Vector4f(float(i), 0, 0, 1), 0);
                // The map is keyed by the name's integer index alone, so its look-up hashes no
                // text and needs no type, unlike the sheet's.
                map.emplace(name.index, uint32_t(sheet.FindPropertyOffset(name, type)));
            }
            // The fixed seed gives the same query order in every run. Queries are picked from the
            // stored names, so what is measured is a hit; the map's -1 branch is not taken.
            std::mt19937 rng(7);
            for (int q = 0; q < kQueries; ++q)
                queries.push_back(names[rng() % names.size()]);
        }
    };

    __attribute__((noinline)) int MapLookup(const std::unordered_map<int32_t, uint32_t>& map, FastPropertyName name)
    {
        auto it = map.find(name.index);
        return it == map.end() ? -1 : int(it->second);
    }

    __attribute__((noinline)) int SheetLookup(const ShaderPropertySheet& sheet, FastPropertyName name, int type)
    {
        return sheet.FindPropertyOffset(name, type);
    }

    void BM_PropertyLookup_Sheet(benchmark::State& state)
    {
        // Built before the timed loop, so filling the containers does not count.
        SheetFixture f(int(state.range(0)));
        // DoNotOptimize keeps each result alive; without it the compiler could drop work whose
        // result is unused.
        for (auto _ : state)
            for (const auto& query : f.queries)
                benchmark::DoNotOptimize(SheetLookup(f.sheet, query.first, query.second));
        state.SetItemsProcessed(state.iterations() * kQueries);
    }

    void BM_PropertyLookup_UnorderedMap(benchmark::State& state)
    {
        SheetFixture f(int(state.range(0)));
        for (auto _ : state)
            for (const auto& query : f.queries)
                benchmark::DoNotOptimize(MapLookup(f.map, query.first));
        state.SetItemsProcessed(state.iterations() * kQueries);
    }

    BENCHMARK(BM_PropertyLookup_Sheet)->Arg(10)->Arg(20)->Arg(40)->Arg(60);
    BENCHMARK(BM_PropertyLookup_UnorderedMap)->Arg(10)->Arg(20)->Arg(40)->Arg(60);

    // ---- keyword sets ------------------------------------------------------------------

    struct KeywordFixture
    {
        // Entry i of the sets, the bitsets and the indices forms one query, so the three vectors
        // must grow together.
        std::vector<ShaderKeywordSet> sets;
        std::vector<std::bitset<320> > bitsets;
        std::vector<uint32_t> indices;
        ShaderKeywordSet mask;
        std::bitset<320> bitMask;

        KeywordFixture()
        {
            std::mt19937 rng(11);
            for (int i = 0; i < kQueries; ++i)
            {
                ShaderKeywordSet set;
                std::bitset<320> bits;
                // Draws may repeat, so a set holds one to six distinct keywords. Each index goes
                // to both representations, which keeps them equal.
                for (int k = 0; k < 6; ++k)
                {
                    const uint32_t index = rng() % 320;
                    set.Enable(index);
                    bits.set(index);
                }
                sets.push_back(set);
                bitsets.push_back(bits);
                // Drawn apart from the set's own keywords, so the asked keyword is usually off.
                indices.push_back(rng() % 320);
            }
            // Five keywords spread over the range. A random set misses all of them with a chance
            // of about (315/320)^6 = 0.91, so roughly 9 sets in 100 intersect the mask.
            for (uint32_t index : { 3u, 70u, 140u, 260u, 300u })
            {
                mask.Enable(index);
                bitMask.set(index);
            }
        }
    };

    // A variant check: does the set use any keyword of the mask, and is the
    // asked keyword on.
    __attribute__((noinline)) bool KeywordTest(const ShaderKeywordSet& set, const ShaderKeywordSet& mask, uint32_t index)
    {
        // The second test runs only after an intersection. Both sides stop early on the same
        // queries, as their data is equal.
        return set.IntersectsWith(mask) && set.IsEnabled(index);
    }

    __attribute__((noinline)) bool BitsetTest(const std::bitset<320>& set, const std::bitset<320>& mask, uint32_t index)
    {
        // The intersection is built as a temporary bitset before any() looks at it. test() throws
        // for an index of 320 or more, which the fixture does not draw.
        return (set & mask).any() && set.test(index);
    }

    void BM_KeywordTest_ShaderKeywordSet(benchmark::State& state)
    {
        KeywordFixture f;
        for (auto _ : state)
            for (int i = 0; i < kQueries; ++i)
                benchmark::DoNotOptimize(KeywordTest(f.sets[i], f.mask, f.indices[i]));
        state.SetItemsProcessed(state.iterations() * kQueries);
    }

    void BM_KeywordTest_StdBitset(benchmark::State& state)
    {
        KeywordFixture f;
        for (auto _ : state)
            for (int i = 0; i < kQueries; ++i)
                benchmark::DoNotOptimize(BitsetTest(f.bitsets[i], f.bitMask, f.indices[i]));
        state.SetItemsProcessed(state.iterations() * kQueries);
    }

    // No argument here: the fixture has one fixed size.
    BENCHMARK(BM_KeywordTest_ShaderKeywordSet);
    BENCHMARK(BM_KeywordTest_StdBitset);
}

TAVRIN_BENCHMARK_MAIN()
