#pragma once
// The calling thread's memory of recent variant choices: for a pass state
// and a keyword set, the sub-programs every stage chose. A draw that repeats
// the last choice of its state compares the keyword set (40 bytes) instead
// of hashing it and probing each stage's locked variant cache.
//
// Validity: a remembered choice holds while the programs it came from keep
// their variants. Everything that could make it wrong (a program's variants
// removed, a program destroyed, a state given another program or destroyed)
// advances one process-wide epoch through InvalidateProgramChoices, and a
// choice remembered under an older epoch is never returned. Only choices
// that found every stage's variant without a retry are remembered.
//
// Threads: each thread has its own table; InvalidateProgramChoices may run
// on any thread. The invalidating operations already require that no other
// thread renders with the programs concerned.
#include "Runtime/Shaders/ShaderKeywordSet.h"

#include <cstdint>

struct SubPrograms;

namespace ZezadoDad
{
    uint64_t GetProgramChoiceEpoch();
    void InvalidateProgramChoices();

    // True (and `out` filled) when this thread remembers a choice for the
    // state and keywords made under `epoch`.
    bool FindProgramChoice(const void* state, const ShaderKeywordSet& keywords, uint64_t epoch, SubPrograms& out);
    // Remembers `chosen`, made under `epoch` (read before choosing).
    void StoreProgramChoice(const void* state, const ShaderKeywordSet& keywords, uint64_t epoch, const SubPrograms& chosen);
}
