/*
 * Hands out integer resource ids and keeps the two-level table that turns an id into a
 * pointer-sized value. The generator works on zero-based handles, adds its base on the way out,
 * subtracts it on the way back, and consults a bit set before it accepts a free. The map splits an
 * id into a page and a slot: a write creates a missing page under the page lock, a read of one
 * gives 0. Generator and map share no state, so freeing an id leaves any map entry stored under it
 * untouched.
 */
#include "Runtime/GfxDevice/GfxResourceIDMap.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"

#include <new>

// ---- generator ------------------------------------------------------------------------

GfxResourceIDGenerator::GfxResourceIDGenerator(uint32_t base, uint32_t reuseDelay)
    : m_Base(base)
    , m_LiveBits(nullptr)
    , m_LiveCount(0)
{
    m_Handles.SetReuseDelay(reuseDelay);
    // One bit per handle, set while the id is handed out: a free of an id not
    // handed out (never, or already freed) is refused instead of queueing the
    // same handle twice.
    static const bool kLiveWhenAllocated = true;
    // The manager is given the addresses of two members and of a static constant, so none of them
    // may move or die before m_Handles; the deleted copy operations keep the members in place.
    m_Handles.AttachBitSet(&m_LiveBits, &m_LiveCount, &kLiveWhenAllocated);
}

GfxResourceIDGenerator::~GfxResourceIDGenerator() = default;

// Callers hold m_Lock, because handing out an id can change both the bits and the capacity. Handle
// 70 is bit 6 of word 2.
bool GfxResourceIDGenerator::IsLive(uint32_t handle) const
{
    if (handle >= m_Handles.GetCapacity() || m_LiveBits == nullptr)
        return false;
    return (m_LiveBits[handle / 32] >> (handle % 32)) & 1u;
}

uint32_t GfxResourceIDGenerator::CreateID()
{
    SimpleLock::AutoLock lock(m_Lock);
    return m_Base + m_Handles.Allocate();
}

bool GfxResourceIDGenerator::FreeID(uint32_t id)
{
    // Zero is refused without a message; the refusals further down log one.
    if (id == 0)
        return false;
    SimpleLock::AutoLock lock(m_Lock);
    // The base test comes first because the subtraction is unsigned: with base 11, id 5 would wrap
    // to handle 4294967290. Test and free share one lock, so two threads freeing the same id
    // cannot both pass.
    if (id < m_Base || !IsLive(id - m_Base))
    {
        ErrorStringMsg("FreeID: resource id %u is not in use", id);
        return false;
    }
    m_Handles.Free(id - m_Base);
    return true;
}

void GfxResourceIDGenerator::ClearHandles()
{
    SimpleLock::AutoLock lock(m_Lock);
    m_Handles.ClearHandles();
}

// ---- map --------------------------------------------------------------------------------

namespace
{
    constexpr size_t kPageBytes = GfxResourceIDMap::kSlotsPerPage * sizeof(GfxResourceIDMap::Slot);
    // 1024 slots of 8 bytes; a build with 4-byte slots stops here.
    static_assert(kPageBytes == 8192, "a page is 1024 pointer-sized slots");
}

GfxResourceIDMap::GfxResourceIDMap(bool freePagesOnDestroy)
    : m_FreePagesOnDestroy(freePagesOnDestroy)
{
    // Relaxed is enough, as no other thread can know the map during construction.
    for (std::atomic<Slot*>& page : m_Pages)
        page.store(nullptr, std::memory_order_relaxed);
}

GfxResourceIDMap::~GfxResourceIDMap()
{
    if (m_FreePagesOnDestroy)
        FreePages();
}

bool GfxResourceIDMap::CheckRange(uint32_t id, const char* operation)
{
    // Id 1048575 passes and 1048576 does not, which keeps id >> kPageBits at 1023 or less; callers
    // index m_Pages without another check.
    if (id <= kMaxID)
        return true;
    ErrorStringMsg("Resource ID out of range in %s: %u (max is %u)", operation, id, static_cast<unsigned>(kMaxID));
    return false;
}

