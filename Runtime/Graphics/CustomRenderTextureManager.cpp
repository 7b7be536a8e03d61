/*
 * Decides once per frame which registered textures must be filled or redrawn, in what order, and
 * issues the device calls that do it. Requests and mode changes only edit lists of non-owning
 * pointers; Update later drains them: dependencies are recomputed first, then textures tick,
 * initialisations are drawn, and updates are drawn last so that they land on initialised contents.
 * Update lists go through a topological sort, so a texture is drawn after the ones it reads,
 * cycles aside. The drawing helpers pass data along through the active render target and the
 * material's properties, so their call order matters.
 */
#include "Runtime/Graphics/CustomRenderTextureManager.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"

#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/ValueTypes/Rect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace
{
    CustomRenderTextureManager* s_Manager = nullptr;
    constexpr int8_t kCompareAlways = 8;
}

CustomRenderTextureManager::CustomRenderTextureManager(CustomRenderTextureBackend& backend, GfxDevice& device)
    : m_Backend(backend)
    , m_Device(device)
    , m_CentersID("CustomRenderTextureCenters")
    , m_SizesAndRotationsID("CustomRenderTextureSizesAndRotations")
    , m_PrimitiveIDsID("CustomRenderTexturePrimitiveIDs")
    , m_ParametersID("CustomRenderTextureParameters")
    , m_InfoID("_CustomRenderTextureInfo")
    , m_Self2DID("_SelfTexture2D")
    , m_Self3DID("_SelfTexture3D")
    , m_SelfCubeID("_SelfTextureCube")
    , m_ColorID("_Color")
    , m_MainTexID("_MainTex")
{
}

// The backend must outlive the manager, since it is called here. The loop walks m_All directly, so
// neither call on a texture may lead back into Unregister, which erases from that vector.
CustomRenderTextureManager::~CustomRenderTextureManager()
{
    for (CustomRenderTexture* texture : m_All)
    {
        texture->UnlinkDependencies();
        texture->ForgetManager(*this);
    }
    m_Backend.DestroyBlitMaterial(m_BlitMaterial);
}

CustomRenderTextureManager* CustomRenderTextureManager::Get()
{
    return s_Manager;
}

void CustomRenderTextureManager::InitializeClass(CustomRenderTextureBackend& backend, GfxDevice& device)
{
    // A second call while a manager exists changes nothing: its backend and device arguments are
    // ignored.
    if (s_Manager == nullptr)
        s_Manager = ZELTO_NEW(CustomRenderTextureManager, kMemTexture)(backend, device);
}

void CustomRenderTextureManager::CleanupClass()
{
    if (s_Manager != nullptr)
        ZELTO_DELETE(s_Manager, kMemTexture);
}

// ---- membership -----------------------------------------------------------

void CustomRenderTextureManager::Register(CustomRenderTexture& texture)
{
    // Registering twice is harmless. Without this check the texture would sit in m_All twice and
    // be ticked twice a frame.
    if (m_ByTexture.count(static_cast<const Texture*>(&texture)) != 0)
        return;
    if (!texture.HasSupportedVolumeDepth())
    {
        texture.LogUnsupportedVolumeDepth();
        return;
    }
    // Both containers must agree: m_All drives the per-frame tick, m_ByTexture answers lookups and
    // is the test for being registered. Unregister clears the two together.
    m_All.push_back(&texture);
    m_ByTexture[static_cast<const Texture*>(&texture)] = &texture;
    QueueDependencyUpdate(texture);
    OnModesChanged(texture);
    // On-load work is only queued here; the drawing waits for the next Update, after the
    // dependencies queued above have been computed.
    if (texture.GetInitMode() == CustomRenderTexture::kInitOnLoad)
        TriggerInitialization(texture);
    if (texture.GetUpdateMode() == CustomRenderTexture::kUpdateOnLoad)
        TriggerUpdate(texture, 1);
}

void CustomRenderTextureManager::RemoveFrom(std::vector<CustomRenderTexture*>& list, CustomRenderTexture* texture)
{
    // Removes every occurrence, not just the first, because m_UpdateRequests may hold the same
    // texture several times.
    list.erase(std::remove(list.begin(), list.end(), texture), list.end());
}

