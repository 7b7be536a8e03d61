#pragma once
// The flags of a transfer: instruction flags for the whole transfer, meta
// flags per field (recorded in the type tree's nodes).
#include <cstdint>

typedef uint32_t TransferInstructionFlags;
enum : TransferInstructionFlags
{
    kNoTransferInstructionFlags = 0,
    // The data belongs to a serialized file: references are file-local pairs
    // converted through the persistent manager. Without it a reference's file
    // ID holds the instance ID itself.
    kTransferSerializedFile = 0x1,
    // Type-tree generation gives fields marked kDebugPropertyMask no index.
    kTransferNoDebugPropertyIndex = 0x20,
    // Leave out the transform's hierarchy links.
    kTransferOmitHierarchyLinks = 0x40,
    // The data's byte order is the opposite of the machine's.
    kTransferSwapEndianess = 0x200,
    // An in-memory copy of an object (also: leave out a game object's
    // component links).
    kTransferInMemory = 0x4000,
    // The read runs off the main thread (the preload thread).
    kTransferThreadedRead = 0x800000,
    // The data comes from one of the built-in resources files.
    kTransferBuiltinResources = 0x1000000,
};

typedef uint32_t TransferMetaFlags;
enum : TransferMetaFlags
{
    kNoTransferFlags = 0,
    // Set on the "Array" node of a string and on persistent-reference fields.
    kHideInEditorMask = 0x1,
    // A strong reference that reference collection follows.
    kStrongPPtrMask = 0x40,
    // A field that gets no index when kTransferNoDebugPropertyIndex is set.
    kDebugPropertyMask = 0x1000,
    // The stream is padded to 4 bytes after this field.
    kAlignBytesFlag = 0x4000,
    // Some descendant of this node carries kAlignBytesFlag.
    kAnyChildUsesAlignBytesFlag = 0x8000,
    // A small value of fixed size (a colour) stored as one unit.
    kFixedSizeValueMask = 0x00200000,
};
