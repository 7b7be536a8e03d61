/*
 * Runs the start-up steps of script serialization in order and hands the type-tree cache a plain
 * function that describes a script object through the shared transfer.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptSerializationStartup.h"

#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/RemapPPtrScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SafeBinaryReadScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/StreamedBinaryScriptingCommands.h"
#include "Runtime/Serialize/TypeTreeCache.h"

namespace
{
    void DescribeScriptObject(GenerateTypeTreeTransfer& transfer, ScriptingObjectPtr instance, ScriptingClassPtr klass)
    {
        TransferScriptingObject(transfer, instance, klass);
    }
}

void InitializeScriptSerialization()
{
    // Must come first: the trait rows take their class handles from this lookup, and a handle
    // still null adds no row.
    LookUpSerializationScriptingClasses();
    AddCommonTransferFunctionsToScriptingTraitsCache();
    AddSafeBinaryReadScriptingTraitsToCache();
    AddRemapPPtrScriptingTraitsToCache();
    TypeTreeCache::SetScriptingObjectTransfer(&DescribeScriptObject);
}
