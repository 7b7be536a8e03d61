// Reads untrusted bytes as the streamed fields of a script object: the
// first byte picks the class and byte order, the rest is the stream. The
// reader must never write outside the object, its arrays and the buffers it
// makes, whatever the counts and strings say; the object it leaves behind
// must write out again.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Fuzz/ScriptFieldsFuzzRuntime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    scriptfieldsfuzz::Runtime& runtime = scriptfieldsfuzz::GetRuntime();
    ScriptingClassPtr klass = scriptfieldsfuzz::ClassFor(data[0], runtime.image);
    const TransferInstructionFlags flags = (data[0] & scriptfieldsfuzz::kSwapBit) ? kTransferSwapEndianess : kNoTransferInstructionFlags;
    ScriptingObjectPtr object = scripting_object_new(klass);
    {
        StreamedBinaryRead reader(data + 1, size - 1, flags);
        TransferScriptingObject(reader, object, klass);
    }
    StreamedBinaryWrite writer;
    TransferScriptingObject(writer, object, klass);
    writer.GetBuffer();
    // Nothing this input made is kept; collect now and then so that a long
    // run does not grow.
    pelmar_gc_safe_point();
    static unsigned runs = 0;
    if (++runs % 1024 == 0)
        pelmar_gc_collect(0);
    return 0;
}
