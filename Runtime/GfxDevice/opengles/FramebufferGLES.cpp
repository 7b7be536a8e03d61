// The framebuffer map: keys, creation with attachments, the default
// framebuffer, registration of host framebuffers and release.
#include "Runtime/GfxDevice/opengles/FramebufferGLES.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"
#include "Runtime/GfxDevice/opengles/GfxContextGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/GfxDevice/opengles/TexturesGLES.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
    // A null surface is not a dummy here, so callers that skip both have to test for null as well.
    bool IsDummy(const RenderSurfaceBase* surface) { return surface != nullptr && (surface->flags & kSurfaceCreateNeverUsed) != 0; }

    const RenderSurfaceGLES* Real(const RenderSurfaceHandle& handle)
    {
        return static_cast<const RenderSurfaceGLES*>(GetRealRenderSurface(handle.object));
    }

    // Size of the label buffers in characters, with the terminating zero included, so at most 127
    // characters of a label are kept.
    constexpr int kMaxLabel = 128;
}

// ---- the key ---------------------------------------------------------------------

GLESRenderTargetSetup::GLESRenderTargetSetup(const GfxRenderTargetSetup& setup)
{
    // The key's arrays hold kMaxSupportedRenderTargets entries, so the count is clamped before it
    // is used as an index.
    colorCount = std::min<uint32_t>(setup.colorCount, kMaxSupportedRenderTargets);
    // One dummy colour surface: a depth-only set-up.
    if (colorCount == 1 && IsDummy(Real(setup.color[0])))
        colorCount = 0;
    // Skipped surfaces still keep their slot. With colours A, dummy, C the count stays 3 and slot
    // 1 holds zeros, so this key differs from that of A, C.
    for (uint32_t i = 0; i < colorCount; ++i)
    {
        // Back-buffer surfaces and dummies have no storage of their own
        // (and may be bare common records): they count as zeros.
        const RenderSurfaceGLES* surface = Real(setup.color[i]);
        if (surface == nullptr || surface->backBuffer || IsDummy(surface))
            continue;
        colorTexture[i] = surface->textureID;
        colorRenderbuffer[i] = surface->renderbuffer;
    }
    const RenderSurfaceGLES* depth = Real(setup.depth);
    if (depth != nullptr && !IsDummy(depth))
    {
        // Set for a back-buffer depth too, although its ids stay empty. This keeps "back buffer
        // with depth" apart from "no depth at all", which would otherwise look the same.
        hasDepth = true;
        depthTexture = depth->backBuffer ? TextureID() : depth->textureID;
        depthRenderbuffer = depth->backBuffer ? 0 : depth->renderbuffer;
        // Depth and stencil share one packed renderbuffer on this device.
        stencilRenderbuffer = 0;
    }
    // The three selectors are stored as given, while AttachTexture clamps them later. Set-ups with
    // face -1 and face 0 therefore have different keys, even where both attach face 0.
    mipLevel = setup.mipLevel;
    depthSlice = setup.depthSlice;
    cubeFace = setup.cubemapFace;
}

// Only the first colorCount colour entries count, and the depth names only when both keys have
// depth. operator< looks at the same fields, so two keys are equal here exactly when neither sorts
// before the other; a new field has to go into both.
bool GLESRenderTargetSetup::operator==(const GLESRenderTargetSetup& other) const
{
    if (colorCount != other.colorCount || hasDepth != other.hasDepth)
        return false;
    for (uint32_t i = 0; i < colorCount; ++i)
        if (colorTexture[i] != other.colorTexture[i] || colorRenderbuffer[i] != other.colorRenderbuffer[i])
            return false;
    if (hasDepth && (depthRenderbuffer != other.depthRenderbuffer || depthTexture != other.depthTexture ||
                     stencilRenderbuffer != other.stencilRenderbuffer))
        return false;
    return mipLevel == other.mipLevel && depthSlice == other.depthSlice && cubeFace == other.cubeFace;
}

