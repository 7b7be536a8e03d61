#include "Classes/Zelto/HostLayerState.h"
#include "Classes/Zelto/DisplaySurfaceGLES.h"

#include "Classes/PluginBase/RenderPluginDelegate.h"
#include "Classes/Zelto/BackbufferSettings.h"
#include "Classes/Zelto/CVTextureCache.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/GLESFunctions.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "Platform/EAGL/EAGLContext.h"
#include "Platform/UIKit/Layer.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

bool _supportsDiscard = false;
bool _supportsMSAA = false;
bool _supportsPackedStencil = false;

using zelto::GL;

namespace
{
    void (*s_ContextObserver)(eagl::Context*) = nullptr;

    bool IsES3(const ZeltoDisplaySurfaceGLES* surface)
    {
        return surface->context != nullptr && surface->context->GetAPI() != eagl::RenderingAPI::kOpenGLES2;
    }

    // The discard entry point of OpenGL ES 2's extension; null without it.
    using DiscardFn = void (*)(GLenum, GLsizei, const GLenum*);
    DiscardFn DiscardExt()
    {
        static DiscardFn fn = reinterpret_cast<DiscardFn>(eagl::GetProcAddress("glDiscardFramebufferEXT"));
        return fn;
    }

    void Discard(const ZeltoDisplaySurfaceGLES* surface, GLenum target, GLsizei count, const GLenum* attachments)
    {
        if (!_supportsDiscard)
            return;
        if (IsES3(surface))
            GL().InvalidateFramebuffer(target, count, attachments);
        else if (DiscardExt() != nullptr)
            DiscardExt()(target, count, attachments);
    }

    // Where the driver stores BGRA textures blue first, the screen is stored
    // so: the camera's images are blue first, and copying one onto the
    // screen and the screen into the layer are then memory copies (between
    // channel orders every texel would be converted, on a software
    // rasteriser as a drawn pass). A multisampled buffer resolves only into
    // one of its own format, so where it resolves straight into the screen
    // (no separate target) the screen stays red first. Needs the surface's
    // context current.
    bool WantsBlueFirst(const ZeltoDisplaySurfaceGLES* surface)
    {
        const bool separateTarget = surface->targetWidth != surface->systemWidth || surface->targetHeight != surface->systemHeight ||
                                    surface->useTextureCache != 0;
        const bool resolvesIntoScreen = _supportsMSAA && surface->sampleCount > 1 && !separateTarget;
        return IsES3(surface) && surface->layer != nullptr && !resolvesIntoScreen &&
               zelto::HasGLExtension("GL_EXT_texture_format_BGRA8888");
    }

    void CheckComplete(const char* what)
    {
        const GLenum status = GL().CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
            std::printf("%s: framebuffer incomplete (0x%04X)\n", what, status);
    }

    void MultisampleStorage(const ZeltoDisplaySurfaceGLES* surface, GLenum format)
    {
        // OpenGL ES 2 offered multisampling only through an extension this
        // driver lacks, so _supportsMSAA is never set there.
        GL().RenderbufferStorageMultisample(GL_RENDERBUFFER, surface->sampleCount, format, GLsizei(surface->targetWidth),
                                            GLsizei(surface->targetHeight));
    }
} // namespace

#define CHECK_GLES() CheckGLESError(__FILE__, __LINE__)

int CheckGLESError(const char* file, int line)
{
    if (!GL().valid)
        return 0;
    const GLenum error = GL().GetError();
    if (error != GL_NO_ERROR)
        std::printf("OpenGLES error 0x%04X in %s:%i\n", unsigned(error), file, line);
    return int(error);
}

void SetCurrentGLContextObserver(void (*observer)(eagl::Context* context))
{
    s_ContextObserver = observer;
}

// ---- contexts ---------------------------------------------------------------