void CustomRenderTextureManager::Unregister(CustomRenderTexture& texture)
{
    auto it = m_ByTexture.find(static_cast<const Texture*>(&texture));
    if (it == m_ByTexture.end() || it->second != &texture)
        return;
    m_ByTexture.erase(it);
    // Every list that can hold the pointer has to be named here, both dependency lists included. A
    // new list of textures added to the class must be added to this one too, or it would keep a
    // pointer to a destroyed texture.
    for (std::vector<CustomRenderTexture*>* list : { &m_All, &m_InitRequests, &m_InitEveryFrame, &m_UpdateEveryFrame, &m_UpdateRequests,
             &m_DependencyLists[0], &m_DependencyLists[1] })
        RemoveFrom(*list, &texture);
    // Textures that read this one must not keep a pointer to it.
    std::vector<CustomRenderTexture*> parents(texture.GetParents().begin(), texture.GetParents().end());
    // The parents were copied out first, so the loop below does not depend on what unlinking does
    // to the texture's own set. They are queued only after the removal above, so that their
    // recomputation can no longer find this texture through FindCustom.
    texture.UnlinkDependencies();
    for (CustomRenderTexture* parent : parents)
        QueueDependencyUpdate(*parent);
    m_ResortEveryFrame = true;
}

void CustomRenderTextureManager::OnModesChanged(CustomRenderTexture& texture)
{
    // Taking the texture off both lists before adding it back makes repeated calls harmless. It
    // returns at the end of a list, out of dependency order, hence the resort flag.
    RemoveFrom(m_InitEveryFrame, &texture);
    RemoveFrom(m_UpdateEveryFrame, &texture);
    if (texture.GetInitMode() == CustomRenderTexture::kInitRealtime || !texture.HasSupportedVolumeDepth())
        m_InitEveryFrame.push_back(&texture);
    if (texture.GetUpdateMode() == CustomRenderTexture::kUpdateRealtime)
        m_UpdateEveryFrame.push_back(&texture);
    m_ResortEveryFrame = true;
}

// Adds the texture to whichever list is current, at most once. UpdateDependencies switches the
// current list before it works, so a call made during recomputation lands in the other list and is
// handled in the next round.
void CustomRenderTextureManager::QueueDependencyUpdate(CustomRenderTexture& texture)
{
    std::vector<CustomRenderTexture*>& list = m_DependencyLists[m_CurrentDependencyList];
    if (std::find(list.begin(), list.end(), &texture) == list.end())
        list.push_back(&texture);
}

CustomRenderTextureManager* GetCustomRenderTextureManager()
{
    return CustomRenderTextureManager::Get();
}

CustomRenderTexture* CustomRenderTextureManager::FindCustom(const Texture* texture) const
{
    if (texture == nullptr)
        return nullptr;
    // The pointer serves only as a key and is not dereferenced. An ordinary texture is simply not
    // in the map and gives null.
    auto it = m_ByTexture.find(texture);
    return it != m_ByTexture.end() ? it->second : nullptr;
}

// ---- requests -------------------------------------------------------------

void CustomRenderTextureManager::TriggerUpdate(CustomRenderTexture& texture, int count)
{
    // A refused volume (see Register) is never drawn, on request either.
    if (texture.GetUpdateMode() == CustomRenderTexture::kUpdateRealtime || !texture.HasSupportedVolumeDepth())
        return;
    // Copies are kept on purpose: a count of 3 queues three entries, and the texture is drawn
    // three times in the next Update. A count of zero or less queues nothing.
    for (int i = 0; i < count; ++i)
        m_UpdateRequests.push_back(&texture);
}

void CustomRenderTextureManager::TriggerInitialization(CustomRenderTexture& texture)
{
    if (texture.GetInitMode() == CustomRenderTexture::kInitRealtime || !texture.HasSupportedVolumeDepth())
        return;
    // Unlike updates, initialisations are not counted, as repeating one before any update would
    // only draw the same contents again.
    if (std::find(m_InitRequests.begin(), m_InitRequests.end(), &texture) == m_InitRequests.end())
        m_InitRequests.push_back(&texture);
}

