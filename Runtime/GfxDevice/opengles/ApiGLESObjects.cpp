// The gateway's object wrappers: textures, sampler objects, buffers, vertex
// arrays and attributes. Each goes through the shadow state (ApiGLES.h) and
// puts back the bindings it had to disturb.
#include "Runtime/GfxDevice/opengles/ApiGLES.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/FormatUsageGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr GLenum kGL_TEXTURE_TARGET = 0x1006;
    constexpr GLenum kGL_TEXTURE_LOD_BIAS = 0x8501;
    // Pending errors drained before a probe that reads the error state:
    // a driver stuck on an error must not keep the probe looping.
    constexpr int kMaxDrainedErrors = 32;

    bool IsMultisampleTarget(uint32_t target)
    {
        // Multisample images have a single level and no sampler state in GL, which is why
        // CreateTexture leaves filters and level limits alone for these targets and TextureSampler
        // returns at once.
        return target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
    }

    // Targets whose images have a depth or layer coordinate.
    bool IsVolumeTarget(uint32_t target)
    {
        // A plain cube map is not in the list: its six faces are addressed by face targets through
        // the 2D calls, while a cube map array is addressed by a layer index through the 3D calls.
        return target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_CUBE_MAP_ARRAY ||
               target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
    }

    uint32_t FaceTarget(uint32_t target, int32_t face)
    {
        // GL numbers the six face targets consecutively from POSITIVE_X, so face 2 gives
        // POSITIVE_X + 2, which is POSITIVE_Y. For other targets the face argument is ignored, so
        // callers can pass a layer or z value without testing the target first.
        return target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<uint32_t>(face) : target;
    }

    bool IsFloatingPoint(GraphicsFormat format)
    {
        return IsFloatFormat(format) || IsHalfFormat(format);
    }

    int32_t Mip(int32_t size, int32_t level)
    {
        // Sizes halve rounding down and stop at 1, as GL defines the chain: a size of 5 gives 5,
        // 2, 1, 1 for levels 0 to 3. Without the floor of 1 the narrow side of a long texture
        // would reach 0 while the other side still has levels.
        return std::max(size >> level, int32_t(1));
    }
}

// ---- Textures ------------------------------------------------------------------

void ApiGLES::ActiveTextureUnit(int32_t unit)
{
    if (unit < 0 || unit >= kMaxTextureUnits)
        return;
    // The shortcut needs a valid cache. While m_CacheValid is false the recorded unit may not be
    // what GL has, so the call is sent even when the numbers agree. The other cached setters here
    // follow the same pattern.
    if (m_CacheValid && m_ActiveTextureUnit == unit)
        return;
    m_ActiveTextureUnit = unit;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
}

void ApiGLES::BindTexture(int32_t unit, uint32_t name, uint32_t target)
{
    // An index outside the table is dropped without an error, since it would otherwise read and
    // write past m_TextureNames and m_TextureTargets.
    if (unit < 0 || unit >= kMaxTextureUnits)
        return;
    // The unit is made active only when something is bound there: a unit
    // that already holds the texture needs no switch (the gateway's own
    // uploads use whichever unit is active).
    if (m_CacheValid && m_TextureNames[unit] == name)
        return;
    ActiveTextureUnit(unit);
    // The table keeps one name and one target per unit, the last pair bound there. Comparing the
    // name alone is enough for a real texture because GL ties a name to the target of its first
    // binding for good.
    m_TextureNames[unit] = name;
    m_TextureTargets[unit] = target;
    glBindTexture(target, name);
}

void ApiGLES::BindTexture(uint32_t name, uint32_t target)
{
    // A negative active unit means none has been selected yet. Unit 0 is taken then, and the call
    // it forwards to makes that unit active if it has to bind.
    BindTexture(m_ActiveTextureUnit >= 0 ? m_ActiveTextureUnit : 0, name, target);
}

uint32_t ApiGLES::GetBoundTexture(int32_t unit) const
{
    // An index out of range answers with the invalid name rather than 0, so the caller can tell it
    // from a unit with nothing bound.
    return unit >= 0 && unit < kMaxTextureUnits ? m_TextureNames[unit] : gl::kInvalidName;
}

uint32_t ApiGLES::GetBoundTextureTarget(int32_t unit) const
{
    return unit >= 0 && unit < kMaxTextureUnits ? m_TextureTargets[unit] : 0;
}

uint32_t ApiGLES::GenTexture()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    return name;
}

void ApiGLES::DeleteTexture(uint32_t& name)
{
    if (name == 0 || name == gl::kInvalidName)
        return;
    // The units are released while the name still exists. Were the record left in place, GL could
    // hand the same number to a new texture and BindTexture would take it for already bound.
    OnDeleteTexture(name);
    glDeleteTextures(1, &name);
    // The caller's variable is overwritten, so a second DeleteTexture on it returns at the top.
    // Other copies of the name are not touched.
    name = gl::kInvalidName;
}

void ApiGLES::OnDeleteTexture(uint32_t name)
{
    // The counter moves even if no unit held the texture, because it counts deletions and not
    // unbindings.
    ++m_TextureDeletions;
    // Unbinding goes through BindTexture, which switches the active unit for each unit that held
    // the name. The unit that was active before is remembered here and selected again at the end.
    const int32_t previous = m_ActiveTextureUnit;
    // The capability limit is clamped to the size of the tables, and a missing m_Caps falls back
    // to the full table. With a limit of 80 and a table of 64, for example, the loop would stop at
    // 64.
    const int32_t units = std::clamp(m_Caps != nullptr ? m_Caps->maxTextureUnits : kMaxTextureUnits, int32_t(0),
                                     int32_t(kMaxTextureUnits));
    for (int32_t unit = 0; unit < units; ++unit)
        if (m_TextureNames[unit] == name)
            BindTexture(unit, 0, m_TextureTargets[unit]);
    if (previous >= 0)
        ActiveTextureUnit(previous);
}

ApiGLES::UnitBinding ApiGLES::BindForUpdate(uint32_t name, uint32_t target)
{
    // Texture calls act on the active unit, so one must be known before its binding can be saved.
    if (m_ActiveTextureUnit < 0)
        ActiveTextureUnit(0);
    const int32_t unit = m_ActiveTextureUnit;
    // The pair is copied before the record is overwritten. The caller hands it to
    // RestoreAfterUpdate with the same name, and must not change the active unit in between, since
    // the restore binds on whichever unit is active then.
    const UnitBinding previous = {m_TextureNames[unit], m_TextureTargets[unit]};
    if (!m_CacheValid || previous.name != name)
    {
        m_TextureNames[unit] = name;
        m_TextureTargets[unit] = target;
        glBindTexture(target, name);
    }
    return previous;
}

void ApiGLES::RestoreAfterUpdate(const UnitBinding& previous, uint32_t name)
{
    // An unknown previous binding (before the first reset) is not
    // restored: binding the "unknown" name would only raise an error.
    if (previous.name == name || previous.name == gl::kInvalidName)
        return;
    // Going through BindTexture keeps the record and GL in step. When the texture being updated
    // was already bound, the test above has returned and the whole bind and restore pair costs no
    // GL call.
    BindTexture(m_ActiveTextureUnit, previous.name, previous.target);
}

uint32_t ApiGLES::InternalFormatForUpload(const TranslateGLES::FormatDesc& desc) const
{
    // OpenGL ES 2.0 takes the source layout as internal format.
    return m_GlesCaps->level == kGfxLevelES2 ? desc.externalFormat : desc.internalFormat;
}

