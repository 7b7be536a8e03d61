#pragma once
// The JSON transfer kinds of script objects (JSONWrite, number 8; JSONRead,
// number 9) and their command tables. The tables have the rows of the
// streamed binary tables; each field becomes a member named like the field.
//
// Reading asks the reader for the member of the field's name and acts only
// when it was found: an absent member leaves the field as it was (a null
// List field still receives an empty list through the shared collection
// command). Single values are read member by member over the field's value,
// so members missing from a value object keep the field's parts; every
// collection is read into a temporary native buffer and handed to the
// script array afterwards (an existing array of the right length is
// reused). A collection member of the wrong kind logs "Unexpected node
// type." and empties a value, string, reference or native-class collection;
// a fixed buffer and a collection of nested objects are left as they were.
// A string member that is null reads as the empty string. A native-class
// member (curve, gradient, rectangle offset) is read over the class's
// defaults, not over the field's value. An engine-object reference resolves
// to the object's wrapper only when that object is of the field's class;
// any other object, a missing one and id 0 give null.
//
// Managed references (fields marked SerializeReference) are {"id": n}
// objects, a collection of them an array of such objects; the objects they
// name follow the fields in the member "references": "version", then one
// member per object named by its id in eight upper-case hexadecimal digits
// ("00000000", "0000000A") holding "type" ("class", "ns", "asm") and "data"
// (the object's fields; {} for a null entry), ended by an entry whose type
// is the end triple. Shared objects and cycles come back as one object.
// Reading stops at the first missing entry name or at the end entry; a type
// that no longer resolves stops the block and leaves every managed
// reference of the object as it was; an id the block holds no entry for
// gives null; a text without "references" changes no managed reference.
// GUI styles need the immediate-mode GUI module and are reported as such.
//
// Threads: as every command (TransferScriptingObject.h).
#include "Modules/JSONSerialize/Public/JSONRead.h"
#include "Modules/JSONSerialize/Public/JSONWrite.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptingObject.h"

// The instruction bit every JSON entry point adds to its caller's flags.
inline constexpr TransferInstructionFlags kTransferJSONInstruction = 0x4000;

namespace JSONScriptingDetail
{
    inline constexpr TransferInstructionFlags kDontInvokeCallbacks = 0x80;

    // A nested object as a JSON value: its members are its commands.
    template<class Body>
    struct NestedObjectValue
    {
        Body& body;
        static const char* GetTypeString() { return "Generic Mono"; }
        template<class TransferFunction>
        void Transfer(TransferFunction&) { body(); }
    };

    template<class T, class Body>
    void TransferNested(T& transfer, const SerializationCommandArguments& arguments, Body&& body)
    {
        NestedObjectValue<Body> value{body};
        transfer.TransferWithTypeName(value, arguments.fieldInfo.fieldName, arguments.fieldInfo.typeName, arguments.fieldInfo.metaFlags);
    }
}

template<>
struct ScriptingTransferKind<JSONRead> : ScriptingTransferKindDefaults
{
    static constexpr TransferType kType = kTransferTypeJSONRead;
    static constexpr bool kIsReading = true;
    static TransferRequestSignature Signature(const JSONRead&) { return TransferRequestSignature(kType, false); }
    static bool InvokesBeforeSerialize(const JSONRead&) { return false; }
    static bool InvokesAfterDeserialize(const JSONRead& t) { return (t.GetFlags() & JSONScriptingDetail::kDontInvokeCallbacks) == 0; }
    // An absent member skips the nested commands.
    template<class Body>
    static void TransferNestedObject(JSONRead& transfer, const SerializationCommandArguments& arguments, Body&& body)
    {
        JSONScriptingDetail::TransferNested(transfer, arguments, body);
    }
    static void TransferArrayOfManagedObjects(JSONRead& transfer, ArrayOfManagedObjectsTransferer& elements,
                                              const SerializationCommandArguments& arguments);
    static void TransferArrayOfManagedReferences(JSONRead& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                 const SerializationCommandArguments& arguments);
    // The member "references" after the fields.
    static void TransferRegistry(JSONRead& transfer, ManagedReferencesRegistry& registry);
};

template<>
struct ScriptingTransferKind<JSONWrite> : ScriptingTransferKindDefaults
{
    static constexpr TransferType kType = kTransferTypeJSONWrite;
    static constexpr bool kStoresCollections = false;
    static TransferRequestSignature Signature(const JSONWrite&) { return TransferRequestSignature(kType, false); }
    static bool InvokesBeforeSerialize(const JSONWrite& t) { return (t.GetFlags() & JSONScriptingDetail::kDontInvokeCallbacks) == 0; }
    static bool InvokesAfterDeserialize(const JSONWrite&) { return false; }
    template<class Body>
    static void TransferNestedObject(JSONWrite& transfer, const SerializationCommandArguments& arguments, Body&& body)
    {
        JSONScriptingDetail::TransferNested(transfer, arguments, body);
    }
    static void TransferArrayOfManagedObjects(JSONWrite& transfer, ArrayOfManagedObjectsTransferer& elements,
                                              const SerializationCommandArguments& arguments);
    static void TransferArrayOfManagedReferences(JSONWrite& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                 const SerializationCommandArguments& arguments);
    // The member "references" after the fields.
    static void TransferRegistry(JSONWrite& transfer, ManagedReferencesRegistry& registry);
};

// Fill the JSON tables (rows, shared commands, fixed groups).
template<class T>
void InitializeTransferFunctionScriptingTraitsFor(TransferFunctionScriptingTraits& traits);
template<>
void InitializeTransferFunctionScriptingTraitsFor<JSONRead>(TransferFunctionScriptingTraits& traits);
template<>
void InitializeTransferFunctionScriptingTraitsFor<JSONWrite>(TransferFunctionScriptingTraits& traits);

// Creates both JSON tables and stores them in the traits cache under 9 and
// 8; the script manager calls it when it wakes, after the binary tables.
void CreateJSONTransferFunctionScriptingTraits();

// The serialization cache's builder for the JSON queues: {9, off}, then
// {8, off}.
void WriteQueueForJSONTransferFunctionsIntoCache(ScriptingClassPtr klass, SerializationCache::Data& data, bool& depthLimitReported);
