// One frame's full read of a tracking result (status, pose, every feature
// point in 2D and relative 3D, every face-model vertex) through the script
// proxies, as the tracker reader does it, against the same read through the
// native snapshot directly; and the proxy read with one vector per feature
// point instead of the bulk read. The result comes from the fixture tracker
// after it found the fixture face, so the face model is the real one.
#include "MakeupScripts/LumoraCore/TrackerProxies.h"
#include "MakeupScripts/LumoraCore/Tests/ScriptTestHost.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
using lumora::IntPtr;

// Runs a script method and aborts on a script error, since a timing taken over failed reads would
// mean nothing. `self` is null for static methods. In `args` a value type is passed as a pointer
// to the value and an object as its own pointer; the vector is taken by value because the runtime
// wants a writable array.
PelmarObject* Invoke(PelmarMethod* method, void* self, std::vector<void*> args = {})
{
    PelmarObject* exc = nullptr;
    PelmarObject* result = pelmar_runtime_invoke(method, self, args.data(), &exc);
    if (exc)
    {
        std::fprintf(stderr, "script error in %s\n", pelmar_method_get_name(method));
        std::abort();
    }
    return result;
}
// Unboxing gives a pointer into the script object, so T must be the exact type that was boxed. The
// value is copied out at once, and no pointer into the object is kept.
template<class T>
T Value(PelmarObject* boxed)
{
    return *static_cast<T*>(pelmar_object_unbox(boxed));
}

// The script runtime, a tracker that has settled on one result, and the list of points to read.
// The benchmarks share one instance, so they all measure the same data.
struct World
{
    PelmarImage* image = nullptr;
    PelmarObject* tracker = nullptr;
    // The native object behind the tracker proxy, which lets the native benchmark read the same
    // tracker without passing through script code.
    void* nativeTracker = nullptr;
    // Group and index by turns, so point i is at 2 * i and 2 * i + 1 and the number of points is
    // half the size.
    std::vector<int32_t> pairs;
    pelmar::ArrayRef<int32_t> request;

    // Finds a method by class, name and parameter count. The frame reads below call this inside
    // the timed loops, so the proxy figures include these lookups.
    PelmarMethod* M(const char* klass, const char* name, int params) const
    {
        PelmarMethod* method =
            pelmar_class_get_method_from_name(pelmar_class_from_name(image, "Tavrin.Bridge", klass), name, params);
        if (!method)
        {
            std::fprintf(stderr, "no method %s::%s\n", klass, name);
            std::abort();
        }
        return method;
    }

