#pragma once
// A tracker source for generator tests: a status flag, a table of feature
// points by (group, index) and a face model, all set by the test.
#include "MakeupScripts/Generators/TrackerSource.h"

#include <map>
#include <utility>

namespace tavrin::makeup::testing
{
class FakeTracker final : public TrackerSource
{
public:
    bool trackOk = false;
    std::map<std::pair<int32_t, int32_t>, Vec3> points;
    FaceModel faceModel;
    mutable int featureRequests = 0;

    bool IsTrackOk() const override { return trackOk; }
    void GetFeaturePoints3DRel(std::span<const FeaturePointAddress> addresses,
                               std::vector<float>& result) const override
    {
        ++featureRequests;
        result.clear();
        if (!trackOk)
            return;
        result.resize(3 * addresses.size());
        for (size_t k = 0; k < addresses.size(); ++k)
        {
            const auto found = points.find({addresses[k].group, addresses[k].index});
            const Vec3 p = found != points.end() ? found->second : Vec3{};
            result[3 * k] = p.x;
            result[3 * k + 1] = p.y;
            result[3 * k + 2] = p.z;
        }
    }
    const FaceModel& GetFaceModel() const override { return faceModel; }
};
} // namespace tavrin::makeup::testing
