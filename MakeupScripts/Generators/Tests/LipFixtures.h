#pragma once
// Lip fixtures shared by the lip analysis tests and the lip-gloss filter's:
// a tracker that answers the lip points it was given, and a synthetic open
// mouth.
#include "MakeupScripts/Generators/FaceFeatureTables.h"
#include "MakeupScripts/Generators/LipAnalysis.h"

#include <map>
#include <utility>

namespace tavrin::makeup::testing
{
class FakeLipPoints final : public LipPointSource
{
public:
    bool trackOk = true;
    std::map<std::pair<int32_t, int32_t>, Vec2> points; // image fractions, y down
    bool IsTrackOk() const override { return trackOk; }
    void GetFeaturePoints2D(std::span<const FeaturePointAddress> addresses,
                            std::vector<float>& result) const override
    {
        result.clear();
        if (!trackOk)
            return;
        for (const auto& a : addresses)
        {
            const Vec2 p = points.at({a.group, a.index});
            result.push_back(p.x);
            result.push_back(1.0f - p.y); // the tracker's y grows upwards
        }
    }
};

// An open mouth around (0.5, 0.6) of the image; pair k of the tables.
inline void SyntheticLips(FakeLipPoints& tracker)
{
    const Vec2 outer[8] = {{0.70f, 0.60f}, {0.60f, 0.52f}, {0.50f, 0.50f}, {0.40f, 0.52f},
                           {0.30f, 0.60f}, {0.40f, 0.70f}, {0.50f, 0.72f}, {0.60f, 0.70f}};
    const Vec2 inner[8] = {{0.66f, 0.60f}, {0.60f, 0.56f}, {0.50f, 0.56f}, {0.40f, 0.56f},
                           {0.34f, 0.60f}, {0.40f, 0.64f}, {0.50f, 0.64f}, {0.60f, 0.64f}};
    for (size_t k = 0; k < 8; ++k)
    {
        tracker.points[{facetables::kLipAnalysisOuterGroup, facetables::kLipAnalysisOuterIndices[k]}] = outer[k];
        tracker.points[{facetables::kLipAnalysisInnerGroup, facetables::kLipAnalysisInnerIndices[k]}] = inner[k];
    }
}

} // namespace tavrin::makeup::testing
