#pragma once
// The process-wide cache of generated layouts: the layout of an object's
// class, of a script class, or of a class named by class name, namespace and
// assembly name, generated at most once per signature (class and transfer
// flags). A hit shares the cached tree (no copy); the cache holds one
// reference on each cached tree until `Reset`.
//
// Threads: lookups run on any thread without a lock; two threads that miss
// on one signature both generate, the first stored entry stays and the other
// drops its extra reference. `Reset` runs at script domain reload and at
// shutdown, when no serialization is in progress.
//
// Script classes: a layout is generated over a fresh instance of the class;
// the fields of the script object are described by the transfer that the
// script-object serialization installs (`SetScriptingObjectTransfer`);
// until it does, a script class's layout is its "Base" node alone. Classes
// named by text are resolved by their full names as given (types that moved
// are not followed).
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"
#include "Runtime/Serialize/TypeTree.h"

class GenerateTypeTreeTransfer;
class Object;

namespace TypeTreeCache
{
    struct CachedTypeTreeData
    {
        uint8_t invalid = 1;
        TransferInstructionFlags flags = 0;
        TypeTreeShareableData* data = nullptr;

        // Drops the cache's reference on the tree.
        static void Release(CachedTypeTreeData& entry);
    };

    // False with an empty tree for null; true with the cached or generated
    // layout. An object that needs a layout of its own (a script host) gets
    // it generated each time, and false: it is not cached.
    bool GetTypeTree(const Object* object, TransferInstructionFlags flags, TypeTree& out);
    bool GetTypeTree(ScriptingClassPtr klass, TransferInstructionFlags flags, TypeTree& out);
    bool GetTypeTree(core::string className, core::string nameSpace, core::string assemblyName, TransferInstructionFlags flags,
        TypeTree& out);

    // Describes the fields of a script object to the generator.
    typedef void ScriptingObjectTransfer(GenerateTypeTreeTransfer& transfer, ScriptingObjectPtr instance, ScriptingClassPtr klass);
    void SetScriptingObjectTransfer(ScriptingObjectTransfer* transfer);

    // Releases every cached tree and empties the cache.
    void Reset();
    void OnRuntimeInitialized(void* = nullptr);
    void OnRuntimeUninitialized(void* = nullptr);
    size_t GetCachedCount();
}
