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
// Managed references (fields marked SerializeReference) are 32-bit ids of
// the object's registry (ManagedReferencesRegistry.h); a collection of them
// is a count and the ids. After the object's last field, the registry block
// follows with no name: the version, then per entry the stored class name
// (three strings: class, namespace, assembly) and the object's own fields,
// and the end entry "Terminus" / "ZeltoEngine.DMAT" / "FAKE_ASM" with no
// data. A null entry has three empty strings and no data. Reading stops at
// the end entry or the end of the data, whichever comes first; a stored
// class that no longer resolves stops the block and leaves every reference
// of the object unchanged.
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
// (streamed read and write, type-tree generation); script serialization's
// start-up (ScriptSerializationStartup.h) calls it when the script manager
// loads.
void AddCommonTransferFunctionsToScriptingTraitsCache();
