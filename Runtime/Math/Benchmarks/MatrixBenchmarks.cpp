// Matrix product and point transform throughput against plain scalar loops.
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace
{
    // Fills each matrix element, last row included, with a value from -2 to 2. The fixed seed
    // restarts the sequence on each call, so a and b hold equal values and both product benchmarks
    // run on identical input.
    std::vector<Matrix4x4f> MakeMatrices(size_t count)
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-2, 2);
        std::vector<Matrix4x4f> m(count);
        for (Matrix4x4f& x : m)
            for (float& v : x.m_Data)
                v = d(rng);
        return m;
    }

    // Column-major product a * b. Element (r, c) sits at index c * 4 + r, so out[9], row 1 of
    // column 2, is a[1] * b[8] + a[5] * b[9] + a[9] * b[10] + a[13] * b[11].
    void NaiveMultiply(const float* a, const float* b, float* out)
    {
        // Sums are gathered here and copied at the end, so out may be the same array as a or b.
        float tmp[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
            {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                    sum += a[k * 4 + r] * b[c * 4 + k];
                tmp[c * 4 + r] = sum;
            }
        for (int i = 0; i < 16; ++i)
            out[i] = tmp[i];
    }

    constexpr size_t kMatrixCount = 1024;

    void BM_MatrixProduct_Engine(benchmark::State& state)
    {
        // Built before the timed loop, so generating the input is not measured.
        const std::vector<Matrix4x4f> a = MakeMatrices(kMatrixCount), b = MakeMatrices(kMatrixCount);
        std::vector<Matrix4x4f> out(kMatrixCount);
        for (auto _ : state)
        {
            for (size_t i = 0; i < kMatrixCount; ++i)
                MultiplyMatrices4x4(a[i].m_Data, b[i].m_Data, out[i].m_Data);
            // Lets the output pointer escape; the clobber after it then counts as a read of that
            // memory. Without the pair the compiler could drop products that nothing reads.
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        // One iteration is a batch of 1024 products, so this makes the reported rate products per
        // second.
        state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kMatrixCount));
    }
    BENCHMARK(BM_MatrixProduct_Engine);

    // Input, batch size and barriers must stay equal to the engine benchmark's, or the two rates
    // no longer compare.
    void BM_MatrixProduct_NaiveScalar(benchmark::State& state)
    {
        const std::vector<Matrix4x4f> a = MakeMatrices(kMatrixCount), b = MakeMatrices(kMatrixCount);
        std::vector<Matrix4x4f> out(kMatrixCount);
        for (auto _ : state)
        {
            for (size_t i = 0; i < kMatrixCount; ++i)
                NaiveMultiply(a[i].m_Data, b[i].m_Data, out[i].m_Data);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kMatrixCount));
    }
    BENCHMARK(BM_MatrixProduct_NaiveScalar);

    std::vector<Vector3f> MakePoints(size_t count)
    {
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> d(-10, 10);
        std::vector<Vector3f> p(count);
        for (Vector3f& v : p)
            v = Vector3f(d(rng), d(rng), d(rng));
        return p;
    }

    // Rotation in the upper 3x3 and translation (1, -2, 3) in column 3, the same for both point
    // benchmarks.
    Matrix4x4f MakeTransform()
    {
        Matrix4x4f m;
        QuaternionToMatrix(EulerToQuaternion(Vector3f(0.3f, 1.1f, -0.4f), math::kOrderZXY), m);
        // Set after the rotation, so the conversion's writes to m can't replace the translation.
        m.Get(0, 3) = 1.0f;
        m.Get(1, 3) = -2.0f;
        m.Get(2, 3) = 3.0f;
        return m;
    }

    void BM_TransformPoints_Engine(benchmark::State& state)
    {
        // The point count comes from the Arg value at registration, 10000.
        const size_t count = size_t(state.range(0));
        const std::vector<Vector3f> in = MakePoints(count);
        std::vector<Vector3f> out(count);
        const Matrix4x4f m = MakeTransform();
        for (auto _ : state)
        {
            TransformPoints3x4(m, in.data(), out.data(), int(count));
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    }
    BENCHMARK(BM_TransformPoints_Engine)->Arg(10000);

    void BM_TransformPoints_ScalarLoop(benchmark::State& state)
    {
        const size_t count = size_t(state.range(0));
        const std::vector<Vector3f> in = MakePoints(count);
        std::vector<Vector3f> out(count);
        const Matrix4x4f m = MakeTransform();
        for (auto _ : state)
        {
            // Makes one call per point, where the engine benchmark hands over the whole array at
            // once.
            for (size_t i = 0; i < count; ++i)
                out[i] = m.MultiplyPoint3(in[i]);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
    }
    BENCHMARK(BM_TransformPoints_ScalarLoop)->Arg(10000);
}
