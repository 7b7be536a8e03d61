#pragma once
// Serializing a script-carrying object in two halves: the engine half is the
// script asset reference "m_Script" (a PPtr<MonoScript>), the script half
// every serialized field of the script instance, through the instance's
// class's command queue (TransferScriptingObject.h). The host calls it with
// engineHalf true where "m_Script" belongs among its own fields, and once
// more with false after them, so the script fields follow the engine fields.
//
// Reading the engine half binds the holder to the asset read (SetScript,
// which rebuilds the instance when the asset changed, and nothing when it is
// the one already held). The script half is transferred only when the
// object has an instance; a streamed read also only when the object's data
// goes on after the engine fields (data written while the object had no
// instance has no script half). A safe read asks for the fields under the script
// class's name (so former field names registered for it are found), and a
// read whose managed references named a class that no longer resolves
// releases the whole instance rather than keep a half-read one (logged for
// the safe read, silent for the streamed read). A remap that writes back
// rebinds to the remapped asset.
//
// Transfers of other kinds see only the engine half. Threads: those of the
// transfer (SerializableManagedRef.h).
#include "Runtime/Scripting/SerializableManagedRef.h"

class GenerateTypeTreeTransfer;
class Object;
class RemapPPtrTransfer;
class SafeBinaryRead;
class StreamedBinaryRead;
class StreamedBinaryWrite;

namespace SerializableManagedRefTransfer
{
    void Transfer(Object& object, SerializableManagedRef& holder, StreamedBinaryRead& transfer, bool engineHalf);
    void Transfer(Object& object, SerializableManagedRef& holder, StreamedBinaryWrite& transfer, bool engineHalf);
    void Transfer(Object& object, SerializableManagedRef& holder, SafeBinaryRead& transfer, bool engineHalf);
    void Transfer(Object& object, SerializableManagedRef& holder, GenerateTypeTreeTransfer& transfer, bool engineHalf);
    void Transfer(Object& object, SerializableManagedRef& holder, RemapPPtrTransfer& transfer, bool engineHalf);

    // Any other transfer: the engine half as a plain reference field.
    template<class TransferFunction>
    void Transfer(Object&, SerializableManagedRef& holder, TransferFunction& transfer, bool engineHalf)
    {
        if (!engineHalf)
            return;
        PPtr<MonoScript> script = holder.GetScript();
        transfer.Transfer(script, "m_Script");
        if constexpr (TransferFunction::IsReading())
            holder.AssignScriptWithoutRebuild(script);
    }
}