// The strict ordering std::map needs: the first field that differs decides, and equal keys give
// false in both directions. Dropping a field would make different attachments share one
// framebuffer.
bool GLESRenderTargetSetup::operator<(const GLESRenderTargetSetup& other) const
{
    // Comparing the counts first means the loop below runs over entries that are in use in both
    // keys.
    if (colorCount != other.colorCount)
        return colorCount < other.colorCount;
    for (uint32_t i = 0; i < colorCount; ++i)
    {
        if (colorTexture[i] != other.colorTexture[i])
            return colorTexture[i] < other.colorTexture[i];
        if (colorRenderbuffer[i] != other.colorRenderbuffer[i])
            return colorRenderbuffer[i] < other.colorRenderbuffer[i];
    }
    // At this point exactly one of the two has depth, and the one without sorts first.
    if (hasDepth != other.hasDepth)
        return !hasDepth;
    if (hasDepth)
    {
        if (depthRenderbuffer != other.depthRenderbuffer)
            return depthRenderbuffer < other.depthRenderbuffer;
        if (depthTexture != other.depthTexture)
            return depthTexture < other.depthTexture;
        if (stencilRenderbuffer != other.stencilRenderbuffer)
            return stencilRenderbuffer < other.stencilRenderbuffer;
    }
    // The cast makes negative levels sort after all others: 0, then 3, then -1. The map needs only
    // a consistent order, not a meaningful one.
    if (mipLevel != other.mipLevel)
        return static_cast<uint32_t>(mipLevel) < static_cast<uint32_t>(other.mipLevel);
    if (depthSlice != other.depthSlice)
        return depthSlice < other.depthSlice;
    return cubeFace < other.cubeFace;
}

// Matches by texture id or renderbuffer name, not by surface address. Empty ids and zero names are
// passed over on purpose: back-buffer slots hold them, and a texture-backed surface may have
// renderbuffer 0, so comparing them would report attachments that are not there.
bool GLESRenderTargetSetup::HasAttachment(const RenderSurfaceGLES& surface) const
{
    if (hasDepth)
    {
        if (depthTexture.IsValid() && depthTexture == surface.textureID)
            return true;
        if (depthRenderbuffer != 0 && depthRenderbuffer == surface.renderbuffer)
            return true;
        if (stencilRenderbuffer != 0 && stencilRenderbuffer == surface.renderbuffer)
            return true;
    }
    for (uint32_t i = 0; i < colorCount; ++i)
    {
        if (colorTexture[i].IsValid() && colorTexture[i] == surface.textureID)
            return true;
        if (colorRenderbuffer[i] != 0 && colorRenderbuffer[i] == surface.renderbuffer)
            return true;
    }
    return false;
}

// ---- construction and the default framebuffer ----------------------------------------

GfxFramebufferGLES::GfxFramebufferGLES(ApiGLES& api, TexturesGLES& textures, GfxContextGLES* owner)
    : m_Owner(owner)
    , m_Api(api)
    , m_Textures(textures)
{
    // The surfaces come first, because the default set-up holds handles to these two members. No
    // framebuffer is mapped yet; until SetupDefaultFramebuffer runs, a lookup of the default
    // set-up falls through to m_DefaultFramebuffer. Both validity flags stay false, so nothing
    // counts as carried out.
    ResetDefaultSurfaces();
    RebuildDefaultSetup();
    m_CurrentSetup = m_DefaultSetup;
    m_PendingSetup = m_DefaultSetup;
}

// Makes no GL calls. Framebuffers still in the map have to be removed beforehand with
// DeleteFramebuffersMadeHere, while their context is current.
GfxFramebufferGLES::~GfxFramebufferGLES() = default;

// Assigns into the existing members, so addresses handed out earlier by SetupDefaultFramebuffer
// stay usable. The backBuffer flag is what turns both surfaces into zeros in the key and sends
// lookups to the default framebuffer.
void GfxFramebufferGLES::ResetDefaultSurfaces()
{
    m_DefaultColor = RenderSurfaceGLES();
    m_DefaultColor.samples = 1;
    m_DefaultColor.mipCount = 1;
    m_DefaultColor.dim = kTexDim2D;
    m_DefaultColor.colorSurface = true;
    m_DefaultColor.backBuffer = true;
    m_DefaultDepth = RenderSurfaceGLES();
    m_DefaultDepth.samples = 1;
    m_DefaultDepth.mipCount = 1;
    m_DefaultDepth.dim = kTexDim2D;
    m_DefaultDepth.colorSurface = false;
    m_DefaultDepth.backBuffer = true;
}

