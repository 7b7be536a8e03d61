/*
 * Runs one half of the object's data through the transfer, chosen by engineHalf, with one overload
 * per transfer kind. Reads copy the held script reference, transfer the copy and hand it to
 * SetScript, while writes leave the holder as it was. The engine half has to be read first,
 * because it binds the class and the instance whose fields the script half then fills.
 */
#include "Runtime/Scripting/SerializableManagedRefTransfer.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingTransferKinds.h"
#include "Runtime/Scripting/ScriptingBackend.h"

namespace
{
    // The script half: the instance's fields through its class's queue.
    template<class T>
    bool TransferScriptHalf(Object& object, SerializableManagedRef& holder, T& transfer)
    {
        // Without an instance or a class there are no fields to transfer. The false answer lets
        // the streamed read skip its question about unresolved types.
        if (!holder.IsNotNull(&object) || holder.GetClass() == nullptr)
            return false;
        TransferScriptingObject(transfer, holder.GetInstance(&object), holder.GetClass());
        return true;
    }

    // Reading the engine half: the reference read rebinds the holder.
    template<class T>
    void ReadEngineHalf(Object& object, SerializableManagedRef& holder, T& transfer)
    {
        // Starting from the held reference means that a field the reader does not find leaves the
        // same asset, for which SetScript rebuilds nothing.
        PPtr<MonoScript> script = holder.GetScript();
        transfer.Transfer(script, "m_Script");
        holder.SetScript(&object, script, nullptr);
    }

    template<class T>
    void WriteEngineHalf(SerializableManagedRef& holder, T& transfer)
    {
        PPtr<MonoScript> script = holder.GetScript();
        transfer.Transfer(script, "m_Script");
    }
}

void SerializableManagedRefTransfer::Transfer(Object& object, SerializableManagedRef& holder, StreamedBinaryRead& transfer, bool engineHalf)
{
    if (engineHalf)
    {
        ReadEngineHalf(object, holder, transfer);
        return;
    }
    // The script half is the object's last part. Data written while the
    // object had no instance (its class was missing then) ends before it:
    // the fields keep their constructed values rather than read past the
    // object.
    if (transfer.GetCachedReader().GetRemaining() == 0)
        return;
    // The order of the two operands matters: the registry is asked about this transfer only after
    // the fields have gone through it.
    if (TransferScriptHalf(object, holder, transfer) && ManagedReferencesRegistry::IsReferencedTypeUnresolved(&transfer))
        holder.ReleaseMonoInstance(&object);
}

void SerializableManagedRefTransfer::Transfer(Object& object, SerializableManagedRef& holder, StreamedBinaryWrite& transfer, bool engineHalf)
{
    // Without an instance the script half writes nothing, which is why the streamed read checks
    // for remaining bytes.
    if (engineHalf)
        WriteEngineHalf(holder, transfer);
    else
        TransferScriptHalf(object, holder, transfer);
}

void SerializableManagedRefTransfer::Transfer(Object& object, SerializableManagedRef& holder, SafeBinaryRead& transfer, bool engineHalf)
{
    if (engineHalf)
    {
        // Absent: the reference held is kept; stored as another type: the
        // reader's converter, if any.
        ReadEngineHalf(object, holder, transfer);
        return;
    }
    if (!holder.IsNotNull(&object) || holder.GetClass() == nullptr)
        return;
    // The root name has to be set before the fields are read and needs a class, so the guard is
    // repeated here ahead of it.
    transfer.OverrideRootTypeName(scripting_class_get_name(holder.GetClass()));
    TransferScriptingObject(transfer, holder.GetInstance(&object), holder.GetClass());
    if (ManagedReferencesRegistry::IsReferencedTypeUnresolved(&transfer))
    {
        ErrorString("Should not occur! Internal logic error: please report bug.");
        holder.ReleaseMonoInstance(&object);
    }
}

void SerializableManagedRefTransfer::Transfer(Object& object, SerializableManagedRef& holder, GenerateTypeTreeTransfer& transfer, bool engineHalf)
{
    if (engineHalf)
    {
        WriteEngineHalf(holder, transfer);
        return;
    }
    if (!holder.IsNotNull(&object) || holder.GetClass() == nullptr)
        return;
    ScriptingObjectPtr instance = holder.GetInstance(&object);
    // A negative size would turn into a huge size_t in the cast below, so -1, for example, is
    // passed as 0.
    const int size = scripting_class_instance_size(holder.GetClass());
    transfer.SetScriptingObject(instance, size_t(size > 0 ? size : 0));
    TransferScriptingObject(transfer, instance, holder.GetClass());
}

void SerializableManagedRefTransfer::Transfer(Object& object, SerializableManagedRef& holder, RemapPPtrTransfer& transfer, bool engineHalf)
{
    if (!engineHalf)
    {
        TransferScriptHalf(object, holder, transfer);
        return;
    }
    PPtr<MonoScript> script = holder.GetScript();
    transfer.Transfer(script, "m_Script");
    // When the remap does not write back, the local copy is dropped and the holder keeps its
    // binding.
    if (transfer.IsReadingPPtr())
        holder.SetScript(&object, script, nullptr);
}