uint32_t ApiGLES::GetTextureTarget(int32_t dimension, uint32_t name)
{
    // Dimensions are numbered from kTexDimFirst, so the difference is the index into the function
    // table. Anything outside the table yields 0, which no real target uses.
    const int32_t slot = dimension - kTexDimFirst;
    if (slot < 0 || slot >= kTexDimCount)
        return 0;
    // The table entry decides how the target is found. InitGetTextureTargetFunc overwrites the
    // entry of its dimension with the strategy it settled on, so the probing is not repeated by
    // later calls through that entry.
    return (this->*m_TextureTargetFuncs[slot])(dimension, name);
}

uint32_t ApiGLES::GetTextureTargetDefault(int32_t dimension, uint32_t)
{
    // The name is ignored: the first target listed for the dimension is the answer. This suits
    // dimensions with one possible target, and is the fallback when no probe can be relied on.
    return m_Translate.GetTextureTarget(dimension, 0);
}

uint32_t ApiGLES::InitGetTextureTargetFunc(int32_t dimension, uint32_t name)
{
    // The slot is not range checked here as it is in GetTextureTarget, so a caller must pass a
    // dimension that lies within the table.
    const int32_t slot = dimension - kTexDimFirst;
    // 1.
    m_TextureTargetFuncs[slot] = &ApiGLES::GetTextureTargetDefault;
    // With a single candidate target there is nothing to tell apart, so no test texture is made
    // and the default strategy stays.
    const int32_t count = m_Translate.GetTextureTargetCount(dimension);
    if (count > 1)
    {
        // 2. One test texture per target the dimension may take.
        if (m_ActiveTextureUnit < 0)
            ActiveTextureUnit(0);
        const UnitBinding previous = {m_TextureNames[m_ActiveTextureUnit], m_TextureTargets[m_ActiveTextureUnit]};
        uint32_t tests[TranslateGLES::kMaxExtraTargets + 1] = {};
        for (int32_t i = 0; i < count; ++i)
        {
            const uint32_t target = m_Translate.GetTextureTarget(dimension, i);
            // A generated name has no target until it is first bound, so each test texture must be
            // bound or created with its own target before a strategy is tried on it. An external
            // texture is only bound, because GL does not let storage be specified for that target.
            tests[i] = GenTexture();
            if (target == GL_TEXTURE_EXTERNAL_OES)
                BindTexture(tests[i], target);
            else
                CreateTexture(tests[i], target, kFormatRGB8_UNorm, 1, 1, 1, 1, 1);
        }
        // 3. The first strategy that tells every test texture's target.
        const TextureTargetFunc strategies[] = {&ApiGLES::GetTextureTargetViaDirectQuery,
                                                &ApiGLES::GetTextureTargetViaSuccessfulBinding,
                                                &ApiGLES::GetTextureTargetViaFrameBufferStatus};
        // The order matters, as the first strategy that passes wins: the direct query leaves
        // bindings alone, the second disturbs a texture unit, and the last disturbs the
        // framebuffer binding.
        for (TextureTargetFunc strategy : strategies)
        {
            bool all = true;
            // A strategy must name the right target for every test texture. One that always
            // answered with the first target would pass for i = 0 and fail for i = 1, and so be
            // rejected.
            for (int32_t i = 0; i < count && all; ++i)
                all = (this->*strategy)(dimension, tests[i]) == m_Translate.GetTextureTarget(dimension, i);
            if (all)
            {
                m_TextureTargetFuncs[slot] = strategy;
                break;
            }
        }
        // 4. Every test texture goes through the cache-keeping delete, so no
        // unit keeps a name GL may hand out again.
        for (int32_t i = 0; i < count; ++i)
            DeleteTexture(tests[i]);
        if (previous.name != gl::kInvalidName)
            BindTexture(previous.name, previous.target);
    }
    // 5.
    return (this->*m_TextureTargetFuncs[slot])(dimension, name);
}

uint32_t ApiGLES::GetTextureTargetViaDirectQuery(int32_t dimension, uint32_t name)
{
    // Without direct access the answer is 0, which matches no test target, so the selection in
    // InitGetTextureTargetFunc moves on to the next strategy.
    if (!m_GlesCaps->hasDirectTextureAccess || glGetTextureParameteriv == nullptr)
        return 0;
    GLint target = 0;
    glGetTextureParameteriv(name, kGL_TEXTURE_TARGET, &target);
    // The driver's answer is accepted only if it belongs to the dimension asked for. If the query
    // failed and left target at 0, or returned something foreign, the first target of the
    // dimension is used instead.
    if (m_Translate.GetTextureTargetDimension(static_cast<uint32_t>(target)) == dimension)
        return static_cast<uint32_t>(target);
    return m_Translate.GetTextureTarget(dimension, 0);
}

uint32_t ApiGLES::GetTextureTargetViaSuccessfulBinding(int32_t dimension, uint32_t name)
{
    // The probe reads success from the error state, so an error left by an earlier call would make
    // a correct binding look refused.
    for (int i = 0; i < kMaxDrainedErrors && glGetError() != GL_NO_ERROR; ++i) {}
    if (m_ActiveTextureUnit < 0)
        ActiveTextureUnit(0);
    const int32_t unit = m_ActiveTextureUnit;
    uint32_t found = 0;
    const int32_t count = m_Translate.GetTextureTargetCount(dimension);
    for (int32_t i = 0; i < count && found == 0; ++i)
    {
        const uint32_t target = m_Translate.GetTextureTarget(dimension, i);
        // GL refuses to bind a texture to a target other than its own with an error, and that
        // refusal is the test. The name must therefore have been bound before: a fresh one would
        // simply adopt the first target tried. The call bypasses the cache on purpose, since the
        // records are needed for the restore below.
        glBindTexture(target, name);
        // Reading the error also clears it, so a refused target does not spoil the test of the
        // next one.
        if (glGetError() == GL_NO_ERROR)
        {
            found = target;
            // The probe's binding goes; the unit's recorded one comes back.
            if (target != m_TextureTargets[unit])
                glBindTexture(target, 0);
        }
    }
    // The records were never changed, so they still say what the unit should hold. An unknown name
    // is left out because binding it would raise an error. If no target matched, 0 is returned.
    if (m_TextureNames[unit] != gl::kInvalidName)
        glBindTexture(m_TextureTargets[unit], m_TextureNames[unit]);
    return found;
}

