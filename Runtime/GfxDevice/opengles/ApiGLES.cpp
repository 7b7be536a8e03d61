/*
 * Finds out what the current OpenGL context offers and resolves the driver's functions into member
 * pointers. Init runs the steps, each feeding the next: a few query functions, the version, the
 * extension names, the entry points, the capabilities and the tables derived from them. A function
 * that was not found leaves its pointer null, which is how code here tells that a feature is
 * absent. The version and extension helpers rely on the pointers LoadExtensionQuerying fills, so
 * they must run after it, with the context current on the calling thread.
 */
#include "Runtime/GfxDevice/opengles/ApiGLES.h"

#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/CapsGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/ProcessArguments.h"

#include <cctype>
#include <cstring>

// Does not own the gateway. Init sets it, and it goes back to null when Init finds no version or
// when the gateway it points to is destroyed.
ApiGLES* gGL = nullptr;

namespace gl
{
ContextHandle GetCurrentContext()
{
    // The handle is the context's address as an integer, so two handles are equal exactly when
    // they name the same context object. No current context gives kInvalidContext instead of a
    // zero address.
    eagl::Context* context = eagl::Context::GetCurrent();
    return context != nullptr ? static_cast<ContextHandle>(reinterpret_cast<uintptr_t>(context)) : kInvalidContext;
}
}

namespace gles
{
void* GetProcAddress(const char* name)
{
    return eagl::GetProcAddress(name);
}

void* GetProcAddress_core(const char* name)
{
    return GetProcAddress(name);
}

// Whether a function is core at `level`, with a separate threshold for each API family; 0 means
// the family never has it as core. With esLevel 5 and glLevel 0 the answer is true for OpenGL ES
// levels from 5 up and false for every desktop core level.
bool IsCoreAt(GfxDeviceLevelGL level, int esLevel, int glLevel)
{
    if (IsGfxLevelES(level))
        return esLevel != 0 && level >= esLevel;
    if (IsGfxLevelCore(level))
        return glLevel != 0 && level >= glLevel;
    return false;
}
}

namespace
{
    // "M.m" at the first digit of a GL_VERSION string: "OpenGL ES 3.2 Mesa"
    // and desktop "4.5.0 Vendor" alike.
    bool ParseVersionString(const char* text, int32_t* major, int32_t* minor)
    {
        if (text == nullptr)
            return false;
        while (*text != '\0' && !std::isdigit(static_cast<unsigned char>(*text)))
            ++text;
        // Tested from left to right, so a string that ends early is never read past its
        // terminator. Only one digit is taken on each side of the dot: "3.2" gives 3 and 2, while
        // "10.1" fails because the second character is no dot. On failure the outputs keep their
        // values.
        if (!std::isdigit(static_cast<unsigned char>(text[0])) || text[1] != '.' ||
            !std::isdigit(static_cast<unsigned char>(text[2])))
            return false;
        *major = text[0] - '0';
        *minor = text[2] - '0';
        return true;
    }

    bool IsSpace(char c) { return c == ' '; }
}

ApiGLES::ApiGLES(gles::ProcAddressFunc getProcAddress)
    : m_GetProcAddress(getProcAddress != nullptr ? getProcAddress : gles::GetProcAddress)
    , m_Thread(std::this_thread::get_id())
{
    ResetCache();
    // Every slot gets a real function here, so a call through the table never meets an unset
    // pointer.
    for (TextureTargetFunc& func : m_TextureTargetFuncs)
        func = &ApiGLES::InitGetTextureTargetFunc;
}

ApiGLES::~ApiGLES()
{
    // The probe framebuffer is the gateway's own; it can only be deleted on
    // its context (a context that is gone took it along).
    if (m_ProbeFramebuffer != 0 && glDeleteFramebuffers != nullptr && m_Context != gl::kInvalidContext &&
        gl::GetCurrentContext() == m_Context)
        glDeleteFramebuffers(1, &m_ProbeFramebuffer);
    // Another gateway may have run Init since and taken over the global; only our own entry is
    // cleared.
    if (gGL == this)
        gGL = nullptr;
}

