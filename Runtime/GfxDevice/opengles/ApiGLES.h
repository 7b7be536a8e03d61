#pragma once
// The device's gateway to OpenGL ES: the only place that calls GL. It holds
// the entry-point table, filled by name at initialisation, and a shadow copy
// of the GL state it has set, so that redundant calls are skipped; GL
// objects (shaders, programs, framebuffers, renderbuffers, textures,
// samplers, buffers, vertex arrays) are made and bound through small
// operations that keep the shadow copy true. Nothing of the device links
// against a GL symbol; every call goes through a pointer here (through gGL,
// the device's gateway).
//
// Resolving names here is done through eglGetProcAddress, whose dispatch
// library hands out a callable stub for any name at all, so a non-null
// pointer proves nothing. The table therefore keeps a core name only where
// the context's level has that function as core, and fills a gap from an
// extension's name only when the driver lists that extension. A pointer left
// null means "not available"; code outside the loader tests the capability
// record, not the pointer.
//
// The shadow state. Each cached wrapper compares its request with the value
// it last sent and returns at once on a match, but only once Invalidate has
// put GL into a known state (the cache-valid flag): before that every
// wrapper reaches GL. State changed behind the gateway's back (a native
// plug-in, another library on the same context) must be followed by
// Invalidate. Wrappers that must disturb a binding to do their work (an
// upload binds the texture it fills) put the binding back, so callers never
// see a binding change behind their back.
//
// Objects of other contexts. Framebuffers and vertex arrays belong to one
// context; their handles carry it (gl::Handle). A handle of another context
// is sent to GL as the name 0xFFFFFFFF, which GL rejects, so a foreign object
// is never bound or deleted by accident.
//
// Threads: used only on the thread that owns the current context; Init and
// Invalidate record that thread. Nothing is locked. The entry-point table is
// valid for every context of the device's sharegroup.
#include "Runtime/GfxDevice/opengles/EntryPointTypes.h"
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceLevelGL.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"

#include <cstdint>
#include <thread>

struct ColorRGBAf;
struct DeviceStencilStateGLES;
struct GfxTextureSamplingParams;
struct GraphicsCaps;
struct GraphicsCapsGLES;

namespace gl
{
    // An OpenGL context: the host's context record, as a number.
    typedef uint64_t ContextHandle;
    // The handle of "no context"; never 0, so that it is not mistaken for
    // a context handed out as 0.
    constexpr ContextHandle kInvalidContext = 0xDEADDEADDEADDEADull;

    // The host context current on the calling thread, or kInvalidContext.
    ContextHandle GetCurrentContext();

    // The name GL is given for an object it must not touch: never a valid
    // object name.
    constexpr uint32_t kInvalidName = 0xFFFFFFFFu;

    // A GL object name together with the context that owns it; typed by the
    // kind of object so a framebuffer is never passed as a vertex array.
    template <ObjectType Type>
    struct Handle
    {
        uint32_t name = 0;
        ContextHandle context = kInvalidContext;

        constexpr Handle() = default;
        constexpr Handle(uint32_t n, ContextHandle c) : name(n), context(c) {}
        static constexpr Handle Invalid() { return Handle(kInvalidName, kInvalidContext); }
        bool operator==(const Handle& other) const { return name == other.name && context == other.context; }
        bool operator!=(const Handle& other) const { return !(*this == other); }
    };
    typedef Handle<kFramebuffer> FramebufferHandle;
    typedef Handle<kVertexArray> VertexArrayHandle;

    enum SubmitMode : int32_t { kSubmitFlush = 0, kSubmitFinish = 1 };

    // Texture ASTC decode precision (GL_EXT_texture_compression_astc_decode_mode).
    enum ASTCDecodeMode : int32_t { kASTCDecodeNone = 0, kASTCDecodeRGBA8 = 1, kASTCDecodeRGB9E5 = 2 };

    // What the gateway binds when it resets a context's state: the objects
    // that stand for "nothing bound" in that context (its default
    // framebuffer, the host's back buffer, and its default vertex array).
    // The context record owns them; name 0 is GL's own default.
    struct ContextDefaults
    {
        FramebufferHandle framebuffer;
        VertexArrayHandle vertexArray;
    };