uint32_t ApiGLES::GetTextureTargetViaFrameBufferStatus(int32_t dimension, uint32_t name)
{
    // The attachment calls below cover 2D and 3D targets only. The other dimensions get 0, which
    // makes this strategy fail its trial for them.
    if (dimension != kTexDim2D && dimension != kTexDim3D)
        return 0;
    // One framebuffer object is generated on first use and kept in the member for later probes.
    if (m_ProbeFramebuffer == 0)
        glGenFramebuffers(1, &m_ProbeFramebuffer);
    // FramebufferTarget gives the enum to use for reading. It can be GL_FRAMEBUFFER, which binds
    // draw and read together, and the restore at the end has to allow for that.
    const GLenum readTarget = m_Translate.FramebufferTarget(gl::kReadFramebuffer);
    glBindFramebuffer(readTarget, m_ProbeFramebuffer);
    uint32_t found = 0;
    const int32_t count = m_Translate.GetTextureTargetCount(dimension);
    for (int32_t i = 0; i < count && found == 0; ++i)
    {
        // Each candidate target is tried by attaching level 0 of the texture as colour. If the
        // target is wrong, the attachment is refused and the framebuffer stays without an image,
        // hence incomplete. A texture whose format cannot be rendered to would also come out as
        // incomplete and yield 0.
        const uint32_t target = m_Translate.GetTextureTarget(dimension, i);
        if (dimension == kTexDim3D)
        {
            if (glFramebufferTexture3D != nullptr)
                glFramebufferTexture3D(readTarget, GL_COLOR_ATTACHMENT0, target, name, 0, 0);
            else
                glFramebufferTextureLayer(readTarget, GL_COLOR_ATTACHMENT0, name, 0, 0);
        }
        else
        {
            glFramebufferTexture2D(readTarget, GL_COLOR_ATTACHMENT0, target, name, 0);
        }
        if (glCheckFramebufferStatus(readTarget) == GL_FRAMEBUFFER_COMPLETE)
            found = target;
        // Attaching name 0 detaches whatever is there, so an image left from this round cannot
        // make the next target look right.
        glFramebufferTexture2D(readTarget, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        // An attachment of the wrong target is refused with an error that
        // is the probe's, not the caller's.
        for (int e = 0; e < kMaxDrainedErrors && glGetError() != GL_NO_ERROR; ++e) {}
    }
    const gl::FramebufferHandle previous = m_Framebuffers[gl::kReadFramebuffer];
    // With no known previous framebuffer there is nothing to return to, so framebuffer 0 is bound
    // and recorded for this context. The draw record follows when the single GL_FRAMEBUFFER target
    // is in use, as that call changes both bindings.
    if (previous == gl::FramebufferHandle::Invalid())
    {
        m_Framebuffers[gl::kReadFramebuffer] = gl::FramebufferHandle(0, m_Context);
        if (readTarget == GL_FRAMEBUFFER)
            m_Framebuffers[gl::kDrawFramebuffer] = m_Framebuffers[gl::kReadFramebuffer];
        glBindFramebuffer(readTarget, 0);
    }
    else
    {
        glBindFramebuffer(readTarget, NameFor(previous.name, previous.context));
    }
    return found;
}

int32_t ApiGLES::CreateTexture(uint32_t name, uint32_t target, GraphicsFormat format, int32_t mipCount, int32_t samples,
                               int32_t width, int32_t height, int32_t depth, gl::ASTCDecodeMode decodeMode)
{
    const GraphicsCapsGLES& caps = *m_GlesCaps;
    // 1. A mip count above the full chain would make GL refuse the storage:
    // the chain is the most a texture gets.
    const int32_t chain = ComputeMipchainLevels(width, height, depth, format);
    // Counts of 0, 1 or below all mean one level. With a full chain of 9, a request for 12 gives 9
    // and a request for 4 gives 4. The result is what the caller gets back, so it must be used in
    // place of the requested count.
    const int32_t levels = mipCount < 2 ? 1 : std::min(mipCount, std::max(chain, int32_t(1)));
    // 2.
    const bool multisample = IsMultisampleTarget(target) && caps.hasTexture2DMS;

    const UnitBinding previous = BindForUpdate(name, target);
    // 3.
    if (caps.hasTextureStorage)
    {
        GLint immutable = GL_FALSE;
        // Storage made with glTexStorage can be neither allocated again nor resized. A name that
        // already has it is left as it is, parameters included, and the level count returned comes
        // from the arguments and not from the texture.
        glGetTexParameteriv(target, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
        if (immutable == GL_TRUE)
        {
            RestoreAfterUpdate(previous, name);
            return levels;
        }
    }
    // 4.
    if (!multisample)
    {
        // GL's default minification filter reads mipmaps, so a texture with one level would be
        // incomplete and could not be sampled. These are starting values that TextureSampler
        // replaces later.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, levels == 1 ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        if (caps.engine.hasMipMaxLevel && target != GL_TEXTURE_EXTERNAL_OES)
        {
            glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
            // The last level is an index, so 4 levels give 3. Without this limit GL would expect
            // the chain down to 1x1 and treat a shorter one as incomplete.
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
        }
    }
    // 5.
    if (decodeMode != gl::kASTCDecodeNone && caps.hasASTCDecodeMode)
        glTexParameteri(target, GL_TEXTURE_ASTC_DECODE_PRECISION_EXT,
                        decodeMode == gl::kASTCDecodeRGB9E5 ? GL_RGB9_E5 : GL_RGBA8);

    const TranslateGLES::FormatDesc& desc = m_Translate.GetFormatDesc(format);
    // Formats with this flag get their whole chain in one call, and glTexStorage2D on a cube map
    // covers the six faces as well. TextureImage tests the same flag, because such a texture can
    // then be filled only by the SubImage calls.
    if (desc.flags & TranslateGLES::kFormatImmutableStorage)
    {
        // 6.
        if (IsVolumeTarget(target))
        {
            if (multisample)
                glTexStorage3DMultisample(target, samples, desc.internalFormat, width, height, depth, GL_FALSE);
            else
                glTexStorage3D(target, levels, desc.internalFormat, width, height, depth);
        }
        else
        {
            if (multisample)
                glTexStorage2DMultisample(target, samples, desc.internalFormat, width, height, GL_TRUE);
            else
                glTexStorage2D(target, levels, desc.internalFormat, width, height);
        }
    }
    else if (IsCompressedFormat(format))
    {
        // 7, compressed: every level is specified with its real size (GL
        // refuses an inconsistent size, and cannot generate compressed mips).
        for (int32_t level = 0; level < levels; ++level)
        {
            const int32_t w = Mip(width, level), h = Mip(height, level);
            const GLsizei size = static_cast<GLsizei>(ComputeMipmapSize(w, h, format));
            if (IsVolumeTarget(target))
            {
                // A 3D texture loses depth with each level, but an array keeps its layers. A depth
                // of 8 at level 2 means 2 slices for GL_TEXTURE_3D and still 8 layers for an
                // array. The byte count passed is one slice times that number.
                const int32_t d = target == GL_TEXTURE_3D ? Mip(depth, level) : depth;
                glCompressedTexImage3D(target, level, desc.internalFormat, w, h, d, 0, size * d, nullptr);
            }
            else if (target == GL_TEXTURE_CUBE_MAP)
            {
                for (int32_t face = 0; face < 6; ++face)
                    glCompressedTexImage2D(FaceTarget(target, face), level, desc.internalFormat, w, h, 0, size, nullptr);
            }
            else
            {
                glCompressedTexImage2D(target, level, desc.internalFormat, w, h, 0, size, nullptr);
            }
        }
    }
    else
    {
        // 7, uncompressed: level 0, then the chain generated.
        const GLenum internalFormat = InternalFormatForUpload(desc);
        if (multisample && glTexImage2DMultisample != nullptr)
            glTexImage2DMultisample(target, samples, internalFormat, width, height, GL_TRUE);
        else if (IsVolumeTarget(target))
            glTexImage3D(target, 0, internalFormat, width, height, depth, 0, desc.externalFormat, desc.type, nullptr);
        else if (target == GL_TEXTURE_CUBE_MAP)
            for (int32_t face = 0; face < 6; ++face)
                glTexImage2D(FaceTarget(target, face), 0, internalFormat, width, height, 0, desc.externalFormat, desc.type, nullptr);
        else
            glTexImage2D(target, 0, internalFormat, width, height, 0, desc.externalFormat, desc.type, nullptr);
        // The level contents are undefined at this point; generating the chain serves to give
        // every level its storage and size. The data follows through TextureImage or
        // TextureSubImage.
        if (mipCount > 1 && target != GL_TEXTURE_EXTERNAL_OES)
            glGenerateMipmap(target);
    }
    RestoreAfterUpdate(previous, name);
    return levels;
}

bool ApiGLES::CreateSparseTexture(uint32_t name, uint32_t target, GraphicsFormat format, int32_t mipCount,
                                  int32_t width, int32_t height, int32_t depth, int32_t* tileWidth, int32_t* tileHeight)
{
    const TranslateGLES::FormatDesc& desc = m_Translate.GetFormatDesc(format);
    // Both sizes start at 0, so a missing query function or a format without sparse pages ends in
    // the error branch below instead of using an unset value.
    GLint pageX = 0, pageY = 0;
    if (glGetInternalformativ != nullptr)
    {
        glGetInternalformativ(target, desc.internalFormat, GL_VIRTUAL_PAGE_SIZE_X_EXT, 1, &pageX);
        glGetInternalformativ(target, desc.internalFormat, GL_VIRTUAL_PAGE_SIZE_Y_EXT, 1, &pageY);
    }
    // The tile size is reported before the checks, so a caller that gets false can still read
    // which size would have been needed.
    if (tileWidth != nullptr)
        *tileWidth = pageX;
    if (tileHeight != nullptr)
        *tileHeight = pageY;
    // The zero tests come first because they keep the modulo from dividing by 0. With 128x128
    // pages, 1024x512 passes and 1000x512 is refused. Nothing has been bound or allocated when
    // this returns false.
    if (pageX <= 0 || pageY <= 0 || width % pageX != 0 || height % pageY != 0)
    {
        ErrorStringMsg("Sparse textures on OpenGL must be multiple of tile size. Tile size for this format is %ix%i; "
                       "trying to create texture of size %ix%i",
                       pageX, pageY, width, height);
        return false;
    }
    const UnitBinding previous = BindForUpdate(name, target);
    // The sparse flag must be set before the storage is allocated: it makes glTexStorage reserve
    // address space without memory, and it can no longer be changed once the storage exists.
    glTexParameteri(target, GL_TEXTURE_SPARSE_EXT, GL_TRUE);
    const int32_t levels = std::max(mipCount, int32_t(1));
    if (IsVolumeTarget(target))
        glTexStorage3D(target, levels, desc.internalFormat, width, height, depth);
    else
        glTexStorage2D(target, levels, desc.internalFormat, width, height);
    // The mip tail (levels smaller than a page) cannot be committed by
    // page: it is committed whole.
    int32_t tail = 0;
    // This finds the first level smaller than a page in either direction. For 1024x1024 with
    // 128x128 pages, levels 0 to 3 (1024 to 128) hold full pages and the tail starts at level 4.
    // If every level holds a page, tail ends equal to levels and nothing is committed here.
    while (tail < levels && Mip(width, tail) >= pageX && Mip(height, tail) >= pageY)
        ++tail;
    if (tail < levels && glTexPageCommitment != nullptr)
        glTexPageCommitment(target, tail, 0, 0, 0, Mip(width, tail), Mip(height, tail), 1, GL_TRUE);
    RestoreAfterUpdate(previous, name);
    return true;
}

void ApiGLES::CommitSparseTexturePages(uint32_t name, uint32_t target, int32_t level, int32_t x, int32_t y, int32_t z,
                                       int32_t width, int32_t height, int32_t depth, bool commit)
{
    // Without the entry point the request is dropped silently. Nothing here rounds the region, so
    // the caller must keep to multiples of the tile size reported by CreateSparseTexture.
    if (glTexPageCommitment == nullptr)
        return;
    const UnitBinding previous = BindForUpdate(name, target);
    glTexPageCommitment(target, level, x, y, z, width, height, depth, commit ? GL_TRUE : GL_FALSE);
    RestoreAfterUpdate(previous, name);
}

void ApiGLES::CreateBufferTexture(uint32_t name, GraphicsFormat format, uint32_t buffer)
{
    const UnitBinding previous = BindForUpdate(name, GL_TEXTURE_BUFFER);
    // The texture gets no storage of its own. It reads the buffer's bytes through the format's
    // internal format, so later writes to the buffer show in the texture without another call.
    glTexBuffer(GL_TEXTURE_BUFFER, m_Translate.GetFormatDesc(format).internalFormat, buffer);
    RestoreAfterUpdate(previous, name);
}

void ApiGLES::TextureImage(uint32_t name, uint32_t target, int32_t layerOrFace, GraphicsFormat format, int32_t mip,
                           int32_t width, int32_t height, int32_t depth, size_t size, const void* data)
{
    const UnitBinding previous = BindForUpdate(name, target);
    const TranslateGLES::FormatDesc& desc = m_Translate.GetFormatDesc(format);
    // Immutable storage can only be written through the SubImage calls, since specifying a level
    // again would be an error. The branches below are ordered so that this case is settled before
    // the TexImage calls are reached.
    const bool immutable = (desc.flags & TranslateGLES::kFormatImmutableStorage) != 0;
    const bool compressed = IsCompressedFormat(format);
    const GLsizei bytes = static_cast<GLsizei>(size);
    // A layer of an array is one slice at its index; a 3D level is all of it.
    const bool volume = IsVolumeTarget(target);
    // Layer 3 of a 2D array becomes z = 3 with a depth of 1, while a 3D level starts at z = 0 and
    // spans its whole depth.
    const int32_t z = target == GL_TEXTURE_3D ? 0 : layerOrFace;
    const int32_t d = target == GL_TEXTURE_3D ? depth : 1;
    // Compressed volumes are written by SubImage whether or not their storage is immutable. That
    // works because CreateTexture has already specified every level of them at full size, so it
    // must have run before.
    if (compressed && volume)
        glCompressedTexSubImage3D(target, mip, 0, 0, z, width, height, d, desc.internalFormat, bytes, data);
    else if (immutable && compressed)
        glCompressedTexSubImage2D(FaceTarget(target, layerOrFace), mip, 0, 0, width, height, desc.internalFormat, bytes, data);
    else if (immutable && volume)
        glTexSubImage3D(target, mip, 0, 0, z, width, height, d, desc.externalFormat, desc.type, data);
    else if (immutable)
        glTexSubImage2D(FaceTarget(target, layerOrFace), mip, 0, 0, width, height, desc.externalFormat, desc.type, data);
    else if (compressed)
        glCompressedTexImage2D(FaceTarget(target, layerOrFace), mip, desc.internalFormat, width, height, 0, bytes, data);
    else if (volume)
        glTexImage3D(target, mip, InternalFormatForUpload(desc), width, height, depth, 0, desc.externalFormat, desc.type, data);
    else
        glTexImage2D(FaceTarget(target, layerOrFace), mip, InternalFormatForUpload(desc), width, height, 0,
                     desc.externalFormat, desc.type, data);
    RestoreAfterUpdate(previous, name);
}

void ApiGLES::TextureSubImage(uint32_t name, uint32_t target, GraphicsFormat format, int32_t mip, int32_t x, int32_t y,
                              int32_t z, int32_t width, int32_t height, int32_t depth, size_t size, const void* data)
{
    const UnitBinding previous = BindForUpdate(name, target);
    // The byte size is used by the compressed calls alone. For other formats GL works out the
    // amount to read from the region and the external format and type, so data must hold at least
    // that much.
    const TranslateGLES::FormatDesc& desc = m_Translate.GetFormatDesc(format);
    const GLsizei bytes = static_cast<GLsizei>(size);
    if (IsCompressedFormat(format))
    {
        // The z argument has two meanings: the first slice or layer for volume targets, and the
        // face index for a cube map. For a plain 2D texture FaceTarget ignores it.
        if (IsVolumeTarget(target))
            glCompressedTexSubImage3D(target, mip, x, y, z, width, height, depth, desc.internalFormat, bytes, data);
        else
            glCompressedTexSubImage2D(FaceTarget(target, z), mip, x, y, width, height, desc.internalFormat, bytes, data);
    }
    else if (IsVolumeTarget(target))
    {
        glTexSubImage3D(target, mip, x, y, z, width, height, depth, desc.externalFormat, desc.type, data);
    }
    else
    {
        glTexSubImage2D(FaceTarget(target, z), mip, x, y, width, height, desc.externalFormat, desc.type, data);
    }
    RestoreAfterUpdate(previous, name);
}

void ApiGLES::CopyTextureImage(uint32_t src, uint32_t srcTarget, int32_t srcMip, int32_t srcX, int32_t srcY,
                               int32_t srcZ, uint32_t dst, uint32_t dstTarget, int32_t dstMip, int32_t dstX,
                               int32_t dstY, int32_t dstZ, int32_t width, int32_t height, int32_t depth,
                               int32_t layerCount, int32_t mipCount)
{
    // Where image copies are not supported the call does nothing and reports nothing, so a caller
    // that needs the copy has to check the capability itself.
    if (m_GlesCaps->engine.copyTextureSupport == 0 || glCopyImageSubData == nullptr)
        return;
    for (int32_t level = 0; level < mipCount; ++level)
    {
        // Slices of a 3D destination are copied together in one call, and their number shrinks
        // with the level. For other targets each call moves one layer and the loop below walks
        // through the layers.
        const int32_t d = dstTarget == GL_TEXTURE_3D ? Mip(depth, level) : 1;
        // The copy works on names, so no binding is touched and no restore is needed. Offsets and
        // sizes are given for the first level and halved for each further one: x = 64 and width =
        // 32 become 16 and 8 at level 2. Offsets may fall to 0, while sizes stop at 1.
        for (int32_t layer = 0; layer < layerCount; ++layer)
            glCopyImageSubData(src, srcTarget, srcMip + level, srcX >> level, srcY >> level, srcZ + layer, dst,
                               dstTarget, dstMip + level, dstX >> level, dstY >> level, dstZ + layer,
                               Mip(width, level), Mip(height, level), d);
    }
}

void ApiGLES::GenerateMipmap(uint32_t name, uint32_t target)
{
    // An external texture has a single level, and GL refuses to generate mipmaps for it.
    if (target == GL_TEXTURE_EXTERNAL_OES)
        return;
    const UnitBinding previous = BindForUpdate(name, target);
    glGenerateMipmap(target);
    RestoreAfterUpdate(previous, name);
}

void ApiGLES::TextureSwizzle(uint32_t name, uint32_t target, int32_t r, int32_t g, int32_t b, int32_t a)
{
    const UnitBinding previous = BindForUpdate(name, target);
    // The swizzle belongs to the texture object, so it also applies when a sampler object
    // overrides the filter and wrap state on the unit.
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_R, static_cast<GLint>(gl::GetSwizzle(r)));
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_G, static_cast<GLint>(gl::GetSwizzle(g)));
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, static_cast<GLint>(gl::GetSwizzle(b)));
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, static_cast<GLint>(gl::GetSwizzle(a)));
    RestoreAfterUpdate(previous, name);
}

