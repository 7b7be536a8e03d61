#pragma once
// An object's serialized state as bytes in memory: written to and read from
// a byte array through the block-cached writer and reader (256-byte blocks
// over the array), copied from one object onto another of the same class,
// and the set of objects reachable from an object through strong references.
//
// Threads: each call is local to the calling thread; `CopySerialized` and
// `CollectPPtrs` may load referenced objects through reference resolution
// and so run on the main thread.
//
// Failures are logged: "Error while writing serialized data.", "Error while
// reading serialized data." and "Source and Destination Types do not match";
// a partial read or write is not undone, and a refused copy leaves the
// destination untouched.
#include "Runtime/Serialize/RemapPPtrTransfer.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <unordered_set>

class Object;

// Replaces the array's contents with the object's streamed binary data.
void WriteObjectToVector(Object& object, dynamic_array<uint8_t>& data, TransferInstructionFlags flags,
    BuildTargetSelection target = BuildTargetSelection{-2, 0});
// Reads the object's data from the array with the streamed reader, under the
// object's own memory label.
void ReadObjectFromVector(Object& object, const dynamic_array<uint8_t>& data, TransferInstructionFlags flags);
// Copies the source's serialized state onto the destination (references
// travel as instance IDs, so the copy refers to the same objects) and awakes
// the destination.
void CopySerialized(Object& source, Object& destination);

// Collects the instance IDs of what it is shown through strong references.
class IDCollectorFunctor : public GenerateIDFunctor
{
public:
    explicit IDCollectorFunctor(std::unordered_set<int32_t>& ids) : m_IDs(&ids) {}
    int32_t GenerateInstanceID(int32_t oldInstanceID, TransferMetaFlags metaFlags) override;

private:
    std::unordered_set<int32_t>* m_IDs;
};

// Adds the object's instance ID and those of every object reachable from it
// through strong references; each object is visited once, even in cycles.
void CollectPPtrs(Object& object, std::unordered_set<int32_t>& ids);
