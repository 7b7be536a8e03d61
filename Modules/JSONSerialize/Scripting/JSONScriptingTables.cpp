/*
 * Fills the tables that pair script field types with JSON read and write commands, and queues
 * those commands for a class. One initializer per direction goes to the traits cache. The write
 * initializer passes its finished table through DropMismatchedRows, which compares script sizes
 * with native ones.
 */
#include "Modules/JSONSerialize/Scripting/JSONScriptingValues.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstdio>

void JSONScriptingDetail::ReportUnsupported(const SerializationCommandArguments& arguments)
{
    ErrorStringMsg("The field '%s' of class '%s' needs the immediate-mode GUI module to be serialized", arguments.fieldInfo.fieldName,
                   scripting_class_get_name(arguments.declaringClass));
}

JSONScriptingDetail::ReferencedObjectName::ReferencedObjectName(uint32_t index)
{
    // Eight digits and the terminator fill the nine bytes of text exactly: index 17 gives
    // 00000011.
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(index));
}

void JSONScriptingDetail::DropMismatchedRows(TransferFunctionScriptingTraits& traits, size_t (*expectedSize)(SerializationCommandFunction* single))
{
    dynamic_array<TransferFunctionScriptingTraits::CommandGroup> kept(kMemSerializationCache);
    for (const TransferFunctionScriptingTraits::CommandGroup& group : traits.commandGroups)
    {
        // An expected size of 0 means there is nothing to compare, so reference classes and rows
        // without a plain value are kept. An Int32 row expects 4 bytes; a value type of 8 bytes
        // there is dropped with an error.
        const size_t expected = scripting_class_is_valuetype(group.klass) ? expectedSize(group.transferSingle) : 0;
        if (expected == 0 || size_t(scripting_class_value_size(group.klass)) == expected)
            kept.push_back(group);
        else
            ErrorStringMsg("The script type '%s' does not have the layout its serialization expects; its fields are not serialized",
                           scripting_class_get_name(group.klass));
    }
    traits.commandGroups = kept;
}

void CreateJSONTransferFunctionScriptingTraits()
{
    CreateAndAddScriptingTraitsToCache(kTransferTypeJSONRead, &InitializeTransferFunctionScriptingTraitsFor<JSONRead>);
    CreateAndAddScriptingTraitsToCache(kTransferTypeJSONWrite, &InitializeTransferFunctionScriptingTraitsFor<JSONWrite>);
}

void WriteQueueForJSONTransferFunctionsIntoCache(ScriptingClassPtr klass, SerializationCache::Data& data, bool& depthLimitReported)
{
    SerializationCache::WriteQueueForTransferSignatureIntoCache(TransferRequestSignature(kTransferTypeJSONRead, false), klass, data, depthLimitReported);
    SerializationCache::WriteQueueForTransferSignatureIntoCache(TransferRequestSignature(kTransferTypeJSONWrite, false), klass, data, depthLimitReported);
}
