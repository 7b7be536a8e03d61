#include "Runtime/Shaders/ProgramChoiceCache.h"

#include <atomic>

namespace ZezadoDad
{
    namespace programchoice
    {
        std::atomic<uint64_t> g_Epoch{ 1 };
    }

    namespace
    {
        // Direct-mapped by state: a pass drawn with several keyword sets in
        // turn keeps one slot, so the table stays small and warm. Constant-
        // initialised and trivially destructible: a thread's first use needs
        // no set-up and its exit no clean-up.
        struct PassMemoryTable
        {
            static constexpr size_t kSlots = 32;
            PassMemory slots[kSlots];
        };
    }

    PassMemory& GetThreadPassMemory(const void* state)
    {
        constinit static thread_local PassMemoryTable s_Table;
        const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(state)) * 0x9E3779B97F4A7C15ull;
        return s_Table.slots[(h >> 59) & (PassMemoryTable::kSlots - 1)];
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
        m.state = state;
        m.epoch = epoch;
        m.keywords = keywords;
        m.chosen = chosen;
        m.applied.valid = false;
    }
}
