#pragma once
// The device-independent half of single-pass stereo: both eyes of a stereo
// camera rendered in one pass over the scene. Every device owns one
// SinglePassStereoSupportExt. It keeps the per-eye viewports, scissor
// rectangles and matrices and a CPU copy of the per-eye shader constants,
// decides before and after every draw what the platform must change for the
// active eye, and issues each draw once, once per eye, or with a doubled
// instance count, depending on the device's stereo mode:
//   off          one draw (the device's instance-count multiplier applies)
//   double-wide  both eyes side by side in one target: one draw per eye in
//                the eye mask, each with its eye's viewport; the eye drawn
//                first alternates from draw to draw
//   instancing   one draw with twice the instances; the shader picks the
//                eye from the instance (an eye outside the mask collapses)
//   multiview    one draw; the platform renders both views
//
// What touches a graphics API goes through ISinglePassStereoImpl, which a
// platform device supplies; until then the shared DefaultGfxDeviceImpl
// (which does nothing) is used, so a device without stereo runs every hook
// without effect. The state answers queries either way.
//
// Eyes index per-eye storage; the mono eye uses the left eye's slot. Copy 0
// of the constants mirrors the mono buffer ("ZeltoStereoGlobals"), copy 1
// the left-right buffer ("ZeltoStereoGlobals_LeftRight"); the platform gets
// every change as it happens, one matrix or vector at a time, and the copies
// are the source for saves, restores and recomputation.
//
// Threads: one device's instance is used only on the thread that drives that
// device. No locks. Nothing here allocates except SaveStereoConstants.
// Failures: unsupported matrix parameters log an error and change nothing.
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/StereoConstantBuffers.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Rect.h"

#include <cstddef>

class GfxBuffer;
class GfxDevice;
class VertexDeclaration;

// The arguments of one buffer draw, as the device's DrawBuffers takes them.
struct StereoDrawBuffersArgs
{
    GfxBuffer* indexBuffer = nullptr;
    unsigned int indexStride = 0;
    GfxBuffer* const* vertexBuffers = nullptr;
    const unsigned int* vertexStrides = nullptr;
    int vertexStreamCount = 0;
    const DrawBuffersRange* ranges = nullptr;
    int rangeCount = 0;
    VertexDeclaration* vertexDecl = nullptr;
};

// The graphics-API side of single-pass stereo, implemented by a platform
// device. Copy indices are 0 (mono buffer) and 1 (left-right buffer).
class ISinglePassStereoImpl
{
public:
    virtual ~ISinglePassStereoImpl() = default;

    virtual void SetViewportPlatform(const RectInt& rect) = 0;
    virtual void EnableScissorRectsPlatform() = 0;
    virtual void SetScissorRectPlatform(const RectInt& rect) = 0;
    // Binds the constant buffers of the eye about to draw.
    virtual void UpdateActiveConstantBuffersPlatform(MonoOrStereoscopicEye eye, bool secondEye) = 0;
    // Creates the platform buffer of a copy with its first content.
    virtual void InitStereoGlobalsBuffersPlatform(int copy, int nameIndex, size_t size, const StereoGlobalsConstantBuffer& initial) = 0;
    // Replaces the whole content of a copy.
    virtual void SetStereoGlobalsBufferPlatform(int copy, const StereoGlobalsConstantBuffer& content) = 0;
    virtual void SetStereoConstantPlatform(int copy, size_t offset, const Matrix4x4f& value) = 0;
    virtual void SetStereoConstantPlatform(int copy, size_t offset, const Vector4f& value) = 0;
    // Issues the draw with the instance counts multiplied.
    virtual void DrawBufferRangesPlatform(const StereoDrawBuffersArgs& args, int instanceMultiplier) = 0;

    // Whether instances find their eye in "ZeltoStereoEyeIndices" (one
    // buffer holding both eyes) rather than in a per-eye "ZeltoStereoEyeIndex".
    bool UsesEyeIndicesBuffer() const { return m_UsesEyeIndicesBuffer; }

protected:
    explicit ISinglePassStereoImpl(bool usesEyeIndicesBuffer = false) : m_UsesEyeIndicesBuffer(usesEyeIndicesBuffer) {}

private:
    bool m_UsesEyeIndicesBuffer;
};

