// The present base with the frame's change (GfxDevice::SetPresentBaseWithChange)
// on OpenGL ES: instead of drawing the change plane over the base's rects
// at full size and reading those rects back at present, the device reads
// back what the plane would read, the two half-size textures' boxes, and
// the host layer's present computes the plane on the CPU
// (changeplane::Compose), which costs the software rasteriser nothing.
//
// Read here, when the frame's last camera starts: both textures are
// drawn by then and nothing draws into them before the present. The
// reads go through the kept copy-source framebuffer; the read binding is
// restored after them. Main thread (the direct device only: a worker's
// client takes no base).
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/opengles/IncludesGLES.h"

#include <utility>

bool GfxDeviceGLES::SetPresentBaseWithChange(const PresentBaseImage& base, const PresentBaseChange& change)
{
    const TexturesGLES::Texture* textures[2] = {m_Textures.Find(change.chain), m_Textures.Find(change.video)};
    const int sourceWidth = base.width / 2, sourceHeight = base.height / 2;
    bool readable = m_PresentBaseReceiver != nullptr && PresentBaseFits(base) && base.width == 2 * sourceWidth &&
                    base.height == 2 * sourceHeight && m_Initialized && m_Contexts != nullptr && m_Contexts->HasCurrent();
    // Read as stored: RGBA8 is stored red first without a swizzle.
    for (const TexturesGLES::Texture* texture : textures)
        readable = readable && texture != nullptr && texture->name != 0 && texture->target == GL_TEXTURE_2D &&
                   texture->format == kFormatRGBA8_UNorm && texture->width == sourceWidth && texture->height == sourceHeight;
    PresentBaseChangeBoxes boxes;
    boxes.sourceWidth = sourceWidth;
    boxes.sourceHeight = sourceHeight;
    size_t bytes = 0;
    for (int i = 0; readable && i < base.rectCount; ++i)
    {
        const RectInt& rect = base.rects[i];
        readable = rect.width > 0 && rect.height > 0 && rect.x >= 0 && rect.y >= 0 && rect.x <= base.width - rect.width &&
                   rect.y <= base.height - rect.height;
        const RectInt box = changeplane::SourceBoxFor(rect, sourceWidth, sourceHeight);
        boxes.chain[i].box = boxes.video[i].box = box;
        boxes.chain[i].rowBytes = boxes.video[i].rowBytes = size_t(box.width) * 4;
        bytes += 2 * size_t(box.width) * size_t(box.height) * 4;
    }
    if (!readable)
    {
        SetPresentBase(nullptr);
        return false;
    }
    m_PresentChangePixels.resize_uninitialized(bytes);
    const gl::FramebufferHandle draw = m_Api.GetFramebufferBinding(gl::kDrawFramebuffer);
    const gl::FramebufferHandle previousRead = m_Api.GetFramebufferBinding(gl::kReadFramebuffer);
    // Every reader leaves the pack row length at 0 and four-byte pixels
    // meet any alignment: the rows come tight.
    uint8_t* at = m_PresentChangePixels.data();
    for (int t = 0; t < 2 && readable; ++t)
    {
        readable = BindCopySource(*textures[t]);
        changeplane::SourceBox* sources = t == 0 ? boxes.chain : boxes.video;
        for (int i = 0; readable && i < base.rectCount; ++i)
        {
            const RectInt& box = sources[i].box;
            m_Api.glReadPixels(box.x, box.y, box.width, box.height, GL_RGBA, GL_UNSIGNED_BYTE, at);
            sources[i].pixels = at;
            at += sources[i].rowBytes * size_t(box.height);
        }
    }
    m_Api.BindFramebuffer(gl::kReadFramebuffer, previousRead != gl::FramebufferHandle::Invalid() ? previousRead : draw);
    if (!readable)
    {
        SetPresentBase(nullptr);
        return false;
    }
    // The change is computed in the base's byte order.
    if (base.format == kFormatBGRA8_UNorm)
        for (uint8_t* p = m_PresentChangePixels.data(); p != at; p += 4)
            std::swap(p[0], p[2]);
    return m_PresentBaseReceiver(m_PresentBaseUser, &base, &boxes);
}