    // Flags the device's state cache reads to learn that a binding it
    // depends on changed underneath it. The device owns the record and
    // registers it (ApiGLES::SetDeviceStateFlags); the gateway only sets.
    struct DeviceStateFlags
    {
        bool programStateChanged = false; // the element-array binding changed
        bool vertexInputChanged = false;  // a buffer the vertex input used was deleted
    };
}

namespace gles
{
    // Resolves an entry point by name; null when the name is unknown.
    typedef void* (*ProcAddressFunc)(const char* name);

    // The driver's resolver (eglGetProcAddress). Process-wide; any thread.
    void* GetProcAddress(const char* name);
    // The resolver for core names; the same lookup on this platform.
    void* GetProcAddress_core(const char* name);

    // Whether an entry point introduced at OpenGL ES level esLevel and
    // desktop level glLevel (0: never in that family) is core at level.
    bool IsCoreAt(GfxDeviceLevelGL level, int esLevel, int glLevel);
}

class ApiGLES
{
public:
    // Limits of the shadow state (the largest the device ever uses).
    static constexpr int kMaxTextureUnits = 32;
    static constexpr int kMaxVertexAttributes = 15;
    static constexpr int kMaxUniformBufferBindings = 64;
    static constexpr int kMaxTransformFeedbackBindings = 4;
    static constexpr int kMaxShaderStorageBindings = 24;
    static constexpr int kMaxAtomicCounterBindings = 8;

    // getProcAddress: the driver's resolver; null means the real driver
    // (gles::GetProcAddress). Tests pass a fake driver's resolver.
    explicit ApiGLES(gles::ProcAddressFunc getProcAddress = nullptr);
    ~ApiGLES();
    ApiGLES(const ApiGLES&) = delete;
    ApiGLES& operator=(const ApiGLES&) = delete;

    // ---- Lifetime and context ------------------------------------------

    // Brings the API up for the context current on this thread: entry
    // points, extension bits, capabilities (both records) and translation
    // tables, and makes this gateway gGL. *level is the level asked for and
    // comes back brought down to what the context offers. Both records must
    // outlive the gateway: its wrappers read them.
    // Fails, logging why and touching no GL function, when context is
    // kInvalidContext (no context is current: every GL call would go to a
    // stub that does nothing), for a level outside 1 to 13, and when the
    // context answers no version.
    bool Init(gl::ContextHandle context, GfxDeviceLevelGL* level, GraphicsCaps& caps, GraphicsCapsGLES& glesCaps);
    // Nothing to set up for debugging on this platform.
    void InitDebug() {}

    // Records context as the current one (handles made from now on belong
    // to it); false for kInvalidContext. The shadow state is not reset:
    // switching contexts is followed by Invalidate.
    bool ActivateContext(gl::ContextHandle context);
    // The context Init or ActivateContext recorded; kInvalidContext before.
    gl::ContextHandle GetContext() const { return m_Context; }
    // The thread that constructed the gateway or last ran Invalidate.
    std::thread::id GetOwningThread() const { return m_Thread; }

    // Puts GL into a known state (no blending, depth test always passing
    // without writes, back faces culled, every binding at the context's
    // defaults, every attribute disabled) and makes the shadow state true;
    // from now on wrappers skip redundant calls.
    void Invalidate(const gl::ContextDefaults& defaults = gl::ContextDefaults());
    bool IsCacheValid() const { return m_CacheValid; }

    // The device state's change flags (see gl::DeviceStateFlags); null: none.
    void SetDeviceStateFlags(gl::DeviceStateFlags* flags) { m_StateFlags = flags; }

    // Whether draws with an instance count above 1 may be instanced (the
    // engine's instancing switch); on by default, and only effective where
    // the capability record offers instancing.
    void SetInstancingEnabled(bool enabled) { m_InstancingEnabled = enabled; }

    // The translation tables filled by Init; the texture code adds the extra
    // targets of a dimension through the mutable form.
    const TranslateGLES& GetTranslate() const { return m_Translate; }
    TranslateGLES& GetTranslateMutable() { return m_Translate; }
    // The capability records Init filled; null before.
    const GraphicsCaps* GetCaps() const { return m_Caps; }
    const GraphicsCapsGLES* GetGlesCaps() const { return m_GlesCaps; }

