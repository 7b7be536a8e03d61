/*
 * Matches structural events to registered systems through two filters: the event flags a system
 * registered with, and a per-node bit mask stored in the transform record. A system's slot number
 * is its handle and also selects its bit in those masks. Node bits come from explicit
 * SetSystemInterested calls or from a table keyed by runtime type, which serves the permanent
 * systems. The three public dispatch calls differ only in which nodes they walk and share one
 * routine. CreateInstance has to run before Get, which dereferences the instance pointer
 * unchecked.
 */
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "Runtime/Transform/TransformPermanentInterests.h"

TransformHierarchyChangeDispatch* TransformHierarchyChangeDispatch::gTransformHierarchyChangeDispatch = nullptr;

TransformHierarchyChangeDispatch::TransformHierarchyChangeDispatch() : m_PermanentInterestsByType(kMemTransform)
{
}

void TransformHierarchyChangeDispatch::CreateInstance()
{
    if (gTransformHierarchyChangeDispatch == nullptr)
        gTransformHierarchyChangeDispatch = ZELTO_NEW(TransformHierarchyChangeDispatch, kMemTransform)();
}

void TransformHierarchyChangeDispatch::DestroyInstance()
{
    ZELTO_DELETE(gTransformHierarchyChangeDispatch, kMemTransform);
    // Cleared so that a later CreateInstance builds a new instance instead of keeping the dead
    // pointer.
    gTransformHierarchyChangeDispatch = nullptr;
}

TransformHierarchyChangeSystemHandle TransformHierarchyChangeDispatch::RegisterSystem(const char* name, uint32_t interest, Callback callback)
{
    // The lowest free slot wins, and an interest of 0 is what marks a slot as free. With slots 0
    // and 2 taken, the new handle is 1 and its node bit is 2.
    for (int slot = 0; slot < kMaxSystems; ++slot)
    {
        System& system = m_Systems[slot];
        if (system.interest != 0)
            continue;
        system.interest = interest;
        system.callback = callback;
        system.name = core::string(name, kMemTransform);
        m_RegisteredSystems |= 1u << slot;
        return slot;
    }
    ErrorString("TransformHierarchyChangeDispatch only supports up to 31 systems");
    return -1;
}

TransformHierarchyChangeSystemHandle TransformHierarchyChangeDispatch::RegisterPermanentInterestSystem(const char* name, const Zelto::Type* type, uint32_t interest, Callback callback)
{
    const TransformHierarchyChangeSystemHandle handle = RegisterSystem(name, interest, callback);
    const uint32_t bit = SystemBit(handle);
    // A full table gives handle -1 and so bit 0. Without a type the system stays registered as an
    // ordinary one, whose nodes are chosen through SetSystemInterested.
    if (bit == 0 || type == nullptr)
        return handle;
    m_PermanentSystems |= bit;
    // Only the type table changes here; a node's own mask gains the bit when AddPermanentInterests
    // or RecalculatePermanentInterests runs for it.
    TransformInternal::AddPermanentInterestForTypeAndDerived(m_PermanentInterestsByType, *type, bit);
    return handle;
}

void TransformHierarchyChangeDispatch::UnregisterSystem(TransformHierarchyChangeSystemHandle& handle)
{
    const uint32_t bit = SystemBit(handle);
    if (bit == 0)
    {
        handle = -1;
        return;
    }
    m_RegisteredSystems &= ~bit;
    m_Systems[handle] = System();
    // Does nothing for a system that was not registered as permanent.
    TransformInternal::RemovePermanentSystem(m_PermanentInterestsByType, m_PermanentSystems, bit);
    handle = -1;
}

uint32_t TransformHierarchyChangeDispatch::GetPermanentInterestsForType(uint32_t runtimeTypeIndex) const
{
    return TransformInternal::GetPermanentInterestsForType(m_PermanentInterestsByType, runtimeTypeIndex);
}

void TransformHierarchyChangeDispatch::SetSystemInterested(TransformAccess access, TransformHierarchyChangeSystemHandle handle, bool interested)
{
    uint32_t& mask = access.hierarchy->hierarchyInterestMasks[access.index];
    // An invalid handle yields bit 0, which leaves the mask unchanged in both branches.
    mask = interested ? (mask | SystemBit(handle)) : (mask & ~SystemBit(handle));
}

