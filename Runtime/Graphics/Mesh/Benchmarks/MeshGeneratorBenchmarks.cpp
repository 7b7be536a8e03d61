// The per-frame generator pattern: a mesh of n vertices (a grid of quads as
// triangles) gets new positions (same count), UVs, colours, triangles,
// bounds and normals and is uploaded to the device (the recording device,
// which keeps a copy of every buffer as a real device's upload would),
// against a memcpy of the same bytes (through a pointer the compiler cannot
// inline).
//
// Allocations are counted by interposing the engine's two allocation entry
// points for the benchmark process: every labelled allocation goes through
// them. "allocsPerFrame" counts the mesh's own work (setters, bounds,
// normals), "uploadAllocsPerFrame" the mesh's side of the upload. The
// device's own objects are not engine allocations (and the sanitizer build
// replaces the global operators), so the upload's device work is reported as
// "buffersCreatedPerFrame": immutable mesh buffers are replaced, not updated,
// whenever they are stale.
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    std::atomic<uint64_t> g_Allocations{0};

    typedef void* MallocInternal(size_t, size_t, MemLabelId, AllocateOptions, const char*, int);
    typedef void* ReallocInternal(void*, size_t, size_t, MemLabelId, AllocateOptions, const char*, int);
}

// The benchmark's own definitions win over the library's (default symbol
// interposition); they count and forward to the library's.
void* malloc_internal(size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
{
    static MallocInternal* next = reinterpret_cast<MallocInternal*>(dlsym(RTLD_NEXT, "_Z15malloc_internalmm10MemLabelId15AllocateOptionsPKci"));
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return next(size, align, label, options, file, line);
}

void* realloc_internal(void* ptr, size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
{
    static ReallocInternal* next = reinterpret_cast<ReallocInternal*>(dlsym(RTLD_NEXT, "_Z16realloc_internalPvmm10MemLabelId15AllocateOptionsPKci"));
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
    return next(ptr, size, align, label, options, file, line);
}

namespace
{
    void* (*volatile g_Copy)(void*, const void*, size_t) = &std::memcpy;

    // A grid of w x h vertices with its quads as triangles.
    struct Frame
    {
        std::vector<Vector3f> positions;
        std::vector<float> uvs;
        std::vector<ColorRGBA32> colors;
        std::vector<uint32_t> triangles;

        explicit Frame(int vertices)
        {
            const int w = std::max(2, int(std::sqrt(double(vertices))));
            const int h = std::max(2, vertices / w);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    positions.push_back(Vector3f(float(x), float(y), 0.1f * float((x * 7 + y * 3) % 5)));
                    uvs.push_back(float(x) / float(w));
                    uvs.push_back(float(y) / float(h));
                    colors.push_back(ColorRGBA32(uint8_t(x), uint8_t(y), 200, 255));
                }
            for (int y = 0; y + 1 < h; ++y)
                for (int x = 0; x + 1 < w; ++x)
                {
                    const uint32_t a = uint32_t(y * w + x), b = a + 1, c = a + uint32_t(w), d = c + 1;
                    triangles.insert(triangles.end(), {a, c, b, b, c, d});
                }
        }
        size_t Bytes() const
        {
            return positions.size() * sizeof(Vector3f) + uvs.size() * sizeof(float) + colors.size() * sizeof(ColorRGBA32) +
                   triangles.size() * sizeof(uint32_t);
        }
        // Moves the vertices a little, as tracking does between frames.
        void Animate(int frame)
        {
            const float t = 0.001f * float(frame % 100);
            for (Vector3f& p : positions)
                p.z = p.z * 0.5f + t;
        }
    };

    void Generate(Mesh& mesh, const Frame& f)
    {
        const uint32_t n = uint32_t(f.positions.size());
        mesh.SetVertices(f.positions.data(), n);
        mesh.SetUv(0, f.uvs.data(), 2, n);
        mesh.SetColors(f.colors.data(), n);
        mesh.SetIndices(f.triangles.data(), uint32_t(f.triangles.size()), 0, kPrimitiveTriangles, false);
        mesh.RecalculateBounds();
        mesh.RecalculateNormals();
    }

    void BM_GeneratorFrame(benchmark::State& state)
    {
        EnsureObjectSystemInitialized();
        RecordingGfxDeviceOptions options;
        options.threadable = false;
        ScopedRecordingGfxDevice device(options);
        Mesh* mesh = Object::Produce<Mesh>();
        Frame frame(int(state.range(0)));
        // The first frame lays the mesh out and makes its buffers (and shows
        // that the counter sees allocations).
        const uint64_t first = g_Allocations.load(std::memory_order_relaxed);
        Generate(*mesh, frame);
        mesh->CreateMesh();
        device.GetRecordingDevice()->ClearCalls();
        state.counters["firstFrameAllocs"] = benchmark::Counter(double(g_Allocations.load(std::memory_order_relaxed) - first));
        uint64_t meshAllocs = 0, uploadAllocs = 0;
        size_t buffersCreated = 0;
        std::chrono::nanoseconds uploadTime{0};
        int i = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            frame.Animate(++i);
            state.ResumeTiming();
            const uint64_t a0 = g_Allocations.load(std::memory_order_relaxed);
            Generate(*mesh, frame);
            const uint64_t a1 = g_Allocations.load(std::memory_order_relaxed);
            const auto t0 = std::chrono::steady_clock::now();
            mesh->CreateMesh();
            uploadTime += std::chrono::steady_clock::now() - t0;
            const uint64_t a2 = g_Allocations.load(std::memory_order_relaxed);
            meshAllocs += a1 - a0;
            uploadAllocs += a2 - a1;
            // The recording device logs every call; dropping the log is the
            // test device's bookkeeping, not the path's.
            state.PauseTiming();
            buffersCreated += device.GetRecordingDevice()->CountCalls("AllocateBufferInternal");
            device.GetRecordingDevice()->ClearCalls();
            state.ResumeTiming();
        }
        const double frames = double(std::max<int64_t>(state.iterations(), 1));
        state.counters["allocsPerFrame"] = benchmark::Counter(double(meshAllocs) / frames);
        state.counters["uploadAllocsPerFrame"] = benchmark::Counter(double(uploadAllocs) / frames);
        state.counters["uploadNsPerFrame"] = benchmark::Counter(double(uploadTime.count()) / frames);
        state.counters["buffersCreatedPerFrame"] = benchmark::Counter(double(buffersCreated) / frames);
        state.SetBytesProcessed(state.iterations() * int64_t(frame.Bytes()));
        DestroySingleObject(mesh);
    }

    void BM_GeneratorFrame_Memcpy(benchmark::State& state)
    {
        Frame frame(int(state.range(0)));
        std::vector<uint8_t> target(frame.Bytes());
        for (auto _ : state)
        {
            uint8_t* d = target.data();
            g_Copy(d, frame.positions.data(), frame.positions.size() * sizeof(Vector3f));
            d += frame.positions.size() * sizeof(Vector3f);
            g_Copy(d, frame.uvs.data(), frame.uvs.size() * sizeof(float));
            d += frame.uvs.size() * sizeof(float);
            g_Copy(d, frame.colors.data(), frame.colors.size() * sizeof(ColorRGBA32));
            d += frame.colors.size() * sizeof(ColorRGBA32);
            g_Copy(d, frame.triangles.data(), frame.triangles.size() * sizeof(uint32_t));
            benchmark::DoNotOptimize(target.data());
        }
        state.SetBytesProcessed(state.iterations() * int64_t(frame.Bytes()));
    }
}

BENCHMARK(BM_GeneratorFrame)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_GeneratorFrame_Memcpy)->Arg(100)->Arg(1000)->Arg(10000);
