/*
 * Pools temporary render textures and graphics buffers so that repeated requests reuse them. Free
 * entries sit in a hash map from a key to a circular ring, whose head is the entry filed last and
 * the first to be reused. A texture keeps its entry while it is in use, on a separate taken list,
 * whereas a buffer has an entry only while it is free. Releasing stamps the entry with the pool's
 * frame counter, and GarbageCollect advances that counter and destroys what has been free too
 * long. The single manager must be created by InitRenderBufferManager before
 * GetRenderBufferManager is called.
 */
#include "Runtime/Graphics/RenderBufferManager.h"

#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <xxhash.h>

#include <cstdio>

namespace
{
    constexpr uint32_t kKeySeed = 0x8F37154Bu;
    constexpr int kTextureEntriesPerBlock = 1536;
    constexpr int kBufferEntriesPerBlock = 2048;

    RenderBufferManager* s_Manager = nullptr;

    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64.
    // Zero would pass that test, hence the check for a positive value.
    bool IsPOT(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

    bool IsExpired(int currentFrame, int releaseFrame, int frames)
    {
        // With frames 2, an entry released at 10 is kept at 12 (age 2) and expires at 13. A
        // release frame ahead of the current one gives a negative age and counts as expired.
        const int age = currentFrame - releaseFrame;
        return age < 0 || age > frames;
    }

    // Visits every entry of a free ring (never empty), head first.
    template<class Entry, class Visit>
    void ForEachInRing(Entry* head, Visit&& visit)
    {
        Entry* e = head;
        do
        {
            // The successor is read before the visit, so the visitor may change the links of the
            // entry it is given.
            Entry* next = e->next;
            visit(e);
            e = next;
        } while (e != head);
    }
}

// ---- the manager ------------------------------------------------------------------------------

void RenderBufferManager::InitRenderBufferManager()
{
    if (s_Manager == nullptr)
        s_Manager = ZELTO_NEW(RenderBufferManager, kMemRenderer)();
}

void RenderBufferManager::CleanupRenderBufferManager()
{
    if (s_Manager == nullptr)
        return;
    s_Manager->Cleanup();
    RenderBufferManager* manager = s_Manager;
    // Once the pointer is null, a pooled texture that is destroyed later only has its entry
    // pointer cleared and does not reach into the deleted manager.
    s_Manager = nullptr;
    ZELTO_DELETE(manager, kMemRenderer);
}

// Each call advances both pools' frame counters by one, so `frames` counts calls of this method.
// It should run once per frame for the ages to be frames.
void RenderBufferManager::GarbageCollect(int frames)
{
    m_Textures.GarbageCollect(frames);
    m_Buffers.GarbageCollect(frames);
}

void RenderBufferManager::Cleanup()
{
    m_Textures.Cleanup();
    m_Buffers.Cleanup();
}

int RenderBufferManager::GetActiveVRUsage()
{
    return s_Manager != nullptr ? s_Manager->m_Textures.GetActiveVRUsage() : 0;
}

void RenderBufferManager::OnPooledTextureDestroyed(RenderTexture* texture)
{
    if (s_Manager != nullptr)
        s_Manager->m_Textures.OnTextureDestroyed(texture);
    else
        texture->SetPoolEntry(nullptr);
}

// Dereferences the manager without a test. Callers that may run before it is created or after it
// is cleaned up need GetRenderBufferManagerPtr instead.
RenderBufferManager::Textures& GetRenderBufferManager()
{
    return s_Manager->GetTextures();
}

RenderBufferManager* GetRenderBufferManagerPtr()
{
    return s_Manager;
}

// ---- textures --------------------------------------------------------------------------------------

RenderBufferManager::Textures::Textures()
    : m_FreeMap(kMemTexture),
      m_EntryPool(kMemTexture, true, "RenderBufferManager::Textures::TextureEntry", sizeof(Entry), kTextureEntriesPerBlock * int(sizeof(Entry)), alignof(Entry))
{
    // The taken list is circular around this sentinel, which points to itself when the list is
    // empty. Linking and unlinking therefore need no null tests.
    m_Taken.prev = m_Taken.next = &m_Taken;
    m_Taken.frame = kTakenFrame;
    m_Taken.instanceID = 0;
}

RenderBufferManager::Textures::~Textures()
{
    Cleanup();
}

size_t RenderBufferManager::Textures::KeyHasher::operator()(const RenderTextureDesc& desc) const
{
    // The raw bytes are hashed, so everything inside the descriptor counts, padding included if it
    // has any. Equal keys must agree in all of it to be found.
    return XXH32(&desc, sizeof(RenderTextureDesc), kKeySeed);
}

// The script flag is left out of the key so that script and engine requests can share textures.
// GetTempBuffer sets it again on the texture it hands out.
RenderTextureDesc RenderBufferManager::Textures::KeyOf(const RenderTextureDesc& desc)
{
    RenderTextureDesc key = desc;
    key.flags &= ~kRTFlagCreatedFromScript;
    return key;
}

// Works for the taken list and for free rings alike, and leaves the entry linked to itself. It
// knows nothing of the map, so whoever removes a ring's head must first move or erase the map's
// pointer to it.
void RenderBufferManager::Textures::Unlink(Entry* entry)
{
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    entry->prev = entry->next = entry;
}

void RenderBufferManager::Textures::LinkTaken(Entry* entry)
{
    // This stamp is what tells a taken entry from a free one in ReleaseTempBuffer and
    // OnTextureDestroyed.
    entry->frame = kTakenFrame;
    entry->prev = &m_Taken;
    entry->next = m_Taken.next;
    m_Taken.next->prev = entry;
    m_Taken.next = entry;
}

// Files the entry as the new head of its ring. The entry must already be out of any other list,
// because its links are overwritten, and the frame stamp is left to the caller.
void RenderBufferManager::Textures::InsertFree(const RenderTextureDesc& key, Entry* entry)
{
    FreeMap::iterator it = m_FreeMap.find(key);
    if (it == m_FreeMap.end())
    {
        entry->prev = entry->next = entry;
        m_FreeMap.insert(key, entry);
        return;
    }
    Entry* head = it->second;
    // The new entry goes between the tail and the old head. Adding C to a ring A, B gives C, A, B,
    // with B still linking round to the head.
    entry->next = head;
    entry->prev = head->prev;
    head->prev->next = entry;
    head->prev = entry;
    it->second = entry;
}

// Removes the most recently filed entry for the key, or returns null when there is none. The entry
// comes back linked to itself and still carrying its release frame; the caller must link it again
// or free it.
RenderBufferManager::Textures::Entry* RenderBufferManager::Textures::TakeHead(const RenderTextureDesc& key)
{
    FreeMap::iterator it = m_FreeMap.find(key);
    if (it == m_FreeMap.end())
        return nullptr;
    Entry* head = it->second;
    // The map is updated while head->next is still valid, since Unlink resets it. A ring is never
    // left empty: its last entry takes the key with it.
    if (head->next == head)
        m_FreeMap.erase(key);
    else
        it->second = head->next;
    Unlink(head);
    return head;
}

// Takes one given entry out of whichever ring holds it. `hint` is only the likely key, and an
// entry found in no ring is left untouched.
void RenderBufferManager::Textures::RemoveFree(Entry* entry, const RenderTextureDesc& hint)
{
    // The ring is normally the one of the texture's descriptor; a texture
    // whose descriptor changed while free is found by a full walk.
    FreeMap::iterator found = m_FreeMap.end();
    FreeMap::iterator it = m_FreeMap.find(hint);
    auto holds = [entry](Entry* head) {
        Entry* e = head;
        do
        {
            if (e == entry)
                return true;
            e = e->next;
        } while (e != head);
        return false;
    };
    if (it != m_FreeMap.end() && holds(it->second))
        found = it;
    else
    {
        for (it = m_FreeMap.begin(); it != m_FreeMap.end(); ++it)
            if (holds(it->second))
            {
                found = it;
                break;
            }
    }
    if (found == m_FreeMap.end())
        return;
    if (found->second == entry)
    {
        if (entry->next == entry)
        {
            // The key is copied because the original lives in the element that erase removes.
            const RenderTextureDesc key = found->first;
            m_FreeMap.erase(key);
        }
        else
            found->second = entry->next;
    }
    Unlink(entry);
}

void RenderBufferManager::Textures::FreeEntry(Entry* entry)
{
    m_EntryPool.Deallocate(entry);
}

// Destroys the entry's texture along with the entry, which must already be unlinked. The texture
// is looked up by instance ID, so one that no longer exists gives null and just the entry is
// freed.
void RenderBufferManager::Textures::DestroyEntry(Entry* entry)
{
    RenderTexture* texture = dynamic_cast<RenderTexture*>(Object::IDToPointer(entry->instanceID));
    FreeEntry(entry);
    if (texture == nullptr)
        return;
    // Detached first, so its destruction does not come back to the pool.
    texture->SetPoolEntry(nullptr);
    DestroySingleObject(texture);
}

// Called when a texture dies outside the pool's own control. Its entry is removed from the taken
// list or its free ring, so that no later request or collection meets it.
void RenderBufferManager::Textures::OnTextureDestroyed(RenderTexture* texture)
{
    Entry* entry = texture->GetPoolEntry();
    texture->SetPoolEntry(nullptr);
    if (entry == nullptr)
        return;
    if (entry->frame == kTakenFrame)
        Unlink(entry);
    else
        RemoveFree(entry, KeyOf(texture->GetRenderTextureDesc()));
    FreeEntry(entry);
}

size_t RenderBufferManager::Textures::GetTakenCount() const
{
    size_t count = 0;
    for (const Entry* e = m_Taken.next; e != &m_Taken; e = e->next)
        ++count;
    return count;
}

size_t RenderBufferManager::Textures::GetFreeCount() const
{
    size_t count = 0;
    for (FreeMap::const_iterator it = m_FreeMap.begin(); it != m_FreeMap.end(); ++it)
    {
        ForEachInRing(static_cast<const Entry*>(it->second), [&count](const Entry*) { ++count; });
    }
    return count;
}

RenderTexture* RenderBufferManager::Textures::GetTempBuffer(int width, int height, DepthBufferFormat depthFormat, GraphicsFormat colorFormat,
                                                            GraphicsFormat stencilFormat, Flags flags, VRTextureUsage vrUsage, int antiAliasing,
                                                            RenderTextureMemoryless memoryless)
{
    return GetTempBuffer(width, height, 1, depthFormat, colorFormat, stencilFormat, flags, vrUsage, antiAliasing, memoryless);
}

RenderTexture* RenderBufferManager::Textures::GetTempBuffer(int width, int height, int volumeDepth, DepthBufferFormat depthFormat, GraphicsFormat colorFormat,
                                                            GraphicsFormat stencilFormat, Flags flags, VRTextureUsage vrUsage, int antiAliasing,
                                                            RenderTextureMemoryless memoryless)
{
    RenderTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.antiAliasing = antiAliasing;
    desc.volumeDepth = volumeDepth;
    desc.mipCount = -1;
    desc.colorFormat = colorFormat;
    desc.stencilFormat = stencilFormat;
    desc.depthFormat = depthFormat;
    // The cubemap flag wins if the array flag is set as well.
    desc.dimension = (flags & kTempFlagCubemap) ? kTexDimCUBE : (flags & kTempFlag2DArray) ? kTexDim2DArray : kTexDim2D;
    desc.shadowSamplingMode = kShadowSamplingNone;
    desc.vrUsage = vrUsage;
    desc.memoryless = memoryless;
    // Mip generation is on by default and is removed by its own flag below, unlike the other
    // options, which are added on request.
    uint32_t rtFlags = kRTFlagAllowVerticalFlip | kRTFlagGenerateMips;
    if (IsSRGBFormat(colorFormat))
        rtFlags |= kRTFlagSRGB;
    if (flags & kTempFlagCreatedFromScript)
        rtFlags |= kRTFlagCreatedFromScript;
    if (flags & kTempFlagNoFastMemory)
        rtFlags |= kRTFlagNoFastMemory;
    if (flags & kTempFlagRandomWrite)
        rtFlags |= kRTFlagRandomWrite;
    if (flags & kTempFlagDynamicScale)
        rtFlags |= kRTFlagDynamicScale;
    if (flags & kTempFlagBindMS)
        rtFlags |= kRTFlagBindMS;
    if (flags & kTempFlagMipMap)
        rtFlags |= kRTFlagMipMap;
    if (flags & kTempFlagNoAutoMips)
        rtFlags &= ~kRTFlagGenerateMips;
    desc.flags = rtFlags;
    return GetTempBuffer(desc);
}

// Brings the request into its final form, looks for a free texture with exactly that key, and
// creates one if there is none. Either way the texture ends up on the taken list and belongs to
// the caller until ReleaseTempBuffer. Null means the request could not be met.
RenderTexture* RenderBufferManager::Textures::GetTempBuffer(RenderTextureDesc desc)
{
    const uint32_t requestedFlags = desc.flags;
    const bool fromScript = (requestedFlags & kRTFlagCreatedFromScript) != 0;
    // The sRGB flag is derived from the colour format whatever the caller passed, so two requests
    // for one format cannot end up in different rings because of it.
    desc.flags = IsSRGBFormat(desc.colorFormat) ? (desc.flags | kRTFlagSRGB) : (desc.flags & ~kRTFlagSRGB);

    if (desc.width < 1 || desc.height < 1)
    {
        if (desc.dimension == kTexDimCUBE)
            return nullptr;
        const RenderTargetEnvironment& env = GetRenderTargetEnvironment();
        RectInt viewport;
        if (env.getCurrentCameraPixelViewport == nullptr || !env.getCurrentCameraPixelViewport(viewport))
            return nullptr;
        // A negative size divides the viewport: -2 on a width of 1920 gives 960, and 0 gives the
        // full 1920.
        desc.width = desc.width < 0 ? viewport.width / -desc.width : viewport.width;
        desc.height = desc.height < 0 ? viewport.height / -desc.height : viewport.height;
    }
    // A divisor larger than the viewport gives 0 in integer division, which is raised to 1 here.
    desc.width = desc.width < 1 ? 1 : desc.width;
    desc.height = desc.height < 1 ? 1 : desc.height;
    // Cube faces must be square with a power of two size: 256 by 256 passes, 256 by 128 and 300 by
    // 300 do not.
    if (desc.dimension == kTexDimCUBE && (desc.width != desc.height || !IsPOT(desc.width)))
        return nullptr;
    if (desc.antiAliasing < 1)
        return nullptr;

    RenderTexture::FixInvalidDescOptions(desc);
    bool adjusted = false;
    if (GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr)
        adjusted = RenderTexture::AdjustDescForGraphicsCaps(desc, *device, GetGraphicsCaps(), nullptr);
    // The key is formed after all adjustments, because release files a texture under the
    // descriptor it really has. A key made from the raw request could miss it.
    const RenderTextureDesc key = KeyOf(desc);

    RenderTexture* texture = nullptr;
    // Each pass takes one entry out of this key's ring, and a rejected one is freed or filed under
    // another key, so the loop ends with a match or an empty ring.
    while (texture == nullptr)
    {
        Entry* entry = TakeHead(key);
        if (entry == nullptr)
            break;
        RenderTexture* candidate = dynamic_cast<RenderTexture*>(Object::IDToPointer(entry->instanceID));
        // The entry names the texture by ID and the texture points back at the entry. Both links
        // must agree before the texture is reused.
        if (candidate == nullptr || candidate->GetPoolEntry() != entry)
        {
            // Its texture died without telling the pool: drop the entry,
            // never hand out a dead texture.
            FreeEntry(entry);
            continue;
        }
        if (KeyOf(candidate->GetRenderTextureDesc()) != key)
        {
            // Its descriptor changed while it was free: file it where it
            // now belongs.
            const int32_t frame = entry->frame;
            InsertFree(KeyOf(candidate->GetRenderTextureDesc()), entry);
            entry->frame = frame;
            continue;
        }
        LinkTaken(entry);
        texture = candidate;
        // The previous user may have changed the sampling settings, so they are reset and clamped
        // before the texture is handed out again.
        TextureSettings& settings = texture->GetSettingsForEdit();
        settings.Reset();
        settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = kTexWrapClamp;
        settings.m_Aniso = 0;
        texture->ApplySettings();
        texture->SetCreatedFromScript(fromScript);
        if (fromScript)
            texture->DiscardContents(true, true);
        texture->CorrectVerticalTexelSize(true);
    }

    if (texture == nullptr)
    {
        // The counter serves only to give each new texture a distinct number in its name.
        ++m_NameCounter;
        texture = Object::Produce<RenderTexture>(0, kMemBaseObject);
        if (texture == nullptr)
            return nullptr;
        texture->Reset();
        texture->SetHideFlags(Object::HideFlags(0x7D));
        char name[64];
        std::snprintf(name, sizeof(name), "TempBuffer %d %ix%i", m_NameCounter, key.width, key.height);
        texture->SetName(name);
        // The texture gets the adjusted descriptor, with the script flag put back because KeyOf
        // removed it.
        RenderTextureDesc textureDesc = key;
        if (fromScript)
            textureDesc.flags |= kRTFlagCreatedFromScript;
        texture->SetRenderTextureDesc(textureDesc);
        texture->AwakeFromLoad(AwakeFromLoadMode(4));
        // Create is called here only for an engine request where AdjustDescForGraphicsCaps
        // returned true.
        if (!fromScript && adjusted)
            texture->Create(RenderTexture::kCreateFlagSkipAdjust);
        Entry* entry = static_cast<Entry*>(m_EntryPool.Allocate());
        // The instance ID ties the entry to the texture, and SetPoolEntry below closes the link in
        // the other direction. Release depends on that pointer to recognise a pooled texture.
        entry->instanceID = texture->GetInstanceID();
        LinkTaken(entry);
        texture->SetPoolEntry(entry);
    }

    // Done for reused and new textures alike, since ReleaseTempBuffer switches them out again.
    if ((key.flags & kRTFlagNoFastMemory) == 0)
        texture->SwitchIntoFastMemory(RenderTexture::kSurfaceTypeColor | RenderTexture::kSurfaceTypeResolved | RenderTexture::kSurfaceTypeDepth,
                                      kSurfaceUsageDefault, FastMemoryFlags(1), false, 1.0f);
    return texture;
}

// Moves a texture from the taken list to the free ring of its current descriptor. The texture
// stays alive and keeps its entry, so the caller must drop its pointer: the next matching request
// may receive it. Null is ignored.
void RenderBufferManager::Textures::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    Entry* entry = texture->GetPoolEntry();
    if (entry == nullptr)
    {
        DebugStringToFile("Attempting to release a non-temporary RenderTexture as a temporary texture.", __FILE__, __LINE__, -1, kError,
                          texture->GetInstanceID());
        return;
    }
    if (entry->frame != kTakenFrame)
    {
        // Already free: filing it again could hand it to the next request
        // while the stale releaser still renders into it.
        DebugStringToFile("Attempting to release a temporary RenderTexture that has already been released.", __FILE__, __LINE__, -1, kError,
                          texture->GetInstanceID());
        return;
    }
    // Unlinking comes first because InsertFree overwrites the links the taken list relies on. The
    // stamp then replaces kTakenFrame, which marks the entry as free and starts its age.
    Unlink(entry);
    InsertFree(KeyOf(texture->GetRenderTextureDesc()), entry);
    entry->frame = m_CurrentFrame;
    texture->SwitchOutOfFastMemory(false);
}