// Points the default set-up at the member surfaces, whatever they currently contain. Run it after
// changing them and before building a key from m_DefaultSetup.
void GfxFramebufferGLES::RebuildDefaultSetup()
{
    m_DefaultSetup = GfxRenderTargetSetup();
    m_DefaultSetup.color[0] = RenderSurfaceHandle(&m_DefaultColor);
    m_DefaultSetup.depth = RenderSurfaceHandle(&m_DefaultDepth);
    m_DefaultSetup.colorCount = 1;
    m_DefaultSetup.mipLevel = 0;
    m_DefaultSetup.cubemapFace = -1;
}

void GfxFramebufferGLES::SetupDefaultFramebuffer(RenderSurfaceBase** color, RenderSurfaceBase** depth, gl::FramebufferHandle framebuffer)
{
    ResetDefaultSurfaces();
    RebuildDefaultSetup();
    // The reset surfaces give the same key on each call, so a second call replaces the framebuffer
    // mapped by the first instead of adding an entry.
    m_Map[GLESRenderTargetSetup(m_DefaultSetup)] = framebuffer;
    m_DefaultFramebuffer = framebuffer;
    m_CopySource.backBufferKnown = false;
    if (color != nullptr)
        *color = &m_DefaultColor;
    if (depth != nullptr)
        *depth = &m_DefaultDepth;
}

// A null argument leaves that default surface as it was. The records are copied into the members,
// so a later change to the caller's surface is not seen until the next call.
void GfxFramebufferGLES::UpdateDefaultFramebuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth, gl::FramebufferHandle framebuffer)
{
    m_CopySource.backBufferKnown = false;
    // The GLES part of the surfaces (the whole record: it is one struct).
    if (color != nullptr)
        m_DefaultColor = *static_cast<RenderSurfaceGLES*>(color);
    if (depth != nullptr)
        m_DefaultDepth = *static_cast<RenderSurfaceGLES*>(depth);
    RebuildDefaultSetup();
    // Surfaces with storage of their own give a different key from the plain back buffer. The
    // entry for the earlier default set-up then stays in the map.
    m_Map[GLESRenderTargetSetup(m_DefaultSetup)] = framebuffer;
    m_DefaultFramebuffer = framebuffer;
}

void GfxFramebufferGLES::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    m_CopySource.backBufferKnown = false;
    if (color != nullptr)
        m_DefaultColor = *static_cast<RenderSurfaceGLES*>(color);
    if (depth != nullptr)
        m_DefaultDepth = *static_cast<RenderSurfaceGLES*>(depth);
    RebuildDefaultSetup();
    // With back-buffer surfaces this finds the mapped framebuffer or returns the present default
    // unchanged. With surfaces that have their own storage, a miss creates a framebuffer, which
    // then becomes the default.
    m_DefaultFramebuffer = GetFramebufferName(m_DefaultSetup);
}

void GfxFramebufferGLES::RegisterExternalFBO(const GfxRenderTargetSetup& setup, gl::FramebufferHandle framebuffer)
{
    m_Map[GLESRenderTargetSetup(setup)] = framebuffer;
    // Remembered so that DeleteFramebuffersMadeHere leaves the host's framebuffer alone at
    // shutdown.
    m_External.push_back(framebuffer.name);
}

// ---- creation ------------------------------------------------------------------------

