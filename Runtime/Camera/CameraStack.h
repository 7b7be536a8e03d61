#pragma once
// Camera stacks: consecutive cameras (in the render manager's depth order)
// that draw into the same target with the same viewport. They render one
// after the other into one shared target and share one intermediate
// texture when any of them needs one (image filters, HDR, multisampling
// with a deferred path, dynamic resolution, or a forced intermediate).
//
// FindCameraStacks splits a camera list into stacks. A
// CameraStackRenderingState is the state of the stack being rendered: where
// its cameras draw (the target type), the intermediate texture (taken from
// the temporary pool on the first GetTargetTexture and shared by all the
// stack's cameras) and the built-in temporary textures it lends the render
// loops. The render manager makes one state per stack and names it as the
// current state while the stack renders; AutoScopedCameraStackRenderingState
// does the same for a one-camera render outside the lists.
//
// Target types: 0 an intermediate texture of the stack; 1 the stack's own
// target (target texture or explicit buffers); 2 the back buffer; 3-5 the
// XR kinds (per-eye intermediates, the device's eye texture, an eye-texture
// array). This build has no XR device: no camera is stereo, so 3-5 never
// arise from FindCameraStacks.
//
// Ownership: a state owns the pool textures it took and gives them back in
// ReleaseResources (also run by its destructor). Stacks hold cameras by
// PPtr; a camera destroyed meanwhile resolves to null and is skipped.
//
// Threads: main thread only.
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Rect.h"

#include <cstdint>

class Camera;
class RenderTexture;
struct RenderTextureDesc;

enum CameraTargetType : int32_t
{
    kCameraTargetIntermediate = 0,
    kCameraTargetOwn = 1,
    kCameraTargetBackBuffer = 2,
    kCameraTargetStereoIntermediate = 3,
    kCameraTargetStereoEyeTexture = 4,
    kCameraTargetStereoEyeArray = 5,
};

// What a camera draws into; two cameras belong to one stack when these are
// equal (viewport, target texture, all colour surfaces, depth surface,
// stereo flag and the reserved word; not the colour count nor the
// single-pass mode).
struct CameraTargetsAndRect
{
    Rectf viewport = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    RenderTexture* targetTexture = nullptr;
    RenderSurfaceHandle colorSurfaces[8];
    RenderSurfaceHandle depthSurface;
    int32_t reserved = 0;
    // Colour surfaces that are set and are not the back buffer.
    int32_t colorTargetCount = 0;
    bool stereo = false;
    int32_t singlePassMode = 0;

    bool operator==(const CameraTargetsAndRect& other) const;
    bool operator!=(const CameraTargetsAndRect& other) const { return !(*this == other); }
};

struct CameraStack
{
    dynamic_array<PPtr<Camera> > cameras{kMemCamera};
    // The last camera's targets.
    CameraTargetsAndRect targets;
    bool intermediateRequested = false;
    bool filterCountPositive = false;
    bool hdr = false;
    bool deferred = false;
    bool msaa = false;
    bool dynamicResolution = false;
    bool commandBuffers = false;
};

typedef dynamic_array<CameraStack> CameraStacks;

void GetTargetsFromCamera(const Camera& camera, CameraTargetsAndRect& out);
// Splits the depth-sorted list (instance IDs) into stacks: runs of
// consecutive enabled cameras with equal targets. Cameras that do not
// resolve or are disabled are left out and split nothing.
void FindCameraStacks(const dynamic_array<int32_t>& cameras, CameraStacks& stacks);
// 1 without multisampled render textures; else the quality level's
// anti-aliasing clamped to [1, 8].
int CalculateDesiredAntiAliasingForStack();
// The colour format of a stack's intermediate (see the source for the rules).
GraphicsFormat GetColorGraphicsFormat(bool hdr, bool deferred, bool skipFallbacks);

class CameraStackRenderingState
{
public:
    enum { kBuiltinTextureCount = 20 };

    CameraStackRenderingState() = default;
    // Returns everything to the pool.
    ~CameraStackRenderingState();
    CameraStackRenderingState(const CameraStackRenderingState&) = delete;
    CameraStackRenderingState& operator=(const CameraStackRenderingState&) = delete;

