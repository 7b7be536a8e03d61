/*
 * Turns script objects into JSON text and JSON text into script objects, and exposes both
 * directions to script code. Writing goes from the binding through ToJsonInternal to
 * SerializeObject, which fills a writer and prints it. Reading goes through FromJsonInPlace to one
 * of the two deserialize functions, and both get their reader from CreateReaderFromString, which
 * checks the text before an object is created or filled. Failures on the read side travel as an
 * error string, which FromJsonInPlace turns into an exception object and the binding raises.
 */
#include "Modules/JSONSerialize/Public/JSONUtility.h"

#include "Modules/JSONSerialize/Scripting/JSONScriptingCommands.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/Bindings/InternalCallWrappers.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Strings/StringUtilities.h"

#include <memory>

namespace
{
    // Indexed by error code minus one, so the order must match the JSON library's codes: code 1 is
    // the empty document, code 17 the unspecific syntax error.
    const char* const kParseErrorMessages[] = {
        "The document is empty.",
        "The document root must not follow by other values.",
        "Invalid value.",
        "Missing a name for object member.",
        "Missing a colon after a name of object member.",
        "Missing a comma or '}' after an object member.",
        "Missing a comma or ']' after an array element.",
        "Incorrect hex digit after \\u escape in string.",
        "The surrogate pair in string is invalid.",
        "Invalid escape character in string.",
        "Missing a closing quotation mark in string.",
        "Invalid encoding in string.",
        "Number too big to be stored in double.",
        "Miss fraction part in number.",
        "Miss exponent in number.",
        "Terminate parsing due to Handler error.",
        "Unspecific syntax error.",
    };

    // The reader is created under kMemTempAlloc and must be released under the same label, which
    // the default deleter of unique_ptr would not do.
    struct ReaderDeleter
    {
        void operator()(JSONRead* reader) const { ZELTO_DELETE(reader, kMemTempAlloc); }
    };
    typedef std::unique_ptr<JSONRead, ReaderDeleter> OwnedReader;

    // A reader over the whole text (a NUL inside it is refused), or none
    // with error set: the text must parse and its root must be an object.
    OwnedReader CreateReaderFromString(core::string& text, bool parseInPlace, core::string& error, TransferInstructionFlags flags)
    {
        // The JSON instruction flag is added here, so callers pass just their own flags, such as
        // 0.
        OwnedReader reader(
            ZELTO_NEW(JSONRead, kMemTempAlloc)(text.data(), text.size(), flags | kTransferJSONInstruction, kMemTempAlloc, parseInPlace));
        // Asked before the general parse error, so that a text for which both hold is reported
        // with the depth limit.
        if (reader->IsNestingTooDeep())
        {
            error = Format("JSON parse error: The document nests arrays and objects deeper than the limit of %d levels.", JSONRead::kMaxNestingDepth);
            return nullptr;
        }
        if (reader->HasParseError())
        {
            error = Format("JSON parse error: %s", GetJSONParseErrorMessage(reader->GetParseErrorCode()));
            return nullptr;
        }
        // Text such as [1,2] parses without error but is refused here, because members can only be
        // matched by name in an object.
        if (!reader->IsRootObject())
        {
            error = "JSON must represent an object type.";
            return nullptr;
        }
        return reader;
    }
}

const char* GetJSONParseErrorMessage(int code)
{
    const int count = int(sizeof(kParseErrorMessages) / sizeof(kParseErrorMessages[0]));
    // Code 1 reads entry 0 and code 17 entry 16; 0, 18 and negative codes fall outside the table
    // and give the fallback.
    return code >= 1 && code <= count ? kParseErrorMessages[code - 1] : "Unknown error.";
}

void JSONUtility::SerializeObject(ScriptingObjectPtr obj, core::string& output, bool prettyPrint, TransferInstructionFlags flags)
{
    // The output keeps what it held, so ToJsonInternal returns an empty string for a null object.
    if (obj == nullptr)
        return;
    JSONWrite writer(flags | kTransferJSONInstruction);
    TransferScriptingObject(writer, obj, scripting_object_get_class(obj));
    writer.OutputToString(output, prettyPrint);
}

