/*
 * Keeps the running union of meta flags on a stack and hands it to the functor with each
 * reference's instance ID.
 */
#include "Runtime/Serialize/RemapPPtrTransfer.h"

RemapPPtrTransfer::RemapPPtrTransfer(TransferInstructionFlags flags, bool readWrite)
    : TransferBase(flags), m_MetaFlagStack(kMemSerialization), m_CurrentMetaFlags(kNoTransferFlags), m_Functor(nullptr), m_ReadWrite(readWrite)
{
    m_MetaFlagStack.reserve(4);
    m_MetaFlagStack.push_back(kNoTransferFlags);
}

void RemapPPtrTransfer::PushMetaFlag(TransferMetaFlags flags)
{
    // Each entry holds the union so far, so a pop restores the outer flags: 1, then 4 pushed
    // inside it, gives 5, and popping returns to 1.
    m_MetaFlagStack.push_back(flags | m_MetaFlagStack.back());
    m_CurrentMetaFlags = m_MetaFlagStack.back();
}

void RemapPPtrTransfer::PopMetaFlag()
{
    // The bottom entry stays: pops never outnumber pushes.
    if (m_MetaFlagStack.size() > 1)
        m_MetaFlagStack.pop_back();
    m_CurrentMetaFlags = m_MetaFlagStack.back();
}

void RemapPPtrTransfer::TransferInstanceID(int32_t& instanceID, TransferMetaFlags flags)
{
    if (m_Functor == nullptr)
        return;
    if (flags != kNoTransferFlags)
        PushMetaFlag(flags);
    // The functor runs even when m_ReadWrite is false; its result is then dropped.
    const int32_t mapped = m_Functor->GenerateInstanceID(instanceID, m_CurrentMetaFlags);
    if (m_ReadWrite)
        instanceID = mapped;
    if (flags != kNoTransferFlags)
        PopMetaFlag();
}
