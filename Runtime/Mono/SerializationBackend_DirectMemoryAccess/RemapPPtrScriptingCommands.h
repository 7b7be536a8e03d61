#pragma once
// The commands of reference remapping (kind 7) and its traits: every
// engine-object reference a script object holds, in single fields,
// collections, nested objects and the objects of its managed references, is
// handed to the remapper's functor with the meta flags of the fields around
// it, and the answer is stored back when the remapper writes. Plain values
// are passed over; a null animation curve, gradient or rectangle-offset
// field receives a new default object. Collections are never resized or
// replaced: their elements are changed in place; a pass that writes back
// gives a field without a collection an empty array (a visit-only pass
// leaves it null).
//
// Threads: as every command (TransferScriptingObject.h); the functor runs on
// the thread driving the remapper.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingTransferKinds.h"

template<class T>
void InitializeTransferFunctionScriptingTraitsFor(TransferFunctionScriptingTraits& traits);
template<>
void InitializeTransferFunctionScriptingTraitsFor<RemapPPtrTransfer>(TransferFunctionScriptingTraits& traits);

// Creates and registers the traits of reference remapping; script
// serialization's start-up calls it with the other kinds'.
void AddRemapPPtrScriptingTraitsToCache();
