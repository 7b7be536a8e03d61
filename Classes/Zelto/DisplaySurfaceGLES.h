#pragma once
// OpenGL ES display surfaces and the host's EAGL contexts.
//
// For a display whose record is a ZeltoDisplaySurfaceGLES these functions
// build, on the record's context, in this order:
//   system surface   systemColorRB with the layer's storage (the view's
//                    bounds x scale), on systemFB; where the driver stores
//                    BGRA textures blue first (OpenGL ES 3, and no MSAA
//                    buffer resolving straight into it), a
//                    texture of that order, systemColorTex, instead, and the
//                    layer's pixel format says blue first;
//   rendering surface when the target size differs from the system size
//                    (or the texture cache is asked for): targetColorRT, a
//                    linear, clamped RGBA8 texture of the target size, on
//                    targetFB; with MSAA (sampleCount > 1 and supported),
//                    msaaColorRB of that many samples on msaaFB;
//   shared depth     depthRB (DEPTH24_STENCIL8 with packed stencil, else
//                    DEPTH_COMPONENT24) on the framebuffer the engine
//                    renders into, unless noDepthStencil;
//   engine buffers   what the engine renders into: msaaFB, else targetFB,
//                    else systemFB (EngineBackbuffer).
// PreparePresentGLES resolves MSAA, tells the render delegate the frame is
// resolved, blits a separate target to the system buffer (scaled, linear)
// and discards what need not be kept; PresentGLES hands the system
// buffer to the layer in its own channel order, which keeps the image.
//
// Every create, destroy and prepare function runs with the record's
// context current for its whole body (EAGLContextSetCurrentAutoRestore)
// and leaves the previous context current.
//
// Failures: GL errors are printed ("OpenGLES error 0x%04X in %s:%i") and
// never stop rendering; an incomplete framebuffer is logged.
//
// Threads: the thread that owns the record's context: surface recreation on
// the main thread, prepare and present on the present thread.
#include "Classes/Zelto/DisplaySurface.h"

#include <memory>

namespace uikit { class EAGLLayer; }

// The flags InitRenderingGLES sets.
extern bool _supportsDiscard;
extern bool _supportsMSAA;
extern bool _supportsPackedStencil;

void InitRenderingGLES();
void CreateSystemRenderingSurfaceGLES(ZeltoDisplaySurfaceGLES* surface);
// Whether the system buffer, made already, would now be made in the other
// channel order (its surface's sizes and sample count as they are now): a
// multisampled buffer resolving straight into it needs it red first.
bool SystemColorOrderChangesGLES(ZeltoDisplaySurfaceGLES* surface);
void DestroySystemRenderingSurfaceGLES(ZeltoDisplaySurfaceGLES* surface);
void CreateRenderingSurfaceGLES(ZeltoDisplaySurfaceGLES* surface);
void DestroyRenderingSurfaceGLES(ZeltoDisplaySurfaceGLES* surface);
void CreateSharedDepthbufferGLES(ZeltoDisplaySurfaceGLES* surface);
void DestroySharedDepthbufferGLES(ZeltoDisplaySurfaceGLES* surface);
void CreateZeltoRenderBuffersGLES(ZeltoDisplaySurfaceGLES* surface);
void DestroyZeltoRenderBuffersGLES(ZeltoDisplaySurfaceGLES* surface);
void PreparePresentGLES(ZeltoDisplaySurfaceGLES* surface);
void PresentGLES(ZeltoDisplaySurfaceGLES* surface);
// Gives the next present a CPU picture of the system buffer (null: none,
// and any given earlier is dropped). Taken only where the engine renders
// straight into the system buffer (no MSAA buffer, no separate target), the
// picture is the system buffer's size and in its channel order, and the
// rects fit: true then, the picture is copied at once (rows reversed, into
// the surface's own buffer: the caller's pixels are not kept), and
// PresentGLES reads back only the rects into it, each clipped to the
// surface, and hands it to the layer whole. Every present takes the
// picture, used or not, so none is shown twice.
//
// With `change`, what the frame draws over the picture inside the rects is
// the change plane, computed here into the copied picture
// (changeplane::Compose) from the boxes the engine read back; the present
// then reads back nothing. The rects must be disjoint (the plane reads
// the camera's byte under each pixel once). Anything Compose refuses
// refuses the whole picture: false, none kept, so the engine draws the
// plane over a base of its own choosing.
bool SetPresentBaseGLES(ZeltoDisplaySurfaceGLES* surface, const PresentBaseCPU* base, const PresentChangeCPU* change = nullptr);
void StartFrameRenderingGLES(ZeltoDisplaySurfaceGLES* surface);
void EndFrameRenderingGLES(ZeltoDisplaySurfaceGLES* surface);
int CheckGLESError(const char* file, int line);
// Gives the bound renderbuffer the layer's storage (RGBA8 of the layer's
// drawable size); false when the size is empty or GL refused.
bool AllocateRenderBufferStorageFromEAGLLayer(eagl::Context* context, uikit::EAGLLayer* layer);
// Detaches the layer's storage from the bound renderbuffer.
void DeallocateRenderBufferStorageFromEAGLLayer(eagl::Context* context);

// A new context: with a parent, of its API and in its sharegroup; else of
// `api` (2 or 3; 0 means 3) in a new sharegroup. Null, logged, on failure.
std::shared_ptr<eagl::Context> ZeltoCreateContextEAGL(const eagl::Context* parent, int api);
void ZeltoMakeCurrentContextEAGL(eagl::Context* context);
eagl::Context* ZeltoGetCurrentContextEAGL();

// Told of every change of the current context the scoped object makes (the
// engine's GL state cache follows it); null: nobody.
void SetCurrentGLContextObserver(void (*observer)(eagl::Context* context));

// Makes a context current for its scope and then restores exactly the one
// it found, so nested objects restore the outer context.
class EAGLContextSetCurrentAutoRestore
{
public:
    explicit EAGLContextSetCurrentAutoRestore(eagl::Context* context);
    // The record's context; nothing for a Metal record (or null).
    explicit EAGLContextSetCurrentAutoRestore(ZeltoDisplaySurfaceBase* surface);
    ~EAGLContextSetCurrentAutoRestore();
    EAGLContextSetCurrentAutoRestore(const EAGLContextSetCurrentAutoRestore&) = delete;
    EAGLContextSetCurrentAutoRestore& operator=(const EAGLContextSetCurrentAutoRestore&) = delete;

private:
    void Enter(eagl::Context* context);
    eagl::Context* m_Old = nullptr;
    eagl::Context* m_New = nullptr;
    bool m_Switched = false;
};
