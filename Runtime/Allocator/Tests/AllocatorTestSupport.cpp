/*
 * Collects allocator messages and debug traps in process-wide state that tests can read, and
 * measures system heap use. The scoped objects swap a hook in on construction and put the previous
 * one back on destruction, so nested ones must end in reverse order. Messages go to a single list
 * behind a mutex and traps to an atomic count. Both are shared by all threads, so one live object
 * of each kind at a time is expected.
 */
#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Allocator/AllocatorUtility.h"
#include <atomic>
#include <malloc.h>
#include <mutex>

#if defined(TAVRIN_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
#define TAVRIN_SANITIZER_HEAP 1
// Declared by the sanitizer runtime (not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
    std::mutex g_MessagesMutex;
    std::vector<CapturedAllocatorMessages::Message>* g_Messages = nullptr;
    std::atomic<int> g_TrapCount{0};

    void RecordMessage(AllocatorMessageFlags flags, const char* text)
    {
        std::lock_guard<std::mutex> lock(g_MessagesMutex);
        // A call that entered the hook just before it was taken out can get here after the list is
        // deleted; it finds null and drops its message.
        if (g_Messages)
            g_Messages->push_back({flags, text});
    }

    void CountTrap() { g_TrapCount.fetch_add(1); }
}

CapturedAllocatorMessages::CapturedAllocatorMessages()
{
    {
        std::lock_guard<std::mutex> lock(g_MessagesMutex);
        g_Messages = new std::vector<Message>();
    }
    m_Previous = SetAllocatorMessageHook(&RecordMessage);
}

CapturedAllocatorMessages::~CapturedAllocatorMessages()
{
    SetAllocatorMessageHook(m_Previous);
    std::lock_guard<std::mutex> lock(g_MessagesMutex);
    delete g_Messages;
    g_Messages = nullptr;
}

std::vector<CapturedAllocatorMessages::Message> CapturedAllocatorMessages::All() const
{
    // The copy is made under the lock, so Count and FlagsOf can walk it while other threads still
    // record.
    std::lock_guard<std::mutex> lock(g_MessagesMutex);
    return *g_Messages;
}

int CapturedAllocatorMessages::Count(const std::string& fragment) const
{
    int count = 0;
    for (const Message& m : All())
        count += m.text.find(fragment) != std::string::npos;
    return count;
}

AllocatorMessageFlags CapturedAllocatorMessages::FlagsOf(const std::string& fragment) const
{
    for (const Message& m : All())
        if (m.text.find(fragment) != std::string::npos)
            return m.flags;
    return -1;
}

void CapturedAllocatorMessages::Clear()
{
    std::lock_guard<std::mutex> lock(g_MessagesMutex);
    g_Messages->clear();
}

ScopedTrapCounter::ScopedTrapCounter() : m_Previous(SetDebugTrapHook(&CountTrap)) { g_TrapCount = 0; }
ScopedTrapCounter::~ScopedTrapCounter() { SetDebugTrapHook(m_Previous); }
int ScopedTrapCounter::Count() const { return g_TrapCount.load(); }

std::string LabelledAllocatorTest::OwnerName(const void* ptr)
{
    BaseAllocator* owner = Manager().GetAllocatorContainingPtr(ptr);
    return owner ? owner->GetName() : "<none>";
}

size_t SystemHeapBytesInUse()
{
#if defined(TAVRIN_SANITIZER_HEAP)
    return __sanitizer_get_current_allocated_bytes();
#else
    // glibc counts blocks it maps directly apart from those in its arenas, so both figures are
    // needed to cover large blocks.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}