void ApiGLES::TextureSampler(uint32_t name, GraphicsFormat format, uint32_t target,
                             const GfxTextureSamplingParams& params, int32_t colorSpace)
{
    // GL raises an error for sampling parameters on multisample textures, which shaders read by
    // texel fetch without filtering.
    if (IsMultisampleTarget(target))
        return;
    const GraphicsCapsGLES& caps = *m_GlesCaps;
    const bool external = target == GL_TEXTURE_EXTERNAL_OES;
    // The state set below is stored in the texture. A sampler object bound to the same unit takes
    // precedence over it when sampling.
    const UnitBinding previous = BindForUpdate(name, target);

    // Each axis goes through the same two rules: external textures accept only clamping to the
    // edge, and mode 3 falls back to mode 2 where the mirror-once wrap is missing. The mode is a
    // copy, so params stays as the caller passed it.
    auto wrap = [&](int32_t mode) -> GLint {
        if (external)
            return GL_CLAMP_TO_EDGE;
        if (mode == 3 && !caps.engine.hasMirrorOnceWrap)
            mode = 2;
        return static_cast<GLint>(gl::GetWrap(mode));
    };
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap(params.wrapU));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap(params.wrapV));
    // The third wrap axis exists only where 3D textures do; setting it elsewhere would raise an
    // error.
    if (caps.engine.has3DTexture)
        glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap(params.wrapW));

    // A float or half format that cannot be filtered linearly is incomplete with a linear filter,
    // so the filter drops to 0. A requested filterMode of 2, for instance, becomes 0 when
    // kUsageLinear is absent. The index is checked against the table size before the usage table
    // is read.
    int32_t filter = params.filterMode;
    const int32_t formatIndex = static_cast<int32_t>(format);
    if (IsFloatingPoint(format) && formatIndex >= 0 && formatIndex < kGraphicsFormatCount &&
        (caps.engine.formatUsage[formatIndex] & kUsageLinear) == 0)
        filter = 0;
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(gl::GetFilterMag(filter)));
    // The external variant takes no mipmap argument, as there are no further levels to choose
    // from. For the rest, params.hasMipMaps must match the levels the texture really has, or it
    // becomes incomplete.
    const uint32_t minFilter = external ? gl::GetFilterMinExternal(filter) : gl::GetFilterMin(filter, params.hasMipMaps);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));

    // A value of 0 or less sends nothing and leaves the texture's earlier anisotropy in force.
    // Otherwise the value is held within the device range: a request for 16 on a device limited to
    // 8 sets 8.
    if (params.anisotropy > 0 && caps.engine.hasAnisoFilter)
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        static_cast<float>(std::clamp(params.anisotropy, int32_t(1), caps.engine.maxAnisoLevel)));
    if (caps.engine.hasMipLevelBias)
        glTexParameterf(target, kGL_TEXTURE_LOD_BIAS, params.mipBias);
    if (caps.engine.hasShadowCompare)
    {
        // Mode 1 turns comparison off and mode 0 turns it on with less-or-equal. Any other value
        // leaves the texture's compare state as it was.
        if (params.shadowSamplingMode == 1)
        {
            glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        }
        else if (params.shadowSamplingMode == 0)
        {
            glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
    }
    if (caps.hasSRGBDecode)
        glTexParameteri(target, GL_TEXTURE_SRGB_DECODE_EXT, static_cast<GLint>(gl::GetSRGBDecode(colorSpace == 0 ? 0 : 1)));
    RestoreAfterUpdate(previous, name);
}