// Records the handle only; making the context current is up to the caller. The destructor compares
// this handle with the current context before it deletes anything.
bool ApiGLES::ActivateContext(gl::ContextHandle context)
{
    if (context == gl::kInvalidContext)
        return false;
    m_Context = context;
    return true;
}

// On success `level` comes back as the level really used, which can be lower than the one asked
// for. On failure it is left unchanged. The gateway keeps the addresses of `caps` and `glesCaps`,
// so both must outlive its use of them.
bool ApiGLES::Init(gl::ContextHandle context, GfxDeviceLevelGL* level, GraphicsCaps& caps, GraphicsCapsGLES& glesCaps)
{
    if (context == gl::kInvalidContext)
    {
        ErrorString("OpenGL ES device: no OpenGL ES context is current on this thread; the device cannot be created");
        return false;
    }
    // Checked before any member or the global is set, so a refused level leaves the gateway as it
    // was.
    if (*level < kGfxLevelFirst || *level > kGfxLevelLast)
    {
        ErrorStringMsg("OpenGL ES device: no OpenGL level %d; the device cannot be created", static_cast<int>(*level));
        return false;
    }
    m_Context = context;
    m_Caps = &caps;
    m_GlesCaps = &glesCaps;
    gGL = this;
    glesCaps.level = *level;
    // Runs with the requested level because the real one is not known yet: reading it needs the
    // very functions loaded here.
    LoadExtensionQuerying(*level);
    int32_t major = 0, minor = 0;
    QueryContextVersion(*level, &major, &minor);
    // Undo what was set above, so that neither the global nor the capability pointers stay behind
    // for a device that does not exist.
    if (major == 0)
    {
        ErrorString("OpenGL ES device: the current context reports no OpenGL version; the device cannot be created");
        m_Context = gl::kInvalidContext;
        m_Caps = nullptr;
        m_GlesCaps = nullptr;
        gGL = nullptr;
        return false;
    }
    // Entry points and extension reading follow the level the context
    // really offers: a core name of a higher level would resolve to a stub.
    GfxDeviceLevelGL contextLevel = gl::LowerLevelToContext(*level, major, minor);
    FillExtensions(m_ExtensionNames, contextLevel);
    // Must come before Load, which asks HasExtension before it fills each gap.
    InitializeExtensions(m_ExtensionNames);
    Load(contextLevel);
    // Takes the level by address, so the steps below and the caller use the value it holds after
    // this call. The steps below also read the capabilities gathered here.
    gles::InitCaps(*this, caps, glesCaps, &contextLevel, m_ExtensionNames);
    // Load has filled this pointer by now if the driver has the function, under its core name or
    // through the debug extension.
    glesCaps.hasDebugOutput = glDebugMessageCallback != nullptr;
    m_Translate.Init(glesCaps, glesCaps.engine.hasSRGBReadWrite, contextLevel);
    gles::InitRenderTextureAACaps(*this, glesCaps, m_Translate);
    *level = contextLevel;
    for (uint32_t& target : m_TextureTargets)
        target = GL_TEXTURE_2D;
    return true;
}

// Returns how many counts were written, at most `capacity`, or 0 when the query is not available
// or the format has none. The driver lists counts in descending order, so a short buffer keeps the
// highest: with 8, 4, 2 and a capacity of 2 it receives 8 and 4.
int32_t ApiGLES::QuerySampleCounts(GLenum target, GLenum internalFormat, GLint* counts, int32_t capacity) const
{
    if (glGetInternalformativ == nullptr || counts == nullptr || capacity <= 0)
        return 0;
    GLint count = 0;
    glGetInternalformativ(target, internalFormat, GL_NUM_SAMPLE_COUNTS, 1, &count);
    // A format the driver rejects writes nothing, so the initial 0 ends up here too.
    if (count <= 0)
        return 0;
    if (count > capacity)
        count = capacity;
    glGetInternalformativ(target, internalFormat, GL_SAMPLES, count, counts);
    return count;
}

