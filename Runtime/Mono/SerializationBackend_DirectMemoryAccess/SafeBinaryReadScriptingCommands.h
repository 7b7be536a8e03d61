#pragma once
// The value commands of the safe binary read (kind 5) and its traits: every
// field is asked of the reader by name and stored type (exact for numbers,
// by name for compound values, whose children are then found one by one),
// and read directly, through a registered converter, or not at all. A field
// the stored data lacks keeps its value; a stored field the class no longer
// has is passed over. Former names registered for a field are accepted.
//
// Collections are read into a temporary and replace the field's elements
// only when the stored collection was found. A numeric collection whose
// stored elements are another numeric type without a registered converter
// (an int array stored as floats) is converted element by element, floats
// to integers rounding toward zero and saturating (NaN reads as 0).
// References to engine objects are stored persistent references, their
// element type name never compared. A managed reference registers a fixup
// for its stored id. The registry block after the fields holds every
// referenced object in the form of one template entry; each object is read
// through the stored layout of its class, kept among the stored tree's
// referenced types under the class's signature (so the class may have
// changed since), and the fixups then fill the fields. A class that no
// longer resolves leaves every managed reference as it was (the transfer's
// unresolved mark is set); a layout the stored tree does not keep is
// reported, its object reads as null, and the block ends there, since where
// the next entry starts is unknown.
//
// The reader bounds every count and position by the stored bytes
// (SafeBinaryRead.h); a malformed block fails the reader and the fields
// after it keep their values. Threads: as every command
// (TransferScriptingObject.h).
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingTransferKinds.h"

template<class T>
void InitializeTransferFunctionScriptingTraitsFor(TransferFunctionScriptingTraits& traits);
template<>
void InitializeTransferFunctionScriptingTraitsFor<SafeBinaryRead>(TransferFunctionScriptingTraits& traits);

// Creates and registers the traits of the safe read; script serialization's
// start-up calls it with the other kinds'.
void AddSafeBinaryReadScriptingTraitsToCache();
