// The lip analysis over arbitrary camera bytes, sizes, formats, crops and
// lip positions: it must never read outside the plane's bytes, and every
// result must be finite and on the 0-255 scale.
#include "MakeupScripts/Generators/FaceFeatureTables.h"
#include "MakeupScripts/Generators/Fuzz/LipAnalysisFuzzInput.h"

#include <cmath>
#include <cstdlib>

namespace LipAnalysisFuzzer
{
namespace mk = tavrin::makeup;

// Supplies lip points decoded from the fuzz input. The bytes pointer is borrowed and must reach 32
// readable bytes.
class Points final : public mk::LipPointSource
{
public:
    const uint8_t* bytes = nullptr;
    bool IsTrackOk() const override { return true; }
    void GetFeaturePoints2D(std::span<const mk::FeaturePointAddress> addresses,
                            std::vector<float>& result) const override
    {
        result.clear();
        // The first address's group picks the half: outer points use bytes 0-15, others bytes
        // 16-31. The list must not be empty, and the limit of 8 points keeps reads inside that
        // half.
        const size_t base = addresses.front().group == mk::facetables::kLipAnalysisOuterGroup ? 0 : 16;
        for (size_t k = 0; k < addresses.size() && k < 8; ++k)
        {
            result.push_back(LipAnalysisFuzzInput::PointFraction(bytes[base + 2 * k]));
            result.push_back(LipAnalysisFuzzInput::PointFraction(bytes[base + 2 * k + 1]));
        }
    }
};

bool OnScale(float v) { return std::isfinite(v) && v >= 0.0f && v <= 255.0f; }
} // namespace LipAnalysisFuzzer

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace mk = tavrin::makeup;
    // The fields below are read at fixed offsets without further checks, so all 41 header bytes
    // must be present.
    if (size < LipAnalysisFuzzInput::kHeader)
        return 0;
    LipAnalysisFuzzInput::BytePlane plane;
    // Sizes run from 0 to 63, so empty planes occur too.
    plane.w = data[0] % 64;
    plane.h = data[1] % 64;
    plane.bpp = float(1 + data[2] % 4);
    const int32_t format = LipAnalysisFuzzInput::kFormats[data[3] % LipAnalysisFuzzInput::kFormats.size()];
    std::optional<mk::ImageCrop> crop;
    if (data[4] & 1)
        crop = mk::ImageCrop{float(data[5]) / 255.0f, float(data[6]) / 255.0f, float(data[7]) / 128.0f - 0.1f,
                             float(data[8]) / 128.0f - 0.1f};
    LipAnalysisFuzzer::Points points;
    points.bytes = data + 9;
    plane.bytes = std::span<const uint8_t>(data + LipAnalysisFuzzInput::kHeader, size - LipAnalysisFuzzInput::kHeader);

    mk::LipColorLuminanceGatherer gatherer(points);
    const mk::LipImage image{&plane, format, crop};
    // One gatherer sees the same image three times, so state it keeps between frames is exercised
    // as well.
    for (int frame = 0; frame < 3; ++frame)
    {
        mk::LipColorLuminanceGathererResult result;
        const bool read = gatherer.Process(&image, result);
        // Process must return true exactly when the format is supported, even for an empty or
        // short plane. The range check that follows also covers refused frames, whose result must
        // still hold finite values.
        if (read != mk::GrayscaleAccessor::IsSupportedFormat(format))
            std::abort();
        if (!LipAnalysisFuzzer::OnScale(result.Avg) || !LipAnalysisFuzzer::OnScale(result.Min) ||
            !LipAnalysisFuzzer::OnScale(result.Max) || !std::isfinite(result.LipThickness))
            std::abort();
    }
    return 0;
}