    // ---- Shaders and programs ------------------------------------------

    // glCreateShader, one source string, glCompileShader. Check the result
    // with CheckShader.
    uint32_t CreateShader(gl::ShaderStage stage, const char* source);
    // True when the shader compiled. Otherwise prints its info log (or logs
    // that there is none), deletes the shader, sets *shader to 0xFFFFFFFF
    // and returns false.
    bool CheckShader(uint32_t& shader);
    // Programs: the non-zero shaders are attached in stage order; linking
    // is LinkProgram (a compute program is linked at once).
    uint32_t CreateGraphicsProgram(uint32_t vertex, uint32_t tessControl, uint32_t tessEval, uint32_t geometry,
                                   uint32_t fragment);
    uint32_t CreateComputeProgram(uint32_t compute);
    void LinkProgram(uint32_t program);
    void DetachShaders(uint32_t program, uint32_t vertex, uint32_t tessControl, uint32_t tessEval, uint32_t geometry,
                       uint32_t fragment);
    // True when the program linked; otherwise logs the info log, deletes
    // the program and returns false.
    bool CheckProgram(uint32_t& program);
    // Names 0 and 0xFFFFFFFF are ignored; the name becomes 0xFFFFFFFF.
    // Deleting the current program unbinds it first.
    void DeleteShader(uint32_t& shader);
    void DeleteProgram(uint32_t& program);
    // Makes program current; hasTessellation makes draws use patches.
    void BindProgram(uint32_t program, bool hasTessellation = false);
    uint32_t GetBoundProgram() const { return m_Program; }

    // ---- Framebuffers and renderbuffers --------------------------------

    gl::FramebufferHandle CreateFramebuffer();
    // Skips a bind of what is already bound there (name 0 when 0 is bound
    // counts, whatever the context), even before the first Invalidate: the
    // framebuffer bindings are always tracked. Without separate draw and
    // read targets both entries take the handle.
    void BindFramebuffer(gl::FramebufferTarget target, gl::FramebufferHandle framebuffer);
    // The same framebuffer for drawing and reading: one GL call where both
    // bindings change, none where neither does.
    void BindDrawAndReadFramebuffer(gl::FramebufferHandle framebuffer);
    gl::FramebufferHandle GetFramebufferBinding(gl::FramebufferTarget target) const { return m_Framebuffers[target]; }
    // Rebinds defaultFramebuffer (or name 0 when framebuffer is the default
    // itself) wherever framebuffer is bound, then deletes it; the handle
    // becomes invalid. Name 0 and the invalid handle are ignored.
    void DeleteFramebuffer(gl::FramebufferHandle& framebuffer, gl::FramebufferHandle defaultFramebuffer);
    // Copies a rectangle of src into a rectangle of dst. A scaled blit of a
    // multisampled source, which GL cannot do in one step without the
    // scaled-resolve extension, is resolved into intermediate first. The
    // framebuffer bindings and src's read buffer are restored afterwards.
    void BlitFramebuffer(gl::FramebufferHandle src, gl::FramebufferRead read, gl::FramebufferHandle dst,
                         gl::FramebufferHandle intermediate, int32_t srcX, int32_t srcY, int32_t srcWidth,
                         int32_t srcHeight, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                         gl::FramebufferType type);
    // The unscaled rectangle (0, 0, width, height); nothing when the
    // capability record has no framebuffer blits.
    void BlitFramebuffer(gl::FramebufferHandle src, gl::FramebufferRead read, gl::FramebufferHandle dst,
                         int32_t width, int32_t height, gl::FramebufferType type);
    // Draw buffers of the bound draw framebuffer.
    void BindFramebufferDrawBuffers(gl::FramebufferHandle framebuffer, int32_t count, const uint32_t* buffers);

    struct FramebufferInfo
    {
        int32_t redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0, depthBits = 0, stencilBits = 0;
        int32_t samples = 0, sampleBuffers = 0, coverageSamples = 0, coverageBuffers = 0;
    };
    // The bit depths of the bound draw framebuffer; the sample counts where
    // the capability record has multisampling (coverage with the NVIDIA
    // coverage extension); zero for what is not asked.
    FramebufferInfo GetFramebufferInfo() const;

