#pragma once
// The JSON utility: a script object to JSON text and JSON text to a script
// object (a new one, or one filled in place), through the object's cached
// JSON command queues; and the native side of the script class
// ZeltoEngine.JsonUtility (its two internal calls).
//
// Errors: text that does not parse gives "JSON parse error: <message>" (the
// JSON library's message for its error code; text nested deeper than
// JSONRead::kMaxNestingDepth names that limit instead), a root that is not
// an object gives "JSON must represent an object type."; the text is the
// whole string, so a NUL inside it followed by anything is refused as text
// after the root value. The object to overwrite is
// then left untouched. Members of the wrong kind, unknown and missing
// members are no errors (the reader's rules). A constructor that throws is
// logged and its object filled and returned.
//
// Threads: every call owns its reader or writer, holds no lock and may run
// on any thread attached to the script runtime, several at once; the JSON
// tables must exist (CreateJSONTransferFunctionScriptingTraits). A read that
// meets managed references keeps the script collector disabled (counted,
// process-wide) until its objects are stored.
#include "Modules/JSONSerialize/Public/JSONSerializeModule.h"
#include "Modules/JSONSerialize/Public/JSONWrite.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Scripting/ScriptingTypes.h"

namespace JSONUtility
{
    // Appends nothing for a null object; otherwise output becomes the text.
    void SerializeObject(ScriptingObjectPtr obj, core::string& output, bool prettyPrint, TransferInstructionFlags flags);
    // json is parsed in place (overwritten). A new constructed instance of
    // klass filled from the text, or null with error set.
    ScriptingObjectPtr DeserializeObject(core::string& json, ScriptingClassPtr klass, core::string& error, TransferInstructionFlags flags);
    // Fills obj in place; false with error set (obj untouched) when the text
    // is refused.
    bool DeserializeObjectOverwriting(core::string& json, ScriptingObjectPtr obj, core::string& error, TransferInstructionFlags flags);

    // An engine structure as compact JSON (instruction flags 0).
    template<class T>
    void SerializeToJSON(const T& value, core::string& output)
    {
        JSONWrite writer(0);
        writer.TransferRoot(const_cast<T&>(value));
        writer.OutputToString(output, false);
    }
}

// The message of a parse error code of the JSON library ("Unknown error."
// outside 1-17).
const char* GetJSONParseErrorMessage(int code);

// The native functions behind the internal calls.
core::string ToJsonInternal(ScriptingObjectPtr obj, bool prettyPrint);
// With an object to overwrite it is filled and returned; else a new object
// of type. On failure null, with an ArgumentException in *exception. Neither
// an object nor a type is refused the same way.
ScriptingObjectPtr FromJsonInternal(const core::string& json, ScriptingObjectPtr objectToOverwrite, ScriptingClassPtr type,
                                    ScriptingExceptionPtr* exception);

// The bindings JsonUtility_CUSTOM_ToJsonInternal and
// JsonUtility_CUSTOM_FromJsonInternal are declared with the engine's other
// internal-call wrappers (Runtime/Scripting/Bindings/InternalCallWrappers.h),
// whose list registers them; they raise into the calling script code.