std::shared_ptr<eagl::Context> ZeltoCreateContextEAGL(const eagl::Context* parent, int api)
{
    const eagl::RenderingAPI wanted =
        parent != nullptr ? parent->GetAPI() : (api == 2 ? eagl::RenderingAPI::kOpenGLES2 : eagl::RenderingAPI::kOpenGLES3);
    std::string error;
    std::unique_ptr<eagl::Context> context = eagl::Context::Create(wanted, parent, &error);
    if (context == nullptr)
    {
        std::printf("ZeltoCreateContextEAGL: %s\n", error.c_str());
        return nullptr;
    }
    return std::shared_ptr<eagl::Context>(std::move(context));
}

void ZeltoMakeCurrentContextEAGL(eagl::Context* context)
{
    eagl::Context::SetCurrent(context);
}

eagl::Context* ZeltoGetCurrentContextEAGL()
{
    return eagl::Context::GetCurrent();
}

EAGLContextSetCurrentAutoRestore::EAGLContextSetCurrentAutoRestore(eagl::Context* context)
{
    Enter(context);
}

EAGLContextSetCurrentAutoRestore::EAGLContextSetCurrentAutoRestore(ZeltoDisplaySurfaceBase* surface)
{
    if (surface == nullptr || surface->api == zelto::apiMetal)
        return;
    Enter(static_cast<ZeltoDisplaySurfaceGLES*>(surface)->context.get());
}

void EAGLContextSetCurrentAutoRestore::Enter(eagl::Context* context)
{
    m_Old = eagl::Context::GetCurrent();
    m_New = context;
    if (m_New != nullptr && m_Old != m_New)
    {
        m_Switched = eagl::Context::SetCurrent(m_New);
        if (m_Switched && s_ContextObserver != nullptr)
            s_ContextObserver(m_New);
    }
}

EAGLContextSetCurrentAutoRestore::~EAGLContextSetCurrentAutoRestore()
{
    if (!m_Switched)
        return;
    eagl::Context::SetCurrent(m_Old);
    if (m_Old != nullptr && s_ContextObserver != nullptr)
        s_ContextObserver(m_Old);
}

// ---- storage ----------------------------------------------------------------

bool AllocateRenderBufferStorageFromEAGLLayer(eagl::Context* context, uikit::EAGLLayer* layer)
{
    if (context == nullptr || layer == nullptr || layer->DrawableWidth() <= 0 || layer->DrawableHeight() <= 0)
        return false;
    GL().RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, layer->DrawableWidth(), layer->DrawableHeight());
    return GL().GetError() == GL_NO_ERROR;
}

void DeallocateRenderBufferStorageFromEAGLLayer(eagl::Context* context)
{
    // Deleting the renderbuffer frees its storage; nothing else holds it.
    (void)context;
}

// ---- set-up -------------------------------------------------------------------

void InitRenderingGLES()
{
    const int api = ZeltoSelectedRenderingAPI();
    if (api != zelto::apiOpenGLES2 && api != zelto::apiOpenGLES3)
    {
        zelto::ReportAssertion("api == apiOpenGLES2 || api == apiOpenGLES3");
        return;
    }
    ZeltoDisplaySurfaceBase* main = GetMainDisplaySurface();
    EAGLContextSetCurrentAutoRestore scope(main);
    if (api == zelto::apiOpenGLES3)
    {
        _supportsDiscard = _supportsMSAA = _supportsPackedStencil = true;
        return;
    }
    _supportsDiscard = zelto::HasGLExtension("GL_EXT_discard_framebuffer");
    _supportsMSAA = zelto::HasGLExtension("GL_APPLE_framebuffer_multisample");
    _supportsPackedStencil = zelto::HasGLExtension("GL_OES_packed_depth_stencil");
}

