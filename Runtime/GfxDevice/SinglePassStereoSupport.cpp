/*
 * Keeps two parallel sets of per-eye matrices, a plain state that answers queries and a CPU copy
 * of the shader constants, and turns changes to them into platform calls through m_Impl. Set-up
 * binds the device and creates both constant buffers; from then on matrix setters and mono hooks
 * write a copy first and send the same value straight after. View-projections are products of
 * stored matrices and are recomputed when the view is set, so a projection has to be set before
 * its view. The draw code reads mode and eye mask from the device on each call, while the active
 * eye lives here and carries over between draws.
 */
#include "Runtime/GfxDevice/SinglePassStereoSupport.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/PluginInterface/RenderingPlugins.h"

#include <cstdint>
#include <cstring>

namespace
{
    typedef StereoGlobalsConstantBuffer Cb;

    // Both eyes' versions of a matrix lie next to each other in the constant buffer: slot 0 gives
    // base itself, slot 1 gives base + kMatrixStride.
    size_t MatrixOffset(size_t base, int slot) { return base + Cb::kMatrixStride * size_t(slot); }

    // The product is built in a local and returned by value, so a caller may assign it over one of
    // the operands.
    Matrix4x4f Multiply(const Matrix4x4f& a, const Matrix4x4f& b)
    {
        Matrix4x4f r;
        MultiplyMatrices4x4(a.GetPtr(), b.GetPtr(), r.GetPtr());
        return r;
    }

    // Everything but the right eye maps to the left bit, the mono eye included, which matches
    // EyeSlot putting mono in slot 0.
    int EyeBit(MonoOrStereoscopicEye eye) { return eye == kMonoOrStereoscopicEyeRight ? kTargetEyeMaskRight : kTargetEyeMaskLeft; }
}

// The function-local static is built on the first call and lives until program exit, so the
// pointers to it kept in m_Impl stay valid for objects created during static initialisation too.
DefaultGfxDeviceImpl& DefaultGfxDeviceImpl::Shared()
{
    static DefaultGfxDeviceImpl s_Shared;
    return s_Shared;
}

// m_Impl points at the shared do-nothing implementation from the start and the setters here never
// store null in it, which is why the calls through it go unchecked. m_Device does start null, and
// the methods that can run before set-up test it.
SinglePassStereoSupportExt::SinglePassStereoSupportExt()
    : m_Saved(kMemGfxDevice)
    , m_ActiveEye(kMonoOrStereoscopicEyeLeft)
    , m_Impl(&DefaultGfxDeviceImpl::Shared())
    , m_Device(nullptr)
    , m_CopyMonoTransforms(false)
    , m_SecondInstance(true)
{
    // Matrices start as all zeros, not identity, so GetStereoMatrix returns a zero matrix for an
    // eye whose matrix has not been set yet.
    std::memset(static_cast<void*>(m_Buffers), 0, sizeof(m_Buffers));
    std::memset(static_cast<void*>(&m_State), 0, sizeof(m_State));
    m_Viewports[0] = m_Viewports[1] = RectInt(0, 0, 0, 0);
    m_Scissors[0] = m_Scissors[1] = RectInt(0, 0, 0, 0);
}

// Copies CPU-side data only: nothing is sent to the platform, and the implementation and device
// pointers are shared with the source, not owned. Until the target gets its own pair, its calls
// reach the source's platform.
SinglePassStereoSupportExt& SinglePassStereoSupportExt::operator=(const SinglePassStereoSupportExt& other)
{
    // Without this test a self-assignment would empty the saved stack below before reading from
    // it.
    if (this == &other)
        return *this;
    m_Buffers[0] = other.m_Buffers[0];
    m_Buffers[1] = other.m_Buffers[1];
    // The old storage is released and the exact size reserved first, so the loop appends without
    // growing the array step by step.
    m_Saved.clear_dealloc();
    m_Saved.reserve(other.m_Saved.size());
    for (const SavedConstants& saved : other.m_Saved)
        m_Saved.push_back(saved);
    m_Viewports[0] = other.m_Viewports[0];
    m_Viewports[1] = other.m_Viewports[1];
    m_Scissors[0] = other.m_Scissors[0];
    m_Scissors[1] = other.m_Scissors[1];
    m_State = other.m_State;
    m_Impl = other.m_Impl;
    m_Device = other.m_Device;
    m_ActiveEye = other.m_ActiveEye;
    return *this;
}

