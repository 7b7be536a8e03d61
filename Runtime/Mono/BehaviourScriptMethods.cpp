/*
 * Finds, per script class, the methods the engine may call on it and caches them as one table. Get
 * looks the class up and on a miss has Build classify it by its base classes and fill the slots:
 * first the fixed ones named in kSlotNames, then one per registered message. Tables stay until
 * Clear, so the message list is read only when a table is built.
 */
#include "Runtime/Mono/BehaviourScriptMethods.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <cstring>
#include <memory>

namespace
{
    // Names of slots 0 to kMessageBase - 1, and the parameter count each takes.
    struct SlotName
    {
        const char* name;
        int parameterCount;
    };
    // The row index is the slot number, so rows can't be reordered: Start sits at 12, OnDestroy at
    // 18.
    constexpr SlotName kSlotNames[kMessageBase] = {
        {"Update", 0}, {"LateUpdate", 0}, {"FixedUpdate", 0}, {"Awake", 0}, {"__internalAwake", 0},
        {"", 0}, {"", 0}, // Start and Main that are no coroutines: never read
        {"OnRenderObject", 0}, {"OnEnable", 0}, {"OnEnableINTERNAL", 0}, {"OnDisable", 0}, {"OnDisableINTERNAL", 0},
        {"Start", 0}, {"Main", 0}, {"OnRenderImage", 2}, {"OnDrawGizmos", 0}, {"OnGUI", 0}, {"OnValidate", 0},
        {"OnDestroy", 0}, {"OnAudioFilterRead", 2}, {"OnDidApplyAnimationProperties", 0},
        {"", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0}, {"", 0},
    };

    // Tests klass itself before its parents; a null class gives false.
    bool DerivesFrom(ScriptingClassPtr klass, const char* nameSpace, const char* name)
    {
        for (; klass != nullptr; klass = scripting_class_get_parent(klass))
            if (std::strcmp(scripting_class_get_name(klass), name) == 0 && std::strcmp(scripting_class_get_namespace(klass), nameSpace) == 0)
                return true;
        return false;
    }

    ScriptingMethodPtr FindInstanceMethod(ScriptingClassPtr klass, const char* name, int parameterCount)
    {
        if (*name == '\0')
            return nullptr;
        return scripting_class_get_method_from_name_filter(klass, name, parameterCount, kScriptingMethodInstanceOnly, nullptr);
    }

    std::unordered_map<ScriptingClassPtr, std::unique_ptr<BehaviourScriptMethods>>& Tables()
    {
        // Owning pointers keep each table at a fixed address when the map rehashes, which the raw
        // pointers handed out by Get rely on.
        static std::unordered_map<ScriptingClassPtr, std::unique_ptr<BehaviourScriptMethods>> tables;
        return tables;
    }

    std::unique_ptr<BehaviourScriptMethods> Build(ScriptingClassPtr klass, int32_t executionOrder)
    {
        auto table = std::make_unique<BehaviourScriptMethods>(kMemScriptManager);
        table->klass = klass;
        table->executionOrder = executionOrder;
        if (DerivesFrom(klass, "ZeltoEngine", "ScriptableObject"))
            table->scriptType = kScriptTypeScriptableObject;
        else if (DerivesFrom(klass, "ZeltoEngine", "RediZizudezor"))
            table->scriptType = kScriptTypeBehaviour;
        else
            table->scriptType = kScriptTypePlainClass;

        const dynamic_array<MessageIdentifier*>& messages = GetRegisteredMessages();
        // Message i lands at kMessageBase + i. The size is fixed here, so a message registered
        // later has no entry in this table.
        table->methods.resize_initialized(kMessageBase + messages.size(), nullptr);
        for (int slot = 0; slot < kMessageBase; ++slot)
            table->methods[slot] = FindInstanceMethod(klass, kSlotNames[slot].name, kSlotNames[slot].parameterCount);
        // A message method takes no parameter or the message's one.
        for (size_t i = 0; i < messages.size(); ++i)
        {
            const MessageIdentifier& message = *messages[i];
            // Skipped messages keep their null entry, so later indices don't shift.
            if ((message.GetOptions() & MessageIdentifier::kScriptsReceive) == 0)
                continue;
            // The parameterless form wins when a class has both.
            ScriptingMethodPtr method = FindInstanceMethod(klass, message.GetScriptMethodName(), 0);
            if (method == nullptr && message.GetParameterRecord() != nullptr)
                method = FindInstanceMethod(klass, message.GetScriptMethodName(), 1);
            table->methods[kMessageBase + i] = method;
        }
        return table;
    }
}

const BehaviourScriptMethods* BehaviourScriptMethodsCache::Get(ScriptingClassPtr klass, int32_t executionOrder)
{
    if (klass == nullptr)
        return nullptr;
    // Indexing inserts an empty entry for a new class, which Build then fills. On a hit
    // executionOrder is ignored: the value from the building call stays.
    std::unique_ptr<BehaviourScriptMethods>& slot = Tables()[klass];
    if (!slot)
        slot = Build(klass, executionOrder);
    return slot.get();
}

void BehaviourScriptMethodsCache::Clear()
{
    // Frees the tables, so pointers obtained from Get dangle afterwards.
    Tables().clear();
}

const char* BehaviourScriptMethodsCache::GetSlotName(int slot)
{
    return slot >= 0 && slot < kMessageBase ? kSlotNames[slot].name : "";
}