void CreateSystemRenderingSurfaceGLES(ZeltoDisplaySurfaceGLES* surface)
{
    EAGLContextSetCurrentAutoRestore scope(surface);
    DestroySystemRenderingSurfaceGLES(surface);
    if (surface->layer != nullptr)
    {
        if (zelto::GetBackbufferSettings().preserveFramebufferAlpha != 0)
        {
            surface->layer->SetOpaque(false);
            surface->layer->SetBackgroundColor(1, 1, 1, 0);
        }
        else
            surface->layer->SetOpaque(true);
        surface->layer->SetRetainedBacking(false);
        surface->layer->SetDrawableSize(int(surface->systemWidth), int(surface->systemHeight));
    }
    const bool blueFirst = WantsBlueFirst(surface);
    GL().GenFramebuffers(1, &surface->systemFB);
    if (blueFirst)
    {
        surface->colorFormat = GL_BGRA_EXT;
        GLint previous = 0;
        GL().GetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        GL().GenTextures(1, &surface->systemColorTex);
        GL().BindTexture(GL_TEXTURE_2D, surface->systemColorTex);
        GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        GL().TexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, surface->layer->DrawableWidth(), surface->layer->DrawableHeight(), 0, GL_BGRA_EXT,
                        GL_UNSIGNED_BYTE, nullptr);
        GL().BindTexture(GL_TEXTURE_2D, GLuint(previous));
        surface->layer->SetPixelFormat(uikit::LayerPixelFormat::kBGRA8);
        GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->systemFB);
        GL().FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface->systemColorTex, 0);
    }
    else
    {
        surface->colorFormat = GL_RGBA8;
        if (surface->layer != nullptr)
            surface->layer->SetPixelFormat(uikit::LayerPixelFormat::kRGBA8);
        GL().GenRenderbuffers(1, &surface->systemColorRB);
        GL().BindRenderbuffer(GL_RENDERBUFFER, surface->systemColorRB);
        AllocateRenderBufferStorageFromEAGLLayer(surface->context.get(), surface->layer.get());
        GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->systemFB);
        GL().FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, surface->systemColorRB);
    }
    // Where the driver can store the screen's rows top row first (as the
    // camera images the engine shows are stored), copying such an image
    // onto the screen is a straight memory copy instead of a drawn
    // reversal. Every drawing, blit and read-back sees the same picture.
    surface->systemRowsTopFirst = zelto::HasGLExtension("GL_MESA_framebuffer_flip_y") && GL().FramebufferParameteriMESA != nullptr;
    if (surface->systemRowsTopFirst)
        GL().FramebufferParameteriMESA(GL_DRAW_FRAMEBUFFER, zelto::kFramebufferFlipYMESA, GL_TRUE);
    CheckComplete("CreateSystemRenderingSurfaceGLES");
    CHECK_GLES();
}

bool SystemColorOrderChangesGLES(ZeltoDisplaySurfaceGLES* surface)
{
    if (surface->systemFB == 0)
        return false;
    EAGLContextSetCurrentAutoRestore scope(surface);
    return (surface->colorFormat == GL_BGRA_EXT) != WantsBlueFirst(surface);
}

void DestroySystemRenderingSurfaceGLES(ZeltoDisplaySurfaceGLES* surface)
{
    EAGLContextSetCurrentAutoRestore scope(surface);
    GL().BindRenderbuffer(GL_RENDERBUFFER, 0);
    GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (surface->systemColorRB != 0)
    {
        GL().BindRenderbuffer(GL_RENDERBUFFER, surface->systemColorRB);
        DeallocateRenderBufferStorageFromEAGLLayer(surface->context.get());
        GL().BindRenderbuffer(GL_RENDERBUFFER, 0);
        GL().DeleteRenderbuffers(1, &surface->systemColorRB);
        surface->systemColorRB = 0;
    }
    if (surface->systemColorTex != 0)
    {
        GL().DeleteTextures(1, &surface->systemColorTex);
        surface->systemColorTex = 0;
    }
    // Without a target or MSAA framebuffer the depth buffer hangs on the
    // system framebuffer and goes with it.
    if (surface->targetFB == 0 && surface->msaaFB == 0 && surface->depthRB != 0)
    {
        GL().DeleteRenderbuffers(1, &surface->depthRB);
        surface->depthRB = 0;
    }
    if (surface->systemFB != 0)
    {
        GL().DeleteFramebuffers(1, &surface->systemFB);
        surface->systemFB = 0;
    }
}

