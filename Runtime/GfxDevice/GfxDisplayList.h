#pragma once
// A recorded run of device commands that can be played again with fresh
// shader property values (the threaded client records them; see
// threaded/ThreadedDisplayList.h).
//
// Ownership: reference counted. The recording device hands one reference to
// the caller; every queued replay holds one more until it has run. The last
// Release destroys the list and frees it with the label it was made with.
//
// Threads: AddRef/Release from any thread; Call from the thread that owns
// the device that recorded the list.
#include "Runtime/Allocator/MemoryMacros.h"

#include <atomic>
#include <cstdint>

class ShaderPropertySheet;

class GfxDisplayList
{
public:
    explicit GfxDisplayList(MemLabelId label) : m_Label(label) {}
    virtual ~GfxDisplayList() = default;
    GfxDisplayList(const GfxDisplayList&) = delete;
    GfxDisplayList& operator=(const GfxDisplayList&) = delete;

    // Plays the list with `properties` in the place of the property sheet
    // it was recorded with. False when the list refused the sheet.
    virtual bool Call(const ShaderPropertySheet& properties) = 0;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        // Acquire-release: every holder's writes are visible to the thread
        // that destroys the list.
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            const MemLabelId label = m_Label;
            delete_internal(this, label, __FILE__, __LINE__);
        }
    }
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

private:
    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount{ 1 };
};
