#pragma once
// Pixel layouts of camera images: a format is the ordered list of its planes'
// layouts, in the order the planes lie in the image's one pixel buffer.

#include <string>
#include <vector>

namespace VadUV
{
    class Dimensions
    {
    public:
        Dimensions() = default;
        Dimensions(int width_, int height_) : width(width_), height(height_) {}
        int GetWidth() const { return width; }
        int GetHeight() const { return height; }

        int width = 0;
        int height = 0;
    };

    class PlaneDetails
    {
    public:
        PlaneDetails() = default;
        // A null name is taken as the empty name.
        PlaneDetails(Dimensions sampling, int bytesPerPixel, const char* name);

        int GetWidthSampling() const { return sampling.width; }
        int GetHeightSampling() const { return sampling.height; }
        int GetBytesPerPixel() const { return bytesPerPixel; }
        const std::string& GetName() const { return name; }

        bool operator==(const PlaneDetails& other) const;
        bool operator!=(const PlaneDetails& other) const { return !(*this == other); }

        Dimensions sampling;
        int bytesPerPixel = 0;
        std::string name;
    };

    enum EFormat : int
    {
        RGB = 1,
        RGBA = 2,
        BGR = 3,
        BGRA = 4,
        ARGB = 5,
        ABGR = 6,
        LUMINANCE = 7,
        Y_U_V = 8,
        Y_UV = 9,
    };

    class IFormat
    {
    public:
        IFormat() = default;
        // Copies `count` consecutive details. A negative count, or a null
        // array with a positive count, throws std::invalid_argument.
        IFormat(const PlaneDetails* details, int count);
        explicit IFormat(std::vector<PlaneDetails> details);

        int GetNumberOfPlanes() const { return static_cast<int>(planes.size()); }
        // Throws std::out_of_range outside [0, GetNumberOfPlanes()).
        PlaneDetails GetPlaneDetails(int plane) const;
        const PlaneDetails& PlaneDetailsAt(int plane) const;
        // {width / width sampling, height / height sampling}; a sampling
        // factor of 0 gives 0. Throws std::out_of_range for a bad index.
        Dimensions CalculateSizeForPlane(int plane, int width, int height) const;

        bool operator==(const IFormat& other) const { return planes == other.planes; }
        bool operator!=(const IFormat& other) const { return !(*this == other); }

    private:
        std::vector<PlaneDetails> planes;
    };

    // A new heap format holding `details`; the caller owns it.
    IFormat* Format(std::vector<PlaneDetails>&& details);

    class PredefinedFormat
    {
    public:
        // The process-wide format of a code, or null for a code without one.
        // Built once on first use and read-only afterwards, so any thread may
        // call this.
        static const IFormat* GetFormat(EFormat code);
    };
}