void* ApiGLES::Resolve(const char* name) const
{
    return m_GetProcAddress(name);
}

void ApiGLES::LoadExtensionQuerying(GfxDeviceLevelGL level)
{
    m_Level = level;
    // Cleared first so that no pointer from an earlier load survives if the level lacks the
    // function.
    glGetString = nullptr;
    glGetIntegerv = nullptr;
    glGetStringi = nullptr;
    FillCore(glGetString, "glGetString", 1, 6);
    FillCore(glGetIntegerv, "glGetIntegerv", 1, 6);
    FillCore(glGetStringi, "glGetStringi", 2, 6);
}

void ApiGLES::QueryContextVersion(GfxDeviceLevelGL level, int32_t* major, int32_t* minor) const
{
    *major = 0;
    *minor = 0;
    // OpenGL ES 2 has no GL_MAJOR_VERSION query, so the version is given without asking the
    // driver.
    if (level == kGfxLevelES2)
    {
        *major = 2;
        return;
    }
    if (glGetIntegerv == nullptr)
        return;
    GLint readMajor = 0, readMinor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &readMajor);
    glGetIntegerv(GL_MINOR_VERSION, &readMinor);
    if (readMajor == 0)
    {
        // The queries are not known to this context: both raised an error
        // that is ours, not the caller's.
        if (glGetError == nullptr)
        {
            // During Init the full set of entry points is not loaded yet, so the function may have
            // to be resolved just for this.
            gles_pfn::glGetError getError = reinterpret_cast<gles_pfn::glGetError>(Resolve("glGetError"));
            if (getError != nullptr)
                for (int i = 0; i < 2 && getError() != GL_NO_ERROR; ++i) {}
        }
        else
        {
            // Two queries can leave two errors at most. The bound also ends the loop on a driver
            // that keeps reporting an error.
            for (int i = 0; i < 2 && glGetError() != GL_NO_ERROR; ++i) {}
        }
        if (glGetString != nullptr)
            ParseVersionString(reinterpret_cast<const char*>(glGetString(GL_VERSION)), &readMajor, &readMinor);
    }
    *major = readMajor;
    *minor = readMinor;
}

// An empty list is a valid result: with "no-extensions" on the command line, Load is then left
// with the core names.
void ApiGLES::FillExtensions(ExtensionNameList& names, GfxDeviceLevelGL level) const
{
    names.clear();
    if (HasARGV("no-extensions") || glGetString == nullptr)
        return;
    if (UsesSingleExtensionString(level))
    {
        const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (all == nullptr)
            return;
        for (const char* at = all; *at != '\0';)
        {
            while (IsSpace(*at))
                ++at;
            const char* end = at;
            while (*end != '\0' && !IsSpace(*end))
                ++end;
            // Trailing spaces leave an empty word, which is skipped. "GL_A  GL_B " yields two
            // names, and the loop then stops at the terminator.
            if (end != at)
                names.push_back(core::string_ref(at, static_cast<size_t>(end - at)));
            at = end;
        }
        return;
    }
    // glGetIntegerv and glGetStringi need no test here: UsesSingleExtensionString answers true
    // when either is null.
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    if (count <= 0)
        return;
    names.reserve(static_cast<size_t>(count));
    for (GLint i = 0; i < count; ++i)
    {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name != nullptr && *name != '\0')
            names.push_back(core::string_ref(name));
    }
}

bool ApiGLES::UsesSingleExtensionString(GfxDeviceLevelGL level) const
{
    // OpenGL ES 2 knows only the single string. Desktop core profiles are the opposite, having
    // dropped it for the indexed list, hence the false for levels outside OpenGL ES below.
    if (level == kGfxLevelES2 || glGetStringi == nullptr || glGetIntegerv == nullptr)
        return true;
    if (!IsGfxLevelES(level) || glGetString == nullptr)
        return false;
    // These drivers' indexed list is unreliable: their string is the truth.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Compares the first 13 characters, up to the leading digit of the model: 320 and 330 match,
    // 530 does not.
    return renderer != nullptr && std::strncmp(renderer, "Adreno (TM) 3", 13) == 0;
}

