#pragma once
// A draw's buffer list with every threaded-client substitute replaced by the
// buffer the real device knows. Up to 16 entries live inside the object;
// longer lists take one temporary allocation. The resolver is called once
// per entry, in order, on the thread that builds the list, which must be
// the thread driving the real device (resolving may allocate the real
// buffer).
//
// The list borrows nothing: Get() points into this object (or its heap
// copy) and is valid while the object lives.
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/Utilities/dynamic_array.h"

class ResolvedBufferList
{
public:
    // `resolve` maps one buffer (possibly null) to the one to hand the real
    // device. A null or empty list gives Get() == nullptr.
    template<typename Resolve>
    ResolvedBufferList(GfxBuffer* const* buffers, int count, Resolve&& resolve)
        : m_Heap(kMemTempAlloc)
    {
        if (buffers == nullptr || count <= 0)
            return;
        GfxBuffer** out = m_Local;
        if (count > kLocalCount)
        {
            m_Heap.resize_uninitialized(static_cast<size_t>(count));
            out = m_Heap.data();
        }
        for (int i = 0; i < count; ++i)
            out[i] = resolve(buffers[i]);
        m_Buffers = out;
    }

    ResolvedBufferList(const ResolvedBufferList&) = delete;
    ResolvedBufferList& operator=(const ResolvedBufferList&) = delete;

    GfxBuffer* const* Get() const { return m_Buffers; }

private:
    enum { kLocalCount = 16 };
    GfxBuffer* m_Local[kLocalCount];
    dynamic_array<GfxBuffer*> m_Heap;
    GfxBuffer* const* m_Buffers = nullptr;
};
