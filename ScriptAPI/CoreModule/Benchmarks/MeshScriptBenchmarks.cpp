// A makeup generator's frame (new vertex positions and texture coordinates
// for a strip of quads, normals and bounds recomputed) made by script code
// through the script mesh interface, against the same frame made with the
// native mesh calls on a mesh of the same shape. The runtime is booted once
// per process through the engine's start-up, with the core module and the
// tests' script assembly (which holds the generator) in its Managed folder.
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "ScriptAPI/CoreModule/Benchmarks/BootedScriptRuntime.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// The generator class of the tests' assembly on the booted runtime.
class BootedRuntime
{
public:
    BootedRuntime() : m_Wave(scriptbench::Booted().TestClass("MeshWave")), m_Run(scriptbench::BootedScriptRuntime::Method(m_Wave, "Run", 2)) {}

    // A generator script object of `columns` quads (its mesh made on its
    // first frame), kept alive by a strong handle.
    ScriptingObjectPtr NewGenerator(int32_t columns, uint32_t& handle)
    {
        ScriptingObjectPtr wave = scripting_object_new(m_Wave);
        handle = scripting_gchandle_new(wave, false);
        ScriptingFieldPtr field = scripting_class_get_field_from_name(m_Wave, "m_Columns");
        *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(wave) + scripting_field_get_offset(field)) = columns;
        return wave;
    }
    bool Run(ScriptingObjectPtr wave, int32_t frames)
    {
        bool ok = false;
        scriptbench::BootedScriptRuntime::Call(m_Run, [&](ScriptingArguments& a) {
            a.AddObject(wave);
            a.AddInt(frames);
        }, ok);
        return ok;
    }

private:
    ScriptingClassPtr m_Wave = nullptr;
    ScriptingMethodPtr m_Run = nullptr;
};

BootedRuntime& Booted()
{
    static BootedRuntime booted;
    return booted;
}

constexpr int32_t kFramesPerIteration = 10;

void BM_GeneratorFrameThroughScriptInterface(benchmark::State& state)
{
    BootedRuntime& booted = Booted();
    uint32_t handle = 0;
    ScriptingObjectPtr wave = booted.NewGenerator(int32_t(state.range(0)), handle);
    if (!booted.Run(wave, 1))
        state.SkipWithError("the generator raised");
    for (auto _ : state)
    {
        if (!booted.Run(wave, kFramesPerIteration))
            state.SkipWithError("the generator raised");
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
    scripting_gchandle_free(handle);
    pelmar_gc_collect(0);
}
BENCHMARK(BM_GeneratorFrameThroughScriptInterface)->Arg(8)->Arg(128);

void BM_GeneratorFrameNative(benchmark::State& state)
{
    Booted();
    const int32_t columns = int32_t(state.range(0));
    Mesh* mesh = Object::Produce<Mesh>();
    const size_t n = size_t(2 * (columns + 1));
    std::vector<Vector3f> vertices(n);
    std::vector<float> uv(2 * n);
    std::vector<uint32_t> triangles;
    for (int32_t c = 0; c < columns; ++c)
    {
        const uint32_t v = uint32_t(2 * c);
        for (uint32_t i : {v, v + 1, v + 2, v + 2, v + 1, v + 3})
            triangles.push_back(i);
    }
    int32_t frame = 0;
    auto makeFrame = [&] {
        for (int32_t c = 0; c <= columns; ++c)
        {
            const float x = float(c);
            const float h = std::sin(0.5f * float(c) + 0.25f * float(frame));
            vertices[size_t(2 * c)] = Vector3f(x, h, 0.0f);
            vertices[size_t(2 * c + 1)] = Vector3f(x, h + 1.0f, 0.0f);
            uv[size_t(4 * c)] = x / float(columns);
            uv[size_t(4 * c + 1)] = 0.0f;
            uv[size_t(4 * c + 2)] = x / float(columns);
            uv[size_t(4 * c + 3)] = 1.0f;
        }
        mesh->SetVertices(vertices.data(), uint32_t(n));
        mesh->SetUv(0, uv.data(), 2, uint32_t(n));
        if (frame == 0)
        {
            mesh->SetSubMeshCount(1, true);
            mesh->SetIndices(triangles.data(), uint32_t(triangles.size()), 0, kPrimitiveTriangles);
        }
        mesh->RecalculateNormals();
        mesh->RecalculateBounds();
        ++frame;
    };
    makeFrame();
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kFramesPerIteration; ++i)
            makeFrame();
        benchmark::DoNotOptimize(mesh->GetLocalAABB());
    }
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration);
    DestroySingleObject(mesh);
}
BENCHMARK(BM_GeneratorFrameNative)->Arg(8)->Arg(128);
} // namespace
