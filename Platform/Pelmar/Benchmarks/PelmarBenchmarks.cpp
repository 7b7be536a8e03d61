// Costs of the runtime's hot paths against their plain C++ counterparts:
// a call through pelmar_runtime_invoke against a direct call (to a function
// in another module, as a script method's body is in its assembly, and for
// reference to one inside the executable; see CallPeer.h), allocating a
// small object against calloc, a million small objects allocated and
// collected against a million calloc and free, and a full collection over
// many live objects. The direct-call peers are a non-inlined call inside
// the executable, a call into another module and a virtual call; a call
// that only forwards to the method's body (CallPeer.h) marks the floor of
// any entry that runs the body on the caller's behalf.
//
// Both sides of the allocation pairs run with the same heap setting: the C
// library's heap is told not to give freed memory back to the system
// (M_TRIM_THRESHOLD), since otherwise every round of a million callocs
// page-faults its memory in again after free trimmed it, and the peer's time
// is the kernel's. Each allocation benchmark reports its minor page faults
// per iteration, so a pair that is not the same work shows.
#include "Platform/Pelmar/Benchmarks/CallPeer.h"
#include "Platform/Pelmar/PelmarRegistration.h"
#include "Platform/Pelmar/Tests/TestAssemblyTypes.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace
{
using pelmartest::Node;

struct Runtime
{
    Runtime()
    {
        char pattern[] = "/tmp/pelmar-bench-XXXXXX";
        folder = mkdtemp(pattern);
        const std::filesystem::path managed = folder / "Managed";
        std::filesystem::create_directories(managed);
        std::filesystem::copy_file(PELMAR_TEST_ASSEMBLY, managed / pelmartest::kAssemblyFileName);
        pelmar_set_data_dir(managed.c_str());
        PelmarDomain* domain = pelmar_init("Pelmar Root Domain");
        image = pelmar_assembly_get_image(pelmar_domain_assembly_open(domain, pelmartest::kAssemblyFileName));
        node = pelmar_class_from_name(image, pelmartest::kNamespace, "Node");
    }
    ~Runtime()
    {
        pelmar_shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    PelmarImage* image = nullptr;
    PelmarClass* node = nullptr;
};

Runtime& GetRuntime()
{
    static Runtime runtime;
    return runtime;
}

// The peer is made as written: never inlined, and (where the compiler has
// the attribute) without interprocedural shortcuts such as cloning it or
// assuming what it clobbers.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noipa))
#endif
void EmptyMethod(Node* self)
{
    benchmark::DoNotOptimize(self);
}

// Calls of the empty instance method through an entry shaped like
// pelmar_runtime_invoke.
template<PelmarObject* (*Entry)(PelmarMethod*, void*, void**, PelmarObject**)>
void CallEmptyMethodThrough(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    PelmarObject* obj = pelmar_object_new(runtime.node);
    const uint32_t handle = pelmar_gchandle_new(obj, 0);
    PelmarMethod* method = pelmar_class_get_method_from_name(runtime.node, "Empty", 0);
    for (auto _ : state)
    {
        PelmarObject* exc = nullptr;
        benchmark::DoNotOptimize(Entry(method, obj, nullptr, &exc));
    }
    pelmar_gchandle_free(handle);
}

void BM_InvokeEmptyInstanceMethod(benchmark::State& state)
{
    CallEmptyMethodThrough<pelmar_runtime_invoke>(state);
}
BENCHMARK(BM_InvokeEmptyInstanceMethod);

void BM_DirectCallEmptyMethod(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    auto* obj = reinterpret_cast<Node*>(pelmar_object_new(runtime.node));
    const uint32_t handle = pelmar_gchandle_new(&obj->header, 0);
    for (auto _ : state)
        EmptyMethod(obj);
    pelmar_gchandle_free(handle);
}
BENCHMARK(BM_DirectCallEmptyMethod);

void BM_DirectCallEmptyMethodInLibrary(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    auto* obj = reinterpret_cast<Node*>(pelmar_object_new(runtime.node));
    const uint32_t handle = pelmar_gchandle_new(&obj->header, 0);
    for (auto _ : state)
        pelmarbench::EmptyFunctionInLibrary(obj);
    pelmar_gchandle_free(handle);
}
BENCHMARK(BM_DirectCallEmptyMethodInLibrary);

// The floor of any script call through an entry in another module: the
// entry's call and the body's, with none of the runtime's bookkeeping.
void BM_ForwardToEmptyMethodBody(benchmark::State& state)
{
    CallEmptyMethodThrough<pelmarbench::ForwardToBody>(state);
}
BENCHMARK(BM_ForwardToEmptyMethodBody);

// A virtual call on an object the compiler cannot see the type of: the
// dynamic dispatch a script call is often set against.
struct EmptyMethodBase
{
    virtual ~EmptyMethodBase() = default;
    virtual void Empty(Node* self) = 0;
};
// Its body is out of line, like the other peers'. There are two
// implementations, picked where the compiler cannot see which: with one
// alone in this file the compiler knows every class deriving from the base
// (it has internal linkage) and turns the virtual call into a direct one.
template<int Kind>
struct EmptyMethodImpl : EmptyMethodBase
{
#if defined(__clang__)
    __attribute__((noinline))
#else
    __attribute__((noipa))
#endif
    void Empty(Node* self) override { benchmark::DoNotOptimize(self); }
};
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noipa))
#endif
EmptyMethodBase* MakeEmptyMethodObject(int kind)
{
    if (kind == 0)
        return new EmptyMethodImpl<0>();
    return new EmptyMethodImpl<1>();
}

