// The Metal device's view matrices: the engine's own bookkeeping, then the
// stereo state's mono copy of the per-view globals, which the draw path
// hands to programs that read them (UpdateActiveConstantBuffersPlatform).
#include "Runtime/GfxDevice/metal/GfxDeviceMetal.h"

void GfxDeviceMetalBase::SetViewMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetViewMatrix(matrix);
    m_StereoSupport.AfterSetViewMatrix();
}

void GfxDeviceMetalBase::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetProjectionMatrix(matrix);
    m_StereoSupport.AfterSetProjectionMatrix();
}

void GfxDeviceMetalBase::UpdateViewProjectionMatrix()
{
    GfxDevice::UpdateViewProjectionMatrix();
    m_StereoSupport.AfterUpdateViewProjectionMatrix();
}
