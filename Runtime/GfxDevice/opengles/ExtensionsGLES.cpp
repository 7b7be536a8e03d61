/*
 * Keeps the driver's extension list as bits, so that asking for an extension costs a shift and a
 * mask. InitializeExtensions matches each driver name against one of two name tables and sets the
 * bit at the matching index. HasExtension reads those bits and GetExtensionName reads the tables,
 * both using the enumerator itself as the index. Until initialisation has run, every query answers
 * false.
 */
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"

namespace
{
    // Built from the same list as the enumeration, so entry i is the name of enumerator i. Adding
    // or moving an extension in the list keeps both in step.
    const char* const kGLExtensionNames[] = {
#define GLES_EXTENSION(name) #name,
#include "Runtime/GfxDevice/opengles/ExtensionList.def"
#undef GLES_EXTENSION
    };
    const char* const kWebGLExtensionNames[] = {
#define WEBGL_EXTENSION(name) #name,
#include "Runtime/GfxDevice/opengles/WebGLExtensionList.def"
#undef WEBGL_EXTENSION
    };
    static_assert(sizeof(kGLExtensionNames) / sizeof(kGLExtensionNames[0]) == GLExt::kGLExtensionCount);
    static_assert(sizeof(kWebGLExtensionNames) / sizeof(kWebGLExtensionNames[0]) == WebGLExt::kWebGLExtensionCount);
    static_assert(WebGLExt::kWebGLExtensionCount <= 32, "the WebGL set is one word");

    // Five words of 32 bits give room for 160 extensions; the assertion below stops the build when
    // the list outgrows them.
    constexpr int kGLWordCount = 5;
    static_assert(GLExt::kGLExtensionCount <= kGLWordCount * 32);

    uint32_t g_GLExtensionBits[kGLWordCount] = {};
    uint32_t g_WebGLExtensionBits = 0;

    // The size is tested first because memcmp would otherwise read past the end of a short name.
    bool StartsWith(core::string_ref name, const char* prefix, size_t prefixLength)
    {
        return name.size() >= prefixLength && std::memcmp(name.data(), prefix, prefixLength) == 0;
    }

    // A linear search by exact match, giving the table index or -1. It runs once per driver name
    // at initialisation, not per query.
    template <size_t N>
    int FindName(const char* const (&names)[N], core::string_ref name)
    {
        for (size_t i = 0; i < N; ++i)
            if (name == core::string_ref(names[i]))
                return static_cast<int>(i);
        return -1;
    }
}

void InitializeExtensions(const ExtensionNameList& names)
{
    // Old bits are cleared first, so a second initialisation does not keep extensions the new list
    // lacks.
    for (uint32_t& word : g_GLExtensionBits)
        word = 0;
    g_WebGLExtensionBits = 0;
    for (const core::string_ref& name : names)
    {
        if (StartsWith(name, "GL_", 3) || StartsWith(name, "GLX_", 4))
        {
            const int index = FindName(kGLExtensionNames, name);
            // Index 37, for example, lands in word 1 (37 / 32) at bit 5 (37 % 32).
            if (index >= 0)
                g_GLExtensionBits[index / 32] |= 1u << (index % 32);
        }
        else
        {
            const int index = FindName(kWebGLExtensionNames, name);
            if (index >= 0)
                g_WebGLExtensionBits |= 1u << index;
        }
    }
}

bool HasExtension(GLExt::ActualEnumType extension)
{
    // The cast turns a negative value into a very large one, so the single comparison below
    // rejects both ends of the range.
    const uint32_t index = static_cast<uint32_t>(extension);
    if (index >= GLExt::kGLExtensionCount)
        return false;
    return (g_GLExtensionBits[index / 32] >> (index % 32)) & 1u;
}

bool HasExtension(WebGLExt::ActualEnumType extension)
{
    const uint32_t index = static_cast<uint32_t>(extension);
    if (index >= WebGLExt::kWebGLExtensionCount)
        return false;
    return (g_WebGLExtensionBits >> index) & 1u;
}

const char* GetExtensionName(GLExt::ActualEnumType extension)
{
    const uint32_t index = static_cast<uint32_t>(extension);
    return index < GLExt::kGLExtensionCount ? kGLExtensionNames[index] : nullptr;
}

const char* GetExtensionName(WebGLExt::ActualEnumType extension)
{
    const uint32_t index = static_cast<uint32_t>(extension);
    return index < WebGLExt::kWebGLExtensionCount ? kWebGLExtensionNames[index] : nullptr;
}

core::string GetExtensionsString(const ExtensionNameList& names)
{
    core::string joined(kMemGfxDevice);
    if (names.empty())
        return joined;
    // Reserves 32 characters a name as an estimate; longer names still fit, since the string grows
    // as needed.
    if (names.size() * 32 >= 15)
        joined.reserve(names.size() * 32);
    for (const core::string_ref& name : names)
    {
        joined += ' ';
        joined += name;
    }
    return joined;
}
