#pragma once
// The display's Metal layer: hands out drawables of its drawable size and
// pixel format, each a real texture of our Metal, so what the engine renders
// into a drawable can be read back. The one owner of drawables: a display
// surface gets them here, a command buffer presents them (Metal.h).
//
// Threads: the drawable queue is guarded by the layer's lock (Lock/Unlock
// for callers that must hold it across several calls, as the host layer's
// proxy creation does); the properties are set on the main thread.
#include "Platform/Metal/Metal.h"

#include <memory>
#include <mutex>

namespace mtl
{
class Layer
{
public:
    std::shared_ptr<Device> device;
    PixelFormat pixelFormat = kPixelFormatBGRA8Unorm;
    // Drawables are render targets only (true) or also sampled.
    bool framebufferOnly = true;
    bool presentsWithTransaction = true;
    bool drawsAsynchronously = false;
    bool opaque = true;
    float background[4] = {0, 0, 0, 1};
    int drawableWidth = 0;
    int drawableHeight = 0;
    // False: NextDrawable gives none (all drawables in use).
    bool drawablesAvailable = true;
    int drawablesHandedOut = 0;

    // A new drawable, or null without a device, a size or a free drawable.
    std::shared_ptr<Drawable> NextDrawable()
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (!drawablesAvailable || device == nullptr || drawableWidth <= 0 || drawableHeight <= 0)
            return nullptr;
        TextureDescriptor d;
        d.format = pixelFormat;
        d.width = drawableWidth;
        d.height = drawableHeight;
        d.usage = framebufferOnly ? kTextureUsageRenderTarget : kTextureUsageRenderTarget | kTextureUsageShaderRead;
        // Drawables are shared so the host can read presented frames back.
        d.storage = kStorageShared;
        std::shared_ptr<Texture> texture = device->NewTexture(d);
        if (texture == nullptr)
            return nullptr;
        texture->label = "Drawable";
        ++drawablesHandedOut;
        return std::make_shared<Drawable>(std::move(texture));
    }
    void Lock() { m_Lock.lock(); }
    void Unlock() { m_Lock.unlock(); }

private:
    std::recursive_mutex m_Lock;
};
} // namespace mtl
