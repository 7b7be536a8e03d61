// Light probe interpolation of 10,000 positions in a 10 x 10 x 10 probe
// grid (9^3 cubes of six tetrahedra each, 4,374 cells):
// - the walk from each renderer's cached cell, for a coherent path (each
//   position a small step from the previous, as a moving object) and for
//   scattered positions (the cached cell is the previous random one);
// - the peer: a brute-force search that computes every cell's weights and
//   keeps the one containing the point, through a call the compiler cannot
//   inline.
// Reported per position ("ns/position" from items), with the walk's mean
// number of cells visited ("mean_steps").
#include "Runtime/Graphics/LightProbes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>

namespace LightProbeInterpolationBenchmarks
{
    constexpr int kGrid = 10;
    constexpr int kPositions = 10000;

    Vector3f Inverse3Column(const Vector3f& a, const Vector3f& b, const Vector3f& c, int column);

    // The probes, their cells with neighbours, and the per-cell matrices.
    struct Grid
    {
        LightProbes probes;

        Grid()
        {
            LightProbes::LightProbeData& data = probes.m_Data;
            auto index = [](int x, int y, int z) { return (z * kGrid + y) * kGrid + x; };
            for (int z = 0; z < kGrid; ++z)
                for (int y = 0; y < kGrid; ++y)
                    for (int x = 0; x < kGrid; ++x)
                        data.m_Positions.push_back(Vector3f(float(x), float(y), float(z)));
            const int permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
            std::map<std::array<int, 3>, std::pair<int, int> > faces;  // sorted face -> (cell, opposite corner)
            dynamic_array<Tetrahedron>& cells = data.m_Tetrahedralization.m_Tetrahedra;
            for (int z = 0; z + 1 < kGrid; ++z)
                for (int y = 0; y + 1 < kGrid; ++y)
                    for (int x = 0; x + 1 < kGrid; ++x)
                        for (const auto& p : permutations)
                        {
                            int v[3] = {x, y, z};
                            Tetrahedron tet;
                            tet.indices[0] = index(v[0], v[1], v[2]);
                            for (int k = 0; k < 3; ++k)
                            {
                                ++v[p[k]];
                                tet.indices[k + 1] = index(v[0], v[1], v[2]);
                            }
                            const Vector3f p3 = data.m_Positions[size_t(tet.indices[3])];
                            const Vector3f e0 = data.m_Positions[size_t(tet.indices[0])] - p3;
                            const Vector3f e1 = data.m_Positions[size_t(tet.indices[1])] - p3;
                            const Vector3f e2 = data.m_Positions[size_t(tet.indices[2])] - p3;
                            for (int c = 0; c < 3; ++c)
                                tet.matrix.SetColumn(c, Inverse3Column(e0, e1, e2, c));
                            const int cell = int(cells.size());
                            for (int k = 0; k < 4; ++k)
                            {
                                std::array<int, 3> face;
                                int n = 0;
                                for (int j = 0; j < 4; ++j)
                                    if (j != k)
                                        face[size_t(n++)] = tet.indices[j];
                                std::sort(face.begin(), face.end());
                                auto found = faces.find(face);
                                if (found == faces.end())
                                    faces.emplace(face, std::make_pair(cell, k));
                                else
                                {
                                    tet.neighbors[k] = found->second.first;
                                    cells[size_t(found->second.first)].neighbors[found->second.second] = cell;
                                }
                            }
                            cells.push_back(tet);
                        }
        }
    };

    // Column `column` of the inverse of the matrix with columns a, b, c:
    // the map from d to (w0, w1, w2) with d = w0 a + w1 b + w2 c.
    Vector3f Inverse3Column(const Vector3f& a, const Vector3f& b, const Vector3f& c, int column)
    {
        const Vector3f r0 = Cross(b, c), r1 = Cross(c, a), r2 = Cross(a, b);
        const float inv = 1.0f / Dot(a, r0);
        // Rows of the inverse are r0, r1, r2 (scaled); column j takes their j-th components.
        return Vector3f(r0[column] * inv, r1[column] * inv, r2[column] * inv);
    }