// Works in two stages: expired entries and emptied keys are gathered first, and the map and rings
// are changed only after the walk, which would otherwise lose its place.
void RenderBufferManager::Textures::GarbageCollect(int frames)
{
    ++m_CurrentFrame;
    dynamic_array<RenderTextureDesc> emptied(kMemTempAlloc);
    dynamic_array<Entry*> doomed(kMemTempAlloc);
    for (FreeMap::iterator it = m_FreeMap.begin(); it != m_FreeMap.end(); ++it)
    {
        Entry* head = it->second;
        // Only the head's age is tested here. With frames 2 at frame 10, a head released at 9
        // keeps the whole ring, even a tail released at 5.
        if (!IsExpired(m_CurrentFrame, head->frame, frames))
            continue;
        // The head carries the newest release, so the ring goes whole; walk
        // from the oldest backwards all the same.
        doomed.push_back(head);
        // GetTempBuffer can file an entry with an older stamp at the head, so newer ones may sit
        // behind it. The newest of those that have not expired becomes the head.
        Entry* survivor = nullptr;
        for (Entry* e = head->prev; e != head; e = e->prev)
        {
            if (IsExpired(m_CurrentFrame, e->frame, frames))
                doomed.push_back(e);
            else if (survivor == nullptr || e->frame > survivor->frame)
                survivor = e;
        }
        if (survivor == nullptr)
            emptied.push_back(it->first);
        else
            it->second = survivor;
    }
    // The map lets go of the doomed entries before any is freed, so it holds no pointer to
    // released pool memory. Rings with a survivor had their head replaced above.
    for (const RenderTextureDesc& key : emptied)
        m_FreeMap.erase(key);
    for (Entry* entry : doomed)
    {
        // Needed for rings that live on: the survivors' links must close over the gap.
        Unlink(entry);
        DestroyEntry(entry);
    }
}

