// Render targets and render passes, and the base device's emulation of a
// pass with plain binds, clears and resolves.
#include "Runtime/GfxDevice/RenderPass.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Shared by the whole process, not held per device: NextSubPassImpl of every device calls the
    // same binder. While it is null, subpass inputs are not bound at all.
    GfxDevice::FrameBufferInputBinder s_FrameBufferInputBinder = nullptr;

    // Frame-buffer input names exist for this many inputs.
    constexpr int kMaxFrameBufferInputs = 8;

    bool InRange(int index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

    // Exact comparison with no tolerance: colours that differ in the last bit count as different,
    // which costs NextSubPassImpl one extra bind and clear per clearing target but never clears to
    // the wrong colour.
    bool SameColor(const ColorRGBAf& a, const ColorRGBAf& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
}

// Each field is cut to its width by a mask, so -1 survives as all ones. Slice -1, mip 2, face -1
// gives 0xFFFFF | 0x00200000 | 0xF0000000 = 0xF02FFFFF. A value too large for its signed field
// comes back changed: slice 0x80000 reads back as -524288, mip 128 as -128.
uint32_t MakeRenderPassTargetWord(int depthSlice, int mipLevel, int cubeFace)
{
    return (static_cast<uint32_t>(depthSlice) & 0xFFFFFu) | ((static_cast<uint32_t>(mipLevel) & 0xFFu) << 20) | ((static_cast<uint32_t>(cubeFace) & 0xFu) << 28);
}

// The left shift brings the field's top bit into the sign bit, and the signed right shift then
// copies it down. For 0xF02FFFFF the slice is 0xFFFFF000 >> 12 = -1, the mip 0x02FFFFF0 >> 24 = 2
// and the face -1. Shifting the unsigned word instead would turn -1 into a large positive number.
int GetTargetWordDepthSlice(uint32_t word) { return static_cast<int32_t>(word << 12) >> 12; }
int GetTargetWordMipLevel(uint32_t word) { return static_cast<int32_t>(word << 4) >> 24; }
int GetTargetWordCubeFace(uint32_t word) { return static_cast<int32_t>(word) >> 28; }

// ---- validation ------------------------------------------------------------------------------------

bool RenderPassSetup::Validate() const
{
    // The checks run in a fixed order: every surface is proved non-null first, because the depth
    // and colour checks further down dereference surfaces without testing them again.
    if (attachments.empty())
    {
        ErrorString("BeginRenderPass: No attachments specified");
        return false;
    }
    if (subPasses.empty())
    {
        ErrorString("BeginRenderPass: No subpasses specified");
        return false;
    }

    int refWidth = 0, refHeight = 0, refSamples = 0;
    for (size_t i = 0; i < attachments.size(); ++i)
    {
        const RenderSurfaceBase* surface = attachments[i].surface.object;
        if (surface == nullptr)
        {
            ErrorString("BeginRenderPass: Attachment surface == NULL");
            return false;
        }
        // The reference is the first surface with a real size, not simply attachment 0. With sizes
        // 0x0, 1280x720 and 640x360, the second replaces the empty reference and the third is then
        // refused against 1280x720.
        if (i == 0 || refWidth == 0 || refHeight == 0)
        {
            refWidth = surface->width;
            refHeight = surface->height;
            refSamples = surface->samples;
            continue;
        }
        // A surface without a size matches anything, and its sample count is not compared either.
        if (surface->width == 0 || surface->height == 0)
            continue;
        if (surface->width != refWidth || surface->height != refHeight)
        {
            ErrorStringMsg("BeginRenderPass: Attachment resolutions must match: (%dx%d) vs (%dx%d) in attachment %d", refWidth, refHeight, surface->width,
                           surface->height, static_cast<int>(i));
            return false;
        }
        if (surface->samples != refSamples)
        {
            ErrorString("BeginRenderPass: Attachment AA sample counts must match");
            return false;
        }
    }

    // An index outside the attachments would read past the copy the device
    // keeps, so every index is checked before anything uses it.
    if (depthAttachment != -1)
    {
        if (!InRange(depthAttachment, attachments.size()))
        {
            ErrorStringMsg("BeginRenderPass: Depth attachment index %d is out of range (%d attachments)", depthAttachment, static_cast<int>(attachments.size()));
            return false;
        }
        if (attachments[depthAttachment].surface.object->colorSurface)
        {
            ErrorString("BeginRenderPass: Cannot use color surface as depth attachment");
            return false;
        }
    }

    for (size_t s = 0; s < subPasses.size(); ++s)
    {
        const SubPass& pass = subPasses[s];
        // One bind holds at most eight colour targets.
        if (pass.colors.size() > kMaxSupportedRenderTargets)
        {
            ErrorStringMsg("BeginRenderPass: Subpass %d has %d color attachments (at most %d)", static_cast<int>(s), static_cast<int>(pass.colors.size()),
                           static_cast<int>(kMaxSupportedRenderTargets));
            return false;
        }
        // NextSubPassImpl uses an input's position in this list as the index into
        // m_FrameBufferInputNames, so the list's length has to be limited here.
        if (pass.inputs.size() > static_cast<size_t>(kMaxFrameBufferInputs))
        {
            ErrorStringMsg("BeginRenderPass: Subpass %d has %d input attachments (at most %d)", static_cast<int>(s), static_cast<int>(pass.inputs.size()),
                           kMaxFrameBufferInputs);
            return false;
        }
        for (int index : pass.inputs)
        {
            if (!InRange(index, attachments.size()))
            {
                ErrorStringMsg("BeginRenderPass: Input attachment index %d is out of range in subpass %d", index, static_cast<int>(s));
                return false;
            }
        }
        for (int index : pass.colors)
        {
            if (!InRange(index, attachments.size()))
            {
                ErrorStringMsg("BeginRenderPass: Color attachment index %d is out of range in subpass %d", index, static_cast<int>(s));
                return false;
            }
            if (!attachments[index].surface.object->colorSurface)
            {
                ErrorString("BeginRenderPass: Cannot use depth surface as color attachment");
                return false;
            }
        }
    }
    return true;
}

// ---- render targets ----------------------------------------------------------------------------------

void GfxDevice::SetRenderTargets(const GfxRenderTargetSetup& setup)
{
    // The count is checked before the loop because it indexes the fixed array setup.color. Null
    // colour and depth handles are accepted; only a surface of the wrong kind is refused.
    if (setup.colorCount > kMaxSupportedRenderTargets)
    {
        ErrorStringMsg("SetRenderTargets: Too many color render targets (%u, at most %d)", setup.colorCount, static_cast<int>(kMaxSupportedRenderTargets));
        return;
    }
    for (uint32_t i = 0; i < setup.colorCount; ++i)
    {
        if (setup.color[i].object != nullptr && !setup.color[i].object->colorSurface)
        {
            ErrorString("SetRenderTargets: Cannot set a depth surface as a color render target");
            return;
        }
    }
    if (setup.depth.object != nullptr && setup.depth.object->colorSurface)
    {
        ErrorString("SetRenderTargets: Cannot set a color surface as a depth render target");
        return;
    }
    // All checks are done by this point, so a refused setup leaves both the recorded indices and
    // the bound targets as they were.
    SetActiveRenderTargetIndices(setup.cubemapFace, setup.mipLevel, setup.depthSlice);
    SetRenderTargetsImpl(setup);
}

// ---- render passes ---------------------------------------------------------------------------------------

void GfxDevice::FreeActiveRenderPass()
{
    // EndRenderPass keeps the copied setup, so this is where its memory is released. Clearing the
    // pointer makes a second call harmless and lets the next BeginRenderPass allocate a new copy.
    if (m_ActiveRenderPass != nullptr)
        ZELTO_DELETE(m_ActiveRenderPass, m_MemoryLabel);
    m_ActiveRenderPass = nullptr;
}

void GfxDevice::BeginRenderPass(const RenderPassSetup& setup)
{
    // A refused setup changes nothing: the stored copy and the current subpass stay as they were.
    // After an earlier EndRenderPass the index is still -1, so NextSubPass and EndRenderPass then
    // report that no pass is running.
    if (!setup.Validate())
        return;
    if (m_ActiveRenderPass == nullptr)
        m_ActiveRenderPass = ZELTO_NEW(RenderPassSetup, m_MemoryLabel)();
    // The caller may pass the device's own copy back in, in which case there is nothing to copy
    // and the arrays are not assigned to themselves.
    if (&setup != m_ActiveRenderPass)
    {
        m_ActiveRenderPass->subPasses = setup.subPasses;
        m_ActiveRenderPass->attachments = setup.attachments;
        m_ActiveRenderPass->depthAttachment = setup.depthAttachment;
    }
    m_RenderPassDepthAttachment = m_ActiveRenderPass->depthAttachment;
    // Set before the hook runs, because the base BeginRenderPassImpl finishes by binding whichever
    // subpass this index names.
    m_CurrentSubPass = 0;
    BeginRenderPassImpl(*m_ActiveRenderPass);
}

void GfxDevice::NextSubPass()
{
    // The index tells whether a pass is running. The pointer alone can't, since the copied setup
    // outlives EndRenderPass.
    if (m_CurrentSubPass < 0 || m_ActiveRenderPass == nullptr)
    {
        ErrorString("NextSubPass: Not inside a renderpass");
        return;
    }
    // Refused before advancing: an index past the end would make the next
    // bind read a subpass that does not exist.
    if (static_cast<size_t>(m_CurrentSubPass) + 1 >= m_ActiveRenderPass->subPasses.size())
    {
        ErrorString("NextSubPass: Already at the last subpass");
        return;
    }
    // Advanced before the hook, which reads the index to find the subpass to bind.
    ++m_CurrentSubPass;
    NextSubPassImpl();
}

void GfxDevice::EndRenderPass()
{
    // A pass may be ended from any subpass; the remaining ones are then simply not run.
    if (m_CurrentSubPass < 0)
    {
        ErrorString("EndRenderPass: Not inside a renderpass");
        return;
    }
    EndRenderPassImpl();
    // Reset only after the hook, so that the hook still sees the subpass the pass ended in.
    m_CurrentSubPass = -1;
}

// Works in two steps: it first finds the subpasses that write each attachment, then derives from
// that the load and store action of every target in every subpass. The results go to
// m_SubPassActions, where NextSubPassImpl picks them up one subpass at a time.
void GfxDevice::BeginRenderPassImpl(const RenderPassSetup& setup)
{
    struct Usage
    {
        // Starts far above real subpass indices so that the first std::min takes the index of the
        // first write.
        int first = 134217727;
        int last = 0;
        bool readAsInput = false;
    };
    const int subPassCount = static_cast<int>(setup.subPasses.size());
    dynamic_array<Usage> usage(kMemTempAlloc);
    usage.resize_initialized(setup.attachments.size());
    // Depth counts as used from the first subpass to the last, whatever each subpass's depth
    // member says, because NextSubPassImpl binds it every time. A depth clear therefore happens in
    // subpass 0 only, and its contents are stored until the last subpass.
    if (setup.depthAttachment >= 0)
    {
        usage[setup.depthAttachment].first = 0;
        usage[setup.depthAttachment].last = subPassCount - 1;
    }
    for (int i = 0; i < subPassCount; ++i)
    {
        // Only the fact of being read is kept, not the subpass that reads. A read does not move
        // first or last, so an input's contents are stored after every write to it, even after its
        // last reader.
        for (int index : setup.subPasses[i].inputs)
            usage[index].readAsInput = true;
        for (int index : setup.subPasses[i].colors)
        {
            usage[index].first = std::min(usage[index].first, i);
            usage[index].last = std::max(usage[index].last, i);
        }
    }

    // Loads after the first use keep what an earlier subpass wrote; stores
    // are kept for later subpasses and inputs; resolves wait for the end.
    auto load = [&](int index, int i) -> uint8_t {
        // Take a colour attachment written by subpasses 0 and 2 with load action clear: first is
        // 0, so subpass 0 clears it, while in subpass 2 the test 0 < 2 turns the clear into a
        // load. Without this the second bind would wipe the result of the first.
        int action = setup.attachments[index].loadAction;
        if ((action == kGfxRTLoadActionClear || action == kGfxRTLoadActionDontCare) && usage[index].first < i)
            action = kGfxRTLoadActionLoad;
        return static_cast<uint8_t>(action);
    };
    auto store = [&](int index, int i) -> uint8_t {
        // A resolve becomes a plain store because EndRenderPassImpl resolves from the surface
        // itself, whose samples must still be there. With don't-care and writes in subpasses 0 and
        // 2, subpass 0 stores since 2 > 0, and subpass 2 may discard unless the attachment is also
        // read as an input.
        int action = setup.attachments[index].storeAction;
        if (action == kGfxRTStoreActionResolve || action == kGfxRTStoreActionStoreAndResolve)
            action = kGfxRTStoreActionStore;
        else if (action == kGfxRTStoreActionDontCare && (usage[index].last > i || usage[index].readAsInput))
            action = kGfxRTStoreActionStore;
        return static_cast<uint8_t>(action);
    };

    m_SubPassActions.resize_initialized(static_cast<size_t>(subPassCount));
    for (int i = 0; i < subPassCount; ++i)
    {
        SubPassActions& actions = m_SubPassActions[i];
        // The table is reused between passes, so each entry goes back to its defaults before the
        // slots this subpass uses are filled.
        actions = SubPassActions();
        const RenderPassSetup::SubPass& pass = setup.subPasses[i];
        for (size_t j = 0; j < pass.colors.size(); ++j)
        {
            actions.colorLoad[j] = load(pass.colors[j], i);
            actions.colorStore[j] = store(pass.colors[j], i);
        }
        if (setup.depthAttachment >= 0)
        {
            actions.depthLoad = load(setup.depthAttachment, i);
            actions.depthStore = store(setup.depthAttachment, i);
        }
    }
    NextSubPassImpl();
}

void GfxDevice::NextSubPassImpl()
{
    // The subpass list and the action table are separate arrays, so the index is checked against
    // both. If either has no entry for it, nothing is bound.
    if (m_ActiveRenderPass == nullptr || !InRange(m_CurrentSubPass, m_ActiveRenderPass->subPasses.size()) ||
        !InRange(m_CurrentSubPass, m_SubPassActions.size()))
        return;
    const RenderPassSetup& pass = *m_ActiveRenderPass;
    const RenderPassSetup::SubPass& sub = pass.subPasses[m_CurrentSubPass];
    const SubPassActions& actions = m_SubPassActions[m_CurrentSubPass];
    const int depthIndex = pass.depthAttachment;

    GfxRenderTargetSetup rt;
    rt.flags = 32;
    rt.colorCount = static_cast<uint32_t>(sub.colors.size());
    bool clearColor[kMaxSupportedRenderTargets] = {};
    int clearingCount = 0;
    for (size_t j = 0; j < sub.colors.size(); ++j)
    {
        const RenderPassSetup::Attachment& a = pass.attachments[sub.colors[j]];
        rt.color[j] = a.surface;
        rt.colorLoadAction[j] = actions.colorLoad[j];
        rt.colorStoreAction[j] = actions.colorStore[j];
        // Recorded by target slot, not by attachment index, to match the order of rt.color.
        if (actions.colorLoad[j] == kGfxRTLoadActionClear)
        {
            clearColor[j] = true;
            ++clearingCount;
        }
    }
    // The target indices come from the first colour attachment; a subpass
    // that writes only depth takes them from the depth attachment.
    uint32_t targetWord = 0;
    if (!sub.colors.empty())
        targetWord = pass.attachments[sub.colors[0]].targetWord;
    else if (depthIndex >= 0)
        targetWord = pass.attachments[depthIndex].targetWord;
    // One mip level, face and slice apply to the whole bind, so the target words of later colour
    // attachments have no effect. A word of 0 means face 0; "no face" has to be packed as -1.
    rt.mipLevel = GetTargetWordMipLevel(targetWord);
    rt.cubemapFace = GetTargetWordCubeFace(targetWord);
    rt.depthSlice = GetTargetWordDepthSlice(targetWord);

    bool clearDepth = false;
    float depthValue = 1.0f;
    uint32_t stencilValue = 0;
    if (depthIndex >= 0)
    {
        const RenderPassSetup::Attachment& d = pass.attachments[depthIndex];
        // The companion takes colour slot 0 but is not counted in clearingCount, which covers only
        // the subpass's own colours. It is therefore never cleared here, and its old contents are
        // not asked for.
        if (sub.colors.empty() && d.companion.IsValid())
        {
            rt.colorCount = 1;
            rt.color[0] = d.companion;
            rt.colorLoadAction[0] = kGfxRTLoadActionDontCare;
            rt.colorStoreAction[0] = kGfxRTStoreActionStoreAndResolve;
        }
        rt.depth = d.surface;
        rt.depthLoadAction = actions.depthLoad;
        rt.depthStoreAction = actions.depthStore;
        if (actions.depthLoad == kGfxRTLoadActionClear)
        {
            clearDepth = true;
            depthValue = d.clearValue.depthStencil.depth;
            stencilValue = d.clearValue.depthStencil.stencil;
        }
        // The depth surface is bound either way; the subpass's depth member only adds this flag.
        if (sub.depth)
            rt.flags |= 64;
    }

    // One colour clear covers every bound target, so it serves only when
    // every target clears to the same colour. Otherwise each clearing
    // attachment is bound alone and cleared with its own colour first, and
    // the whole set is then bound with those targets loading.
    bool uniform = clearingCount == static_cast<int>(sub.colors.size());
    // Comparing each slot with slot 0 is enough to show that all are equal. Three targets of which
    // two clear give 2 == 3, so the loop is skipped; a subpass without colours gives 0 == 0 and
    // stays uniform, with nothing to clear.
    for (size_t j = 1; uniform && j < sub.colors.size(); ++j)
        uniform = SameColor(pass.attachments[sub.colors[j]].GetClearColor(), pass.attachments[sub.colors[0]].GetClearColor());
    // Example: slot 0 clears to red and slot 1 loads. The counts 1 and 2 differ, so slot 0 is
    // bound alone and cleared, and slot 1 keeps its contents. One Clear on the full set would have
    // painted slot 1 red as well.
    if (clearingCount > 0 && !uniform)
    {
        for (size_t j = 0; j < sub.colors.size(); ++j)
        {
            if (!clearColor[j])
                continue;
            GfxRenderTargetSetup single;
            single.flags = 32;
            single.colorCount = 1;
            single.color[0] = rt.color[j];
            single.colorLoadAction[0] = kGfxRTLoadActionClear;
            // The clear must be stored here, whatever the attachment's own store action is,
            // because the full bind that follows loads it back.
            single.colorStoreAction[0] = kGfxRTStoreActionStore;
            single.mipLevel = rt.mipLevel;
            single.cubemapFace = rt.cubemapFace;
            single.depthSlice = rt.depthSlice;
            SetRenderTargets(single);
            Clear(kGfxClearColor, pass.attachments[sub.colors[j]].GetClearColor(), 1.0f, 0);
            rt.colorLoadAction[j] = kGfxRTLoadActionLoad;
        }
        // Stops the Clear after the full bind from painting every target with the colour of slot
        // 0.
        clearingCount = 0;
    }

    // Bound before the remaining clear, since Clear takes no surface and acts on the targets bound
    // at that moment.
    SetRenderTargets(rt);
    uint32_t flags = 0;
    if (clearingCount > 0)
        flags |= kGfxClearColor;
    if (clearDepth)
        flags |= kGfxClearDepthStencil;
    if (flags != 0)
    {
        // A count above zero here means the uniform case, so the colour of slot 0 holds for all
        // targets. When only depth and stencil are cleared, the colour is a filler.
        ColorRGBAf color = clearingCount > 0 ? pass.attachments[sub.colors[0]].GetClearColor() : ColorRGBAf(0, 0, 0, 0);
        Clear(static_cast<GfxClearFlags>(flags), color, depthValue, stencilValue);
    }

    // The slot is the position in the input list, not the attachment index: inputs {3, 1} put
    // attachment 3 in slot 0 and attachment 1 in slot 1.
    for (size_t k = 0; k < sub.inputs.size(); ++k)
    {
        const RenderSurfaceBase* surface = pass.attachments[sub.inputs[k]].surface.object;
        if (s_FrameBufferInputBinder != nullptr && surface != nullptr)
            s_FrameBufferInputBinder(m_FrameBufferInputNames[k], static_cast<int>(k), surface->textureID);
    }
}

void GfxDevice::EndRenderPassImpl()
{
    if (m_ActiveRenderPass == nullptr)
        return;
    // Reads the store actions as the caller gave them, because the table in m_SubPassActions has
    // had its resolves replaced by stores. An attachment that can't be resolved is logged and
    // skipped, and the others are still resolved.
    for (const RenderPassSetup::Attachment& a : m_ActiveRenderPass->attachments)
    {
        if (a.storeAction != kGfxRTStoreActionResolve && a.storeAction != kGfxRTStoreActionStoreAndResolve)
            continue;
        RenderSurfaceBase* surface = a.surface.object;
        if (surface == nullptr || surface->resolveSurface == nullptr)
        {
            ErrorString("Error: Attempting to resolve render surface with no resolve target specified.");
            continue;
        }
        if (surface->samples <= 1)
        {
            ErrorString("Error: Attempting to resolve a render surface that isn't antialiased.");
            continue;
        }
        if (surface->colorSurface)
            ResolveColorSurface(RenderSurfaceHandle(surface), RenderSurfaceHandle(surface->resolveSurface));
        else
            ResolveDepthIntoTexture(RenderSurfaceHandle(surface), RenderSurfaceHandle(surface->resolveSurface));
    }
}

void GfxDevice::SetFrameBufferInputBinder(FrameBufferInputBinder binder)
{
    s_FrameBufferInputBinder = binder;
}

// ---- surface helpers ---------------------------------------------------------------------------------------

RenderSurfaceBase* GfxDevice::AliasRenderSurface(TextureID texture, RenderSurfaceBase* surface)
{
    // The source surface is only read; the result is a newly allocated surface of the same kind
    // with the same description but another texture.
    if (surface == nullptr)
        return nullptr;
    RenderSurfaceBase* alias = AllocRenderSurface(surface->colorSurface);
    CopyRenderSurfaceDesc(alias, surface);
    // Gives the alias the source's texture ID first, so that the platform hook gets that ID as the
    // previous one while the alias already carries the new one.
    alias->textureID = surface->textureID;
    TextureID previous = alias->textureID;
    alias->textureID = texture;
    AliasRenderSurfacePlatform(alias, previous);
    return alias;
}

void GfxDevice::FlipRectForSurface(const RenderSurfaceBase* surface, RectInt& rect)
{
    // Only back buffers and surfaces created to behave like one are flipped; for others, and for
    // null, the rectangle stays as it is.
    if (surface == nullptr || (!surface->backBuffer && (surface->flags & kSurfaceCreateBackBufferLike) == 0))
        return;
    const int h = surface->height;
    // Mirrors both edges about the surface height. With height 720, y 100 and height 200 the edges
    // become 620 and 420, giving y 420 and height 200. Taking the smaller edge as y also turns a
    // negative height into a positive one.
    const int top = h - rect.y;
    const int bottom = h - rect.y - rect.height;
    const int y = std::max(0, std::min(top, bottom));
    // Measured from the clamped y, so the part below 0 is cut off: y 600 and height 200 give edges
    // 120 and -80, hence y 0 and height 120. A rectangle entirely below 0 ends with height 0.
    rect.height = std::max(0, std::max(top, bottom) - y);
    rect.y = y;
}
