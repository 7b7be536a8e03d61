// ZeltoEngine.JsonUtility, the script API's JSON face: script objects to
// JSON text and JSON text to new script objects, in the module's script
// assembly "ZeltoEngine.JSONSerializeModule.dll". The work is done by the
// engine behind two internal calls:
//   "ZeltoEngine.JsonUtility::ToJsonInternal(System.Object,System.Boolean)"
//   "ZeltoEngine.JsonUtility::FromJsonInternal(System.String,System.Object,System.Type)"
// each resolved by that name on its first use and kept.
//
// What is refused, and how (script exceptions raised into the caller):
// - ToJson of an engine object (ZeltoEngine.Object) that is neither a
//   RediZizudezor nor a ScriptableObject: ArgumentException naming its class.
// - FromJson with a null type: ArgumentNullException "type"; with an
//   abstract type, an interface or a subclass of ZeltoEngine.Object:
//   ArgumentException naming the type. Text that does not parse, or whose
//   root is not an object, gives the engine's ArgumentException.
// ToJson of null gives ""; FromJson of null or empty text gives null, before
// the type is looked at.
//
// Threads: any thread attached to the script runtime, several at once; the
// calls keep no state of their own beyond the classes found at start.
//
// Script code of other assemblies reaches these methods through the runtime
// (JsonUtilityCalls.h), as compiled code calls another assembly.
#pragma once

#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace zeltoengine
{
struct JsonUtility
{
    static constexpr const char* kScriptName = "ZeltoEngine.JsonUtility";
    PelmarObject header;

    static PelmarString* ToJson(PelmarObject* obj);
    static PelmarString* ToJson(PelmarObject* obj, bool prettyPrint);
    static PelmarObject* FromJson(PelmarString* json, pelmar::TypeRef type);

    // The internal calls, as the class declares them.
    static PelmarString* ToJsonInternal(PelmarObject* obj, bool prettyPrint);
    static PelmarObject* FromJsonInternal(PelmarString* json, PelmarObject* objectToOverwrite, pelmar::TypeRef type);
};

// Describes the class to the runtime; the engine's core classes come from
// the core module's assembly, which is opened when it is not yet.
bool RegisterJsonUtility(pelmar::Registration& registration);
} // namespace zeltoengine
