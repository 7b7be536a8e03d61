#pragma once
// Handles of the script runtime as the engine core sees them: opaque
// pointers owned by the script runtime.
struct ScriptingDomain;
struct ScriptingClass;
struct ScriptingObject;
struct ScriptingMethod;
struct ScriptingException;

typedef ScriptingDomain* ScriptingDomainPtr;
typedef ScriptingClass* ScriptingClassPtr;
typedef ScriptingObject* ScriptingObjectPtr;
typedef ScriptingMethod* ScriptingMethodPtr;
typedef ScriptingException* ScriptingExceptionPtr;