// Asks the driver anew on each call instead of using the list read by Init, so it also works
// before that list exists, once the query functions are loaded.
bool ApiGLES::QueryExtensionSlow(const char* name) const
{
    // An empty name must not reach the search below: strstr finds it at every position, and
    // stepping on by one could run past the end of the string.
    if (name == nullptr || *name == '\0' || HasARGV("no-extensions"))
        return false;
    if (UsesSingleExtensionString(m_Level))
    {
        if (glGetString == nullptr)
            return false;
        const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (all == nullptr)
            return false;
        // A whole word: "GL_EXT_texture" must not match inside
        // "GL_EXT_texture_rg", nor at the end of "XGL_EXT_texture".
        const size_t length = std::strlen(name);
        // Continues one character after a failed hit. Searching "GL_EXT_texture" in
        // "GL_EXT_texture_rg GL_EXT_texture" first hits at 0, where an underscore follows, then at
        // 18, where the string ends, and that one counts.
        for (const char* at = std::strstr(all, name); at != nullptr; at = std::strstr(at + 1, name))
        {
            // The test against the start comes first, since there is no character before it to
            // read.
            const bool starts = at == all || IsSpace(at[-1]);
            const bool ends = at[length] == '\0' || IsSpace(at[length]);
            if (starts && ends)
                return true;
        }
        return false;
    }
    if (glGetIntegerv == nullptr)
        return false;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const char* listed = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (listed != nullptr && std::strcmp(listed, name) == 0)
            return true;
    }
    return false;
}

