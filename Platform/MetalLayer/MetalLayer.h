#pragma once
// Stand-ins for the Metal objects a display surface uses: a device that
// makes textures and command queues, textures (description only: size,
// format, samples, usage, storage, label, purgeable state; no pixels),
// command queues and command buffers that record which drawables they
// present, and the Metal layer that hands out drawables of its drawable
// size and pixel format.
//
// No Metal device exists on this machine: these objects let the host
// layer's Metal surface code be compiled and its bookkeeping tested (which
// textures exist, which drawable is acquired, blitted and presented);
// nothing is rendered. Blits are recorded on the destination texture.
//
// Ownership: shared pointers throughout (the platform's reference counts).
// Threads: a layer's drawable queue is guarded by its lock (Lock/Unlock
// for callers that must hold it, as the proxies' creation does); the rest
// is used on one thread at a time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace metalstub
{
enum PixelFormat : uint32_t
{
    kPixelFormatInvalid = 0,
    kPixelFormatBGRA8Unorm = 80,
    kPixelFormatBGRA8Unorm_sRGB = 81,
    kPixelFormatBGR10_XR = 554,
    kPixelFormatBGR10_XR_sRGB = 555,
    kPixelFormatDepth32Float_Stencil8 = 260,
};
enum StorageMode : uint32_t
{
    kStorageShared = 0,
    kStoragePrivate = 2,
    kStorageMemoryless = 3,
};
enum TextureType : uint32_t
{
    kTextureType2D = 2,
    kTextureType2DMultisample = 4,
};

struct TextureDescriptor
{
    TextureType type = kTextureType2D;
    PixelFormat format = kPixelFormatBGRA8Unorm;
    int width = 1;
    int height = 1;
    int depth = 1;
    int mipmapLevelCount = 1;
    int arrayLength = 1;
    int sampleCount = 1;
    uint32_t usage = 0;
    StorageMode storage = kStoragePrivate;
};

class Texture
{
public:
    explicit Texture(const TextureDescriptor& d) : desc(d) {}
    TextureDescriptor desc;
    std::string label;
    // 4: empty (contents never kept).
    int purgeableState = 1;
    // Sources blitted into this texture, in order.
    std::vector<const Texture*> blitSources;
};

class Drawable
{
public:
    explicit Drawable(std::shared_ptr<Texture> t) : texture(std::move(t)) {}
    std::shared_ptr<Texture> texture;
    bool presented = false;
    double minimumDuration = 0;
};

class CommandBuffer
{
public:
    void PresentDrawable(const std::shared_ptr<Drawable>& drawable, double minimumDuration = 0)
    {
        drawable->minimumDuration = minimumDuration;
        scheduled.push_back(drawable);
    }
    void Enqueue() { enqueued = true; }
    // Presents the scheduled drawables.
    void Commit()
    {
        committed = true;
        for (const std::shared_ptr<Drawable>& d : scheduled)
            d->presented = true;
    }
    std::vector<std::shared_ptr<Drawable>> scheduled;
    bool enqueued = false;
    bool committed = false;
};

class CommandQueue
{
public:
    explicit CommandQueue(int maxCommandBuffers) : maxCommandBufferCount(maxCommandBuffers) {}
    std::shared_ptr<CommandBuffer> NewCommandBuffer() { return std::make_shared<CommandBuffer>(); }
    int maxCommandBufferCount;
};

class Device
{
public:
    // Sample counts the device renders with (1, 2 and 4 unless set).
    bool SupportsTextureSampleCount(int count) const
    {
        for (int c : supportedSampleCounts)
            if (c == count)
                return true;
        return false;
    }
    std::shared_ptr<Texture> NewTexture(const TextureDescriptor& d)
    {
        ++texturesMade;
        return std::make_shared<Texture>(d);
    }
    std::shared_ptr<CommandQueue> NewCommandQueue(int maxCommandBuffers) { return std::make_shared<CommandQueue>(maxCommandBuffers); }
    std::vector<int> supportedSampleCounts{1, 2, 4};
    int texturesMade = 0;
};

class Layer
{
public:
    std::shared_ptr<Device> device;
    PixelFormat pixelFormat = kPixelFormatBGRA8Unorm;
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

    std::shared_ptr<Drawable> NextDrawable()
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (!drawablesAvailable || device == nullptr || drawableWidth <= 0 || drawableHeight <= 0)
            return nullptr;
        TextureDescriptor d;
        d.format = pixelFormat;
        d.width = drawableWidth;
        d.height = drawableHeight;
        d.usage = framebufferOnly ? 4 : 5;
        ++drawablesHandedOut;
        return std::make_shared<Drawable>(std::make_shared<Texture>(d));
    }
    void Lock() { m_Lock.lock(); }
    void Unlock() { m_Lock.unlock(); }

private:
    std::recursive_mutex m_Lock;
};
} // namespace metalstub