// ---- set-up -----------------------------------------------------------------------------------------

void SinglePassStereoSupportExt::SetImplementation(ISinglePassStereoImpl* impl)
{
    m_Impl = impl != nullptr ? impl : &DefaultGfxDeviceImpl::Shared();
}

// May run again on a live object: matrices already in the two copies are kept and become the first
// content of the newly created buffers. With a null device the buffers are still created, but
// nothing is bound or uploaded.
void SinglePassStereoSupportExt::InitSinglePassStereoSupport(ISinglePassStereoImpl* impl, GfxDevice* device)
{
    if (impl != nullptr)
        m_Impl = impl;
    m_Device = device;

    const StereoConstantBufferKeys& keys = GetStereoConstantBufferKeys();
    // Copy 0 covers the whole target for both eyes; copy 1 puts the eyes
    // side by side.
    m_Buffers[0].scaleOffset[0] = m_Buffers[0].scaleOffset[1] = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    // The scale and offset must be in the copy before this call, because the copy is passed as the
    // buffer's initial content and no later step here sends them.
    m_Impl->InitStereoGlobalsBuffersPlatform(0, GetCbKeyName(keys.globals), GetCbKeySize(keys.globals), m_Buffers[0]);
    // Scale sits in the first two components and offset in the last two. A horizontal position of
    // 0.5 becomes 0.5 * 0.5 + 0 = 0.25 for the left eye and 0.5 * 0.5 + 0.5 = 0.75 for the right,
    // the middle of each half.
    m_Buffers[1].scaleOffset[0] = Vector4f(0.5f, 1.0f, 0.0f, 0.0f);
    m_Buffers[1].scaleOffset[1] = Vector4f(0.5f, 1.0f, 0.5f, 0.0f);
    m_Impl->InitStereoGlobalsBuffersPlatform(1, GetCbKeyName(keys.globalsLeftRight), GetCbKeySize(keys.globalsLeftRight), m_Buffers[1]);

    if (m_Device != nullptr)
    {
        // The arguments are the left, right and mono names. The left-right buffer is passed for
        // both eyes because it holds both sets of matrices.
        m_Device->SetStereoConstantBuffers(GetCbKeyName(keys.globalsLeftRight), GetCbKeyName(keys.globalsLeftRight), GetCbKeyName(keys.globals), kStereoGlobalsSize);
        if (m_Impl->UsesEyeIndicesBuffer())
        {
            // The mono version is zero throughout, so an instance looking up either entry gets eye
            // 0. The left-right version holds four floats of 0 for the left eye, then four of 1
            // for the right.
            const uint8_t zero[kStereoEyeIndicesSize] = {};
            const float leftRight[8] = { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f };
            m_Device->UpdateConstantBuffer(keys.eyeIndices, zero, sizeof(zero));
            m_Device->UpdateConstantBuffer(keys.eyeIndicesLeftRight, leftRight, sizeof(leftRight));
            m_Device->SetStereoConstantBuffers(GetCbKeyName(keys.eyeIndicesLeftRight), GetCbKeyName(keys.eyeIndicesLeftRight), GetCbKeyName(keys.eyeIndices),
                                               kStereoEyeIndicesSize);
        }
        else
        {
            // That renderer binds the per-eye buffers without filling them first.
            if (m_Device->GetRenderer() != kGfxRendererVulkan)
            {
                // One array serves three uploads: the mono and left buffers get 0 in the first
                // element, and only then is it changed to 1 for the right buffer. The other three
                // elements stay 0.
                int32_t index[4] = {};
                m_Device->UpdateConstantBuffer(keys.eyeIndex, index, sizeof(index));
                m_Device->UpdateConstantBuffer(keys.eyeIndexLeft, index, sizeof(index));
                index[0] = 1;
                m_Device->UpdateConstantBuffer(keys.eyeIndexRight, index, sizeof(index));
            }
            m_Device->SetStereoConstantBuffers(GetCbKeyName(keys.eyeIndexLeft), GetCbKeyName(keys.eyeIndexRight), GetCbKeyName(keys.eyeIndex), kStereoEyeIndexSize);
        }
        m_Device->SetSinglePassStereo(kSinglePassStereoNone);
    }
    m_ActiveEye = kMonoOrStereoscopicEyeMono;
    if (m_Device != nullptr)
        m_Device->SetSinglePassStereoEyeMask(kTargetEyeMaskBoth);
}

