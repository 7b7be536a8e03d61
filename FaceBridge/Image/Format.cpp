#include "FaceBridge/Image/Format.h"

#include <array>
#include <stdexcept>

namespace VadUV
{
    PlaneDetails::PlaneDetails(Dimensions sampling_, int bytesPerPixel_, const char* name_)
        : sampling(sampling_), bytesPerPixel(bytesPerPixel_), name(name_ != nullptr ? name_ : "")
    {
    }

    bool PlaneDetails::operator==(const PlaneDetails& other) const
    {
        return sampling.width == other.sampling.width && sampling.height == other.sampling.height &&
               bytesPerPixel == other.bytesPerPixel && name == other.name;
    }

    IFormat::IFormat(const PlaneDetails* details, int count)
    {
        if (count < 0)
            throw std::invalid_argument("IFormat: negative plane count");
        if (count > 0 && details == nullptr)
            throw std::invalid_argument("IFormat: null plane details");
        planes.assign(details, details + count);
    }

    IFormat::IFormat(std::vector<PlaneDetails> details) : planes(std::move(details)) {}

    PlaneDetails IFormat::GetPlaneDetails(int plane) const
    {
        return PlaneDetailsAt(plane);
    }

    const PlaneDetails& IFormat::PlaneDetailsAt(int plane) const
    {
        if (plane < 0 || plane >= GetNumberOfPlanes())
            throw std::out_of_range("IFormat: plane index out of range");
        return planes[static_cast<size_t>(plane)];
    }

    Dimensions IFormat::CalculateSizeForPlane(int plane, int width, int height) const
    {
        const PlaneDetails& d = PlaneDetailsAt(plane);
        const int w = d.sampling.width != 0 ? width / d.sampling.width : 0;
        const int h = d.sampling.height != 0 ? height / d.sampling.height : 0;
        return Dimensions(w, h);
    }

    IFormat* Format(std::vector<PlaneDetails>&& details)
    {
        return new IFormat(std::move(details));
    }

    namespace
    {
        struct PredefinedTable
        {
            // Index = code; slot 0 has no format.
            std::array<IFormat, 10> formats;
            PredefinedTable()
            {
                const Dimensions full(1, 1);
                const Dimensions quarter(2, 2);
                formats[RGB] = IFormat({PlaneDetails(full, 3, "RGB")});
                formats[RGBA] = IFormat({PlaneDetails(full, 4, "RGBA")});
                formats[BGR] = IFormat({PlaneDetails(full, 3, "BGR")});
                formats[BGRA] = IFormat({PlaneDetails(full, 4, "BGRA")});
                formats[ARGB] = IFormat({PlaneDetails(full, 4, "ARGB")});
                formats[ABGR] = IFormat({PlaneDetails(full, 4, "ABGR")});
                formats[LUMINANCE] = IFormat({PlaneDetails(full, 1, "LUMINANCE")});
                formats[Y_U_V] = IFormat({PlaneDetails(full, 1, "Y"), PlaneDetails(quarter, 1, "U"),
                                          PlaneDetails(quarter, 1, "V")});
                formats[Y_UV] = IFormat({PlaneDetails(full, 1, "Y"), PlaneDetails(quarter, 2, "UV")});
            }
        };

        const PredefinedTable& Table()
        {
            // Never destroyed: callers may hold the pointers until exit.
            static const PredefinedTable* table = new PredefinedTable();
            return *table;
        }
    }

    const IFormat* PredefinedFormat::GetFormat(EFormat code)
    {
        const int c = static_cast<int>(code);
        if (c < RGB || c > Y_UV)
            return nullptr;
        return &Table().formats[static_cast<size_t>(c)];
    }
}
