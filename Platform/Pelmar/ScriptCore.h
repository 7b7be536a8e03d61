// The core library as script code written in C++ uses it: invariant-culture
// number text, boxing, typed views of strings, arrays and the generic
// collections (list, insertion-ordered dictionary and set, queue), multicast
// delegates and events, the enumerator protocol and Math. Reflection is in
// ScriptReflection.h, monitors, thread statics and the stopwatch in
// ScriptThreading.h.
//
// These functions are script code: on bad input (a null where an object is
// needed, a wrong type, text that is no number) they raise the script
// exception the core library would raise, as a pelmar::ScriptException.
// Native callers reach them through CallScript or a script method.
//
// This header gathers the core library's headers; a file that needs only one
// concern includes that one (ScriptString.h, ScriptList.h, ...).
#pragma once

#include "Platform/Pelmar/ScriptArray.h"
#include "Platform/Pelmar/ScriptAttributes.h"
#include "Platform/Pelmar/ScriptCollection.h"
#include "Platform/Pelmar/ScriptDelegate.h"
#include "Platform/Pelmar/ScriptDictionary.h"
#include "Platform/Pelmar/ScriptEnumerator.h"
#include "Platform/Pelmar/ScriptException.h"
#include "Platform/Pelmar/ScriptList.h"
#include "Platform/Pelmar/ScriptMath.h"
#include "Platform/Pelmar/ScriptQueue.h"
#include "Platform/Pelmar/ScriptString.h"
#include "Platform/Pelmar/ScriptTraits.h"
