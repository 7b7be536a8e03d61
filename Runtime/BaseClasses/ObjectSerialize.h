#pragma once
// Transfer helpers for engine objects: the transfer headers every class's
// serialization needs, a serialized "string" field over core::string, and
// access to a transfer's instruction flags where the transfer kind has them.
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/RemapPPtrTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <cstdint>

// Instruction-flag bits the object model tests.
enum : uint32_t
{
    // The data comes from or goes to a serialized file.
    kSerializeGameRelease = 1u << 0,
    // Leave out a game object's component links (and a component's owner).
    kDontReadObjectsFromDiskBeforeReplacing = 1u << 14,
    // The read runs on the preload thread.
    kThreadedSerialization = 1u << 23,
};

// A transfer kind that carries instruction flags declares GetFlags(); the
// others transfer with none set.
template<class TransferFunction>
uint32_t GetTransferInstructionFlags(const TransferFunction& transfer)
{
    if constexpr (requires { transfer.GetFlags(); })
        return uint32_t(transfer.GetFlags());
    else
        return 0;
}

template<class TransferFunction>
bool TransferHasFailed(const TransferFunction& transfer)
{
    if constexpr (requires { transfer.HasFailed(); })
        return transfer.HasFailed();
    else
        return false;
}

// One byte of a serialized string: stored as the basic type "char".
struct SerializedChar
{
    char value = 0;

    SerializedChar() = default;
    // Lets a reader that converts basic values store any of them here.
    template<class V>
    explicit SerializedChar(V v) : value(char(v)) {}
};

template<>
struct SerializeTraits<SerializedChar>
{
    static const char* GetTypeString() { return "char"; }
    static constexpr bool kIsBasicType = true;
    template<class TransferFunction>
    static void Transfer(SerializedChar& data, TransferFunction& transfer) { transfer.TransferBasicData(data); }
};

// Streamed as its one byte.
static_assert(sizeof(SerializedChar) == 1);

// A core::string as a serialized "string": a 32-bit byte count, the bytes,
// and padding to a multiple of 4.
struct SerializedString
{
    core::string text;

    SerializedString() = default;
    explicit SerializedString(const core::string& t) : text(t) {}
};

template<>
struct SerializeTraits<SerializedString>
{
    static const char* GetTypeString() { return "string"; }
    static constexpr bool kIsBasicType = false;
    template<class TransferFunction>
    static void Transfer(SerializedString& data, TransferFunction& transfer)
    {
        dynamic_array<SerializedChar> bytes(kMemSerialization);
        if constexpr (!TransferFunction::IsReading())
        {
            bytes.resize_initialized(data.text.size());
            for (size_t i = 0; i < data.text.size(); ++i)
                bytes[i].value = data.text[i];
        }
        transfer.TransferSTLStyleArray(bytes);
        transfer.Align();
        if constexpr (TransferFunction::IsReading())
            data.text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
};

// Transfers `text` as the string field `name`; false when a reader that
// checks type trees found no such field (text is left as it was).
template<class TransferFunction>
bool TransferString(TransferFunction& transfer, core::string& text, const char* name, uint32_t metaFlags = 0)
{
    SerializedString field(text);
    const bool present = transfer.Transfer(field, name, metaFlags);
    if (TransferFunction::IsReading() && present)
        text = field.text;
    return present;
}

// A reference to an engine object as files store it: "m_FileID" (int) then
// "m_PathID" (SInt64); its type name is "PPtr<" + the class name + ">".
template<class T>
struct SerializedReference
{
    int32_t m_FileID = 0;
    int64_t m_PathID = 0;

    static const char* GetTypeString() { return PPtr<T>::GetTypeString(); }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The reference visitor sees the instance ID, which a memory
        // transfer keeps in m_FileID.
        if constexpr (requires { transfer.TransferInstanceID(m_FileID); })
        {
            if (!(GetTransferInstructionFlags(transfer) & kSerializeGameRelease))
                transfer.TransferInstanceID(m_FileID);
            return;
        }
        transfer.Transfer(m_FileID, "m_FileID");
        transfer.Transfer(m_PathID, "m_PathID");
    }

    // From a pointer: for a file, the file-local reference of the instance
    // ID; otherwise the instance ID itself.
    void Set(const Object* object, uint32_t instructionFlags)
    {
        const int32_t id = object != nullptr ? object->GetInstanceID() : 0;
        if (instructionFlags & kSerializeGameRelease)
        {
            LocalSerializedObjectIdentifier local;
            InstanceIDToLocalSerializedObjectIdentifier(id, local);
            m_FileID = local.localSerializedFileIndex;
            m_PathID = local.localIdentifierInFile;
        }
        else
        {
            m_FileID = id;
            m_PathID = 0;
        }
    }
    // To a pointer: the object of the reference (found, or allocated to be
    // loaded), kept only when it is a T.
    T* Resolve(uint32_t instructionFlags) const
    {
        int32_t id = m_FileID;
        if (instructionFlags & kSerializeGameRelease)
        {
            LocalSerializedObjectIdentifier local;
            local.localSerializedFileIndex = m_FileID;
            local.localIdentifierInFile = m_PathID;
            id = LocalSerializedObjectIdentifierToInstanceID(local);
        }
        Object* object = PreallocateObjectFromPersistentManager(id, (instructionFlags & kThreadedSerialization) != 0);
        return object != nullptr && object->Is(TypeOf<T>()) ? static_cast<T*>(object) : nullptr;
    }
};

// Transfers a plain pointer to an engine object as a reference field.
template<class T, class TransferFunction>
void TransferObjectPointer(TransferFunction& transfer, T*& pointer, const char* name, uint32_t metaFlags = 0)
{
    const uint32_t flags = GetTransferInstructionFlags(transfer);
    SerializedReference<T> reference;
    if constexpr (!TransferFunction::IsReading())
        reference.Set(pointer, flags);
    const bool present = transfer.Transfer(reference, name, metaFlags);
    if constexpr (TransferFunction::IsReading())
    {
        if (present && !TransferHasFailed(transfer))
            pointer = reference.Resolve(flags);
    }
}
