/*
 * Rewrites feature switches and the version number in GLSL text according to the device's
 * capabilities. PatchShaderSource picks the edits for a stage and applies them one after another
 * to the same string; the single edits can also be called alone. An edit whose text is not found
 * leaves the source as it was.
 */
#include "Runtime/GfxDevice/opengles/ShaderPatchingGLES.h"

#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"

#include <cstring>

namespace
{
    // Overwrites the last character of the first occurrence of text.
    void FlipLast(std::string& source, const char* text, char value)
    {
        // The index is that of the match's last character: a 5-character text found at 10 changes
        // character 14.
        const size_t at = source.find(text);
        if (at != std::string::npos)
            source[at + std::strlen(text) - 1] = value;
    }

    bool HasExplicitUniformLocations(const GraphicsCapsGLES& caps)
    {
        return caps.engine.hasExplicitUniformLocation;
    }
}

namespace gles
{
    void PatchShaderSourceDisableUniformLocations(std::string& source)
    {
        FlipLast(source, "#define ZELTO_SUPPORTS_UNIFORM_LOCATION 1", '0');
    }

    void PatchShaderSourceDisableUBO(std::string& source)
    {
        FlipLast(source, "#define HLSLCC_ENABLE_UNIFORM_BUFFERS 1", '0');
    }

    void PatchShaderVersion(std::string& source, char major, char minor)
    {
        static const char kVersion[] = "#version ";
        const size_t length = sizeof(kVersion) - 1;
        // Steps from one '#' to the next, so other directives may stand before the version line.
        for (size_t at = source.find('#'); at != std::string::npos; at = source.find('#', at + 1))
        {
            if (source.compare(at, length, kVersion) != 0)
                continue;
            const size_t digits = at + length;
            if (source.compare(digits, 3, "100") == 0)
                return;
            // Both digits must exist before they are overwritten, since the text may end right
            // after "#version ".
            if (digits + 2 > source.size())
                return;
            // The third digit and any suffix stay: with '3' and '1', "#version 300 es" becomes
            // "#version 310 es".
            source[digits] = major;
            source[digits + 1] = minor;
            return;
        }
    }

    void PatchShaderSourceForceHighPrecision(std::string& source)
    {
        static const char kFrom[] = "#ifdef GL_FRAGMENT_PRECISION_HIGH";
        const size_t at = source.find(kFrom);
        if (at == std::string::npos)
            return;
        // The searched text has 33 characters, so "#if 1" is followed by 28 blanks.
        const size_t length = sizeof(kFrom) - 1;
        source.replace(at, length, std::string("#if 1") + std::string(length - 5, ' '));
    }

    void PatchShaderSourceEnableDynamicIndexing(std::string& source)
    {
        FlipLast(source, "#define ZELTO_DYNAMIC_INDEX_ES2 0", '1');
    }

    void PatchShaderSource(std::string& source, PatchStage stage, const GraphicsCapsGLES& caps, bool forceHighPrecision)
    {
        const bool explicitLocations = HasExplicitUniformLocations(caps);
        // The version is only changed when explicit uniform locations are available and a major
        // digit is set; a zero digit leaves the source's own version.
        const bool patchVersion = explicitLocations && caps.shaderLanguageMajorDigit != 0;
        if (stage == kPatchOther)
        {
            if (patchVersion)
                PatchShaderVersion(source, caps.shaderLanguageMajorDigit, caps.shaderLanguageMinorDigit);
            if (!explicitLocations)
                PatchShaderSourceDisableUniformLocations(source);
            if (!caps.hasUniformBuffer)
                PatchShaderSourceDisableUBO(source);
            return;
        }
        if (!caps.hasUniformBuffer)
            PatchShaderSourceDisableUBO(source);
        if (!explicitLocations)
            PatchShaderSourceDisableUniformLocations(source);
        if (patchVersion)
            PatchShaderVersion(source, caps.shaderLanguageMajorDigit, caps.shaderLanguageMinorDigit);
        // The vertex stage ends with the edits above; precision and dynamic indexing are switched
        // for fragment shaders only.
        if (stage == kPatchFragment)
        {
            if (forceHighPrecision)
                PatchShaderSourceForceHighPrecision(source);
            if (caps.hasDynamicIndexing)
                PatchShaderSourceEnableDynamicIndexing(source);
        }
    }
}
