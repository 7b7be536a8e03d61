#pragma once
// Translation between the engine's formats (GraphicsFormat, DepthBufferFormat,
// the legacy TextureFormat, vertex channel formats, shader data types) and
// Metal's published enumeration values, with the format questions the Metal
// device asks (element and block size, renderability, blending, stencil,
// view compatibility), and the per-format usage flags of a Metal device.
//
// Pure tables: any thread. Values without a mapping give 0 (invalid), which
// callers treat as unsupported.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

struct GraphicsCaps;
struct VertexChannelInfo;
namespace mtl { class Device; }

namespace metal
{
typedef uint32_t MTLPixelFormat;
typedef uint32_t MTLVertexFormat;
typedef uint32_t MTLDataType;

// The operating-system version the tables answer for, as major * 100 +
// minor (1200 = 12.0, the lowest supported); tests change it.
int GetOSVersion();
void SetOSVersionForTests(int version);

// GraphicsFormat -> MTLPixelFormat; `actual` (optional) receives the format
// really used (three-channel formats become their four-channel twins,
// aliases their canonical format; unmapped formats leave it equal).
MTLPixelFormat PixelFormat(int32_t graphicsFormat, int32_t* actual = nullptr);
int32_t ZeltoGraphicsFormat(MTLPixelFormat format);
int32_t ZeltoTextureFormat(MTLPixelFormat format);
// DepthBufferFormat -> the depth (and stencil-view) pixel format.
MTLPixelFormat DepthPixelFormat(int32_t depthFormat);
MTLPixelFormat StencilPixelFormat(int32_t depthFormat);
bool HasStencil(MTLPixelFormat format);

bool IsColorRenderable(MTLPixelFormat format);
bool SupportsBlending(MTLPixelFormat format);
bool IsASTCFormat(MTLPixelFormat format);
bool IsPVRFormat(MTLPixelFormat format);
bool IsTextureViewCompatible(MTLPixelFormat a, MTLPixelFormat b);
int TextureFormatBlockSize(MTLPixelFormat format);
int PixelFormatElementSize(MTLPixelFormat format);

// (VertexFormat, components 1-4) -> MTLVertexFormat, 0 none.
extern const MTLVertexFormat kMetalVertexFormats[12][4];
MTLVertexFormat GetMetalVertexDeclType(const VertexChannelInfo& channel);
MTLVertexFormat GetMetalVertexDeclType(MTLDataType type);
// Alignment in bytes of a shader data type (the next power of two of its
// size; 256 for an unknown type); `vertexFormat` receives its vertex format,
// `size` its size in bytes (255 for an unknown type).
uint32_t GetMTLDataTypeAlignment(MTLDataType type, MTLVertexFormat* vertexFormat = nullptr, uint32_t* size = nullptr);

// The Metal usage bits of every GraphicsFormat 0-150 (0x1 sample, 0x2 and
// 0x400 as the capability record names them, 0x10 render, 0x20 blend, 0x40
// get pixels, 0x80 set pixels, 0x100 32-bit pixels, 0x200 read pixels,
// 0x800/0x1000/0x2000 multisampling with 2/4/8 samples).
enum { kFormatUsageFlagCount = 151 };
// Fills `flags` for `device` (sample counts, feature set 1) and the
// extended-range capability; the get/set/read-pixel bits come from
// `pixelQueries` when given (the engine's format capability answers).
struct PixelUsageQueries
{
    bool (*getPixel)(int32_t format) = nullptr;
    bool (*setPixel)(int32_t format) = nullptr;
    bool (*pixels32)(int32_t format) = nullptr;
    bool (*readback)(int32_t format) = nullptr;
};
void InitFormatUsageFlags(uint32_t (&flags)[kFormatUsageFlagCount], const mtl::Device& device, bool extendedRange, const PixelUsageQueries& queries);
} // namespace metal
