/*
 * Holds the process-wide capability record and derives further facts from what a device put in it.
 * SharedCapsPostInitialize clamps sizes and settles the two deferred-path flags before it invokes
 * the callbacks, so listeners see finished values. Default formats live in two tables, a
 * per-colour-space LDR pair and one entry per kind; the LDR entry of the second is a copy that
 * UpdateDefaultLDRFormat refreshes. CheckGPUSupported stands apart and reads only the facts passed
 * to it.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"

#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Misc/SystemInfo.h"
#include "Runtime/Strings/StringUtilities.h"

namespace
{
    GraphicsCaps s_GraphicsCaps;
}

GraphicsCaps& GetGraphicsCaps()
{
    return s_GraphicsCaps;
}

void ResetGraphicsCapsForTests()
{
    s_GraphicsCaps = GraphicsCaps();
}

bool GraphicsCaps::SupportsGLESProgramType(int32_t type) const
{
    // The count is capped at the array size, so a larger reported count can't make the loop read
    // past the table; a count of 0 accepts no type.
    const int32_t count = glesProgramTypeCount < kMaxGLESProgramTypes ? glesProgramTypeCount : kMaxGLESProgramTypes;
    for (int32_t i = 0; i < count; ++i)
        if (glesProgramTypes[i] == type)
            return true;
    return false;
}

void GraphicsCaps::SharedCapsPostInitialize()
{
    // Cube maps and render textures can't exceed the plain texture limit: with maxTextureSize
    // 8192, a limit of 16384 becomes 8192 and one of 4096 stays.
    if (maxCubeMapSize > maxTextureSize)
        maxCubeMapSize = maxTextureSize;
    if (maxRenderTextureSize > maxTextureSize)
        maxRenderTextureSize = maxTextureSize;
    // Deferred paths need bit 7 of the shader capabilities, sampleable depth
    // and memory enough (a reported size of 0 means unknown, not none).
    if ((shaderCapsBits & (1u << 7)) != 0 && hasNativeDepthTexture)
    {
        const int32_t memoryMB = systeminfo::GetPhysicalMemoryMB();
        // 449 MB turns both paths off, 450 MB or an unknown size allows them. The deferred path
        // also needs four render targets, so a device left at the default maxMRTs of 1 gets the
        // pre-pass path alone.
        hasPrePassRenderLoop = memoryMB >= 450 || memoryMB == 0;
        hasDeferredRenderLoop = hasPrePassRenderLoop && maxMRTs >= 4;
    }
    else
    {
        hasPrePassRenderLoop = false;
        hasDeferredRenderLoop = false;
    }
    GlobalCallbacks::Get().graphicsCapsInitialized.Invoke();
}

void GraphicsCaps::ClearMemory()
{
    for (core::string* text : {&rendererString, &vendorString, &versionStrings[0], &versionStrings[1], &versionStrings[2]})
    {
        core::string empty;
        text->swap(empty);  // frees the storage, not only the length
    }
}

void GraphicsCaps::CleanupGraphicsCapsMemory()
{
    GetGraphicsCaps().ClearMemory();
}

int32_t GraphicsCaps::GetGraphicsFormat(int32_t kind, int32_t colorSpace) const
{
    // An explicit colour space reads the pair directly, so the answer may differ from the stored
    // default: with the pair {8, 4} and gamma current, colour space 1 gives 4 and
    // kDefaultFormatAnyColorSpace gives 8. Other kinds ignore the colour space.
    if (kind == kDefaultFormatLDR && (colorSpace == 0 || colorSpace == 1))
        return defaultFormatLDR[colorSpace];
    if (kind >= 0 && kind < kDefaultFormatCount)
        return defaultFormats[kind];
    return 0;
}

void GraphicsCaps::InitDefaultFormat(int32_t activeColorSpace, int32_t tierHDRMode)
{
    constexpr uint32_t kRender = 1u << 4;
    auto renderable = [this](int32_t format) {
        // The range test must come before the table read. The table holds denied usages, so a zero
        // entry means the format can be rendered.
        return format > 0 && format < kFormatUsageTableSize && (formatUsageDenied[format] & kRender) == 0;
    };
    // 8 stays when no candidate passes. With HDR mode 2, 74 denied and 48 allowed, the result is
    // 48.
    int32_t hdr = 8;
    if (tierHDRMode == 2 && renderable(74))
        hdr = 74;
    else if (renderable(48))
        hdr = 48;
    else if (renderable(52))
        hdr = 52;
    defaultFormats[kDefaultFormatHDR] = hdr;
    defaultFormats[kDefaultFormatDepthStencil] = 92;
    defaultFormats[kDefaultFormatShadow] = 90;
    defaultFormats[kDefaultFormatVideo] = 141;
    UpdateDefaultLDRFormat(activeColorSpace);
}

void GraphicsCaps::UpdateDefaultLDRFormat(int32_t activeColorSpace)
{
    // Any value other than 1 counts as gamma, which keeps the index within the pair.
    defaultFormatColorSpace = activeColorSpace == 1 ? 1 : 0;
    defaultFormats[kDefaultFormatLDR] = defaultFormatLDR[defaultFormatColorSpace];
}

bool GraphicsCaps::IsStencilFormatSupported(int32_t format) const
{
    for (int32_t listed : stencilFormats)
        if (listed == format)
            return true;
    return false;
}

void GraphicsCaps::FillDefaultComputeBufferInputsLimits()
{
    for (int stage = 0; stage < kComputeBufferInputStages - 1; ++stage)
        maxComputeBufferInputsPerStage[stage] = maxComputeBufferInputs;
    // With 64 inputs the first five stages get 64 and the last 32; with 16 all six get 16.
    maxComputeBufferInputsPerStage[kComputeBufferInputStages - 1] = maxComputeBufferInputs < 32 ? maxComputeBufferInputs : 32;
}

core::string CheckGPUSupported(const GPUSupportFacts& facts)
{
    const char* name = facts.rendererString != nullptr ? facts.rendererString : "";
    const int32_t major = facts.driverMajor;
    const int32_t minor = facts.driverMinor;
    // Packs the version into one number, 3.1 becoming 31, so "version > 30" below means 3.1 or
    // later.
    const int32_t version = major * 10 + minor;
    // The null device draws nothing, so it renders linear as well as gamma.
    if (!facts.sRGBReadWrite && facts.renderer != kGfxRendererNull && facts.activeColorSpace == 1)
        return FormatString("Your GPU (%s) or driver doesn't support linear rendering", name);
    if (IsGfxRendererOpenGLES(GfxDeviceRenderer(facts.renderer)))
    {
        switch (facts.glesRequiredFeatureLevel)
        {
            case 1:
                if (version > 19)
                    return core::string();
                return FormatString("OpenGL ES 2.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", name, major, minor);
            case 2:
                // A version of 0 gets its own message, as the general one would quote it as 0.0.
                if (version == 0)
                    return FormatString("Your GPU (%s) or driver doesn't support OpenGL ES 3", name);
                if (version > 29)
                    return core::string();
                return FormatString("OpenGL ES 3.0 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", name, major, minor);
            case 3:
            case 4:
                if (version > 30)
                    return core::string();
                return FormatString("OpenGL ES 3.1 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", name, major, minor);
            case 5:
                if (version > 31)
                    return core::string();
                return FormatString("OpenGL ES 3.2 is required. Your GPU (%s) or OpenGL ES drivers only supports OpenGL %i.%i", name, major, minor);
            default:
                // Level 0, or one not listed above, asks nothing of the driver version.
                return core::string();
        }
    }
    if (facts.renderer == kGfxRendererOpenGLCore && version <= 30)
        return FormatString("OpenGL 3.2 is required. Your GPU (%s) or OpenGL drivers only supports OpenGL %i.%i", name, major, minor);
    return core::string();
}