// ---- Sampler objects -----------------------------------------------------------

uint32_t ApiGLES::CreateSampler(uint32_t target, int32_t filterMode, int32_t wrapU, int32_t wrapV, int32_t wrapW,
                                int32_t anisotropy, int32_t colorSpace)
{
    const GraphicsCapsGLES& caps = *m_GlesCaps;
    const bool external = target == GL_TEXTURE_EXTERNAL_OES;
    GLuint sampler = 0;
    // The new sampler is set up by name and not bound to a unit here; BindSampler does that. The
    // caller owns the returned name and gives it up through DeleteSampler.
    glGenSamplers(1, &sampler);
    // The wrap rules match those in TextureSampler, so a texture looks the same whether its own
    // state or a sampler object is used. A change to one copy has to be made in the other.
    auto wrap = [&](int32_t mode) -> GLint {
        if (external)
            return GL_CLAMP_TO_EDGE;
        if (mode == 3 && !caps.engine.hasMirrorOnceWrap)
            mode = 2;
        return static_cast<GLint>(gl::GetWrap(mode));
    };
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap(wrapU));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap(wrapV));
    if (caps.engine.has3DTexture)
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, wrap(wrapW));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(gl::GetFilterMag(filterMode)));
    // A sampler object replaces the texture's own minification filter. The mipmap argument is
    // fixed to false here, whereas TextureSampler passes on what the texture has.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                        static_cast<GLint>(external ? gl::GetFilterMinExternal(filterMode) : gl::GetFilterMin(filterMode, false)));
    if (anisotropy > 0 && caps.engine.hasAnisoFilter)
        glSamplerParameteri(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::clamp(anisotropy, int32_t(1), caps.engine.maxAnisoLevel));
    // Only skipping the decode needs a call, because a new sampler decodes sRGB by default.
    // TextureSampler has to set both cases, since the texture may carry a value from an earlier
    // call.
    if (colorSpace == 0 && caps.hasSRGBDecode)
        glSamplerParameteri(sampler, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
    return sampler;
}

