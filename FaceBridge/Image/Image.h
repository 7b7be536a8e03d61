#pragma once
// A camera frame: one or more planes laid back to back in one pixel buffer.
// Copies share the planes and the pixels (copying a frame is cheap and the
// frame provider relies on it); Clone is the only deep copy.

#include "FaceBridge/Image/Format.h"
#include "FaceBridge/Image/Plane.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace VadUV
{
    class Image
    {
    public:
        class ContiguousMultiPlaneBuffer
        {
        public:
            // `size` bytes, zero unless `zeroed` is false (the caller then
            // writes every byte before any is read: a camera-sized frame is
            // copied in every frame, and zeroing it first would touch 3.7 MB
            // for nothing); a negative size throws std::length_error. A
            // buffer of size 0 has a null GetBuffer.
            explicit ContiguousMultiPlaneBuffer(int size, bool zeroed = true);
            std::uint8_t* GetBuffer() { return bytes.get(); }
            int GetSize() const { return size; }
            std::shared_ptr<ContiguousMultiPlaneBuffer> Clone() const;

        private:
            ContiguousMultiPlaneBuffer() = default;
            std::unique_ptr<std::uint8_t[]> bytes;
            int size = 0;
        };

        // 0 x 0 in RGBA: one empty plane.
        Image();
        // A code without a format throws std::invalid_argument.
        Image(int width, int height, EFormat code);
        // Negative sizes throw std::invalid_argument; a total that does not
        // fit a signed 32-bit size throws std::length_error.
        Image(int width, int height, const IFormat& format);
        // `planeData` holds one pointer per plane, each to at least that
        // plane's byte size; the pixels are copied in. A null array or entry
        // throws std::invalid_argument.
        Image(int width, int height, EFormat code, void* const* planeData);
        Image(int width, int height, const IFormat& format, void* const* planeData);

        Image(const Image& other) = default;
        Image& operator=(const Image& other) = default;
        // Takes the planes and pixels; the source keeps its format but no
        // planes.
        Image(Image&& other) noexcept;
        Image& operator=(Image&& other) noexcept;
        ~Image() = default;

        // A deep copy on the heap; the caller owns it.
        Image* Clone() const;

        int GetSize() const;
        int GetPlaneCount() const { return static_cast<int>(planes.size()); }
        // Throws std::out_of_range outside [0, GetPlaneCount()).
        Plane& GetPlane(int index) const;
        // The first plane with that name; std::out_of_range when none has it,
        // std::invalid_argument for a null name.
        Plane& GetPlane(const char* name) const;
        IFormat GetFormat() const { return format; }
        const IFormat& Format() const { return format; }

        static int calculateTotalStorage(int width, int height, const IFormat& format);

    private:
        // Zeroed storage unless `zeroed` is false (the caller fills every byte).
        void Build(int width, int height, bool zeroed = true);
        void CopyIn(void* const* planeData);

        std::vector<std::shared_ptr<Plane>> planes;
        std::shared_ptr<ContiguousMultiPlaneBuffer> storage;
        IFormat format;
    };
}