ScriptingObjectPtr JSONUtility::DeserializeObject(core::string& json, ScriptingClassPtr klass, core::string& error, TransferInstructionFlags flags)
{
    // Parsing comes before the instance is created, so refused text runs no constructor.
    OwnedReader reader = CreateReaderFromString(json, true, error, flags);
    if (reader == nullptr)
        return nullptr;
    ScriptingObjectPtr instance = Scripting::RuntimeCreateAndInitObjectLogException(klass);
    if (instance == nullptr)
    {
        error = "The type cannot be instantiated.";
        return nullptr;
    }
    TransferScriptingObject(*reader, instance, klass);
    return instance;
}

bool JSONUtility::DeserializeObjectOverwriting(core::string& json, ScriptingObjectPtr obj, core::string& error, TransferInstructionFlags flags)
{
    OwnedReader reader = CreateReaderFromString(json, true, error, flags);
    if (reader == nullptr)
        return false;
    // Reached only with accepted text, and the object's own class decides which members are
    // filled.
    TransferScriptingObject(*reader, obj, scripting_object_get_class(obj));
    return true;
}

core::string ToJsonInternal(ScriptingObjectPtr obj, bool prettyPrint)
{
    core::string result;
    JSONUtility::SerializeObject(obj, result, prettyPrint, 0);
    return result;
}

namespace
{
    // FromJsonInternal over text the reader may overwrite as it parses.
    ScriptingObjectPtr FromJsonInPlace(core::string& text, ScriptingObjectPtr objectToOverwrite, ScriptingClassPtr type,
                                       ScriptingExceptionPtr* exception)
    {
        // An empty string means success: the check below relies on every failing branch leaving a
        // message here.
        core::string error(kMemTempAlloc);
        ScriptingObjectPtr result = nullptr;
        // The object to overwrite takes precedence; when both are given, the type is ignored.
        if (objectToOverwrite != nullptr)
        {
            if (JSONUtility::DeserializeObjectOverwriting(text, objectToOverwrite, error, 0))
                result = objectToOverwrite;
        }
        else if (type != nullptr)
            result = JSONUtility::DeserializeObject(text, type, error, 0);
        else
            error = "FromJsonInternal needs an object to overwrite or a type to create.";
        // The message is passed as an argument to "%s", so a percent sign in it is not read as a
        // format.
        if (!error.empty())
        {
            *exception = Scripting::CreateArgumentException("%s", error.c_str());
            return nullptr;
        }
        return result;
    }
}

ScriptingObjectPtr FromJsonInternal(const core::string& json, ScriptingObjectPtr objectToOverwrite, ScriptingClassPtr type,
                                    ScriptingExceptionPtr* exception)
{
    // The reader overwrites the text it parses: the caller's text is kept.
    core::string copy(json.c_str(), json.size(), kMemTempAlloc);
    return FromJsonInPlace(copy, objectToOverwrite, type, exception);
}

ScriptingBackendNativeStringPtrOpaque* JsonUtility_CUSTOM_ToJsonInternal(ScriptingBackendNativeObjectPtrOpaque* obj, ScriptingBool prettyPrint)
{
    // Null is refused here because ToJsonInternal would answer it with empty text instead of an
    // error.
    if (obj == nullptr)
        scripting_raise_exception(Scripting::CreateArgumentNullException("obj"));
    return ICallStringResult(ToJsonInternal(Marshalling::ToObject(obj), prettyPrint != 0));
}

ScriptingBackendNativeObjectPtrOpaque* JsonUtility_CUSTOM_FromJsonInternal(ScriptingBackendNativeStringPtrOpaque* json,
                                                                           ScriptingBackendNativeObjectPtrOpaque* objectToOverwrite,
                                                                           ScriptingBackendNativeObjectPtrOpaque* type)
{
    // A text of this call's own: parsed in place, without a further copy.
    core::string text = scripting_cpp_string_for(Marshalling::ToString(json));
    // A missing type stays null, and FromJsonInPlace reports it if there is no object to overwrite
    // either.
    ScriptingClassPtr klass =
        type != nullptr ? scripting_class_from_systemtypeinstance(reinterpret_cast<ScriptingSystemTypeObjectPtr>(type)) : nullptr;
    ScriptingExceptionPtr exception;
    ScriptingObjectPtr result = FromJsonInPlace(text, Marshalling::ToObject(objectToOverwrite), klass, &exception);
    // The exception is raised out here, after FromJsonInPlace has returned and its reader and
    // error string have been destroyed.
    if (exception.object != nullptr)
        scripting_raise_exception(exception);
    return Marshalling::ToOpaque(result);
}
