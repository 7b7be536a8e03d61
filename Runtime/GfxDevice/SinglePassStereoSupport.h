#pragma once
// The device-independent half of single-pass stereo: per-eye viewports,
// scissor rectangles and matrices, and the active eye. Every device owns one.
// This product renders mono, so nothing here reaches a graphics API; the
// device keeps the per-eye state so that stereo queries answer consistently.
// Used on the owning device's thread only.
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/ValueTypes/Rect.h"

class GfxDevice;

class SinglePassStereoSupportExt
{
public:
    SinglePassStereoSupportExt();

    // Binds the state to its device; the stereo mode goes back to off and the
    // active eye to mono.
    void InitSinglePassStereoSupport(GfxDevice* device);
    void SetCopyMonoTransformsToStereo(bool copy) { m_CopyMonoTransforms = copy; }
    bool GetCopyMonoTransformsToStereo() const { return m_CopyMonoTransforms; }

    // Updates the active eye for a new mode (left in a stereo mode, mono when off).
    void SetSinglePassStereo(SinglePassStereo mode);
    MonoOrStereoscopicEye GetActiveMonoOrStereoscopicEye() const { return m_ActiveEye; }

    void SetStereoViewport(StereoscopicEye eye, const RectInt& rect) { m_Viewports[eye] = rect; }
    const RectInt& GetStereoViewport(StereoscopicEye eye) const { return m_Viewports[eye]; }
    void SetStereoScissorRects(const RectInt rects[2]) { m_Scissors[0] = rects[0]; m_Scissors[1] = rects[1]; }
    const RectInt& GetStereoScissorRect(StereoscopicEye eye) const { return m_Scissors[eye]; }

    // Stores one of the per-eye matrices (projection, view, world-to-camera,
    // camera-to-world, camera projection and its inverse); a view also
    // refreshes the eye's view-projection. Any other parameter logs
    // "Trying to set an unsupported stereo matrix." and stores nothing.
    void SetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix);
    // The eye's matrix; all zero for parameters it does not keep.
    void GetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, Matrix4x4f& out) const;
    void UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye);

    void SaveStereoConstants();
    // Restores the last saved state; nothing when none was saved.
    void RestoreStereoConstants();

private:
    struct EyeMatrices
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
    static int EyeSlot(MonoOrStereoscopicEye eye) { return eye == kMonoOrStereoscopicEyeRight ? 1 : 0; }

    EyeMatrices m_Matrices;
    dynamic_array<EyeMatrices> m_Saved;
    RectInt m_Viewports[2];
    RectInt m_Scissors[2];
    MonoOrStereoscopicEye m_ActiveEye;
    GfxDevice* m_Device;
    bool m_CopyMonoTransforms;
};
