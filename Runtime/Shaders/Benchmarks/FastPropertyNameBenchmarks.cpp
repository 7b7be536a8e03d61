// Interning a name already in the table (the common case: every material
// load and shader parameter bind interns known names) against the obvious
// alternative, a std::unordered_map behind a std::mutex, with 1 and 4
// threads. Both sides get the same NUL-terminated texts of 256 known names,
// measure the length and probe one hash table through a call the compiler
// cannot inline; the map's keys are views of texts it does not own, so
// neither side allocates per call.
#include "Runtime/Shaders/FastPropertyName.h"

#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
    const int kNames = 256;

    const std::vector<std::string>& Names()
    {
        static const std::vector<std::string> s_Names = [] {
            std::vector<std::string> names;
            for (int i = 0; i < kNames; ++i)
                names.push_back("_BenchInterned" + std::to_string(i));
            for (const std::string& name : names)
                ZezadoDad::FastPropertyName(name.c_str());
            return names;
        }();
        return s_Names;
    }

    struct MutexNameTable
    {
        std::mutex mutex;
        std::unordered_map<std::string_view, int32_t> values;

        MutexNameTable()
        {
            for (int i = 0; i < kNames; ++i)
                values.emplace(Names()[i], i + 1);
        }
    };

    MutexNameTable& MutexTable()
    {
        static MutexNameTable s_Table;
        return s_Table;
    }

    __attribute__((noinline)) int32_t InternFast(const char* name)
    {
        return ZezadoDad::FastPropertyName(name).index;
    }

    __attribute__((noinline)) int32_t InternMutexMap(MutexNameTable& table, const char* name)
    {
        const std::string_view key(name, std::strlen(name));
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.values.find(key);
        return it != table.values.end() ? it->second : -1;
    }

    void BM_FastPropertyNameInternKnown(benchmark::State& state)
    {
        const std::vector<std::string>& names = Names();
        int i = int(state.thread_index()) * 37;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(InternFast(names[i & (kNames - 1)].c_str()));
            ++i;
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_FastPropertyNameInternKnown)->Threads(1)->Threads(4)->UseRealTime();

    void BM_MutexUnorderedMapInternKnown(benchmark::State& state)
    {
        const std::vector<std::string>& names = Names();
        MutexNameTable& table = MutexTable();
        int i = int(state.thread_index()) * 37;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(InternMutexMap(table, names[i & (kNames - 1)].c_str()));
            ++i;
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_MutexUnorderedMapInternKnown)->Threads(1)->Threads(4)->UseRealTime();
}

TAVRIN_BENCHMARK_MAIN()