void CustomRenderTextureManager::PreAllocateMaterial(CustomRenderTexture& texture)
{
    Material* material = texture.GetMaterial();
    if (material == nullptr)
        return;
    // Sends zero-filled arrays of kMaxZonesPerDraw entries, so the three zone properties exist at
    // full length before UpdateCustomRenderTexture sends arrays holding just the zones of one
    // pass.
    const Vector4f zeros[CustomRenderTexture::kMaxZonesPerDraw] = {};
    const float floats[CustomRenderTexture::kMaxZonesPerDraw] = {};
    m_Backend.SetVectorArray(*material, m_CentersID, zeros, CustomRenderTexture::kMaxZonesPerDraw);
    m_Backend.SetVectorArray(*material, m_SizesAndRotationsID, zeros, CustomRenderTexture::kMaxZonesPerDraw);
    m_Backend.SetFloatArray(*material, m_PrimitiveIDsID, floats, CustomRenderTexture::kMaxZonesPerDraw);
}

// ---- order ----------------------------------------------------------------

std::vector<CustomRenderTexture*> CustomRenderTextureManager::SortByDependencies(const std::vector<CustomRenderTexture*>& list,
    std::vector<std::vector<CustomRenderTexture*> >* cycles)
{
    // Distinct textures in first-request order, each with its copies.
    std::vector<CustomRenderTexture*> nodes;
    // Maps each distinct texture to its position in nodes; the vectors below are indexed by that
    // position. For a list B, A, B where B reads A, nodes is B, A and copies is 2, 1. B has one
    // pending dependency, so A is taken first and the result is A, B, B.
    std::map<CustomRenderTexture*, size_t> index;
    std::vector<size_t> copies;
    for (CustomRenderTexture* t : list)
    {
        auto ins = index.emplace(t, nodes.size());
        if (ins.second)
        {
            nodes.push_back(t);
            copies.push_back(0);
        }
        ++copies[ins.first->second];
    }

    // Strongly connected components over the direct-children graph of
    // everything reachable from the list (Tarjan), so a cycle is found
    // even when it runs through textures that were not requested.
    std::map<CustomRenderTexture*, int> order, low, component;
    std::vector<CustomRenderTexture*> stack;
    std::map<CustomRenderTexture*, bool> onStack;
    int counter = 0, components = 0;
    std::vector<std::vector<CustomRenderTexture*> > found;
    // A std::function, because the lambda has to call itself. The recursion goes as deep as the
    // longest chain of children it follows.
    std::function<void(CustomRenderTexture*)> visit = [&](CustomRenderTexture* v) {
        // order is the visit number; low is the smallest visit number known to be reachable within
        // the component still being built. Both start equal, and low falls when a path leads back
        // to an earlier texture on the stack.
        order[v] = low[v] = counter++;
        stack.push_back(v);
        onStack[v] = true;
        for (CustomRenderTexture* w : v->GetChildren())
        {
            if (order.count(w) == 0)
            {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            }
            else if (onStack[w])
                low[v] = std::min(low[v], order[w]);
        }
        // Nothing earlier can be reached from v, so v is the root of its component, and everything
        // above it on the stack belongs to that component.
        if (low[v] == order[v])
        {
            std::vector<CustomRenderTexture*> members;
            CustomRenderTexture* w;
            do
            {
                w = stack.back();
                stack.pop_back();
                onStack[w] = false;
                component[w] = components;
                members.push_back(w);
            } while (w != v);
            ++components;
            // A component of one is the normal, acyclic case. A texture listed as its own child
            // also ends up here and is not reported as a cycle.
            if (members.size() > 1)
                found.push_back(members);
        }
    };
    for (CustomRenderTexture* t : nodes)
        if (order.count(t) == 0)
            visit(t);

    for (std::vector<CustomRenderTexture*>& cycle : found)
    {
        std::vector<std::string> names;
        for (CustomRenderTexture* t : cycle)
            names.push_back(t->GetName());
        // Sorting makes the text independent of where the walk entered the cycle. The text is also
        // the key in m_ReportedCycles, so the same set of names is logged once over the manager's
        // lifetime.
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& n : names)
            text += (text.empty() ? "" : ", ") + std::string("'") + n + "'";
        if (std::find(m_ReportedCycles.begin(), m_ReportedCycles.end(), text) == m_ReportedCycles.end())
        {
            m_ReportedCycles.push_back(text);
            ErrorStringMsg("Custom render textures depend on each other in a cycle (%s); they are updated in request order.", text.c_str());
        }
        // Outside the check above, so a caller receives the cycle on each call, even when it has
        // been logged before.
        if (cycles != nullptr)
            cycles->push_back(cycle);
    }

    // Dependencies among the requested textures; mutual ones (one cycle)
    // are dropped so the rest can still be ordered.
    const size_t n = nodes.size();
    std::vector<std::vector<size_t> > dependents(n);
    std::vector<size_t> pending(n, 0);
    std::vector<bool> hasDependencies(n, false);
    for (size_t i = 0; i < n; ++i)
    {
        const std::set<CustomRenderTexture*> deps = nodes[i]->GetDependenciesRecursive();
        // Set for any dependency, including those not requested and those in the same cycle. It
        // only affects the choice between ready textures, while pending alone decides whether one
        // is ready.
        hasDependencies[i] = !deps.empty();
        for (CustomRenderTexture* d : deps)
        {
            auto it = index.find(d);
            // Dependencies outside the list are not drawn in this batch, so there is nothing to
            // wait for. Two textures of one cycle would wait for each other forever, so their
            // edges are left out.
            if (it == index.end() || component[d] == component[nodes[i]])
                continue;
            dependents[it->second].push_back(i);
            ++pending[i];
        }
    }
    // Ready textures are taken without dependencies first, then in request
    // order: a total order on (flag, index), so the result is stable.
    std::vector<CustomRenderTexture*> result;
    result.reserve(list.size());
    std::vector<bool> done(n, false);
    for (size_t emitted = 0; emitted < n; ++emitted)
    {
        size_t best = n;
        // With edges inside components dropped, the remaining graph has no cycles, so each round
        // finds a texture with nothing pending and best ends below n. This relies on
        // GetDependenciesRecursive following the same links as GetChildren. The strict comparison
        // keeps the lowest index among equals, which is request order.
        for (size_t i = 0; i < n; ++i)
            if (!done[i] && pending[i] == 0 && (best == n || (hasDependencies[i] ? 1 : 0) < (hasDependencies[best] ? 1 : 0)))
                best = i;
        done[best] = true;
        // Copies are emitted next to each other, so all repeated updates of a texture finish
        // before anything that reads it.
        for (size_t c = 0; c < copies[best]; ++c)
            result.push_back(nodes[best]);
        for (size_t d : dependents[best])
            --pending[d];
    }
    return result;
}

