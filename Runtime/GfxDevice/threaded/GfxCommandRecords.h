/*
 * Lays out the fixed part of commands as plain structs, which the writer fills and copies into the
 * stream with PutRecord and the reading side must fetch as the same type. PutRecord takes the
 * start alignment from the struct: 8 when it holds a pointer or a 64-bit value, otherwise 4.
 * Pointers travel as bare addresses, so both sides must share one address space and the objects
 * must live until the command has been played. Arrays of variable length stay outside the record,
 * which holds the count, size or flag that tells the reader what follows.
 */
#pragma once
// The fixed records some commands carry after their id, in the field order
// the stream format fixes; `pad` fields are never read. Writer and player
// copy them whole, so their sizes are part of the format (checked below).
#include "Runtime/GfxDevice/DynamicVBOBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Jobs/Jobs.h"

#include <cstdint>

// The records hold only pointers to these types, or to functions that take them, so no definition
// is needed here.
struct RenderSurfaceBase;
class GfxBuffer;
class VertexDeclaration;
class ImageReference;
struct SharedGeometryJobData;
struct GeometryJobData;

struct GfxCmdClear
{
    uint32_t flags;
    float color[4];
    float depth;
    uint32_t stencil;
};

struct GfxCmdSurfaceFormat  // create colour / depth platform surface
{
    uint32_t format;
    // Fills the gap before the 8-aligned pointer. As a named field it needs its own 0 in the
    // writer's brace lists.
    uint32_t pad;
    RenderSurfaceBase* surface;
};

struct GfxCmdStencilView
{
    uint32_t texture;
    uint32_t pad;
    RenderSurfaceBase* surface;
    // The fields end at byte 20, and the pointer's alignment pads the struct to the 24 bytes
    // checked below.
    uint32_t format;
};

struct GfxCmdTextureSurface
{
    uint32_t texture;
    uint32_t pad;
    RenderSurfaceBase* surface;
};

struct GfxCmdSurfacePair
{
    RenderSurfaceBase* source;
    RenderSurfaceBase* destination;
};

struct GfxCmdSurfaceFlags
{
    RenderSurfaceBase* surface;
    uint32_t flags;
};

struct GfxCmdRegisterNativeTexture
{
    uint32_t texture;
    uint32_t pad;
    uint64_t nativeTexture;
    uint32_t dimension;
};

struct GfxCmdUploadTexture2D
{
    uint32_t texture;
    uint32_t dimension;
    // Kept as the caller gave it, even when negative; the writer then sends a data block of 0
    // bytes.
    int32_t dataSize;
    int32_t width;
    int32_t height;
    uint32_t format;
    int32_t mipCount;
    uint32_t uploadFlags;
    uint32_t usageMode;
};

struct GfxCmdUploadTextureSubData2D
{
    uint32_t texture;
    int32_t dataSize;
    int32_t mipLevel;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint32_t format;
    uint32_t uploadFlags;
};

struct GfxCmdUploadTextureCube
{
    uint32_t texture;
    int32_t dataSize;
    int32_t faceDataSize;
    int32_t size;
    uint32_t format;
    int32_t mipCount;
    uint32_t uploadFlags;
};

struct GfxCmdUploadTexture3D
{
    uint32_t texture;
    int32_t dataSize;
    int32_t width;
    int32_t height;
    int32_t depth;
    uint32_t format;
    int32_t mipCount;
    uint32_t uploadFlags;
};

struct GfxCmdUploadTexture2DArray
{
    uint32_t texture;
    uint32_t pad;
    // Bytes of one array element. The data block holds elementSize * elementCount bytes; that
    // total is not stored, so the reader must compute it too.
    uint64_t elementSize;
    int32_t width;
    int32_t height;
    int32_t elementCount;
    uint32_t format;
    int32_t mipCount;
    uint32_t uploadFlags;
};

struct GfxCmdUploadTextureCubeArray
{
    uint32_t texture;
    uint32_t pad;
    // Bytes of one face. The block holds faceDataSize * elementCount * 6 bytes.
    uint64_t faceDataSize;
    int32_t width;
    int32_t elementCount;
    uint32_t format;
    int32_t mipCount;
    uint32_t uploadFlags;
};

