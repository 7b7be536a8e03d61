#pragma once
// The instruction and meta flags the JSON reader and writer act on.
#include "Runtime/Serialize/SerializationMetaFlags.h"

#include <cstdint>

// kTransferSerializedFile (references as a file-local identifier pair) and
// kTransferInMemory (set by every JSON entry point) come with the engine's
// transfer flags.
enum : TransferInstructionFlags
{
    // Members marked kTransferOmittableMember are left out of the document.
    kTransferOmitMarkedMembers = 0x2,
    // Serialization callbacks are not invoked.
    kTransferNoCallbacks = 0x80,
};

enum : TransferMetaFlags
{
    // An 8-bit value is a boolean: written as true or false; read from the
    // literals and from the texts "true" and "false" in any letter case.
    kTransferIntegerAsBoolean = 0x100,
    // Left out when the instruction flags hold kTransferOmitMarkedMembers.
    kTransferOmittableMember = 0x80000,
    // Set by vector-like value types; carried only.
    kTransferVectorLike = 0x200000,
    // The two members of an engine-object reference.
    kTransferObjectReference = 0x800001,
    // A 64-bit value is written as 16 hexadecimal digits, bytes in memory order.
    kTransferHex64 = 0x1000000,
    // A UTF-16 code unit; carried only.
    kTransferCharacter = 0x2000000,
};
