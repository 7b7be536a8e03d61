#pragma once
// JobMaterialBatch: the material slots of a run of renderers, looked up on a
// render-node preparation job under one take of the object-creation lock
// instead of one take per renderer (the lock is process-wide, and every job
// preparing nodes would otherwise queue on it for each node).
//
// Use: Add (or AddEmpty) one entry per node of the run, Resolve once, then
// per entry CanFlatten and Flatten, which give what
// BaseRenderer::CanFlattenSharedMaterialData<true> and
// FlattenSharedMaterialData<true> give for the entry's renderer.
//
// Ownership: the batch holds pointers to the renderers and to the looked-up
// objects, no references. The renderers and their materials must stay as
// they are from Add to the last Flatten, which the extraction guarantees
// (the main thread changes and destroys neither while its jobs run); a
// loading thread may still insert objects into the registry meanwhile,
// which is why Resolve holds the lock.
//
// Threads: one batch belongs to one thread (it lives on the job's stack).
// Nothing throws.
#include <cstdint>

class BaseRenderer;
class Object;
class PerThreadPageAllocator;
struct RenderNode;

class JobMaterialBatch
{
public:
    enum
    {
        kMaxEntries = 64,
        kMaxSlots = 256,
    };

    JobMaterialBatch() = default;
    JobMaterialBatch(const JobMaterialBatch&) = delete;
    JobMaterialBatch& operator=(const JobMaterialBatch&) = delete;

    // Forgets every entry.
    void Clear();
    int GetCount() const { return m_Count; }
    bool IsFull() const { return m_Count == kMaxEntries; }

    // An entry for a node the caller will not flatten (it flattens nothing).
    // False when the batch is full.
    bool AddEmpty();
    // An entry for `renderer`; its slots' instance IDs are read now (without
    // the lock). False, nothing added, when the batch is full or the slots do
    // not fit beside those already added. A renderer with more slots than
    // the batch holds is added without its slots: its entry is decided and
    // flattened by the per-renderer job variants.
    bool Add(const BaseRenderer& renderer);
    // Looks every added slot up under one take of the object-creation lock
    // (none when no entry has slots). Call once, after the last Add.
    void Resolve();

    // After Resolve, for entry `entry` (in the order added).
    bool CanFlatten(int entry) const;
    void Flatten(int entry, PerThreadPageAllocator& allocator, RenderNode& node) const;

private:
    struct Entry
    {
        const BaseRenderer* renderer;  // null: an empty entry
        uint16_t firstSlot;
        uint16_t slotCount;
        bool ownSlots;  // false: the per-renderer path
    };

    Entry m_Entries[kMaxEntries];
    int32_t m_IDs[kMaxSlots];
    Object* m_Objects[kMaxSlots];
    int m_Count = 0;
    int m_SlotCount = 0;
};