void CreateRenderingSurfaceGLES(ZeltoDisplaySurfaceGLES* surface)
{
    EAGLContextSetCurrentAutoRestore scope(surface);
    DestroyRenderingSurfaceGLES(surface);
    const bool separateTarget = surface->targetWidth != surface->systemWidth || surface->targetHeight != surface->systemHeight;
    if (separateTarget || surface->useTextureCache != 0)
    {
        if (surface->useTextureCache != 0)
            surface->textureCache = CreateCVTextureCache();
        if (surface->textureCache != nullptr)
        {
            surface->readableTexture = CreateReadableRTFromCVTextureCache(surface->textureCache, int(surface->targetWidth),
                                                                          int(surface->targetHeight), &surface->readablePixelBuffer);
            surface->targetColorRT = uint32_t(GetGLTextureFromCVTextureCache(surface->readableTexture));
        }
        else
            GL().GenTextures(1, &surface->targetColorRT);

        GLint previous = 0;
        GL().GetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        GL().BindTexture(GL_TEXTURE_2D, surface->targetColorRT);
        GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        GL().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (surface->textureCache == nullptr)
            GL().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(surface->targetWidth), GLsizei(surface->targetHeight), 0, GL_RGBA,
                            GL_UNSIGNED_BYTE, nullptr);
        GL().GenFramebuffers(1, &surface->targetFB);
        GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->targetFB);
        GL().FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface->targetColorRT, 0);
        CheckComplete("CreateRenderingSurfaceGLES (target)");
        GL().BindTexture(GL_TEXTURE_2D, GLuint(previous));
    }
    if (_supportsMSAA && surface->sampleCount > 1)
    {
        GL().GenRenderbuffers(1, &surface->msaaColorRB);
        GL().GenFramebuffers(1, &surface->msaaFB);
        GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->msaaFB);
        GL().BindRenderbuffer(GL_RENDERBUFFER, surface->msaaColorRB);
        MultisampleStorage(surface, GL_RGBA8);
        GL().FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, surface->msaaColorRB);
        CheckComplete("CreateRenderingSurfaceGLES (MSAA)");
    }
    CHECK_GLES();
}

void DestroyRenderingSurfaceGLES(ZeltoDisplaySurfaceGLES* surface)
{
    EAGLContextSetCurrentAutoRestore scope(surface);
    if (surface->targetColorRT != 0 && surface->textureCache == nullptr)
        GL().DeleteTextures(1, &surface->targetColorRT);
    surface->targetColorRT = 0;
    GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    GL().BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ReleaseCVObject(surface->readableTexture);
    surface->readableTexture = nullptr;
    ReleaseCVObject(surface->readablePixelBuffer);
    surface->readablePixelBuffer = nullptr;
    ReleaseCVObject(surface->textureCache);
    surface->textureCache = nullptr;
    if (surface->targetFB != 0)
        GL().DeleteFramebuffers(1, &surface->targetFB);
    surface->targetFB = 0;
    if (surface->msaaColorRB != 0)
        GL().DeleteRenderbuffers(1, &surface->msaaColorRB);
    surface->msaaColorRB = 0;
    if (surface->msaaFB != 0)
        GL().DeleteFramebuffers(1, &surface->msaaFB);
    surface->msaaFB = 0;
}