// The implementation of a device without stereo: every operation does nothing.
class DefaultGfxDeviceImpl : public ISinglePassStereoImpl
{
public:
    void SetViewportPlatform(const RectInt&) override {}
    void EnableScissorRectsPlatform() override {}
    void SetScissorRectPlatform(const RectInt&) override {}
    void UpdateActiveConstantBuffersPlatform(MonoOrStereoscopicEye, bool) override {}
    void InitStereoGlobalsBuffersPlatform(int, int, size_t, const StereoGlobalsConstantBuffer&) override {}
    void SetStereoGlobalsBufferPlatform(int, const StereoGlobalsConstantBuffer&) override {}
    void SetStereoConstantPlatform(int, size_t, const Matrix4x4f&) override {}
    void SetStereoConstantPlatform(int, size_t, const Vector4f&) override {}
    void DrawBufferRangesPlatform(const StereoDrawBuffersArgs&, int) override {}

    // The one instance shared by every device without its own implementation.
    static DefaultGfxDeviceImpl& Shared();
};

// The rendering-extension query a plug-in answers when it renders both eyes
// of a double-wide draw itself.
constexpr int kRenderingExtQueryRendersBothStereoEyes = 8;

class SinglePassStereoSupportExt
{
public:
    SinglePassStereoSupportExt();
    SinglePassStereoSupportExt(const SinglePassStereoSupportExt&) = delete;
    // Copies the constants, viewports, scissor rectangles, per-eye state,
    // saved stack, implementation, device and active eye; the copy-mono and
    // second-instance flags stay. A device that fans work out to worker
    // devices copies its instance into each, then sets the worker's own
    // implementation and device.
    SinglePassStereoSupportExt& operator=(const SinglePassStereoSupportExt& other);

    // ---- set-up ----------------------------------------------------------------------------------
    // Binds the state to its device and repeats every start-up step: the
    // constant-buffer copies are written and created on the platform, the
    // device binds the left-right and eye-index buffers under the declared
    // names, stereo goes off, the active eye becomes mono and the eye mask
    // both. A null implementation keeps the current one.
    void InitSinglePassStereoSupport(ISinglePassStereoImpl* impl, GfxDevice* device);
    // Null restores the shared default implementation.
    void SetImplementation(ISinglePassStereoImpl* impl);
    ISinglePassStereoImpl& GetImplementation() const { return *m_Impl; }
    void SetParentGfxDevice(GfxDevice* device) { m_Device = device; }
    void SetCopyMonoTransformsToStereo(bool copy) { m_CopyMonoTransforms = copy; }
    bool GetCopyMonoTransformsToStereo() const { return m_CopyMonoTransforms; }

    // ---- state ----------------------------------------------------------------------------------
    // The active eye for a new mode (left in a stereo mode, mono when off),
    // with the viewport double-wide rendering needs. The device stores the
    // mode itself after this call.
    void SetSinglePassStereo(SinglePassStereo mode);
    MonoOrStereoscopicEye GetActiveMonoOrStereoscopicEye() const { return m_ActiveEye; }

    // Stores an eye's viewport; unless stateOnly, applies it when the device
    // renders double-wide and the eye is the active one.
    void SetStereoViewport(StereoscopicEye eye, const RectInt& rect, bool stateOnly);
    const RectInt& GetStereoViewport(StereoscopicEye eye) const { return m_Viewports[eye]; }
    // Enables scissoring, stores both rectangles (left, right) and applies
    // the active eye's (the left one while the eye is mono).
    void SetStereoScissorRects(const RectInt rects[2]);
    const RectInt& GetStereoScissorRect(StereoscopicEye eye) const { return m_Scissors[eye]; }