// ---- state ----------------------------------------------------------------------------------------

void SinglePassStereoSupportExt::SetSinglePassStereo(SinglePassStereo mode)
{
    // Runs while the device still reports its previous mode. That is what lets the else branch
    // detect that double-wide is being left; if the device stored the new mode first, the viewport
    // would stay on one eye's half.
    if (mode != kSinglePassStereoNone)
    {
        m_ActiveEye = kMonoOrStereoscopicEyeLeft;
        if (mode == kSinglePassStereoSideBySide)
            m_Impl->SetViewportPlatform(m_Viewports[kStereoscopicEyeLeft]);
    }
    else
    {
        m_ActiveEye = kMonoOrStereoscopicEyeMono;
        // Leaving double-wide: back to the whole mono viewport.
        if (m_Device != nullptr && m_Device->GetSinglePassStereo() == kSinglePassStereoSideBySide)
            m_Impl->SetViewportPlatform(m_Device->GetPlatformAdjustedViewport());
    }
}

// The rectangle is stored in every case. One for the inactive eye reaches the platform later, when
// the draw code switches to that eye.
void SinglePassStereoSupportExt::SetStereoViewport(StereoscopicEye eye, const RectInt& rect, bool stateOnly)
{
    const int slot = eye == kStereoscopicEyeRight ? 1 : 0;
    m_Viewports[slot] = rect;
    if (stateOnly || m_Device == nullptr)
        return;
    // The comparison crosses two enums and relies on left and right having the same numeric values
    // in both.
    if (m_Device->GetSinglePassStereo() == kSinglePassStereoSideBySide && int(m_ActiveEye) == int(eye))
        m_Impl->SetViewportPlatform(rect);
}

void SinglePassStereoSupportExt::SetStereoScissorRects(const RectInt rects[2])
{
    // Scissoring is enabled before the rectangle is set. The inactive eye's rectangle is only
    // stored here and is applied when drawing moves to that eye.
    m_Impl->EnableScissorRectsPlatform();
    m_Scissors[0] = rects[0];
    m_Scissors[1] = rects[1];
    m_Impl->SetScissorRectPlatform(m_Scissors[EyeSlot(m_ActiveEye)]);
}

// Converts in place; a null converter leaves the matrix as it was passed in. The converter
// supplies the calculation, but the inversion flag is always taken from m_Device, so a different
// converter does not change which way up the result is.
void SinglePassStereoSupportExt::ConvertToDeviceProjection(Matrix4x4f& matrix, const GfxDevice* converter) const
{
    if (converter == nullptr)
        return;
    const bool inverted = m_Device != nullptr && m_Device->GetInvertProjectionMatrix();
    converter->CalculateDeviceProjectionMatrix(matrix, GetGraphicsCaps().usesMinusOneToOneClipDepth, inverted);
}

