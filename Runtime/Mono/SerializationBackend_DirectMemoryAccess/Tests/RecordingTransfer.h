// A transfer kind for the tests that records what each command does: value
// commands log their row, field and the address they were given and write
// a running number there (so the tests can check where each one wrote);
// collection commands give arrays a chosen length; nested objects,
// collections of objects and the registry are logged around their work.
#pragma once

#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingTraitsRows.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptingObject.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Serialize/TransferBase.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace serializationtest
{
// Gathers, in one ordered log, what a script-field transfer does, so a test can compare the
// sequence of calls with what it expects. The transfer object holds all the state: the log, the
// running number and the settings a test changes before it starts. The ScriptingTransferKind
// specialization answers the hooks around objects, collections and the registry, while
// RecordingCommands supplies the per-field functions that InitializeRecordingTraits installs. Both
// reach the same transfer, the commands through info.Transfer, so their lines interleave in the
// order they ran.
class RecordingTransfer : public TransferBase
{
public:
    explicit RecordingTransfer(TransferRequestSignature signature = TransferRequestSignature(kTransferTypeStreamedBinaryRead, false))
        : m_Signature(signature) {}

    TransferRequestSignature m_Signature;
    // These two are only the answers given to the callback questions; the question is logged
    // whichever way it is answered.
    bool m_InvokeBefore = true;
    bool m_InvokeAfter = true;
    // The length value commands of collections give arrays (-1 leaves them).
    int32_t m_ArrayLength = -1;
    // Starts at 1, so the first marker differs from zeroed memory. Single and FixedBuffer each use
    // up one number per call, even when there is no instance to write to; collection commands use
    // none.
    int32_t m_NextValue = 1;
    std::vector<std::string> m_Log;

    void Log(std::string line) { m_Log.push_back(std::move(line)); }
};
} // namespace serializationtest

template<>
struct ScriptingTransferKind<serializationtest::RecordingTransfer> : ScriptingTransferKindDefaults
{
    using RecordingTransfer = serializationtest::RecordingTransfer;
    // A compile-time constant, so it stays true even when a test passes the constructor another
    // signature.
    static constexpr bool kIsReading = true;
    static TransferRequestSignature Signature(const RecordingTransfer& transfer) { return transfer.m_Signature; }
    static bool InvokesBeforeSerialize(const RecordingTransfer& transfer)
    {
        // The hook receives a const transfer but has to append to its log. The cast is valid only
        // while the transfer itself was not declared const.
        const_cast<RecordingTransfer&>(transfer).Log(transfer.m_InvokeBefore ? "invoke before" : "skip before");
        return transfer.m_InvokeBefore;
    }
    static bool InvokesAfterDeserialize(const RecordingTransfer& transfer)
    {
        const_cast<RecordingTransfer&>(transfer).Log(transfer.m_InvokeAfter ? "invoke after" : "skip after");
        return transfer.m_InvokeAfter;
    }
    template<class Body>
    static void TransferNestedObject(RecordingTransfer& transfer, const SerializationCommandArguments& arguments, Body&& body)
    {
        transfer.Log(std::string("begin ") + arguments.fieldInfo.fieldName);
        // Whatever the nested fields log falls between the begin and end lines. An inner object
        // with one value field therefore gives three lines: begin, the value, end.
        body();
        transfer.Log(std::string("end ") + arguments.fieldInfo.fieldName);
    }
    static void TransferArrayOfManagedObjects(RecordingTransfer& transfer, ArrayOfManagedObjectsTransferer& elements,
                                              const SerializationCommandArguments& arguments)
    {
        // Logged before the resize, so the line shows the length the collection arrived with, not
        // m_ArrayLength.
        transfer.Log(std::string("objects ") + arguments.fieldInfo.fieldName + " length " + std::to_string(elements.arrayInfo->length));
        if (transfer.m_ArrayLength >= 0)
            elements.Resize(transfer.m_ArrayLength);
        // size() is read after the resize. With m_ArrayLength at 2, a collection that arrived with
        // five elements logs length 5, then element 0 and element 1.
        for (int32_t i = 0; i < elements.size(); ++i)
        {
            transfer.Log("element " + std::to_string(i));
            TransferManagedObjectElement(transfer, elements, i);
        }
    }
    // Resizes like the collection of objects but visits no element, so the single line is all the
    // log shows for it.
    static void TransferArrayOfManagedReferences(RecordingTransfer& transfer, ArrayOfManagedReferencesTransferer& elements,
                                                 const SerializationCommandArguments& arguments)
    {
        transfer.Log(std::string("references ") + arguments.fieldInfo.fieldName + " length " + std::to_string(elements.arrayInfo->length));
        if (transfer.m_ArrayLength >= 0)
            elements.Resize(transfer.m_ArrayLength);
    }
    static void TransferRegistry(RecordingTransfer& transfer, ManagedReferencesRegistry& registry)
    {
        // The suffix needs both halves: the registry holds its lock and the runtime itself reports
        // collection as disabled. ManagedReference below is what takes that lock here.
        transfer.Log(std::string("registry") + (registry.HasGarbageCollectorLock() && pelmar_gc_is_disabled() ? " (collector off)" : ""));
    }
};

