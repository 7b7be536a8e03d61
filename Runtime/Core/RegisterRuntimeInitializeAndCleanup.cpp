/*
 * Keeps registrars in an intrusive doubly linked list headed by s_LastRegistered: constructors
 * push at the head, destructors unlink. Both execute passes copy the list into a temporary array,
 * sort it and walk it, forwards to initialise and backwards to clean up. m_Initialized ties the
 * passes together, so a later initialisation does not repeat a function and clean-up reaches only
 * what was started. Nothing here locks the list, so constructions, destructions and passes must
 * not overlap between threads.
 */
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include <algorithm>
#include <functional>

constinit RegisterRuntimeInitializeAndCleanup* RegisterRuntimeInitializeAndCleanup::s_LastRegistered = nullptr;

RegisterRuntimeInitializeAndCleanup::RegisterRuntimeInitializeAndCleanup(CallbackFunction* initialize, CallbackFunction* cleanup, int order, void* userData)
    : m_Order(order)
    , m_UserData(userData)
    , m_Init(initialize)
    , m_Cleanup(cleanup)
    , m_Initialized(false)
    , m_Next(s_LastRegistered)
    , m_Prev(nullptr)
{
    if (s_LastRegistered != nullptr)
        s_LastRegistered->m_Prev = this;
    s_LastRegistered = this;
}

RegisterRuntimeInitializeAndCleanup::~RegisterRuntimeInitializeAndCleanup()
{
    // A null m_Prev is taken to mean the head of the main list, which is why a registrar parked in
    // a ScopedStartedRegistrarsKept must not be destroyed during that scope.
    if (m_Prev != nullptr)
        m_Prev->m_Next = m_Next;
    else
        s_LastRegistered = m_Next;
    if (m_Next != nullptr)
        m_Next->m_Prev = m_Prev;
}

bool RegisterRuntimeInitializeAndCleanup::SortsBefore(const RegisterRuntimeInitializeAndCleanup* a, const RegisterRuntimeInitializeAndCleanup* b)
{
    if (a->m_Order != b->m_Order)
        return a->m_Order < b->m_Order;
    // std::less gives a consistent total order even for pointers to unrelated objects. Clean-up
    // sorts afresh and relies on that to reproduce the initialisation order it reverses.
    return std::less<const RegisterRuntimeInitializeAndCleanup*>()(a, b);
}

int RegisterRuntimeInitializeAndCleanup::CountRegistered()
{
    int count = 0;
    for (RegisterRuntimeInitializeAndCleanup* r = s_LastRegistered; r != nullptr; r = r->m_Next)
        ++count;
    return count;
}

int RegisterRuntimeInitializeAndCleanup::Collect(RegisterRuntimeInitializeAndCleanup** out)
{
    int count = 0;
    for (RegisterRuntimeInitializeAndCleanup* r = s_LastRegistered; r != nullptr; r = r->m_Next)
        out[count++] = r;
    std::sort(out, out + count, SortsBefore);
    return count;
}

void RegisterRuntimeInitializeAndCleanup::ExecuteInitializations()
{
    const int count = CountRegistered();
    if (count == 0)
        return;
    // The array is a snapshot: registrars constructed by an initialise
    // function are linked into the list but not run in this pass.
    RegisterRuntimeInitializeAndCleanup** sorted = static_cast<RegisterRuntimeInitializeAndCleanup**>(
        ZELTO_MALLOC(kMemTempAlloc, sizeof(RegisterRuntimeInitializeAndCleanup*) * count));
    Collect(sorted);
    for (int i = 0; i < count; ++i)
    {
        RegisterRuntimeInitializeAndCleanup* r = sorted[i];
        if (r->m_Init != nullptr && !r->m_Initialized)
            r->m_Init(r->m_UserData);
        // Marked even without an initialise function, so that its clean-up
        // function still runs at shutdown.
        r->m_Initialized = true;
    }
    ZELTO_FREE(kMemTempAlloc, sorted);
}

void RegisterRuntimeInitializeAndCleanup::ExecuteCleanup()
{
    const int count = CountRegistered();
    if (count == 0)
        return;
    // Clean-up may run after the temp allocators are gone, hence a regular label.
    RegisterRuntimeInitializeAndCleanup** sorted = static_cast<RegisterRuntimeInitializeAndCleanup**>(
        ZELTO_MALLOC(kMemManager, sizeof(RegisterRuntimeInitializeAndCleanup*) * count));
    Collect(sorted);
    // Orders -1, 0 and 5 were initialised in that sequence, so they are cleaned up as 5, 0, -1.
    for (int i = count - 1; i >= 0; --i)
    {
        RegisterRuntimeInitializeAndCleanup* r = sorted[i];
        if (r->m_Cleanup != nullptr && r->m_Initialized)
            r->m_Cleanup(r->m_UserData);
        r->m_Initialized = false;
    }
    ZELTO_FREE(kMemManager, sorted);
}

RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept::ScopedStartedRegistrarsKept()
    : m_Kept(nullptr)
{
    // The initialised registrars move to a list of their own, linked through
    // the same fields, so nothing is allocated.
    RegisterRuntimeInitializeAndCleanup* r = s_LastRegistered;
    while (r != nullptr)
    {
        // Read before the move, because m_Next is about to become the link of the kept list.
        RegisterRuntimeInitializeAndCleanup* next = r->m_Next;
        if (r->m_Initialized)
        {
            if (r->m_Prev != nullptr)
                r->m_Prev->m_Next = r->m_Next;
            else
                s_LastRegistered = r->m_Next;
            if (r->m_Next != nullptr)
                r->m_Next->m_Prev = r->m_Prev;
            r->m_Prev = nullptr;
            r->m_Next = m_Kept;
            if (m_Kept != nullptr)
                m_Kept->m_Prev = r;
            // Pushing reverses the order: a list C, B, A is kept as A, B, C. The destructor pushes
            // again from the head, which restores C, B, A.
            m_Kept = r;
        }
        r = next;
    }
}

RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept::~ScopedStartedRegistrarsKept()
{
    // Must come before the relinking: the kept registrars still carry their initialised flag and
    // would be cleaned up too if they were already back in the list.
    ExecuteCleanup();
    while (m_Kept != nullptr)
    {
        RegisterRuntimeInitializeAndCleanup* r = m_Kept;
        m_Kept = r->m_Next;
        r->m_Prev = nullptr;
        r->m_Next = s_LastRegistered;
        if (s_LastRegistered != nullptr)
            s_LastRegistered->m_Prev = r;
        s_LastRegistered = r;
    }
}