    // A renderbuffer of the format's internal format, multisampled when
    // samples > 1 and multisampling exists; renderbuffer 0 is bound after.
    uint32_t CreateRenderbuffer(int32_t samples, GraphicsFormat format, int32_t width, int32_t height);
    void DeleteRenderbuffer(uint32_t& renderbuffer);

    // ---- Fixed-function state ------------------------------------------

    void Enable(gl::EnabledCap cap);
    void Disable(gl::EnabledCap cap);
    bool IsEnabled(gl::EnabledCap cap) const { return (m_EnabledCaps & (1u << cap)) != 0; }
    // glGetIntegerv of one value (0 when GL writes nothing).
    int32_t Get(uint32_t name) const;
    // 0 off, 1 front faces, 2 back faces; other values are only recorded.
    void SetCullMode(int32_t mode);
    int32_t GetCullMode() const { return m_CullMode; }
    // Wireframe or solid; only where the capability record has polygon
    // modes (desktop levels).
    void SetPolygonMode(bool wireframe);
    // The user clip planes enabled, a bit each; only with clip distances.
    void EnableClipPlanes(uint32_t mask);
    // Stencil test, functions, operations and write mask of a state object;
    // skipped when the same object and reference were bound last, whatever
    // the cache-valid flag (state objects are interned, so identity is
    // equality).
    void BindStencilState(const DeviceStencilStateGLES* state, int32_t reference);
    // The stencil write mask alone, for a change of state objects that
    // differ in nothing else GL would act on (DeviceStateGLES decides).
    // The object last bound is forgotten: binding any object next sends
    // all of it.
    void SetStencilWriteMask(uint32_t mask);
    void SetPatchVertices(int32_t count);

    // GL buffer bits (GL_COLOR_BUFFER_BIT...). alphaOnly clears only alpha
    // (the colour mask is set around the clear and left all true). Nothing
    // for an empty mask. The clear values are shadowed like other state:
    // a pass after pass clearing to the same colour, depth and stencil
    // sets them once.
    void Clear(uint32_t mask, const ColorRGBAf& color, bool alphaOnly, float depth, int32_t stencil);
    void Submit(gl::SubmitMode mode);

    // ---- Draws and dispatch --------------------------------------------

    void DrawArrays(int32_t primitive, int32_t first, int32_t count, int32_t instanceCount);
    // indices: a byte offset into the bound element array (or client
    // memory). A 4-byte index draw where the capability record lacks 32-bit
    // indices is skipped with a warning. baseVertex is honoured where
    // base-vertex draws exist and dropped otherwise.
    void DrawElements(int32_t primitive, const void* indices, int32_t count, int32_t baseVertex, int32_t instanceCount,
                      int32_t indexSize);
    void DrawArraysIndirect(int32_t primitive, uint32_t buffer, intptr_t offset);
    void DrawElementsIndirect(int32_t primitive, uint32_t buffer, intptr_t offset, int32_t indexSize);
    void Dispatch(uint32_t x, uint32_t y, uint32_t z);
    void DispatchIndirect(uint32_t buffer, intptr_t offset);

    // ---- Debug labels --------------------------------------------------

    // Only with the debug-label extension.
    void DebugLabel(gl::ObjectType type, uint32_t name, const char* label);
    void GetDebugLabel(gl::ObjectType type, uint32_t name, int32_t bufSize, int32_t* length, char* label) const;

    // ---- Textures ------------------------------------------------------

    void ActiveTextureUnit(int32_t unit);
    int32_t GetActiveTextureUnit() const { return m_ActiveTextureUnit; }
    // Binds name on unit (made active for the bind); skipped, leaving the
    // active unit as it is, when the unit holds it already.
    void BindTexture(int32_t unit, uint32_t name, uint32_t target);
    // The same on the active unit.
    void BindTexture(uint32_t name, uint32_t target);
    uint32_t GetBoundTexture(int32_t unit) const;
    uint32_t GetBoundTextureTarget(int32_t unit) const;
    uint32_t GenTexture();
    // Unbinds the texture wherever the cache shows it, deletes it; the
    // name becomes 0xFFFFFFFF. Names 0 and 0xFFFFFFFF are ignored.
    void DeleteTexture(uint32_t& name);
    // Binds 0 on every unit that holds name, then restores the active unit.
    void OnDeleteTexture(uint32_t name);
    // How many texture deletions the gateway has seen: a GL name seen
    // before a change of this count may since name another texture.
    uint64_t GetTextureDeletionCount() const { return m_TextureDeletions; }

