#pragma once
// The lip brightness analysis the lip-gloss filter drives once per camera
// frame: LipColorLuminanceGatherer samples the gray level of the camera
// image along a closed path midway between the outer and the inner lip
// contour (the 16 points of FaceFeatureTables.h), and returns the frame's
// mean, darkest and brightest sample, each averaged over the last ten
// measured frames, with this frame's lip thickness.
//
// Written against thin interfaces, like the generators: LipPointSource (the
// tracker component's status and 2D feature points) and ImagePlane (plane 0
// of the camera image). Both are borrowed for the call only.
//
// Sound where the raw recipe is not:
//  - the gray weights sum to 1 and a reading is capped at 255, so white
//    never reads above 1.0 once scaled to 0-1;
//  - the lip thickness is the vertical extent of the upper lip's middle;
//  - a point past any edge of the image has no value (it is not read from
//    a neighbouring row), nor is a pixel the plane's bytes do not hold;
//  - a frame with no sample inside the image pushes nothing into the
//    averages, so they never hold NaN or infinity;
//  - when the picture is a cropped part of the camera image (behind a GPU
//    filter), the tracked positions are mapped into the crop first.
//
// Main thread only, inside the filter graph's CPU-output event; no locks.
#include "MakeupScripts/Generators/GeometryTypes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavrin::makeup
{
// What the analysis reads of the tracker component.
class LipPointSource
{
public:
    virtual ~LipPointSource() = default;
    virtual bool IsTrackOk() const = 0;
    // x, y of every addressed point in fractions of the camera image, y
    // growing upwards (the tracker's convention), in address order; empty
    // when there is no OK snapshot.
    virtual void GetFeaturePoints2D(std::span<const FeaturePointAddress> addresses,
                                    std::vector<float>& result) const = 0;
};

// One plane of a camera image, rows packed at width x bytes-per-pixel.
class ImagePlane
{
public:
    virtual ~ImagePlane() = default;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual float GetBytesPerPixel() const = 0;
    virtual size_t GetByteCount() const = 0;
    virtual uint8_t GetByte(size_t index) const = 0;
};

// The part of the camera image a picture shows, in fractions of the camera
// image (x from the left, y from the top).
struct ImageCrop
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
};

// What a CPU-output event hands the analysis: plane 0, the engine texture
// format code of the image, and the crop when the picture is cropped.
struct LipImage
{
    const ImagePlane* plane = nullptr;
    int32_t textureFormat = 0;
    std::optional<ImageCrop> crop;
    // True when the plane holds red and blue in each other's place under
    // its format code (a BGR frame carries the RGB24 code).
    bool swapRedBlue = false;
};

struct LipColorLuminanceGathererResult
{
    float Avg = 0.0f; // 0-255
    float Min = 0.0f;
    float Max = 0.0f;
    float LipThickness = 0.0f; // fraction of the image height
};

// A fixed-capacity ring of floats holding the last `size` values.
class RotatingList
{
public:
    explicit RotatingList(int32_t size);
    void Add(float value);
    // 0 when empty; otherwise the mean (summed in double).
    float Average() const;
    std::span<const float> Values() const { return m_Values; }

private:
    int32_t m_Idx = 0;
    int32_t m_Size;
    std::vector<float> m_Values;
};

// The gray level at a point of a plane, by engine texture format code:
// 3 RGB24, 4 RGBA32, 5 ARGB32, 14 BGRA32, 63 single channel.
class GrayscaleAccessor
{
public:
    enum class Read
    {
        Value,
        Outside,     // past an edge, or beyond the plane's bytes
        BadFormat,   // the format code is none of the table's
    };

    // `swapRedBlue`: the plane's red and blue are in each other's place.
    GrayscaleAccessor(const ImagePlane& plane, int32_t format, bool swapRedBlue = false);
    static bool IsSupportedFormat(int32_t format);
    // The point in fractions of the plane's width and height.
    Read GrayFromPercent(Vec2 point, float& gray) const;
    // 0.299 r + 0.587 g + 0.114 b, capped at 255.
    static float calc(uint8_t r, uint8_t g, uint8_t b);

private:
    const ImagePlane& m_Plane;
    int32_t m_Format;
    bool m_SwapRedBlue;
    int32_t m_W;
    int32_t m_H;
    float m_PixelSize;
};

class LipColorLuminanceGatherer
{
public:
    static constexpr int32_t kHistory = 10;
    static constexpr int32_t kStepsPerEdge = 4;
    static constexpr size_t kPathLength = 33;

    explicit LipColorLuminanceGatherer(const LipPointSource& tracker);

    // One measurement. A null image or plane, a lost face, an unusable crop:
    // zeros, rings untouched. False (with zeros) only for a texture format
    // the accessor does not read, so the caller can report it.
    bool Process(const LipImage* image, LipColorLuminanceGathererResult& result);

    // y -> 1 - y for every odd position of a flat x, y list.
    static void flipY(std::span<float> values);
    // count points from a towards b, starting at a, never reaching b.
    static void interpolate(int32_t numberOfInterpolations, Vec2 a, Vec2 b, std::vector<Vec2>& out);

    const RotatingList& AvgQueue() const { return m_Avg; }
    const RotatingList& MinQueue() const { return m_Min; }
    const RotatingList& MaxQueue() const { return m_Max; }

private:
    const LipPointSource& m_Tracker;
    RotatingList m_Avg{kHistory};
    RotatingList m_Min{kHistory};
    RotatingList m_Max{kHistory};
    std::vector<FeaturePointAddress> m_Outer;
    std::vector<FeaturePointAddress> m_Inner;
    std::vector<float> m_OuterPoints;
    std::vector<float> m_InnerPoints;
    std::vector<Vec2> m_Path;
};
} // namespace tavrin::makeup
