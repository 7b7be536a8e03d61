#pragma once
// The commands of type-tree generation (kind 6) over script fields: each
// field adds the nodes that describe exactly what the streamed writer
// writes for it, under the open node. Single values take the row's form
// (vector-like values carry the fixed-size flag 0x200000), collections and
// fixed buffers are "vector" > "Array" > ("size", "data"), nested objects
// a node of their class's name around their fields, engine-object
// references "PPtr<$Class>" with a file and path ID. Nothing is invoked and
// no field value is read but nested objects and arrays.
//
// Managed references are described by their id node only; the registry
// block that would follow them is not generated yet (the streamed kinds do
// not write it either).
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingTransferKinds.h"

template<class T>
void InitializeTransferFunctionScriptingTraitsFor(TransferFunctionScriptingTraits& traits);
template<>
void InitializeTransferFunctionScriptingTraitsFor<GenerateTypeTreeTransfer>(TransferFunctionScriptingTraits& traits);