    // The GL target of an existing texture of a dimension (2D to cube
    // array): the dimension's default target unless the texture code gave
    // the dimension further targets, in which case the first call finds a
    // way of telling them apart that this driver supports.
    uint32_t GetTextureTarget(int32_t dimension, uint32_t name);

    // Allocates storage for a texture (bound on the active unit for the
    // call, the unit's binding restored after). Returns the number of
    // levels made. A texture with immutable storage already is left as it
    // is.
    int32_t CreateTexture(uint32_t name, uint32_t target, GraphicsFormat format, int32_t mipCount, int32_t samples,
                          int32_t width, int32_t height, int32_t depth, gl::ASTCDecodeMode decodeMode = gl::kASTCDecodeNone);
    // Sparse storage; false, logging why, when the size is not a multiple
    // of the format's page size.
    bool CreateSparseTexture(uint32_t name, uint32_t target, GraphicsFormat format, int32_t mipCount, int32_t width,
                             int32_t height, int32_t depth, int32_t* tileWidth, int32_t* tileHeight);
    void CommitSparseTexturePages(uint32_t name, uint32_t target, int32_t level, int32_t x, int32_t y, int32_t z,
                                  int32_t width, int32_t height, int32_t depth, bool commit);
    void CreateBufferTexture(uint32_t name, GraphicsFormat format, uint32_t buffer);
    // Uploads one level (a face of a cube, a layer of an array).
    void TextureImage(uint32_t name, uint32_t target, int32_t layerOrFace, GraphicsFormat format, int32_t mip,
                      int32_t width, int32_t height, int32_t depth, size_t size, const void* data);
    // Updates a rectangle of one level.
    void TextureSubImage(uint32_t name, uint32_t target, GraphicsFormat format, int32_t mip, int32_t x, int32_t y,
                         int32_t z, int32_t width, int32_t height, int32_t depth, size_t size, const void* data);
    // Texture-to-texture copies of mipCount levels and layerCount layers;
    // nothing without copy support.
    void CopyTextureImage(uint32_t src, uint32_t srcTarget, int32_t srcMip, int32_t srcX, int32_t srcY, int32_t srcZ,
                          uint32_t dst, uint32_t dstTarget, int32_t dstMip, int32_t dstX, int32_t dstY, int32_t dstZ,
                          int32_t width, int32_t height, int32_t depth, int32_t layerCount, int32_t mipCount);
    void GenerateMipmap(uint32_t name, uint32_t target);
    // Channel selectors 0 R, 1 G, 2 B, 3 A, 4 zero, 5 one.
    void TextureSwizzle(uint32_t name, uint32_t target, int32_t r, int32_t g, int32_t b, int32_t a);
    // The sampling parameters of a texture object (the device's texture
    // record gives name and format).
    void TextureSampler(uint32_t name, GraphicsFormat format, uint32_t target, const GfxTextureSamplingParams& params,
                        int32_t colorSpace);

    // ---- Sampler objects -----------------------------------------------

    uint32_t CreateSampler(uint32_t target, int32_t filterMode, int32_t wrapU, int32_t wrapV, int32_t wrapW,
                           int32_t anisotropy, int32_t colorSpace);
    void DeleteSampler(uint32_t& sampler);
    void BindSampler(int32_t unit, uint32_t sampler);
    uint32_t GetBoundSampler(int32_t unit) const;

    // ---- Buffers -------------------------------------------------------

