#include "Runtime/GfxDevice/SinglePassStereoSupport.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstring>

SinglePassStereoSupportExt::SinglePassStereoSupportExt()
    : m_Saved(kMemGfxDevice)
    , m_ActiveEye(kMonoOrStereoscopicEyeMono)
    , m_Device(nullptr)
    , m_CopyMonoTransforms(false)
{
    std::memset(static_cast<void*>(&m_Matrices), 0, sizeof(m_Matrices));
    m_Viewports[0] = m_Viewports[1] = RectInt(0, 0, 0, 0);
    m_Scissors[0] = m_Scissors[1] = RectInt(0, 0, 0, 0);
}

void SinglePassStereoSupportExt::InitSinglePassStereoSupport(GfxDevice* device)
{
    m_Device = device;
    m_ActiveEye = kMonoOrStereoscopicEyeMono;
}

void SinglePassStereoSupportExt::SetSinglePassStereo(SinglePassStereo mode)
{
    m_ActiveEye = mode == kSinglePassStereoNone ? kMonoOrStereoscopicEyeMono : kMonoOrStereoscopicEyeLeft;
}

void SinglePassStereoSupportExt::SetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, const Matrix4x4f& matrix)
{
    const int e = EyeSlot(eye);
    switch (param)
    {
        case kShaderMatProj:
        {
            m_Matrices.projection[e] = matrix;
            m_Matrices.deviceProjection[e] = matrix;
            const GfxDevice* real = GetRealGfxDevice();
            if (real == nullptr)
                real = m_Device;
            if (real != nullptr)
                real->CalculateDeviceProjectionMatrix(m_Matrices.deviceProjection[e], GetGraphicsCaps().usesMinusOneToOneClipDepth,
                                                      m_Device != nullptr && m_Device->GetInvertProjectionMatrix());
            break;
        }
        case kShaderMatView:
            m_Matrices.view[e] = matrix;
            UpdateStereoViewProjectionMatrix(eye);
            break;
        case kShaderMatWorldToCamera:
            m_Matrices.worldToCamera[e] = matrix;
            break;
        case kShaderMatCameraToWorld:
            m_Matrices.cameraToWorld[e] = matrix;
            break;
        case kShaderMatCameraProjection:
            m_Matrices.cameraProjection[e] = matrix;
            break;
        case kShaderMatCameraInvProjection:
            m_Matrices.cameraInvProjection[e] = matrix;
            break;
        default:
            ErrorString("Trying to set an unsupported stereo matrix.");
            break;
    }
}

void SinglePassStereoSupportExt::GetStereoMatrix(MonoOrStereoscopicEye eye, BuiltinShaderMatrixParam param, Matrix4x4f& out) const
{
    const int e = EyeSlot(eye);
    switch (param)
    {
        case kShaderMatProj: out = m_Matrices.deviceProjection[e]; break;
        case kShaderMatView: out = m_Matrices.view[e]; break;
        case kShaderMatViewProj: out = m_Matrices.viewProjection[e]; break;
        case kShaderMatWorldToCamera: out = m_Matrices.worldToCamera[e]; break;
        case kShaderMatCameraToWorld: out = m_Matrices.cameraToWorld[e]; break;
        case kShaderMatCameraProjection: out = m_Matrices.cameraProjection[e]; break;
        case kShaderMatCameraInvProjection: out = m_Matrices.cameraInvProjection[e]; break;
        default: std::memset(out.GetPtr(), 0, sizeof(float) * 16); break;
    }
}

void SinglePassStereoSupportExt::UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye eye)
{
    const int e = EyeSlot(eye);
    MultiplyMatrices4x4(m_Matrices.deviceProjection[e].GetPtr(), m_Matrices.view[e].GetPtr(), m_Matrices.viewProjection[e].GetPtr());
}

void SinglePassStereoSupportExt::SaveStereoConstants()
{
    m_Saved.push_back(m_Matrices);
}

void SinglePassStereoSupportExt::RestoreStereoConstants()
{
    if (m_Saved.empty())
        return;
    m_Matrices = m_Saved.back();
    m_Saved.pop_back();
}
