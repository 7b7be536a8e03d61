// track() with fuzzed frame headers over the fixture data folder. The input
// is a header (little-endian) followed by the pixel buffer:
//   int16 width, int16 height, uint8 format, int32 widthStep, int8 maxFaces,
//   int64 timeStamp, uint8 flags (1: stop first, 2: reset first, 4: no
//   result records)
// and the tracker is told the true size of the buffer, as the bridge does.
// One tracker lives across inputs, so set-ups, size changes and face-count
// changes follow each other as they would in a session.

#include "FaceCore/TestSupport/FuzzFixtures.h"
#include "FaceCore/Base/FaceData.h"
#include "FaceCore/Tracker/KalethTracker.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
    template <typename T>
    T Take(const std::uint8_t*& data, std::size_t& size)
    {
        T value{};
        const std::size_t n = size < sizeof(T) ? size : sizeof(T);
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using KalethSDK::KalethTracker;
    static KalethTracker* tracker = [] {
        FaceCoreFuzzing::FixtureFolder(); // and the data bundle
        return new KalethTracker("tracker.cfg");
    }();
    static KalethSDK::FaceData* records = new KalethSDK::FaceData[KalethTracker::kMaxFaces];

    const int width = Take<std::int16_t>(data, size);
    const int height = Take<std::int16_t>(data, size);
    const int format = Take<std::uint8_t>(data, size);
    const int widthStep = Take<std::int32_t>(data, size);
    const int maxFaces = Take<std::int8_t>(data, size);
    const std::int64_t timeStamp = Take<std::int64_t>(data, size);
    const unsigned flags = Take<std::uint8_t>(data, size);
    if ((flags & 1u) != 0)
        tracker->stop();
    if ((flags & 2u) != 0)
        tracker->reset();
    // The pixels get an allocation of their own, so a read past the buffer
    // the tracker was told about is caught.
    std::uint8_t* pixels = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size > 0)
        std::memcpy(pixels, data, size);
    const int* statuses = tracker->track(width, height, reinterpret_cast<const char*>(pixels),
                                         (flags & 4u) != 0 ? nullptr : records, format, 0, widthStep, timeStamp,
                                         maxFaces, size);
    std::free(pixels);
    for (int i = 0; i < KalethTracker::kMaxFaces; ++i)
        if (statuses[i] < 0 || statuses[i] > 3)
            std::abort();
    return 0;
}
