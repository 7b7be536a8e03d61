#pragma once
// Per transfer kind, which command serves which field type: an ordered table
// of command groups searched by exact class, the fixed groups for nested
// objects, managed references, engine objects and asset references, and the
// collection and callback commands. The queue builder reads a kind's traits;
// the commands it picks are the kind's functions.
//
// The traits cache owns every registered traits record and is indexed by
// TransferType. It is filled when the script manager loads (main thread)
// and read by any serializing thread afterwards; registration and clearing
// happen while no transfer runs. Cached queues point at traits' functions
// only, so the serialization cache must be reset before the traits are
// cleared.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCommand.h"
#include "Runtime/Utilities/dynamic_array.h"

struct TransferFunctionScriptingTraits
{
    struct CommandGroup
    {
        // The script class served (for an enum field, its underlying class).
        ScriptingClassPtr klass = nullptr;
        SerializationCommandFunction* transferSingle = nullptr;
        SerializationCommandFunction* transferArrayElement = nullptr;
        SerializationCommandFunction* transferFixedBuffer = nullptr;
        TransferMetaFlags metaFlags = 0;
        // A value of this type can contain engine-object references.
        bool holdsReferences = false;
    };

    dynamic_array<CommandGroup> commandGroups{kMemSerializationCache};
    SerializationCommandFunction* invokeMethod = nullptr;
    SerializationCommandFunction* transferLinearCollection = nullptr;
    CommandGroup managedObject;
    CommandGroup managedReference;
    CommandGroup engineObject;
    CommandGroup assetReference;

    // The first group serving exactly this class, or null.
    const CommandGroup* FindGroup(ScriptingClassPtr klass) const
    {
        for (const CommandGroup& group : commandGroups)
            if (group.klass == klass)
                return &group;
        return nullptr;
    }
};

// Stores traits built elsewhere under the kind's number; the cache takes
// ownership (a record already stored there is destroyed).
void AddTransferFunctionScriptingTraitsToCache(TransferType type, TransferFunctionScriptingTraits* traits);
// The traits of a kind, or null when none is registered.
TransferFunctionScriptingTraits* GetScriptingTraitsForTransferType(uint8_t type);
// Destroys every registered traits record and releases the cache.
void ClearTransferFunctionScriptingTraitsCache();

// Allocates traits, fills them with Initialize(traits) and stores them
// under the kind's number.
template<class Initialize>
TransferFunctionScriptingTraits* CreateAndAddScriptingTraitsToCache(TransferType type, Initialize&& initialize)
{
    TransferFunctionScriptingTraits* traits = ZELTO_NEW(TransferFunctionScriptingTraits, kMemSerializationCache)();
    initialize(*traits);
    AddTransferFunctionScriptingTraitsToCache(type, traits);
    return traits;
}