void ApiGLES::DeleteSampler(uint32_t& sampler)
{
    if (sampler == 0 || sampler == gl::kInvalidName)
        return;
    // GL unbinds a deleted sampler from every unit; so does the cache, or a
    // recycled name would look bound already.
    for (uint32_t& bound : m_Samplers)
        if (bound == sampler)
            bound = 0;
    glDeleteSamplers(1, &sampler);
    sampler = gl::kInvalidName;
}

void ApiGLES::BindSampler(int32_t unit, uint32_t sampler)
{
    if (unit < 0 || unit >= kMaxTextureUnits)
        return;
    if (m_CacheValid && m_Samplers[unit] == sampler)
        return;
    m_Samplers[unit] = sampler;
    // The call takes the unit index itself and not GL_TEXTURE0 plus the index, so the active
    // texture unit plays no part and need not be switched.
    glBindSampler(static_cast<GLuint>(unit), sampler);
}

uint32_t ApiGLES::GetBoundSampler(int32_t unit) const
{
    return unit >= 0 && unit < kMaxTextureUnits ? m_Samplers[unit] : gl::kInvalidName;
}

// ---- Buffers -------------------------------------------------------------------

void ApiGLES::BindBufferTarget(gl::BufferTarget target, uint32_t name)
{
    // The index buffer takes its own path because GL stores that binding in the vertex array
    // object, not in the context. Its change also has to reach the state flags, as
    // BindElementArrayBufferUncached shows.
    if (target == gl::kElementArrayBuffer)
    {
        BindElementArrayBuffer(name);
        return;
    }
    if (target < 0 || target >= gl::kBufferTargetCount)
        return;
    // The cached name stands for GL's generic binding point. Code that binds by another route,
    // such as the indexed bindings below, must update this table too or the comparison would skip
    // a call that is needed.
    if (m_CacheValid && m_BufferBindings[target] == name)
        return;
    m_BufferBindings[target] = name;
    glBindBuffer(gl::GetBufferTarget(target), name);
}

uint32_t ApiGLES::BindMemoryBuffer(uint32_t name, gl::BufferTarget target)
{
    // Unless the device wants a buffer bound to the target of its use, the caller's target is
    // replaced by one common target: copy-write if the default is 2, otherwise the array target.
    // The following GL call must use the returned enum, since the buffer may not be bound to the
    // target that was asked for.
    if (!m_GlesCaps->useBufferTargetPerUse)
        target = m_GlesCaps->engine.defaultBufferTarget == 2 ? gl::kCopyWriteBuffer : gl::kArrayBuffer;
    BindBufferTarget(target, name);
    return gl::GetBufferTarget(target);
}

void ApiGLES::BindElementArrayBufferUncached(uint32_t name)
{
    // There is no comparison first, so the call reaches GL even if the record agrees. The flag is
    // raised after it, provided a flags object is attached.
    m_BufferBindings[gl::kElementArrayBuffer] = name;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    if (m_StateFlags != nullptr)
        m_StateFlags->programStateChanged = true;
}

void ApiGLES::BindArrayBuffer(uint32_t name)
{
    BindBufferTarget(gl::kArrayBuffer, name);
}

uint32_t ApiGLES::GetBufferBinding(gl::BufferTarget target) const
{
    return target >= 0 && target < gl::kBufferTargetCount ? m_BufferBindings[target] : gl::kInvalidName;
}

void ApiGLES::BindUniformBufferUncached(int32_t index, uint32_t name)
{
    if (index < 0 || index >= kMaxUniformBufferBindings)
        return;
    UniformBufferBinding& binding = m_UniformBuffers[index];
    // Offset 0 and size 0 stand for the whole buffer, the way glBindBufferBase binds it. A later
    // BindUniformBuffer with a real size therefore does not match the record and is sent.
    binding = {name, 0, 0};
    // Binding an indexed point also binds the generic target.
    m_BufferBindings[gl::kUniformBuffer] = name;
    glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(index), name);
}

void ApiGLES::BindUniformBuffer(int32_t index, uint32_t name, intptr_t offset, intptr_t size)
{
    if (index < 0 || index >= kMaxUniformBufferBindings)
        return;
    UniformBufferBinding& binding = m_UniformBuffers[index];
    // All three values must agree, because one large buffer is often bound piece by piece. Buffer
    // 7 at offset 0 and then at offset 256, both with size 256, are two different bindings. The
    // offset must already meet the device's uniform alignment; nothing here rounds it.
    if (m_CacheValid && binding.name == name && binding.offset == offset && binding.size == size)
        return;
    binding = {name, offset, size};
    m_BufferBindings[gl::kUniformBuffer] = name;
    glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(index), name, offset, size);
}

uint32_t ApiGLES::GetUniformBufferBinding(int32_t index, int64_t* offset, int64_t* size) const
{
    // For an index out of range the two outputs are left unwritten, so the caller must test the
    // returned name before reading them. A size of 0 can mean a whole-buffer binding.
    if (index < 0 || index >= kMaxUniformBufferBindings)
        return gl::kInvalidName;
    if (offset != nullptr)
        *offset = m_UniformBuffers[index].offset;
    if (size != nullptr)
        *size = m_UniformBuffers[index].size;
    return m_UniformBuffers[index].name;
}

void ApiGLES::BindShaderStorageBuffer(int32_t index, uint32_t name)
{
    if (index < 0 || index >= kMaxShaderStorageBindings)
        return;
    if (m_CacheValid && m_ShaderStorageBuffers[index] == name)
        return;
    m_ShaderStorageBuffers[index] = name;
    // glBindBufferBase sets the generic target along with the indexed point, so both records
    // change together. BindAtomicCounterBuffer does the same for its target.
    m_BufferBindings[gl::kShaderStorageBuffer] = name;
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(index), name);
}

void ApiGLES::BindAtomicCounterBuffer(int32_t index, uint32_t name)
{
    if (index < 0 || index >= kMaxAtomicCounterBindings)
        return;
    if (m_CacheValid && m_AtomicCounterBuffers[index] == name)
        return;
    m_AtomicCounterBuffers[index] = name;
    m_BufferBindings[gl::kAtomicCounterBuffer] = name;
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, static_cast<GLuint>(index), name);
}

uint32_t ApiGLES::CreateBuffer(gl::BufferTarget target, intptr_t size, const void* data, uint32_t usage)
{
    GLuint name = 0;
    glGenBuffers(1, &name);
    // The buffer stays bound afterwards. Unlike the texture updates nothing is restored: the cache
    // knows the new binding, and whoever needs another buffer binds it. With null data the
    // contents are undefined.
    const GLenum glTarget = BindMemoryBuffer(name, target);
    glBufferData(glTarget, size, data, usage);
    return name;
}

void ApiGLES::RecreateBuffer(uint32_t name, gl::BufferTarget target, intptr_t size, const void* data, uint32_t usage)
{
    const GLenum glTarget = BindMemoryBuffer(name, target);
    // The storage is replaced but the name stays, so bindings and vertex attributes that refer to
    // the buffer remain in force. Commands already issued keep reading the old contents.
    glBufferData(glTarget, size, data, usage);
}

void ApiGLES::UploadBufferSubData(uint32_t name, gl::BufferTarget target, intptr_t offset, intptr_t size,
                                  const void* data)
{
    const GLenum glTarget = BindMemoryBuffer(name, target);
    // This writes into existing storage and cannot enlarge it: offset plus size must lie within
    // what CreateBuffer or RecreateBuffer allocated, or GL refuses the write.
    glBufferSubData(glTarget, offset, size, data);
}

