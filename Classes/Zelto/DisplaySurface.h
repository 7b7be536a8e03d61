#pragma once
// The per-screen display-surface records shared by the display
// connections (DisplayManager.h), the OpenGL ES surface functions
// (DisplaySurfaceGLES.h), the Metal surface functions (DisplaySurfaceMTL.h)
// and the frame loop, and the request that (re)creates a surface.
//
// A record is made by its display connection (initRendering), owned by it
// and destroyed by its destroySurface; the API field says which of the two
// derived forms it is.
//
// The engine render surfaces (engineColorBuffer and kin) wrap the record's
// buffers for the engine. This engine takes its back buffer as a
// framebuffer name and size (EngineBackbuffer below): the OpenGL ES
// functions fill that, and the engine surface pointers stay null until the
// engine makes surfaces over host buffers.
//
// Threads: created, recreated and destroyed on the main thread; the
// per-frame functions run on the thread of the graphics device's present.
#include "Runtime/GfxDevice/ChangePlaneCPU.h"

#include <cstdint>
#include <memory>
#include <vector>

struct RenderSurfaceBase;
namespace eagl { class Context; }
namespace uikit { class EAGLLayer; }
namespace mtl { class Layer; class Device; class CommandQueue; class CommandBuffer; class Drawable; class Texture; }

namespace zelto
{
// The host layer's rendering-API identifiers.
enum RenderingAPI : int32_t
{
    apiNone = 0,
    apiOpenGLES2 = 2,
    apiOpenGLES3 = 3,
    apiMetal = 4,
};
} // namespace zelto

// What the engine renders into: a framebuffer of the record's context and
// its size (the target size).
struct EngineBackbuffer
{
    uint32_t framebuffer = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct ZeltoDisplaySurfaceBase
{
    virtual ~ZeltoDisplaySurfaceBase() = default;

    RenderSurfaceBase* engineColorBuffer = nullptr;
    RenderSurfaceBase* engineDepthBuffer = nullptr;
    RenderSurfaceBase* systemColorBuffer = nullptr;
    RenderSurfaceBase* systemDepthBuffer = nullptr;
    void* textureCache = nullptr;
    void* readableTexture = nullptr;
    void* readablePixelBuffer = nullptr;
    uint32_t targetWidth = 0;
    uint32_t targetHeight = 0;
    uint32_t systemWidth = 0;
    uint32_t systemHeight = 0;
    int32_t sampleCount = 0;
    int32_t useTextureCache = 0;
    int32_t sRGB = 0;
    int32_t wideColor = 0;
    int32_t noDepthStencil = 0;
    int32_t allowScreenshot = 0;
    int32_t memorylessDepth = 0;
    int32_t api = 0;

    EngineBackbuffer engineBackbuffer;
};

// A frame's screen picture held on the CPU, given by the engine for the
// coming present (SetPresentBaseGLES): the pixels are the engine's, rows
// top first, four bytes a pixel, blue first or red first; the rects
// (x, y, width, height, lower-left origin) are where the frame was drawn
// over it. pixels null: none.
struct PresentBaseCPU
{
    static constexpr int kMaxRects = 8;
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool blueFirst = false;
    int rectCount = 0;
    int rects[kMaxRects][4] = {};
};

// The change plane over a PresentBaseCPU's rects (SetPresentBaseGLES):
// for each rect, the boxes of the two half-size images it reads
// (changeplane::SourceBoxFor), in the picture's byte order, rows bottom
// first; the engine's, read during the call only.
struct PresentChangeCPU
{
    int sourceWidth = 0;
    int sourceHeight = 0;
    const changeplane::SourceBox* chain = nullptr; // one per rect
    const changeplane::SourceBox* video = nullptr;
};

struct ZeltoDisplaySurfaceGLES : ZeltoDisplaySurfaceBase
{
    std::shared_ptr<uikit::EAGLLayer> layer;
    std::shared_ptr<eagl::Context> context;
    uint32_t systemFB = 0;
    // The system buffer's framebuffers store its rows top row first (the
    // driver's flip-y framebuffer parameter): every framebuffer made over
    // systemColorRB must say the same, or their pictures disagree.
    bool systemRowsTopFirst = false;
    uint32_t systemColorRB = 0;
    // Instead of systemColorRB where the screen is stored blue first (see
    // CreateSystemRenderingSurfaceGLES): a texture, since no renderbuffer
    // of that order is offered.
    uint32_t systemColorTex = 0;
    uint32_t targetFB = 0;
    uint32_t targetColorRT = 0;
    uint32_t msaaFB = 0;
    uint32_t msaaColorRB = 0;
    RenderSurfaceBase* resolvedColorBuffer = nullptr;
    uint32_t depthRB = 0;
    uint32_t colorFormat = 0; // the system buffer's: GL_RGBA8 or GL_BGRA_EXT
    // The picture the next present shows outside its rects (copied from
    // the engine's pixels when given, rows bottom first, into
    // presentImage), taken by that present; presentBase.pixels is not kept.
    PresentBaseCPU presentBase;
    bool presentBaseReady = false;
    std::vector<uint8_t> presentImage;
    // How many presents filled the layer from such a picture, and how many
    // of those pictures took the change plane computed on the CPU.
    uint64_t presentsFromBase = 0;
    uint64_t changesComputed = 0;
    // Compose's scratch (kept: a frame allocates nothing once grown).
    std::vector<uint8_t> changeScratch;
    uint32_t depthFormat = 0;
};

// The request to create or recreate a display surface.
struct RenderingSurfaceParams
{
    int32_t sampleCount = 0;
    // 0 or less: the screen's pixel size.
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    int32_t sRGB = 0;
    int32_t wideColor = 0;
    int32_t framebufferOnly = 0;
    int32_t memorylessDepth = 0;
    int32_t noDepthStencil = 0;
    int32_t useTextureCache = 0;
};
