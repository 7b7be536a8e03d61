#pragma once
// The value commands of the streamed binary kinds (read, number 1; write,
// number 3) and their traits: every row of the field table moves its value
// between a script field and the stream in the row's form, with the
// alignment rules below; arrays and lists are a 32-bit count, the packed
// elements and an align; fixed buffers likewise, their capacity taken from
// the buffer's size. Reading and writing one queue produce and consume the
// same bytes.
//
//   1- and 2-byte single values are followed by an align; 4- and 8-byte
//   values and composite values are not; every collection is; a string is
//   its byte length, its UTF-8 bytes and an align; a property name is the
//   string of its decimal id and an align; an engine-object reference is a
//   32-bit file ID and a 64-bit path ID; a collection of nested objects is
//   its count and the elements' own fields, with no align of its own.
//
// Reading trusts nothing it reads: a count the rest of the stream cannot
// hold reads as an empty collection (the reader is marked failed), and a
// script class whose value size differs from the row's native value is
// given no row (an error names it) rather than written past.
//
// Managed references (fields marked SerializeReference) and their registry
// block are not moved by these commands yet: the writer writes a null id
// (-1) for a reference and an empty count for a collection of them, the
// reader consumes the same and leaves the fields as they were, logging an
// error when the stream names a reference.
//
// Threads: as every command (TransferScriptingObject.h).
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingTransferKinds.h"

// Fills the traits of a kind: every row, the shared commands and the fixed
// groups.
template<class T>
void InitializeTransferFunctionScriptingTraitsFor(TransferFunctionScriptingTraits& traits);
template<>
void InitializeTransferFunctionScriptingTraitsFor<GenerateTypeTreeTransfer>(TransferFunctionScriptingTraits& traits);
template<>
void InitializeTransferFunctionScriptingTraitsFor<StreamedBinaryRead>(TransferFunctionScriptingTraits& traits);
template<>
void InitializeTransferFunctionScriptingTraitsFor<StreamedBinaryWrite>(TransferFunctionScriptingTraits& traits);

// Creates and registers the traits of the binary kinds built so far
// (streamed read and write, type-tree generation); the script manager
// calls it when it loads.
void AddCommonTransferFunctionsToScriptingTraitsCache();