void GfxFramebufferGLES::AttachTexture(uint32_t attachment, const TexturesGLES& textures, const RenderSurfaceGLES& surface, TextureID id,
                                       const GfxRenderTargetSetup& setup)
{
    // The record is used below without a null test, so the caller has to have looked the id up
    // first, as GetFramebufferName does. The target framebuffer must already be bound for drawing,
    // since the attach calls act on that binding.
    const TexturesGLES::Texture* texture = textures.Find(id);
    const GraphicsCaps* caps = m_Api.GetCaps();
    const GraphicsCapsGLES* glesCaps = m_Api.GetGlesCaps();
    int32_t mip = setup.mipLevel;
    // Rendering into other levels needs OpenGL ES 3.0 (or desktop GL).
    const bool renderToMipmap = glesCaps != nullptr && glesCaps->level > kGfxLevelES2;
    if (mip != 0 && !renderToMipmap)
    {
        WarningString("Warning: Rendering to mipmap levels other than zero is not supported on this device");
        mip = 0;
    }
    if (mip < 0)
        mip = 0;
    // Keeps the level inside the texture: with 4 levels, a request for 6 becomes 3. A count of 0
    // gives level 0.
    if (mip >= texture->mipCount)
        mip = texture->mipCount > 0 ? texture->mipCount - 1 : 0;
    const uint32_t target = GL_DRAW_FRAMEBUFFER;
    const int32_t slice = setup.depthSlice;
    switch (surface.dim)
    {
    case kTexDim3D:
    case kTexDim2DArray:
        // Slice -1 asks for a layered attachment, where the whole level is bound and the shader
        // picks the layer. Without glFramebufferTexture it falls back to slice 0.
        if (slice == -1 && m_Api.glFramebufferTexture != nullptr)
            m_Api.glFramebufferTexture(target, attachment, texture->name, mip);
        else
            m_Api.glFramebufferTextureLayer(target, attachment, texture->name, mip, slice < 0 ? 0 : slice);
        break;
    case kTexDimCubeArray:
        if (slice == -1 && m_Api.glFramebufferTexture != nullptr)
            m_Api.glFramebufferTexture(target, attachment, texture->name, mip);
        else
        {
            // The layer of a face of one cube: the slice's cube, then the face.
            const int32_t face = setup.cubemapFace <= 0 ? 0 : (setup.cubemapFace > 5 ? 5 : setup.cubemapFace);
            // Cube arrays are addressed in layer-faces, six to a cube: slice 2 with face 3 is
            // layer 2 * 6 + 3 = 15. The face was clamped to 0..5, so it cannot run into the next
            // cube.
            m_Api.glFramebufferTextureLayer(target, attachment, texture->name, mip, (slice < 0 ? 0 : slice) * 6 + face);
        }
        break;
    case kTexDimCUBE:
        if (slice == -1 && m_Api.glFramebufferTexture != nullptr)
            m_Api.glFramebufferTexture(target, attachment, texture->name, mip);
        else
        {
            int32_t face = setup.cubemapFace;
            face = face <= 0 ? 0 : (face > 5 ? 5 : face);
            // GL numbers the six face targets consecutively from positive X, so adding the face
            // index gives the target; face 3 is negative Y. A face of -1, meaning none, ends up as
            // face 0.
            m_Api.glFramebufferTexture2D(target, attachment, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, texture->name, mip);
        }
        break;
    default:
        // With this entry point the texture itself stays single-sampled: GL renders with the given
        // number of samples and resolves into it implicitly. Otherwise the texture's own target
        // decides whether it is attached as multisampled.
        if (surface.samples >= 2 && caps != nullptr && caps->hasAutoResolve2D && m_Api.glFramebufferTexture2DMultisample != nullptr)
            m_Api.glFramebufferTexture2DMultisample(target, attachment, GL_TEXTURE_2D, texture->name, mip, surface.samples);
        else
            m_Api.glFramebufferTexture2D(target, attachment, texture->target == GL_TEXTURE_2D_MULTISAMPLE ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D,
                                         texture->name, mip);
        break;
    }
}