    void BeginRenderingStack(const CameraStack& stack, bool firstStack);
    // A one-camera stack (stand-alone renders); the camera's current target
    // becomes GetTargetTexture.
    void BeginRenderingOneCamera(Camera& camera);
    // Target type of a camera list: the stack's flags and the first
    // camera's targets (see the source for the table).
    int CalculateCameraTargetType(const dynamic_array<PPtr<Camera> >& cameras) const;
    int CalculateStereoCameraTargetType(const dynamic_array<PPtr<Camera> >& cameras) const;

    // Where the stack's cameras draw: the intermediate (allocated on the
    // first call), the targets' texture, or null for the back buffer.
    RenderTexture* GetTargetTexture();
    void UpdateCameraTargetTexture(RenderTexture* texture) { m_Targets.targetTexture = texture; }
    // The texture the current camera's image filters render into.
    RenderTexture* GetImageEffectTexture(bool flag);
    RenderTexture* GetStereoImageEffectTexture(bool flag);
    RenderTexture* GetAfterFinalCameraTarget();
    // The intermediate's description (size -1: the camera's size).
    RenderTextureDesc GetCameraStackTempTextureDesc() const;
    bool IsRenderingToScalableBuffer() const;
    // A render loop's built-in texture of `type` (1: the active render
    // texture), taken from the pool on first use; null with the warning
    // "Failed to create temporary builtin render texture ..." when the pool
    // has none.
    RenderTexture* GetOrCreateBuiltinRT(int type, int width, int height, DepthBufferFormat depthFormat, GraphicsFormat colorFormat,
                                        uint32_t flags, int vrUsage, int antiAliasing);
    RenderTexture* GetBuiltinRT(int type) const;
    void EndStereoRendering() {}
    // Returns the built-in textures and the intermediate to the pool.
    void ReleaseResources();

    int GetTargetType() const { return m_TargetType; }
    Camera* GetCurrentCamera() const { return m_CurrentCamera; }
    void SetCurrentCamera(Camera* camera) { m_CurrentCamera = camera; }
    Camera* GetFirstCamera() const { return m_FirstCamera; }
    Camera* GetLastCamera() const { return m_LastCamera; }
    const CameraTargetsAndRect& GetTargets() const { return m_Targets; }
    bool IsFirstStack() const { return m_FirstStack; }
    bool GetHDR() const { return m_HDR; }
    bool GetMSAA() const { return m_MSAA; }
    bool GetDeferred() const { return m_Deferred; }
    bool GetIntermediateRequested() const { return m_IntermediateRequested; }
    // The stack texture when it has been allocated (tests).
    RenderTexture* GetAllocatedStackTexture() const { return m_StackTexture; }

private:
    RenderTexture* m_BuiltinTextures[kBuiltinTextureCount] = {};
    RenderTexture* m_StackTexture = nullptr;
    int32_t m_TargetType = kCameraTargetBackBuffer;
    Camera* m_CurrentCamera = nullptr;
    Camera* m_FirstCamera = nullptr;
    Camera* m_LastCamera = nullptr;
    Camera* m_LastLeftEyeCamera = nullptr;
    Camera* m_LastRightEyeCamera = nullptr;
    CameraTargetsAndRect m_Targets;
    int32_t m_EyeIndex = 0;
    bool m_IntermediateRequested = false;
    bool m_FilterCountPositive = false;
    bool m_HDR = false;
    bool m_Deferred = false;
    bool m_MSAA = false;
    bool m_DynamicResolution = false;
    bool m_FirstStack = false;
    bool m_CommandBuffers = false;
};

// A one-camera stack for a render outside the camera lists: makes the
// camera and a fresh state current; the destructor releases the state and
// restores the previous current camera and state.
class AutoScopedCameraStackRenderingState
{
public:
    explicit AutoScopedCameraStackRenderingState(Camera& camera);
    ~AutoScopedCameraStackRenderingState();
    AutoScopedCameraStackRenderingState(const AutoScopedCameraStackRenderingState&) = delete;
    AutoScopedCameraStackRenderingState& operator=(const AutoScopedCameraStackRenderingState&) = delete;

    CameraStackRenderingState& GetState() { return m_State; }

private:
    CameraStackRenderingState m_State;
    Camera* m_PreviousCamera;
    CameraStackRenderingState* m_PreviousState;
};
