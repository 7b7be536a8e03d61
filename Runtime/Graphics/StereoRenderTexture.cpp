/*
 * Borrows one or two temporary render textures from the render buffer manager for stereo drawing
 * and gives them back on ReleaseTemp or destruction. AllocateTemp and ReleaseTemp must alternate;
 * a call out of turn logs an error and changes nothing.
 */
#include "Runtime/Graphics/StereoRenderTexture.h"

#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"

StereoRenderTexture::~StereoRenderTexture()
{
    if (m_Allocated)
        ReleaseTemp();
}

void StereoRenderTexture::AllocateTemp(const RenderTextureDesc& desc)
{
    if (m_Allocated)
    {
        ErrorString("StereoRenderTexture already allocated.");
        return;
    }
    RenderBufferManager* manager = GetRenderBufferManagerPtr();
    // Still unallocated here, so a later call can try again.
    if (manager == nullptr)
        return;
    m_Allocated = true;
    const RenderTargetEnvironment& env = GetRenderTargetEnvironment();
    // Device-specific usage gets two textures only when the hook exists and answers false.
    const bool twoTextures = desc.vrUsage == kVRTextureUsageOneEye ||
                             (desc.vrUsage == kVRTextureUsageDeviceSpecific && env.vrUsesStereoTexture != nullptr && !env.vrUsesStereoTexture());
    m_Eyes[0] = manager->GetTextures().GetTempBuffer(desc);
    m_Eyes[1] = twoTextures ? manager->GetTextures().GetTempBuffer(desc) : nullptr;
}

void StereoRenderTexture::ReleaseTemp()
{
    if (!m_Allocated)
    {
        ErrorString("Can't release a temp StereoRenderTexture that is not allocated.");
        return;
    }
    // With the manager gone, the pointers are simply dropped and the object becomes reusable.
    if (RenderBufferManager* manager = GetRenderBufferManagerPtr())
    {
        manager->GetTextures().ReleaseTempBuffer(m_Eyes[0]);
        if (m_Eyes[1] != nullptr)
            manager->GetTextures().ReleaseTempBuffer(m_Eyes[1]);
    }
    m_Eyes[0] = m_Eyes[1] = nullptr;
    m_Allocated = false;
}

RenderTexture* StereoRenderTexture::GetEyeTexture(StereoscopicEye eye) const
{
    // With a single texture, left and right both get m_Eyes[0].
    if (m_Eyes[1] != nullptr && (eye == kStereoscopicEyeLeft || eye == kStereoscopicEyeRight))
        return m_Eyes[eye];
    return m_Eyes[0];
}
