#pragma once
// What every transfer kind carries: the instruction flags of the whole
// transfer, a user-data pointer and the memory label for what it allocates.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Serialize/SerializationMetaFlags.h"

class TransferBase
{
public:
    TransferInstructionFlags GetFlags() const { return m_Flags; }
    void SetFlags(TransferInstructionFlags flags) { m_Flags = flags; }
    bool IsSerializedFileTransfer() const { return (m_Flags & kTransferSerializedFile) != 0; }
    bool ConvertEndianess() const { return (m_Flags & kTransferSwapEndianess) != 0; }
    void* GetUserData() const { return m_UserData; }
    void SetUserData(void* userData) { m_UserData = userData; }
    MemLabelId GetMemoryLabel() const { return m_Label; }
    void SetMemoryLabel(MemLabelId label) { m_Label = label; }

protected:
    explicit TransferBase(TransferInstructionFlags flags = kNoTransferInstructionFlags)
        : m_Flags(flags), m_UserData(nullptr), m_Label(kMemSerialization) {}

    TransferInstructionFlags m_Flags;
    void* m_UserData;
    MemLabelId m_Label;
};
