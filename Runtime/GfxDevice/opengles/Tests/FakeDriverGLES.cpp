/*
 * Answers GL queries from the fields of one active fake and gives the loader addresses for all
 * other names. The loader calls GetProcAddress, which logs the name and returns null, one of the
 * query functions, or a token address. Those functions are plain C entry points without a context
 * argument, so they reach the fake through s_Active and must run only while one is alive.
 * SetProfile fills the maps they read; a query without an entry queues an error that GetError
 * later hands out.
 */
#include "Runtime/GfxDevice/opengles/Tests/FakeDriverGLES.h"

#include <cstring>

namespace
{
    FakeDriverGLES* s_Active = nullptr;
    // Token addresses: one byte per name, never executed.
    alignas(16) unsigned char s_TokenSpace[4096];
    // Shared by all fakes and kept for the whole process, so a name has the same address in every
    // test, whichever fake resolved it.
    std::map<std::string, size_t>& TokenIndex()
    {
        static std::map<std::string, size_t> s_Index;
        return s_Index;
    }
}

struct FakeDriverGLESAccess
{
    static const GLubyte* GL_APIENTRY GetString(GLenum name)
    {
        FakeDriverGLES& fake = *s_Active;
        switch (name)
        {
            case GL_VENDOR: return reinterpret_cast<const GLubyte*>(fake.vendor.c_str());
            case GL_RENDERER: return reinterpret_cast<const GLubyte*>(fake.renderer.c_str());
            case GL_VERSION: return reinterpret_cast<const GLubyte*>(fake.version.c_str());
            case GL_SHADING_LANGUAGE_VERSION: return reinterpret_cast<const GLubyte*>(fake.shadingLanguageVersion.c_str());
            case GL_EXTENSIONS:
                // The joined list is kept in the fake so that the returned pointer outlives this
                // call; the next GL_EXTENSIONS query rebuilds it. Extensions "A" and "B" give "A
                // B", an empty list gives "".
                fake.m_JoinedExtensions.clear();
                for (const std::string& e : fake.extensions)
                    fake.m_JoinedExtensions += (fake.m_JoinedExtensions.empty() ? "" : " ") + e;
                return reinterpret_cast<const GLubyte*>(fake.m_JoinedExtensions.c_str());
            default:
                fake.errors.push_back(GL_INVALID_ENUM);
                return nullptr;
        }
    }

    static const GLubyte* GL_APIENTRY GetStringi(GLenum name, GLuint index)
    {
        FakeDriverGLES& fake = *s_Active;
        // Counted before the checks, so rejected calls count too.
        ++fake.getStringiCalls;
        if (name != GL_EXTENSIONS || index >= fake.extensions.size())
        {
            fake.errors.push_back(name != GL_EXTENSIONS ? GL_INVALID_ENUM : GL_INVALID_VALUE);
            return nullptr;
        }
        return reinterpret_cast<const GLubyte*>(fake.extensions[index].c_str());
    }

    static void GL_APIENTRY GetIntegerv(GLenum name, GLint* value)
    {
        FakeDriverGLES& fake = *s_Active;
        // Must come before the map lookup: SetProfile stores the major and minor version even for
        // ES 2.0, and without this test they would be answered.
        if ((name == GL_MAJOR_VERSION || name == GL_MINOR_VERSION || name == GL_NUM_EXTENSIONS) &&
            !fake.knowsVersionIntegers)
        {
            fake.errors.push_back(GL_INVALID_ENUM);
            return;
        }
        // Taken from the live list, so the count agrees with what GetStringi accepts even when a
        // test changes the extensions after SetProfile.
        if (name == GL_NUM_EXTENSIONS)
        {
            *value = static_cast<GLint>(fake.extensions.size());
            return;
        }
        auto it = fake.integers.find(name);
        if (it == fake.integers.end())
        {
            // The caller's variable is left untouched on an error, so whatever it was initialised
            // to survives.
            fake.errors.push_back(GL_INVALID_ENUM);
            return;
        }
        *value = it->second;
    }

    static void GL_APIENTRY GetIntegeri_v(GLenum name, GLuint index, GLint* value)
    {
        FakeDriverGLES& fake = *s_Active;
        auto it = fake.indexedIntegers.find({name, index});
        if (it == fake.indexedIntegers.end())
        {
            fake.errors.push_back(GL_INVALID_ENUM);
            return;
        }
        *value = it->second;
    }

