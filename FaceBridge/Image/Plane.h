#pragma once
// One plane of a camera image: a packed grid of samples, viewing a range of
// the owning image's pixel buffer.

#include "FaceBridge/Image/Format.h"

#include <cstdint>

namespace VadUV
{
    class Plane
    {
    public:
        virtual ~Plane() = default;
        virtual int GetSize() const = 0;
        virtual int GetWidth() const = 0;
        virtual int GetHeight() const = 0;
        virtual float GetBytesPerPixel() const = 0;
        // Offsets outside [0, GetSize()) throw std::out_of_range: they come
        // from script code, and a bad one must not reach a neighbour plane.
        virtual char GetByte(int offset) const = 0;
        virtual void SetByte(int offset, char value) = 0;
        virtual PlaneDetails GetDetails() const = 0;
        virtual std::uint8_t* GetBuffer() const = 0;
        // Copies GetSize() bytes from `source` into this plane's memory. A null
        // source throws std::invalid_argument.
        virtual void SetBuffer(const void* source) = 0;
    };

    class PlaneInternal final : public Plane
    {
    public:
        // Throws std::length_error when the extents or the bytes per pixel
        // are negative, or when width x height (or that times the bytes per
        // pixel) does not fit an int: GetSize must describe the buffer.
        PlaneInternal(int width, int height, const PlaneDetails& details, std::uint8_t* buffer);

        // width x height x bytesPerPixel when every factor is at least 0 and
        // every product fits an int, else -1.
        static int CheckedSize(int width, int height, int bytesPerPixel);

        int GetSize() const override { return size; }
        int GetWidth() const override { return width; }
        int GetHeight() const override { return height; }
        float GetBytesPerPixel() const override { return static_cast<float>(details.bytesPerPixel); }
        char GetByte(int offset) const override;
        void SetByte(int offset, char value) override;
        PlaneDetails GetDetails() const override { return details; }
        const PlaneDetails& Details() const { return details; }
        std::uint8_t* GetBuffer() const override { return buffer; }
        void SetBuffer(const void* source) override;

    private:
        int width;
        int height;
        int size;
        PlaneDetails details;
        std::uint8_t* buffer;
    };
}