gl::FramebufferHandle GfxFramebufferGLES::GetFramebufferName(const GfxRenderTargetSetup& setup)
{
    const GLESRenderTargetSetup key(setup);
    // The common path: once a set-up has been seen, no GL call is made. This also finds the
    // default set-up and framebuffers registered by the host.
    Map::iterator found = m_Map.find(key);
    if (found != m_Map.end())
        return found->second;
    // Nothing to attach (dummies only): GL has no complete framebuffer
    // without attachments, so such a set-up draws into the default one,
    // with every write masked off by the state cache.
    bool anyStorage = key.hasDepth;
    // Loops over the key's count rather than the set-up's, because the key has already reduced a
    // single dummy colour to zero colours and clamped the rest.
    for (uint32_t i = 0; i < key.colorCount; ++i)
    {
        const RenderSurfaceGLES* surface = Real(setup.color[i]);
        anyStorage = anyStorage || (surface != nullptr && !IsDummy(surface));
    }
    bool backBuffer = false;
    for (uint32_t i = 0; i < key.colorCount; ++i)
        backBuffer = backBuffer || (Real(setup.color[i]) != nullptr && Real(setup.color[i])->backBuffer);
    if (Real(setup.depth) != nullptr && Real(setup.depth)->backBuffer)
        backBuffer = true;
    // Back-buffer surfaces have nothing that could be attached to a framebuffer object, so one of
    // them among the attachments is enough to choose the default. The result is not stored in the
    // map, so a later change of m_DefaultFramebuffer takes effect at once.
    if (!anyStorage || backBuffer)
        return m_DefaultFramebuffer;

    const GraphicsCapsGLES* glesCaps = m_Api.GetGlesCaps();
    const gl::FramebufferHandle framebuffer = m_Api.CreateFramebuffer();
    // The attach calls need the new framebuffer bound, so the caller's draw binding is saved here
    // and put back at the end. A return added in between would have to restore it too.
    const gl::FramebufferHandle previous = m_Api.GetFramebufferBinding(gl::kDrawFramebuffer);
    m_Api.BindFramebuffer(gl::kDrawFramebuffer, framebuffer);

    for (uint32_t i = 0; i < key.colorCount; ++i)
    {
        const RenderSurfaceGLES* surface = Real(setup.color[i]);
        if (surface == nullptr || IsDummy(surface))
            continue;
        const TexturesGLES::Texture* texture = m_Textures.Find(surface->textureID);
        // A surface with a live texture and a real format is attached as a texture; everything
        // else goes through its renderbuffer. The attachment index is the slot in the set-up, so
        // skipped slots leave gaps instead of shifting later ones down.
        if (texture != nullptr && texture->name != 0 && surface->format != kFormatNone)
            AttachTexture(GL_COLOR_ATTACHMENT0 + i, m_Textures, *surface, surface->textureID, setup);
        else
            m_Api.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, surface->renderbuffer);
    }

    const RenderSurfaceGLES* depth = Real(setup.depth);
    if (depth != nullptr && !IsDummy(depth))
    {
        const bool stencil = IsStencilFormat(depth->format);
        const TexturesGLES::Texture* texture = m_Textures.Find(depth->textureID);
        if (texture != nullptr && texture->name != 0)
        {
            GfxRenderTargetSetup depthSetup = setup;
            AttachTexture(GL_DEPTH_ATTACHMENT, m_Textures, *depth, depth->textureID, depthSetup);
            // The stencil point is left empty when the format has no stencil, and also on the
            // devices flagged here, even if the format has one. Otherwise the same packed texture
            // goes to both points.
            if (!stencil || (glesCaps != nullptr && glesCaps->buggyShadowMapsOnES2Adreno))
                m_Api.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
            else
                AttachTexture(GL_STENCIL_ATTACHMENT, m_Textures, *depth, depth->textureID, depthSetup);
        }
        else
        {
            // A packed renderbuffer is attached to both points by the same name. For a depth-only
            // format the stencil point gets 0, which means no attachment.
            m_Api.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth->renderbuffer);
            m_Api.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil ? depth->renderbuffer : 0);
        }
    }

    // Draw buffers. A set-up without colour attachments never looks at a
    // colour entry (there is none to look at).
    if (key.colorCount > 0 && glesCaps != nullptr && glesCaps->hasDrawBuffers)
    {
        uint32_t buffers[kMaxSupportedRenderTargets];
        // Entry i may name only attachment i or GL_NONE, so a dummy keeps its place: colours A,
        // dummy, C give attachment 0, none, attachment 2, and shader output 2 still reaches C.
        for (uint32_t i = 0; i < key.colorCount; ++i)
            buffers[i] = IsDummy(Real(setup.color[i])) ? GL_NONE : GL_COLOR_ATTACHMENT0 + i;
        m_Api.BindFramebufferDrawBuffers(framebuffer, static_cast<int32_t>(key.colorCount), buffers);
    }
    else if (key.colorCount == 0 && glesCaps != nullptr && glesCaps->hasDrawBuffers)
    {
        // GL would otherwise expect colour output at attachment 0.
        const uint32_t none = GL_NONE;
        m_Api.BindFramebufferDrawBuffers(framebuffer, 1, &none);
    }

    if (glesCaps != nullptr && glesCaps->hasDebugLabel)
        LabelFramebuffer(framebuffer, setup);

    m_Api.BindFramebuffer(gl::kDrawFramebuffer, previous);
    // Stored under the key built at the start, so the next request with the same attachments
    // returns at the first lookup.
    m_Map.emplace(key, framebuffer);
    return framebuffer;
}