void BM_VirtualCallEmptyMethod(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    auto* obj = reinterpret_cast<Node*>(pelmar_object_new(runtime.node));
    const uint32_t handle = pelmar_gchandle_new(&obj->header, 0);
    EmptyMethodBase* target = MakeEmptyMethodObject(0);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(target);
        target->Empty(obj);
    }
    delete target;
    pelmar_gchandle_free(handle);
}
BENCHMARK(BM_VirtualCallEmptyMethod);

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void ReportFaults(benchmark::State& state, long faultsBefore)
{
    state.counters["minor_faults"] = benchmark::Counter(double(MinorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}

void BM_AllocateSmallObject(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    int64_t sinceCollection = 0;
    const long faults = MinorFaults();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(pelmar_object_new(runtime.node));
        if (++sinceCollection == 100000)
        {
            state.PauseTiming();
            pelmar_gc_collect(0);
            sinceCollection = 0;
            state.ResumeTiming();
        }
    }
    pelmar_gc_collect(0);
    ReportFaults(state, faults);
}
BENCHMARK(BM_AllocateSmallObject);

void BM_CallocSmallObject(benchmark::State& state)
{
    const long faults = MinorFaults();
    for (auto _ : state)
    {
        void* memory = std::calloc(1, sizeof(Node));
        benchmark::DoNotOptimize(memory);
        std::free(memory);
    }
    ReportFaults(state, faults);
}
BENCHMARK(BM_CallocSmallObject);

constexpr size_t kBatch = 1000000;

// A million small objects allocated, dropped and collected: the
// allocation's bookkeeping and the sweep, against the C library doing the
// same allocations and frees.
void BM_AllocateAndCollectMillion(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    const long faults = MinorFaults();
    for (auto _ : state)
    {
        for (size_t i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(pelmar_object_new(runtime.node));
        pelmar_gc_safe_point();
        pelmar_gc_collect(0);
    }
    ReportFaults(state, faults);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_AllocateAndCollectMillion)->Unit(benchmark::kMillisecond);

void BM_CallocAndFreeMillion(benchmark::State& state)
{
    std::vector<void*> blocks(kBatch);
    const long faults = MinorFaults();
    for (auto _ : state)
    {
        for (size_t i = 0; i < kBatch; ++i)
        {
            blocks[i] = std::calloc(1, sizeof(Node));
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (void* block : blocks)
            std::free(block);
    }
    ReportFaults(state, faults);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}
BENCHMARK(BM_CallocAndFreeMillion)->Unit(benchmark::kMillisecond);

void BM_FullCollection100kLiveObjects(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    constexpr uintptr_t kCount = 100000;
    PelmarArray* array = pelmar_array_new(runtime.node, kCount);
    const uint32_t handle = pelmar_gchandle_new(&array->object, 0);
    auto** elements = reinterpret_cast<Node**>(reinterpret_cast<char*>(array) + PELMAR_ARRAY_HEADER_SIZE);
    for (uintptr_t i = 0; i < kCount; ++i)
    {
        elements[i] = reinterpret_cast<Node*>(pelmar_object_new(runtime.node));
        elements[i]->next = i ? elements[i - 1] : nullptr;
    }
    pelmar_gc_collect(0);
    for (auto _ : state)
        pelmar_gc_collect(0);
    state.counters["objects"] = static_cast<double>(kCount);
    pelmar_gchandle_free(handle);
    pelmar_gc_collect(0);
}
BENCHMARK(BM_FullCollection100kLiveObjects)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // The same heap setting for both sides of every allocation pair (see
    // the top of the file).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
