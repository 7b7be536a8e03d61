// The hottest loop of a frame's script work: the generators' feature point
// requests to the tracker component. One batched request for a frame's
// points beside the obvious alternative, one request per point. Both sides
// check the same pairs, reach the same snapshot (a table of positions, read
// as the native feature point set is) through the same out-of-line call,
// and produce the same floats.
#include "MakeupScripts/Makeup/TrackerComponent.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace trackerpointbenchmarks
{
using namespace tavrin::makeup;

// A snapshot over a table of 3D positions laid out by group and index, as
// the face core's feature point set holds them.
class TableSnapshot final : public TrackingSnapshot
{
public:
    TableSnapshot()
    {
        m_Positions.resize(16 * 48 * 3);
        for (size_t k = 0; k < m_Positions.size(); ++k)
            m_Positions[k] = static_cast<float>(k) * 0.001f;
    }
    int32_t Status() const override { return 1; }
    Vec3 Translation() const override { return {}; }
    Vec3 RotationRadians() const override { return {}; }
    std::optional<TrackedFrame> Image() const override { return std::nullopt; }
    void ReadFaceModel(std::vector<float>&, std::vector<int32_t>&, std::vector<float>&) const override {}
    bool ReadPoints(PointSet, std::span<const FeaturePointAddress> points, int components, float* out) const override
    {
        for (size_t k = 0; k < points.size(); ++k)
        {
            const float* p = &m_Positions[(static_cast<size_t>(points[k].group) * 48 + static_cast<size_t>(points[k].index)) * 3];
            std::memcpy(out + k * static_cast<size_t>(components), p, sizeof(float) * static_cast<size_t>(components));
        }
        return true;
    }

private:
    std::vector<float> m_Positions;
};

class TableTracker final : public FaceTrackerInstance
{
public:
    std::unique_ptr<TrackingSnapshot> Get() override { return std::make_unique<TableSnapshot>(); }
};

class TableFactory final : public FaceTrackerFactory
{
public:
    std::unique_ptr<FaceTrackerInstance> CreateAndSubscribe(std::string_view, int64_t, std::string&) override
    {
        return std::make_unique<TableTracker>();
    }
};

// A frame's requests: every point of groups 2 to 15 up to `count`.
std::vector<FeaturePointAddress> FramePoints(size_t count)
{
    std::vector<FeaturePointAddress> points;
    for (int32_t group = 2; group <= 15 && points.size() < count; ++group)
        for (int32_t index = 1; index <= FeaturePointGroupSize(group) && points.size() < count; ++index)
            points.push_back({group, index});
    return points;
}

struct Bench
{
    TableFactory factory;
    Tracker tracker{factory, nullptr};
    std::vector<FeaturePointAddress> points;
    explicit Bench(size_t count) : points(FramePoints(count))
    {
        tracker.SetFrameProvider(1);
        tracker.UpdateData();
    }
};

void BM_PointsOneBatchedRequest(benchmark::State& state)
{
    Bench bench(static_cast<size_t>(state.range(0)));
    std::vector<float> result;
    for (auto _ : state)
    {
        bench.tracker.GetFeaturePoints3DRel(bench.points, result);
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bench.points.size()));
}
BENCHMARK(BM_PointsOneBatchedRequest)->Arg(16)->Arg(64)->Arg(200);

void BM_PointsOneRequestPerPoint(benchmark::State& state)
{
    Bench bench(static_cast<size_t>(state.range(0)));
    std::vector<float> result(bench.points.size() * 3);
    std::vector<float> one;
    for (auto _ : state)
    {
        for (size_t k = 0; k < bench.points.size(); ++k)
        {
            bench.tracker.GetFeaturePoints3DRel(std::span(&bench.points[k], 1), one);
            std::memcpy(&result[k * 3], one.data(), sizeof(float) * 3);
        }
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bench.points.size()));
}
BENCHMARK(BM_PointsOneRequestPerPoint)->Arg(16)->Arg(64)->Arg(200);
} // namespace trackerpointbenchmarks
