#pragma once
// Ordered initialise/clean-up registrars. A translation unit declares a static
// registrar for the work it needs at runtime start and shutdown; the engine
// then runs all of them in order (lower order first) at start and in exact
// reverse at shutdown, so nothing needs a central list of services.
#include <cstdint>

class RegisterRuntimeInitializeAndCleanup
{
public:
    typedef void CallbackFunction(void* userData);

    // Links the registrar at the head of the process-wide list. Either
    // function may be null.
    RegisterRuntimeInitializeAndCleanup(CallbackFunction* initialize, CallbackFunction* cleanup, int order = 0, void* userData = nullptr);
    ~RegisterRuntimeInitializeAndCleanup();

    RegisterRuntimeInitializeAndCleanup(const RegisterRuntimeInitializeAndCleanup&) = delete;
    RegisterRuntimeInitializeAndCleanup& operator=(const RegisterRuntimeInitializeAndCleanup&) = delete;

    // Initialises every registrar not yet initialised: lower order first, equal
    // orders by address. Registrars constructed while this runs wait for the
    // next call.
    static void ExecuteInitializations();
    // Cleans up every initialised registrar in the exact reverse of the
    // initialisation order and clears their initialised flags.
    static void ExecuteCleanup();

    // Tests: runs a scope against an empty list, so that executing it touches
    // only the registrars the test constructs. The outer registrars must
    // outlive the scope.
    class ScopedListIsolation
    {
    public:
        ScopedListIsolation() : m_Saved(s_LastRegistered) { s_LastRegistered = nullptr; }
        ~ScopedListIsolation() { s_LastRegistered = m_Saved; }
        ScopedListIsolation(const ScopedListIsolation&) = delete;
        ScopedListIsolation& operator=(const ScopedListIsolation&) = delete;
    private:
        RegisterRuntimeInitializeAndCleanup* m_Saved;
    };

    // Tests of runtime start and clean-up: within the scope, ExecuteInitializations
    // and ExecuteCleanup reach only the registrars that were not initialised
    // when it began (and any constructed inside it); at its end, those still
    // initialised are cleaned up and the others rejoin the list. What the
    // process had started before the test stays as it was. Registrars that
    // were initialised when the scope began must outlive it.
    class ScopedStartedRegistrarsKept
    {
    public:
        ScopedStartedRegistrarsKept();
        ~ScopedStartedRegistrarsKept();
        ScopedStartedRegistrarsKept(const ScopedStartedRegistrarsKept&) = delete;
        ScopedStartedRegistrarsKept& operator=(const ScopedStartedRegistrarsKept&) = delete;
    private:
        RegisterRuntimeInitializeAndCleanup* m_Kept;
    };

    int GetOrder() const { return m_Order; }
    bool IsInitialized() const { return m_Initialized; }

private:
    static bool SortsBefore(const RegisterRuntimeInitializeAndCleanup* a, const RegisterRuntimeInitializeAndCleanup* b);
    static int Collect(RegisterRuntimeInitializeAndCleanup** out);
    static int CountRegistered();

    int m_Order;
    void* m_UserData;
    CallbackFunction* m_Init;
    CallbackFunction* m_Cleanup;
    bool m_Initialized;
    RegisterRuntimeInitializeAndCleanup* m_Next;
    RegisterRuntimeInitializeAndCleanup* m_Prev;

    // Zero-initialised before any dynamic initialisation, so registrars of
    // every translation unit can link themselves regardless of load order.
    static constinit RegisterRuntimeInitializeAndCleanup* s_LastRegistered;
};