// Gives the framebuffer the debug label of its attachments, but only if all of them carry the same
// non-empty one. With differing labels no single name would fit, so it stays unlabelled.
void GfxFramebufferGLES::LabelFramebuffer(gl::FramebufferHandle framebuffer, const GfxRenderTargetSetup& setup)
{
    auto labelOf = [this](const RenderSurfaceGLES* surface, char* out) {
        out[0] = '\0';
        int32_t length = 0;
        const TexturesGLES::Texture* texture = m_Textures.Find(surface->textureID);
        if (texture != nullptr && texture->name != 0)
            m_Api.GetDebugLabel(gl::kTexture, texture->name, kMaxLabel, &length, out);
        else if (surface->renderbuffer != 0)
            m_Api.GetDebugLabel(gl::kRenderbuffer, surface->renderbuffer, kMaxLabel, &length, out);
        // Terminates the text whatever length GL reports: 5 puts the zero at index 5, 200 puts it
        // at 127, and 0 or less gives an empty string.
        out[length > 0 && length < kMaxLabel ? length : (length >= kMaxLabel ? kMaxLabel - 1 : 0)] = '\0';
    };
    char label[kMaxLabel] = {};
    char other[kMaxLabel] = {};
    bool haveLabel = false;
    bool same = true;
    const GLESRenderTargetSetup key(setup);
    for (uint32_t i = 0; i < key.colorCount; ++i)
    {
        const RenderSurfaceGLES* surface = Real(setup.color[i]);
        if (surface == nullptr || IsDummy(surface))
            continue;
        // The first attachment's label is the reference; each later one is read into the second
        // buffer and compared with it.
        labelOf(surface, haveLabel ? other : label);
        if (haveLabel && std::strcmp(label, other) != 0)
            same = false;
        haveLabel = true;
    }
    const RenderSurfaceGLES* depth = Real(setup.depth);
    if (depth != nullptr && !IsDummy(depth))
    {
        labelOf(depth, haveLabel ? other : label);
        if (haveLabel && std::strcmp(label, other) != 0)
            same = false;
        haveLabel = true;
    }
    if (!haveLabel || !same || label[0] == '\0')
        return;
    m_Api.DebugLabel(gl::kFramebuffer, framebuffer.context == m_Api.GetContext() ? framebuffer.name : gl::kInvalidName, label);
}

// ---- release -------------------------------------------------------------------------

void GfxFramebufferGLES::DetachAndDelete(Map::iterator entry)
{
    // Framebuffer objects are not shared between contexts, so a name from another context could
    // belong to a different object here. Such an entry only leaves the map, without GL calls; the
    // same goes for name 0, which GL owns.
    gl::FramebufferHandle framebuffer = entry->second;
    if (framebuffer.name != 0 && framebuffer.context == m_Api.GetContext())
    {
        m_Api.BindFramebuffer(gl::kDrawFramebuffer, framebuffer);
        // Attaching texture 0 empties the point whether it held a texture or a renderbuffer, so
        // there is no need to know which kind was attached.
        for (uint32_t i = 0; i < entry->first.colorCount; ++i)
            m_Api.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        if (entry->first.hasDepth)
        {
            m_Api.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
            m_Api.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        }
        m_Api.DeleteFramebuffer(framebuffer, m_DefaultFramebuffer);
    }
    // Invalidates the iterator passed in, so a caller that is walking the map has to take the next
    // one beforehand.
    m_Map.erase(entry);
}

// Removes the entries the predicate accepts and leaves the draw binding as it was where possible.
// Returns true when the framebuffer bound on entry was among those removed.
template <class Predicate>
bool GfxFramebufferGLES::DeleteEntriesWhere(Predicate predicate)
{
    // DetachAndDelete binds each framebuffer it takes apart, so the binding has to be read before
    // the loop.
    const gl::FramebufferHandle remembered = m_Api.GetFramebufferBinding(gl::kDrawFramebuffer);
    bool rememberedDeleted = false;
    for (Map::iterator it = m_Map.begin(); it != m_Map.end();)
    {
        if (!predicate(it->first, it->second))
        {
            ++it;
            continue;
        }
        // Name 0 is GL's own framebuffer in every context, so two zero names count as the same one
        // even if their handles name different contexts.
        if (it->second == remembered || (it->second.name == 0 && remembered.name == 0))
            rememberedDeleted = true;
        Map::iterator next = std::next(it);
        DetachAndDelete(it);
        it = next;
    }
    if (!rememberedDeleted)
        m_Api.BindFramebuffer(gl::kDrawFramebuffer, remembered);
    // Read back rather than assumed, because after a deletion the binding may no longer be the
    // remembered one.
    m_CurrentFramebuffer = m_Api.GetFramebufferBinding(gl::kDrawFramebuffer);
    return rememberedDeleted;
}