void* ApiGLES::MapBuffer(uint32_t name, gl::BufferTarget target, intptr_t offset, intptr_t size, uint32_t access)
{
    // Null means that mapping is unsupported or that GL refused it, and the caller must have
    // another way, as ClearBufferSubData does. A pointer returned here is valid until UnmapBuffer
    // is called for the same buffer.
    if (!m_GlesCaps->hasMapbufferRange || glMapBufferRange == nullptr)
        return nullptr;
    const GLenum glTarget = BindMemoryBuffer(name, target);
    return glMapBufferRange(glTarget, offset, size, access);
}

void ApiGLES::UnmapBuffer(uint32_t name, gl::BufferTarget target)
{
    // GL unmaps whatever is bound to the target, and other buffers may have been bound since the
    // mapping, so the buffer is bound again first.
    const GLenum glTarget = BindMemoryBuffer(name, target);
    glUnmapBuffer(glTarget);
}

void ApiGLES::FlushBuffer(uint32_t name, gl::BufferTarget target, intptr_t offset, intptr_t size)
{
    const GLenum glTarget = BindMemoryBuffer(name, target);
    // GL counts this offset from the start of the mapped range, not of the buffer. For a mapping
    // that begins at byte 1024, flushing bytes 1024 to 1087 takes offset 0 and size 64. The
    // mapping must have been made with the explicit flush bit.
    glFlushMappedBufferRange(glTarget, offset, size);
}

void ApiGLES::CopyBufferSubData(uint32_t src, uint32_t dst, intptr_t srcOffset, intptr_t dstOffset, intptr_t size)
{
    // The destination may land on the copy-write or the array target, depending on the device.
    // Neither is the copy-read target used for the source, so the second binding cannot displace
    // the first.
    const GLenum writeTarget = BindMemoryBuffer(dst, gl::kCopyWriteBuffer);
    BindBufferTarget(gl::kCopyReadBuffer, src);
    glCopyBufferSubData(GL_COPY_READ_BUFFER, writeTarget, srcOffset, dstOffset, size);
}

void ApiGLES::ClearBufferSubData(uint32_t name, gl::BufferTarget target, intptr_t offset, intptr_t size)
{
    if (size <= 0)
        return;
    // Invalidating the range lets the driver discard the old bytes instead of waiting for them. It
    // also makes them undefined, so the whole range has to be written, which the memset does.
    void* mapped = MapBuffer(name, target, offset, size, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (mapped != nullptr)
    {
        std::memset(mapped, 0, static_cast<size_t>(size));
        UnmapBuffer(name, target);
        return;
    }
    // Without mapping, zeros are uploaded.
    void* zeros = ZELTO_MALLOC(kMemTempAlloc, static_cast<size_t>(size));
    std::memset(zeros, 0, static_cast<size_t>(size));
    // The temporary block can be freed right after this call, because glBufferSubData has copied
    // the data by the time it returns.
    UploadBufferSubData(name, target, offset, size, zeros);
    ZELTO_FREE(kMemTempAlloc, zeros);
}

void ApiGLES::DeleteBuffer(uint32_t& name)
{
    if (name == 0 || name == gl::kInvalidName)
        return;
    const GraphicsCapsGLES& caps = *m_GlesCaps;
    // Every recorded binding of the buffer is moved to 0 before the delete. A record left behind
    // would match a new buffer that GL gives the same number, and its first bind would be skipped.
    if (m_BufferBindings[gl::kArrayBuffer] == name)
        BindBufferTarget(gl::kArrayBuffer, 0);
    // The index buffer is part of the vertex input, so its removal is reported through the flags
    // as well.
    if (m_BufferBindings[gl::kElementArrayBuffer] == name)
    {
        BindElementArrayBuffer(0);
        if (m_StateFlags != nullptr)
            m_StateFlags->vertexInputChanged = true;
    }
    // The capability tests keep targets the device does not know out of the GL calls.
    if (caps.hasBufferCopy)
    {
        if (m_BufferBindings[gl::kCopyReadBuffer] == name)
            BindBufferTarget(gl::kCopyReadBuffer, 0);
        if (m_BufferBindings[gl::kCopyWriteBuffer] == name)
            BindBufferTarget(gl::kCopyWriteBuffer, 0);
    }
    if (caps.hasComputeShader && m_BufferBindings[gl::kDispatchIndirectBuffer] == name)
        BindBufferTarget(gl::kDispatchIndirectBuffer, 0);
    if (caps.engine.hasDrawIndirect && m_BufferBindings[gl::kDrawIndirectBuffer] == name)
        BindBufferTarget(gl::kDrawIndirectBuffer, 0);
    // The same buffer may sit at several indexed points, so each table is searched to its end and
    // not just to the first match.
    for (int32_t i = 0; i < kMaxUniformBufferBindings; ++i)
        if (m_UniformBuffers[i].name == name)
            BindUniformBuffer(i, 0);
    for (int32_t i = 0; i < kMaxTransformFeedbackBindings; ++i)
    {
        if (m_TransformFeedbackBuffers[i] == name)
        {
            // Transform feedback points are cleared here by hand: the record first, then the GL
            // binding.
            m_TransformFeedbackBuffers[i] = 0;
            glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLuint>(i), 0);
        }
    }
    for (int32_t i = 0; i < kMaxShaderStorageBindings; ++i)
        if (m_ShaderStorageBuffers[i] == name)
            BindShaderStorageBuffer(i, 0);
    for (int32_t i = 0; i < kMaxAtomicCounterBindings; ++i)
        if (m_AtomicCounterBuffers[i] == name)
            BindAtomicCounterBuffer(i, 0);
    // Generic targets GL itself unbinds.
    for (gl::BufferTarget target : {gl::kUniformBuffer, gl::kTransformFeedbackBuffer, gl::kShaderStorageBuffer,
                                    gl::kAtomicCounterBuffer})
        if (m_BufferBindings[target] == name)
            m_BufferBindings[target] = 0;
    // Attributes that read the buffer keep the dead object in GL; a new
    // buffer given the same name must not look like it.
    for (int32_t i = 0; i < kMaxVertexAttributes; ++i)
        if (m_VertexAttribs[i].buffer == name)
        {
            m_KnownAttribs &= ~(1u << i);
            ++m_VertexStateGeneration;
        }
    glDeleteBuffers(1, &name);
    name = gl::kInvalidName;
}

// ---- Vertex arrays and attributes ---------------------------------------------

gl::VertexArrayHandle ApiGLES::CreateVertexArray()
{
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    // Vertex array objects are not shared between contexts, so the handle carries the context
    // beside the name. Creating one does not bind it.
    return gl::VertexArrayHandle(name, m_Context);
}

void ApiGLES::DeleteVertexArray(gl::VertexArrayHandle& vertexArray)
{
    if (vertexArray.name != 0 && vertexArray.name != gl::kInvalidName)
    {
        // GL falls back to vertex array 0 when the bound one is deleted.
        if (m_VertexArray == vertexArray)
        {
            // The fallback to array 0 brings in that array's own index buffer and attributes, so
            // what was cached for the deleted one no longer applies.
            m_VertexArray = gl::VertexArrayHandle(0, m_Context);
            ForgetVertexArrayState();
        }
        const GLuint name = NameFor(vertexArray.name, vertexArray.context);
        glDeleteVertexArrays(1, &name);
    }
    // The caller's handle is reset in every case, even if it held no vertex array. Name 0 makes a
    // repeated delete harmless.
    vertexArray = gl::VertexArrayHandle(0, static_cast<gl::ContextHandle>(-1));
}

bool ApiGLES::IsVertexArray(gl::VertexArrayHandle vertexArray) const
{
    if (glIsVertexArray == nullptr)
        return false;
    return glIsVertexArray(NameFor(vertexArray.name, vertexArray.context)) == GL_TRUE;
}

