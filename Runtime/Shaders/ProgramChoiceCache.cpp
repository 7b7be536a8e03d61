#include "Runtime/Shaders/ProgramChoiceCache.h"

#include "Runtime/Shaders/ShaderSubProgram.h"

#include <atomic>
#include <cstring>

namespace ZezadoDad
{
    namespace
    {
        // Starts at 1: a zeroed slot (epoch 0) never matches.
        std::atomic<uint64_t> s_Epoch{ 1 };

        struct Choice
        {
            const void* state = nullptr;
            uint64_t epoch = 0;
            ShaderKeywordSet keywords;
            SubPrograms chosen;
        };

        // Direct-mapped by state: a pass drawn with several keyword sets in
        // turn keeps one slot, so the table stays small and warm.
        constexpr size_t kSlots = 32;
        struct Table
        {
            Choice slots[kSlots];
        };

        Choice& SlotFor(const void* state)
        {
            thread_local Table s_Table;
            const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(state)) * 0x9E3779B97F4A7C15ull;
            return s_Table.slots[(h >> 59) & (kSlots - 1)];
        }
    }

    uint64_t GetProgramChoiceEpoch() { return s_Epoch.load(std::memory_order_acquire); }

    void InvalidateProgramChoices() { s_Epoch.fetch_add(1, std::memory_order_acq_rel); }

    bool FindProgramChoice(const void* state, const ShaderKeywordSet& keywords, uint64_t epoch, SubPrograms& out)
    {
        const Choice& c = SlotFor(state);
        if (c.state != state || c.epoch != epoch || std::memcmp(c.keywords.words, keywords.words, sizeof(keywords.words)) != 0)
            return false;
        out = c.chosen;
        return true;
    }

    void StoreProgramChoice(const void* state, const ShaderKeywordSet& keywords, uint64_t epoch, const SubPrograms& chosen)
    {
        Choice& c = SlotFor(state);
        c.state = state;
        c.epoch = epoch;
        c.keywords = keywords;
        c.chosen = chosen;
    }
}
