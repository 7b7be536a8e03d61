#pragma once
// The records a script object's serialization is made of: the key of one
// command queue (transfer kind and whether it keeps reference fields only),
// one command with its precomputed field facts, and what a command receives
// when it runs (the place holding the script data, the cursor over the queue,
// the transfer and, inside a collection, the collection's array).
//
// Commands are plain fixed-size records, copied bitwise; a queue is a flat
// array in which a nested object's commands follow the command that holds
// them. Nothing here owns script objects: the handles name objects that the
// script runtime owns.
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"

#include <cstdint>

// The kinds of transfer that run script objects' queues; the number indexes
// the traits cache. No other number is used.
enum TransferType : uint8_t
{
    kTransferTypeStreamedBinaryRead = 1,
    kTransferTypeStreamedBinaryWrite = 3,
    kTransferTypeSafeBinaryRead = 5,
    kTransferTypeGenerateTypeTree = 6,
    kTransferTypeRemapPPtr = 7,
    kTransferTypeJSONWrite = 8,
    kTransferTypeJSONRead = 9,
};

class RemapPPtrTransfer;

// The key of one queue of a class: the kind, and whether the queue keeps
// only fields that can hold an engine-object reference (reference remapping
// without the serialized-file instruction bit).
struct TransferRequestSignature
{
    uint8_t transferType = 0;
    bool referencesOnly = false;

    constexpr TransferRequestSignature() = default;
    constexpr TransferRequestSignature(uint8_t type, bool onlyReferences) : transferType(type), referencesOnly(onlyReferences) {}

    friend constexpr bool operator==(TransferRequestSignature a, TransferRequestSignature b)
    {
        return a.transferType == b.transferType && a.referencesOnly == b.referencesOnly;
    }

    // The queue a reference remapping with these instruction flags runs.
    static constexpr TransferRequestSignature ForRemapPPtr(TransferInstructionFlags flags)
    {
        return TransferRequestSignature(kTransferTypeRemapPPtr, (flags & kTransferSerializedFile) == 0);
    }
};
static_assert(sizeof(TransferRequestSignature) == 2, "a signature is two bytes");

enum SerializationCommandType : int32_t
{
    kInvokeBeforeSerialize = 0,
    kTransferField = 1,
    kInvokeAfterDeserialize = 2,
};

struct SerializationCommandArguments;
struct RuntimeSerializationCommandInfo;
typedef void SerializationCommandFunction(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info);

// What a command knows of its field, computed once when the queue is built.
struct StaticTransferFieldInfo
{
    ScriptingFieldPtr field = nullptr;
    const char* fieldName = nullptr;
    const char* typeName = nullptr;   // name of the field type's class
    ScriptingClassPtr fieldClass = nullptr;
    int32_t typeCode = 0;
    // As the runtime reports it: counts the 16-byte header of a boxed object.
    int32_t fieldOffset = 0;
    int32_t isManagedReference = 0;
    TransferMetaFlags metaFlags = 0;
    // For a collection its element's class and type code, else the field's.
    ScriptingClassPtr elementClass = nullptr;
    int32_t elementTypeCode = 0;
    // Set for collections of nested objects and of managed references.
    const char* elementTypeName = nullptr;
    // For a collection, the command applied to its elements.
    SerializationCommandFunction* elementCommand = nullptr;
    // For a nested object or a collection of them: how many of the commands
    // that follow belong to the nested class.
    int32_t nestedCommandCount = 0;
    bool isValueType = false;

    // Fills the field's own facts from the runtime and clears
    // isManagedReference.
    void SetField(ScriptingFieldPtr scriptingField);
};

struct SerializationCommandArguments
{
    // The class declaring the field; for a callback, the class called.
    ScriptingClassPtr declaringClass = nullptr;
    StaticTransferFieldInfo fieldInfo;
    ScriptingMethodPtr method = nullptr;   // callbacks only
    bool isBeforeSerialize = false;
    bool isAfterDeserialize = false;
};

struct SerializationCommand
{
    SerializationCommandType commandType = kTransferField;
    SerializationCommandFunction* function = nullptr;
    SerializationCommandArguments arguments;
};

// A place holding script data: a script object (field offsets count its
// header), or raw memory holding a value-type instance at dataOffset.
struct GeneralMonoObject
{
    bool isObject = true;
    void* data = nullptr;
    ScriptingClassPtr klass = nullptr;
    int32_t dataOffset = -1;

    static GeneralMonoObject Object(ScriptingObjectPtr object, ScriptingClassPtr klass)
    {
        return GeneralMonoObject{true, object, klass, -1};
    }
    static GeneralMonoObject Raw(void* memory, ScriptingClassPtr klass, int32_t offset)
    {
        return GeneralMonoObject{false, memory, klass, offset};
    }

    // The address of a field at the runtime's offset (header counted).
    uint8_t* FieldAddress(int32_t fieldOffset) const
    {
        uint8_t* base = static_cast<uint8_t*>(data);
        return isObject ? base + fieldOffset : base + dataOffset + fieldOffset - 16;
    }
    // Stores a reference into the field through the write barrier.
    void SetValueOnField(int32_t fieldOffset, ScriptingObjectPtr value) const;
    ScriptingObjectPtr GetValueOfField(int32_t fieldOffset) const
    {
        return *reinterpret_cast<ScriptingObjectPtr*>(FieldAddress(fieldOffset));
    }
};

// A collection being transferred: its array (or null) and its length (the
// list's count for a list; -1 when no collection was read).
struct ArrayInfo
{
    ScriptingArrayPtr array = nullptr;
    int32_t length = -1;
};

// The cursor over a queue; a command may take further commands (its nested
// ones) by moving current.
struct SerializationCommandProvider
{
    const SerializationCommand* begin = nullptr;
    const SerializationCommand* current = nullptr;
    const SerializationCommand* end = nullptr;
    int32_t remaining = 0;
    int32_t count = 0;

    SerializationCommandProvider() = default;
    SerializationCommandProvider(const SerializationCommand* first, int32_t commandCount)
        : begin(first), current(first), end(first + commandCount), remaining(commandCount), count(commandCount) {}

    // Takes the next n commands (clamped to the end) as a provider of their own.
    SerializationCommandProvider TakeNested(int32_t n)
    {
        const int32_t available = static_cast<int32_t>(end - current);
        if (n > available)
            n = available;
        if (n < 0)
            n = 0;
        SerializationCommandProvider nested(current, n);
        current += n;
        remaining = static_cast<int32_t>(end - current);
        return nested;
    }
    void Rewind()
    {
        current = begin;
        remaining = count;
    }
};

struct RuntimeSerializationCommandInfo
{
    GeneralMonoObject instance;
    SerializationCommandProvider* provider = nullptr;
    void* transfer = nullptr;       // the transfer object of the running kind
    ArrayInfo* arrayInfo = nullptr; // only while an element command runs

    template<class T>
    T& Transfer() const { return *static_cast<T*>(transfer); }
};