void CreateSharedDepthbufferGLES(ZeltoDisplaySurfaceGLES* surface)
{
    EAGLContextSetCurrentAutoRestore scope(surface);
    DestroySharedDepthbufferGLES(surface);
    if (surface->noDepthStencil != 0)
        return;
    surface->depthFormat = _supportsPackedStencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
    GL().GenRenderbuffers(1, &surface->depthRB);
    GL().BindRenderbuffer(GL_RENDERBUFFER, surface->depthRB);
    if (_supportsMSAA && surface->sampleCount > 1)
        MultisampleStorage(surface, surface->depthFormat);
    else
        GL().RenderbufferStorage(GL_RENDERBUFFER, surface->depthFormat, GLsizei(surface->targetWidth), GLsizei(surface->targetHeight));
    const GLuint framebuffer = surface->msaaFB != 0 ? surface->msaaFB : surface->targetFB != 0 ? surface->targetFB : surface->systemFB;
    GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    GL().FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, surface->depthRB);
    if (_supportsPackedStencil)
        GL().FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, surface->depthRB);
    CheckComplete("CreateSharedDepthbufferGLES");
    CHECK_GLES();
}

void DestroySharedDepthbufferGLES(ZeltoDisplaySurfaceGLES* surface)
{
    EAGLContextSetCurrentAutoRestore scope(surface);
    if (surface->depthRB != 0)
        GL().DeleteRenderbuffers(1, &surface->depthRB);
    surface->depthRB = 0;
}

void CreateZeltoRenderBuffersGLES(ZeltoDisplaySurfaceGLES* surface)
{
    // The engine renders into the MSAA buffer if there is one, else the
    // separate target, else the system buffer.
    surface->engineBackbuffer.framebuffer =
        surface->msaaFB != 0 ? surface->msaaFB : surface->targetFB != 0 ? surface->targetFB : surface->systemFB;
    surface->engineBackbuffer.width = surface->targetWidth;
    surface->engineBackbuffer.height = surface->targetHeight;
}

void DestroyZeltoRenderBuffersGLES(ZeltoDisplaySurfaceGLES* surface)
{
    surface->engineBackbuffer = EngineBackbuffer();
    surface->engineColorBuffer = surface->engineDepthBuffer = nullptr;
    surface->systemColorBuffer = surface->systemDepthBuffer = nullptr;
    surface->resolvedColorBuffer = nullptr;
}

void PreparePresentGLES(ZeltoDisplaySurfaceGLES* surface)
{
    EAGLContextSetCurrentAutoRestore scope(surface);
    const GLsizei tw = GLsizei(surface->targetWidth), th = GLsizei(surface->targetHeight);
    if (_supportsMSAA && surface->sampleCount > 1 && surface->msaaFB != 0)
    {
        GL().BindFramebuffer(GL_READ_FRAMEBUFFER, surface->msaaFB);
        GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->targetFB != 0 ? surface->targetFB : surface->systemFB);
        const GLenum depthStencil[] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        Discard(surface, GL_READ_FRAMEBUFFER, 2, depthStencil);
        GL().BlitFramebuffer(0, 0, tw, th, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    if (ZeltoAppController* controller = GetAppController())
        if (RenderPluginDelegate* delegate = controller->renderDelegate().get(); delegate != nullptr && delegate->onFrameResolved)
            delegate->onFrameResolved();

    if (surface->targetColorRT != 0 && surface->targetFB != 0)
    {
        // The separate target, scaled to the screen's buffer.
        GL().BindFramebuffer(GL_READ_FRAMEBUFFER, surface->targetFB);
        GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->systemFB);
        GL().Disable(GL_SCISSOR_TEST);
        GL().ClearColor(0, 0, 0, 0);
        GL().Clear(GL_COLOR_BUFFER_BIT);
        if (IsES3(surface))
            GL().BlitFramebuffer(0, 0, tw, th, 0, 0, GLsizei(surface->systemWidth), GLsizei(surface->systemHeight), GL_COLOR_BUFFER_BIT,
                                 GL_LINEAR);
        else
            std::printf("PreparePresentGLES: OpenGL ES 2 has no framebuffer blit here; the target is not shown\n");
    }

    const GLenum all[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    if (surface->msaaFB != 0)
    {
        GL().BindFramebuffer(GL_READ_FRAMEBUFFER, surface->msaaFB);
        Discard(surface, GL_READ_FRAMEBUFFER, 3, all);
    }
    if (surface->targetFB != 0)
    {
        GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->targetFB);
        Discard(surface, GL_DRAW_FRAMEBUFFER, 3, all);
    }
    GL().BindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->systemFB);
    Discard(surface, GL_DRAW_FRAMEBUFFER, 2, all + 1);
    CHECK_GLES();
}