// Can be run again for another level: step 1 resets every listed pointer before anything is
// filled, so none survives from the previous level.
void ApiGLES::Load(GfxDeviceLevelGL level)
{
    m_Level = level;

    // Step 1: core names, where the level has them as core.
#define GLES_CORE(name, es, gl) name = nullptr; FillCore(name, #name, es, gl);
// These functions get no core lookup; they stay null unless an extension in step 2 supplies them.
#define GLES_EXTRA(name, es, gl) name = nullptr;
#include "Runtime/GfxDevice/opengles/EntryPointList.def"
#undef GLES_CORE
#undef GLES_EXTRA

    // Step 2: gaps filled from extension names, each only when the driver
    // lists the extension that defines the name. The order matters where
    // two extensions offer the same function: the first listed wins.
    const bool isES = IsGfxLevelES(level);

    if (HasExtension(GLExt::kGL_ARB_draw_buffers_blend))
    {
        Fill(glBlendFuncSeparatei, "glBlendFuncSeparateiARB");
        Fill(glBlendEquationi, "glBlendEquationiARB");
        Fill(glBlendEquationSeparatei, "glBlendEquationSeparateiARB");
    }

    // Multisampled rendering. A core glRenderbufferStorageMultisample stays:
    // the extension's function is only a stand-in where core has none.
    if (HasExtension(GLExt::kGL_EXT_multisampled_render_to_texture))
    {
        Fill(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleEXT");
        Fill(glFramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleEXT");
    }
    if (HasExtension(GLExt::kGL_IMG_multisampled_render_to_texture))
    {
        Fill(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleIMG");
        Fill(glFramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleIMG");
    }
    // This extension resolves with an explicit call of its own, whereas the two above resolve
    // implicitly when rendering to the texture, so its resolve function is loaded along with the
    // storage function.
    if (HasExtension(GLExt::kGL_APPLE_framebuffer_multisample))
    {
        Fill(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleAPPLE");
        Fill(glResolveMultisampleFramebufferAPPLE, "glResolveMultisampleFramebufferAPPLE");
    }
    if (HasExtension(GLExt::kGL_NV_framebuffer_multisample))
        Fill(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleNV");

    if (HasExtension(GLExt::kGL_EXT_debug_marker))
    {
        Fill(glPushGroupMarkerEXT, "glPushGroupMarkerEXT");
        Fill(glPopGroupMarkerEXT, "glPopGroupMarkerEXT");
    }
    if (HasExtension(GLExt::kGL_EXT_debug_label))
    {
        Fill(glLabelObjectEXT, "glLabelObjectEXT");
        Fill(glGetObjectLabelEXT, "glGetObjectLabelEXT");
    }

    if (HasExtension(GLExt::kGL_EXT_disjoint_timer_query))
    {
        Fill(glGenQueries, "glGenQueriesEXT");
        Fill(glDeleteQueries, "glDeleteQueriesEXT");
        Fill(glBeginQuery, "glBeginQueryEXT");
        Fill(glEndQuery, "glEndQueryEXT");
        // Timer results are nanoseconds, which overflow 32 bits after about 4.3 seconds, hence the
        // 64-bit query.
        Fill(glGetQueryObjectui64v, "glGetQueryObjectui64vEXT");
    }
    if (HasExtension(GLExt::kGL_NV_timer_query))
        Fill(glGetQueryObjectui64v, "glGetQueryObjectui64vNV");

    FillCore(glTexBuffer, "glTexBuffer", 5, 6);
    FillCore(glTextureView, "glTextureView", 0, 11);
    if ((level == kGfxLevelES31 || level == kGfxLevelES31AEP) && HasExtension(GLExt::kGL_EXT_texture_buffer))
        Fill(glTexBuffer, "glTexBufferEXT");
    // In an else-if chain only the first listed extension is tried: if its name does not resolve,
    // the later ones are not consulted. The same holds for the other chains below.
    if (HasExtension(GLExt::kGL_ARB_texture_view))
        Fill(glTextureView, "glTextureView");
    else if (HasExtension(GLExt::kGL_OES_texture_view))
        Fill(glTextureView, "glTextureViewOES");
    else if (HasExtension(GLExt::kGL_EXT_texture_view))
        Fill(glTextureView, "glTextureViewEXT");

    if (HasExtension(GLExt::kGL_OES_texture_3D))
    {
        Fill(glTexImage3D, "glTexImage3DOES");
        Fill(glTexSubImage3D, "glTexSubImage3DOES");
    }
    if (HasExtension(GLExt::kGL_OES_vertex_array_object))
    {
        Fill(glBindVertexArray, "glBindVertexArrayOES");
        Fill(glDeleteVertexArrays, "glDeleteVertexArraysOES");
        Fill(glGenVertexArrays, "glGenVertexArraysOES");
        Fill(glIsVertexArray, "glIsVertexArrayOES");
    }
    if (HasExtension(GLExt::kGL_EXT_draw_buffers))
        Fill(glDrawBuffers, "glDrawBuffersEXT");
    else if (HasExtension(GLExt::kGL_NV_draw_buffers))
        Fill(glDrawBuffers, "glDrawBuffersNV");
    if (HasExtension(GLExt::kGL_NV_read_buffer))
        Fill(glReadBuffer, "glReadBufferNV");
    if (HasExtension(GLExt::kGL_NV_framebuffer_blit))
        Fill(glBlitFramebuffer, "glBlitFramebufferNV");
    if (HasExtension(GLExt::kGL_EXT_discard_framebuffer))
        Fill(glInvalidateFramebuffer, "glDiscardFramebufferEXT"); // same arguments
    if (HasExtension(GLExt::kGL_EXT_map_buffer_range))
    {
        Fill(glMapBufferRange, "glMapBufferRangeEXT");
        Fill(glFlushMappedBufferRange, "glFlushMappedBufferRangeEXT");
        // The extension unmaps with the mapbuffer extension's function.
        Fill(glUnmapBuffer, "glUnmapBufferOES");
    }
    if (HasExtension(GLExt::kGL_OES_mapbuffer))
    {
        // Kept under its own name because core OpenGL ES has no glMapBuffer; it maps a whole
        // buffer, where glMapBufferRange maps a part.
        Fill(glMapBufferOES, "glMapBufferOES");
        Fill(glUnmapBuffer, "glUnmapBufferOES");
    }
    if (HasExtension(GLExt::kGL_OES_EGL_image))
        Fill(glEGLImageTargetTexture2DOES, "glEGLImageTargetTexture2DOES");
    if (HasExtension(GLExt::kGL_OES_copy_image))
        Fill(glCopyImageSubData, "glCopyImageSubDataOES");
    else if (HasExtension(GLExt::kGL_EXT_copy_image))
        Fill(glCopyImageSubData, "glCopyImageSubDataEXT");
    if (HasExtension(GLExt::kGL_OES_tessellation_shader))
        Fill(glPatchParameteri, "glPatchParameteriOES");
    else if (HasExtension(GLExt::kGL_EXT_tessellation_shader))
        Fill(glPatchParameteri, "glPatchParameteriEXT");
    if (HasExtension(GLExt::kGL_OES_draw_elements_base_vertex))
    {
        Fill(glDrawElementsBaseVertex, "glDrawElementsBaseVertexOES");
        Fill(glDrawElementsInstancedBaseVertex, "glDrawElementsInstancedBaseVertexOES");
    }
    else if (HasExtension(GLExt::kGL_EXT_draw_elements_base_vertex))
    {
        Fill(glDrawElementsBaseVertex, "glDrawElementsBaseVertexEXT");
        Fill(glDrawElementsInstancedBaseVertex, "glDrawElementsInstancedBaseVertexEXT");
    }
    if (HasExtension(GLExt::kGL_ARB_sparse_texture))
        Fill(glTexPageCommitment, "glTexPageCommitmentARB");
    else if (HasExtension(GLExt::kGL_EXT_sparse_texture))
        Fill(glTexPageCommitment, "glTexPageCommitmentEXT");
    if (HasExtension(GLExt::kGL_EXT_texture_storage))
    {
        Fill(glTexStorage2D, "glTexStorage2DEXT");
        Fill(glTexStorage3D, "glTexStorage3DEXT");
    }
    // Without coherent support, overlapping draws with the advanced blend equations need this
    // barrier between them to give defined results.
    if (HasExtension(GLExt::kGL_KHR_blend_equation_advanced))
        Fill(glBlendBarrier, "glBlendBarrierKHR");
    else if (HasExtension(GLExt::kGL_NV_blend_equation_advanced))
        Fill(glBlendBarrier, "glBlendBarrierNV");
    if (IsGfxLevelES3(level) && HasExtension(GLExt::kGL_OVR_multiview))
    {
        Fill(glFramebufferTextureMultiviewOVR, "glFramebufferTextureMultiviewOVR");
        // Nested because the multisampled variant builds on multiview and is of no use without it.
        if (HasExtension(GLExt::kGL_OVR_multiview_multisampled_render_to_texture))
            Fill(glFramebufferTextureMultisampleMultiviewOVR, "glFramebufferTextureMultisampleMultiviewOVR");
    }
    FillCore(glTexStorage2DMultisample, "glTexStorage2DMultisample", 3, 11);
    // Reads a texture's parameters by name, without binding the texture and so without disturbing
    // the current bindings.
    if (HasExtension(GLExt::kGL_ARB_direct_state_access))
        Fill(glGetTextureParameteriv, "glGetTextureParameteriv");
    // The debug output of the debug extension: suffixed on OpenGL ES.
    if (HasExtension(GLExt::kGL_KHR_debug))
    {
        // Init derives hasDebugOutput from this pointer.
        Fill(glDebugMessageCallback, isES ? "glDebugMessageCallbackKHR" : "glDebugMessageCallback");
        Fill(glDebugMessageControl, isES ? "glDebugMessageControlKHR" : "glDebugMessageControl");
    }
}
