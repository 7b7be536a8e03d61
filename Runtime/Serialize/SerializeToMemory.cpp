/*
 * Moves an object's state through a byte array by running its own transfer with different transfer
 * functions. A copy writes the source with the streamed writer and then reads the same bytes into
 * the destination, so both ends must walk the same fields in the same order. The ID collection
 * runs the same transfer with a remapper that calls back into the collector and gets each ID back
 * unchanged.
 */
#include "Runtime/Serialize/SerializeToMemory.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/TypeTreeQueries.h"

namespace
{
    constexpr uint64_t kMemoryBlockSize = 256;
    constexpr TransferInstructionFlags kCopyFlags = kTransferInMemory;
}

void WriteObjectToVector(Object& object, dynamic_array<uint8_t>& data, TransferInstructionFlags flags, BuildTargetSelection target)
{
    data.clear();
    data.shrink_to_fit();
    MemoryCacheWriter cache(data, kMemoryBlockSize);
    StreamedBinaryWrite write(flags);
    CachedWriter& writer = write.Init(flags, target);
    writer.InitWrite(cache);
    object.VirtualRedirectTransfer(write);
    // Taken before completion; CompleteWriting then runs before the size comparison, so the
    // position is checked against the finished array.
    const uint64_t position = writer.GetPosition();
    if (!writer.CompleteWriting() || position != data.size())
        ErrorStringMsg("Error while writing serialized data.");
}

void ReadObjectFromVector(Object& object, const dynamic_array<uint8_t>& data, TransferInstructionFlags flags)
{
    MemoryCacheReader cache(data.data(), data.size(), kMemoryBlockSize);
    StreamedBinaryRead read;
    CachedReader& reader = read.Init(flags);
    read.SetMemoryLabel(object.GetMemoryLabel());
    reader.InitRead(cache, 0, data.size());
    object.VirtualRedirectTransfer(read);
    // Reading past the end is an error; reading fewer bytes than the array holds is not reported.
    if (reader.End() > data.size() || read.HasFailed())
        ErrorStringMsg("Error while reading serialized data.");
}

void CopySerialized(Object& source, Object& destination)
{
    if (source.GetType() != destination.GetType())
    {
        ErrorStringMsg("Source and Destination Types do not match");
        return;
    }
    // Two script hosts of one class can have different fields, and the bytes carry no layout that
    // would reveal it.
    if (source.GetNeedsPerObjectTypeTree() && !AreManagedHostsStreamedBinaryCompatible(source, destination, kCopyFlags))
    {
        ErrorStringMsg("Source and Destination Types do not match");
        return;
    }
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    WriteObjectToVector(source, buffer, kCopyFlags, BuildTargetSelection{-2, 0});
    ReadObjectFromVector(destination, buffer, kCopyFlags);
    destination.CheckConsistency();
    destination.AwakeFromLoad(kDefaultAwakeFromLoad);
}

int32_t IDCollectorFunctor::GenerateInstanceID(int32_t oldInstanceID, TransferMetaFlags metaFlags)
{
    if ((metaFlags & kStrongPPtrMask) == 0)
        return oldInstanceID;
    Object* object = InstanceIDToObject(oldInstanceID);
    if (object == nullptr)
        return oldInstanceID;
    // Inserting before the walk ends cycles: with A -> B -> A the second visit to A returns here.
    // IDs that a caller left in the set count as visited too.
    if (!m_IDs->insert(oldInstanceID).second)
        return oldInstanceID;
    RemapPPtrTransfer transfer(kNoTransferInstructionFlags, false);
    transfer.SetGenerateIDFunctor(this);
    object->VirtualRedirectTransfer(transfer);
    return oldInstanceID;
}

void CollectPPtrs(Object& object, std::unordered_set<int32_t>& ids)
{
    IDCollectorFunctor collector(ids);
    collector.GenerateInstanceID(object.GetInstanceID(), kStrongPPtrMask);
}
