// Readback, grabs and multisample resolves of the OpenGL ES device: pixels
// copied out of the current render target into the CPU's images, into
// render textures, or from multisampled storage into single-sampled storage.
// Paths keep pixels on the GPU where they can: a resolve straight into the
// destination, a texture copy or a framebuffer blit, and glReadPixels with a
// CPU upload only when nothing else can convert the pixels.
#include "Runtime/GfxDevice/opengles/ReadbackGLES.h"

#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Logging/LogAssert.h"

namespace gles
{
    // Tries the direct layouts first and falls through to the converting read when none fits. An
    // RGBA8 sRGB source with a linear RGBA8 image is read directly; an RGBA half source with an
    // RGBA8 image is read as RGBA float and converted.
    ReadbackPlan PlanReadback(const TranslateGLES& translate, GraphicsFormat source, GraphicsFormat image, GfxDeviceLevelGL level)
    {
        ReadbackPlan plan;
        const uint32_t components = GetComponentCount(image);
        const bool desktop = IsGfxLevelCore(level);
        const bool layoutAllowed = components == 4 || (desktop && components == 1);
        if (layoutAllowed && !IsCompressedFormat(source) && !IsCompressedFormat(image))
        {
            // Blue-first formats are kept as red-first storage with a
            // swizzle for sampling; glReadPixels sees the storage, so their
            // bytes come from the converting read.
            const bool blueFirst = (image >= kFormatBGR8_SRGB && image <= kFormatBGRA8_SInt) || (source >= kFormatBGR8_SRGB && source <= kFormatBGRA8_SInt);
            if (GetLinearFormat(source) == GetLinearFormat(image) && !blueFirst)
            {
                const TranslateGLES::FormatDesc& desc = translate.GetFormatDesc(source);
                // A zero external format means there is no layout to ask glReadPixels for. The
                // plan then stays indirect and the fields set here are overwritten below.
                plan.direct = desc.externalFormat != 0;
                plan.readFormat = image;
                plan.glFormat = desc.externalFormat;
                plan.glType = desc.type;
            }
            else if (IsHalfFormat(source) && IsFloatFormat(image) && GetComponentCount(source) == components)
            {
                // The source's format decides how many components are written, hence the equal
                // counts; only the type is changed. An RGBA half pixel of 8 bytes arrives as 16
                // bytes, just what an RGBA float image holds per pixel.
                const TranslateGLES::FormatDesc& desc = translate.GetFormatDesc(source);
                plan.direct = desc.externalFormat != 0;
                plan.readFormat = image;
                plan.glFormat = desc.externalFormat;
                plan.glType = GL_FLOAT;
            }
            if (plan.direct)
                return plan;
        }
        plan.direct = false;
        // Float sources need a float temporary to keep their range: a value of 2.5 read as RGBA8
        // would be clamped to 1.0 before the conversion saw it.
        if (IsIEEE754Format(source))
        {
            plan.readFormat = kFormatRGBA32_SFloat;
            plan.glFormat = GL_RGBA;
            plan.glType = GL_FLOAT;
        }
        else
        {
            plan.readFormat = kFormatRGBA8_UNorm;
            plan.glFormat = GL_RGBA;
            plan.glType = GL_UNSIGNED_BYTE;
        }
        return plan;
    }

    // Sample counts of 0 and 1 both pass as single-sampled; a resolve is needed from 2 up.
    bool NeedsResolve(bool hasMultiSample, bool hasAutoResolve, int sourceSamples)
    {
        // With implicit resolve the storage the device reads is single-sampled
        // already; without multisampling nothing is multisampled.
        return hasMultiSample && !hasAutoResolve && sourceSamples > 1;
    }