void TransformHierarchyChangeDispatch::AddPermanentInterests(TransformAccess access, const Zelto::Type* type)
{
    if (type != nullptr)
        access.hierarchy->hierarchyInterestMasks[access.index] |= GetPermanentInterestsForType(type->GetRuntimeTypeIndex());
}

void TransformHierarchyChangeDispatch::RemovePermanentInterests(TransformAccess access, const Zelto::Type* type)
{
    // The bits cannot simply be cleared, since another component may still want the same system.
    // The recalculation reads the game object's current component list, so a component still on it
    // keeps its bits.
    if (type != nullptr && m_PermanentInterestsByType.find(type->GetRuntimeTypeIndex()) != m_PermanentInterestsByType.end())
        RecalculatePermanentInterests(access);
}

void TransformHierarchyChangeDispatch::RecalculatePermanentInterests(TransformAccess access)
{
    TransformHierarchy& h = *access.hierarchy;
    // Keeps the bits set explicitly and drops the permanent ones before collecting them anew: mask
    // 6 with permanent systems 4 leaves 2.
    uint32_t mask = h.hierarchyInterestMasks[access.index] & ~m_PermanentSystems;
    if (const Transform* transform = h.transforms[access.index])
        mask |= TransformInternal::CollectPermanentInterests(m_PermanentInterestsByType, *transform);
    h.hierarchyInterestMasks[access.index] = mask;
}

void TransformHierarchyChangeDispatch::DispatchSelfOnly(TransformAccess access, uint32_t interest) { Dispatch(access, interest, kSelf); }
void TransformHierarchyChangeDispatch::DispatchSelfAndParents(TransformAccess access, uint32_t interest) { Dispatch(access, interest, kSelfAndParents); }
void TransformHierarchyChangeDispatch::DispatchSelfAndAllChildren(TransformAccess access, uint32_t interest) { Dispatch(access, interest, kSelfAndChildren); }

void TransformHierarchyChangeDispatch::Dispatch(TransformAccess access, uint32_t interest, Walk walk)
{
    TransformHierarchy& h = *access.hierarchy;
    // The longest list a walk can produce.
    uint32_t maxNodes = 1;
    // deepChildCount includes the node itself, so a leaf gives 1.
    if (walk == kSelfAndChildren)
        maxNodes = uint32_t(h.deepChildCount[access.index]);
    else if (walk == kSelfAndParents)
        for (int32_t p = h.parentIndices[access.index]; p >= 0; p = h.parentIndices[p])
            ++maxNodes;
    TransformAccess stackNodes[kStackNodes];
    TransformAccess* nodes = stackNodes;
    // Up to 124 nodes fit on the stack; the 125th moves the list to temporary memory.
    if (maxNodes > kStackNodes)
        nodes = static_cast<TransformAccess*>(ZELTO_MALLOC(kMemTempAlloc, sizeof(TransformAccess) * maxNodes));

    for (int slot = 0; slot < kMaxSystems; ++slot)
    {
        const System& system = m_Systems[slot];
        // One shared flag is enough: an event of 5 (moved and parent changed) reaches a system
        // registered for 4 but not one for 2. Free slots drop out here too.
        if ((system.interest & interest) == 0 || system.callback == nullptr)
            continue;
        const uint32_t bit = 1u << slot;
        // Each system refills the same buffer from the start, so a callback must copy any nodes it
        // wants to keep after returning.
        uint32_t count = 0;
        auto consider = [&](int32_t index) {
            if (h.hierarchyInterestMasks[index] & bit)
                nodes[count++] = TransformAccess{&h, uint32_t(index)};
        };
        if (walk == kSelf)
            consider(int32_t(access.index));
        else if (walk == kSelfAndParents)
            for (int32_t i = int32_t(access.index); i >= 0; i = h.parentIndices[i])
                consider(i);
        else
        {
            int32_t i = int32_t(access.index);
            // A subtree is a contiguous run of the chain, so counting nodes ends the walk. The
            // link read after the last node is never used as an index.
            for (uint32_t n = 0; n < maxNodes; ++n, i = h.nextIndices[i])
                consider(i);
        }
        if (count != 0)
            system.callback(nodes, count);
    }
    if (nodes != stackNodes)
        ZELTO_FREE(kMemTempAlloc, nodes);
}