GfxResourceIDMap::Slot* GfxResourceIDMap::CreatePageIfNeeded(uint32_t pageIndex)
{
    if (pageIndex >= kPageCount)
        return nullptr;
    SimpleLock::AutoLock lock(m_PageLock);
    // Looked up again under the lock: another thread may have made the page since the caller found
    // it missing.
    Slot* page = m_Pages[pageIndex].load(std::memory_order_acquire);
    if (page != nullptr)
        return page;
    void* memory = ZELTO_MALLOC_ALIGNED(kMemGfxDevice, kPageBytes, 64);
    page = static_cast<Slot*>(memory);
    for (uint32_t i = 0; i < kSlotsPerPage; ++i)
        new (&page[i]) Slot(0);
    // Published only once zeroed: a reader that sees the page sees zeros or
    // values written after it.
    m_Pages[pageIndex].store(page, std::memory_order_release);
    return page;
}

void GfxResourceIDMap::SetResource(uint32_t id, intptr_t value)
{
    if (!CheckRange(id, "SetResource"))
        return;
    // The upper bits choose the page, the low ten the slot: id 5000 is page 4, slot 904.
    const uint32_t pageIndex = id >> kPageBits;
    Slot* page = m_Pages[pageIndex].load(std::memory_order_acquire);
    if (page == nullptr)
        page = CreatePageIfNeeded(pageIndex);
    // Release: a reader on another thread that loads the value sees the
    // native object it points to fully constructed.
    page[id & (kSlotsPerPage - 1)].store(value, std::memory_order_release);
}

intptr_t GfxResourceIDMap::GetResource(uint32_t id) const
{
    if (!CheckRange(id, "GetResource"))
        return 0;
    const Slot* page = m_Pages[id >> kPageBits].load(std::memory_order_acquire);
    if (page == nullptr)
        return 0;
    return page[id & (kSlotsPerPage - 1)].load(std::memory_order_acquire);
}

void GfxResourceIDMap::SwapResources(uint32_t a, uint32_t b)
{
    // Both ids are checked before anything is written, so one bad id leaves the other's value as
    // it was.
    if (!CheckRange(a, "SetResource") || !CheckRange(b, "SetResource"))
        return;
    const intptr_t valueA = GetResource(a);
    const intptr_t valueB = GetResource(b);
    // Between the two stores a reader can find valueB under both ids.
    SetResource(a, valueB);
    SetResource(b, valueA);
}

bool GfxResourceIDMap::HasPage(uint32_t pageIndex) const
{
    return pageIndex < kPageCount && m_Pages[pageIndex].load(std::memory_order_acquire) != nullptr;
}

size_t GfxResourceIDMap::GetPageCountInUse() const
{
    size_t count = 0;
    for (const std::atomic<Slot*>& page : m_Pages)
        if (page.load(std::memory_order_acquire) != nullptr)
            ++count;
    return count;
}

void GfxResourceIDMap::FreePages()
{
    SimpleLock::AutoLock lock(m_PageLock);
    for (std::atomic<Slot*>& pointer : m_Pages)
    {
        // The pointer is cleared before the memory goes back, and a later SetResource makes a
        // fresh page. Objects the slot values refer to are not released here.
        Slot* page = pointer.exchange(nullptr, std::memory_order_acq_rel);
        if (page != nullptr)
            ZELTO_FREE(kMemGfxDevice, page);
    }
}

// ---- the texture id generator ------------------------------------------------------------

namespace
{
    // Constructed on first use so that static initialisers of other units
    // may already create ids.
    GfxResourceIDGenerator& TextureIDGeneratorInstance()
    {
        // The first texture id is 11, so 1 to 10 are never handed out by this generator.
        static GfxResourceIDGenerator generator(11, 1024);
        return generator;
    }

    void CleanupTextureIDGenerator(void*)
    {
        TextureIDGeneratorInstance().ClearHandles();
    }

    RegisterRuntimeInitializeAndCleanup s_TextureIDGeneratorCleanup(nullptr, CleanupTextureIDGenerator);
}

GfxResourceIDGenerator& GetTextureIDGenerator()
{
    return TextureIDGeneratorInstance();
}