// Updates the query state only and sends nothing. Setting a projection does not refresh the
// view-projection, so the view has to be set after it, or the stored product keeps using the old
// projection.
void SinglePassStereoSupportExt::SetupStereoMatrixParams(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix)
{
    const int e = EyeSlot(eye);
    switch (param)
    {
        case kShaderMatProj:
        {
            // Two versions are kept: the untouched one is returned to callers asking for the
            // projection, the converted one feeds the view-projection.
            m_State.projection[e] = matrix;
            m_State.deviceProjection[e] = matrix;
            // The real device knows the clip convention; a threaded client's
            // mirror asks the device behind it.
            const GfxDevice* real = GetRealGfxDevice();
            ConvertToDeviceProjection(m_State.deviceProjection[e], real != nullptr ? real : m_Device);
            break;
        }
        case kShaderMatView:
            m_State.view[e] = matrix;
            // The constants follow in SetStereoMatrixCommon, which sends the
            // view-projection once the view is in place.
            UpdateStereoViewProjectionMatrix(eye, true);
            break;
        case kShaderMatWorldToCamera: m_State.worldToCamera[e] = matrix; break;
        case kShaderMatCameraToWorld: m_State.cameraToWorld[e] = matrix; break;
        case kShaderMatCameraProjection: m_State.cameraProjection[e] = matrix; break;
        case kShaderMatCameraInvProjection: m_State.cameraInvProjection[e] = matrix; break;
        default:
            ErrorString("Trying to set an unsupported stereo matrix.");
            break;
    }
}

// Writes the constants, not the per-eye state, apart from the state's view-projection, which the
// view case recomputes. As with the state, a projection alone leaves the view-projection constant
// unchanged until the view is set.
void SinglePassStereoSupportExt::SetStereoMatrixCommon(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix)
{
    const int b = BufferOf(eye);
    const int e = EyeSlot(eye);
    Cb& cb = m_Buffers[b];
    switch (param)
    {
        case kShaderMatProj:
            cb.projection[e] = matrix;
            ConvertToDeviceProjection(cb.projection[e], m_Device);
            SendMatrix(b, MatrixOffset(Cb::kProjectionOffset, e), cb.projection[e]);
            break;
        case kShaderMatView:
            cb.view[e] = matrix;
            // The inverse is computed here from the view just stored, so the two constants cannot
            // drift apart.
            InvertMatrix4x4_General3D(matrix.GetPtr(), cb.inverseView[e].GetPtr());
            SendMatrix(b, MatrixOffset(Cb::kViewOffset, e), cb.view[e]);
            SendMatrix(b, MatrixOffset(Cb::kInverseViewOffset, e), cb.inverseView[e]);
            // Comes after the view is stored because the product reads cb.view; called earlier, it
            // would combine the new projection with the previous view.
            UpdateStereoViewProjectionMatrix(eye, false);
            break;
        case kShaderMatWorldToCamera:
            cb.worldToCamera[e] = matrix;
            SendMatrix(b, MatrixOffset(Cb::kWorldToCameraOffset, e), matrix);
            break;
        case kShaderMatCameraProjection:
            cb.cameraProjection[e] = matrix;
            SendMatrix(b, MatrixOffset(Cb::kCameraProjectionOffset, e), matrix);
            break;
        case kShaderMatCameraInvProjection:
            cb.cameraInvProjection[e] = matrix;
            SendMatrix(b, MatrixOffset(Cb::kCameraInvProjectionOffset, e), matrix);
            break;
        case kShaderMatCameraToWorld:
            cb.cameraToWorld[e] = matrix;
            SendMatrix(b, MatrixOffset(Cb::kCameraToWorldOffset, e), matrix);
            // Elements 12 to 14 are the translation column of the column-major matrix. A camera
            // moved to (3, 2, -5) therefore yields the position (3, 2, -5, 1).
            cb.cameraPosition[e] = Vector4f(matrix.m_Data[12], matrix.m_Data[13], matrix.m_Data[14], 1.0f);
            m_Impl->SetStereoConstantPlatform(b, Cb::kCameraPositionOffset + Cb::kVectorStride * size_t(e), cb.cameraPosition[e]);
            break;
        default:
            ErrorString("Invalid param to SetStereoMatrix()");
            break;
    }
}

// The projection comes back as it was set, but the view-projection was built from the
// device-converted one. Multiplying the returned projection by the returned view need not give the
// returned view-projection.
void SinglePassStereoSupportExt::GetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, Matrix4x4f& out) const
{
    const int e = EyeSlot(eye);
    switch (param)
    {
        case kShaderMatProj: out = m_State.projection[e]; break;
        case kShaderMatView: out = m_State.view[e]; break;
        case kShaderMatViewProj: out = m_State.viewProjection[e]; break;
        case kShaderMatWorldToCamera: out = m_State.worldToCamera[e]; break;
        case kShaderMatCameraToWorld: out = m_State.cameraToWorld[e]; break;
        case kShaderMatCameraProjection: out = m_State.cameraProjection[e]; break;
        case kShaderMatCameraInvProjection: out = m_State.cameraInvProjection[e]; break;
        default:
            ErrorString("Trying to get an unsupported stereo matrix.");
            break;
    }
}

