#pragma once
// State and seeding of the engine's random generator.
#include <cstddef>
#include <cstdint>

class Rand
{
public:
    typedef bool EntropySource(void* buffer, size_t size);

    // The default state (0, 1, 1812433254, 1900727103).
    Rand() : x(0), y(1), z(1812433254u), w(1900727103u) {}

    // Replaces the state with 16 bytes of system entropy or, when the system
    // has none to give, a hash of facts about this moment, process and device.
    void RandomizeState() { RandomizeState(nullptr); }
    // The same with another entropy source (null: the system's).
    void RandomizeState(EntropySource* source);

    uint32_t GetState(int i) const { return (&x)[i]; }

private:
    uint32_t x, y, z, w;
};

// The script API's process-wide generator; null before start-up and after
// shutdown.
extern Rand* gScriptingRand;

void InitScriptingRand(void* userData = nullptr);
void CleanupScriptingRand(void* userData = nullptr);
