// Box-versus-frustum culling of 10,000 boxes: packed planes four at a time
// against the scalar per-plane loop.
#include "Runtime/Geometry/Intersection.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace
{
    constexpr int kBoxCount = 10000;

    std::vector<AABB> MakeBoxes()
    {
        // A fixed seed gives both benchmarks the same boxes, so their rates can be compared.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> c(-60, 60), e(0.1f, 3.0f);
        std::vector<AABB> boxes(kBoxCount);
        // The shift puts the z of the centres between -110 and 10.
        for (AABB& b : boxes)
            b = AABB(Vector3f(c(rng), c(rng), c(rng) - 50.0f), Vector3f(e(rng), e(rng), e(rng)));
        return boxes;
    }

    // A perspective frustum's six planes, extracted from its clip matrix.
    void MakeFrustum(Plane planes[6])
    {
        Matrix4x4f proj;
        proj.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, 100.0f);
        for (int i = 0; i < 6; ++i)
        {
            // Each pair of planes adds and subtracts one row: i = 3 takes row 1 with sign -1,
            // which gives row 3 minus row 1.
            const int row = i / 2;
            const float sign = (i & 1) ? -1.0f : 1.0f;
            const Vector4f r3 = proj.GetRow(3), r = proj.GetRow(row);
            Vector3f n(r3.x + sign * r.x, r3.y + sign * r.y, r3.z + sign * r.z);
            float d = r3.w + sign * r.w;
            // Normal and offset are divided by the same length, which keeps the plane in place and
            // makes its distances true lengths.
            const float len = Magnitude(n);
            planes[i] = Plane(n / len, d / len);
        }
    }

    void BM_CullBoxes_PackedPlanes(benchmark::State& state)
    {
        const std::vector<AABB> boxes = MakeBoxes();
        Plane planes[6];
        MakeFrustum(planes);
        Vector4f packed[8];
        // Six planes are padded to fill groups of four, and the packed test takes the padded count
        // instead of 6.
        const int padded = PrepareOptimizedPlanes(planes, 6, packed);
        for (auto _ : state)
        {
            int visible = 0;
            for (const AABB& b : boxes)
                visible += IntersectAABBPlaneBoundsOptimized(b, packed, padded);
            // Without this the count would be unused and the compiler could drop the loop.
            benchmark::DoNotOptimize(visible);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kBoxCount);
    }
    BENCHMARK(BM_CullBoxes_PackedPlanes);

    void BM_CullBoxes_ScalarPlanes(benchmark::State& state)
    {
        const std::vector<AABB> boxes = MakeBoxes();
        Plane planes[6];
        MakeFrustum(planes);
        // Boxes and planes are built before this loop, so only the culling is timed.
        for (auto _ : state)
        {
            int visible = 0;
            for (const AABB& b : boxes)
                visible += IntersectAABBPlaneBounds(b, planes, 6);
            benchmark::DoNotOptimize(visible);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kBoxCount);
    }
    BENCHMARK(BM_CullBoxes_ScalarPlanes);
}