namespace
{
    // Compares resolved surface addresses, whereas the map matches by id. A null surface would
    // match a set-up without depth; ReleaseFramebuffer returns on null before it gets here.
    bool SetupUses(const GfxRenderTargetSetup& setup, const RenderSurfaceBase* surface)
    {
        for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
            if (GetRealRenderSurface(setup.color[i].object) == surface)
                return true;
        return GetRealRenderSurface(setup.depth.object) == surface;
    }
}

void GfxFramebufferGLES::ReleaseFramebuffer(RenderSurfaceBase* surfaceBase, GfxContextGLES* contexts)
{
    if (surfaceBase == nullptr)
        return;
    const RenderSurfaceGLES& surface = *static_cast<RenderSurfaceGLES*>(surfaceBase);
    // The spare resolve framebuffer is given up on every release, whichever surface is passed, so
    // it cannot go on referring to storage that is about to be freed.
    if (m_LayerResolveFramebuffer.name != 0)
        m_Api.DeleteFramebuffer(m_LayerResolveFramebuffer, m_DefaultFramebuffer);
    m_LayerResolveFramebuffer = gl::FramebufferHandle();
    if (contexts != nullptr)
        contexts->AddRenderSurfaceToDeferredFBOInvalidateList(&surface);

    // Null surfaces of no storage (dummies) are in no key.
    const bool hasStorage = surface.textureID.IsValid() || surface.renderbuffer != 0;
    // Has to run while the surface still has its ids, since the keys are matched against them. It
    // may delete the framebuffer that is bound, which is why the set-ups are checked next and a
    // valid state is restored last.
    if (hasStorage)
        DeleteEntriesWhere([&](const GLESRenderTargetSetup& key, gl::FramebufferHandle) { return key.HasAttachment(surface); });

    if (SetupUses(m_PendingSetup, surfaceBase))
        m_PendingValid = false;
    if (SetupUses(m_CurrentSetup, surfaceBase))
        m_CurrentValid = false;
    if (!m_PendingValid)
        ErrorString("RenderTexture warning: Destroying active render texture. Switching to main context.");
    FallbackToValidFramebufferState();
}

