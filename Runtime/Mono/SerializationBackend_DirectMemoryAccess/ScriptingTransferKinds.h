#pragma once
// How the five binary transfer kinds join the shared frame: the queue each
// runs and when each calls the serialization callbacks.
//
//   kind                      OnBeforeSerialize         OnAfterDeserialize
//   StreamedBinaryRead,       never                     unless flag 0x80
//   SafeBinaryRead
//   StreamedBinaryWrite       unless flag 0x80          never
//   GenerateTypeTreeTransfer  never                     never
//   RemapPPtrTransfer         unless flag 0x80          only when it writes
//                                                       remapped references back
//
// Reference remapping runs the references-only queue unless its
// instruction flags mark a serialized-file transfer. The reading kinds keep
// the script collector disabled once managed references appear; the
// collection forms of the streamed kinds are in StreamedBinaryScriptingCommands; type-tree
// generation and remapping never ask whether an empty collection's class
// can hold references.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptingObject.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/RemapPPtrTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

// The instruction flag that keeps a transfer from calling the callbacks.
inline constexpr TransferInstructionFlags kTransferDontInvokeScriptCallbacks = 0x80;

namespace ScriptingTransferKindDetail
{
    inline bool CallbacksAllowed(const TransferBase& transfer)
    {
        return (transfer.GetFlags() & kTransferDontInvokeScriptCallbacks) == 0;
    }
}

template<>
struct ScriptingTransferKind<StreamedBinaryRead> : ScriptingTransferKindDefaults
{
    static constexpr TransferType kType = kTransferTypeStreamedBinaryRead;
    static constexpr bool kIsReading = true;
    static TransferRequestSignature Signature(const StreamedBinaryRead&) { return TransferRequestSignature(kType, false); }
    static bool InvokesBeforeSerialize(const StreamedBinaryRead&) { return false; }
    static bool InvokesAfterDeserialize(const StreamedBinaryRead& t) { return ScriptingTransferKindDetail::CallbacksAllowed(t); }
    static void TransferArrayOfManagedObjects(StreamedBinaryRead& transfer, ArrayOfManagedObjectsTransferer& elements,
                                              const SerializationCommandArguments& arguments);
    static void TransferArrayOfManagedReferences(StreamedBinaryRead& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                 const SerializationCommandArguments& arguments);
    // The managed-references block after the fields.
    static void TransferRegistry(StreamedBinaryRead& transfer, ManagedReferencesRegistry& registry);
};

template<>
struct ScriptingTransferKind<SafeBinaryRead> : ScriptingTransferKindDefaults
{
    static constexpr TransferType kType = kTransferTypeSafeBinaryRead;
    static constexpr bool kIsReading = true;
    static TransferRequestSignature Signature(const SafeBinaryRead&) { return TransferRequestSignature(kType, false); }
    static bool InvokesBeforeSerialize(const SafeBinaryRead&) { return false; }
    static bool InvokesAfterDeserialize(const SafeBinaryRead& t) { return ScriptingTransferKindDetail::CallbacksAllowed(t); }
    // A nested object is read only when the stored data has its field.
    template<class Body>
    static void TransferNestedObject(SafeBinaryRead& transfer, const SerializationCommandArguments& arguments, Body&& body)
    {
        const int match = transfer.BeginTransfer(arguments.fieldInfo.fieldName, arguments.fieldInfo.typeName, nullptr, true);
        if (match == SafeBinaryRead::kFieldAbsent)
            return;
        if (match > 0)
            body();
        transfer.EndTransfer();
    }
    static void TransferArrayOfManagedObjects(SafeBinaryRead& transfer, ArrayOfManagedObjectsTransferer& elements,
                                              const SerializationCommandArguments& arguments);
    static void TransferArrayOfManagedReferences(SafeBinaryRead& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                 const SerializationCommandArguments& arguments);
    // The managed-references block: every entry read through the stored
    // layout of its class, kept among the stored tree's referenced types.
    static void TransferRegistry(SafeBinaryRead& transfer, ManagedReferencesRegistry& registry);
};

