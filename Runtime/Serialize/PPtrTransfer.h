#pragma once
// How a persistent reference is stored. In memory a reference is its 32-bit
// instance ID; in the stream it is always 12 bytes: "m_FileID" (int) followed
// directly by "m_PathID" (SInt64), no padding between them.
//
// In a serialized-file transfer (kTransferSerializedFile) the pair is the
// (local file index, local identifier) that the persistent manager gives the
// instance ID; a null reference, or one the manager cannot place, is (0, 0).
// In a memory transfer "m_FileID" holds the instance ID and "m_PathID" is
// written as 0 and ignored on reading.
//
// Reading only turns the pair back into an instance ID: the object behind it
// is found or loaded when the reference is dereferenced, never here. A reader
// that checks type trees leaves the ID as it was when "m_FileID" is absent
// (memory transfers) and reads a missing part as 0 (file transfers).
// The reference remapper sees the instance ID itself through its
// `TransferInstanceID` hook. Same thread rules as the transfer it runs in.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"

#include <cstdint>

enum : TransferMetaFlags
{
    // Marks the two fields of a stored reference in the type tree.
    kPersistentReferenceFieldMask = 0x00800000,
    kPPtrFieldMetaFlags = kPersistentReferenceFieldMask | kHideInEditorMask,
};

template<class TransferFunction>
void TransferPPtr(int32_t& instanceID, TransferFunction& transfer)
{
    if constexpr (requires { transfer.TransferInstanceID(instanceID); })
    {
        transfer.TransferInstanceID(instanceID);
    }
    else
    {
        bool serializedFile = false;
        if constexpr (requires { transfer.GetFlags(); })
            serializedFile = (transfer.GetFlags() & kTransferSerializedFile) != 0;

        LocalSerializedObjectIdentifier stored;
        if constexpr (!TransferFunction::IsReading())
        {
            if (serializedFile)
                InstanceIDToLocalSerializedObjectIdentifier(instanceID, stored);
            else
                stored.localSerializedFileIndex = instanceID;
        }
        else if (!serializedFile)
        {
            // An absent "m_FileID" leaves the instance ID unchanged.
            stored.localSerializedFileIndex = instanceID;
        }

        transfer.Transfer(stored.localSerializedFileIndex, "m_FileID", kPPtrFieldMetaFlags);
        transfer.Transfer(stored.localIdentifierInFile, "m_PathID", kPPtrFieldMetaFlags);

        if constexpr (TransferFunction::IsReading())
        {
            if (serializedFile)
                instanceID = LocalSerializedObjectIdentifierToInstanceID(stored);
            else
                instanceID = stored.localSerializedFileIndex;
        }
    }
}