void GfxFramebufferGLES::AddRenderSurfaceToDeferredFBOInvalidateList(const RenderSurfaceGLES* surface)
{
    if (surface == nullptr)
        return;
    // Drops the surface and closes the gap it leaves. Removing B from A, B, C gives A, C, an empty
    // handle and a count of 2. Returns whether anything was removed, so that only affected set-ups
    // lose their valid flag.
    auto removeFrom = [surface](GfxRenderTargetSetup& setup) {
        bool changed = false;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
        {
            if (GetRealRenderSurface(setup.color[i].object) == surface)
            {
                changed = true;
                continue;
            }
            setup.color[kept++] = setup.color[i];
        }
        for (uint32_t i = kept; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
            setup.color[i] = RenderSurfaceHandle();
        setup.colorCount = kept;
        if (GetRealRenderSurface(setup.depth.object) == surface)
        {
            setup.depth = RenderSurfaceHandle();
            changed = true;
        }
        return changed;
    };
    if (removeFrom(m_PendingSetup))
        m_PendingValid = false;
    if (removeFrom(m_CurrentSetup))
        m_CurrentValid = false;
    // The ids are queued, not the surface pointer, because the surface may be gone by the time the
    // queue is processed. Keys already in the map are untouched until then.
    if (surface->textureID.IsValid())
        m_DeferredTextures.push_back(surface->textureID);
    if (surface->renderbuffer != 0)
        m_DeferredRenderbuffers.push_back(surface->renderbuffer);
}

// Run this with the map's own context current. In another context DetachAndDelete would drop the
// entries without deleting their framebuffers, and nothing would remember them afterwards.
void GfxFramebufferGLES::ProcessInvalidatedRenderSurfaces()
{
    for (TextureID texture : m_DeferredTextures)
        CleanupFBOMapForTextureID(texture);
    m_DeferredTextures.clear_dealloc();
    for (uint32_t renderbuffer : m_DeferredRenderbuffers)
        CleanupFBOMapForRBID(renderbuffer);
    m_DeferredRenderbuffers.clear_dealloc();
}

void GfxFramebufferGLES::CleanupFBOMapForTextureID(TextureID texture)
{
    // Keys hold an empty id in back-buffer slots, so an invalid id must not reach the comparisons
    // below, which have no validity test of their own.
    if (!texture.IsValid())
        return;
    DeleteEntriesWhere([&](const GLESRenderTargetSetup& key, gl::FramebufferHandle) {
        if (key.hasDepth && key.depthTexture == texture)
            return true;
        for (uint32_t i = 0; i < key.colorCount; ++i)
            if (key.colorTexture[i] == texture)
                return true;
        return false;
    });
}

void GfxFramebufferGLES::CleanupFBOMapForRBID(uint32_t renderbuffer)
{
    // Zero means "no renderbuffer" in a key, and stencilRenderbuffer is 0 in every key built from
    // a set-up. Letting 0 through would therefore match each such entry that has depth.
    if (renderbuffer == 0)
        return;
    DeleteEntriesWhere([&](const GLESRenderTargetSetup& key, gl::FramebufferHandle framebuffer) {
        // An entry mapped to GL's own framebuffer is kept even if its key names the renderbuffer.
        if (framebuffer.name == 0)
            return false;
        if (key.hasDepth && (key.depthRenderbuffer == renderbuffer || key.stencilRenderbuffer == renderbuffer))
            return true;
        for (uint32_t i = 0; i < key.colorCount; ++i)
            if (key.colorRenderbuffer[i] == renderbuffer)
                return true;
        return false;
    });
}

void GfxFramebufferGLES::DeleteFramebuffersMadeHere()
{
    // The default is copied first and passed to each delete call as the framebuffer to fall back
    // to.
    const gl::FramebufferHandle fallback = m_DefaultFramebuffer;
    for (auto& entry : m_Map)
    {
        gl::FramebufferHandle framebuffer = entry.second;
        // Name 0 and the default belong to the host, and handles from another context cannot be
        // deleted from this one. They are skipped here but still leave the map when it is cleared
        // below.
        if (framebuffer.name == 0 || framebuffer == m_DefaultFramebuffer || framebuffer.context != m_Api.GetContext())
            continue;
        if (std::find(m_External.begin(), m_External.end(), framebuffer.name) != m_External.end())
            continue;
        m_Api.DeleteFramebuffer(framebuffer, fallback);
    }
    // Cleared after the loop, not entry by entry, so the iteration stays valid and no stale handle
    // can be found later.
    m_Map.clear();
    if (m_LayerResolveFramebuffer.name != 0 && m_LayerResolveFramebuffer.context == m_Api.GetContext())
        m_Api.DeleteFramebuffer(m_LayerResolveFramebuffer, fallback);
    if (m_CopySource.framebuffer.name != 0 && m_CopySource.framebuffer.context == m_Api.GetContext())
        m_Api.DeleteFramebuffer(m_CopySource.framebuffer, fallback);
    // Also forgets the cached answer about the back buffer, so the next copy starts from an empty
    // state.
    m_CopySource = CopySource();
    m_LayerResolveFramebuffer = gl::FramebufferHandle();
}

// For a lost context the old names mean nothing, and deleting them could hit new objects that were
// given the same numbers. m_DefaultFramebuffer and the queued ids are left as they are.
void GfxFramebufferGLES::DropMapWithoutDeleting()
{
    m_Map.clear();
    m_LayerResolveFramebuffer = gl::FramebufferHandle();
    m_CopySource = CopySource();
}

namespace gles
{
    void FillRenderTargetSetup(GfxRenderTargetSetup* setup, RenderSurfaceBase* color, RenderSurfaceBase* depth)
    {
        if (setup == nullptr)
            return;
        *setup = GfxRenderTargetSetup();
        setup->color[0] = RenderSurfaceHandle(color);
        // With a null colour the count is 0 and slot 0 holds a null handle, which gives a
        // depth-only set-up.
        setup->colorCount = color != nullptr ? 1 : 0;
        setup->depth = RenderSurfaceHandle(depth);
        setup->mipLevel = 0;
        setup->cubemapFace = -1;
        // Slice 0 selects a single layer; -1 would ask AttachTexture for a layered attachment.
        setup->depthSlice = 0;
        setup->flags = 0;
    }
}