    static GLenum GL_APIENTRY GetError()
    {
        FakeDriverGLES& fake = *s_Active;
        ++fake.getErrorCalls;
        // An empty queue gives GL_NO_ERROR, so a loop that drains errors ends; queued ones come
        // out oldest first.
        if (fake.errors.empty())
            return GL_NO_ERROR;
        const GLenum error = fake.errors.front();
        fake.errors.pop_front();
        return error;
    }

    static void GL_APIENTRY GetShaderPrecisionFormat(GLenum, GLenum precisionType, GLint* range, GLint* precision)
    {
        FakeDriverGLES& fake = *s_Active;
        // A highpFloatRange of 0 also zeroes the precision, which is how GL reports an unsupported
        // format. Other precision types get 127 and 23 whatever the field says.
        const int r = precisionType == GL_HIGH_FLOAT ? fake.highpFloatRange : 127;
        range[0] = r;
        range[1] = r;
        *precision = r == 0 ? 0 : 23;
    }

    static void GL_APIENTRY GetInternalformativ(GLenum, GLenum, GLenum pname, GLsizei count, GLint* params)
    {
        FakeDriverGLES& fake = *s_Active;
        if (pname == GL_NUM_SAMPLE_COUNTS)
        {
            if (count > 0)
                params[0] = static_cast<GLint>(fake.sampleCounts.size());
            return;
        }
        if (pname == GL_SAMPLES)
        {
            // Writes no more than the caller has room for: with counts 8 and 4 and a count of 1,
            // only 8 is written.
            for (GLsizei i = 0; i < count && static_cast<size_t>(i) < fake.sampleCounts.size(); ++i)
                params[i] = fake.sampleCounts[i];
            return;
        }
        fake.errors.push_back(GL_INVALID_ENUM);
    }

    // Does nothing, but is a real function, because a call through a token address would fault.
    static void GL_APIENTRY Capability(GLenum) {}
};

FakeDriverGLES::FakeDriverGLES()
{
    s_Active = this;
    SetProfile(3, 0, "Fake Vendor", "Fake Renderer");
}

FakeDriverGLES::~FakeDriverGLES()
{
    // A fake built later may have taken over; its registration must survive the end of this one.
    if (s_Active == this)
        s_Active = nullptr;
}

