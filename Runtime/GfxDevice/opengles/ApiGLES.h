#pragma once
// The device's gateway to OpenGL ES: the entry-point table, filled by name at
// initialisation. Nothing of the device links against a GL symbol; every call
// goes through a pointer here (through gGL, the device's table).
//
// Resolving names here is done through eglGetProcAddress, whose dispatch
// library hands out a callable stub for any name at all, so a non-null
// pointer proves nothing. The table therefore keeps a core name only where
// the context's level has that function as core, and fills a gap from an
// extension's name only when the driver lists that extension. A pointer left
// null means "not available"; code outside the loader tests the capability
// record, not the pointer.
//
// Threads: filled on the thread that owns the context, before the device is
// used elsewhere; read-only afterwards. The table is valid for every context
// of the device's sharegroup (contexts of one driver share entry points).
#include "Runtime/GfxDevice/opengles/EntryPointTypes.h"
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceLevelGL.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"

#include <cstdint>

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
    // getProcAddress: the driver's resolver; null means the real driver
    // (gles::GetProcAddress). Tests pass a fake driver's resolver.
    explicit ApiGLES(gles::ProcAddressFunc getProcAddress = nullptr);
    ~ApiGLES();
    ApiGLES(const ApiGLES&) = delete;
    ApiGLES& operator=(const ApiGLES&) = delete;

    // Brings the API up for the context current on this thread: entry
    // points, extension bits, capabilities (both records) and translation
    // tables, and makes this table gGL. *level is the level asked for and
    // comes back brought down to what the context offers.
    // Fails, logging why and touching no GL function, when context is
    // kInvalidContext (no context is current: every GL call would go to a
    // stub that does nothing), for a level outside 1 to 13, and when the
    // context answers no version.
    bool Init(gl::ContextHandle context, GfxDeviceLevelGL* level, GraphicsCaps& caps, GraphicsCapsGLES& glesCaps);

    // The context Init ran for; kInvalidContext before.
    gl::ContextHandle GetContext() const { return m_Context; }
    // The translation tables filled by Init.
    const TranslateGLES& GetTranslate() const { return m_Translate; }

    // The sample counts the driver supports for an internal format
    // (largest first), at most capacity of them; 0 when it cannot say
    // (OpenGL ES 2.0, no format query).
    int32_t QuerySampleCounts(GLenum target, GLenum internalFormat, GLint* counts, int32_t capacity) const;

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

    gles::ProcAddressFunc m_GetProcAddress;
    GfxDeviceLevelGL m_Level = kGfxLevelUninitialized;
    gl::ContextHandle m_Context = gl::kInvalidContext;
    ExtensionNameList m_ExtensionNames{kMemGfxDevice};
    TranslateGLES m_Translate;
};

// The device's table, set when the device initialises.
extern ApiGLES* gGL;
