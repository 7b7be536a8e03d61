// Vertex transform throughput (vertices per second) of the dispatcher's
// kernels against a plain per-vertex loop doing the same work, four-bone
// skinning on both kernel paths against the reference loop, and the cost
// and allocations of taking dynamic-buffer chunks.
#include "Runtime/Allocator/Benchmarks/EngineBenchmarkMain.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/SkinVertices.h"
#include "Runtime/Graphics/Mesh/TransformVertices.h"
#include "Runtime/Math/MatrixKernels.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
    // Every vertex benchmark here works on this many vertices per iteration and reports them as
    // items, so their items-per-second figures compare directly.
    const size_t kVertexCount = 4096;

    Matrix4x4f BenchMatrix()
    {
        Matrix4x4f m;
        // Every fourth value is 0 except the last, which is 1. The sixteen floats are copied raw
        // into m_Data, so they land in the matrix's own storage order.
        const float v[16] = {0.8f, 0.3f, -0.2f, 0.0f, -0.4f, 1.1f, 0.5f, 0.0f, 0.25f, -0.6f, 0.9f, 0.0f, 3.0f, -2.0f, 1.5f, 1.0f};
        std::memcpy(m.m_Data, v, sizeof(v));
        return m;
    }

    // The fixed seed makes each call with the same size return the same bytes, so a kernel and its
    // baseline loop read identical input. Every whole 4-byte word is a finite float between -3 and
    // 3, including words that stand in for colours or packed values.
    std::vector<uint8_t> Source(size_t bytes)
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-3.0f, 3.0f);
        std::vector<uint8_t> s(bytes);
        // Only whole words are filled: with 10 bytes, offsets 0 to 7 get floats and the last two
        // bytes stay zero. Writing the test as i + 4 <= bytes also keeps sizes below 4 from
        // wrapping, as bytes - 4 would.
        for (size_t i = 0; i + 4 <= bytes; i += 4)
        {
            const float f = d(rng);
            std::memcpy(&s[i], &f, 4);
        }
        return s;
    }

    // The obvious loop: position through the matrix, then the extra bytes.
    // Kept out of line so the compiler cannot fold it into the benchmark.
    __attribute__((noinline)) void NaiveTransform(uint8_t* dst, const Matrix4x4f& m, size_t count, const uint8_t* src, uint32_t stride, uint32_t extraBytes)
    {
        // The source advances by stride and the output by 12 + extraBytes, so the output is
        // tightly packed. The extra bytes are read straight after the position, which needs a
        // stride of at least 12 + extraBytes. With stride 20 and 8 extra bytes, vertex 2 is read
        // at offset 40 and written at offset 40.
        for (size_t i = 0; i < count; ++i)
        {
            float p[3];
            std::memcpy(p, src + i * stride, 12);
            float out[3];
            // The position is taken as a point with w = 1: the fourth column is added unscaled,
            // the fourth row is not read and there is no divide.
            for (int r = 0; r < 3; ++r)
                out[r] = m.Get(r, 0) * p[0] + m.Get(r, 1) * p[1] + m.Get(r, 2) * p[2] + m.Get(r, 3);
            std::memcpy(dst, out, 12);
            std::memcpy(dst + 12, src + i * stride + 12, extraBytes);
            dst += 12 + extraBytes;
        }
    }

    // Sprite counterpart of the loop above with the layout fixed: 20 bytes in (position, 8 extra
    // bytes), 24 bytes out. The constant colour goes in at offset 12, which pushes the extra bytes
    // from offset 12 to 16. Vertex 1 is read from bytes 20 to 39 and written to bytes 24 to 47.
    __attribute__((noinline)) void NaiveSprite(uint8_t* dst, const Matrix4x4f& m, size_t count, const uint8_t* src, uint32_t color)
    {
        for (size_t i = 0; i < count; ++i)
        {
            float p[3];
            std::memcpy(p, src + i * 20, 12);
            float out[3];
            for (int r = 0; r < 3; ++r)
                out[r] = m.Get(r, 0) * p[0] + m.Get(r, 1) * p[1] + m.Get(r, 2) * p[2] + m.Get(r, 3);
            std::memcpy(dst, out, 12);
            std::memcpy(dst + 12, &color, 4);
            std::memcpy(dst + 16, src + i * 20 + 12, 8);
            dst += 24;
        }
    }

    // Positions plus 8 bytes (a colour and a packed value): the dynamic batcher's common layout.
    void BM_TransformStrided(benchmark::State& state, KernelPath path)
    {
        // Has to outlive the loop, so that each kernel call below is made under the requested
        // path.
        ScopedKernelPath scoped(path);
        const std::vector<uint8_t> src = Source(kVertexCount * 20);
        std::vector<uint8_t> dst(kVertexCount * 20);
        const Matrix4x4f m = BenchMatrix();
        for (auto _ : state)
        {
            // Positions and extra data are two streams with their own pointer and stride; here
            // both point into one interleaved array, the second 12 bytes further in. Each output
            // vertex takes 12 + 8 = 20 bytes, which is what dst is sized for.
            TransformVerticesStridedARM(dst.data(), m, kVertexCount, src.data(), 20, src.data() + 12, 20, 8, 0, 0);
            benchmark::DoNotOptimize(dst.data());
            // Makes the writes to dst count as observed, so the compiler cannot drop or merge
            // iterations that store the same result again.
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * kVertexCount);
    }
    // BENCHMARK registers a function taking only the state, so thin wrappers like these bind the
    // extra argument.
    void BM_TransformStrided_Vector(benchmark::State& state) { BM_TransformStrided(state, KernelPath::kVector); }
    void BM_TransformStrided_Scalar(benchmark::State& state) { BM_TransformStrided(state, KernelPath::kScalar); }

    // Same input bytes, matrix and output size as the kernel runs. No kernel path is selected
    // because the loop does not go through the dispatcher.
    void BM_TransformStrided_NaiveLoop(benchmark::State& state)
    {
        const std::vector<uint8_t> src = Source(kVertexCount * 20);
        std::vector<uint8_t> dst(kVertexCount * 20);
        const Matrix4x4f m = BenchMatrix();
        for (auto _ : state)
        {
            NaiveTransform(dst.data(), m, kVertexCount, src.data(), 20, 8);
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * kVertexCount);
    }

    void BM_TransformSprite(benchmark::State& state, KernelPath path)
    {
        ScopedKernelPath scoped(path);
        const std::vector<uint8_t> src = Source(kVertexCount * 20);
        // Output vertices are 4 bytes larger than source vertices, for the colour: 12 + 4 + 8 =
        // 24.
        std::vector<uint8_t> dst(kVertexCount * 24);
        const Matrix4x4f m = BenchMatrix();
        for (auto _ : state)
        {
            // All colour bytes are equal, so the value written is the same whatever the byte or
            // channel order. The baseline loop passes the same constant.
            TransformVerticesStridedARM(dst.data(), m, kVertexCount, src.data(), 20, src.data() + 12, 20, 8, kSpriteSource | kWriteColor, 0xFFFFFFFFu);
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * kVertexCount);
    }
    void BM_TransformSprite_Vector(benchmark::State& state) { BM_TransformSprite(state, KernelPath::kVector); }
    void BM_TransformSprite_Scalar(benchmark::State& state) { BM_TransformSprite(state, KernelPath::kScalar); }

    void BM_TransformSprite_NaiveLoop(benchmark::State& state)
    {
        const std::vector<uint8_t> src = Source(kVertexCount * 20);
        std::vector<uint8_t> dst(kVertexCount * 24);
        const Matrix4x4f m = BenchMatrix();
        for (auto _ : state)
        {
            NaiveSprite(dst.data(), m, kVertexCount, src.data(), 0xFFFFFFFFu);
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * kVertexCount);
    }

    // Positions and normals: the normal kernel, or the reference loops
    // (which every call with generated data takes).
    void BM_TransformNormals(benchmark::State& state, bool loops)
    {
        // 24 bytes are a 12-byte position and a 12-byte normal. There is no extra stream, hence
        // the null pointer with zero stride and size in the calls below.
        const std::vector<uint8_t> src = Source(kVertexCount * 24);
        std::vector<uint8_t> dst(kVertexCount * 24);
        const Matrix4x4f m = BenchMatrix();
        for (auto _ : state)
        {
            // The choice is made once per 4096 vertices, so its cost hardly shows in the result.
            // Unlike the strided and sprite runs, no kernel path is forced here.
            if (loops)
                TransformVerticesStridedREF(dst.data(), m, kVertexCount, src.data(), 24, nullptr, 0, 0, kTransformNormals, 0);
            else
                TransformVerticesStridedARM(dst.data(), m, kVertexCount, src.data(), 24, nullptr, 0, 0, kTransformNormals, 0);
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * kVertexCount);
    }

    void BM_TransformNormals_Kernel(benchmark::State& state) { BM_TransformNormals(state, false); }
    void BM_TransformNormals_Loops(benchmark::State& state) { BM_TransformNormals(state, true); }

    void BM_MatrixProduct(benchmark::State& state, KernelPath path)
    {
        ScopedKernelPath scoped(path);
        // The result goes to a third matrix and is never fed back, so each iteration multiplies
        // the same two inputs and the values cannot grow over a long run.
        Matrix4x4f a = BenchMatrix(), b = BenchMatrix(), out;
        for (auto _ : state)
        {
            MultiplyMatrices4x4_NEON(a.GetPtr(), b.GetPtr(), out.GetPtr());
            benchmark::DoNotOptimize(out.m_Data);
            benchmark::ClobberMemory();
        }
        // One item is one matrix product, so this rate is not comparable with the vertex rates.
        state.SetItemsProcessed(state.iterations());
    }
    void BM_MatrixProduct_Vector(benchmark::State& state) { BM_MatrixProduct(state, KernelPath::kVector); }
    void BM_MatrixProduct_Scalar(benchmark::State& state) { BM_MatrixProduct(state, KernelPath::kScalar); }

    // Sums the allocation counts of all the memory manager's allocators, skipping indices that
    // yield null. Callers subtract two readings, so they see the net change across a loop and not
    // the number of allocation calls.
    size_t LiveAllocations()
    {
        MemoryManager& manager = GetMemoryManager();
        size_t total = 0;
        for (int i = 0; i < manager.GetAllocatorCount(); ++i)
            if (BaseAllocator* allocator = manager.GetAllocatorAtIndex(i))
                total += allocator->GetNumberOfAllocations();
        return total;
    }

    // Chunk carving alone: 64 chunks of 40 vertices per frame.
    void BM_DynamicChunkAcquire(benchmark::State& state)
    {
        // The buffer manager's shared state is static and outlives a single benchmark. It is reset
        // here to start clean and again at the end, so that nothing carries over into the next
        // one.
        DynamicVBOBufferManager::ResetSharedBufferModeForTests();
        RecordingGfxDeviceOptions options;
        options.caps.hasDynamicVBOSubAllocation = true;
        options.threadable = false;
        ScopedRecordingGfxDevice scoped(options);
        GfxDevice& device = *scoped.GetDevice();
        DynamicVBOBufferManager::AcquireSharedInternal(device, kGfxBufferTargetVertex, 40, 24); // warm: the buffer exists
        // Both baselines are read after the warm-up call, so the first buffer's creation is not
        // charged to the loop.
        const size_t before = LiveAllocations();
        const size_t buffersBefore = scoped.GetRecordingDevice()->CountCalls("AllocateBufferInternal");
        int64_t chunks = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(DynamicVBOBufferManager::AcquireSharedInternal(device, kGfxBufferTargetVertex, 40, 24));
            // The frame ends after the 64th, 128th and so on chunk, 64 * 40 * 24 = 61440 bytes of
            // vertices each time. The first frame also holds the warm-up chunk, so it carries 65.
            if (++chunks % 64 == 0)
                device.EndDynamicVBOFrame();
        }
        state.counters["live_allocations_added"] = static_cast<double>(LiveAllocations() - before);
        // A difference of two counts over the same call log, so the log must not be cleared inside
        // this loop. The counters are also read before the closing reset, which keeps its effects
        // out of them.
        state.counters["buffers_created"] = static_cast<double>(scoped.GetRecordingDevice()->CountCalls("AllocateBufferInternal") - buffersBefore);
        state.SetItemsProcessed(chunks);
        DynamicVBOBufferManager::ResetSharedBufferModeForTests();
    }

    // The whole front end on the recording device (whose call log dominates
    // the time): get a quad chunk, fill it, release, draw.
    void BM_DynamicVBOQuadChunk(benchmark::State& state)
    {
        DynamicVBOBufferManager::ResetSharedBufferModeForTests();
        RecordingGfxDeviceOptions options;
        options.caps.hasDynamicVBOSubAllocation = true;
        options.threadable = false;
        ScopedRecordingGfxDevice scoped(options);
        GfxDevice& device = *scoped.GetDevice();
        DynamicVBO& vbo = *device.GetDynamicVBO();
        DynamicVBOMemory memory;
        // Warm-up: one chunk is taken and released before the baseline is read. It is not drawn,
        // so anything the first draw allocates and keeps counts towards the loop.
        vbo.GetChunk(24, 16, 0, kPrimitiveQuads, memory);
        vbo.ReleaseChunk(16, 0);
        const size_t before = LiveAllocations();
        int64_t chunks = 0;
        for (auto _ : state)
        {
            vbo.GetChunk(24, 16, 0, kPrimitiveQuads, memory);
            // Fills the whole chunk, 16 vertices of 24 bytes, which makes 4 quads. The memory is
            // written between GetChunk and ReleaseChunk, and the draw follows the release.
            std::memset(memory.vertices, 0, 16 * 24);
            vbo.ReleaseChunk(16, 0);
            vbo.DrawChunk(nullptr);
            if (++chunks % 64 == 0)
            {
                device.EndDynamicVBOFrame();
                // Keeps the call log from growing with the iteration count. Nothing is lost, since
                // this benchmark takes no figure from the log.
                scoped.GetRecordingDevice()->ClearCalls();
            }
        }
        state.counters["live_allocations_added"] = static_cast<double>(LiveAllocations() - before);
        state.SetItemsProcessed(chunks);
        DynamicVBOBufferManager::ResetSharedBufferModeForTests();
    }
}