// Destroys every texture of the pool, including those still taken, so pointers handed out earlier
// must not be used afterwards. The pool itself is empty and usable again, and a second call finds
// nothing to do.
void RenderBufferManager::Textures::Cleanup()
{
    dynamic_array<Entry*> entries(kMemTempAlloc);
    for (FreeMap::iterator it = m_FreeMap.begin(); it != m_FreeMap.end(); ++it)
    {
        ForEachInRing(it->second, [&entries](Entry* e) { entries.push_back(e); });
    }
    m_FreeMap.clear();
    for (Entry* e = m_Taken.next; e != &m_Taken; e = e->next)
        entries.push_back(e);
    // The taken list is emptied before the first destruction, so nothing reachable from the pool
    // refers to an entry being freed.
    m_Taken.prev = m_Taken.next = &m_Taken;
    for (Entry* entry : entries)
    {
        entry->prev = entry->next = entry;
        DestroyEntry(entry);
    }
}

// ---- buffers -------------------------------------------------------------------------------------

RenderBufferManager::Buffers::Buffers()
    : m_FreeMap(kMemGfxDevice),
      m_EntryPool(kMemGfxDevice, true, "RenderBufferManager::Buffers::BufferEntry", sizeof(Entry), kBufferEntriesPerBlock * int(sizeof(Entry)), alignof(Entry))
{
}