    // The per-eye state of a matrix: projection (also converted to the
    // device's clip convention), view (the view-projection follows), world-
    // to-camera, camera-to-world, camera projection and its inverse. Other
    // parameters log "Trying to set an unsupported stereo matrix.".
    void SetupStereoMatrixParams(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix);
    // The constants of a matrix (copy 0 for the mono eye, else copy 1), sent
    // to the platform one value at a time. A view also sends its inverse and
    // the recomputed view-projection; a camera-to-world also the camera
    // position. Other parameters log "Invalid param to SetStereoMatrix()".
    void SetStereoMatrixCommon(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix);
    // The eye's state matrix: the projection as passed in, view, view-
    // projection, world-to-camera, camera-to-world, camera projection and its
    // inverse. Other parameters log "Trying to get an unsupported stereo
    // matrix." and leave `out` unchanged.
    void GetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, Matrix4x4f& out) const;
    // View-projection = device projection x view in the state; unless
    // stateOnly, also in the eye's constants, sent to the platform.
    void UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye, bool stateOnly);
    // A constant-buffer copy (0 mono, 1 left-right) as the platform has it.
    const StereoGlobalsConstantBuffer& GetStereoGlobalsCache(int copy) const { return m_Buffers[copy == 0 ? 0 : 1]; }

    // Saves the left-right constants and the per-eye state; a restore brings
    // both back and sends the whole buffer to the platform. Saves and
    // restores pair; a restore with nothing saved changes nothing.
    void SaveStereoConstants();
    void RestoreStereoConstants();
    size_t GetSavedStereoConstantsCount() const { return m_Saved.size(); }

    // ---- hooks the platform device calls -----------------------------------------------------------
    // After the device's mono transform changed: the mono constants follow.
    void AfterSetViewMatrix();
    void AfterSetProjectionMatrix();
    void AfterUpdateViewProjectionMatrix();
    // After the device's projection-inverted flag changed: the mono
    // projection follows and, in a stereo mode, both eyes' projections flip
    // vertically.
    void AfterSetInvertProjectionMatrix();
    // Around every draw: hides an eye outside the eye mask of an instanced
    // or multiview draw, sets the active eye's viewport where the platform
    // needs it and binds the active eye's constants.
    void BeforeDrawCallStereo();
    void AfterDrawCallStereo();
    // Switches to the other eye between the two draws of a double-wide draw.
    void BeforeSecondEyeDrawCall();
    // Issues the draw as the stereo mode asks.
    void DrawBuffersStereo(const StereoDrawBuffersArgs& args);

    // Whether an instanced stereo draw doubles its instance count.
    bool GetSecondInstance() const { return m_SecondInstance; }

private:
    struct EyeState
    {
        Matrix4x4f deviceProjection[2];
        Matrix4x4f view[2];
        Matrix4x4f viewProjection[2];
        Matrix4x4f cameraProjection[2];
        Matrix4x4f cameraInvProjection[2];
        Matrix4x4f worldToCamera[2];
        Matrix4x4f cameraToWorld[2];
        Matrix4x4f projection[2];
    };
    struct SavedConstants
    {
        StereoGlobalsConstantBuffer leftRight;
        EyeState state;
    };

    static int EyeSlot(MonoOrStereoscopicEye eye) { return eye == kMonoOrStereoscopicEyeRight ? 1 : 0; }
    static int BufferOf(MonoOrStereoscopicEye eye) { return eye == kMonoOrStereoscopicEyeMono ? 0 : 1; }
    void ConvertToDeviceProjection(Matrix4x4f& matrix, const GfxDevice* converter) const;
    void SendMatrix(int copy, size_t offset, const Matrix4x4f& value) { m_Impl->SetStereoConstantPlatform(copy, offset, value); }
    // Whether the draw must hide one eye (instancing or multiview with an eye
    // mask other than both), and which.
    bool HidesAnEye(StereoscopicEye& hidden) const;
    void Draw(const StereoDrawBuffersArgs& args, int multiplier) { m_Impl->DrawBufferRangesPlatform(args, multiplier); }

    StereoGlobalsConstantBuffer m_Buffers[2];
    dynamic_array<SavedConstants> m_Saved;
    RectInt m_Viewports[2];
    RectInt m_Scissors[2];
    EyeState m_State;
    MonoOrStereoscopicEye m_ActiveEye;
    ISinglePassStereoImpl* m_Impl;
    GfxDevice* m_Device;
    bool m_CopyMonoTransforms;
    bool m_SecondInstance;
};
