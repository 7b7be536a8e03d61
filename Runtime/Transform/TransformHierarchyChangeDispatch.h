#pragma once
// TransformHierarchyChangeDispatch: tells systems about structural changes of
// transform trees (a node moved to another record, children or parent
// changed, destruction, replacement of the transform component, clearing).
// The code that changes the structure calls the interested systems' callbacks
// at once, synchronously, with the affected nodes gathered into one list per
// system.
//
// Threads: main thread only. Handles: -1 is "no system" everywhere.
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Transform/TransformAccess.h"

#include <cstdint>

namespace Zelto { class Type; }

typedef int32_t TransformHierarchyChangeSystemHandle;

class TransformHierarchyChangeDispatch
{
public:
    enum { kMaxSystems = 31, kStackNodes = 124 };
    enum InterestType : uint32_t
    {
        kHierarchyAccessMoved = 1,
        kHierarchyChildrenChanged = 2,
        kHierarchyParentChanged = 4,
        kHierarchyDestroyed = 8,
        kHierarchyTransformReplaced = 16,
        kHierarchyCleared = 32,
    };
    typedef void (*Callback)(const TransformAccess* nodes, uint32_t count);

    TransformHierarchyChangeDispatch();
    TransformHierarchyChangeDispatch(const TransformHierarchyChangeDispatch&) = delete;
    TransformHierarchyChangeDispatch& operator=(const TransformHierarchyChangeDispatch&) = delete;

    static TransformHierarchyChangeDispatch* gTransformHierarchyChangeDispatch;
    static TransformHierarchyChangeDispatch& Get() { return *gTransformHierarchyChangeDispatch; }
    static void CreateInstance();
    static void DestroyInstance();

    TransformHierarchyChangeSystemHandle RegisterSystem(const char* name, uint32_t interest, Callback callback);
    TransformHierarchyChangeSystemHandle RegisterPermanentInterestSystem(const char* name, const Zelto::Type* type, uint32_t interest, Callback callback);
    void UnregisterSystem(TransformHierarchyChangeSystemHandle& handle);
    static uint32_t SystemBit(TransformHierarchyChangeSystemHandle handle) { return handle >= 0 && handle < kMaxSystems ? 1u << handle : 0; }

    void SetSystemInterested(TransformAccess access, TransformHierarchyChangeSystemHandle handle, bool interested);
    void AddPermanentInterests(TransformAccess access, const Zelto::Type* type);
    void RemovePermanentInterests(TransformAccess access, const Zelto::Type* type);
    void RecalculatePermanentInterests(TransformAccess access);

    void DispatchSelfOnly(TransformAccess access, uint32_t interest);
    void DispatchSelfAndParents(TransformAccess access, uint32_t interest);
    void DispatchSelfAndAllChildren(TransformAccess access, uint32_t interest);

private:
    struct System
    {
        uint32_t interest = 0;
        Callback callback = nullptr;
        core::string name;
    };
    enum Walk { kSelf, kSelfAndParents, kSelfAndChildren };
    void Dispatch(TransformAccess access, uint32_t interest, Walk walk);
    uint32_t GetPermanentInterestsForType(uint32_t runtimeTypeIndex) const;

    uint32_t m_RegisteredSystems = 0;
    System m_Systems[kMaxSystems];
    uint32_t m_PermanentSystems = 0;
    core::hash_map<uint32_t, uint32_t> m_PermanentInterestsByType;
};