// ---- per frame ------------------------------------------------------------

void CustomRenderTextureManager::RecreateResources()
{
    // The blit material is kept across calls, whereas the depth state is requested from the device
    // each time.
    if (m_BlitMaterial == nullptr)
        m_BlitMaterial = m_Backend.CreateBlitMaterial();
    GfxDepthState depth;
    // With no depth writes and a comparison that always passes, depth neither rejects the zone
    // draws nor is changed by them.
    depth.depthWrite = false;
    depth.depthFunc = kCompareAlways;
    m_DepthState = m_Device.CreateDepthState(depth);
    m_ResourcesCreated = true;
}

void CustomRenderTextureManager::UpdateDependencies()
{
    // Each round flips the current list, empties the old one into a local and recomputes from
    // there, so textures queued meanwhile do not disturb the iteration. The loop ends once a round
    // queues nothing more.
    while (!m_DependencyLists[m_CurrentDependencyList].empty())
    {
        std::vector<CustomRenderTexture*>& list = m_DependencyLists[m_CurrentDependencyList];
        m_CurrentDependencyList ^= 1;
        std::vector<CustomRenderTexture*> work;
        work.swap(list);
        for (CustomRenderTexture* t : work)
            t->ComputeTextureDependencies(*this);
        m_ResortEveryFrame = true;
    }
}

