// Reads untrusted bytes through the safe read of script fields, guided by
// the type tree of one test class and read into the same or another class,
// so that every field kind meets renamed, retyped and missing stored
// fields as well as lying counts and positions. The reader must never read
// outside the data or write outside the object and the arrays it makes.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Fuzz/ScriptFieldsSafeReadFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    scriptfieldsfuzz::SafeReadRuntime& runtime = scriptfieldsfuzz::GetSafeReadRuntime();
    const int stored = scriptfieldsfuzz::SafeReadClassIndex(data[0]);
    const int target = scriptfieldsfuzz::SafeReadClassIndex(data[1]);
    const TransferInstructionFlags flags = (data[0] & scriptfieldsfuzz::kSwapBit) ? kTransferSwapEndianess : kNoTransferInstructionFlags;
    ScriptingClassPtr klass = runtime.classes[target];
    ScriptingObjectPtr object = scripting_object_new(klass);
    {
        SafeBinaryRead reader(*runtime.trees[stored], data + 2, size - 2, flags);
        if (reader.BeginTransfer("Base", scripting_class_get_name(klass), nullptr, true) != SafeBinaryRead::kFieldAbsent)
        {
            TransferScriptingObject(reader, object, klass);
            reader.EndTransfer();
        }
    }
    // What was read must write out again.
    StreamedBinaryWrite writer;
    TransferScriptingObject(writer, object, klass);
    pelmar_gc_safe_point();
    static unsigned runs = 0;
    if (++runs % 1024 == 0)
        pelmar_gc_collect(0);
    return 0;
}