    const Grid& TheGrid()
    {
        static const Grid grid;
        return grid;
    }

    std::vector<Vector3f> Positions(bool coherent)
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> inside(0.01f, float(kGrid - 1) - 0.01f), step(-0.05f, 0.05f);
        std::vector<Vector3f> out;
        Vector3f p(4.5f, 4.5f, 4.5f);
        for (int i = 0; i < kPositions; ++i)
        {
            if (coherent)
            {
                p = Vector3f(std::clamp(p.x + step(random), 0.01f, 8.99f), std::clamp(p.y + step(random), 0.01f, 8.99f),
                             std::clamp(p.z + step(random), 0.01f, 8.99f));
                out.push_back(p);
            }
            else
                out.push_back(Vector3f(inside(random), inside(random), inside(random)));
        }
        return out;
    }

    void Walk(benchmark::State& state, bool coherent)
    {
        const LightProbes::LightProbeData& data = TheGrid().probes.m_Data;
        const std::vector<Vector3f> positions = Positions(coherent);
        int64_t steps = 0, walks = 0;
        for (auto _ : state)
        {
            int hint = 0;
            for (const Vector3f& p : positions)
            {
                Vector4f w;
                steps += data.WalkToLightProbeCell(p, hint, w);
                benchmark::DoNotOptimize(w);
            }
            walks += kPositions;
        }
        state.SetItemsProcessed(walks);
        state.counters["mean_steps"] = double(steps) / double(walks);
    }

    // The peer: every cell's weights, the containing one kept.
    __attribute__((noinline)) int BruteForceCell(const LightProbes::LightProbeData& data, const Vector3f& p, Vector4f& weights)
    {
        const dynamic_array<Tetrahedron>& cells = data.m_Tetrahedralization.m_Tetrahedra;
        int best = -1;
        float bestMin = -1e30f;
        for (size_t i = 0; i < cells.size(); ++i)
        {
            const Tetrahedron& tet = cells[i];
            const Vector3f w = tet.matrix.MultiplyVector3(p - data.m_Positions[size_t(tet.indices[3])]);
            const float w3 = 1.0f - w.x - w.y - w.z;
            const float smallest = std::min(std::min(w.x, w.y), std::min(w.z, w3));
            if (smallest > bestMin)
            {
                bestMin = smallest;
                best = int(i);
                weights = Vector4f(w.x, w.y, w.z, w3);
            }
        }
        return best;
    }

    void BruteForce(benchmark::State& state, bool coherent)
    {
        const LightProbes::LightProbeData& data = TheGrid().probes.m_Data;
        const std::vector<Vector3f> positions = Positions(coherent);
        int64_t walks = 0, mismatches = 0;
        for (auto _ : state)
        {
            int hint = 0;
            for (const Vector3f& p : positions)
            {
                Vector4f w, walked;
                const int cell = BruteForceCell(data, p, w);
                benchmark::DoNotOptimize(w);
                // Same answer as the walk (checked outside the timing would
                // need a second pass; the walk is cheap next to this).
                data.WalkToLightProbeCell(p, hint, walked);
                if (cell != hint && std::min(std::min(walked.x, walked.y), std::min(walked.z, walked.w)) < -1e-5f)
                    ++mismatches;
            }
            walks += kPositions;
        }
        state.SetItemsProcessed(walks);
        state.counters["walk_disagrees"] = double(mismatches);
    }

    void BM_WalkCoherent(benchmark::State& state) { Walk(state, true); }
    void BM_WalkScattered(benchmark::State& state) { Walk(state, false); }
    void BM_BruteForceCoherent(benchmark::State& state) { BruteForce(state, true); }
    void BM_BruteForceScattered(benchmark::State& state) { BruteForce(state, false); }
    BENCHMARK(BM_WalkCoherent);
    BENCHMARK(BM_BruteForceCoherent);
    BENCHMARK(BM_WalkScattered);
    BENCHMARK(BM_BruteForceScattered);
}