// The state and the constants each get a product of their own matrices, so one set may be updated
// ahead of the other without mixing them.
void SinglePassStereoSupportExt::UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye, bool stateOnly)
{
    const int e = EyeSlot(eye);
    m_State.viewProjection[e] = Multiply(m_State.deviceProjection[e], m_State.view[e]);
    if (stateOnly)
        return;
    const int b = BufferOf(eye);
    Cb& cb = m_Buffers[b];
    cb.viewProjection[e] = Multiply(cb.projection[e], cb.view[e]);
    SendMatrix(b, MatrixOffset(Cb::kViewProjectionOffset, e), cb.viewProjection[e]);
}

// Pushes full copies by value, so later changes do not touch a saved entry. Pairs may nest, the
// last save being restored first. The mono copy is left out.
void SinglePassStereoSupportExt::SaveStereoConstants()
{
    m_Saved.push_back(SavedConstants{ m_Buffers[1], m_State });
}

void SinglePassStereoSupportExt::RestoreStereoConstants()
{
    if (m_Saved.empty())
        return;
    // The per-eye state comes back with the constants, so queries answer
    // with the matrices shaders see again.
    m_Buffers[1] = m_Saved.back().leftRight;
    m_State = m_Saved.back().state;
    m_Saved.pop_back();
    // One whole-buffer update replaces a send per matrix, and also covers values without a matrix
    // setter, such as the scale and offset.
    m_Impl->SetStereoGlobalsBufferPlatform(1, m_Buffers[1]);
}

// ---- mono hooks -------------------------------------------------------------------------------------

void SinglePassStereoSupportExt::AfterSetViewMatrix()
{
    if (m_Device == nullptr)
        return;
    // The inverse and the view-projection are read from the device's own values, not recomputed,
    // so the stereo mono buffer matches what the device uses. Mono data goes in slot 0, so the
    // offsets need no eye added.
    const BuiltinShaderParamValues& values = m_Device->GetBuiltinParamValues();
    Cb& cb = m_Buffers[0];
    cb.view[0] = values.GetMatrixParam(kShaderMatView);
    cb.inverseView[0] = values.GetMatrixParam(kShaderMatInvView);
    cb.viewProjection[0] = values.GetMatrixParam(kShaderMatViewProj);
    SendMatrix(0, Cb::kViewOffset, cb.view[0]);
    SendMatrix(0, Cb::kInverseViewOffset, cb.inverseView[0]);
    SendMatrix(0, Cb::kViewProjectionOffset, cb.viewProjection[0]);
}

void SinglePassStereoSupportExt::AfterSetProjectionMatrix()
{
    if (m_Device == nullptr)
        return;
    // This matrix is already in the device's convention, so it must not go through
    // ConvertToDeviceProjection, which would convert it a second time.
    m_Buffers[0].projection[0] = m_Device->GetDeviceProjectionMatrix();
    SendMatrix(0, Cb::kProjectionOffset, m_Buffers[0].projection[0]);
}

void SinglePassStereoSupportExt::AfterUpdateViewProjectionMatrix()
{
    if (m_Device == nullptr)
        return;
    m_Buffers[0].viewProjection[0] = m_Device->GetBuiltinParamValues().GetMatrixParam(kShaderMatViewProj);
    SendMatrix(0, Cb::kViewProjectionOffset, m_Buffers[0].viewProjection[0]);
}

