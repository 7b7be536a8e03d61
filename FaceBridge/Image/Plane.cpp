#include "FaceBridge/Image/Plane.h"

#include <cstring>
#include <stdexcept>

namespace VadUV
{
    int PlaneInternal::CheckedSize(int width, int height, int bytesPerPixel)
    {
        // The pixel count must fit on its own too: with 0 bytes per pixel a
        // huge grid would otherwise pass as a plane of 0 bytes.
        int pixels = 0, bytes = 0;
        if (width < 0 || height < 0 || bytesPerPixel < 0 || __builtin_mul_overflow(width, height, &pixels) ||
            __builtin_mul_overflow(pixels, bytesPerPixel, &bytes))
            return -1;
        return bytes;
    }

    PlaneInternal::PlaneInternal(int width_, int height_, const PlaneDetails& details_, std::uint8_t* buffer_)
        : width(width_), height(height_), size(CheckedSize(width_, height_, details_.bytesPerPixel)),
          details(details_), buffer(buffer_)
    {
        if (size < 0)
            throw std::length_error("Plane: size overflow");
    }

    char PlaneInternal::GetByte(int offset) const
    {
        if (offset < 0 || offset >= GetSize())
            throw std::out_of_range("Plane: byte offset out of range");
        return static_cast<char>(buffer[offset]);
    }

    void PlaneInternal::SetByte(int offset, char value)
    {
        if (offset < 0 || offset >= GetSize())
            throw std::out_of_range("Plane: byte offset out of range");
        buffer[offset] = static_cast<std::uint8_t>(value);
    }

    void PlaneInternal::SetBuffer(const void* source)
    {
        if (source == nullptr)
            throw std::invalid_argument("Plane: null source buffer");
        const int size = GetSize();
        if (size > 0)
            std::memcpy(buffer, source, static_cast<size_t>(size));
    }
}