void CustomRenderTextureManager::Update(bool force)
{
    const int frame = m_Backend.GetFrameCount();
    if (frame == m_LastUpdateFrame && !force)
        return;
    // Recorded for forced calls too, so an unforced Update later in the same frame does nothing.
    // The initial -1 lets frame 0 through.
    m_LastUpdateFrame = frame;
    if (!m_ResourcesCreated)
        RecreateResources();
    UpdateDependencies();
    const float dt = m_Backend.GetDeltaTime();
    // Iterates over a copy, so a Tick that registers or unregisters a texture cannot invalidate
    // the loop.
    for (CustomRenderTexture* t : std::vector<CustomRenderTexture*>(m_All))
        t->Tick(*this, dt);
    InitCustomRenderTextures(m_InitRequests);
    InitCustomRenderTextures(m_InitEveryFrame);
    // Requests are a fresh list each frame and are always sorted. The every-frame list stays
    // sorted in place between frames and is sorted again only after membership, modes or
    // dependencies have changed.
    UpdateCustomRenderTextures(m_UpdateRequests, true);
    UpdateCustomRenderTextures(m_UpdateEveryFrame, m_ResortEveryFrame);
    m_UpdateRequests.clear();
    m_InitRequests.clear();
    m_ResortEveryFrame = false;
}

void CustomRenderTextureManager::OnGfxDeviceInit()
{
    m_ResourcesCreated = false;
    RecreateResources();
    // Queues each texture to be filled and drawn again on the new device. The triggers ignore
    // realtime modes, which the every-frame lists already cover.
    for (CustomRenderTexture* t : m_All)
    {
        PreAllocateMaterial(*t);
        TriggerInitialization(*t);
        TriggerUpdate(*t, 1);
    }
}

namespace
{
    void RestoreTarget(RenderTexture* previous)
    {
        if (previous != nullptr)
            RenderTexture::SetActive(previous);
        else
            RenderTexture::SetBackbufferActive();
    }
}

void CustomRenderTextureManager::SetShaderInputs(CustomRenderTexture& texture, Material& material, int slice)
{
    const RenderTexture& rt = texture;
    const float depth = float(rt.GetRenderTextureDesc().volumeDepth);
    const bool volume = rt.GetDimension() == kTexDim3D;
    // Width, height, depth and current slice. For a cubemap the slice is the face index.
    m_Backend.SetVector(material, m_InfoID, Vector4f(float(rt.GetDataWidth()), float(rt.GetDataHeight()), depth, float(slice)));
    // First the flag for zones given in pixels, then the slice as a fraction of the depth, then
    // the volume flag. Slice 3 of a volume 8 deep gives 0.375, the near edge of the slice rather
    // than its centre.
    m_Backend.SetVector(material, m_ParametersID,
        Vector4f(texture.GetZoneSpace() == CustomRenderTexture::kZoneSpacePixel ? 1.0f : 0.0f, float(slice) / depth, volume ? 1.0f : 0.0f, 0.0f));
}

// Fills the one slice that the caller has made active, from the first source that applies: the
// init material, a plain clear to the init colour when there is no init texture, or the init
// texture blitted with that colour passed as _Color. InitWithMaterial returning true must mean
// that the init material is not null.
void CustomRenderTextureManager::InitCustomRenderTexture(CustomRenderTexture& texture, int slice)
{
    RenderTexture* target = RenderTexture::GetActive(0);
    if (texture.InitWithMaterial())
    {
        Material& material = *texture.GetInitMaterial();
        SetShaderInputs(texture, material, slice);
        if (target != nullptr)
            m_Backend.Blit(material, *target);
    }
    else if (texture.GetInitTexture() == nullptr)
        m_Device.Clear(kGfxClearColor, texture.GetInitColor(), 1.0f, 0);
    else if (m_BlitMaterial != nullptr && target != nullptr)
    {
        const ColorRGBAf& c = texture.GetInitColor();
        m_Backend.SetVector(*m_BlitMaterial, m_ColorID, Vector4f(c.r, c.g, c.b, c.a));
        m_Backend.SetTexture(*m_BlitMaterial, m_MainTexID, texture.GetInitTexture());
        m_Backend.Blit(*m_BlitMaterial, *target);
    }
}