// Four-bone skinning of position, normal and tangent: the kernel on each
// path against the reference loop (another translation unit, so nothing is
// inlined into the benchmark), all over the same vertices and influences.
namespace
{
    // Buffers for one skinning run: the loops read bones, vertices and influences, one influence
    // record per vertex, and overwrite out on every iteration.
    struct SkinInput
    {
        std::vector<Matrix4x4f> bones;
        std::vector<uint8_t> vertices;
        std::vector<BoneWeights4> influences;
        std::vector<uint8_t> out;
    };

    SkinInput MakeSkinInput()
    {
        SkinInput in;
        // All 32 bones hold the same matrix. The cost of fetching different bones is still there,
        // while the blended result stays the plain matrix because the weights add up to 1.
        in.bones.assign(32, BenchMatrix());
        // 40 bytes per vertex: position 12, normal 12 and a four-float tangent 16. The normals and
        // tangents are random values, not unit vectors.
        in.vertices = Source(kVertexCount * 40);
        in.influences.resize(kVertexCount);
        for (size_t v = 0; v < kVertexCount; ++v)
            for (int j = 0; j < 4; ++j)
            {
                in.influences[v].weight[j] = 0.25f;
                // Gives four different bones per vertex, always below 32: vertex 5 yields 35, 40,
                // 45 and 50, which wrap to 3, 8, 13 and 18. Neighbouring vertices start 7 bones
                // apart, so accesses are spread over the whole palette.
                in.influences[v].boneIndex[j] = int32_t((v * 7 + size_t(j) * 5) % in.bones.size());
            }
        // Must be sized up front, as the skinning functions get only a raw pointer to write
        // through.
        in.out.resize(kVertexCount * 40);
        return in;
    }

