#pragma once
// A canned tracking feed for the tracker component: a factory whose
// trackers run a worker thread of their own (so a tracker left running or
// never joined shows under the sanitizers) and hand out snapshots from a
// table, one per Get, the last one repeating. Each snapshot owns a heap
// image, so a reader that kept an image past its snapshot's release reads
// freed memory.
#include "MakeupScripts/Makeup/TrackerComponent.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace trackerfakes
{
using namespace tavrin::makeup;

struct CannedSnapshot
{
    int32_t status = 1;
    Vec3 translation;
    Vec3 rotation; // radians
    int32_t imageWidth = 4;
    int32_t imageHeight = 2;
    uint8_t imageFill = 0;
    bool hasImage = true;
    std::vector<float> vertices;
    std::vector<int32_t> triangles;
    std::vector<float> texCoords;
    // When set, 3D points come from this table (absent ones at zero)
    // instead of PointValue.
    bool usePointTable = false;
    std::map<std::pair<int32_t, int32_t>, Vec3> pointTable;
};

// A snapshot row with a pose and the defaults for the rest.
inline CannedSnapshot Pose(int32_t status, Vec3 translation, Vec3 rotation)
{
    CannedSnapshot snapshot;
    snapshot.status = status;
    snapshot.translation = translation;
    snapshot.rotation = rotation;
    return snapshot;
}

struct FeedCounters
{
    std::atomic<int> liveTrackers{0};
    std::atomic<int> liveSnapshots{0};
    std::atomic<int> workerTicks{0};
    int pointRequests = 0; // ReadPoints calls that reached the "native" side
    int poseReads = 0;     // Translation and RotationRadians calls
    std::vector<FeaturePointAddress> lastPoints;
};

// The position a point of a set has in the feed: distinct per set, group
// and index, so the order of a result is checked.
inline float PointValue(PointSet set, FeaturePointAddress p, int component)
{
    return (set == PointSet::Relative3D ? 1000.0f : 2000.0f) + static_cast<float>(p.group) * 10.0f +
           static_cast<float>(p.index) * 0.01f + static_cast<float>(component) * 0.001f;
}

class FakeSnapshot final : public TrackingSnapshot
{
public:
    FakeSnapshot(const CannedSnapshot& data, FeedCounters& counters) : m_Data(data), m_Counters(counters)
    {
        ++m_Counters.liveSnapshots;
        const size_t bytes = static_cast<size_t>(data.imageWidth) * static_cast<size_t>(data.imageHeight);
        m_Pixels = std::make_unique<uint8_t[]>(bytes == 0 ? 1 : bytes);
        std::memset(m_Pixels.get(), data.imageFill, bytes == 0 ? 1 : bytes);
    }
    ~FakeSnapshot() override { --m_Counters.liveSnapshots; }

    int32_t Status() const override { return m_Data.status; }
    Vec3 Translation() const override
    {
        ++m_Counters.poseReads;
        return m_Data.translation;
    }
    Vec3 RotationRadians() const override
    {
        ++m_Counters.poseReads;
        return m_Data.rotation;
    }
    std::optional<TrackedFrame> Image() const override
    {
        if (!m_Data.hasImage)
            return std::nullopt;
        return TrackedFrame{m_Data.imageWidth, m_Data.imageHeight, reinterpret_cast<uint64_t>(m_Pixels.get())};
    }
    void ReadFaceModel(std::vector<float>& vertices, std::vector<int32_t>& triangles,
                       std::vector<float>& texCoords) const override
    {
        vertices.assign(m_Data.vertices.begin(), m_Data.vertices.end());
        triangles.assign(m_Data.triangles.begin(), m_Data.triangles.end());
        texCoords.assign(m_Data.texCoords.begin(), m_Data.texCoords.end());
    }
    bool ReadPoints(PointSet set, std::span<const FeaturePointAddress> points, int components,
                    float* out) const override
    {
        ++m_Counters.pointRequests;
        m_Counters.lastPoints.assign(points.begin(), points.end());
        for (size_t k = 0; k < points.size(); ++k)
        {
            // What native code would do with a bad pair: read outside its table.
            if (!IsValidFeaturePoint(points[k]))
                std::abort();
            for (int c = 0; c < components; ++c)
                out[k * static_cast<size_t>(components) + static_cast<size_t>(c)] = PointValue(set, points[k], c);
            if (m_Data.usePointTable && set == PointSet::Relative3D)
            {
                const auto found = m_Data.pointTable.find({points[k].group, points[k].index});
                const Vec3 p = found != m_Data.pointTable.end() ? found->second : Vec3{};
                const float xyz[3] = {p.x, p.y, p.z};
                for (int c = 0; c < components; ++c)
                    out[k * static_cast<size_t>(components) + static_cast<size_t>(c)] = xyz[c];
            }
        }
        return true;
    }

private:
    CannedSnapshot m_Data;
    FeedCounters& m_Counters;
    std::unique_ptr<uint8_t[]> m_Pixels;
};

class FakeTrackerInstance final : public FaceTrackerInstance
{
public:
    FakeTrackerInstance(std::vector<CannedSnapshot>& feed, size_t& next, FeedCounters& counters)
        : m_Feed(feed), m_Next(next), m_Counters(counters)
    {
        ++m_Counters.liveTrackers;
        m_Worker = std::thread([this] {
            while (!m_Stop.load())
            {
                ++m_Counters.workerTicks;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~FakeTrackerInstance() override
    {
        m_Stop = true;
        m_Worker.join();
        --m_Counters.liveTrackers;
    }
    std::unique_ptr<TrackingSnapshot> Get() override
    {
        if (m_Feed.empty())
            return nullptr;
        const CannedSnapshot& data = m_Feed[std::min(m_Next, m_Feed.size() - 1)];
        ++m_Next;
        if (data.status < 0) // a row meaning "no snapshot this frame"
            return nullptr;
        return std::make_unique<FakeSnapshot>(data, m_Counters);
    }

private:
    std::vector<CannedSnapshot>& m_Feed;
    size_t& m_Next;
    FeedCounters& m_Counters;
    std::atomic<bool> m_Stop{false};
    std::thread m_Worker;
};

class FakeTrackerFactory final : public FaceTrackerFactory
{
public:
    std::unique_ptr<FaceTrackerInstance> CreateAndSubscribe(std::string_view configFile, int64_t providerAddress,
                                                            std::string& error) override
    {
        calls.push_back(std::string(configFile) + " @" + std::to_string(providerAddress));
        if (refuse)
        {
            error = "the configuration cannot be read";
            return nullptr;
        }
        return std::make_unique<FakeTrackerInstance>(feed, next, counters);
    }

    std::vector<CannedSnapshot> feed;
    size_t next = 0;
    bool refuse = false;
    FeedCounters counters;
    std::vector<std::string> calls;
};
} // namespace trackerfakes
