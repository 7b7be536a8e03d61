/*
 * Gathers the material IDs of several renderers into one flat array, turns them into object
 * pointers in a single locked pass, then decides and flattens entry by entry. Each entry keeps the
 * range of slots it owns, so Resolve can ignore the borders between entries.
 */
#include "Runtime/Graphics/JobMaterialBatch.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Graphics/BaseRenderer.h"

void JobMaterialBatch::Clear()
{
    // Resetting the counts is enough: old array contents are overwritten as new entries and slots
    // are added.
    m_Count = 0;
    m_SlotCount = 0;
}

bool JobMaterialBatch::AddEmpty()
{
    if (IsFull())
        return false;
    m_Entries[m_Count++] = Entry{nullptr, 0, 0, true};
    return true;
}

bool JobMaterialBatch::Add(const BaseRenderer& renderer)
{
    if (IsFull())
        return false;
    const int count = renderer.GetMaterialCount();
    if (count > int(kMaxSlots))
    {
        m_Entries[m_Count++] = Entry{&renderer, 0, 0, false};
        return true;
    }
    const int slots = count > 0 ? count : 0;
    // With 250 slots taken, a renderer with 10 is turned down because 260 > 256, though a cleared
    // batch would take it.
    if (m_SlotCount + slots > int(kMaxSlots))
        return false;
    m_Entries[m_Count++] = Entry{&renderer, uint16_t(m_SlotCount), uint16_t(slots), true};
    for (int i = 0; i < slots; ++i)
        m_IDs[m_SlotCount + i] = renderer.GetMaterial(i).GetInstanceID();
    m_SlotCount += slots;
    return true;
}

void JobMaterialBatch::Resolve()
{
    if (m_SlotCount == 0)
        return;
    // Renderers of a run usually share their materials: a slot naming the
    // previous slot's ID takes its entry without a second look-up.
    int32_t previousID = 0;
    // Null matches the starting ID of 0, so a leading empty slot needs no look-up. Only the last
    // ID is remembered: 7, 7, 9, 7 costs three look-ups.
    Object* previous = nullptr;
    ObjectCreationLock lock;
    for (int i = 0; i < m_SlotCount; ++i)
    {
        const int32_t id = m_IDs[i];
        if (id != previousID)
        {
            previousID = id;
            previous = id != 0 ? Object::IDToPointer(id) : nullptr;
        }
        m_Objects[i] = previous;
    }
}

bool JobMaterialBatch::CanFlatten(int entry) const
{
    const Entry& e = m_Entries[entry];
    if (e.renderer == nullptr)
        return true;
    // No IDs were gathered for this entry, so its slot range says nothing about the renderer's
    // materials.
    if (!e.ownSlots)
        return BaseRenderer::CanFlattenSharedMaterialData<true>(*e.renderer);
    return BaseRenderer::CanFlattenLookedUpMaterialsFromJob(m_IDs + e.firstSlot, m_Objects + e.firstSlot, e.slotCount);
}

void JobMaterialBatch::Flatten(int entry, PerThreadPageAllocator& allocator, RenderNode& node) const
{
    const Entry& e = m_Entries[entry];
    if (e.renderer == nullptr)
        return;
    if (!e.ownSlots)
    {
        BaseRenderer::FlattenSharedMaterialData<true>(*e.renderer, allocator, node);
        return;
    }
    // A renderer without slots (count 0 or below) still records its count,
    // as the per-renderer variant does.
    if (e.slotCount == 0)
    {
        BaseRenderer::FlattenSharedMaterialData<true>(*e.renderer, allocator, node);
        return;
    }
    BaseRenderer::FlattenLookedUpMaterialsFromJob(m_Objects + e.firstSlot, e.slotCount, allocator, node);
}