void CustomRenderTextureManager::InitCustomRenderTextures(const std::vector<CustomRenderTexture*>& list)
{
    RenderTexture* previous = RenderTexture::GetActive(0);
    bool any = false;
    for (CustomRenderTexture* t : list)
    {
        const RenderTexture& rt = *t;
        const TextureDimension dim = rt.GetDimension();
        // A volume deeper than any texture the device can make (a damaged
        // or hostile file) is initialised no deeper than that.
        const int volumeDepth = std::min(rt.GetRenderTextureDesc().volumeDepth, GetGraphicsCaps().maxTextureSize);
        const int slices = dim == kTexDimCUBE ? 6 : dim == kTexDim3D ? volumeDepth : 1;
        // Reached only for a volume whose depth is zero or negative.
        if (slices < 1)
            continue;
        for (int s = 0; s < slices; ++s)
        {
            const int face = dim == kTexDimCUBE ? s : -1;
            const int depthSlice = dim == kTexDim3D ? s : 0;
            RenderTexture::SetActive(t->GetRenderTexture(), 0, face, depthSlice);
            InitCustomRenderTexture(*t, s);
            // A double-buffered texture has two targets, and updates read one while drawing into
            // the other. Both are filled, so the first update reads initialised contents too.
            if (t->IsDoubleBuffered())
            {
                RenderTexture::SetActive(t, 0, face, depthSlice);
                InitCustomRenderTexture(*t, s);
            }
            any = true;
        }
    }
    if (any)
        RestoreTarget(previous);
}

bool CustomRenderTextureManager::UpdateCustomRenderTexture(CustomRenderTexture& texture, int slice)
{
    Material* material = texture.GetMaterial();
    if (material == nullptr)
        return false;
    RenderTexture& rt = texture;
    m_Device.SetViewport(RectInt(0, 0, rt.GetDataWidth(), rt.GetDataHeight()));
    SetShaderInputs(texture, *material, slice);
    const TextureDimension dim = rt.GetDimension();
    const bool self = texture.IsDoubleBuffered();
    // Binds the texture itself under the property matching its dimension and clears the other two,
    // so that nothing stays bound from an earlier texture sharing the material. When not
    // double-buffered all three are cleared, since the shader would otherwise read the target it
    // is drawing into.
    m_Backend.SetTexture(*material, m_Self2DID, self && dim == kTexDim2D ? &rt : nullptr);
    m_Backend.SetTexture(*material, m_Self3DID, self && dim == kTexDim3D ? &rt : nullptr);
    m_Backend.SetTexture(*material, m_SelfCubeID, self && dim == kTexDimCUBE ? &rt : nullptr);
    m_Device.SetDepthState(m_DepthState);

    const dynamic_array<CustomRenderTexture::UpdatePassData>& passes = texture.GetPassData();
    const dynamic_array<Vector4f>& centers = texture.GetZoneCenters();
    const dynamic_array<Vector4f>& sizes = texture.GetZoneSizesAndRotations();
    const dynamic_array<uint32_t>& ids = texture.GetZonePrimitiveIDs();
    // Offset of the current pass's first zone in the three arrays, which hold the zones of all
    // passes back to back. With passes of 2 and 3 zones, the second starts at 2.
    size_t h = 0;
    bool drew = false;
    for (size_t i = 0; i < passes.size(); ++i)
    {
        const CustomRenderTexture::UpdatePassData& record = passes[i];
        // The first pass never swaps here, because UpdateCustomRenderTextures has already swapped
        // once for the whole update.
        if (i > 0 && record.needsSwap)
            texture.Swap(*this);
        const int pass = record.pass == -1 ? texture.GetShaderPass() : record.pass;
        const int count = record.zoneCount;
        float idBits[CustomRenderTexture::kMaxZonesPerDraw];
        // Copies the bits of the integer IDs unconverted, as the backend only takes float arrays;
        // a numeric cast would give the shader different bits. The count of a pass must not exceed
        // kMaxZonesPerDraw, the size of idBits.
        std::memcpy(idBits, ids.data() + h, sizeof(float) * size_t(count));
        m_Backend.SetVectorArray(*material, m_CentersID, centers.data() + h, count);
        m_Backend.SetVectorArray(*material, m_SizesAndRotationsID, sizes.data() + h, count);
        m_Backend.SetFloatArray(*material, m_PrimitiveIDsID, idBits, count);
        if (m_Backend.SetPass(*material, pass))
        {
            // Six vertices, two triangles, for each zone and no vertex buffer: 3 zones draw 18
            // vertices. The shader has to place them using the arrays set above.
            m_Device.DrawNullGeometry(kPrimitiveTriangles, 6 * count, 1);
            drew = true;
        }
        // Advances even when the pass could not be set, so later passes still read their own
        // zones.
        h += size_t(count);
    }
    return drew;
}

