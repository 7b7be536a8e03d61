/*
 * Turns what a GL context reports about itself (version, strings, extensions, limits) into
 * capability records that the rest of the device reads instead of asking GL again. InitCaps
 * settles the level first, then the strings and GPU family, then features and limits that build on
 * those, and last the usage bits of the formats and the default formats picked from them.
 * InitRenderTextureAACaps adds multisample bits to that format table, so it has to run after
 * InitCaps. The results are shared through g_GraphicsCapsGLES, which InitCaps points at the
 * caller's record.
 */
#include "Runtime/GfxDevice/opengles/CapsGLES.h"

#include "Runtime/GfxDevice/ColorGamut.h"
#include "Runtime/GfxDevice/GLESProgramTypes.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/FormatUsageGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/Misc/SystemInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// The platform layer's answer (the host layer implements it).
extern "C" int PlatformIsColorGamutSupported(int gamut);

namespace
{
    // The record in use until InitCaps redirects the global pointer to the one it is given.
    GraphicsCapsGLES s_GraphicsCapsGLES;

    // The video memory a phone's GPU can be assumed to use: a quarter of the
    // physical memory, rounded up to a power of two first.
    float EstimateVideoMemoryMB()
    {
        const int32_t physical = systeminfo::GetPhysicalMemoryMB();
        if (physical <= 0)
            return 0.0f;
        // A size that is already a power of two stays as it is: 6000 MB and 8192 MB both give 8192
        // and so 2048 MB of video memory. The 64-bit type keeps the doubling from overflowing for
        // sizes near the top of the 32-bit range.
        int64_t rounded = 1;
        while (rounded < physical)
            rounded *= 2;
        return static_cast<float>(rounded / 4);
    }

    bool Contains(const core::string& text, const char* part)
    {
        return std::strstr(text.c_str(), part) != nullptr;
    }

    // Relies on the numeric order of the levels. Ranges such as ES 3.0 to desktop 4.5 are used
    // below to take in the later ES levels and the desktop ones together, so the ES values must
    // sort before the desktop values.
    bool InRange(GfxDeviceLevelGL level, GfxDeviceLevelGL first, GfxDeviceLevelGL last)
    {
        return level >= first && level <= last;
    }

    // CPU access to a format's texels: plain uncompressed colour layouts
    // only; depth, stencil, video and block-compressed data have no texel
    // accessors.
    bool HasTexelAccess(int32_t value)
    {
        // The range test comes first in the condition, so the format predicates are not asked
        // about a value outside the enumeration.
        const GraphicsFormat format = static_cast<GraphicsFormat>(value);
        if (value <= kFormatNone || value > kGraphicsFormatLast || IsCompressedFormat(format) ||
            IsDepthFormat(format) || IsStencilFormat(format))
            return false;
        switch (format)
        {
            case kFormatYUV: case kFormatDepthAuto: case kFormatVideoAuto: case kFormatA1RGB5_UNorm:
            case kFormatBGR10A2XR_SRGB: case kFormatBGR10A2XR_UNorm: case kFormatBGR10XR_SRGB: case kFormatBGR10XR_UNorm:
            case kFormatBGRA10XR_SRGB: case kFormatBGRA10XR_UNorm:
                return false;
            default:
                return true;
        }
    }

    // 32-bit colour access: four 8-bit unsigned normalised channels or fewer.
    bool HasPixels32Access(int32_t format)
    {
        // These are raw GraphicsFormat values, so the test holds only while the enumeration keeps
        // its numbering.
        return (format >= 1 && format <= 8) || format == 53 || format == 54 || (format >= 56 && format <= 59) ||
               format == 87 || format == 88;
    }
}

GraphicsCapsGLES* g_GraphicsCapsGLES = &s_GraphicsCapsGLES;

GraphicsCapsGLES& GetGraphicsCapsGLES()
{
    return *g_GraphicsCapsGLES;
}

// Repoints the global as well as resetting the record: after an InitCaps call it may still refer
// to a record of the caller that is about to go.
void ResetGraphicsCapsGLESForTests()
{
    s_GraphicsCapsGLES = GraphicsCapsGLES();
    g_GraphicsCapsGLES = &s_GraphicsCapsGLES;
}

