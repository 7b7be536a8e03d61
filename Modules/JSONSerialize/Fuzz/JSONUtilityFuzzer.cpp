// Reads untrusted JSON text into a script object through the JSON utility:
// the first byte picks the class, the rest is the text. Whatever the text,
// the reader must stay inside the object and its arrays, refuse only with
// its two error kinds, and leave an object whose JSON reads back.
#include "Modules/JSONSerialize/Fuzz/JSONUtilityFuzzRuntime.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    scriptfieldsfuzz::Runtime& runtime = jsonutilityfuzz::GetRuntime();
    ScriptingClassPtr klass = scriptfieldsfuzz::ClassFor(data[0], runtime.image);
    ScriptingObjectPtr object = scripting_object_new(klass);
    const core::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ScriptingExceptionPtr exception;
    if (FromJsonInternal(text, object, nullptr, &exception) != nullptr)
    {
        core::string written = ToJsonInternal(object, (data[0] & 0x80) != 0);
        ScriptingExceptionPtr again;
        if (FromJsonInternal(written, object, nullptr, &again) == nullptr)
            std::abort();  // our own output must read back
    }
    pelmar_gc_safe_point();
    static unsigned runs = 0;
    if (++runs % 1024 == 0)
        pelmar_gc_collect(0);
    return 0;
}
