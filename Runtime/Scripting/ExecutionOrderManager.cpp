/*
 * Answers which execution order an object has, and lets the awake-from-load queue sort by it.
 * InitializeClass builds a table indexed by runtime type index, copies the queue's custom groups
 * into it and then installs a callback. During loading the queue calls back with an instance ID
 * and a type; a script host's own order wins, and otherwise the table entry of the type decides.
 * Table lookups by type go through Find, which filters out types the table does not cover.
 */
#include "Runtime/Scripting/ExecutionOrderManager.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/Type.h"
#include "Runtime/Scripting/ManagedObjectHost.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"

namespace
{
    ExecutionOrderManager* g_ExecutionOrderManager = nullptr;

    // Plain function with the signature the queue's callback needs, forwarding to the manager.
    // Without a manager every object gets 0, so none is put ahead of another.
    int ScriptExecutionOrderForAwakeQueue(int32_t instanceID, const Zelto::Type* type)
    {
        return g_ExecutionOrderManager != nullptr ? g_ExecutionOrderManager->GetScriptExecutionOrder(instanceID, type) : 0;
    }
}

ExecutionOrderManager* GetExecutionOrderManager()
{
    return g_ExecutionOrderManager;
}

ExecutionOrderManager::ExecutionOrderManager(MemLabelId label)
    : m_DefaultExecutionOrders(label)
{
    // The table is sized once, here. A type registered later has an index past the end and is
    // treated as unknown by Find.
    m_DefaultExecutionOrders.resize_initialized(Zelto::Type::GetTypeCount(), DefaultExecutionOrderInfo{});
}

void ExecutionOrderManager::InitializeClass()
{
    // A repeated call keeps the existing manager, but the loop below runs again and sets the
    // default order of each type with a custom group back to 0.
    if (g_ExecutionOrderManager == nullptr)
        g_ExecutionOrderManager = ZELTO_NEW(ExecutionOrderManager, kMemBaseObject)(kMemBaseObject);
    // The loading code's custom groups, for the types the queue knows of
    // when it was initialised first.
    for (uint32_t index = 0; index < Zelto::Type::GetTypeCount(); ++index)
    {
        const Zelto::Type* type = Zelto::Type::FindTypeByRuntimeTypeIndex(index);
        const int queue = AwakeFromLoadQueue::GetCustomQueue(type);
        if (queue != AwakeFromLoadQueue::kNoCustomQueue)
            g_ExecutionOrderManager->SetDefaultExecutionOrderFor(type, queue, 0);
    }
    AwakeFromLoadQueue::SetScriptExecutionOrderFunction(&ScriptExecutionOrderForAwakeQueue);
}

void ExecutionOrderManager::CleanupClass()
{
    // The callback is removed before the manager goes, so the queue cannot call into it while it
    // is being destroyed.
    AwakeFromLoadQueue::SetScriptExecutionOrderFunction(nullptr);
    ZELTO_DELETE(g_ExecutionOrderManager, kMemBaseObject);
    g_ExecutionOrderManager = nullptr;
}

const ExecutionOrderManager::DefaultExecutionOrderInfo* ExecutionOrderManager::Find(const Zelto::Type* type) const
{
    // With 300 entries, index 299 is found and index 300 gives null. Callers turn that null into
    // their own default.
    if (type == nullptr || type->GetRuntimeTypeIndex() >= m_DefaultExecutionOrders.size())
        return nullptr;
    return &m_DefaultExecutionOrders[type->GetRuntimeTypeIndex()];
}

void ExecutionOrderManager::SetDefaultExecutionOrderFor(const Zelto::Type* type, int32_t queue, int32_t order)
{
    if (Find(type) == nullptr)
        return;
    DefaultExecutionOrderInfo& info = m_DefaultExecutionOrders[type->GetRuntimeTypeIndex()];
    info.customAwakeFromLoadQueue = queue;
    info.defaultExecutionOrder = order;
}

int32_t ExecutionOrderManager::GetCustomAwakeFromLoadQueueFor(const Zelto::Type* type) const
{
    const DefaultExecutionOrderInfo* info = Find(type);
    return info != nullptr ? info->customAwakeFromLoadQueue : kNoCustomAwakeFromLoadQueue;
}

int32_t ExecutionOrderManager::GetDefaultExecutionOrderFor(const Zelto::Type* type) const
{
    const DefaultExecutionOrderInfo* info = Find(type);
    return info != nullptr ? info->defaultExecutionOrder : 0;
}

int32_t ExecutionOrderManager::GetScriptExecutionOrder(int32_t instanceID) const
{
    Object* object = InstanceIDToObject(instanceID);
    // A host's order comes from its script even if its native type has a default order too. The
    // object may be null at this point, which the last line turns into 0.
    if (Object* host = ManagedObjectHost::ReinterpretCast(object))
        return ManagedObjectHost::GetExecutionOrder(*host);
    return object != nullptr ? GetDefaultExecutionOrderFor(object->GetType()) : 0;
}

int32_t ExecutionOrderManager::GetScriptExecutionOrder(int32_t instanceID, const Zelto::Type* type) const
{
    if (Object* host = ManagedObjectHost::ReinterpretCast(InstanceIDToObject(instanceID)))
        return ManagedObjectHost::GetExecutionOrder(*host);
    // The caller's type is used instead of the object's, so an answer is possible even when the ID
    // resolves to no object.
    return GetDefaultExecutionOrderFor(type);
}

bool ExecutionOrderManager::SortBehaviourByExecutionOrder(int32_t instanceIDA, int32_t instanceIDB) const
{
    // Orders -100 and 0 give true one way and false the other; equal orders give false both ways,
    // as a sort's comparison must.
    return GetScriptExecutionOrder(instanceIDA) < GetScriptExecutionOrder(instanceIDB);
}
