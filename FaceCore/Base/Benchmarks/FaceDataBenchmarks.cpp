// The tracker facade deep-copies one result record per frame into the
// snapshot it hands to the scripts. Measured against copying the same bytes
// with plain memcpy into buffers that already exist (the floor for any copy).

#include "FaceCore/Base/FaceData.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using KalethSDK::FaceData;
using KalethSDK::FDP;

namespace
{
    // Sizes of a typical face model: 113 vertices, 184 triangles, 14 shape
    // units, 65 action units.
    constexpr int kVertices = 113;
    constexpr int kTriangles = 184;
    constexpr int kShapeUnits = 14;
    constexpr int kActionUnits = 65;

    void Fill(FaceData& d)
    {
        d.suCount = kShapeUnits;
        d.suValues = new float[kShapeUnits]();
        d.auCount = kActionUnits;
        d.auUsed = new int[kActionUnits]();
        d.auValues = new float[kActionUnits]();
        d.featurePoints2D = new FDP();
        d.featurePoints3D = new FDP();
        d.featurePoints3DRelative = new FDP();
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
                d.featurePoints2D->setFPPos(g, n, 0.5f, 0.5f, 0.0f);
        d.faceModelVertexCount = kVertices;
        d.faceModelVertices = new float[kVertices * 3]();
        d.faceModelVerticesProjected = new float[kVertices * 2]();
        d.faceModelTextureCoords = new float[kVertices * 2]();
        d.faceModelTextureCoordsStatic = new float[kVertices * 2]();
        d.faceModelTriangleCount = kTriangles;
        d.faceModelTriangles = new int[kTriangles * 3]();
        d.scrambledPoints = new std::uint32_t[FaceData::kScrambledWordCount]();
        d.dataInitialized = true;
    }

    void BM_FaceDataCopy(benchmark::State& state)
    {
        FaceData source;
        Fill(source);
        for (auto _ : state)
        {
            FaceData copy(source);
            benchmark::DoNotOptimize(copy.faceModelVertices);
        }
    }
    BENCHMARK(BM_FaceDataCopy);

    void BM_FlatMemcpyOfTheSameBytes(benchmark::State& state)
    {
        const std::size_t points = 3 * FDP::kPointCount * sizeof(KalethSDK::FeaturePoint);
        const std::size_t bytes = points + (kShapeUnits + 2 * kActionUnits + kVertices * 9 + kTriangles * 3) * 4 +
                                  FaceData::kScrambledWordCount * 4;
        std::vector<char> from(bytes, 1), to(bytes);
        for (auto _ : state)
        {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK(BM_FlatMemcpyOfTheSameBytes);

    void BM_ScrambledPoints(benchmark::State& state)
    {
        FaceData d;
        Fill(d);
        for (auto _ : state)
        {
            d.writeScrambledPoints(*d.featurePoints2D, d.featurePoints3DRelative);
            benchmark::DoNotOptimize(d.scrambledPoints);
        }
    }
    BENCHMARK(BM_ScrambledPoints);
}
