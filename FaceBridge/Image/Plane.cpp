#include "FaceBridge/Image/Plane.h"

#include <cstring>
#include <stdexcept>

namespace VadUV
{
    PlaneInternal::PlaneInternal(int width_, int height_, const PlaneDetails& details_, std::uint8_t* buffer_)
        : width(width_), height(height_), details(details_), buffer(buffer_)
    {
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