void ApiGLES::ForgetVertexArrayState()
{
    // The index buffer binding and the attributes live in the vertex array, so after a switch
    // their values are unknown. The array buffer is context state and keeps its record.
    // m_EnabledAttribs and m_VertexAttribs may stay stale, because their readers consult
    // m_KnownAttribs first.
    m_BufferBindings[gl::kElementArrayBuffer] = gl::kInvalidName;
    m_KnownAttribs = 0;
    ++m_VertexStateGeneration;
    if (m_StateFlags != nullptr)
        m_StateFlags->programStateChanged = true;
}

void ApiGLES::BindVertexArray(gl::VertexArrayHandle vertexArray)
{
    // Name 0 counts as the same vertex array whatever context the two handles carry. Any other
    // name must match together with its context, because two contexts can use the same number for
    // different objects.
    if (m_CacheValid && ((vertexArray.name == 0 && m_VertexArray.name == 0) || m_VertexArray == vertexArray))
        return;
    m_VertexArray = vertexArray;
    ForgetVertexArrayState();
    glBindVertexArray(NameFor(vertexArray.name, vertexArray.context));
}

void ApiGLES::SetVertexAttribConstant(int32_t index, int32_t vertexFormat, uintptr_t code)
{
    static const GLfloat kValues[][4] = {
        {0, 0, -1, 0}, {1, 0, 0, -1},                              // float format: code 0, others
        {1, 1, 1, 1}, {0, 0, 1, 0}, {1, 0, 0, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}, // codes 4, 8, 12, 16, others
    };
    int row;
    // The codes pick a row of the table above. For format 0, code 0 gives row 0 and anything else
    // row 1. For other formats, code 12 gives row 4, which is {1, 0, 0, 1}, and a code not listed
    // gives the all-zero row 6.
    if (vertexFormat == 0)
        row = code == 0 ? 0 : 1;
    else
        row = code == 4 ? 2 : code == 8 ? 3 : code == 12 ? 4 : code == 16 ? 5 : 6;
    glVertexAttrib4fv(static_cast<GLuint>(index), kValues[row]);
}

void ApiGLES::SetVertexArrayAttrib(int32_t index, uint32_t buffer, int32_t vertexFormat, int32_t dimension,
                                   uint32_t stride, const void* pointer)
{
    if (index < 0 || index >= kMaxVertexAttributes)
        return;
    const uint32_t bit = 1u << index;
    // This is read before anything changes. An attribute whose state is unknown is enabled and
    // specified again even if the old record happens to match.
    const bool known = m_CacheValid && (m_KnownAttribs & bit) != 0;
    if (stride != 0)
    {
        if (!known || (m_EnabledAttribs & bit) == 0)
        {
            m_EnabledAttribs |= bit;
            ++m_VertexStateGeneration;
            glEnableVertexAttribArray(static_cast<GLuint>(index));
        }
    }
    else
    {
        // A stride of 0 asks for a constant, which GL uses only while the attribute's array is
        // disabled. If the array was enabled, this call also wipes the cached entry, so the
        // comparison below fails and the constant is sent. If it was already disabled, the entry
        // survives and an identical constant is skipped.
        DisableVertexArrayAttrib(index);
    }
    VertexAttrib& cached = m_VertexAttribs[index];
    if (known && cached.buffer == buffer && cached.format == static_cast<uint16_t>(vertexFormat) &&
        cached.dimension == static_cast<uint16_t>(dimension) && cached.stride == stride && cached.pointer == pointer)
        return;
    cached = {buffer, static_cast<uint16_t>(vertexFormat), static_cast<uint16_t>(dimension), stride, pointer};
    m_KnownAttribs |= bit;
    ++m_VertexStateGeneration;
    if (stride == 0)
    {
        // The pointer is a code naming the constant, not an address.
        SetVertexAttribConstant(index, vertexFormat, reinterpret_cast<uintptr_t>(pointer));
        return;
    }
    // glVertexAttribPointer captures the buffer bound to the array target at that moment, so the
    // binding has to come first. With the wrong buffer there, the attribute would read from it
    // without any error.
    BindBufferTarget(gl::kArrayBuffer, buffer);
    const TranslateGLES::VertexFormatDesc& desc = m_Translate.GetVertexFormatDesc(vertexFormat);
    // Integer attributes reach the shader unconverted and need the separate call. The other path
    // converts to float, and the normalized flag decides whether values are scaled to the unit
    // range.
    if (desc.flags & TranslateGLES::kVertexInteger)
        glVertexAttribIPointer(static_cast<GLuint>(index), dimension, desc.type, static_cast<GLsizei>(stride), pointer);
    else
        glVertexAttribPointer(static_cast<GLuint>(index), dimension, desc.type,
                              (desc.flags & TranslateGLES::kVertexNormalized) ? GL_TRUE : GL_FALSE,
                              static_cast<GLsizei>(stride), pointer);
}

bool ApiGLES::GetVertexAttrib(int32_t index, uint32_t* buffer, uint32_t* stride) const
{
    // False means the cache cannot answer, not that the attribute is off. An attribute disabled by
    // DisableVertexArrayAttrib is known and gives true, with the invalid buffer name and a stride
    // of 0xFFFFFFFF.
    if (index < 0 || index >= kMaxVertexAttributes || !m_CacheValid || (m_KnownAttribs & (1u << index)) == 0)
        return false;
    if (buffer != nullptr)
        *buffer = m_VertexAttribs[index].buffer;
    if (stride != nullptr)
        *stride = m_VertexAttribs[index].stride;
    return true;
}

void ApiGLES::DisableVertexArrayAttribsExcept(uint32_t keep, int32_t first, int32_t count)
{
    first = std::max(first, int32_t(0));
    count = std::min(count, int32_t(kMaxVertexAttributes));
    if (first >= count)
        return;
    // The range runs from first up to but not including count, so count acts as an end index. With
    // first = 2 and count = 6 the mask is 0x3F without 0x03, which is 0x3C, or attributes 2 to 5.
    // A count of 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t range = (count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1u)) & ~((1u << first) - 1u);
    // Attributes known to be disabled need nothing.
    uint32_t pending = range & ~keep;
    // Attributes that are enabled or unknown stay in the set. With 0x3C pending, 0x0C enabled and
    // everything known, 0x0C remains.
    if (m_CacheValid)
        pending &= m_EnabledAttribs | ~m_KnownAttribs;
    while (pending != 0)
    {
        // Each turn takes the lowest set bit and then clears it. The loop condition matters here,
        // since the bit count is undefined for 0.
        const int32_t index = __builtin_ctz(pending);
        pending &= pending - 1;
        DisableVertexArrayAttrib(index);
    }
}

void ApiGLES::DisableVertexArrayAttrib(int32_t index)
{
    if (index < 0 || index >= kMaxVertexAttributes)
        return;
    const uint32_t bit = 1u << index;
    // Both bits are needed for the shortcut: a cleared enabled bit proves nothing while the
    // attribute is unknown, as after a vertex array switch.
    if (m_CacheValid && (m_KnownAttribs & bit) != 0 && (m_EnabledAttribs & bit) == 0)
        return;
    m_EnabledAttribs &= ~bit;
    ++m_VertexStateGeneration;
    // The entry matches no request, so the next set of the attribute is
    // sent whatever it asks.
    m_VertexAttribs[index] = {gl::kInvalidName, 0, 0, 0xFFFFFFFFu, nullptr};
    // The attribute now counts as known and disabled, so a repeated disable costs nothing and
    // DisableVertexArrayAttribsExcept leaves it out.
    m_KnownAttribs |= bit;
    glDisableVertexAttribArray(static_cast<GLuint>(index));
}