    // Binds a buffer for reading or writing its storage. Every buffer is
    // bound to the one generic target (copy-write where buffer copies
    // exist, else array) unless the capability record asks for the target
    // of each use; returns the GL target used.
    uint32_t BindMemoryBuffer(uint32_t name, gl::BufferTarget target);
    // Every indexed draw asks for its element buffer: the check that it is
    // bound already stays in line.
    void BindElementArrayBuffer(uint32_t name)
    {
        if (m_CacheValid && m_BufferBindings[gl::kElementArrayBuffer] == name)
            return;
        BindElementArrayBufferUncached(name);
    }
    void BindArrayBuffer(uint32_t name);
    uint32_t GetBufferBinding(gl::BufferTarget target) const;
    // Draws ask for every bound constant buffer: the check that it is bound
    // already stays in line.
    void BindUniformBuffer(int32_t index, uint32_t name)
    {
        if (m_CacheValid && index >= 0 && index < kMaxUniformBufferBindings && m_UniformBuffers[index].name == name &&
            m_UniformBuffers[index].offset == 0 && m_UniformBuffers[index].size == 0)
            return;
        BindUniformBufferUncached(index, name);
    }
    void BindUniformBuffer(int32_t index, uint32_t name, intptr_t offset, intptr_t size);
    // The cached binding of a uniform-buffer binding point (0xFFFFFFFF:
    // unknown); offset and size 0 for a whole-buffer binding.
    uint32_t GetUniformBufferBinding(int32_t index, int64_t* offset = nullptr, int64_t* size = nullptr) const;
    void BindShaderStorageBuffer(int32_t index, uint32_t name);
    void BindAtomicCounterBuffer(int32_t index, uint32_t name);
    uint32_t CreateBuffer(gl::BufferTarget target, intptr_t size, const void* data, uint32_t usage);
    void RecreateBuffer(uint32_t name, gl::BufferTarget target, intptr_t size, const void* data, uint32_t usage);
    void UploadBufferSubData(uint32_t name, gl::BufferTarget target, intptr_t offset, intptr_t size, const void* data);
    // glMapBufferRange; null where mapping ranges is not available.
    void* MapBuffer(uint32_t name, gl::BufferTarget target, intptr_t offset, intptr_t size, uint32_t access);
    void UnmapBuffer(uint32_t name, gl::BufferTarget target);
    void FlushBuffer(uint32_t name, gl::BufferTarget target, intptr_t offset, intptr_t size);
    void CopyBufferSubData(uint32_t src, uint32_t dst, intptr_t srcOffset, intptr_t dstOffset, intptr_t size);
    // Fills a range with zeros.
    void ClearBufferSubData(uint32_t name, gl::BufferTarget target, intptr_t offset, intptr_t size);
    // Unbinds the buffer from every binding the cache shows it in, then
    // deletes it; the name becomes 0xFFFFFFFF.
    void DeleteBuffer(uint32_t& name);

    // ---- Vertex arrays and attributes ----------------------------------

    gl::VertexArrayHandle CreateVertexArray();
    void DeleteVertexArray(gl::VertexArrayHandle& vertexArray);
    bool IsVertexArray(gl::VertexArrayHandle vertexArray) const;
    // Switching vertex arrays forgets the cached element-array binding and
    // attribute state, which belong to the vertex array.
    void BindVertexArray(gl::VertexArrayHandle vertexArray);
    gl::VertexArrayHandle GetBoundVertexArray() const { return m_VertexArray; }
    // stride != 0: an attribute array of buffer at pointer (a byte offset
    // when buffer is not 0). stride == 0: the attribute is disabled and
    // takes a constant value chosen by the code in pointer.
    void SetVertexArrayAttrib(int32_t index, uint32_t buffer, int32_t vertexFormat, int32_t dimension, uint32_t stride,
                              const void* pointer);
    void DisableVertexArrayAttrib(int32_t index);
    // Disables every attribute of [first, count) outside `keep`: with a valid
    // cache one mask test for the lot, and GL calls only for attributes the
    // cache does not know to be disabled already.
    void DisableVertexArrayAttribsExcept(uint32_t keep, int32_t first, int32_t count);
    uint32_t GetEnabledVertexAttribs() const { return m_EnabledAttribs; }
    // Raised whenever the cached vertex-attribute state changes (a set, a
    // disable, a forgotten or invalidated cache): while it holds still, the
    // attributes are exactly as last set through this gateway.
    uint32_t GetVertexStateGeneration() const { return m_VertexStateGeneration; }
    // Whether the cache knows attribute index (enable bit and entry); its
    // buffer and stride when it does (stride 0: a constant).
    bool GetVertexAttrib(int32_t index, uint32_t* buffer, uint32_t* stride) const;

    // ---- Queries -------------------------------------------------------

