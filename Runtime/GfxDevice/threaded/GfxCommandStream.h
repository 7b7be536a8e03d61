#pragma once
// Placement of the items of the graphics command stream, for its writer and
// its reader. Both sides apply the same rules, so the reader finds every item
// where the writer put it:
//
// - An item starts at the current position rounded up to its alignment and
//   takes its size rounded up to 4 (command ids, 32-bit values, floats and
//   bool slots 4/4; 64-bit values and pointers 8/8; records and arrays the
//   alignment the command gives them).
// - A bool is a 4-byte slot; the writer stores a 32-bit 0 or 1, the reader
//   looks only at the first byte.
// - A data block (texture, buffer or shader bytes) is either a pointer to the
//   caller's memory, or inline when it fits in one piece (the stream's
//   maximum non-stream size), or streamed: a 32-bit length and pieces that
//   the reader consumes while the writer still writes.
// - Nothing is visible to the reader until the writer publishes (Publish,
//   and every inline or streamed data block).
//
// The stream is a ThreadedStreamBuffer the caller owns: a ring shared with a
// reader thread, a growable recording buffer, a block-allocating buffer or a
// read-only view. One thread writes and one thread reads; the objects here
// only borrow the stream.
//
// Failures: an item a ring cannot carry in one piece (larger than its
// maximum non-stream size) is refused by the stream with an error; the
// writers in this folder never place one (large data goes as a data block).
#include "Runtime/Streams/ThreadedStreamBuffer.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <cstring>

class GfxStreamWriter
{
public:
    explicit GfxStreamWriter(ThreadedStreamBuffer& stream) : m_Stream(&stream) {}

    ThreadedStreamBuffer& GetStream() const { return *m_Stream; }
    // Writes go to `stream` from now on (the client switches between its
    // queue and a recording stream).
    void SetStream(ThreadedStreamBuffer& stream) { m_Stream = &stream; }

    // Raw placement: size rounded up to 4, start rounded up to the alignment
    // when it is above 4. Null when the stream refused the item.
    void* Reserve(uint32_t size, uint32_t alignment) { return m_Stream->GetWriteDataPointer(size, alignment); }

    void PutBytes(const void* data, uint32_t size, uint32_t alignment)
    {
        if (size == 0)
            return;
        if (void* p = Reserve(size, alignment))
            std::memcpy(p, data, size);
    }
    template<class T>
    void PutRecord(const T& record, uint32_t alignment = alignof(T) > 4 ? 8 : 4) { PutBytes(&record, sizeof(T), alignment); }

    void PutU32(uint32_t v) { PutBytes(&v, 4, 4); }
    void PutI32(int32_t v) { PutBytes(&v, 4, 4); }
    void PutF32(float v) { PutBytes(&v, 4, 4); }
    void PutBool(bool v) { PutU32(v ? 1u : 0u); }
    void PutU64(uint64_t v) { PutBytes(&v, 8, 8); }
    void PutPointer(const void* p) { PutBytes(&p, sizeof(p), 8); }
    // Text of n bytes (rounded up to 4).
    void PutText(const void* text, uint32_t size) { PutBytes(text, size, 4); }

    // A data block of `size` bytes in one of its three forms.
    void PutDataBlock(const void* data, uint32_t size, bool byPointer);

    // Makes everything written so far visible and wakes a sleeping reader.
    void Publish() { m_Stream->WriteSubmitData(); }

private:
    ThreadedStreamBuffer* m_Stream;
};

class GfxStreamReader
{
public:
    explicit GfxStreamReader(ThreadedStreamBuffer& stream) : m_Stream(&stream), m_Scratch(kMemGfxThread) {}

    ThreadedStreamBuffer& GetStream() const { return *m_Stream; }

    // The bytes of the next item; they stay valid until Release. Null when a
    // stream that never waits (read-only, growable) has no more bytes.
    const void* GetBytes(uint32_t size, uint32_t alignment) { return size == 0 ? nullptr : m_Stream->GetReadDataPointer(size, alignment); }
    template<class T>
    T GetRecord(uint32_t alignment = alignof(T) > 4 ? 8 : 4)
    {
        T value{};
        if (const void* p = GetBytes(sizeof(T), alignment))
            std::memcpy(static_cast<void*>(&value), p, sizeof(T));
        return value;
    }

    uint32_t GetU32() { return GetRecord<uint32_t>(4); }
    int32_t GetI32() { return GetRecord<int32_t>(4); }
    float GetF32() { return GetRecord<float>(4); }
    bool GetBool()
    {
        const void* p = GetBytes(4, 4);
        return p != nullptr && *static_cast<const uint8_t*>(p) != 0;
    }
    uint64_t GetU64() { return GetRecord<uint64_t>(8); }
    template<class T = void>
    T* GetPointer() { return reinterpret_cast<T*>(GetRecord<uintptr_t>(8)); }
    const void* GetText(uint32_t size) { return GetBytes(size, 4); }

    // The bytes of a data block written by PutDataBlock with the same size
    // and flag: the caller's pointer, the bytes in the stream, or (streamed)
    // a copy in the reader's scratch buffer, valid until the next block.
    // An inline or streamed block first releases everything read before it,
    // so bytes returned by GetBytes earlier in the command are no longer
    // valid (copy them first; GetRecord does).
    const void* GetDataBlock(uint32_t size, bool byPointer);

    // Gives the bytes read so far back to the writer.
    void Release() { m_Stream->ReadReleaseData(); }

private:
    ThreadedStreamBuffer* m_Stream;
    dynamic_array<uint8_t> m_Scratch;
};