void SinglePassStereoSupportExt::AfterSetInvertProjectionMatrix()
{
    if (m_Device == nullptr)
        return;
    // The mono constants are refreshed in every mode. The loop below flips relative to the current
    // sign, so this hook must run exactly once per real change of the flag: a second element of
    // 1.7 in that row becomes -1.7, and an extra call would turn it back.
    AfterSetProjectionMatrix();
    AfterUpdateViewProjectionMatrix();
    if (m_Device->GetSinglePassStereo() == kSinglePassStereoNone)
        return;
    Cb& cb = m_Buffers[1];
    for (int e = 0; e < 2; ++e)
    {
        // The whole second row flips, as the device's own conversion flips
        // it: a per-eye projection with a non-zero (1,0) element (a skewed
        // one) then comes out the same whether it was set before or after
        // the flag changed.
        for (int c = 0; c < 4; ++c)
            cb.projection[e].Get(1, c) = -cb.projection[e].Get(1, c);
        // The flipped projection must be in place before this product is formed. The state then
        // takes its device projection from the constants, so a later state-only update starts from
        // the flipped matrix too.
        cb.viewProjection[e] = Multiply(cb.projection[e], cb.view[e]);
        m_State.deviceProjection[e] = cb.projection[e];
        m_State.viewProjection[e] = Multiply(m_State.deviceProjection[e], m_State.view[e]);
        SendMatrix(1, MatrixOffset(Cb::kProjectionOffset, e), cb.projection[e]);
        SendMatrix(1, MatrixOffset(Cb::kViewProjectionOffset, e), cb.viewProjection[e]);
    }
}

// ---- draw hooks -------------------------------------------------------------------------------------

bool SinglePassStereoSupportExt::HidesAnEye(StereoscopicEye& hidden) const
{
    // The hidden parameter is written only when the result is true; callers must not read it
    // otherwise. Side-by-side mode returns false because DrawBuffersStereo handles the mask there
    // by skipping the eye's draw.
    if (m_Device == nullptr)
        return false;
    const SinglePassStereo mode = m_Device->GetSinglePassStereo();
    const TargetEyeMask mask = m_Device->GetSinglePassStereoEyeMask();
    if (mask == kTargetEyeMaskBoth || (mode != kSinglePassStereoInstancing && mode != kSinglePassStereoMultiview))
        return false;
    hidden = mask == kTargetEyeMaskLeft ? kStereoscopicEyeRight : kStereoscopicEyeLeft;
    return true;
}

void SinglePassStereoSupportExt::BeforeDrawCallStereo()
{
    StereoscopicEye hidden;
    if (HidesAnEye(hidden))
    {
        const TargetEyeMask mask = m_Device->GetSinglePassStereoEyeMask();
        // With only the left eye visible, one instance is enough. With only the right eye visible
        // the count stays 2, since the right eye is the second instance and a single one would
        // draw just the hidden left eye.
        m_SecondInstance = mask != kTargetEyeMaskLeft;
        // A zero projection collapses the hidden eye's geometry; copy 1 keeps
        // the real matrices for AfterDrawCallStereo.
        Matrix4x4f zero;
        std::memset(zero.GetPtr(), 0, sizeof(float) * 16);
        SendMatrix(1, MatrixOffset(Cb::kProjectionOffset, hidden), zero);
        SendMatrix(1, MatrixOffset(Cb::kViewProjectionOffset, hidden), zero);
        if (mask == kTargetEyeMaskRight)
        {
            m_Impl->SetViewportPlatform(m_Viewports[kStereoscopicEyeRight]);
            if (m_Device->IsScissorEnabled())
                m_Impl->SetScissorRectPlatform(m_Scissors[kStereoscopicEyeRight]);
        }
    }
    if (m_Device != nullptr && m_Device->GetSinglePassStereo() == kSinglePassStereoSideBySide && m_ActiveEye != kMonoOrStereoscopicEyeMono)
    {
        // Viewport state belongs to the command encoder in Metal and to the command buffer in
        // Vulkan, so one set earlier does not carry over into a new one; it is sent again before
        // each draw.
        const GfxDeviceRenderer renderer = m_Device->GetRenderer();
        if (renderer == kGfxRendererMetal || renderer == kGfxRendererVulkan)
            m_Impl->SetViewportPlatform(m_Viewports[EyeSlot(m_ActiveEye)]);
    }
    m_Impl->UpdateActiveConstantBuffersPlatform(m_ActiveEye, false);
}