namespace serializationtest
{

// Writes the running number at the field's address as a value of the row.
template<ScriptingFieldValue V>
void WriteMarker(uint8_t* address, int32_t value)
{
    using Value = ScriptingFieldValue;
    // Each branch writes exactly the width of its row, since a wider copy would spill into the
    // neighbouring field. A row that matches no branch leaves the address untouched, though its
    // number is still used and logged.
    if constexpr (V == Value::Int32 || V == Value::UInt32 || V == Value::BitField || V == Value::PropertyName)
        std::memcpy(address, &value, 4);
    else if constexpr (V == Value::Single)
    {
        // Converted by value rather than by bits, so marker 3 reads back as 3.0f.
        const float f = static_cast<float>(value);
        std::memcpy(address, &f, 4);
    }
    else if constexpr (V == Value::UInt8 || V == Value::SInt8)
        *address = static_cast<uint8_t>(value);
    else if constexpr (V == Value::Int16 || V == Value::UInt16)
    {
        // Only the low 16 bits survive: 65541 would be stored as 5.
        const int16_t s = static_cast<int16_t>(value);
        std::memcpy(address, &s, 2);
    }
    else if constexpr (V == Value::Int64 || V == Value::UInt64)
    {
        // Widened first, because copying eight bytes straight from the four-byte value would read
        // past it.
        const int64_t l = value;
        std::memcpy(address, &l, 8);
    }
}

// The functions are all static and keep nothing between calls; whatever must last lives in the
// transfer.
struct RecordingCommands
{
    template<ScriptingFieldValue V>
    static void Single(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
    {
        RecordingTransfer& transfer = info.Transfer<RecordingTransfer>();
        const int32_t value = transfer.m_NextValue++;
        std::string line = std::string(ScriptingFieldValueName(V)) + " " + arguments.fieldInfo.fieldName + " = " + std::to_string(value);
        // A null instance still gets its log line and number, so later fields keep the same
        // numbers with or without data.
        if (info.instance.data != nullptr)
            WriteMarker<V>(info.instance.FieldAddress(arguments.fieldInfo.fieldOffset), value);
        else
            line += " (no data)";
        transfer.Log(line);
    }
    template<ScriptingFieldValue V>
    static void Element(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
    {
        RecordingTransfer& transfer = info.Transfer<RecordingTransfer>();
        ArrayInfo& array = *info.arrayInfo;
        transfer.Log(std::string(ScriptingFieldValueName(V)) + "[] " + arguments.fieldInfo.fieldName + " length " + std::to_string(array.length));
        const int32_t length = transfer.m_ArrayLength;
        // An equal length also returns early, so the existing array object is kept; asking for 0
        // when the length is already 0 creates nothing.
        if (length < 0 || length == array.length)
            return;
        ScriptingClassPtr element = arguments.fieldInfo.elementClass;
        // The array and its length are replaced together, as the length is stored separately and
        // would otherwise describe the old array. The new elements receive no markers.
        array.array = scripting_array_new(element, scripting_array_element_size(element), static_cast<uintptr_t>(length));
        array.length = length;
    }
    template<ScriptingFieldValue V>
    static void FixedBuffer(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
    {
        RecordingTransfer& transfer = info.Transfer<RecordingTransfer>();
        const int32_t value = transfer.m_NextValue++;
        transfer.Log(std::string("fixed ") + ScriptingFieldValueName(V) + " " + arguments.fieldInfo.fieldName + " = " + std::to_string(value));
        // One marker goes to the start of the buffer; the elements after the first are not
        // written.
        if (info.instance.data != nullptr)
            WriteMarker<V>(info.instance.FieldAddress(arguments.fieldInfo.fieldOffset), value);
    }
    static void EngineObject(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
    {
        info.Transfer<RecordingTransfer>().Log(std::string("engine object ") + arguments.fieldInfo.fieldName);
    }
    static void EngineObjects(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
    {
        info.Transfer<RecordingTransfer>().Log(std::string("engine objects ") + arguments.fieldInfo.fieldName);
    }
    static void AssetReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
    {
        info.Transfer<RecordingTransfer>().Log(std::string("asset reference ") + arguments.fieldInfo.fieldName);
    }
    static void AssetReferences(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
    {
        // Collections log the same text as single references, so the log alone does not tell the
        // two apart.
        AssetReference(arguments, info);
    }
    static void ManagedReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
    {
        RecordingTransfer& transfer = info.Transfer<RecordingTransfer>();
        // Without a registry for this transfer, the command only logs.
        if (ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer))
        {
            registry->SetHasReferences();
            registry->LockGarbageCollector();
        }
        transfer.Log(std::string("managed reference ") + arguments.fieldInfo.fieldName);
    }
};

// The traits of the recording kind, every row included.
inline void InitializeRecordingTraits(TransferFunctionScriptingTraits& traits)
{
    InitializeScriptingTraitsFromCommands<RecordingTransfer, RecordingCommands>(traits);
}

// Readable names of the recording kind's functions, for queue dumps.
std::map<SerializationCommandFunction*, std::string> RecordingFunctionNames();
// One line per command: "<type> <Class.field> <function> [element=<f>]
// [nested=n] [flags=0x..]", nested commands indented by two spaces.
std::string DumpQueue(const dynamic_array<SerializationCommand>& queue);
} // namespace serializationtest
