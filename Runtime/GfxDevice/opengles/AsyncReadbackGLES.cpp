// Asynchronous texture readback of the OpenGL ES device. The request reads
// mip `mip` of a 2D texture through a framebuffer of its own at once (the
// GL calls belong to the device's thread, and the pixels are ready when
// glReadPixels returns); the readback reports done at the first poll, so
// callers see the same request, poll and result steps as on a device that
// completes later. Rows come as OpenGL ES stores them: bottom row first.
// Compute-buffer readbacks, other dimensions and OpenGL ES 2.0 (no read
// framebuffer) are refused as the base device refuses them.
#include "Runtime/GfxDevice/AsyncReadbackTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/ReadbackGLES.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Logging/LogAssert.h"

void GfxDeviceGLES::RequestAsyncReadbackData(GfxAsyncReadbackData* data, const GfxAsyncReadbackRequestDesc& desc)
{
    if (data == nullptr)
        return;
    data->request = desc;
    const TexturesGLES::Texture* texture = desc.IsTexture() ? m_Textures.Find(desc.texture) : nullptr;
    const bool readable = texture != nullptr && texture->name != 0 && texture->target == GL_TEXTURE_2D && desc.kind == 1 &&
                          desc.destination != nullptr && desc.depth <= 1 && m_Level >= kGfxLevelES3 && desc.width > 0 && desc.height > 0;
    if (!readable)
    {
        GfxDevice::RequestAsyncReadbackData(data, desc);
        return;
    }
    const gl::FramebufferHandle previousRead = m_Api.GetFramebufferBinding(gl::kReadFramebuffer);
    gl::FramebufferHandle framebuffer = m_Api.CreateFramebuffer();
    m_Api.BindFramebuffer(gl::kReadFramebuffer, framebuffer);
    m_Api.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->name, int(desc.mip));
    bool done = m_Api.glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (done)
    {
        const GraphicsFormat image = desc.format != kFormatNone ? desc.format : texture->format;
        const gles::ReadbackPlan plan = gles::PlanReadback(m_Api.GetTranslate(), texture->format, image, static_cast<GfxDeviceLevelGL>(m_Level));
        if (plan.direct)
        {
            m_Api.glReadPixels(int(desc.x), int(desc.y), int(desc.width), int(desc.height), plan.glFormat, plan.glType, desc.destination);
        }
        else
        {
            m_ReadbackScratch.resize_uninitialized(size_t(desc.width) * desc.height * GetBlockSize(plan.readFormat));
            m_Api.glReadPixels(int(desc.x), int(desc.y), int(desc.width), int(desc.height), plan.glFormat, plan.glType, m_ReadbackScratch.data());
            ConvertMipmap(plan.readFormat, m_ReadbackScratch.data(), image, static_cast<uint8_t*>(desc.destination),
                          int(desc.width * GetBlockSize(image)), int(desc.width), int(desc.height), 1);
        }
    }
    m_Api.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    m_Api.BindFramebuffer(gl::kReadFramebuffer, previousRead);
    m_Api.DeleteFramebuffer(framebuffer, previousRead);
    data->status.store(done ? kGfxAsyncReadbackInProgress : kGfxAsyncReadbackFailed, std::memory_order_release);
}

void GfxDeviceGLES::UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool)
{
    if (data == nullptr)
        return;
    int32_t expected = kGfxAsyncReadbackInProgress;
    data->status.compare_exchange_strong(expected, kGfxAsyncReadbackDone, std::memory_order_acq_rel);
}