namespace
{
    // Whether `base` can stand for the surface's system buffer now.
    bool PresentBaseFits(const ZeltoDisplaySurfaceGLES* surface, const PresentBaseCPU& base)
    {
        if (base.pixels == nullptr || surface->msaaFB != 0 || surface->targetFB != 0 || surface->layer == nullptr ||
            (surface->systemColorRB == 0 && surface->systemColorTex == 0) || base.width != int(surface->systemWidth) ||
            base.height != int(surface->systemHeight) || base.width <= 0 || base.height <= 0 ||
            base.blueFirst != (surface->colorFormat == GL_BGRA_EXT) || base.rectCount < 0 || base.rectCount > PresentBaseCPU::kMaxRects)
            return false;
        return true;
    }

    // Reads each of the base's rects, clipped to the surface, from the
    // bound read framebuffer into place in `pixels` (bottom row first).
    void ReadBaseRects(const ZeltoDisplaySurfaceGLES* surface, const PresentBaseCPU& base, uint8_t* pixels, GLenum format)
    {
        const int w = base.width, h = base.height;
        const size_t row = size_t(w) * 4;
        const bool rowLength = IsES3(surface);
        if (rowLength)
            GL().PixelStorei(GL_PACK_ROW_LENGTH, w);
        for (int i = 0; i < base.rectCount; ++i)
        {
            const int* r = base.rects[i];
            const int x0 = std::max(r[0], 0), y0 = std::max(r[1], 0);
            // In 64 bits: a rect's far edge may lie past any int.
            const int x1 = int(std::min<int64_t>(int64_t(r[0]) + std::max(r[2], 0), w));
            const int y1 = int(std::min<int64_t>(int64_t(r[1]) + std::max(r[3], 0), h));
            if (x1 <= x0 || y1 <= y0)
                continue;
            uint8_t* at = pixels + (size_t(y0) * size_t(w) + size_t(x0)) * 4;
            if (rowLength)
                GL().ReadPixels(x0, y0, x1 - x0, y1 - y0, format, GL_UNSIGNED_BYTE, at);
            else
                for (int y = y0; y < y1; ++y, at += row)
                    GL().ReadPixels(x0, y, x1 - x0, 1, format, GL_UNSIGNED_BYTE, at);
        }
        if (rowLength)
            GL().PixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
} // namespace

namespace
{
    // Whether no pixel lies in two of the base's rects.
    bool RectsDisjoint(const PresentBaseCPU& base)
    {
        for (int i = 0; i < base.rectCount; ++i)
            for (int j = i + 1; j < base.rectCount; ++j)
            {
                const int* a = base.rects[i];
                const int* b = base.rects[j];
                if (a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3])
                    return false;
            }
        return true;
    }

    // Computes the change over each of the base's rects into the copied
    // picture; false at the first refusal.
    bool ComposeChange(ZeltoDisplaySurfaceGLES* surface, const PresentBaseCPU& base, const PresentChangeCPU& change)
    {
        if (change.chain == nullptr || change.video == nullptr || !RectsDisjoint(base))
            return false;
        size_t scratch = 0;
        for (int i = 0; i < base.rectCount; ++i)
        {
            const int* r = base.rects[i];
            scratch = std::max(scratch, changeplane::ScratchBytesFor(RectInt(r[0], r[1], r[2], r[3])));
        }
        if (surface->changeScratch.size() < scratch)
            surface->changeScratch.resize(scratch);
        for (int i = 0; i < base.rectCount; ++i)
        {
            const int* r = base.rects[i];
            if (!changeplane::Compose(surface->presentImage.data(), base.width, base.height, RectInt(r[0], r[1], r[2], r[3]), change.chain[i],
                                      change.video[i], change.sourceWidth, change.sourceHeight, surface->changeScratch))
                return false;
        }
        return true;
    }
} // namespace

