#pragma once
// What native plug-ins see of the Metal renderer: a table of ten functions
// (registered twice, as the current interface and as its first version) that
// reach the renderer's device, command buffer, open render encoder and pass
// descriptor and the textures behind render surfaces; and the parameter
// block of a plug-in texture update.
//
// Ownership: every object handed out is the renderer's; a pointer stays
// valid while the renderer keeps the object (an encoder until its pass
// ends, a copied pass descriptor until the next copy on the same thread).
// Threads: the functions are for the render thread.
#include "Runtime/PluginInterface/ZeltoInterfaces.h"

#include <cstdint>

namespace mtl { class Bundle; class Device; class CommandBuffer; class RenderCommandEncoder; class RenderPassDescriptor; class Texture; }
struct RenderSurfaceBase;

struct IZeltoGraphicsMetal
{
    const mtl::Bundle* (*MetalBundle)();
    mtl::Device* (*MetalDevice)();
    mtl::CommandBuffer* (*CurrentCommandBuffer)();
    mtl::RenderCommandEncoder* (*CurrentCommandEncoder)();
    void (*EndCurrentCommandEncoder)();
    mtl::RenderPassDescriptor* (*CurrentRenderPassDescriptor)();
    RenderSurfaceBase* (*RenderBufferFromHandle)(void* handle);
    mtl::Texture* (*TextureFromRenderBuffer)(RenderSurfaceBase* surface);
    mtl::Texture* (*AAResolvedTextureFromRenderBuffer)(RenderSurfaceBase* surface);
    mtl::Texture* (*StencilTextureFromRenderBuffer)(RenderSurfaceBase* surface);
};

constexpr ZeltoInterfaceGUID kIZeltoGraphicsMetalGUID{0x992C8EAEA95811E5ULL, 0x9A62C4B5B9876117ULL};
constexpr ZeltoInterfaceGUID kIZeltoGraphicsMetalV1GUID{0x29F8F3D03833465EULL, 0x92138551C15D823DULL};

// The block a texture-update plug-in fills. First layout: the id is 32
// bits after the user data; second layout: the id is pointer-sized, right
// after the data pointer.
struct ZeltoRenderingExtTextureUpdateParamsV1
{
    void* texData;
    uint32_t userData;
    uint32_t textureID;
    uint32_t format;  // GraphicsFormat
    uint32_t width;
    uint32_t height;
    uint32_t bpp;
};
struct ZeltoRenderingExtTextureUpdateParamsV2
{
    void* texData;
    intptr_t textureID;
    uint32_t userData;
    uint32_t format;  // GraphicsFormat
    uint32_t width;
    uint32_t height;
    uint32_t bpp;
};
struct ZeltoRenderingExtTextureUpdateParamsInternal
{
    // 0: the first layout; anything else: the second.
    uint8_t layout = 0;
    union
    {
        ZeltoRenderingExtTextureUpdateParamsV1 v1;
        ZeltoRenderingExtTextureUpdateParamsV2 v2;
    };
    ZeltoRenderingExtTextureUpdateParamsInternal() : v2() {}
};

// Plug-in texture-update events: begin and end, per layout.
enum : int
{
    kZeltoRenderingExtEventUpdateTextureBegin = 7,
    kZeltoRenderingExtEventUpdateTextureEnd = 8,
    kZeltoRenderingExtEventUpdateTextureBeginV2 = 9,
    kZeltoRenderingExtEventUpdateTextureEndV2 = 10,
};