void CustomRenderTextureManager::UpdateCustomRenderTextures(std::vector<CustomRenderTexture*>& list, bool sort)
{
    // Replaces the caller's list, which is how the sorted order of the every-frame list lasts into
    // later frames.
    if (sort)
        list = SortByDependencies(list);
    RenderTexture* previous = RenderTexture::GetActive(0);
    bool any = false;
    for (CustomRenderTexture* t : list)
    {
        // The period holds back realtime textures only; requested ones are drawn at once. With a
        // period of 0.5, an accumulated 0.3 waits and 0.5 draws.
        if (t->GetUpdateMode() == CustomRenderTexture::kUpdateRealtime && t->GetUpdatePeriod() > t->GetAccumulatedTime())
            continue;
        // Restarts from zero instead of subtracting the period, so time beyond it is not carried
        // over: 0.6 against a period of 0.5 leaves 0, not 0.1.
        t->SetAccumulatedTime(0.0f);
        t->Swap(*this);
        const RenderTexture& rt = *t;
        const TextureDimension dim = rt.GetDimension();
        std::vector<std::pair<int, int> > slices;  // (face, depth slice)
        if (dim == kTexDimCUBE)
        {
            for (int f = 0; f < 6; ++f)
                if (t->GetCubemapFaceMask() & (1u << f))
                    slices.emplace_back(f, 0);
        }
        else if (dim == kTexDim3D)
        {
            // No deeper than the device's largest texture (see the initialisation).
            const int depth = std::min(rt.GetRenderTextureDesc().volumeDepth, GetGraphicsCaps().maxTextureSize);
            int lo = 0, hi = depth;
            const std::vector<CustomRenderTexture::UpdateZoneInfo>& zones = t->GetUpdateZones();
            if (!zones.empty())
            {
                // Pixel zones are already in slices; normalised ones are scaled by the depth. In a
                // volume 16 deep, a zone with centre 0.5 and size 0.5 starts at (0.5 - 0.25) * 16
                // = 4 and ends at 4 + 8 = 12, so slices 4 to 11 are drawn.
                const float scale = t->GetZoneSpace() == CustomRenderTexture::kZoneSpacePixel ? 1.0f : float(depth);
                // In doubles, clamped before they become slices: a zone read
                // from a file may lie beyond any int, or be no number (such
                // a bound is passed over by the min and max).
                double zoneLo = HUGE_VAL, zoneHi = -HUGE_VAL;
                for (const CustomRenderTexture::UpdateZoneInfo& z : zones)
                {
                    const double start = std::trunc(double((z.center[2] - z.size[2] * 0.5f) * scale));
                    const double end = start + std::trunc(double(z.size[2] * scale));
                    // The running value must stay the first argument: std::min and std::max return
                    // the first when the comparison with a NaN fails. The result is one range
                    // spanning all zones, so slices in a gap between two zones are drawn as well.
                    zoneLo = std::min(zoneLo, start);
                    zoneHi = std::max(zoneHi, end);
                }
                // Keeps the upper bound from falling below 0, as std::clamp requires ordered
                // bounds. If no zone gave a usable number, lo becomes the depth and hi becomes 0,
                // and no slice is drawn.
                const double deepest = double(std::max(depth, 0));
                lo = int(std::clamp(zoneLo, 0.0, deepest));
                hi = int(std::clamp(zoneHi, 0.0, deepest));
            }
            for (int s = lo; s < hi; ++s)
                slices.emplace_back(-1, s);
        }
        else
            slices.emplace_back(-1, 0);
        for (const std::pair<int, int>& s : slices)
        {
            RenderTexture::SetActive(t->GetRenderTexture(), 0, s.first, s.second);
            // The compound assignment does not short-circuit, so each slice is drawn even after
            // any has become true.
            any |= UpdateCustomRenderTexture(*t, dim == kTexDimCUBE ? s.first : s.second);
        }
        // Counts once per update, however many faces or slices it covered.
        t->IncrementUpdateCount();
    }
    if (any)
        RestoreTarget(previous);
}