RenderBufferManager::Buffers::~Buffers()
{
    Cleanup();
}

size_t RenderBufferManager::Buffers::KeyHasher::operator()(const Key& key) const
{
    return XXH32(&key, sizeof(Key), kKeySeed);
}

size_t RenderBufferManager::Buffers::GetFreeCount() const
{
    size_t count = 0;
    for (FreeMap::const_iterator it = m_FreeMap.begin(); it != m_FreeMap.end(); ++it)
    {
        ForEachInRing(static_cast<const Entry*>(it->second), [&count](const Entry*) { ++count; });
    }
    return count;
}

// Reuses a free buffer only when size, target and stride all match; a larger one is not
// considered. The caller holds the buffer without any entry in the pool and gives it back with
// ReleaseTempBuffer.
GfxBuffer* RenderBufferManager::Buffers::GetTempBuffer(uint64_t size, GfxBufferTarget target, uint32_t stride)
{
    const Key key = {size, uint32_t(target), stride};
    FreeMap::iterator it = m_FreeMap.find(key);
    if (it != m_FreeMap.end())
    {
        Entry* head = it->second;
        // A ring of one goes together with its key; otherwise the second entry becomes the head
        // and the links close around the first.
        if (head->next == head)
            m_FreeMap.erase(key);
        else
        {
            it->second = head->next;
            head->prev->next = head->next;
            head->next->prev = head->prev;
        }
        // The buffer pointer is read before its entry goes back to the entry pool.
        GfxBuffer* buffer = head->buffer;
        m_EntryPool.Deallocate(head);
        return buffer;
    }
    // A free buffer can be handed out without this test, but creating a new one needs a device.
    if (!IsGfxDevice())
        return nullptr;
    GfxDevice& device = *GetGfxDevice();
    GfxBufferDesc desc;
    desc.size = size;
    desc.stride = stride;
    desc.target = target;
    const bool compute = (uint32_t(target) & kGfxBufferTargetComputeKinds) != 0;
    desc.mode = compute ? GfxBufferMode(0) : GfxBufferMode(1);
    // Compute kinds get an ID of their own, which DeleteEntry frees again with the buffer.
    if (compute)
        desc.computeBufferID = GetRealGfxDevice()->CreateComputeBufferID();
    GfxBuffer* buffer = device.AllocateBufferInternal(desc);
    if (buffer != nullptr)
        device.InitializeBufferInternal(buffer, nullptr, GfxUpdateBufferFlags(0));
    return buffer;
}

