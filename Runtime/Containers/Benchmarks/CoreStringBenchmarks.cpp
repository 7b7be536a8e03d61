// core::string against std::string in the same run: finding an 8-character
// needle and a character in 4 KiB of text (the needle near the end, so the
// whole text is scanned), and appending 1,000 characters one at a time.
#include "Runtime/Containers/CoreString.h"


#include <benchmark/benchmark.h>
#include <string>

namespace
{
    constexpr size_t kTextSize = 4096;

    // Prose with frequent near misses of the needle (its first letter is
    // common, some words share its first letters).
    std::string MakeText()
    {
        static const char* const kWords[] = { "the", "engine", "needs", "a", "new", "node", "when", "nested", "names", "need", "needles", "renew" };
        std::string text;
        for (size_t i = 0; text.size() < kTextSize - 16; ++i)
        {
            text += kWords[(i * 7 + i / 5) % 12];
            text += ' ';
        }
        text.resize(kTextSize - 8, ' ');
        text += "needle42";
        return text;
    }

    const char kNeedle[] = "needle42";

    // The text escapes to the optimizer every iteration, so that a search of
    // an inline (std::string) or pure (memmem) function is not hoisted out of
    // the loop.
    template<class S>
    const S& Opaque(const S& s)
    {
        const S* p = &s;
        benchmark::DoNotOptimize(p);
        return *p;
    }

    void BM_Find_CoreString(benchmark::State& state)
    {
        const std::string source = MakeText();
        const core::string text(source.c_str(), source.size());
        for (auto _ : state)
            benchmark::DoNotOptimize(Opaque(text).find(kNeedle, 0, 8));
    }

    void BM_Find_StdString(benchmark::State& state)
    {
        const std::string text = MakeText();
        for (auto _ : state)
            benchmark::DoNotOptimize(Opaque(text).find(kNeedle, 0, 8));
    }

    void BM_FindChar_CoreString(benchmark::State& state)
    {
        const std::string source = MakeText();
        const core::string text(source.c_str(), source.size());
        for (auto _ : state)
            benchmark::DoNotOptimize(Opaque(text).find('4'));
    }

    void BM_FindChar_StdString(benchmark::State& state)
    {
        const std::string text = MakeText();
        for (auto _ : state)
            benchmark::DoNotOptimize(Opaque(text).find('4'));
    }

    template<class S>
    void RunPushBack1000(benchmark::State& state)
    {
        for (auto _ : state)
        {
            S s;
            for (int i = 0; i < 1000; ++i)
                s.push_back(static_cast<char>('a' + i % 26));
            benchmark::DoNotOptimize(s.data());
        }
    }

    void BM_PushBack1000_CoreString(benchmark::State& state) { RunPushBack1000<core::string>(state); }
    void BM_PushBack1000_StdString(benchmark::State& state) { RunPushBack1000<std::string>(state); }
}

BENCHMARK(BM_Find_CoreString);
BENCHMARK(BM_Find_StdString);
BENCHMARK(BM_FindChar_CoreString);
BENCHMARK(BM_FindChar_StdString);
BENCHMARK(BM_PushBack1000_CoreString);
BENCHMARK(BM_PushBack1000_StdString);
