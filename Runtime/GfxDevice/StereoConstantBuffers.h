#pragma once
// The constant buffers stereo shaders declare, and the keys the device fills
// and binds in their place.
//
// Shaders declare "ZeltoStereoGlobals" (per-eye matrices, camera positions
// and render-target placement), "ZeltoStereoEyeIndex" or
// "ZeltoStereoEyeIndices" (which eye a draw or an instance renders) and
// "ZeltoDrawCallInfo". The device fills the suffixed buffers
// ("_LeftRight", "_Left", "_Right") and binds them under the declared names.
//
// Threads: GetStereoConstantBufferKeys interns the names once, on first use,
// and may be called from any thread afterwards.
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

#include <cstddef>

// The content of "ZeltoStereoGlobals": every entry is a pair, left eye first.
// The byte offsets are part of the shader interface.
struct StereoGlobalsConstantBuffer
{
    Matrix4x4f projection[2];           // in the device's clip convention
    Matrix4x4f view[2];
    Matrix4x4f inverseView[2];
    Matrix4x4f viewProjection[2];
    Matrix4x4f cameraProjection[2];
    Matrix4x4f cameraInvProjection[2];
    Matrix4x4f worldToCamera[2];
    Matrix4x4f cameraToWorld[2];
    Vector4f cameraPosition[2];         // world space, w = 1
    Vector4f scaleOffset[2];            // x scale, y scale, x offset, y offset in the target

    enum : size_t
    {
        kProjectionOffset = 0,
        kViewOffset = 128,
        kInverseViewOffset = 256,
        kViewProjectionOffset = 384,
        kCameraProjectionOffset = 512,
        kCameraInvProjectionOffset = 640,
        kWorldToCameraOffset = 768,
        kCameraToWorldOffset = 896,
        kCameraPositionOffset = 1024,
        kScaleOffsetOffset = 1056,
        kSize = 1088,
        kMatrixStride = 64,
        kVectorStride = 16,
    };
};

static_assert(sizeof(StereoGlobalsConstantBuffer) == StereoGlobalsConstantBuffer::kSize, "the stereo globals are 1088 bytes");
static_assert(offsetof(StereoGlobalsConstantBuffer, view) == StereoGlobalsConstantBuffer::kViewOffset, "view offset");
static_assert(offsetof(StereoGlobalsConstantBuffer, inverseView) == StereoGlobalsConstantBuffer::kInverseViewOffset, "inverse view offset");
static_assert(offsetof(StereoGlobalsConstantBuffer, viewProjection) == StereoGlobalsConstantBuffer::kViewProjectionOffset, "view-projection offset");
static_assert(offsetof(StereoGlobalsConstantBuffer, cameraProjection) == StereoGlobalsConstantBuffer::kCameraProjectionOffset, "camera projection offset");
static_assert(offsetof(StereoGlobalsConstantBuffer, cameraInvProjection) == StereoGlobalsConstantBuffer::kCameraInvProjectionOffset, "inverse camera projection offset");
static_assert(offsetof(StereoGlobalsConstantBuffer, worldToCamera) == StereoGlobalsConstantBuffer::kWorldToCameraOffset, "world-to-camera offset");
static_assert(offsetof(StereoGlobalsConstantBuffer, cameraToWorld) == StereoGlobalsConstantBuffer::kCameraToWorldOffset, "camera-to-world offset");
static_assert(offsetof(StereoGlobalsConstantBuffer, cameraPosition) == StereoGlobalsConstantBuffer::kCameraPositionOffset, "camera position offset");
static_assert(offsetof(StereoGlobalsConstantBuffer, scaleOffset) == StereoGlobalsConstantBuffer::kScaleOffsetOffset, "scale-offset offset");

// The byte sizes shaders must declare.
enum : uint32_t
{
    kStereoGlobalsSize = 1088,
    kStereoEyeIndexSize = 16,
    kStereoEyeIndicesSize = 32,
    kDrawCallInfoSize = 16,
};

// Constant-buffer keys (interned name and byte size) of the stereo buffers.
struct StereoConstantBufferKeys
{
    CbKey globals;                 // "ZeltoStereoGlobals", 1088
    CbKey globalsLeftRight;        // "ZeltoStereoGlobals_LeftRight", 1088
    CbKey eyeIndex;                // "ZeltoStereoEyeIndex", 16
    CbKey eyeIndexLeft;            // "ZeltoEyeIndex_Left", 16
    CbKey eyeIndexRight;           // "ZeltoEyeIndex_Right", 16
    CbKey eyeIndices;              // "ZeltoStereoEyeIndices", 32
    CbKey eyeIndicesLeftRight;     // "ZeltoStereoEyeIndices_LeftRight", 32
    CbKey drawCallInfo;            // "ZeltoDrawCallInfo", 16
};

// The keys, interned in the order above on the first call.
const StereoConstantBufferKeys& GetStereoConstantBufferKeys();

// The name index of a key, as the device's constant-buffer binding takes it.
inline int GetCbKeyName(CbKey key) { return static_cast<int>(GetCbKeyNameIndex(key)); }