    bool CanResolveStraightInto(GraphicsFormat source, GraphicsFormat destination, int sourceWidth, int sourceHeight, int x, int y,
                                int width, int height)
    {
        // OpenGL ES does not let a multisample blit move or scale the rectangle, so an offset or
        // partial grab has to go through a temporary. A 1920x1080 source passes only for a
        // 1920x1080 grab at (0, 0).
        if (x != 0 || y != 0 || width != sourceWidth || height != sourceHeight)
            return false;
        // Tested before the rules below, which therefore limit conversions only.
        if (source == destination)
            return true;
        // GL refuses to blit between integer and non-integer colour buffers.
        if (IsDepthFormat(source) || IsDepthFormat(destination) || IsIntegerFormat(source) != IsIntegerFormat(destination))
            return false;
        return GetColorComponentCount(source) >= GetColorComponentCount(destination) &&
               GetAlphaComponentCount(source) >= GetAlphaComponentCount(destination);
    }
}

// ---- the device's side ---------------------------------------------------------------------

GfxDeviceGLES::ReadSource GfxDeviceGLES::CurrentReadSource()
{
    // The source is colour attachment 0 of what is bound for drawing now.
    ReadSource source;
    source.framebuffer = m_Api.GetFramebufferBinding(gl::kDrawFramebuffer);
    source.format = kFormatRGBA8_UNorm; // the host's back buffer
    RenderSurfaceBase* surface = m_ActiveTargets.colorCount != 0 ? GetRealRenderSurface(m_ActiveTargets.color[0].object) : nullptr;
    // For the back buffer, or a surface flagged as never used, source.surface stays null and width
    // and height are not filled in. Callers must test the surface before they use the size.
    if (surface != nullptr && !surface->backBuffer && (surface->flags & kSurfaceCreateNeverUsed) == 0)
    {
        const RenderSurfaceGLES* gles = static_cast<const RenderSurfaceGLES*>(surface);
        source.surface = surface;
        // A surface without a format keeps the RGBA8 default, so the choice of a read path has a
        // real format to work on.
        if (gles->format != kFormatNone)
            source.format = gles->format;
        source.samples = surface->samples;
        source.width = surface->width;
        source.height = surface->height;
    }
    else if (m_GlesCaps.engine.hasMultiSample)
    {
        // GL_SAMPLES describes the framebuffer bound for drawing, which is the one recorded above.
        source.samples = m_Api.Get(GL_SAMPLES);
    }
    return source;
}