// Limits are rebuilt from nothing, so a test's own limits must be set after this call. Extensions,
// queued errors, unresolvable names and counters are kept.
void FakeDriverGLES::SetProfile(int major, int minor, const char* vendorName, const char* rendererName)
{
    vendor = vendorName;
    renderer = rendererName;
    version = "OpenGL ES " + std::to_string(major) + "." + std::to_string(minor) + " Fake 1.0";
    shadingLanguageVersion = major >= 3 ? "OpenGL ES GLSL ES 3.00" : "OpenGL ES GLSL ES 1.00";
    knowsVersionIntegers = major >= 3;
    integers.clear();
    indexedIntegers.clear();
    integers[GL_MAJOR_VERSION] = major;
    integers[GL_MINOR_VERSION] = minor;
    // The minimum limits of the version.
    const bool es3 = major >= 3;
    const bool es31 = es3 && minor >= 1;
    integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = es3 ? 32 : 8;
    integers[GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS] = es3 ? 16 : 0;
    integers[GL_MAX_TEXTURE_SIZE] = es3 ? 2048 : 64;
    integers[GL_MAX_CUBE_MAP_TEXTURE_SIZE] = es3 ? 2048 : 16;
    integers[GL_MAX_RENDERBUFFER_SIZE] = es3 ? 2048 : 1;
    integers[GL_MAX_VERTEX_ATTRIBS] = es3 ? 16 : 8;
    integers[GL_MAX_FRAGMENT_UNIFORM_VECTORS] = es3 ? 224 : 16;
    integers[GL_RED_BITS] = 8;
    integers[GL_GREEN_BITS] = 8;
    integers[GL_BLUE_BITS] = 8;
    // ES 2.0 gets no entries for these, so asking for them raises GL_INVALID_ENUM.
    if (es3)
    {
        integers[GL_MAX_ARRAY_TEXTURE_LAYERS] = 256;
        integers[GL_MAX_SAMPLES] = 4;
        integers[GL_MAX_COLOR_ATTACHMENTS] = 4;
        integers[GL_MAX_FRAGMENT_UNIFORM_COMPONENTS] = 896;
        integers[GL_MAX_UNIFORM_BLOCK_SIZE] = 16384;
        integers[GL_MAX_UNIFORM_BUFFER_BINDINGS] = 24;
        integers[GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT] = 256;
        integers[GL_MAX_TRANSFORM_FEEDBACK_SEPARATE_ATTRIBS] = 4;
        sampleCounts = {4};
    }
    else
    {
        // Sample counts are not in the cleared maps; without this, going from 3.0 to 2.0 would
        // keep the 4.
        sampleCounts.clear();
    }
    if (es31)
    {
        integers[GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS] = 8;
        integers[GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS] = 1;
        integers[GL_MAX_COMBINED_SHADER_STORAGE_BLOCKS] = 4;
        integers[GL_MAX_IMAGE_UNITS] = 4;
        // A stored 0 is an answer, while a missing entry would be an error.
        integers[GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS] = 0;
        integers[GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS] = 0;
        integers[GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS] = 4;
        integers[GL_MAX_GEOMETRY_SHADER_STORAGE_BLOCKS] = 0;
        integers[GL_MAX_TESS_CONTROL_SHADER_STORAGE_BLOCKS] = 0;
        integers[GL_MAX_TESS_EVALUATION_SHADER_STORAGE_BLOCKS] = 0;
        integers[GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS] = 128;
        indexedIntegers[{GL_MAX_COMPUTE_WORK_GROUP_SIZE, 0}] = 128;
        indexedIntegers[{GL_MAX_COMPUTE_WORK_GROUP_SIZE, 1}] = 128;
        indexedIntegers[{GL_MAX_COMPUTE_WORK_GROUP_SIZE, 2}] = 64;
    }
}

void* FakeDriverGLES::TokenFor(const char* name) const
{
    std::map<std::string, size_t>& index = TokenIndex();
    auto it = index.find(name);
    // The first request for a name fixes its byte, whether it comes from the loader or from a
    // test, so the two can ask in either order.
    if (it == index.end())
        it = index.emplace(name, index.size() % sizeof(s_TokenSpace)).first;
    return &s_TokenSpace[it->second];
}

void* FakeDriverGLES::GetProcAddress(const char* name)
{
    FakeDriverGLES* fake = s_Active;
    if (fake == nullptr || name == nullptr)
        return nullptr;
    // Logged before any lookup, so names that resolve to null are in the list too.
    fake->resolvedNames.push_back(name);
    // Tested before the implemented functions, so a test can take away even glGetString.
    if (fake->unresolvable.count(name) != 0)
        return nullptr;
    struct Implemented
    {
        const char* name;
        void* function;
    };
    static const Implemented kImplemented[] = {
        {"glGetString", reinterpret_cast<void*>(&FakeDriverGLESAccess::GetString)},
        {"glGetStringi", reinterpret_cast<void*>(&FakeDriverGLESAccess::GetStringi)},
        {"glGetIntegerv", reinterpret_cast<void*>(&FakeDriverGLESAccess::GetIntegerv)},
        {"glGetIntegeri_v", reinterpret_cast<void*>(&FakeDriverGLESAccess::GetIntegeri_v)},
        {"glGetError", reinterpret_cast<void*>(&FakeDriverGLESAccess::GetError)},
        {"glGetShaderPrecisionFormat", reinterpret_cast<void*>(&FakeDriverGLESAccess::GetShaderPrecisionFormat)},
        {"glGetInternalformativ", reinterpret_cast<void*>(&FakeDriverGLESAccess::GetInternalformativ)},
        {"glEnable", reinterpret_cast<void*>(&FakeDriverGLESAccess::Capability)},
        {"glDisable", reinterpret_cast<void*>(&FakeDriverGLESAccess::Capability)},
    };
    // The whole name must match; a suffixed variant of a listed function gets a token instead.
    for (const Implemented& entry : kImplemented)
        if (std::strcmp(entry.name, name) == 0)
            return entry.function;
    return fake->TokenFor(name);
}