void RenderBufferManager::Buffers::ReleaseTempBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // The key comes from the buffer itself, so it must report the size, target and stride it was
    // requested with to be found again.
    const Key key = {buffer->GetBufferSize(), uint32_t(buffer->GetTarget()), buffer->GetStride()};
    Entry* entry = static_cast<Entry*>(m_EntryPool.Allocate());
    entry->buffer = buffer;
    entry->frame = m_CurrentFrame;
    FreeMap::iterator it = m_FreeMap.find(key);
    if (it == m_FreeMap.end())
    {
        entry->prev = entry->next = entry;
        m_FreeMap.insert(key, entry);
        return;
    }
    // A buffer already free is not filed twice.
    Entry* head = it->second;
    Entry* e = head;
    // A buffer has no pointer to an entry, so a repeated release is detected by comparing pointers
    // around the ring. The cost grows with the number of free buffers of this key.
    do
    {
        if (e->buffer == buffer)
        {
            // The entry was allocated before the check, so it has to be given back on this path.
            m_EntryPool.Deallocate(entry);
            ErrorString("Attempting to release a temporary buffer that has already been released.");
            return;
        }
        e = e->next;
    } while (e != head);
    entry->next = head;
    entry->prev = head->prev;
    head->prev->next = entry;
    head->prev = entry;
    it->second = entry;
}