namespace gles
{
// On a desktop level the answer is no, whatever the extensions say. ES 3 has the call in core, so
// clamping does not remove it there; on ES 2.0 it comes from an extension and clamping does.
bool HasInvalidateFramebuffer(GfxDeviceLevelGL level, bool clamped)
{
    if (!IsGfxLevelES(level))
        return false;
    if (IsGfxLevelES3(level))
        return true;
    if (clamped)
        return false;
    return HasExtension(GLExt::kGL_ARB_invalidate_subdata) || HasExtension(GLExt::kGL_EXT_discard_framebuffer);
}

bool HasTextureStorage(const char* versionString, GfxDeviceLevelGL level, bool clamped)
{
    if (InRange(level, kGfxLevelCore42, kGfxLevelCore45) || IsGfxLevelES3(level))
        return true;
    if (clamped)
        return false;
    if (HasExtension(GLExt::kGL_ARB_texture_storage))
        return true;
    if (!HasExtension(GLExt::kGL_EXT_texture_storage))
        return false;
    // Levels other than ES 2.0 accept the extension as it is. On ES 2.0 it is accepted when the
    // maximum mip level can be set as well; otherwise the driver's own version decides.
    if (level != kGfxLevelES2 || HasExtension(GLExt::kGL_APPLE_texture_max_level))
        return true;
    // Some ES 2.0 drivers list the extension but only implement it in their
    // ES 3 mode: trust it when the driver itself is version 3 or above.
    if (versionString == nullptr)
        return false;
    const char* at = std::strstr(versionString, "OpenGL ES");
    if (at == nullptr)
        return false;
    // Skips the nine characters of "OpenGL ES" and then anything up to a digit. "OpenGL ES 3.1"
    // leaves "3.1", which atoi reads as 3, so the extension counts; "OpenGL ES 2.0" gives 2 and
    // does not. With no digit left atoi returns 0, which also means no.
    at += 9;
    while (*at != '\0' && !std::isdigit(static_cast<unsigned char>(*at)))
        ++at;
    return std::atoi(at) > 2;
}

bool HasDrawBuffers(GfxDeviceLevelGL level)
{
    if (InRange(level, kGfxLevelES3, kGfxLevelCore45))
        return true;
    if (level != kGfxLevelES2)
        return false;
    // On ES 2.0 the NVIDIA route needs both extensions: one brings the call that selects several
    // outputs, the other the colour attachments beyond the first.
    return HasExtension(WebGLExt::kWEBGL_draw_buffers) ||
           (HasExtension(GLExt::kGL_NV_draw_buffers) && HasExtension(GLExt::kGL_NV_fbo_color_attachments));
}

bool HasDisjointTimerQuery(const GraphicsCapsGLES& glesCaps, bool clamped)
{
    // The three GPU flags must be filled in before this is called. Those families get no even when
    // the driver lists the extension.
    if (glesCaps.isNvidiaGpu || glesCaps.isTegraGpu || glesCaps.isAdrenoGpu || clamped)
        return false;
    return HasExtension(GLExt::kGL_EXT_disjoint_timer_query);
}

// Expects freshly constructed records: isES2OnlyGpu is or-ed onto its old value, and several
// limits are written only when their feature exists, so leftovers from an earlier context would
// survive. levelInOut holds the wanted level on entry and the one actually used on return. names
// feeds the console report alone; the feature tests go through HasExtension.
void InitCaps(const ApiGLES& api, GraphicsCaps& caps, GraphicsCapsGLES& glesCaps, GfxDeviceLevelGL* levelInOut,
              const ExtensionNameList& names)
{
    // From here on GetGraphicsCapsGLES returns the caller's record, so that record must live as
    // long as the global is in use.
    g_GraphicsCapsGLES = &glesCaps;
    GraphicsCapsEngineGLES& engine = glesCaps.engine;

    // Gives 0 when the entry point is missing or GL rejects the name, because GL leaves the output
    // alone on an error. Limits read below therefore fall to 0 rather than to garbage, and several
    // are raised to a usable minimum afterwards.
    auto getInt = [&api](GLenum name) -> int32_t {
        GLint value = 0;
        if (api.glGetIntegerv != nullptr)
            api.glGetIntegerv(name, &value);
        return value;
    };
    auto getString = [&api](GLenum name) -> const char* {
        const GLubyte* text = api.glGetString != nullptr ? api.glGetString(name) : nullptr;
        return text != nullptr ? reinterpret_cast<const char*>(text) : "";
    };

    // 1. Version and level.
    int32_t major = 0, minor = 0;
    // The level is settled before the rest because the tests below branch on it. The major and
    // minor numbers recorded are the context's own, while program types and shader capabilities
    // follow the level.
    api.QueryContextVersion(*levelInOut, &major, &minor);
    const GfxDeviceLevelGL level = gl::LowerLevelToContext(*levelInOut, major, minor);
    *levelInOut = level;
    glesCaps.level = level;
    engine.glesMajorVersion = major;
    engine.glesMinorVersion = minor;
    engine.isES = IsGfxLevelES(level);
    // The program types this level runs (the level's version, which may be
    // below the context's: programs are chosen for what the device uses).
    caps.glesProgramTypeCount = GetGLESProgramTypesForContext(IsGfxLevelCore(level), gl::GetLevelDesc(level).major,
                                                              gl::GetLevelDesc(level).minor, level == kGfxLevelES31AEP, caps.glesProgramTypes);
    // Starts from the bits the level brings. The feature tests below add and remove bits in this
    // local copy, which reaches the record at the end of the compute limits; a change made after
    // that point would be lost.
    uint32_t mask = static_cast<uint32_t>(gl::GetLevelDesc(level).shaderCapsMask);

    const bool es2 = level == kGfxLevelES2;
    const bool es3 = IsGfxLevelES3(level);
    const bool desktop = IsGfxLevelCore(level);

    // 2. Strings.
    engine.vendorString = getString(GL_VENDOR);
    engine.rendererString = getString(GL_RENDERER);
    engine.versionString = getString(GL_VERSION);
    {
        // The first four space-separated pieces: "OpenGL" "ES" "3.2" "Mesa".
        core::string_ref pieces[4];
        // Runs of spaces count as one separator, and trailing spaces add no piece because end then
        // equals at. The pieces point into versionString, which must not change while they are in
        // use.
        size_t count = 0;
        const char* at = engine.versionString.c_str();
        while (*at != '\0' && count < 4)
        {
            while (*at == ' ')
                ++at;
            const char* end = at;
            while (*end != '\0' && *end != ' ')
                ++end;
            if (end != at)
                pieces[count++] = core::string_ref(at, static_cast<size_t>(end - at));
            at = end;
        }
        engine.driverVersionString = "n/a";
        // "OpenGL ES 3.2 Mesa" gives version number 3, since atoi stops at the point, and driver
        // version "Mesa". A desktop string such as "4.5.0 Core" fails this test, keeps "n/a" as
        // its driver version and gets "OpenGL " put in front for the device version.
        if (count >= 3 && pieces[0] == core::string_ref("OpenGL") && pieces[1] == core::string_ref("ES"))
        {
            engine.glesVersionNumber = std::atoi(pieces[2].data()); // stops at the piece's end
            if (count > 3)
                engine.driverVersionString.assign(pieces[3].data(), pieces[3].size());
        }
        if (count > 0 && pieces[0] == core::string_ref("OpenGL"))
            engine.deviceVersionString = engine.versionString;
        else
        {
            engine.deviceVersionString = "OpenGL ";
            engine.deviceVersionString += engine.versionString;
        }
    }
    // When clamped, ext and webExt answer no, so a feature tested through them has to come from
    // the level. Tests that call HasExtension directly decide about clamping themselves.
    const bool clamped = HasARGV("force-clamped");
    glesCaps.isClamped = clamped;
    // An extension counts only when the device is not clamped.
    auto ext = [clamped](GLExt::ActualEnumType e) { return !clamped && HasExtension(e); };
    auto webExt = [clamped](WebGLExt::ActualEnumType e) { return !clamped && HasExtension(e); };

    // 3. Vendor and renderer.
    const core::string& renderer = engine.rendererString;
    // The family flags are not exclusive: a renderer called "NVIDIA Tegra" sets both of its flags.
    // Vivante is recognised by the vendor string, the others by the renderer.
    glesCaps.isVideoCoreGpu = Contains(renderer, "VideoCore");
    glesCaps.isMaliGpu = Contains(renderer, "Mali");
    glesCaps.isAdrenoGpu = Contains(renderer, "Adreno");
    glesCaps.isTegraGpu = Contains(renderer, "Tegra");
    glesCaps.isIntelGpu = Contains(renderer, "Intel");
    glesCaps.isNvidiaGpu = Contains(renderer, "NVIDIA");
    // Contains is case-sensitive, which keeps the letters "ati" inside a word like "Corporation"
    // from counting as ATI.
    glesCaps.isAmdGpu = Contains(renderer, "AMD") || Contains(renderer, "ATI");
    glesCaps.isAmdVegaGpu = strcasestr(renderer.c_str(), "vega") != nullptr;
    glesCaps.isVivanteGpu = Contains(engine.vendorString, "Vivante");
    if (es2)
    {
        // Matches by substring, so "Adreno (TM) 2" covers the whole 200 series. The list is looked
        // at on the ES 2.0 level alone; elsewhere the flag keeps its default.
        static const char* const kES2Only[] = {"Mali-200", "Mali-300", "Mali-400", "Mali-450", "Mali-470",
                                               "PowerVR SGX", "Adreno (TM) 2", "Tegra 3", "Tegra 4",
                                               "Vivante GC1000", "GC1000 core", "VideoCore IV", "Bluestacks"};
        for (const char* name : kES2Only)
            glesCaps.isES2OnlyGpu = glesCaps.isES2OnlyGpu || Contains(renderer, name);
    }

    // 5. Features, in the order they depend on each other.
    engine.hasTiledGpu = true;
    engine.hasHiddenSurfaceRemovalGpu = true;
    engine.hasInvalidateFramebuffer = HasInvalidateFramebuffer(level, clamped);
    engine.hasNonTiledDepthResolve = es2 ? !glesCaps.isVivanteGpu && !glesCaps.isVideoCoreGpu : true;
    // ES 2.0 by itself can attach only mip level 0 to a framebuffer; the extension lifts that.
    engine.hasRenderToMipmap = es2 ? ext(GLExt::kGL_OES_fbo_render_mipmap) : true;
    engine.videoMemoryMB = EstimateVideoMemoryMB();
    // The level is tested first because GL_STEREO is not a valid query on OpenGL ES and would
    // raise an error there.
    engine.hasStereoscopic = desktop && getInt(GL_STEREO) == 1;
    glesCaps.hasDebugLabel = ext(GLExt::kGL_EXT_debug_label);
    glesCaps.hasNvDepthNonlinear = ext(GLExt::kGL_NV_depth_nonlinear);
    glesCaps.hasNvCoverageSample = ext(GLExt::kGL_NV_coverage_sample);

    // Neither geometry nor tessellation shaders are core in ES 3.1, so a clamped ES 3.1 device may
    // still look for their extensions, while a clamped ES 3.0 one gets neither.
    const bool extensionsOrES31 = !clamped || level == kGfxLevelES31;
    glesCaps.hasGeometryShader = InRange(level, kGfxLevelES31AEP, kGfxLevelCore45) ||
                                 (extensionsOrES31 && (HasExtension(GLExt::kGL_ARB_geometry_shader4) ||
                                                       HasExtension(GLExt::kGL_OES_geometry_shader) ||
                                                       HasExtension(GLExt::kGL_EXT_geometry_shader)));
    // The desktop part starts at 4.0, where tessellation became core. Geometry shaders above need
    // no such split: they are core from 3.2, so their range runs straight through the desktop
    // levels.
    glesCaps.hasTessellationShader = level == kGfxLevelES31AEP || level == kGfxLevelES32 ||
                                     InRange(level, kGfxLevelCore40, kGfxLevelCore45) ||
                                     (extensionsOrES31 && (HasExtension(GLExt::kGL_ARB_tessellation_shader) ||
                                                           HasExtension(GLExt::kGL_OES_tessellation_shader) ||
                                                           HasExtension(GLExt::kGL_EXT_tessellation_shader)));
    // Below the core levels all three extensions are required, because the compute stage is of
    // little use here without storage buffers and images to write to.
    glesCaps.hasComputeShader = InRange(level, kGfxLevelCore43, kGfxLevelCore45) ||
                                InRange(level, kGfxLevelES31, kGfxLevelES32) ||
                                (ext(GLExt::kGL_ARB_compute_shader) && ext(GLExt::kGL_ARB_shader_image_load_store) &&
                                 ext(GLExt::kGL_ARB_shader_storage_buffer_object));
    engine.hasDrawIndirect = InRange(level, kGfxLevelCore40, kGfxLevelCore45) ||
                             InRange(level, kGfxLevelES31, kGfxLevelES32) || ext(GLExt::kGL_ARB_draw_indirect);
    engine.hasDrawBaseVertex = desktop || level == kGfxLevelES32 || ext(GLExt::kGL_EXT_draw_elements_base_vertex) ||
                               ext(GLExt::kGL_OES_draw_elements_base_vertex) ||
                               ext(GLExt::kGL_ARB_draw_elements_base_vertex);
    // The condition is the same as for hasBufferCopy further down; the two have to stay in step.
    engine.defaultBufferTarget = desktop || es3 || ext(GLExt::kGL_ARB_copy_buffer) ? 2 : 1;

    const bool msrtt = ext(GLExt::kGL_EXT_multisampled_render_to_texture) ||
                       ext(GLExt::kGL_IMG_multisampled_render_to_texture);
    engine.hasMultiSampleAutoResolve = msrtt;
    // ES 2.0 needs one of several extensions. The NVIDIA one makes multisampled storage but cannot
    // resolve it, so it counts only together with the blit extension.
    engine.hasMultiSample = desktop || es3 ||
                            (es2 && (msrtt || ext(GLExt::kGL_ARB_framebuffer_object) ||
                                     ext(GLExt::kGL_APPLE_framebuffer_multisample) ||
                                     (ext(GLExt::kGL_NV_framebuffer_multisample) && ext(GLExt::kGL_NV_framebuffer_blit))));
    engine.maxAASamples = 1;
    if (engine.hasMultiSample || engine.hasMultiSampleAutoResolve)
    {
        // The IMG extension has its own name for the limit. A driver that lists an extension but
        // reports no samples loses both multisample features and keeps maxAASamples at 1.
        const int32_t samples = getInt(ext(GLExt::kGL_IMG_multisampled_render_to_texture) ? GL_MAX_SAMPLES_IMG : GL_MAX_SAMPLES);
        if (samples <= 0)
        {
            engine.hasMultiSample = false;
            engine.hasMultiSampleAutoResolve = false;
        }
        else
        {
            engine.maxAASamples = samples;
        }
    }
    glesCaps.hasSRGBDecode = level == kGfxLevelES31AEP || level == kGfxLevelES32 || ext(GLExt::kGL_EXT_texture_sRGB_decode);
    engine.hasSRGBReadWrite = !es2 || (ext(GLExt::kGL_EXT_sRGB) && ext(GLExt::kGL_EXT_pvrtc_sRGB));
    glesCaps.hasTextureView = InRange(level, kGfxLevelCore43, kGfxLevelCore45) || ext(GLExt::kGL_ARB_texture_view) ||
                              ext(GLExt::kGL_OES_texture_view) || ext(GLExt::kGL_EXT_texture_view);
    engine.hasMipLevelBias = desktop;
    engine.hasMipMaxLevel = !es2 || ext(GLExt::kGL_APPLE_texture_max_level);
    glesCaps.hasFullMipStorage = engine.hasMipMaxLevel;
    glesCaps.hasTextureBaseLevel = !es2;
    // ES 2.0 itself allows sizes that are not powers of two only with clamping and without
    // mipmaps, so the value 2 needs the extension there. VideoCore stays at 1 even when its driver
    // lists it.
    if (!es2)
        engine.npotSupport = 2;
    else if (glesCaps.isVideoCoreGpu || clamped)
        engine.npotSupport = 1;
    else
        engine.npotSupport = HasExtension(GLExt::kGL_OES_texture_npot) ? 2 : 1;
    engine.hasMirrorOnceWrap = level == kGfxLevelCore44 || level == kGfxLevelCore45 ||
                               ext(GLExt::kGL_EXT_texture_mirror_clamp_to_edge) ||
                               ext(GLExt::kGL_ARB_texture_mirror_clamp_to_edge) ||
                               ext(GLExt::kGL_EXT_texture_mirror_clamp) || ext(GLExt::kGL_ATI_texture_mirror_once);
    // Needs versionString, the level and the clamped flag, which are set above. The
    // hasTextureStorageExt flag below then marks the ES 2.0 case, where the feature comes from an
    // extension.
    glesCaps.hasTextureStorage = HasTextureStorage(engine.versionString.c_str(), level, clamped);
    engine.hasSparseTextures = ext(GLExt::kGL_ARB_sparse_texture) || ext(GLExt::kGL_EXT_sparse_texture);
    glesCaps.hasTextureBuffer = InRange(level, kGfxLevelCore43, kGfxLevelCore45) || level == kGfxLevelES31AEP ||
                                level == kGfxLevelES32 ||
                                (level == kGfxLevelES31 && ext(GLExt::kGL_EXT_texture_buffer));
    glesCaps.hasTextureStorageExt = es2 && glesCaps.hasTextureStorage;
    // Matches by prefix, so "Radeon HD 4850" is caught by "Radeon HD 4". These GPUs go without
    // swizzle even where the level or an extension offers it.
    if (Contains(renderer, "Radeon HD 2") || Contains(renderer, "Radeon HD 3") || Contains(renderer, "Radeon HD 4"))
        glesCaps.hasTextureSwizzle = false;
    else
        glesCaps.hasTextureSwizzle = InRange(level, kGfxLevelCore33, kGfxLevelCore45) || es3 ||
                                     ext(GLExt::kGL_ARB_texture_swizzle) || ext(GLExt::kGL_EXT_texture_swizzle);
    glesCaps.isESLevel = IsGfxLevelES(level);
    glesCaps.hasTextureFormatBGRA8888 = !desktop && ext(GLExt::kGL_EXT_texture_format_BGRA8888);
    glesCaps.hasTextureRG = es3 || desktop || (es2 && ext(GLExt::kGL_EXT_texture_rg));
    engine.has3DTexture = es2 ? ext(GLExt::kGL_OES_texture_3D) : true;
    engine.has2DArrayTexture = !es2;
    // Bit 0x400 gates the array layer limit and 3D render targets below, so it has to be settled
    // before them. It is cleared explicitly because the level's mask may contain it: a Vivante GPU
    // on ES 3 loses the bit although has2DArrayTexture stays true.
    if (!es2 && !glesCaps.isVivanteGpu)
        mask |= 0x400;
    else
        mask &= ~0x400u;
    // The extensions are considered from ES 3 up and on desktop; an ES 2.0 driver that lists one
    // does not get the bit.
    if (level == kGfxLevelES31AEP || level == kGfxLevelES32 || InRange(level, kGfxLevelCore40, kGfxLevelCore45) ||
        (!es2 && (ext(GLExt::kGL_ARB_texture_cube_map_array) || ext(GLExt::kGL_OES_texture_cube_map_array) ||
                  ext(GLExt::kGL_EXT_texture_cube_map_array))))
        mask |= 0x2000;
    glesCaps.hasDirectTextureAccess = level == kGfxLevelCore45 || ext(GLExt::kGL_EXT_direct_state_access) ||
                                      ext(GLExt::kGL_ARB_direct_state_access);
    // The whole chain of alternatives is the condition, so the result is all five low bits or
    // none.
    engine.copyTextureSupport = InRange(level, kGfxLevelCore43, kGfxLevelCore45) || level == kGfxLevelES31AEP ||
                                        level == kGfxLevelES32 || ext(GLExt::kGL_ARB_copy_image) ||
                                        ext(GLExt::kGL_OES_copy_image) || ext(GLExt::kGL_EXT_copy_image)
                                    ? 31u
                                    : 0u;
    glesCaps.hasSeamlessCubemap = desktop || HasARGV("force-desktop-glcontext");
    glesCaps.hasSamplerObject = InRange(level, kGfxLevelCore33, kGfxLevelCore45) || es3 ||
                                ext(GLExt::kGL_ARB_sampler_objects);
    glesCaps.hasInternalFormatQuery = InRange(level, kGfxLevelCore43, kGfxLevelCore45) ||
                                      ext(GLExt::kGL_ARB_internalformat_query2);
    // A driver that reports 96 combined units is held to 32; one that reports 16 keeps 16.
    caps.maxTextureUnits = std::min(getInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), int32_t(32));
    // ES 2.0 allows an implementation to report zero vertex texture units, so this cannot be taken
    // for granted.
    glesCaps.hasVertexTextures = getInt(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS) > 0;
    caps.maxTextureSize = getInt(GL_MAX_TEXTURE_SIZE);
    caps.maxCubeMapSize = getInt(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    // Asked only when the array bit is set, since ES 2.0 does not know the name; otherwise a
    // texture counts as having one slice.
    caps.maxTextureArraySlices = (mask & 0x400) ? getInt(GL_MAX_ARRAY_TEXTURE_LAYERS) : 1;
    // The lower bound of 1 covers a driver that lists the extension but answers the query with 0,
    // and hasAnisoFilter then comes out false.
    if (ext(GLExt::kGL_EXT_texture_filter_anisotropic) || webExt(WebGLExt::kEXT_texture_filter_anisotropic) ||
        webExt(WebGLExt::kWEBKIT_EXT_texture_filter_anisotropic))
        engine.maxAnisoLevel = std::max(getInt(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT), int32_t(1));
    else
        engine.maxAnisoLevel = 1;
    engine.hasAnisoFilter = engine.maxAnisoLevel > 1;
    engine.has3DRenderTarget = engine.has3DTexture && (mask & 0x400) != 0;
    // Combines the level, the GPU family and the list of ES 2.0 GPUs, which in effect means the
    // Adreno 200 series. It switches off depth-stencil textures below while plain depth textures
    // stay available.
    glesCaps.buggyShadowMapsOnES2Adreno = es2 && glesCaps.isAdrenoGpu && glesCaps.isES2OnlyGpu;
    engine.hasDepthTexture = !es2 || ext(GLExt::kGL_OES_depth_texture) || ext(GLExt::kGL_GOOGLE_depth_texture) ||
                             webExt(WebGLExt::kWEBGL_depth_texture) || ext(GLExt::kGL_WEBGL_depth_texture) ||
                             ext(GLExt::kGL_ARB_depth_texture);
    glesCaps.hasPackedDepthStencil = !es2 || ext(GLExt::kGL_OES_packed_depth_stencil) ||
                                     ext(GLExt::kGL_EXT_packed_depth_stencil);
    engine.hasDepthStencilTexture = engine.hasDepthTexture && glesCaps.hasPackedDepthStencil &&
                                    !glesCaps.buggyShadowMapsOnES2Adreno;
    glesCaps.hasInvalidateFramebuffer = engine.hasInvalidateFramebuffer;
    glesCaps.hasBlitFramebuffer = desktop || es3 ||
                                  (es2 && ((ext(GLExt::kGL_NV_framebuffer_blit) && ext(GLExt::kGL_NV_read_buffer)) ||
                                           ext(GLExt::kGL_ARB_framebuffer_blit)));
    // The Apple extension has separate read and draw targets but no general blit, so it counts
    // here and not for hasBlitFramebuffer.
    glesCaps.hasReadDrawFramebuffer = glesCaps.hasBlitFramebuffer || ext(GLExt::kGL_APPLE_framebuffer_multisample);
    glesCaps.hasScaledMultisampleResolve = ext(GLExt::kGL_EXT_framebuffer_multisample_blit_scaled);
    // Intel and AMD desktop drivers get translated shader versions even when they list the ES 2
    // compatibility extension.
    glesCaps.requireShaderVersionTranslation = desktop && (!ext(GLExt::kGL_ARB_ES2_compatibility) ||
                                                           glesCaps.isIntelGpu || glesCaps.isAmdGpu);
    glesCaps.hasDrawBuffers = HasDrawBuffers(level);
    glesCaps.hasDepth24 = es2 ? ext(GLExt::kGL_OES_depth24) : true;
    // The attachment limit is queried only where several outputs exist. A driver reporting 16 is
    // held to 8, and one whose query fails still gets 1.
    if (!glesCaps.hasDrawBuffers)
        caps.maxMRTs = 1;
    else
        caps.maxMRTs = std::clamp(getInt(GL_MAX_COLOR_ATTACHMENTS), int32_t(1), int32_t(8));
    // The two bits accumulate: 8 targets set both, 4 to 7 set the first, fewer set neither.
    if (caps.maxMRTs >= 4)
        mask |= 0x8;
    if (caps.maxMRTs >= 8)
        mask |= 0x10;
    engine.isGLES2 = es2;
    engine.isDesktopGL = desktop;
    glesCaps.hasES2Compatibility = IsGfxLevelES(level) ||
                                   (InRange(level, kGfxLevelCore41, kGfxLevelCore45) && !glesCaps.isIntelGpu) ||
                                   (InRange(level, kGfxLevelCore32, kGfxLevelCore40) &&
                                    ext(GLExt::kGL_ARB_ES2_compatibility) && !glesCaps.isIntelGpu);
    glesCaps.framebufferTargetForBackbuffer =
        glesCaps.hasReadDrawFramebuffer && glesCaps.isVivanteGpu ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    // Desktop GL took only a double for the clear depth until 4.1 adopted the float call of OpenGL
    // ES; before that the compatibility extension supplies it.
    glesCaps.hasClearDepthFloat = IsGfxLevelES(level) || InRange(level, kGfxLevelCore41, kGfxLevelCore45) ||
                                  (InRange(level, kGfxLevelCore32, kGfxLevelCore40) &&
                                   ext(GLExt::kGL_ARB_ES2_compatibility));
    caps.maxRenderTextureSize = getInt(GL_MAX_RENDERBUFFER_SIZE);
    // Depth comparison in samplers is core from OpenGL ES 3.0 and in every
    // desktop core profile; ES 2.0 needs the extension.
    const bool shadowCompare = !es2 || ext(GLExt::kGL_EXT_shadow_samplers);
    engine.hasShadowCompare = shadowCompare;
    engine.hasNativeShadowMap = shadowCompare;
    engine.hasShadowSampler = shadowCompare;
    {
        const bool half = es3 || desktop || ext(GLExt::kGL_OES_vertex_half_float);
        // The half-float entry is the one that depends on the context: without support it becomes
        // 0, so no dimension of that format is offered. The entries are looked up by vertex format
        // and must stay in that order.
        const uint32_t masks[12] = {15, half ? 10u : 0u, 8, 8, 10, 10, 8, 8, 10, 10, 15, 15};
        std::copy(std::begin(masks), std::end(masks), engine.vertexFormatDimensionMasks);
    }
    caps.has32BitIndexBuffer = desktop || es3 || ext(GLExt::kGL_OES_element_index_uint);
    // Mapping a whole buffer never became core in OpenGL ES, so ES 3 needs the extension here,
    // while mapping a range, tested next, is core from ES 3.0.
    glesCaps.hasMapbuffer = desktop || ext(GLExt::kGL_OES_mapbuffer) || ext(GLExt::kGL_ARB_vertex_buffer_object);
    glesCaps.hasMapbufferRange = desktop || es3 || ext(GLExt::kGL_EXT_map_buffer_range) ||
                                 ext(GLExt::kGL_ARB_map_buffer_range);
    // Decides the target the buffer pool uses for storage work: copy-write where this is true,
    // otherwise the vertex or index target.
    glesCaps.hasBufferCopy = desktop || es3 || ext(GLExt::kGL_ARB_copy_buffer);
    glesCaps.hasVertexArrayObject = InRange(level, kGfxLevelES31, kGfxLevelCore45);
    engine.isRecentDevice = false; // no host device generation on this machine
    glesCaps.hasES3Compatibility = desktop && ext(GLExt::kGL_ARB_ES3_compatibility);
    glesCaps.hasES31Compatibility = desktop && ext(GLExt::kGL_ARB_ES3_1_compatibility);
    glesCaps.hasES32Compatibility = desktop && ext(GLExt::kGL_ARB_ES3_2_compatibility);
    glesCaps.hasHighpFloatInFragmentShader = true;
    if (es2)
    {
        // High precision in fragment shaders is optional in ES 2.0, and GL reports an unsupported
        // format with zeros for range and precision. A missing entry point leaves the zeros in
        // place and so also means no.
        GLint range[2] = {0, 0};
        GLint precision = 0;
        if (api.glGetShaderPrecisionFormat != nullptr)
            api.glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
        glesCaps.hasHighpFloatInFragmentShader = range[0] != 0 || range[1] != 0 || precision != 0;
    }
    engine.usesOpenGLES = IsGfxLevelES(level);
    glesCaps.hasShaderTextureLod = es2 ? ext(GLExt::kGL_EXT_shader_texture_lod) : true;
    glesCaps.hasInstancedAttributes = InRange(level, kGfxLevelES3, kGfxLevelCore45);
    engine.hasRenderTargetArrayIndexFromAnyShader = ext(GLExt::kGL_NV_viewport_array2) ||
                                                    ext(GLExt::kGL_AMD_vertex_shader_layer) ||
                                                    ext(GLExt::kGL_ARB_shader_viewport_layer_array);
    if (engine.hasRenderTargetArrayIndexFromAnyShader)
        mask |= 0x200000;
    // Kept to ES 3 levels, even if a desktop driver lists the extension. hasMultiviewOrLayered
    // below needs the multisampled variant too unless the level already qualifies.
    glesCaps.hasMultiview = es3 && ext(GLExt::kGL_OVR_multiview);
    glesCaps.hasMultiviewMultisample = es3 && ext(GLExt::kGL_OVR_multiview_multisampled_render_to_texture);
    engine.hasMultiviewOrLayered = InRange(level, kGfxLevelES31AEP, kGfxLevelCore45) ||
                                   (glesCaps.hasMultiview && glesCaps.hasMultiviewMultisample);
    glesCaps.isVivante = glesCaps.isVivanteGpu;
    glesCaps.adrenoUniformLimitA = glesCaps.isAdrenoGpu ? 128 : -1;
    glesCaps.adrenoUniformLimitB = glesCaps.isAdrenoGpu ? 128 : 2;
    // Each ES level above 3.0 adds its bit to those of the lower ones: ES 3.0 gives 16, ES 3.1
    // gives 24 and ES 3.2 gives 28. ES 2.0 has a single bit of its own. Desktop builds up in the
    // same way, so 4.3 gives 64 + 128 + 256 = 448.
    if (es2)
        engine.supportedShaderLanguageLevels = 1u << 5;
    else if (IsGfxLevelES(level))
        engine.supportedShaderLanguageLevels = (1u << 4) | (level >= kGfxLevelES31 ? 1u << 3 : 0u) |
                                               (level >= kGfxLevelES31AEP ? 1u << 2 : 0u);
    else if (desktop)
        engine.supportedShaderLanguageLevels = (1u << 6) | (level >= kGfxLevelCore41 ? 1u << 7 : 0u) |
                                               (level >= kGfxLevelCore43 ? 1u << 8 : 0u);
    if (glesCaps.hasGeometryShader)
        mask |= 0x1000;
    glesCaps.hasProgramPointSize = desktop;
    if (glesCaps.hasTessellationShader)
        mask |= 0x30000;
    // Several feedback buffers with separate limits came with desktop 4.0, so the query is made
    // from there and held to 4. ES 3 and the older desktop levels use one.
    if (es2)
        engine.maxTransformFeedbackBuffers = 0;
    else if (InRange(level, kGfxLevelCore40, kGfxLevelCore45))
        engine.maxTransformFeedbackBuffers = std::min(getInt(0x8E70 /* GL_MAX_TRANSFORM_FEEDBACK_BUFFERS */), int32_t(4));
    else
        engine.maxTransformFeedbackBuffers = 1;
    // Read by BufferManagerGLES as the smallest data buffer for usages that are not exact-fit: a
    // 20-byte static vertex buffer gets 64 bytes, which makes small buffers interchangeable in the
    // pool.
    engine.minBufferSize = 64;
    // ES 2.0 counts its uniforms in vectors of four, later versions in components. Multiplying by
    // 4 brings them to the same unit: 224 vectors become 896 components.
    engine.maxFragmentUniformComponents = es2 ? 4 * getInt(GL_MAX_FRAGMENT_UNIFORM_VECTORS)
                                              : getInt(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS);
    glesCaps.hasUniformBuffer = desktop || es3 || ext(GLExt::kGL_ARB_uniform_buffer_object);
    if (glesCaps.hasUniformBuffer)
    {
        // Without uniform buffers these limits keep the values the records came with. The signed
        // limit is raised to 0 before the cast, since a negative one would become an enormous
        // unsigned size.
        glesCaps.maxUniformBufferSize = getInt(GL_MAX_UNIFORM_BLOCK_SIZE);
        caps.maxConstantBufferSize = static_cast<uint32_t>(std::max(glesCaps.maxUniformBufferSize, int32_t(0)));
        engine.maxConstantBufferBindings = std::min(getInt(GL_MAX_UNIFORM_BUFFER_BINDINGS), int32_t(64));
        engine.constantBufferOffsetAlignment = getInt(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT);
        engine.hasSetConstantBufferRange = InRange(level, kGfxLevelES31, kGfxLevelES32) ||
                                           InRange(level, kGfxLevelCore43, kGfxLevelCore45);
    }
    // Uniform buffers are required because the per-instance matrices are read from a uniform
    // block. A block limit of 16384 bytes gives 128 instances per draw; a limit of 0 still gives
    // 1, and no instancing gives 0.
    const bool instancing = glesCaps.hasUniformBuffer &&
                            (desktop || es3 || ext(GLExt::kGL_NV_draw_instanced) || ext(GLExt::kGL_EXT_draw_instanced) ||
                             ext(GLExt::kGL_ARB_draw_instanced) || webExt(WebGLExt::kANGLE_instanced_arrays));
    if (instancing)
        mask |= 0x800;
    caps.hasInstancing = instancing;
    // Instances per draw: each instance carries two matrices (object to
    // world and back, 128 bytes) in one uniform block.
    caps.maxFlexibleArrayBatchSize = instancing ? static_cast<uint32_t>(std::max(glesCaps.maxUniformBufferSize / 128, int32_t(1))) : 0u;
    glesCaps.maxVertexAttributes = std::min(getInt(GL_MAX_VERTEX_ATTRIBS), int32_t(15));
    // Makes the buffer pool bind vertex data to the array target and index data to the element
    // array target, instead of the common target it uses elsewhere.
    glesCaps.useBufferTargetPerUse = glesCaps.isMaliGpu;
    // Core from ES 3.2 and desktop 4.0. The extension is considered on desktop 3.2 and 3.3 only,
    // so ES levels below 3.2 do not get this.
    caps.hasSeparateBlendPerTarget = level == kGfxLevelES32 || InRange(level, kGfxLevelCore40, kGfxLevelCore45) ||
                                     (InRange(level, kGfxLevelCore32, kGfxLevelCore33) &&
                                      ext(GLExt::kGL_ARB_draw_buffers_blend));
    caps.hasBlendMinMax = es2 ? ext(GLExt::kGL_EXT_blend_minmax) : true;
    caps.hasBlendAdvanced = level == kGfxLevelES31AEP || level == kGfxLevelES32 ||
                            ext(GLExt::kGL_KHR_blend_equation_advanced) || ext(GLExt::kGL_NV_blend_equation_advanced);
    engine.hasBlendAdvancedCoherent = ext(GLExt::kGL_KHR_blend_equation_advanced_coherent) ||
                                      ext(GLExt::kGL_NV_blend_equation_advanced_coherent);
    glesCaps.hasPolygonMode = desktop;
    // Relies on the GPU family flags set above and must come before hasTimerQuery, which also
    // counts this kind of query.
    glesCaps.hasDisjointTimerQuery = HasDisjointTimerQuery(glesCaps, clamped);
    engine.hasTimerQuery = InRange(level, kGfxLevelCore33, kGfxLevelCore45) || ext(GLExt::kGL_ARB_timer_query) ||
                           ext(GLExt::kGL_NV_timer_query) || glesCaps.hasDisjointTimerQuery;
    glesCaps.hasClipDistance = desktop || ext(GLExt::kGL_EXT_clip_cull_distance);
    glesCaps.hasDepthClamp = desktop || ext(GLExt::kGL_ARB_depth_clamp);
    glesCaps.hasImageLoadStore = InRange(level, kGfxLevelES31, kGfxLevelCore45);
    caps.hasRandomWriteTargetSupport = glesCaps.hasImageLoadStore;
    if (glesCaps.hasImageLoadStore)
        mask |= 0x100000;
    glesCaps.hasTexture2DMS = InRange(level, kGfxLevelES31, kGfxLevelES32) || InRange(level, kGfxLevelCore43, kGfxLevelCore45);
    glesCaps.hasASTCDecodeMode = ext(GLExt::kGL_EXT_texture_compression_astc_decode_mode);
    glesCaps.hasASTCDecodeModeRGB9E5 = ext(GLExt::kGL_EXT_texture_compression_astc_decode_mode_rgb9e5);
    // The first match wins: a mobile context with both multiview and layer selection from any
    // shader gets 3, not 2.
    engine.singlePassStereo = desktop ? 1 : glesCaps.hasMultiview ? 3 : engine.hasRenderTargetArrayIndexFromAnyShader ? 2 : 0;

    // Rules the capability list leaves to the version and limits.
    glesCaps.hasFenceSync = !es2;
    // Later levels have this without conditions; on ES 2.0 it is withheld from the Tegra and
    // Vivante families.
    glesCaps.hasDynamicIndexing = !es2 || (!glesCaps.isTegraGpu && !glesCaps.isVivanteGpu);
    {
        // The GLSL version each level compiles: 1.00 on ES 2.0, the ES
        // version from 3.0, 1.50 on desktop 3.2, the GL version above.
        int32_t glsl = 100;
        // Shading language numbers match the GL version from desktop 3.3 on, so 3.2 needs its own
        // case. ES 3.1 gives 310 and the digits 3 and 1; desktop 3.2 gives 150 and the digits 1
        // and 5.
        if (IsGfxLevelES(level) && !es2)
            glsl = gl::GetLevelDesc(level).major * 100 + gl::GetLevelDesc(level).minor * 10;
        else if (level == kGfxLevelCore32)
            glsl = 150;
        else if (desktop)
            glsl = gl::GetLevelDesc(level).major * 100 + gl::GetLevelDesc(level).minor * 10;
        glesCaps.shaderLanguageMajorDigit = static_cast<char>('0' + glsl / 100);
        glesCaps.shaderLanguageMinorDigit = static_cast<char>('0' + (glsl / 10) % 10);
    }

    // Compute limits.
    caps.hasComputeShaders = glesCaps.hasComputeShader;
    // Set before the compute block because the 0x8000 test after it reads the value even when
    // there is no compute support.
    caps.maxRandomWriteTargets = 0;
    if (glesCaps.hasComputeShader)
    {
        mask |= 0x4000;
        // The capped number of bindings also bounds the stage limits below, as a stage cannot use
        // more buffers than can be bound. With 40 reported, 24 remain.
        const int32_t bindings = std::min(getInt(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS), int32_t(24));
        glesCaps.maxShaderStorageBufferBindings = bindings;
        glesCaps.maxAtomicCounterBufferBindings = std::min(getInt(GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS), int32_t(8));
        // A random-write target may be a buffer or an image, so the scarcest resource decides: 24
        // bindings, 16 combined blocks and 8 image units give 8.
        caps.maxRandomWriteTargets = std::min({bindings, getInt(GL_MAX_COMBINED_SHADER_STORAGE_BLOCKS), getInt(GL_MAX_IMAGE_UNITS)});
        engine.maxComputeBufferInputsVertex = std::min(getInt(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS), bindings);
        engine.maxComputeBufferInputsFragment = std::min(getInt(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS), bindings);
        // The tessellation and geometry limits are queried only when the stage exists, because GL
        // rejects the names otherwise.
        engine.maxComputeBufferInputsHull = glesCaps.hasTessellationShader ? std::min(getInt(GL_MAX_TESS_CONTROL_SHADER_STORAGE_BLOCKS), bindings) : 0;
        engine.maxComputeBufferInputsDomain = glesCaps.hasTessellationShader ? std::min(getInt(GL_MAX_TESS_EVALUATION_SHADER_STORAGE_BLOCKS), bindings) : 0;
        engine.maxComputeBufferInputsGeometry = glesCaps.hasGeometryShader ? std::min(getInt(GL_MAX_GEOMETRY_SHADER_STORAGE_BLOCKS), bindings) : 0;
        engine.maxComputeBufferInputsCompute = std::min({getInt(GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS), bindings, int32_t(32)});
        engine.maxComputeWorkGroupInvocations = getInt(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS);
        for (GLuint i = 0; i < 3; ++i)
        {
            // The size is reported per axis through an indexed query; a missing entry point leaves
            // 0 for the three axes.
            GLint size = 0;
            if (api.glGetIntegeri_v != nullptr)
                api.glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, i, &size);
            engine.maxComputeWorkGroupSize[i] = size;
        }
    }
    // Cleared explicitly as well as set, because the level's mask may contain the bit while the
    // limits just read leave no target to write to.
    if (caps.maxRandomWriteTargets >= 1)
        mask |= 0x8000;
    else
        mask &= ~0x8000u;
    engine.shaderCapsMask = mask;

