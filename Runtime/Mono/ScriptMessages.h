#pragma once
// Script messages: how behaviours receive engine messages, calls by name
// with one argument, and host messages addressed to a game object.
//
// A call by name checks the method's parameter list against the argument
// and converts it by this table (parameter element type: argument accepted,
// passed as):
//   bool, char, integers, float, double: the same element type, unboxed;
//   double: a boxed float or int32, as a double of its value;
//   float: a boxed double or int32, as a float of its value;
//   int32: a boxed double or float, truncated toward zero (NaN gives 0,
//          values outside the int range the nearest limit);
//   string: a string; object: anything;
//   value type: exactly the parameter's class, unboxed;
//   class: the parameter's class or a class derived from it.
// Any other pairing is handed to the script side's reflection.
//
// Threads: main thread only.
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

class Coroutine;
class GameObject;
class RediZizudezor;
class ScriptingArguments;

namespace ScriptMessages
{
    // Element type codes of the script runtime (the standard CLI ones).
    enum ElementType
    {
        kBoolean = 0x02,
        kChar = 0x03,
        kInt32 = 0x08,
        kSingle = 0x0C,
        kDouble = 0x0D,
        kString = 0x0E,
        kValueType = 0x11,
        kClass = 0x12,
        kObject = 0x1C,
    };

    // Storage of a converted number; it must outlive the call.
    union ConvertedValue
    {
        double doubleValue;
        float floatValue;
        int32_t intValue;
    };

    // Adds `argument` converted for `parameter` (table above); false, with
    // nothing added, when no conversion applies.
    bool AddConvertedArgument(ScriptingTypePtr parameter, ScriptingObjectPtr argument, ScriptingArguments& arguments,
                              ConvertedValue& storage);

    // The coroutine a method's result starts (null unless it is an iterator
    // and the coroutine machinery is installed).
    Coroutine* HandleCoroutineReturnValue(RediZizudezor& behaviour, ScriptingMethodPtr method, ScriptingObjectPtr result);

    // Calls `methodName` with the argument (null for none) on every script
    // component of `target` that has a live instance and an instance method
    // of that name, in component order, through the checked call; stops when
    // a call destroys the game object. Whether any component had the method.
    bool SendToGameObject(GameObject& target, const char* methodName, ScriptingObjectPtr argument);
}
