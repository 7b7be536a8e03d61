/*
 * Gives each test a device and queue of its own, so errors from one test do not show in another. A
 * test makes textures, encodes into a command buffer from the queue, hands it to Run and then
 * looks at the pixels through Read or at the messages through Refused. Read does not wait for the
 * GPU, so pending work must have finished first.
 */
#pragma once
// Helpers the layer's tests share: a device whose refusals are collected,
// textures made in one call, and the poison check.
#include "Platform/Metal/Metal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace metaltest
{
struct TestDevice
{
    TestDevice() : device(std::make_shared<mtl::Device>())
    {
        // Messages are dropped here and stay available from ValidationErrors().
        device->SetValidationHandler([](const std::string&) {});
        queue = device->NewCommandQueue();
    }
    std::shared_ptr<mtl::Texture> Texture(mtl::PixelFormat format, int w, int h, int samples = 1, mtl::StorageMode storage = mtl::kStorageShared,
                                          uint32_t usage = mtl::kTextureUsageRenderTarget | mtl::kTextureUsageShaderRead, int levels = 1)
    {
        mtl::TextureDescriptor d;
        d.format = format;
        d.width = w;
        d.height = h;
        d.sampleCount = samples;
        // The type has to follow the sample count.
        d.type = samples > 1 ? mtl::kTextureType2DMultisample : mtl::kTextureType2D;
        d.storage = storage;
        d.usage = usage;
        d.mipmapLevelCount = levels;
        return device->NewTexture(d);
    }
    std::vector<uint8_t> Read(const std::shared_ptr<mtl::Texture>& t, int level = 0)
    {
        const size_t row = t->BytesPerRow(level);
        // Rows are packed without padding.
        std::vector<uint8_t> out(row * size_t(t->height(level)));
        t->GetBytes(out.data(), row, mtl::Region::Make2D(0, 0, uint32_t(t->width(level)), uint32_t(t->height(level))), level);
        return out;
    }
    // Commits and waits until the GPU thread has run it and let go of it.
    void Run(const std::shared_ptr<mtl::CommandBuffer>& buffer)
    {
        buffer->Commit();
        device->WaitUntilIdle();
    }
    // Looks through all errors so far, not just the latest.
    bool Refused(const std::string& fragment) const
    {
        for (const std::string& e : device->ValidationErrors())
            if (e.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    std::shared_ptr<mtl::Device> device;
    std::shared_ptr<mtl::CommandQueue> queue;
};

// The pattern repeats every four bytes from the start of the range. An empty range counts as not
// poisoned, so a failed read cannot pass.
inline bool IsPoison(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != mtl::kPoisonPattern[i % 4])
            return false;
    return count > 0;
}
} // namespace metaltest