// Gives an invalid handle when the attachments do not make a complete framebuffer, so that a
// caller can tell before it blits. Either surface may be null: colour resolves pass no depth,
// depth resolves no colour.
gl::FramebufferHandle GfxDeviceGLES::FramebufferOf(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    // The framebuffer the surface cache keeps for a one-attachment set-up,
    // made on first use; the bindings are left as they were.
    const gl::FramebufferHandle previousDraw = m_Api.GetFramebufferBinding(gl::kDrawFramebuffer);
    const gl::FramebufferHandle previousRead = m_Api.GetFramebufferBinding(gl::kReadFramebuffer);
    GfxRenderTargetSetup setup;
    if (color != nullptr)
    {
        setup.color[0] = RenderSurfaceHandle(color);
        setup.colorCount = 1;
    }
    setup.depth = RenderSurfaceHandle(depth);
    // The current context's framebuffer map keeps it (made on first use).
    gl::FramebufferHandle framebuffer = GetFramebuffer().GetFramebufferName(setup);
    // glCheckFramebufferStatus examines what is bound, so the framebuffer has to be current while
    // it is checked.
    m_Api.BindFramebuffer(gl::kDrawFramebuffer, framebuffer);
    if (m_Api.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        framebuffer = gl::FramebufferHandle::Invalid();
    // Callers rely on the bindings being put back: ResolveDepthIntoTexture asks for the draw
    // binding after calling this and must still find the engine's target there.
    m_Api.BindFramebuffer(gl::kDrawFramebuffer, previousDraw);
    m_Api.BindFramebuffer(gl::kReadFramebuffer, previousRead);
    return framebuffer;
}

// The copy starts at (0, 0) and must reach the far corner of the rectangle the caller wants, so
// that the caller's coordinates hold for the copy unchanged. The caller owns the result and gives
// it to ReleaseTemporary; an invalid handle means that no copy was made.
RenderSurfaceHandle GfxDeviceGLES::ResolveToTemporary(const ReadSource& source, int width, int height)
{
    // A single-sampled copy of a multisampled source, in its format.
    RenderSurfaceHandle temporary = CreateRenderColorSurface(CreateTextureID(), width, height, 1, 1, kTexDim2D, source.format, kSurfaceCreateFlagNone);
    if (!temporary.IsValid())
        return temporary;
    const gl::FramebufferHandle target = FramebufferOf(temporary.object, nullptr);
    if (target == gl::FramebufferHandle::Invalid())
    {
        // Released here because the caller receives an invalid handle and would have nothing to
        // release.
        ReleaseTemporary(temporary);
        return RenderSurfaceHandle();
    }
    m_Api.BlitFramebuffer(source.framebuffer, gl::kReadColor0, target, width, height, gl::kColor);
    return temporary;
}

// Accepts an invalid handle, so ReadbackImage and GrabIntoRenderTexture can call it at their end
// whether or not they resolved.
void GfxDeviceGLES::ReleaseTemporary(RenderSurfaceHandle& temporary)
{
    if (!temporary.IsValid())
        return;
    // The id is read while the surface still exists, and freed only after the surface that uses it
    // is gone.
    const TextureID id = temporary.object->textureID;
    DestroyRenderSurface(temporary);
    FreeTextureID(id);
}

// The rectangle's bottom row lands in image row destY and the higher rows follow, the order in
// which glReadPixels delivers them. The argument checks come before any GL work, so a refused call
// leaves the bindings and the image as they were.
bool GfxDeviceGLES::ReadbackImage(ImageReference& image, int left, int bottom, int width, int height, int destX, int destY)
{
    const GraphicsFormat imageFormat = image.GetFormat();
    if (image.GetImageData() == nullptr || imageFormat == kFormatNone || IsCompressedFormat(imageFormat))
    {
        ErrorString("ReadbackImage: the image has no pixels of an uncompressed format");
        return false;
    }
    // Positions are compared with the image size less the rectangle size, which avoids a sum that
    // could overflow. In an image 100 pixels wide, a rectangle of 60 fits at destX 0 to 40.
    if (width <= 0 || height <= 0 || left < 0 || bottom < 0 || destX < 0 || destY < 0 || destX > image.GetWidth() - width ||
        destY > image.GetHeight() - height)
    {
        ErrorStringMsg("ReadbackImage: rectangle %dx%d at (%d, %d) does not fit the %dx%d image", width, height, destX, destY, image.GetWidth(),
                       image.GetHeight());
        return false;
    }

    // Reads see the target the engine activated last.
    GetFramebuffer().Prepare();
    const gl::FramebufferHandle previousRead = m_Api.GetFramebufferBinding(gl::kReadFramebuffer);
    // Has to follow Prepare, since the source is taken from the draw binding and the active
    // targets.
    ReadSource source = CurrentReadSource();
    RenderSurfaceHandle temporary;
    if (gles::NeedsResolve(m_GlesCaps.engine.hasMultiSample, m_GlesCaps.engine.hasMultiSampleAutoResolve, source.samples))
    {
        // GL cannot read multisampled pixels: resolve what the rectangle needs.
        temporary = ResolveToTemporary(source, left + width, bottom + height);
        if (temporary.IsValid())
            source.framebuffer = FramebufferOf(temporary.object, nullptr);
    }
    m_Api.BindFramebuffer(gl::kReadFramebuffer, source.framebuffer);

    const gles::ReadbackPlan plan = gles::PlanReadback(m_Api.GetTranslate(), source.format, imageFormat, static_cast<GfxDeviceLevelGL>(m_Level));
    const int32_t pixelBytes = static_cast<int32_t>(GetBlockSize(imageFormat));
    uint8_t* destination = image.GetRowPtr(destY) + static_cast<ptrdiff_t>(destX) * pixelBytes;
    // Row length in whole pixels, or 0 when the row bytes are no multiple of the pixel size. With
    // 4-byte pixels, 1024 row bytes give 256, while 1026 give 0 and force the converting path,
    // because GL counts the pack row length in pixels.
    const int32_t rowPixels = pixelBytes > 0 && image.GetRowBytes() % pixelBytes == 0 ? image.GetRowBytes() / pixelBytes : 0;
    // Rows of another length than the rectangle need the pack row length,
    // which OpenGL ES 2.0 lacks.
    const bool packRows = rowPixels != width;
    // Rows exactly as long as the rectangle need no pack setting and can be read directly on any
    // level.
    const bool canPackRows = rowPixels != 0 && (!packRows || m_Level >= kGfxLevelES3);
    if (plan.direct && canPackRows)
    {
        if (packRows)
            m_Api.glPixelStorei(GL_PACK_ROW_LENGTH, rowPixels);
        m_Api.glReadPixels(left, bottom, width, height, plan.glFormat, plan.glType, destination);
        // The row length is context state and would stay for later reads. The read into the
        // scratch buffer, for one, expects rows packed without gaps.
        if (packRows)
            m_Api.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    else
    {
        // Read as RGBA float or RGBA8 (the layouts every colour buffer can be
        // read as) and convert into the image's rows.
        const GraphicsFormat readFormat = IsIEEE754Format(source.format) ? kFormatRGBA32_SFloat : kFormatRGBA8_UNorm;
        // The layout is chosen anew, not taken from the plan, because this branch also runs for a
        // direct plan whose rows cannot be packed; the plan then names the direct layout.
        const uint32_t glType = readFormat == kFormatRGBA32_SFloat ? GL_FLOAT : GL_UNSIGNED_BYTE;
        // The cast comes first so that the product is formed in size_t, not int. A 4096x4096 float
        // read takes 16 bytes a pixel, 268435456 bytes in all.
        m_ReadbackScratch.resize_uninitialized(static_cast<size_t>(width) * height * GetBlockSize(readFormat));
        m_Api.glReadPixels(left, bottom, width, height, GL_RGBA, glType, m_ReadbackScratch.data());
        // The scratch rows are tight, while the image's rows keep their own stride, so pixels
        // beside the rectangle are not overwritten.
        ConvertMipmap(readFormat, m_ReadbackScratch.data(), imageFormat, destination, image.GetRowBytes(), width, height, 1);
    }

    ReleaseTemporary(temporary);
    m_Api.BindFramebuffer(gl::kReadFramebuffer, previousRead);
    return true;
}

// The caller's buffer must hold width * height * 4 bytes, 1228800 for 640x480. Its rows are
// exactly as long as the rectangle, so ReadbackImage needs no pack row length and an RGBA8 target
// can be read straight into it, even on OpenGL ES 2.0.
bool GfxDeviceGLES::CaptureScreenshot(int left, int bottom, int width, int height, uint8_t* rgba32)
{
    if (rgba32 == nullptr || width <= 0 || height <= 0)
        return false;
    ImageReference image(width, height, width * 4, kFormatRGBA8_UNorm, rgba32);
    return ReadbackImage(image, left, bottom, width, height, 0, 0);
}

void GfxDeviceGLES::ResolveColorSurface(RenderSurfaceHandle sourceHandle, RenderSurfaceHandle destinationHandle)
{
    RenderSurfaceBase* source = GetRealRenderSurface(sourceHandle.object);
    RenderSurfaceBase* destination = GetRealRenderSurface(destinationHandle.object);
    if (source == nullptr || destination == nullptr || !source->colorSurface || !destination->colorSurface)
    {
        WarningString("RenderTexture: Resolving non-color surfaces.");
        return;
    }
    // The destination must already have a GL texture behind it; a source needs none, as it may be
    // the back buffer or a renderbuffer.
    const TexturesGLES::Texture* texture = m_Textures.Find(destination->textureID);
    if (texture == nullptr || texture->name == 0)
    {
        WarningString("RenderTexture: Resolving NULL buffers.");
        return;
    }
    if (!m_GlesCaps.hasBlitFramebuffer)
    {
        ErrorString("ResolveColorSurface: this context cannot blit framebuffers");
        return;
    }
    // The source's own framebuffer: the surface need not be the current
    // target to be resolved. Multisampled surfaces are single-layer
    // renderbuffers on this device, so a source is never layered and one
    // blit resolves it (there is no layer-by-layer resolve to make).
    const gl::FramebufferHandle from = source->backBuffer ? m_Surfaces.GetBackBuffer() : FramebufferOf(source, nullptr);
    const gl::FramebufferHandle to = FramebufferOf(destination, nullptr);
    if (from == gl::FramebufferHandle::Invalid() || to == gl::FramebufferHandle::Invalid())
        return;
    // Surfaces of different sizes resolve only the area they share, from (0, 0): 1024x512 into
    // 512x1024 covers 512x512. Both sides of the blit thus have the same rectangle.
    const int width = std::min<int>(source->width, destination->width);
    const int height = std::min<int>(source->height, destination->height);
    m_Api.BlitFramebuffer(from, gl::kReadColor0, to, width, height, gl::kColor);
}

// The depth comes from the framebuffer bound for drawing, and the first handle plays no part. A
// null surface, a context without blits or an incomplete framebuffer ends the call without a
// message.
void GfxDeviceGLES::ResolveDepthIntoTexture(RenderSurfaceHandle, RenderSurfaceHandle depthHandle)
{
    RenderSurfaceBase* depth = GetRealRenderSurface(depthHandle.object);
    if (depth == nullptr || !m_GlesCaps.hasBlitFramebuffer)
        return;
    const gl::FramebufferHandle to = FramebufferOf(nullptr, depth);
    if (to == gl::FramebufferHandle::Invalid())
        return;
    const RenderSurfaceGLES* gles = static_cast<const RenderSurfaceGLES*>(depth);
    // Stencil goes along only when the destination's format has room for it.
    const gl::FramebufferType type = IsStencilFormat(gles->format) ? gl::kDepthStencil : gl::kDepth;
    m_Api.BlitFramebuffer(m_Api.GetFramebufferBinding(gl::kDrawFramebuffer), gl::kReadKeep, to, depth->width, depth->height, type);
}

// Copies the rectangle at (x, y) of the current target to (0, 0) in mip 0 of the destination. The
// cheaper ways are tried first: one resolving blit, a texture copy, a converting blit, then a trip
// through the CPU. The second handle is not used.
void GfxDeviceGLES::GrabIntoRenderTexture(RenderSurfaceHandle colorHandle, RenderSurfaceHandle, int x, int y, int width, int height)
{
    RenderSurfaceBase* destination = GetRealRenderSurface(colorHandle.object);
    if (destination == nullptr || destination->backBuffer)
        return;
    const TexturesGLES::Texture* texture = m_Textures.Find(destination->textureID);
    if (texture == nullptr || texture->name == 0 || texture->target != GL_TEXTURE_2D)
    {
        ErrorString("GrabIntoRenderTexture: the destination has no 2D texture");
        return;
    }
    // Only the size is held against the texture, because x and y are positions in the source: a
    // 256x256 grab at (500, 300) fits a 256x256 texture.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || width > texture->width || height > texture->height)
    {
        ErrorStringMsg("GrabIntoRenderTexture: rectangle %dx%d at (%d, %d) does not fit the %dx%d texture", width, height, x, y, texture->width,
                       texture->height);
        return;
    }

    GetFramebuffer().Prepare();
    const gl::FramebufferHandle previousRead = m_Api.GetFramebufferBinding(gl::kReadFramebuffer);
    ReadSource source = CurrentReadSource();
    const GraphicsFormat destinationFormat = texture->format;
    RenderSurfaceHandle temporary;
    if (gles::NeedsResolve(m_GlesCaps.engine.hasMultiSample, m_GlesCaps.engine.hasMultiSampleAutoResolve, source.samples))
    {
        // Without a surface the source's size is unknown, so the far corner of the rectangle
        // stands in for it. A grab at (0, 0) then counts as the whole source, and one at an offset
        // is still turned down by the check below.
        const int sourceWidth = source.surface != nullptr ? source.width : x + width;
        const int sourceHeight = source.surface != nullptr ? source.height : y + height;
        if (m_GlesCaps.hasBlitFramebuffer &&
            gles::CanResolveStraightInto(source.format, destinationFormat, sourceWidth, sourceHeight, x, y, width, height))
        {
            // Resolve and format conversion happen in this one blit, so no temporary has to be
            // made.
            const gl::FramebufferHandle to = FramebufferOf(destination, nullptr);
            if (to != gl::FramebufferHandle::Invalid())
                m_Api.BlitFramebuffer(source.framebuffer, gl::kReadColor0, to, width, height, gl::kColor);
            return;
        }
        // Sized to the far corner, so that x and y stay valid for the copy, blit or read that
        // follows.
        temporary = ResolveToTemporary(source, x + width, y + height);
        if (!temporary.IsValid())
            return;
        source.framebuffer = FramebufferOf(temporary.object, nullptr);
    }

    // Formats that differ only in sRGB encoding count as the same here.
    const bool sameBytes = GetLinearFormat(source.format) == GetLinearFormat(destinationFormat);
    if (sameBytes)
    {
        m_Api.BindFramebuffer(gl::kReadFramebuffer, source.framebuffer);
        // glCopyTexSubImage2D takes no texture name; it writes to whatever is bound to the target,
        // so the destination has to be bound first.
        m_Api.BindTexture(0, texture->name, texture->target);
        m_Api.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
    }
    else if (m_GlesCaps.hasBlitFramebuffer && IsIntegerFormat(source.format) == IsIntegerFormat(destinationFormat))
    {
        // The blit converts between the two formats.
        const gl::FramebufferHandle to = FramebufferOf(destination, nullptr);
        if (to != gl::FramebufferHandle::Invalid())
            m_Api.BlitFramebuffer(source.framebuffer, gl::kReadColor0, to, gl::FramebufferHandle::Invalid(), x, y, width, height, 0, 0, width,
                                  height, gl::kColor);
    }
    else if (GetLinearFormat(destinationFormat) == kFormatRGBA8_UNorm && !IsIntegerFormat(source.format))
    {
        // Last resort: through the CPU as RGBA8.
        m_Api.BindFramebuffer(gl::kReadFramebuffer, source.framebuffer);
        // Four bytes a pixel are enough because this branch runs only for RGBA8 destinations:
        // 256x256 takes 262144 bytes.
        m_ReadbackScratch.resize_uninitialized(static_cast<size_t>(width) * height * 4);
        m_Api.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, m_ReadbackScratch.data());
        m_Api.TextureSubImage(texture->name, texture->target, texture->format, 0, 0, 0, 0, width, height, 1, m_ReadbackScratch.size(),
                              m_ReadbackScratch.data());
    }
    else
    {
        // An integer source with a non-integer destination ends here, for example, since both the
        // blit and the RGBA8 path turn that pair down.
        ErrorStringMsg("GrabIntoRenderTexture: no way to copy format %d into format %d on this context", static_cast<int>(source.format),
                       static_cast<int>(destinationFormat));
    }
    // Does nothing when no resolve was needed. The temporary is kept until now because the copy,
    // blit or read above takes its pixels from it.
    ReleaseTemporary(temporary);
    m_Api.BindFramebuffer(gl::kReadFramebuffer, previousRead);
}