struct GfxCmdCopyTextureElements
{
    uint32_t source;
    int32_t sourceElement, sourceMip, sourceMipCount;
    uint32_t destination;
    int32_t destinationElement, destinationMip, destinationMipCount;
};

struct GfxCmdCopyTextureRegion
{
    uint32_t source;
    // In order: element, mip, mip count, x, y, z, width, height, depth. The destination has only
    // the first six, because the region's size is given once.
    int32_t sourceArgs[9];
    uint32_t destination;
    int32_t destinationArgs[6];
};

struct GfxCmdPresentFrame
{
    uint8_t signalPresent;  // 1 when no earlier present was still pending
    uint8_t pad[3];
    uint32_t channelMask;   // 0xFFFFFFFF: present without a mask
    uint32_t presentCount;
};

struct GfxCmdCaptureScreenshot
{
    int32_t left, bottom, width, height;
    uint8_t* pixels;
    // Address to which the player writes the outcome; the caller keeps it valid until then.
    uint8_t* result;
};

struct GfxCmdBlitTexture
{
    TextureID source;
    uint8_t* result;
};

struct GfxCmdReadbackImage
{
    ImageReference* image;
    int32_t left, bottom, width, height, destX, destY;
    uint8_t* result;
};

struct GfxCmdGrabIntoRenderTexture
{
    RenderSurfaceBase* color;
    RenderSurfaceBase* depth;
    int32_t x, y, width, height;
};

struct GfxCmdUpdateBuffer
{
    GfxBuffer* buffer;
    uint32_t updateFlags;
    // 1 when a data block follows, 0 when the caller passed no data. The block's byte count is not
    // in the record.
    uint32_t hasData;
};

struct GfxCmdEndBufferWrite
{
    GfxBuffer* buffer;
    uint64_t offset;
    uint64_t size;
};

struct GfxCmdUpdateBufferRanges
{
    GfxBuffer* buffer;
    uint32_t updateFlags;
    // Not negative, as the writer clamps it. Above 0, bit 0 of updateFlags tells whether a pointer
    // to the ranges or a packed block follows.
    int32_t rangeCount;
    uint64_t writeStart;
    uint64_t writeEnd;
};

struct GfxCmdDrawBuffers
{
    GfxBuffer* indexBuffer;
    uint8_t indexStride;
    // 1 when vertexBufferCount strides follow the buffer pointers, 0 when the caller gave no
    // strides.
    uint8_t hasStrides;
    uint16_t vertexBufferCount;
    int32_t rangeCount;
    VertexDeclaration* vertexDecl;
};

struct GfxCmdDrawBuffersIndirect
{
    GfxBuffer* indexBuffer;
    uint8_t indexStride;
    uint8_t hasStrides;
    uint16_t vertexBufferCount;
    uint32_t pad;
    VertexDeclaration* vertexDecl;
    uint32_t topology;
    uint32_t argsBuffer;
    uint32_t argsOffset;
};

struct GfxCmdConstantBuffer
{
    uint64_t key;
    // 0 when the caller passed no data; no block follows then.
    uint64_t size;
};

struct GfxCmdStereoConstantBuffers
{
    int32_t leftName;
    int32_t rightName;
    int32_t declaredName;
    uint32_t pad;
    uint64_t size;
};

struct GfxCmdAcquireSharedChunk
{
    uint32_t target;
    uint32_t pad;
    uint64_t count;
    uint32_t stride;
};

struct GfxCmdBeginDynamicBatching
{
    uint32_t channels;
    uint32_t availableChannels;
    uint32_t stride;
    uint32_t pad;
    VertexDeclaration* vertexDecl;
    uint64_t maxVertices;
    uint64_t maxIndices;
    uint32_t topology;
};

struct GfxCmdDynamicBatchMesh
{
    float matrix[16];
    const uint8_t* vertices;
    uint32_t firstVertex;
    uint32_t vertexCount;
    const uint16_t* indices;
    uint32_t indexCount;
    // Two 32-bit words start at offset 92. One 64-bit field would move to 96 and push `flags` and
    // `extra` on by 4, yet the struct would still be 112 bytes and pass the size check.
    uint32_t params[2];  // GfxTransformVerticesParams, 4-aligned
    uint32_t flags;
    uint32_t extra;
};