// Evaluates the mode and mask afresh, so both must be the same as in the matching
// BeforeDrawCallStereo. If they changed in between, the zero matrices would stay in the platform
// buffer or the wrong eye would be restored.
void SinglePassStereoSupportExt::AfterDrawCallStereo()
{
    StereoscopicEye hidden;
    if (!HidesAnEye(hidden))
        return;
    m_SecondInstance = true;
    SendMatrix(1, MatrixOffset(Cb::kProjectionOffset, hidden), m_Buffers[1].projection[hidden]);
    SendMatrix(1, MatrixOffset(Cb::kViewProjectionOffset, hidden), m_Buffers[1].viewProjection[hidden]);
    if (m_Device->GetSinglePassStereoEyeMask() == kTargetEyeMaskRight)
    {
        // Returns to the left eye's viewport and scissor, undoing the switch made before a
        // right-only draw.
        m_Impl->SetViewportPlatform(m_Viewports[kStereoscopicEyeLeft]);
        if (m_Device->IsScissorEnabled())
            m_Impl->SetScissorRectPlatform(m_Scissors[kStereoscopicEyeLeft]);
    }
}

// Flips the active eye first, so the viewport, the scissor rectangle and the constant buffers all
// follow the new eye. They must be in place before the second draw is issued.
void SinglePassStereoSupportExt::BeforeSecondEyeDrawCall()
{
    m_ActiveEye = m_ActiveEye == kMonoOrStereoscopicEyeLeft ? kMonoOrStereoscopicEyeRight : kMonoOrStereoscopicEyeLeft;
    const int e = EyeSlot(m_ActiveEye);
    m_Impl->SetViewportPlatform(m_Viewports[e]);
    if (m_Device != nullptr && m_Device->IsScissorEnabled())
        m_Impl->SetScissorRectPlatform(m_Scissors[e]);
    m_Impl->UpdateActiveConstantBuffersPlatform(m_ActiveEye, true);
}

void SinglePassStereoSupportExt::DrawBuffersStereo(const StereoDrawBuffersArgs& args)
{
    const SinglePassStereo mode = m_Device != nullptr ? m_Device->GetSinglePassStereo() : kSinglePassStereoNone;
    switch (mode)
    {
        case kSinglePassStereoNone:
        {
            const int multiplier = m_Device != nullptr ? m_Device->GetInstanceCountMultiplier() : 0;
            // A multiplier of 0, from the device or for lack of one, counts as 1, so the draw is
            // still issued.
            Draw(args, multiplier != 0 ? multiplier : 1);
            break;
        }
        case kSinglePassStereoSideBySide:
        {
            const int mask = m_Device->GetSinglePassStereoEyeMask();
            // When a plug-in reports that it renders both eyes itself, one draw goes out and the
            // active eye does not change. The query is made only if both eyes are wanted.
            if (mask == kTargetEyeMaskBoth && PluginsIssueRenderingExtQuery(kRenderingExtQueryRendersBothStereoEyes, kGfxDeviceRenderingExtQueryAny))
            {
                Draw(args, 1);
                break;
            }
            // With both eyes in the mask and left active, this draws left, then the code below
            // switches and draws right; the next call draws right, then left. With a left-only
            // mask and right active, this draw is skipped, the switch goes to left and one draw
            // follows; later calls draw left directly.
            if ((mask & EyeBit(m_ActiveEye)) != 0)
                Draw(args, 1);
            const int otherBit = EyeBit(m_ActiveEye) == kTargetEyeMaskLeft ? kTargetEyeMaskRight : kTargetEyeMaskLeft;
            if ((mask & otherBit) != 0)
            {
                // The active eye stays on the second eye: the next draw starts there.
                BeforeSecondEyeDrawCall();
                Draw(args, 1);
            }
            break;
        }
        case kSinglePassStereoInstancing:
            // BeforeDrawCallStereo sets this flag and AfterDrawCallStereo resets it, so the draw
            // has to come between them for a left-only mask to give one instance.
            Draw(args, m_SecondInstance ? 2 : 1);
            break;
        case kSinglePassStereoMultiview:
            Draw(args, 1);
            break;
        default:
            break;
    }
}
