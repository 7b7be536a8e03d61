#pragma once
// The execution order of behaviours: lower orders are called first. A
// script's order lives in its class's shared script cache; objects that
// carry no script take the default order of their native type. The manager
// keeps, per native type, that default order and the custom awake-from-load
// group the loading code puts objects of exactly that type in, and answers
// for any object what its execution order is.
//
// Lifetime: InitializeClass at engine start-up (before any scene loads)
// creates the one manager and makes the awake-from-load queue sort its
// script-hosting objects by it; CleanupClass destroys it.
// Threads: the table is written only during class initialisation and read
// afterwards without a lock; the per-object queries run on the main thread
// (they may load the object).
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class Object;
namespace Zelto { class Type; }

class ExecutionOrderManager
{
public:
    // The group value that means "the queue chooses by type".
    static constexpr int32_t kNoCustomAwakeFromLoadQueue = 21;

    struct DefaultExecutionOrderInfo
    {
        int32_t customAwakeFromLoadQueue = kNoCustomAwakeFromLoadQueue;
        int32_t defaultExecutionOrder = 0;
    };

    // One entry per runtime type index of the type registry as it is now.
    explicit ExecutionOrderManager(MemLabelId label);
    ExecutionOrderManager(const ExecutionOrderManager&) = delete;
    ExecutionOrderManager& operator=(const ExecutionOrderManager&) = delete;

    static void InitializeClass();
    static void CleanupClass();

    // A type without a valid runtime type index is ignored.
    void SetDefaultExecutionOrderFor(const Zelto::Type* type, int32_t queue, int32_t order);
    // kNoCustomAwakeFromLoadQueue for a type that never got one.
    int32_t GetCustomAwakeFromLoadQueueFor(const Zelto::Type* type) const;
    int32_t GetDefaultExecutionOrderFor(const Zelto::Type* type) const;

    // The object's order: its script's order when it can host a script, else
    // its native type's default order; 0 when no such object exists.
    int32_t GetScriptExecutionOrder(int32_t instanceID) const;
    // The same, except that an object that hosts no script, or does not
    // exist, answers the given type's default order.
    int32_t GetScriptExecutionOrder(int32_t instanceID, const Zelto::Type* type) const;
    // Strictly lower order; equal orders are left to the caller's sort.
    bool SortBehaviourByExecutionOrder(int32_t instanceIDA, int32_t instanceIDB) const;

private:
    const DefaultExecutionOrderInfo* Find(const Zelto::Type* type) const;

    dynamic_array<DefaultExecutionOrderInfo> m_DefaultExecutionOrders;
};

// Null outside InitializeClass .. CleanupClass.
ExecutionOrderManager* GetExecutionOrderManager();
