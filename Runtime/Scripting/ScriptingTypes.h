#pragma once
// Handles of the script runtime as the engine sees them: opaque pointers
// owned by the script runtime, one pointer wide, null meaning none. Only the
// scripting back end (ScriptingBackend.cpp) knows what stands behind them.
#include <cstddef>

struct ScriptingDomain;
struct ScriptingClass;
struct ScriptingObject;
struct ScriptingMethod;
struct ScriptingField;
struct ScriptingType;
struct ScriptingImage;
struct ScriptingString;
struct ScriptingArray;
struct ScriptingSystemTypeObject;
struct ScriptingJobException;

typedef ScriptingDomain* ScriptingDomainPtr;
typedef ScriptingClass* ScriptingClassPtr;
typedef ScriptingObject* ScriptingObjectPtr;
typedef ScriptingMethod* ScriptingMethodPtr;
typedef ScriptingField* ScriptingFieldPtr;
typedef ScriptingType* ScriptingTypePtr;
typedef ScriptingImage* ScriptingImagePtr;
typedef ScriptingString* ScriptingStringPtr;
typedef ScriptingArray* ScriptingArrayPtr;
typedef ScriptingSystemTypeObject* ScriptingSystemTypeObjectPtr;

// An exception in flight, two words: the script exception object on an
// ordinary thread, or, on a thread running compiled job code (where no
// script object may be made), a native record owned by whoever raises it.
// Compares with null as "no exception".
struct ScriptingExceptionPtr
{
    ScriptingObjectPtr object = nullptr;
    ScriptingJobException* jobRecord = nullptr;

    constexpr ScriptingExceptionPtr() = default;
    constexpr ScriptingExceptionPtr(std::nullptr_t) {}
    constexpr explicit ScriptingExceptionPtr(ScriptingObjectPtr exception) : object(exception) {}

    bool IsNull() const { return object == nullptr && jobRecord == nullptr; }
    // The runtime's exception pointer: identity with this runtime.
    ScriptingObjectPtr GetBackendPtr() const { return object; }
    friend bool operator==(const ScriptingExceptionPtr& e, std::nullptr_t) { return e.IsNull(); }
    friend bool operator==(const ScriptingExceptionPtr& a, const ScriptingExceptionPtr& b)
    {
        return a.object == b.object && a.jobRecord == b.jobRecord;
    }
};