bool SetPresentBaseGLES(ZeltoDisplaySurfaceGLES* surface, const PresentBaseCPU* base, const PresentChangeCPU* change)
{
    if (surface == nullptr)
        return false;
    surface->presentBase = PresentBaseCPU();
    surface->presentBaseReady = false;
    if (base == nullptr || !PresentBaseFits(surface, *base))
        return false;
    // Copied now, in the layer's row order: the engine's pixels may change
    // (a next camera frame) before the present, and this is the one copy
    // the layer's image gets.
    const int w = base->width, h = base->height;
    const size_t row = size_t(w) * 4;
    surface->presentImage.resize(row * size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(surface->presentImage.data() + size_t(y) * row, base->pixels + size_t(h - 1 - y) * row, row);
    if (change != nullptr && !ComposeChange(surface, *base, *change))
        return false;
    surface->presentBase = *base;
    surface->presentBase.pixels = nullptr;
    // The change is in the picture already: nothing was drawn to read back.
    if (change != nullptr)
    {
        surface->presentBase.rectCount = 0;
        ++surface->changesComputed;
    }
    surface->presentBaseReady = true;
    return true;
}

void PresentGLES(ZeltoDisplaySurfaceGLES* surface)
{
    // Taken by this present whatever happens: a picture is for one frame.
    const PresentBaseCPU base = surface->presentBase;
    const bool baseReady = surface->presentBaseReady;
    surface->presentBase = PresentBaseCPU();
    surface->presentBaseReady = false;
    if (surface->context == nullptr || (surface->systemColorRB == 0 && surface->systemColorTex == 0) || surface->layer == nullptr)
        return;
    EAGLContextSetCurrentAutoRestore scope(surface);
    // Presenting copies the system renderbuffer into the layer, which keeps
    // it as the screen's content.
    GLint previousRead = 0;
    GL().GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    GL().BindFramebuffer(GL_READ_FRAMEBUFFER, surface->systemFB);
    const int w = int(surface->systemWidth), h = int(surface->systemHeight);
    GL().PixelStorei(GL_PACK_ALIGNMENT, 1);
    // Read in the order the buffer stores, which the image then declares:
    // a plain copy.
    const bool blueFirst = surface->colorFormat == GL_BGRA_EXT;
    const GLenum format = blueFirst ? GL_BGRA_EXT : GL_RGBA;
    const uikit::LayerPixelFormat layerFormat = blueFirst ? uikit::LayerPixelFormat::kBGRA8 : uikit::LayerPixelFormat::kRGBA8;
    // With the frame's picture on the CPU only what was drawn over it is
    // read back, into the picture, which then becomes the layer's image
    // whole; else every pixel is read. No earlier frame's pixel survives.
    PresentBaseCPU fits = base;
    fits.pixels = surface->presentImage.data();
    if (baseReady && PresentBaseFits(surface, fits) && surface->presentImage.size() == size_t(w) * size_t(h) * 4)
    {
        ReadBaseRects(surface, base, surface->presentImage.data(), format);
        surface->layer->PresentSwap(w, h, surface->presentImage, layerFormat);
        ++surface->presentsFromBase;
    }
    else
    {
        uint8_t* pixels = surface->layer->BeginPresent(w, h, layerFormat);
        GL().ReadPixels(0, 0, w, h, format, GL_UNSIGNED_BYTE, pixels);
        surface->layer->CommitPresent();
    }
    GL().BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    CHECK_GLES();
}

void StartFrameRenderingGLES(ZeltoDisplaySurfaceGLES*)
{
}

void EndFrameRenderingGLES(ZeltoDisplaySurfaceGLES*)
{
}