    // The sample counts the driver supports for an internal format
    // (largest first), at most capacity of them; 0 when it cannot say
    // (OpenGL ES 2.0, no format query).
    int32_t QuerySampleCounts(GLenum target, GLenum internalFormat, GLint* counts, int32_t capacity) const;

    // ---- Loading (Init runs these) -------------------------------------

    // Loads glGetString, glGetIntegerv and glGetStringi: what reading the
    // version and the extension list needs.
    void LoadExtensionQuerying(GfxDeviceLevelGL level);

    // The context's version. At level 1 it is 2.0 without asking. Else
    // GL_MAJOR_VERSION and GL_MINOR_VERSION; a context too old to know those
    // (an OpenGL ES 2.0 one raises GL_INVALID_ENUM and writes nothing) is
    // read from its GL_VERSION string instead, and the error it raised is
    // consumed. 0.0 when neither says anything.
    void QueryContextVersion(GfxDeviceLevelGL level, int32_t* major, int32_t* minor) const;

    // Reads the driver's extension names into names (cleared first); the
    // views point into strings the driver owns and stay valid while the
    // context lives. Empty with the "no-extensions" option. At level 1, and
    // at OpenGL ES levels on an "Adreno (TM) 3" renderer (whose indexed list
    // is unreliable), the single GL_EXTENSIONS string is split at spaces;
    // otherwise the indexed list is read.
    void FillExtensions(ExtensionNameList& names, GfxDeviceLevelGL level) const;

    // Resolves every entry point for the level (the level the context
    // really offers: see QueryContextVersion): core names the level has,
    // then the fallbacks, each gated on the extension that provides it.
    // InitializeExtensions must have run.
    void Load(GfxDeviceLevelGL level);

    // Asks the driver directly whether an extension is listed (exact name;
    // for names outside the known set), from the same list FillExtensions
    // reads. False for a null or empty name and with the "no-extensions"
    // option.
    bool QueryExtensionSlow(const char* name) const;

    // The level Load and QueryExtensionSlow last worked at.
    GfxDeviceLevelGL GetLoadedLevel() const { return m_Level; }

    // The entry points, named after the GL functions; null when absent.
#define GLES_CORE(name, es, gl) gles_pfn::name name = nullptr;
#define GLES_EXTRA(name, es, gl) gles_pfn::name name = nullptr;
#include "Runtime/GfxDevice/opengles/EntryPointList.def"
#undef GLES_CORE
#undef GLES_EXTRA

private:
    struct VertexAttrib
    {
        uint32_t buffer;
        uint16_t format;
        uint16_t dimension;
        uint32_t stride;
        const void* pointer;
    };
    struct UniformBufferBinding
    {
        uint32_t name;
        int64_t offset;
        int64_t size;
    };
    typedef uint32_t (ApiGLES::*TextureTargetFunc)(int32_t dimension, uint32_t name);

    void* Resolve(const char* name) const;
    // Whether the extension list is read from the one GL_EXTENSIONS string
    // rather than the indexed list (both readers use the same source).
    bool UsesSingleExtensionString(GfxDeviceLevelGL level) const;
    template <class F>
    void Fill(F& slot, const char* name) const
    {
        if (slot == nullptr)
            slot = reinterpret_cast<F>(Resolve(name));
    }
    template <class F>
    void FillCore(F& slot, const char* name, int esLevel, int glLevel) const
    {
        if (gles::IsCoreAt(m_Level, esLevel, glLevel))
            Fill(slot, name);
    }

    void ResetCache();
    // The name sent to GL for an object of context: 0xFFFFFFFF for a
    // foreign one.
    uint32_t NameFor(uint32_t name, gl::ContextHandle context) const
    {
        return name != 0 && context != m_Context ? gl::kInvalidName : name;
    }
    void SetCap(gl::EnabledCap cap, bool enabled);
    void BindBufferTarget(gl::BufferTarget target, uint32_t name);
    bool UsesInstancing(int32_t instanceCount) const;
    void BindElementArrayBufferUncached(uint32_t name);
    void BindUniformBufferUncached(int32_t index, uint32_t name);
    bool HasBoundProgramTessellation() const { return m_ProgramHasTessellation; }
    // Forgets the state a vertex array object holds (after a switch).
    void ForgetVertexArrayState();
    void SetVertexAttribConstant(int32_t index, int32_t vertexFormat, uintptr_t code);

