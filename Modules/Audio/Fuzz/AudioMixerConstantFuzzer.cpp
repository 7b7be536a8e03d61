// Reads a baked mixer block (all bytes after the first) and, when it is
// accepted, builds the live mixer over a small kit system and runs it: a
// transition, a few updates with mixed blocks, mute changes, lookups by
// every group's GUID, then tears it down. The first byte picks the start
// snapshot, the target snapshot, the suspend flag and the channel count.
// What must hold whatever the input: an accepted block keeps every index
// inside its tables, and nothing the runtime does with it crashes, leaks or
// reads outside what it was given.
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/mixer/AudioMixerRuntime.h"
#include "Platform/AudioKit/System.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace audio::mixer;
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    AudioMixerConstant constant;
    if (!AudioMixerConstant::Read(data + 1, size - 1, constant))
        return 0;
    // An accepted block: every index stays in its table.
    for (size_t g = 0; g < constant.groups.size(); ++g)
        if ((g == 0) != (constant.groups[g].parentIndex < 0) || constant.groups[g].volumeIndex >= constant.valueCount ||
            constant.groups[g].pitchIndex >= constant.valueCount)
            std::abort();
    for (const EffectConstant& e : constant.effects)
        if (e.groupIndex >= constant.groups.size())
            std::abort();
    for (const SnapshotConstant& s : constant.snapshots)
        if (s.values.size() != constant.valueCount || s.overrideIndices.size() != s.overrideTransitions.size())
            std::abort();

    FMOD::System* system = nullptr;
    if (FMOD::CreateSystem(&system) != FMOD::kOK)
        std::abort();
    system->init(8, 48000, 1 + (control & 1), 64);
    {
        AudioManager manager(system);
        AudioMixerMemory* memory = CreateAudioMixerMemory(constant, system, int(control >> 5) - 1, (control & 2) != 0);
        if (memory == nullptr)
            std::abort();
        AssignOutputGroup(constant, *memory, manager.GetDefaultOutputGroup());
        TransitionToSnapshot(*memory, (control >> 2) & 7, 0.01f);
        for (int step = 0; step < 3; ++step)
        {
            UpdateAudioMixerMemory(constant, *memory, 0.005f, system, 1e-8f);
            system->mix(64);
        }
        for (size_t g = 0; g < constant.groups.size(); ++g)
        {
            SetResultingMuteState(constant, *memory, int(g), (g + control) % 3 == 0);
            FindChannelGroup(constant, *memory, constant.groups[g].guid);
        }
        UpdateBypass(constant, *memory);
        SetSuspended(*memory, false);
        system->mix(64);
        DestroyAudioMixerMemory(memory);
    }
    system->release();
    return 0;
}
