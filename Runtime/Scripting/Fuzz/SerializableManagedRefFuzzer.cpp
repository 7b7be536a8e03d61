// Reads untrusted bytes into a behaviour script component through its
// holder's two-half transfer, by the streamed read or by the safe read with
// a stored layout of a behaviour, into a behaviour unbound or already bound
// to a script. The data may name any object as the script asset, a script
// whose class is gone, or none, and may end anywhere. Nothing may read or
// write outside the data and the objects, and the behaviour must stay
// consistent: an instance only of the class its holder is bound to, which
// is the class of the script asset it names, linked back to the behaviour, and state that writes out, reads back, and after
// that one normalising pass writes the same bytes again.
#include "Runtime/Scripting/Fuzz/SerializableManagedRefFuzz.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "SerializableManagedRefFuzzer: %s\n", what);
    std::abort();
}

void CheckConsistent(RediZizudezor& behaviour)
{
    SerializableManagedRef& holder = behaviour.GetManagedRef();
    ScriptingObjectPtr instance = behaviour.GetInstance();
    if (instance == nullptr)
        return;
    if (holder.GetClass() == nullptr)
        Fail("an instance without a bound class");
    if (scripting_object_get_class(instance) != holder.GetClass())
        Fail("the instance is not of the bound class");
    if (Scripting::GetCachedPtrFromScriptingWrapper(instance) != &behaviour)
        Fail("the instance is not linked to its behaviour");
    // The instance is of the class of the script asset the holder names.
    for (MonoScript* asset : holderfuzz::GetHolderRuntime().assets)
        if (holder.GetScript().GetInstanceID() == asset->GetInstanceID() && asset->GetClass() != holder.GetClass())
            Fail("the instance is not of its script asset's class");
}

std::vector<uint8_t> Write(RediZizudezor& behaviour)
{
    StreamedBinaryWrite writer;
    behaviour.VirtualRedirectTransfer(writer);
    return std::vector<uint8_t>(writer.GetBuffer().begin(), writer.GetBuffer().end());
}

// Reads our own writing into a fresh behaviour: it must read whole.
RediZizudezor* ReadBack(const std::vector<uint8_t>& bytes)
{
    RediZizudezor* copy = holderfuzz::GetHolderRuntime().NewBehaviour(-1);
    StreamedBinaryRead reader(bytes.data(), bytes.size());
    copy->VirtualRedirectTransfer(reader);
    if (reader.HasFailed())
        Fail("a behaviour's own writing does not read back");
    CheckConsistent(*copy);
    return copy;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    holderfuzz::HolderRuntime& runtime = holderfuzz::GetHolderRuntime();
    const holderfuzz::Selector selector = holderfuzz::Decode(data[0]);
    const TransferInstructionFlags flags = selector.swapped ? kTransferSwapEndianess : kNoTransferInstructionFlags;
    RediZizudezor* behaviour = runtime.NewBehaviour(selector.boundAsset);
    if (selector.safeRead)
    {
        SafeBinaryRead reader(runtime.layouts[selector.layout], data + 1, size - 1, flags);
        behaviour->VirtualRedirectTransfer(reader);
    }
    else
    {
        StreamedBinaryRead reader(data + 1, size - 1, flags);
        behaviour->VirtualRedirectTransfer(reader);
    }
    CheckConsistent(*behaviour);

    // Whatever was read writes out and reads back; the copy may make the
    // instance the original lacked (its asset's class exists), after which
    // the state is stable.
    const std::vector<uint8_t> written = Write(*behaviour);
    RediZizudezor* copy = ReadBack(written);
    const std::vector<uint8_t> normalised = Write(*copy);
    RediZizudezor* again = ReadBack(normalised);
    if (Write(*again) != normalised)
        Fail("a read-back behaviour does not write the bytes it was read from");

    DestroySingleObject(again);
    DestroySingleObject(copy);
    DestroySingleObject(behaviour);
    pelmar_gc_safe_point();
    static unsigned runs = 0;
    if (++runs % 1024 == 0)
        pelmar_gc_collect(0);
    return 0;
}