    World()
    {
        // mkdtemp writes the folder name over the X characters, so both templates must be writable
        // arrays and not string literals.
        char managed[] = "/tmp/lumora-bench-XXXXXX";
        char data[] = "/tmp/lumora-bench-data-XXXXXX";
        if (!mkdtemp(managed) || !mkdtemp(data))
            std::abort();
        // The assembly has to be in the managed folder before the runtime is pointed there and
        // opens it by its bare file name further down.
        std::filesystem::copy_file(LUMORA_CORE_ASSEMBLY, std::filesystem::path(managed) / "LumoraCore.dll");
        if (!TavrinTestHost_UseFixtureDataFolder(data))
            std::abort();
        TavrinTestHost_UseTracker(1, 0);
        pelmar_set_data_dir(managed);
        if (!pelmar_init("Snapshot Benchmarks"))
            std::abort();
        image = pelmar_assembly_get_image(pelmar_domain_assembly_open(pelmar_domain_get(), "LumoraCore.dll"));

        void* provider = TavrinTestHost_NewProvider();
        PelmarObject* providerProxy = pelmar_object_new(pelmar_class_from_name(image, "Tavrin.Bridge", "FrameProvider"));
        IntPtr address = static_cast<IntPtr>(reinterpret_cast<intptr_t>(provider));
        bool owns = false;
        PelmarMethod* wrap = nullptr;
        void* iter = nullptr;
        // Goes through the methods of the proxy's own class and keeps the constructor with two
        // parameters, the native address and the ownership flag.
        while (PelmarMethod* method = pelmar_class_get_methods(pelmar_object_get_class(providerProxy), &iter))
            if (std::string(pelmar_method_get_name(method)) == ".ctor" && pelmar_method_get_param_count(method) == 2)
                wrap = method;
        Invoke(wrap, providerProxy, {&address, &owns});
        tracker = Invoke(M("FaceTracker", "CreateAndSubscribe", 2), nullptr,
                         {pelmar::NewString("tracker.cfg"), providerProxy});
        // Handles keep the tracker and its provider proxy reachable while the benchmarks allocate
        // and collect. They are not released, as the world lasts as long as the process.
        pelmar_gchandle_new(tracker, 0);
        pelmar_gchandle_new(providerProxy, 0);
        // Reads the native address straight from the proxy's fields, so lumora::FaceTracker must
        // match the layout of the script object.
        nativeTracker = reinterpret_cast<void*>(reinterpret_cast<const lumora::FaceTracker*>(tracker)->swigCPtr.m_Handle);

        // Frames until the face is tracked; then no more, so every read
        // below sees the same result.
        for (int i = 0; i < 2000; ++i)
        {
            TavrinTestHost_AddFrame(provider, 320, 240, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            PelmarObject* snapshot = Invoke(M("FaceTracker", "Get", 0), tracker);
            const bool ok = Value<int32_t>(Invoke(M("BeautyFaceData", "get_status", 0), snapshot)) == 1;
            // Each Get yields a snapshot proxy of its own. Disposing it here releases it at once
            // instead of leaving up to 2000 of them to the collector.
            Invoke(M("BeautyFaceData", "Dispose", 0), snapshot);
            if (ok)
                break;
        }
        // Point indices start at 1 within a group, so a group of size 3 adds the indices 1, 2 and
        // 3.
        for (int32_t group = 2; group <= 15; ++group)
        {
            const int32_t size = Value<int32_t>(Invoke(M("FDP", "GroupSize", 1), nullptr, {&group}));
            for (int32_t index = 1; index <= size; ++index)
            {
                pairs.push_back(group);
                pairs.push_back(index);
            }
        }
        // The script copy of the pairs is built once and held by a handle, so the bulk read does
        // not pay for building its request in each frame.
        request = pelmar::ArrayRef<int32_t>::New(pairs.size());
        std::copy(pairs.begin(), pairs.end(), request.MutableElements().begin());
        pelmar_gchandle_new(&request.Get()->object, 0);
        // By now the objects still needed are held by handles; what else the set-up left behind
        // may be collected before timing begins.
        pelmar_gc_safe_point();
    }
};

// Built on the first call and kept. The benchmarks call this ahead of their timed loops, so
// starting the runtime and waiting for the face are not measured.
World& TheWorld()
{
    static World world;
    return world;
}

// One vector costs a call to get it, three for its components and one to dispose of it. The sum
// makes the values used, so the reads cannot be dropped as dead code.
float ReadVector(const World& w, PelmarObject* snapshot, const char* accessor)
{
    PelmarObject* vector = Invoke(w.M("BeautyFaceData", accessor, 0), snapshot);
    const float sum = Value<float>(Invoke(w.M("Vector3", "get_x", 0), vector)) +
                      Value<float>(Invoke(w.M("Vector3", "get_y", 0), vector)) +
                      Value<float>(Invoke(w.M("Vector3", "get_z", 0), vector));
    Invoke(w.M("Vector3", "Dispose", 0), vector);
    return sum;
}

// Fetches all points with one GetPositions call that returns a single float array, instead of one
// vector object per point. Gives 0 when the snapshot has no points object.
float ReadPointsBulk(const World& w, PelmarObject* snapshot, const char* accessor, int32_t components)
{
    PelmarObject* points = Invoke(w.M("BeautyFaceData", accessor, 0), snapshot);
    if (!points)
        return 0;
    auto positions = pelmar::ArrayRef<float>(reinterpret_cast<PelmarArray*>(
        Invoke(w.M("FDP", "GetPositions", 2), points, {w.request.Get(), &components})));
    float sum = 0;
    for (float v : positions.Elements())
        sum += v;
    Invoke(w.M("FDP", "Dispose", 0), points);
    return sum;
}

// The counterpart of ReadPointsBulk: five script calls and a vector object for each point. The sum
// covers the same components, so the two differ in the way of reading and not in the data.
float ReadPointsOneByOne(const World& w, PelmarObject* snapshot, const char* accessor)
{
    PelmarObject* points = Invoke(w.M("BeautyFaceData", accessor, 0), snapshot);
    if (!points)
        return 0;
    float sum = 0;
    PelmarMethod* getPos = w.M("FDP", "GetPos", 2);
    for (size_t i = 0; i < w.pairs.size(); i += 2)
    {
        int32_t group = w.pairs[i], index = w.pairs[i + 1];
        PelmarObject* vector = Invoke(getPos, points, {&group, &index});
        sum += Value<float>(Invoke(w.M("Vector3", "get_x", 0), vector)) +
               Value<float>(Invoke(w.M("Vector3", "get_y", 0), vector)) +
               Value<float>(Invoke(w.M("Vector3", "get_z", 0), vector));
        Invoke(w.M("Vector3", "Dispose", 0), vector);
    }
    Invoke(w.M("FDP", "Dispose", 0), points);
    return sum;
}

// Reads one whole snapshot as a script reader would, with `bulkPoints` choosing how the feature
// points are fetched. The sum of everything read goes to DoNotOptimize in the callers.
float ProxyFrame(const World& w, bool bulkPoints)
{
    PelmarObject* snapshot = Invoke(w.M("FaceTracker", "Get", 0), w.tracker);
    float sum = static_cast<float>(Value<int32_t>(Invoke(w.M("BeautyFaceData", "get_status", 0), snapshot)));
    sum += ReadVector(w, snapshot, "GetFaceTranslation") + ReadVector(w, snapshot, "GetFaceRotation");
    if (bulkPoints)
        sum += ReadPointsBulk(w, snapshot, "GetFeaturePoints2D", 3) +
               ReadPointsBulk(w, snapshot, "GetFeaturePoints3DRelative", 3);
    else
        sum += ReadPointsOneByOne(w, snapshot, "GetFeaturePoints2D") +
               ReadPointsOneByOne(w, snapshot, "GetFeaturePoints3DRelative");
    PelmarObject* vertices = Invoke(w.M("BeautyFaceData", "GetFaceModelVertices", 0), snapshot);
    // ToArray copies the vertices into a script array in one call, so the vertex part costs the
    // same in both proxy benchmarks.
    auto values = pelmar::ArrayRef<float>(
        reinterpret_cast<PelmarArray*>(Invoke(w.M("GlueArrayFloat", "ToArray", 0), vertices)));
    for (float v : values.Elements())
        sum += v;
    Invoke(w.M("GlueArrayFloat", "Dispose", 0), vertices);
    Invoke(w.M("BeautyFaceData", "Dispose", 0), snapshot);
    // The reader's script objects are garbage once the frame is read.
    pelmar_gc_safe_point();
    return sum;
}

void BM_SnapshotReadThroughProxies(benchmark::State& state)
{
    const World& w = TheWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(ProxyFrame(w, true));
    // Reports how many points one 2D or 3D read covers, to put the time per frame in proportion.
    state.counters["points"] = static_cast<double>(w.pairs.size() / 2);
}
BENCHMARK(BM_SnapshotReadThroughProxies);

void BM_SnapshotReadThroughProxiesPointByPoint(benchmark::State& state)
{
    const World& w = TheWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(ProxyFrame(w, false));
}
BENCHMARK(BM_SnapshotReadThroughProxiesPointByPoint);

// The baseline: the same points read by native code in one call, with no script objects and no
// method lookups in the loop.
void BM_SnapshotReadNative(benchmark::State& state)
{
    const World& w = TheWorld();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TavrinTestHost_NativeFullRead(w.nativeTracker, w.pairs.data(), static_cast<int>(w.pairs.size() / 2)));
}
BENCHMARK(BM_SnapshotReadNative);
} // namespace