template<>
struct ScriptingTransferKind<StreamedBinaryWrite> : ScriptingTransferKindDefaults
{
    static constexpr TransferType kType = kTransferTypeStreamedBinaryWrite;
    static TransferRequestSignature Signature(const StreamedBinaryWrite&) { return TransferRequestSignature(kType, false); }
    static bool InvokesBeforeSerialize(const StreamedBinaryWrite& t) { return ScriptingTransferKindDetail::CallbacksAllowed(t); }
    static bool InvokesAfterDeserialize(const StreamedBinaryWrite&) { return false; }
    // Writing reads collections and never stores them back.
    static constexpr bool kStoresCollections = false;
    static void TransferArrayOfManagedObjects(StreamedBinaryWrite& transfer, ArrayOfManagedObjectsTransferer& elements,
                                              const SerializationCommandArguments& arguments);
    static void TransferArrayOfManagedReferences(StreamedBinaryWrite& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                 const SerializationCommandArguments& arguments);
    // The managed-references block after the fields.
    static void TransferRegistry(StreamedBinaryWrite& transfer, ManagedReferencesRegistry& registry);
};

template<>
struct ScriptingTransferKind<GenerateTypeTreeTransfer> : ScriptingTransferKindDefaults
{
    static constexpr TransferType kType = kTransferTypeGenerateTypeTree;
    static constexpr bool kProbesManagedReferences = false;
    static TransferRequestSignature Signature(const GenerateTypeTreeTransfer&) { return TransferRequestSignature(kType, false); }
    // A nested object is a node of its class's name around its fields.
    template<class Body>
    static void TransferNestedObject(GenerateTypeTreeTransfer& transfer, const SerializationCommandArguments& arguments, Body&& body)
    {
        transfer.BeginTransfer(arguments.fieldInfo.fieldName, arguments.fieldInfo.typeName, nullptr, arguments.fieldInfo.metaFlags);
        body();
        transfer.EndTransfer();
    }
    static void TransferArrayOfManagedObjects(GenerateTypeTreeTransfer& transfer, ArrayOfManagedObjectsTransferer& elements,
                                              const SerializationCommandArguments& arguments);
    static void TransferArrayOfManagedReferences(GenerateTypeTreeTransfer& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                 const SerializationCommandArguments& arguments);
    // The managed-references block after the fields.
    static void TransferRegistry(GenerateTypeTreeTransfer& transfer, ManagedReferencesRegistry& registry);
};

template<>
struct ScriptingTransferKind<RemapPPtrTransfer> : ScriptingTransferKindDefaults
{
    static constexpr TransferType kType = kTransferTypeRemapPPtr;
    static constexpr bool kProbesManagedReferences = false;
    static TransferRequestSignature Signature(const RemapPPtrTransfer& t) { return TransferRequestSignature::ForRemapPPtr(t.GetFlags()); }
    static bool InvokesBeforeSerialize(const RemapPPtrTransfer& t) { return ScriptingTransferKindDetail::CallbacksAllowed(t); }
    static bool InvokesAfterDeserialize(const RemapPPtrTransfer& t) { return t.IsReadingPPtr(); }
    // The kind's own collection command stores collections back, and only
    // when the remapper writes back.
    static constexpr bool kStoresCollections = false;
    // The field's meta flags hold for every reference inside the object.
    template<class Body>
    static void TransferNestedObject(RemapPPtrTransfer& transfer, const SerializationCommandArguments& arguments, Body&& body)
    {
        const TransferMetaFlags flags = arguments.fieldInfo.metaFlags;
        if (flags != kNoTransferFlags)
            transfer.PushMetaFlag(flags);
        body();
        if (flags != kNoTransferFlags)
            transfer.PopMetaFlag();
    }
    static void TransferArrayOfManagedObjects(RemapPPtrTransfer& transfer, ArrayOfManagedObjectsTransferer& elements,
                                              const SerializationCommandArguments& arguments);
    static void TransferArrayOfManagedReferences(RemapPPtrTransfer& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                 const SerializationCommandArguments& arguments);
    // The objects of the registry, including those registered while visiting.
    static void TransferRegistry(RemapPPtrTransfer& transfer, ManagedReferencesRegistry& registry);
};