    // Shared record fields that follow from the above.
    caps.usesOpenGLTextureCoords = true;
    // Texture readbacks need a read framebuffer of their own.
    caps.hasAsyncGPUReadback = level >= kGfxLevelES3;
    caps.usesMinusOneToOneClipDepth = true;
    caps.hasNativeQuads = false;
    // Copied this late because the sample query above may have switched multisampling off again.
    caps.hasMultisampling = engine.hasMultiSample;
    caps.hasSRGBWrite = engine.hasSRGBReadWrite;

    // 6. Console report.
    printf_console("Renderer: %s\n", engine.rendererString.c_str());
    printf_console("Vendor:   %s\n", engine.vendorString.c_str());
    printf_console("Version:  %s\n", engine.versionString.c_str());
    printf_console("GLES:     %d\n", engine.glesVersionNumber);
    if (names.empty())
        printf_console("glGetString(GL_EXTENSIONS) - failure\n");
    else
        DebugTextLineByLine(GetExtensionsString(names).c_str());

    // 7. Format usage.
    const FormatFeaturesGLES features = FillFormatFeatures(glesCaps, engine.hasDepthTexture, engine.hasSparseTextures,
                                                           engine.rendererString.c_str());
    // GetFormatUsage answers for the GPU; the bits for CPU access are added here. Reading and
    // writing texels needs a format that can be sampled, reading back from a target one that can
    // be rendered to, and both need a plain texel layout.
    for (int32_t format = 0; format < kGraphicsFormatCount; ++format)
    {
        uint32_t usage = GetFormatUsage(format, features);
        if ((usage & kUsageSample) && HasTexelAccess(format))
            usage |= kUsageGetPixels | kUsageSetPixels;
        if ((usage & kUsageRender) && HasTexelAccess(format))
            usage |= kUsageReadPixels;
        if ((usage & kUsageSample) && HasPixels32Access(format))
            usage |= kUsageSetPixels32;
        engine.formatUsage[format] = usage;
    }

