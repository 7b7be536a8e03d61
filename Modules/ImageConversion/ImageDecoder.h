#pragma once
// ImageDecoder: the common part of the PNG and JPEG decoders of LoadImage.
// A decoder reads its header when given its bytes (InitDecoder), then decodes
// every pixel once into a destination the caller sized from that header.
//
// Ownership: the decoder never owns the source bytes; they must outlive it.
// The library structures it creates are released by its destructor.
// Threads: one decoder per call, on the calling thread; nothing is shared.
// Failures: any header or pixel failure (corrupt, truncated or unsupported
// data) sets the error flag; from then on width and height read 0 and
// decoding does nothing. Decoders never read past the source size.
#include "Runtime/Graphics/TextureFormat.h"

#include <cstddef>
#include <cstdint>

class ImageDecoder
{
public:
    // Gives the user data, a destination and a byte count; returns the number
    // of bytes delivered (fewer only at the end of the source).
    using ReadFunc = size_t (*)(void* userData, void* destination, size_t count);
    struct UserContext
    {
        void* userData = nullptr;
        ReadFunc read = nullptr;
    };
    // A cursor into the caller's bytes and the count left behind it.
    struct MemoryReadContext
    {
        const uint8_t* cursor = nullptr;
        size_t left = 0;
    };

    ImageDecoder() = default;
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;
    virtual ~ImageDecoder() = default;

    // Stores the user context and reads the header. `sourceSize` is the total
    // the context can deliver, or 0 when unknown (it only tightens the
    // plausibility check of the header).
    void SetReadFunc(const UserContext& context, size_t sourceSize = 0);
    // Reads from `size` bytes at `data` (null: error).
    void SetMemory(const void* data, size_t size);
    // Copies min(count, bytes left) bytes, advances the cursor; returns that.
    static size_t MemoryReadFunc(void* memoryContext, void* destination, size_t count);

    // Decodes every row into `destination` (rows `stride` bytes apart; the
    // caller provides height rows of at least width x pixel size bytes). With
    // flip, the file's first row lands in the last destination row.
    virtual void DecodePixelsImpl(uint8_t* destination, uint32_t stride, bool flip, TextureFormat format) = 0;

    bool HasError() const { return m_Error; }
    uint32_t GetWidth() const { return m_Error ? 0 : m_Width; }
    uint32_t GetHeight() const { return m_Error ? 0 : m_Height; }

protected:
    virtual void InitDecoder() = 0;
    void SetError()
    {
        m_Error = true;
        m_Width = m_Height = 0;
    }
    void SetSize(uint32_t width, uint32_t height)
    {
        m_Width = width;
        m_Height = height;
    }
    const UserContext& GetUserContext() const { return m_UserContext; }
    size_t GetSourceSize() const { return m_SourceSize; }

private:
    bool m_Error = false;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    UserContext m_UserContext;
    MemoryReadContext m_Memory;
    size_t m_SourceSize = 0;
};
