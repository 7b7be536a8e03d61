#include "Runtime/GfxDevice/threaded/GfxCommandStream.h"

namespace
{
    constexpr uint32_t kStreamPieceSize = 4096;

    bool FitsInOnePiece(const ThreadedStreamBuffer& stream, uint32_t size)
    {
        return static_cast<int64_t>(size) <= static_cast<int64_t>(stream.GetMaxNonStreamSize());
    }
}

void GfxStreamWriter::PutDataBlock(const void* data, uint32_t size, bool byPointer)
{
    if (byPointer)
    {
        PutPointer(data);
        Publish();
        return;
    }
    if (size == 0)
        return;
    if (FitsInOnePiece(*m_Stream, size))
    {
        // Publishing first lets the reader run the commands before the block
        // while the block is copied.
        Publish();
        PutBytes(data, size, 4);
        Publish();
        return;
    }
    m_Stream->WriteStreamingData(data, size, ThreadedStreamBuffer::kSignalIfWaiting, 4, kStreamPieceSize);
}

const void* GfxStreamReader::GetDataBlock(uint32_t size, bool byPointer)
{
    if (byPointer)
        return GetPointer<const void>();
    if (size == 0)
        return nullptr;
    // Give back what the command has read so far before the block: a block
    // of up to half the ring that moves to the ring's start needs that room,
    // and the writer waits for it while this side waits for the block.
    Release();
    if (FitsInOnePiece(*m_Stream, size))
        return GetBytes(size, 4);
    m_Scratch.resize_uninitialized(size);
    m_Stream->ReadStreamingData(m_Scratch.data(), size, ThreadedStreamBuffer::kSignalIfWaiting, 4, kStreamPieceSize);
    return m_Scratch.data();
}