    // 8. Default formats.
    auto can = [&engine](int32_t format, uint32_t usage) { return (engine.formatUsage[format] & usage) == usage; };
    engine.defaultFormatLDR = 8;
    // This format is used when it can be rendered to; otherwise the default is the same as the
    // plain one.
    engine.defaultFormatLDRSRGB = can(4, kUsageRender) ? 4 : 8;
    // The channel sizes are those of the framebuffer bound at this moment, so the back buffer
    // should be bound when InitCaps runs. Desktop is left out because core profiles dropped these
    // queries. The wide-colour rule must follow, as it overrides this choice.
    if (IsGfxLevelES(level) && getInt(GL_RED_BITS) == 5 && getInt(GL_GREEN_BITS) == 6 && getInt(GL_BLUE_BITS) == 5)
        engine.defaultFormatLDR = 69;
    // A wide-colour output keeps full 8-bit channels.
    if (GetActiveColorGamut() == 3 && PlatformIsColorGamutSupported(3) != 0)
        engine.defaultFormatLDR = 8;
    // Falls through to the plain default when neither candidate can be rendered to, so it must
    // come after that default is final.
    engine.defaultFormatHDR = can(48, kUsageRender) ? 48 : can(52, kUsageRender) ? 52 : engine.defaultFormatLDR;
    // The last choice is taken without a check, so there is a value even if neither of the first
    // two can be sampled.
    engine.defaultFormatSingleChannel = can(21, kUsageSample) ? 21 : can(45, kUsageSample) ? 45 : 5;