    void SkinOnPath(benchmark::State& state, KernelPath path)
    {
        SkinInput in = MakeSkinInput();
        ScopedKernelPath scoped(path);
        for (auto _ : state)
        {
            // The 4 is the number of influences per vertex and has to match the BoneWeights4
            // records passed in.
            SkinVertices(in.bones.data(), kVertexCount, in.vertices.data(), in.influences.data(), 4, SkinLayout::kPositionNormalTangent, in.out.data());
            benchmark::DoNotOptimize(in.out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kVertexCount));
    }

    void BM_Skin4BonesTangents_Vector(benchmark::State& state) { SkinOnPath(state, KernelPath::kVector); }
    void BM_Skin4BonesTangents_Scalar(benchmark::State& state) { SkinOnPath(state, KernelPath::kScalar); }
    void BM_Skin4BonesTangents_ReferenceLoop(benchmark::State& state)
    {
        SkinInput in = MakeSkinInput();
        for (auto _ : state)
        {
            // The arguments match those of the kernel runs, so a difference in the figures comes
            // from the loop itself.
            SkinVerticesREF(in.bones.data(), kVertexCount, in.vertices.data(), in.influences.data(), 4, SkinLayout::kPositionNormalTangent, in.out.data());
            benchmark::DoNotOptimize(in.out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kVertexCount));
    }
}

// Registration order keeps each group of kernel runs next to its baseline in the results.
BENCHMARK(BM_TransformStrided_Vector);
BENCHMARK(BM_TransformStrided_Scalar);
BENCHMARK(BM_TransformStrided_NaiveLoop);
BENCHMARK(BM_TransformSprite_Vector);
BENCHMARK(BM_TransformSprite_Scalar);
BENCHMARK(BM_TransformSprite_NaiveLoop);
BENCHMARK(BM_TransformNormals_Kernel);
BENCHMARK(BM_TransformNormals_Loops);
BENCHMARK(BM_MatrixProduct_Vector);
BENCHMARK(BM_MatrixProduct_Scalar);
BENCHMARK(BM_DynamicChunkAcquire);
BENCHMARK(BM_DynamicVBOQuadChunk);
BENCHMARK(BM_Skin4BonesTangents_Vector);
BENCHMARK(BM_Skin4BonesTangents_Scalar);
BENCHMARK(BM_Skin4BonesTangents_ReferenceLoop);

TAVRIN_BENCHMARK_MAIN()
