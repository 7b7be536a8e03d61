#include "FaceBridge/Image/Image.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace VadUV
{
    Image::ContiguousMultiPlaneBuffer::ContiguousMultiPlaneBuffer(int size_, bool zeroed)
    {
        if (size_ < 0)
            throw std::length_error("Image: negative storage size");
        size = size_;
        if (size > 0)
            bytes.reset(zeroed ? new std::uint8_t[static_cast<size_t>(size)]() : new std::uint8_t[static_cast<size_t>(size)]);
    }

    std::shared_ptr<Image::ContiguousMultiPlaneBuffer> Image::ContiguousMultiPlaneBuffer::Clone() const
    {
        std::shared_ptr<ContiguousMultiPlaneBuffer> copy(new ContiguousMultiPlaneBuffer(size, false));
        if (size > 0)
            std::memcpy(copy->bytes.get(), bytes.get(), static_cast<size_t>(size));
        return copy;
    }

    namespace
    {
        const IFormat& FormatOf(EFormat code)
        {
            const IFormat* f = PredefinedFormat::GetFormat(code);
            if (f == nullptr)
                throw std::invalid_argument("Image: no format for this code");
            return *f;
        }
    }

    int Image::calculateTotalStorage(int width, int height, const IFormat& format)
    {
        if (width < 0 || height < 0)
            throw std::invalid_argument("Image: negative size");
        // Every product and the sum are checked: a total that wrapped (or a
        // huge plane of 0 bytes per pixel) would give a buffer that no longer
        // matches width x height x bytes per pixel of its planes.
        int total = 0;
        for (int i = 0; i < format.GetNumberOfPlanes(); ++i)
        {
            const Dimensions d = format.CalculateSizeForPlane(i, width, height);
            const int bytes = PlaneInternal::CheckedSize(d.width, d.height, format.PlaneDetailsAt(i).bytesPerPixel);
            if (bytes < 0)
                throw std::length_error("Image: plane size negative or beyond an int");
            if (__builtin_add_overflow(total, bytes, &total))
                throw std::length_error("Image: storage size overflow");
        }
        return total;
    }

    Image::Image() : Image(0, 0, RGBA) {}

    Image::Image(int width, int height, EFormat code) : Image(width, height, FormatOf(code)) {}

    Image::Image(int width, int height, const IFormat& format_) : format(format_)
    {
        Build(width, height);
    }

    Image::Image(int width, int height, EFormat code, void* const* planeData)
        : Image(width, height, FormatOf(code), planeData)
    {
    }

    Image::Image(int width, int height, const IFormat& format_, void* const* planeData) : format(format_)
    {
        if (planeData == nullptr)
            throw std::invalid_argument("Image: null plane data");
        for (int i = 0; i < format.GetNumberOfPlanes(); ++i)
            if (planeData[i] == nullptr)
                throw std::invalid_argument("Image: null plane data");
        // Every byte of the storage belongs to a plane and is copied in.
        Build(width, height, false);
        CopyIn(planeData);
    }

    void Image::Build(int width, int height, bool zeroed)
    {
        const int total = calculateTotalStorage(width, height, format);
        storage = std::make_shared<ContiguousMultiPlaneBuffer>(total, zeroed);
        std::uint8_t* cursor = storage->GetBuffer();
        planes.reserve(static_cast<size_t>(format.GetNumberOfPlanes()));
        for (int i = 0; i < format.GetNumberOfPlanes(); ++i)
        {
            const Dimensions d = format.CalculateSizeForPlane(i, width, height);
            const PlaneDetails& details = format.PlaneDetailsAt(i);
            planes.push_back(std::make_shared<PlaneInternal>(d.width, d.height, details, cursor));
            if (cursor != nullptr)
                cursor += static_cast<size_t>(details.bytesPerPixel) * d.width * d.height;
        }
    }

    void Image::CopyIn(void* const* planeData)
    {
        for (size_t i = 0; i < planes.size(); ++i)
            planes[i]->SetBuffer(planeData[i]);
    }

    Image::Image(Image&& other) noexcept
        : planes(std::move(other.planes)), storage(std::move(other.storage)), format(other.format)
    {
    }

    Image& Image::operator=(Image&& other) noexcept
    {
        // A producer may hand a slot image back to the slot it came from.
        if (this != &other)
        {
            planes = std::move(other.planes);
            storage = std::move(other.storage);
            format = other.format;
            other.planes.clear();
        }
        return *this;
    }

    Image* Image::Clone() const
    {
        Image* copy = new Image(*this);
        try
        {
            copy->storage = storage != nullptr ? storage->Clone() : nullptr;
            copy->planes.clear();
            std::uint8_t* cursor = copy->storage != nullptr ? copy->storage->GetBuffer() : nullptr;
            for (const std::shared_ptr<Plane>& plane : planes)
            {
                const PlaneDetails details = plane->GetDetails();
                copy->planes.push_back(
                    std::make_shared<PlaneInternal>(plane->GetWidth(), plane->GetHeight(), details, cursor));
                if (cursor != nullptr)
                    cursor += static_cast<size_t>(plane->GetSize());
            }
        }
        catch (...)
        {
            delete copy;
            throw;
        }
        return copy;
    }

    int Image::GetSize() const
    {
        int size = 0;
        for (const std::shared_ptr<Plane>& plane : planes)
            size += plane->GetSize();
        return size;
    }

    Plane& Image::GetPlane(int index) const
    {
        if (index < 0 || index >= GetPlaneCount())
            throw std::out_of_range("Image: plane index out of range");
        return *planes[static_cast<size_t>(index)];
    }

    Plane& Image::GetPlane(const char* name) const
    {
        if (name == nullptr)
            throw std::invalid_argument("Image: null plane name");
        for (const std::shared_ptr<Plane>& plane : planes)
            if (static_cast<const PlaneInternal&>(*plane).Details().name == name)
                return *plane;
        throw std::out_of_range("Image: no plane of that name");
    }
}