    // 9.
    engine.hasExplicitUniformLocation = InRange(level, kGfxLevelES31, kGfxLevelES32) ||
                                        InRange(level, kGfxLevelCore43, kGfxLevelCore45);
    engine.hasGraphicsFormatQuery = true;
}

// Reads the level, the sample limit and the format usage that InitCaps stored, and only ever adds
// bits. The device-wide limit gives the candidate sample counts; from ES 3 up each renderable
// format keeps those that GL confirms for it.
void InitRenderTextureAACaps(const ApiGLES& api, GraphicsCapsGLES& glesCaps, const TranslateGLES& translate)
{
    GraphicsCapsEngineGLES& engine = glesCaps.engine;
    const int32_t maxSamples = engine.maxAASamples;
    if (maxSamples <= 1)
        return;
    // A limit of 2 or 3 leaves just the 2x candidate, 4 to 7 add 4x, and so on; a limit of 1 has
    // returned already.
    uint32_t candidates = kUsageMSAA2x;
    if (maxSamples >= 4)
        candidates |= kUsageMSAA4x;
    if (maxSamples >= 8)
        candidates |= kUsageMSAA8x;
    if (maxSamples >= 16)
        candidates |= kUsageMSAA16x;
    for (int32_t format = 0; format < kGraphicsFormatCount; ++format)
    {
        if ((engine.formatUsage[format] & kUsageRender) == 0)
            continue;
        uint32_t bits = candidates;
        // ES 2.0 has no query for the sample counts of a format, so its renderable formats get the
        // candidates of the device-wide limit unchanged.
        if (glesCaps.level != kGfxLevelES2)
        {
            const TranslateGLES::FormatDesc& desc = translate.GetFormatDesc(static_cast<GraphicsFormat>(format));
            const uint32_t internalFormat = desc.internalFormat;
            // A blue-first format's internal format is unsized: no
            // renderbuffer (so no multisampled one) is made of it, and GL
            // refuses the query.
            const bool renderbuffer = internalFormat != 0 && (desc.flags & TranslateGLES::kFormatStoredBlueFirst) == 0;
            GLint counts[16] = {};
            // Without a renderbuffer format the count is 0, so no bit is confirmed and the format
            // ends up without multisampling.
            const int32_t count = renderbuffer ? api.QuerySampleCounts(GL_RENDERBUFFER, internalFormat, counts, 16) : 0;
            uint32_t supported = 0;
            for (int32_t i = 0; i < count; ++i)
            {
                // Counts without a usage bit, such as 1 or 6, are ignored.
                switch (counts[i])
                {
                    case 2: supported |= kUsageMSAA2x; break;
                    case 4: supported |= kUsageMSAA4x; break;
                    case 8: supported |= kUsageMSAA8x; break;
                    case 16: supported |= kUsageMSAA16x; break;
                    default: break;
                }
            }
            // Both limits apply: with a device limit of 8 and a format that reports 4 and 2, the
            // format gets 2x and 4x.
            bits &= supported;
        }
        engine.formatUsage[format] |= bits;
    }
}
}