struct GfxCmdSkinOnGPU
{
    // When positive, this many GfxBuffer pointers follow the record.
    int32_t sourceCount;
    uint32_t pad;
    void* pose;
    GfxBuffer* destination;
    int32_t vertexCount;
    int32_t bonesPerVertex;
    VertexDeclaration* vertexDecl;
    uint32_t channels;
};

// Shared-geometry draw; the ranges follow (32 bytes each, 4-aligned).
struct GfxCmdDrawSharedGeometryJobs
{
    // A handle takes 32 bytes: two of them plus 32 bytes of other fields give the 96 checked
    // below.
    DynamicVBOBuffer vertexBuffer;
    DynamicVBOBuffer indexBuffer;
    uint32_t vertexStride;
    uint32_t indexStride;
    uint32_t fence;
    uint32_t pad;
    uint64_t rangeCount;
    VertexDeclaration* vertexDecl;
};

// Single-buffer geometry jobs; the 48-byte instructions follow (8-aligned).
struct GfxCmdScheduleGeometryJobs
{
    void (*jobFunc)(GeometryJobData*);
    uint32_t count;
};

// A group of shared geometry jobs. An absent chunk is written as an empty
// handle (no buffer and no target), which no acquired chunk ever is.
struct GfxCmdScheduleSharedGeometryJobs
{
    uint32_t fence;
    uint32_t pad;
    void (*jobFunc)(SharedGeometryJobData*, unsigned int);
    void (*releaseFunc)(SharedGeometryJobData*);
    void (*dependencyFunc)(const JobFence&);
    SharedGeometryJobData* data;
    uint32_t jobCount;
    uint32_t pad2;
    DynamicVBOBuffer vertexBuffer;
    DynamicVBOBuffer indexBuffer;
};

// These sizes need 8-byte pointers: GfxCmdSurfaceFormat is 4 + 4 + 8 = 16. They check totals and
// not offsets, so swapping two fields of equal size would compile and still change the format.
static_assert(sizeof(GfxCmdClear) == 28, "");
static_assert(sizeof(GfxCmdSurfaceFormat) == 16, "");
static_assert(sizeof(GfxCmdStencilView) == 24, "");
static_assert(sizeof(GfxCmdRegisterNativeTexture) == 24, "");
static_assert(sizeof(GfxCmdUploadTexture2D) == 36, "");
static_assert(sizeof(GfxCmdUploadTextureSubData2D) == 36, "");
static_assert(sizeof(GfxCmdUploadTextureCube) == 28, "");
static_assert(sizeof(GfxCmdUploadTexture3D) == 32, "");
static_assert(sizeof(GfxCmdUploadTexture2DArray) == 40, "");
static_assert(sizeof(GfxCmdCopyTextureElements) == 32, "");
static_assert(sizeof(GfxCmdCopyTextureRegion) == 68, "");
static_assert(sizeof(GfxCmdPresentFrame) == 12, "");
static_assert(sizeof(GfxCmdCaptureScreenshot) == 32, "");
static_assert(sizeof(GfxCmdBlitTexture) == 16, "");
static_assert(sizeof(GfxCmdReadbackImage) == 40, "");
static_assert(sizeof(GfxCmdGrabIntoRenderTexture) == 32, "");
static_assert(sizeof(GfxCmdUpdateBufferRanges) == 32, "");
static_assert(sizeof(GfxCmdDrawBuffers) == 24, "");
static_assert(sizeof(GfxCmdStereoConstantBuffers) == 24, "");
static_assert(sizeof(GfxCmdDynamicBatchMesh) == 112, "");
static_assert(sizeof(GfxCmdDrawSharedGeometryJobs) == 96, "");
static_assert(sizeof(GfxCmdScheduleGeometryJobs) == 16, "");
static_assert(sizeof(GfxCmdScheduleSharedGeometryJobs) == 112, "");
