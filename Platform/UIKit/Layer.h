#pragma once
// The layers a rendering view draws through.
//
// EAGLLayer stands for an OpenGL ES drawable: its storage is a renderbuffer
// the size of its view's bounds times the view's scale (the host layer
// gives a renderbuffer that storage), and presenting a renderbuffer copies
// its pixels into the layer, which keeps the last presented image for the
// host (it writes frames out) and tests to read. There is no compositor:
// the image is the screen's content.
//
// The storage keeps its pixels in one of two channel orders, which the
// presented image declares: red first (RGBA8), or blue first (BGRA8) where
// the host layer can store the screen so (the camera's own order, so that
// its image reaches the screen and the layer as memory copies). A reader
// takes the channels in the order the image declares.
//
// Threads: the properties are set on the main thread; Present may run on
// the render thread while the host reads the image on the main thread (a
// lock guards the image).
#include "Platform/UIKit/Geometry.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace uikit
{
// The channel order of a layer's pixels, 8 bits each.
enum class LayerPixelFormat
{
    kRGBA8,
    kBGRA8,
};

struct LayerImage
{
    int width = 0;
    int height = 0;
    // Four bytes a pixel in `format`'s order, bottom row first (as OpenGL
    // ES reads it back).
    std::vector<uint8_t> pixels;
    LayerPixelFormat format = LayerPixelFormat::kRGBA8;
    // The byte offsets of red and blue within a pixel.
    int RedOffset() const { return format == LayerPixelFormat::kBGRA8 ? 2 : 0; }
    int BlueOffset() const { return format == LayerPixelFormat::kBGRA8 ? 0 : 2; }
    // How many images were presented so far.
    uint64_t presentCount = 0;
};

class EAGLLayer
{
public:
    // The pixel size the layer's storage takes: bounds x scale, truncated.
    void SetDrawableSize(int width, int height)
    {
        m_Width = width;
        m_Height = height;
    }
    int DrawableWidth() const { return m_Width; }
    int DrawableHeight() const { return m_Height; }

    bool IsOpaque() const { return m_Opaque; }
    void SetOpaque(bool opaque) { m_Opaque = opaque; }
    // (r, g, b, a) of the background shown where the layer is transparent.
    void SetBackgroundColor(float r, float g, float b, float a)
    {
        m_Background[0] = r;
        m_Background[1] = g;
        m_Background[2] = b;
        m_Background[3] = a;
    }
    const float* BackgroundColor() const { return m_Background; }
    // The channel order the storage keeps (the host layer sets it when it
    // gives the layer storage).
    LayerPixelFormat PixelFormat() const { return m_PixelFormat; }
    void SetPixelFormat(LayerPixelFormat format) { m_PixelFormat = format; }
    bool RetainedBacking() const { return m_RetainedBacking; }
    void SetRetainedBacking(bool on) { m_RetainedBacking = on; }

    // Takes a presented image (bottom row first, four bytes a pixel in
    // `format`'s order).
    void Present(int width, int height, const uint8_t* pixels, LayerPixelFormat format = LayerPixelFormat::kRGBA8)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Image.width = width;
        m_Image.height = height;
        m_Image.format = format;
        m_Image.pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
        ++m_Image.presentCount;
    }
    // A copy of the last presented image.
    LayerImage PresentedImage() const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Image;
    }
    // The last presented image read where it lies, without a copy: `read`
    // is called with it under the layer's lock, so a present waits until it
    // returns. It must not keep a reference to the image past its return
    // nor call back into the layer.
    template <class Read>
    void ReadPresentedImage(Read&& read) const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const LayerImage& image = m_Image;
        read(image);
    }
    // Space for the next present, so presenting allocates nothing once the
    // size is steady: the presenter fills it and then calls Commit.
    uint8_t* BeginPresent(int width, int height, LayerPixelFormat format = LayerPixelFormat::kRGBA8)
    {
        m_Lock.lock();
        m_Image.width = width;
        m_Image.height = height;
        m_Image.format = format;
        m_Image.pixels.resize(size_t(width) * size_t(height) * 4);
        return m_Image.pixels.data();
    }
    void CommitPresent()
    {
        ++m_Image.presentCount;
        m_Lock.unlock();
    }
    // Takes a presented image the presenter filled in a buffer of its own
    // (width x height x 4 bytes, bottom row first) without copying it: the
    // buffer is swapped in, and `pixels` gets the image before's buffer
    // back, to fill for a later present. A buffer of another size is
    // refused (false, nothing presented).
    bool PresentSwap(int width, int height, std::vector<uint8_t>& pixels, LayerPixelFormat format)
    {
        if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height) * 4)
            return false;
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Image.width = width;
        m_Image.height = height;
        m_Image.format = format;
        m_Image.pixels.swap(pixels);
        ++m_Image.presentCount;
        return true;
    }

private:
    int m_Width = 0;
    int m_Height = 0;
    bool m_Opaque = true;
    float m_Background[4] = {0, 0, 0, 1};
    bool m_RetainedBacking = false;
    LayerPixelFormat m_PixelFormat = LayerPixelFormat::kRGBA8;
    mutable std::mutex m_Lock;
    LayerImage m_Image;
};
} // namespace uikit