    // Binds name on the active unit for an upload, giving back what the
    // unit held so the caller can restore it.
    struct UnitBinding
    {
        uint32_t name;
        uint32_t target;
    };
    UnitBinding BindForUpdate(uint32_t name, uint32_t target);
    void RestoreAfterUpdate(const UnitBinding& previous, uint32_t name);
    uint32_t InternalFormatForUpload(const TranslateGLES::FormatDesc& desc) const;

    // Texture target finding.
    uint32_t InitGetTextureTargetFunc(int32_t dimension, uint32_t name);
    uint32_t GetTextureTargetDefault(int32_t dimension, uint32_t name);
    uint32_t GetTextureTargetViaDirectQuery(int32_t dimension, uint32_t name);
    uint32_t GetTextureTargetViaSuccessfulBinding(int32_t dimension, uint32_t name);
    uint32_t GetTextureTargetViaFrameBufferStatus(int32_t dimension, uint32_t name);

    gles::ProcAddressFunc m_GetProcAddress;
    GfxDeviceLevelGL m_Level = kGfxLevelUninitialized;
    ExtensionNameList m_ExtensionNames{kMemGfxDevice};
    TranslateGLES m_Translate;
    const GraphicsCaps* m_Caps = nullptr;
    const GraphicsCapsGLES* m_GlesCaps = nullptr;
    gl::DeviceStateFlags* m_StateFlags = nullptr;
    bool m_InstancingEnabled = true;

    // The shadow state: each entry is the last value sent to GL.
    uint32_t m_Program = 0;
    bool m_ProgramHasTessellation = false;
    gl::FramebufferHandle m_Framebuffers[gl::kFramebufferTargetCount];
    uint32_t m_BufferBindings[gl::kBufferTargetCount] = {};
    UniformBufferBinding m_UniformBuffers[kMaxUniformBufferBindings] = {};
    uint32_t m_TransformFeedbackBuffers[kMaxTransformFeedbackBindings] = {};
    uint32_t m_ShaderStorageBuffers[kMaxShaderStorageBindings] = {};
    uint32_t m_AtomicCounterBuffers[kMaxAtomicCounterBindings] = {};
    gl::VertexArrayHandle m_VertexArray;
    VertexAttrib m_VertexAttribs[kMaxVertexAttributes] = {};
    gl::VertexArrayHandle m_DefaultVertexArray;
    uint32_t m_EnabledAttribs = 0;
    // Attributes whose cache entry and enable bit are known to match GL; a
    // switch of vertex arrays clears it.
    uint32_t m_KnownAttribs = 0;
    uint32_t m_VertexStateGeneration = 0;
    int32_t m_CullMode = -1;
    int32_t m_PatchVertices = -1;
    const DeviceStencilStateGLES* m_StencilState = nullptr;
    int32_t m_StencilRef = -1;
    // The clear values last sent, valid where their bit of m_ClearValuesKnown
    // is set (reset with the rest of the cache).
    enum { kClearColorKnown = 1, kClearDepthKnown = 2, kClearStencilKnown = 4 };
    uint32_t m_ClearValuesKnown = 0;
    float m_ClearColor[4] = {};
    float m_ClearDepth = 1.0f;
    int32_t m_ClearStencil = 0;
    int32_t m_PolygonMode = -1;
    uint32_t m_ClipPlanes = 0;
    int32_t m_ActiveTextureUnit = -1;
    uint32_t m_TextureNames[kMaxTextureUnits] = {};
    uint64_t m_TextureDeletions = 0;
    uint32_t m_TextureTargets[kMaxTextureUnits] = {};
    uint32_t m_Samplers[kMaxTextureUnits] = {};
    uint32_t m_EnabledCaps = 0;
    gl::ContextHandle m_Context = gl::kInvalidContext;
    std::thread::id m_Thread;
    bool m_CacheValid = false;
    TextureTargetFunc m_TextureTargetFuncs[kTexDimCount] = {};
    // The framebuffer the framebuffer-status probe attaches textures to;
    // made on first use, kept for the life of the gateway.
    uint32_t m_ProbeFramebuffer = 0;
};

// The device's gateway, set when the device initialises.
extern ApiGLES* gGL;
