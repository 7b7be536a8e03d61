/*
 * Keeps each thread's last sub-program choice per pass state, and the process-wide epoch that
 * outdates those choices when it advances.
 */
#include "Runtime/Shaders/ProgramChoiceCache.h"

#include <atomic>

namespace ZezadoDad
{
    namespace programchoice
    {
        std::atomic<uint64_t> g_Epoch{ 1 };
        constinit thread_local PassMemoryTable t_PassMemory __attribute__((tls_model("initial-exec")));
    }

    void InvalidateProgramChoices() { programchoice::g_Epoch.fetch_add(1, std::memory_order_acq_rel); }

    bool FindProgramChoice(const void* state, const ShaderKeywordSet& keywords, uint64_t epoch, SubPrograms& out)
    {
        const PassMemory& m = GetThreadPassMemory(state);
        if (!m.Holds(state, keywords, epoch))
            return false;
        out = m.chosen;
        return true;
    }

    void StoreProgramChoice(const void* state, const ShaderKeywordSet& keywords, uint64_t epoch, const SubPrograms& chosen)
    {
        PassMemory& m = GetThreadPassMemory(state);
        // The slot may have belonged to another state, whose choice is lost here.
        m.state = state;
        m.epoch = epoch;
        m.keywords = keywords;
        m.chosen = chosen;
        // The remembered application was made with the previous choice, so it must not be replayed
        // with this one.
        m.applied.valid = false;
    }
}