// Frees the entry and then its buffer. The entry must already be out of the map or about to be
// forgotten with its whole ring, as no links are repaired here.
void RenderBufferManager::Buffers::DeleteEntry(Entry* entry)
{
    GfxBuffer* buffer = entry->buffer;
    m_EntryPool.Deallocate(entry);
    if (buffer == nullptr || !IsGfxDevice())
        return;
    // The ID is read while the buffer still exists and freed after it is deleted; 0 means it has
    // none.
    const ComputeBufferID id = buffer->GetComputeBufferID();
    GetGfxDevice()->DeleteBuffer(buffer);
    if (id != 0)
        GetRealGfxDevice()->FreeComputeBufferID(id);
}

// Drops whole rings. ReleaseTempBuffer stamps each entry with the current frame and puts it at the
// head, so once the head has expired, the older entries behind it have too.
void RenderBufferManager::Buffers::GarbageCollect(int frames)
{
    ++m_CurrentFrame;
    dynamic_array<Key> emptied(kMemTempAlloc);
    dynamic_array<Entry*> doomed(kMemTempAlloc);
    for (FreeMap::iterator it = m_FreeMap.begin(); it != m_FreeMap.end(); ++it)
    {
        Entry* head = it->second;
        if (!IsExpired(m_CurrentFrame, head->frame, frames))
            continue;
        ForEachInRing(head, [&doomed](Entry* e) { doomed.push_back(e); });
        emptied.push_back(it->first);
    }
    // Keys are erased after the walk, so the iterator stays valid, and before the entries are
    // freed, so the map does not point at them.
    for (const Key& key : emptied)
        m_FreeMap.erase(key);
    for (Entry* entry : doomed)
        DeleteEntry(entry);
}

// Deletes the free buffers only. Those still in use have no entry here and stay with their
// holders.
void RenderBufferManager::Buffers::Cleanup()
{
    dynamic_array<Entry*> doomed(kMemTempAlloc);
    for (FreeMap::iterator it = m_FreeMap.begin(); it != m_FreeMap.end(); ++it)
    {
        ForEachInRing(it->second, [&doomed](Entry* e) { doomed.push_back(e); });
    }
    m_FreeMap.clear();
    for (Entry* entry : doomed)
        DeleteEntry(entry);
}
