/*
 * Turns a baked mixer block into live kit groups and effect units, then drives those units on each
 * update. AudioMixerConstant::Read checks the block and its indices, so the later stages use them
 * without testing again. CreateAudioMixerMemory builds the group tree, the effect chains and the
 * side-chain buffers from that constant inside a single allocation, and keeps a pointer to the
 * constant, which must therefore outlive the memory. UpdateAudioMixerMemory blends snapshot
 * values, lays exposed overrides on top and passes on what changed since the last pass, partly
 * through kit calls and partly through atomics shared with the mixer thread.
 * DestroyAudioMixerMemory undoes the wiring before it frees the block.
 */
#include "Modules/Audio/Public/mixer/AudioMixerRuntime.h"

#include "Modules/Audio/Public/AudioEffectDefinitions.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Platform/AudioKit/System.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{
    const char kRuntimeFile[] = "./Modules/Audio/Public/mixer/audiomixerruntime";

    // Hands the result back unchanged, so a wrapped call can still stand inside a condition after
    // its failure has been logged.
    int PrintKitError(int result, int line)
    {
        if (result != FMOD::kOK)
            printf_console("FMOD error in %s line %d: code=%s (%d)\n", kRuntimeFile, line, FMOD_ErrorString(result), result);
        return result;
    }
// A macro rather than a plain call, because __LINE__ has to expand at the place of the kit call
// for the log to point there.
#define KIT_PRINT(call) PrintKitError((call), __LINE__)

    // Serves as a marker in two tables: in lastAppliedValues it means nothing has been sent yet,
    // and in exposedOverrides it means no override is set.
    const float kMinusInfinity = -std::numeric_limits<float>::infinity();

    // ---- reading the baked block --------------------------------------------

    class BlockReader
    {
    public:
        BlockReader(const uint8_t* data, size_t size, std::string* error) : m_Data(data), m_Size(size), m_Error(error) {}

        // Keeps the first reason: text already in the string is left alone, so the caller should
        // pass an empty one. It returns false so that a check can fail and report in one
        // statement.
        bool Fail(const char* why)
        {
            if (m_Error != nullptr && m_Error->empty())
                *m_Error = why;
            return false;
        }
        template<class T>
        bool Get(size_t at, T& value)
        {
            // Testing `at` first keeps m_Size - at from wrapping below zero, and comparing against
            // the remainder avoids the overflow that at + sizeof(T) could have.
            if (at > m_Size || sizeof(T) > m_Size - at)
                return Fail("a field lies outside the block");
            // Copied bytewise because nothing guarantees that a field in the block is aligned for
            // T.
            std::memcpy(&value, m_Data + at, sizeof(T));
            return true;
        }
        // Resolves the self-relative offset stored at `at` to the start of
        // count elements of elementSize bytes inside the block; 0 is none.
        bool Resolve(size_t at, size_t count, size_t elementSize, size_t& target, bool& present)
        {
            int64_t offset = 0;
            if (!Get(at, offset))
                return false;
            present = offset != 0;
            // With a count of zero a missing table is fine and target stays untouched, so callers
            // that pass zero have to look at present themselves.
            if (!present)
                return count == 0 ? true : Fail("a table with entries has no offset");
            // Compared before adding: an offset near either end of the
            // 64-bit range must not wrap back into the block.
            if (offset < -int64_t(at) || offset > int64_t(m_Size - at))
                return Fail("an offset leaves the block");
            // The offset counts from the field that holds it, not from the start of the block: a
            // field at 0x40 holding 0x58 points to 0x98.
            target = size_t(int64_t(at) + offset);
            // Dividing the remaining bytes by count avoids the overflow that count * elementSize
            // could have. Success means the whole table is readable, which is why callers ignore
            // the result of Get for fields inside a resolved record.
            if (count != 0 && (elementSize > (m_Size - target) / count))
                return Fail("a table runs past the end of the block");
            return true;
        }
        // A NUL-terminated name starting at `at`; `at` moves past it.
        bool Name(size_t& at, std::string& name)
        {
            if (at >= m_Size)
                return Fail("a name starts outside the block");
            const void* end = std::memchr(m_Data + at, '\0', m_Size - at);
            if (end == nullptr)
                return Fail("a name does not end inside the block");
            const size_t length = size_t(static_cast<const uint8_t*>(end) - (m_Data + at));
            name.assign(reinterpret_cast<const char*>(m_Data + at), length);
            // Steps over the terminator as well, so repeated calls walk a run of names packed back
            // to back.
            at += length + 1;
            return true;
        }
        size_t Size() const { return m_Size; }

    private:
        const uint8_t* m_Data;
        size_t m_Size;
        std::string* m_Error;
    };

    bool ReadIndexArray(BlockReader& r, size_t offsetField, uint32_t count, std::vector<uint32_t>& out)
    {
        size_t at = 0;
        bool present = false;
        if (!r.Resolve(offsetField, count, 4, at, present))
            return false;
        // Sized only after Resolve has shown that count entries fit in the block, so an oversized
        // count fails before it can cause a large allocation.
        out.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            if (!r.Get(at + 4 * size_t(i), out[i]))
                return false;
        return true;
    }

    // ---- one allocation for a whole mixer -----------------------------------

    class Carver
    {
    public:
        // Reserves room for count elements and returns their address, or null while there is no
        // base, in which case it only measures. The offset is rounded up to T's alignment first:
        // with an alignment of 8, offset 13 becomes (13 + 7) & ~7 = 16. It is the offset that is
        // aligned, not the address, so the base itself must be aligned for the strictest type
        // taken.
        template<class T>
        T* Take(size_t count)
        {
            m_Offset = (m_Offset + alignof(T) - 1) & ~(alignof(T) - 1);
            T* p = m_Base != nullptr ? reinterpret_cast<T*>(m_Base + m_Offset) : nullptr;
            m_Offset += sizeof(T) * count;
            return p;
        }
        void Begin(uint8_t* base)
        {
            m_Base = base;
            m_Offset = 0;
        }
        size_t Size() const { return m_Offset; }

    private:
        uint8_t* m_Base = nullptr;
        size_t m_Offset = 0;
    };

    struct BuiltinDefinitions
    {
        AudioEffectInternalDefinition duck{audio::mixer::GetDuckVolumeDefinition()};
        AudioEffectInternalDefinition receive{audio::mixer::GetReceiveDefinition()};
        AudioEffectInternalDefinition send{audio::mixer::GetSendDefinition()};
        AudioEffectInternalDefinition embeddedFader{audio::mixer::GetEmbeddedFaderDefinition()};
        AudioEffectInternalDefinition vuFader{audio::mixer::GetVUFaderDefinition()};
    };

    BuiltinDefinitions& Builtins()
    {
        // Descriptions are reference counted: units outlive nothing here,
        // and a unit still alive at exit keeps its own reference.
        static BuiltinDefinitions s_Builtins;
        return s_Builtins;
    }

    // Decides which effects own a side-chain buffer. Creation asks twice, once to count the
    // buffers and once to hand them out, and the answers must agree or the second pass would run
    // past the buffers. A send is not a target, since it writes into the buffer of the effect it
    // names. A plug-in that cannot be found counts as no target.
    bool IsSideChainTarget(const audio::mixer::AudioMixerConstant& constant, const audio::mixer::EffectConstant& effect)
    {
        using namespace audio::mixer;
        if (effect.type == kEffectDuck || effect.type == kEffectReceive)
            return true;
        if (effect.type >= kEffectPluginBase)
        {
            const AudioEffectInternalDefinition* definition = FindAudioEffectDefinition(constant, effect.type);
            return definition != nullptr && (definition->GetFlags() & kZeltoAudioEffectFlagIsSideChainTarget) != 0;
        }
        return false;
    }
}

// ---- level arithmetic ---------------------------------------------------------

float AudioMeasurement_FastLog2(float x)
{
    // The exponent gives the whole part, and a cubic in m, which runs from 0 to 1 across an
    // octave, approximates the rest. For x = 6, f is 0.75 and e is 3, so m is 0.5 and the result
    // is 2 + 0.585, about 2.585. The input must be above zero: zero itself yields about -3.26, not
    // minus infinity.
    int e = 0;
    const float f = std::frexp(x, &e);  // x = f 2^e, f in [0.5, 1)
    const float m = 2.0f * f - 1.0f;
    return float(e - 1) + m * 1.4379071f + m * m * (m * 0.19438113f - 0.6322882f);
}

float AudioMeasurement_FastExp2(float y)
{
    // Values come from baked data: NaN counts as the bottom of the range,
    // and the top stops where a float still holds the power.
    if (!(y >= -127.0f))
        y = -127.0f;
    y = std::min(y, 127.0f);
    // Floor, not truncation, keeps d in [0, 1) for negative input too. The quadratic runs from 1
    // at d = 0 to 2 at d = 1, so neighbouring octaves join without a step. For y = 2.5 it gives
    // about 1.4206, scaled by 4 to 5.68, against an exact 5.66.
    const float whole = std::floor(y);
    const float d = y - whole;
    return std::ldexp(1.0f + d * 0.6822701f + d * d * 0.31772992f, int(whole));
}

// Gives the coefficient c of a one-pole smoother that covers the fraction `level` of a step within
// `time` steps, from (1 - c)^time = 1 - level. For 0.99 over 14400 steps c comes out near 0.0003.
// The level must stay below 1 so that the logarithm has a positive argument.
float AudioMeasurement_GetTimeConstant(float level, float time)
{
    // No time at all means the smoother jumps to its input in a single step; this also keeps the
    // division below away from zero.
    if (time <= 0.0f)
        return 1.0f;
    return 1.0f - AudioMeasurement_FastExp2(AudioMeasurement_FastLog2(1.0f - level) / time);
}

namespace audio
{
namespace mixer
{
    float DBToGain(float dB)
    {
        // Written as a negated comparison so that NaN falls into silence too. The result is
        // exactly zero at or below -80 dB, and WantedBypass relies on that when it compares the
        // level with 0.
        if (!(dB > -80.0f))
            return 0.0f;
        // The factor 3.322996 is close to log2(10), so this is 10^(dB / 20) expressed as a power
        // of two: 0 dB gives 1 and -20 dB gives about 0.1.
        return AudioMeasurement_FastExp2(3.322996f * 0.05f * dB);
    }

    // ---- the constant -----------------------------------------------------

    bool AudioMixerConstant::Read(const void* data, size_t size, AudioMixerConstant& out, std::string* error)
    {
        // Starts from an empty constant so nothing of an earlier read survives. On failure out may
        // be left partly filled, so it is usable only when the function returns true.
        out = AudioMixerConstant();
        if (data == nullptr)
        {
            if (error != nullptr)
                *error = "no block";
            return false;
        }
        BlockReader r(static_cast<const uint8_t*>(data), size, error);
        // The last header field is the 8-byte offset at 0x90, which ends at 0x98. With that much
        // present, the header counts below can be fetched without looking at the results.
        if (size < 0x98)
            return r.Fail("the block is shorter than its header");
        uint32_t groupCount = 0, effectCount = 0, snapshotCount = 0, exposedCount = 0;
        r.Get(0x00, groupCount);
        r.Get(0x18, effectCount);
        r.Get(0x30, out.sendBufferCount);
        r.Get(0x38, snapshotCount);
        r.Get(0x80, exposedCount);
        // Later code uses group 0 as the root and snapshot 0 as a starting point without testing
        // for them, so an empty list of either is refused here.
        if (groupCount == 0 || groupCount > kMaxGroups)
            return r.Fail("the group count is out of range");
        if (effectCount > kMaxEffects)
            return r.Fail("the effect count is out of range");
        if (snapshotCount == 0 || snapshotCount > kMaxSnapshots)
            return r.Fail("the snapshot count is out of range");
        if (exposedCount > kMaxValues || out.sendBufferCount > kMaxEffects)
            return r.Fail("a count is out of range");

        // Snapshots first: the first one's value count bounds every index.
        size_t snapshots = 0;
        bool present = false;
        if (!r.Resolve(0x40, snapshotCount, 40, snapshots, present))
            return false;
        out.snapshots.resize(snapshotCount);
        // Running total of values and overrides over the snapshots. Several snapshots may point at
        // the same bytes, so the block's size alone does not limit how much is copied out; this
        // total does.
        uint64_t copied = 0;
        for (uint32_t s = 0; s < snapshotCount; ++s)
        {
            const size_t at = snapshots + 40 * size_t(s);
            SnapshotConstant& snapshot = out.snapshots[s];
            uint32_t valueCount = 0, overrideCount = 0;
            r.Get(at + 4, valueCount);
            r.Get(at + 16, snapshot.transitionType);
            r.Get(at + 20, overrideCount);
            copied += uint64_t(valueCount) + uint64_t(overrideCount);
            if (valueCount > kMaxValues || overrideCount > kMaxValues || copied > kMaxValues)
                return r.Fail("a snapshot count is out of range");
            // The first snapshot fixes the number of values and the others must match it, because
            // blending pairs up values of different snapshots by their index.
            if (s == 0)
                out.valueCount = valueCount;
            else if (valueCount != out.valueCount)
                return r.Fail("snapshots hold different numbers of values");
            size_t values = 0;
            if (!r.Resolve(at + 8, valueCount, 4, values, present))
                return false;
            snapshot.values.resize(valueCount);
            // Skipped for zero values, when data() may be null and `values` was possibly not
            // resolved.
            if (valueCount != 0)
                std::memcpy(snapshot.values.data(), static_cast<const uint8_t*>(data) + values, 4 * size_t(valueCount));
            std::vector<uint32_t> transitions;
            if (!ReadIndexArray(r, at + 24, overrideCount, transitions) ||
                !ReadIndexArray(r, at + 32, overrideCount, snapshot.overrideIndices))
                return false;
            snapshot.overrideTransitions.assign(transitions.begin(), transitions.end());
            // The update writes through these indices without a test, so one that is out of range
            // must be stopped here.
            for (uint32_t index : snapshot.overrideIndices)
                if (index >= out.valueCount)
                    return r.Fail("an override names a value outside the snapshot");
        }
        const auto valueIndexOk = [&](uint32_t index) { return index < out.valueCount; };

        size_t groups = 0, guids = 0, names = 0;
        if (!r.Resolve(0x08, groupCount, 20, groups, present) || !r.Resolve(0x10, groupCount, 16, guids, present))
            return false;
        // A count of zero checks only where the names start. Their total length is unknown until
        // they are walked, so Name checks the bounds one at a time, and absence needs its own
        // test.
        if (!r.Resolve(0x58, 0, 1, names, present))
            return false;
        if (!present)
            return r.Fail("the group names are missing");
        out.groups.resize(groupCount);
        size_t nameAt = names;
        for (uint32_t g = 0; g < groupCount; ++g)
        {
            GroupConstant& group = out.groups[g];
            const size_t at = groups + 20 * size_t(g);
            uint8_t flags[3] = {};
            r.Get(at + 0, group.parentIndex);
            r.Get(at + 4, group.volumeIndex);
            r.Get(at + 8, group.pitchIndex);
            r.Get(at + 16, flags);
            group.mute = flags[0] != 0;
            group.solo = flags[1] != 0;
            group.bypassEffects = flags[2] != 0;
            r.Get(guids + 16 * size_t(g), group.guid.data);
            if (!r.Name(nameAt, group.name))
                return false;
            // Demanding an earlier parent rules out cycles and lets creation go through the groups
            // in order with the parent already made. Group 3 may name 0, 1 or 2, but neither
            // itself nor group 5; group 0 must hold a negative parent.
            if (g == 0 ? group.parentIndex >= 0 : (group.parentIndex < 0 || uint32_t(group.parentIndex) >= g))
                return r.Fail("a group's parent is not an earlier group (the root is group 0)");
            if (!valueIndexOk(group.volumeIndex) || !valueIndexOk(group.pitchIndex))
                return r.Fail("a group names a value outside the snapshots");
        }

        // Plug-in effect names: as many as the block holds, up to the
        // highest plug-in type the effects use.
        uint32_t pluginNamesNeeded = 0;
        size_t effects = 0;
        if (!r.Resolve(0x20, effectCount, 40, effects, present))
            return false;
        out.effects.resize(effectCount);
        for (uint32_t e = 0; e < effectCount; ++e)
        {
            EffectConstant& effect = out.effects[e];
            const size_t at = effects + 40 * size_t(e);
            uint8_t bypass = 0;
            uint32_t parameterCount = 0;
            r.Get(at + 0, effect.type);
            r.Get(at + 4, effect.groupIndex);
            r.Get(at + 8, effect.sendTargetEffectIndex);
            r.Get(at + 12, effect.wetMixLevelIndex);
            r.Get(at + 20, bypass);
            r.Get(at + 24, parameterCount);
            effect.bypass = bypass != 0;
            if (effect.groupIndex >= groupCount)
                return r.Fail("an effect names a group that does not exist");
            // Checks just that the target exists. Whether it has a buffer to send into is settled
            // during creation, once buffers have been handed out.
            if (effect.sendTargetEffectIndex != kNoIndex && effect.sendTargetEffectIndex >= effectCount)
                return r.Fail("a send names an effect that does not exist");
            if (effect.wetMixLevelIndex != kNoIndex && !valueIndexOk(effect.wetMixLevelIndex))
                return r.Fail("an effect's wet level names a value outside the snapshots");
            if (parameterCount > kMaxEffectParameters)
                return r.Fail("an effect has too many parameters");
            if (!ReadIndexArray(r, at + 32, parameterCount, effect.parameterIndices))
                return false;
            for (uint32_t index : effect.parameterIndices)
                if (!valueIndexOk(index))
                    return r.Fail("an effect parameter names a value outside the snapshots");
            // Plug-in types count up from kEffectPluginBase and index the name list, so the
            // highest one decides how many names to read: a type of base + 2 needs the three names
            // 0, 1 and 2.
            if (effect.type >= kEffectPluginBase)
                pluginNamesNeeded = std::max(pluginNamesNeeded, uint32_t(effect.type - kEffectPluginBase) + 1);
        }
        if (pluginNamesNeeded > 0)
        {
            size_t pluginNames = 0;
            if (!r.Resolve(0x78, 0, 1, pluginNames, present))
                return false;
            if (!present)
                return r.Fail("plug-in effects without their names");
            // Read one by one: a type far past the names fails at the end
            // of the block instead of making room for names that are not
            // there.
            size_t at = pluginNames;
            for (uint32_t i = 0; i < pluginNamesNeeded; ++i)
            {
                std::string name;
                if (!r.Name(at, name))
                    return false;
                out.pluginEffectNames.push_back(std::move(name));
            }
        }
        // The indices are checked because an exposed override is written straight into the current
        // values at that position.
        if (!ReadIndexArray(r, 0x90, exposedCount, out.exposedParameterIndices))
            return false;
        for (uint32_t index : out.exposedParameterIndices)
            if (!valueIndexOk(index))
                return r.Fail("an exposed parameter names a value outside the snapshots");
        return true;
    }

    // ---- small operations -------------------------------------------------

    float ApplyTransition(int32_t type, float from, float to, float f)
    {
        // Returning early keeps unchanged values exact, whatever the curve or the progress. It
        // also avoids subtracting an infinity from itself, which would give NaN when both ends are
        // minus infinity.
        if (from == to)
            return from;
        switch (type)
        {
            case kTransitionLinear:
                return from + f * (to - from);
            case kTransitionSmoothStep:
            {
                const float g = std::max(f, 0.0f);
                // Eases in and out. At f = 0.25 the weight is 0.1875 - 0.03125 = 0.15625, so a
                // move from -80 to 0 has reached -67.5.
                return from + (3.0f * g * g - 2.0f * g * g * g) * (to - from);
            }
            case kTransitionSquared:
                // Starts slowly: halfway through, only a quarter of the distance is covered. The
                // square root case below is the opposite, with half the distance done after a
                // quarter of the time.
                return from + f * f * (to - from);
            case kTransitionSquareRoot:
                return from + std::sqrt(std::max(f, 0.0f)) * (to - from);
            case kTransitionBrickwallStart:
                // Switches over as soon as any progress has been made, while
                // kTransitionBrickwallEnd holds the old value until the transition is complete.
                return f > 0.000000001f ? to : from;
            case kTransitionBrickwallEnd:
                return f >= 1.0f ? to : from;
            default:
                return 0.0f;
        }
    }

    // Derives the rate-dependent meter constants and leaves flags and levels alone. The RMS
    // coefficient covers 99% of a step in 0.3 seconds, the peak factor is the share kept per frame
    // when a peak falls by 90% in 1.7 seconds, and the hold decay is roughly 10^(-0.5) per second,
    // about -10 dB. The hold lasts two seconds, or 96000 frames at a rate of 48000.
    void SetupChannelGroupData(ChannelGroupData& data, int rate)
    {
        data.rmsCoefficient = AudioMeasurement_GetTimeConstant(0.99f, 0.3f * float(rate));
        data.peakFallFactor = 1.0f - AudioMeasurement_GetTimeConstant(0.9f, 1.7f * float(rate));
        data.holdDecayFactor = AudioMeasurement_FastExp2(3.322996f * (-0.5f / float(rate)));
        data.holdLength = int32_t(2.0f * float(rate));
    }

    // Linear search that returns the first match, or -1 when the GUID belongs to none of the
    // groups.
    int32_t FindGroupIndex(const AudioMixerConstant& constant, const ZeltoGUIDWords& guid)
    {
        for (size_t i = 0; i < constant.groups.size(); ++i)
            if (constant.groups[i].guid == guid)
                return int32_t(i);
        return -1;
    }

    FMOD::ChannelGroup* FindChannelGroup(const AudioMixerConstant& constant, const AudioMixerMemory& memory,
                                         const ZeltoGUIDWords& guid)
    {
        const int32_t index = FindGroupIndex(constant, guid);
        if (index < 0)
            return nullptr;
        // A muted group is answered with the mute group, so whatever the caller routes there falls
        // silent. The answer depends on the moment of the call: sounds already routed do not move
        // when the mute state changes later.
        return memory.muted[index] != 0 ? memory.muteGroup : memory.channelGroups[index];
    }

    // Creation hangs the root under the muted MuteGroup, so the mixer stays silent until this call
    // moves it under a real output. A null output leaves it where it is.
    void AssignOutputGroup(const AudioMixerConstant&, AudioMixerMemory& memory, FMOD::ChannelGroup* output)
    {
        if (output != nullptr && memory.channelGroups[0] != nullptr)
            KIT_PRINT(output->addGroup(memory.channelGroups[0]));
    }

    // Suspends by deactivating the DSP head of the root group, which stops processing for the tree
    // beneath it. Does nothing if the root or its head is missing.
    void SetSuspended(AudioMixerMemory& memory, bool suspend)
    {
        FMOD::DSP* head = nullptr;
        if (memory.channelGroups[0] == nullptr || memory.channelGroups[0]->getDSPHead(&head) != FMOD::kOK || head == nullptr)
            return;
        bool active = false;
        KIT_PRINT(head->getActive(&active));
        // A running mixer that is to keep running has its countdown refilled with one second of
        // frames, 48000 at the default rate. The update comes through here on each pass while
        // something plays, so the countdown has to run out again after the last sound.
        if (active && !suspend)
        {
            int rate = 48000, channels = 8;
            memory.system->getSoftwareFormat(&rate, &channels);
            memory.faderData[0].suspensionCountdown.store(rate, std::memory_order_relaxed);
        }
        KIT_PRINT(head->setActive(!suspend));
    }

    // Active is assumed until the kit says otherwise, so a missing root or a failed query reads as
    // not suspended.
    bool IsSuspended(const AudioMixerMemory& memory)
    {
        FMOD::DSP* head = nullptr;
        bool active = true;
        if (memory.channelGroups[0] != nullptr && memory.channelGroups[0]->getDSPHead(&head) == FMOD::kOK && head != nullptr)
            head->getActive(&active);
        return !active;
    }

    // Looks at the group's own channels first and then descends into its child groups, stopping at
    // the first playing channel. Failed queries count as not playing.
    bool IsAnyChannelPlaying(FMOD::ChannelGroup* group)
    {
        if (group == nullptr)
            return false;
        int channels = 0;
        if (group->getNumChannels(&channels) == FMOD::kOK)
            for (int i = 0; i < channels; ++i)
            {
                FMOD::Channel* channel = nullptr;
                bool playing = false;
                if (group->getChannel(i, &channel) == FMOD::kOK && channel != nullptr &&
                    channel->isPlaying(&playing) == FMOD::kOK && playing)
                    return true;
            }
        int groups = 0;
        if (group->getNumGroups(&groups) == FMOD::kOK)
            for (int i = 0; i < groups; ++i)
            {
                FMOD::ChannelGroup* child = nullptr;
                if (group->getGroup(i, &child) == FMOD::kOK && IsAnyChannelPlaying(child))
                    return true;
            }
        return false;
    }

    namespace
    {
        // For kit effects and plug-ins, a zero wet level, the group's bypass or the effect's own
        // bypass is enough. A send ignores both bypass flags and rests only at zero level. Other
        // built-ins are not bypassed, since a fader or receive taken out would change the group's
        // signal even without any effect.
        bool WantedBypass(const AudioMixerConstant& constant, const EffectConstant& effect, float level)
        {
            if (effect.type >= 0)
                return level == 0.0f || constant.groups[effect.groupIndex].bypassEffects || effect.bypass;
            if (effect.type == kEffectSend)
                return level == 0.0f;
            return false;
        }

        // Reads the present state first and calls the kit only for a change. The record's dsp must
        // not be null; both callers test it beforehand.
        void ApplyBypass(const AudioMixerConstant& constant, AudioMixerMemory& memory, uint32_t e, float level)
        {
            const EffectConstant& effect = constant.effects[e];
            FMOD::DSP* dsp = memory.effects[e].dsp;
            if (effect.type < 0 && effect.type != kEffectSend)
                return;
            const bool wanted = WantedBypass(constant, effect, level);
            bool bypass = false;
            if (KIT_PRINT(dsp->getBypass(&bypass)) == FMOD::kOK && bypass != wanted)
                KIT_PRINT(dsp->setBypass(wanted));
        }
    }

    // Recomputes the bypass of the effects from the level last stored for them. An effect without
    // a wet level keeps the 1 it was given at creation, so only the bypass flags can switch it
    // off. Needed after those flags change, because the regular update revisits bypass only when a
    // wet level changes.
    void UpdateBypass(const AudioMixerConstant& constant, AudioMixerMemory& memory)
    {
        for (uint32_t e = 0; e < constant.effects.size(); ++e)
            if (memory.effects[e].dsp != nullptr)
                ApplyBypass(constant, memory, e, memory.effects[e].levels.targetLevel.load(std::memory_order_relaxed));
    }

    // Records the mute state that FindChannelGroup reads and mirrors it into the state flags of
    // the group's own effects. Child groups are not touched, so the caller has to work out and set
    // the result for each group. An index out of range is ignored.
    void SetResultingMuteState(const AudioMixerConstant& constant, AudioMixerMemory& memory, int group, bool muted)
    {
        if (group < 0 || size_t(group) >= constant.groups.size())
            return;
        memory.muted[group] = muted ? 1 : 0;
        for (uint32_t e = 0; e < constant.effects.size(); ++e)
        {
            const EffectConstant& effect = constant.effects[e];
            if (effect.groupIndex != uint32_t(group) || effect.type < 0 || memory.effects[e].dsp == nullptr)
                continue;
            if (AudioEffectStateInternal* state = GetAudioEffectState(memory.effects[e].dsp))
            {
                if (muted)
                    state->flags |= kZeltoAudioEffectStateFlagIsMuted;
                else
                    state->flags &= ~uint32_t(kZeltoAudioEffectStateFlagIsMuted);
            }
        }
    }

    AudioEffectInternalDefinition* FindAudioEffectDefinition(const AudioMixerConstant& constant, int32_t type)
    {
        if (type < kEffectPluginBase || size_t(type - kEffectPluginBase) >= constant.pluginEffectNames.size())
            return nullptr;
        const std::string& name = constant.pluginEffectNames[size_t(type - kEffectPluginBase)];
        int count = 0;
        AudioEffectInternalDefinition** definitions = GetAudioEffectDefinitions(&count);
        // Only definitions without a kit type are considered, so a kit effect that shares a
        // plug-in's name is not picked. The first match wins.
        for (int i = 0; i < count; ++i)
            if (definitions[i]->GetKitType() == FMOD::kDSPTypeUnknown && name == definitions[i]->GetName())
                return definitions[i];
        return nullptr;
    }

    // Starts the blend from the values in force now, so interrupting a running transition
    // continues from where it stands instead of jumping. The new values reach the kit with the
    // next update.
    void TransitionToSnapshot(AudioMixerMemory& memory, int snapshot, float duration)
    {
        const int count = int(memory.constant->snapshots.size());
        std::memcpy(memory.fromValues, memory.currentValues, sizeof(float) * memory.valueCount);
        // Out-of-range requests go to the nearest snapshot: with three snapshots, 7 becomes 2 and
        // -1 becomes 0.
        memory.currentSnapshot = std::clamp(snapshot, 0, count - 1);
        memory.explicitTarget = false;
        memory.progress = 0.0f;
        // NaN, infinite and negative durations become zero, which makes the next update finish the
        // transition at once.
        memory.duration = std::isfinite(duration) ? std::max(duration, 0.0f) : 0.0f;
    }

    bool SetExposedOverride(AudioMixerMemory& memory, uint32_t exposedIndex, float value)
    {
        if (exposedIndex >= memory.constant->exposedParameterIndices.size())
            return false;
        // NaN clears the override. Stored as it is, it would compare unequal to the last applied
        // value on each update and be sent to the kit again and again.
        memory.exposedOverrides[exposedIndex] = std::isnan(value) ? kMinusInfinity : value;
        return true;
    }

    // ---- creation ---------------------------------------------------------

    AudioMixerMemory* CreateAudioMixerMemory(const AudioMixerConstant& constant, FMOD::System* system, int start,
                                             bool suspend)
    {
        // Builds the memory in a fixed order: layout, groups, side-chain buffers, effects, faders,
        // wet/dry mixing, then a first update. A unit the kit cannot create leaves a null in its
        // record and the rest goes on, so later code must test for it. Null is returned only
        // without a system.
        if (system == nullptr)
            return nullptr;
        const size_t groupCount = constant.groups.size();
        const size_t effectCount = constant.effects.size();
        const size_t exposedCount = constant.exposedParameterIndices.size();
        const uint32_t valueCount = constant.valueCount;

        int rate = 48000, channels = 8;
        KIT_PRINT(system->getSoftwareFormat(&rate, &channels));
        unsigned int bufferLength = 1024;
        int bufferCount = 0;
        KIT_PRINT(system->getDSPBufferSize(&bufferLength, &bufferCount));
        // One block of samples for all channels: 1024 frames times 8 channels makes 8192 floats
        // for each side-chain target.
        const size_t sideChainFloats = size_t(bufferLength) * size_t(channels);
        size_t sideChainUsers = 0;
        for (const EffectConstant& effect : constant.effects)
            if (IsSideChainTarget(constant, effect))
                ++sideChainUsers;
        // Every side-chain target takes a block of its own, and only they do:
        // the baked count is not trusted, so a block that understates it
        // cannot make two targets share (or overrun) one buffer, and one
        // that overstates it cannot make us allocate for nothing.
        const size_t sendBufferCount = sideChainUsers;

        // Lay out, then allocate once and lay out again over the block.
        Carver carver;
        AudioMixerMemory* memory = nullptr;
        uint8_t* block = nullptr;
        // The first pass has no base, so it only adds up sizes and then allocates; the second
        // repeats the same steps over the real block.
        for (int pass = 0; pass < 2; ++pass)
        {
            carver.Begin(block);
            memory = carver.Take<AudioMixerMemory>(1);
            if (memory != nullptr)
            {
                std::memset(static_cast<void*>(memory), 0, sizeof(*memory));
                memory->channelGroups = carver.Take<FMOD::ChannelGroup*>(groupCount);
                memory->faderDSPs = carver.Take<FMOD::DSP*>(groupCount);
                memory->embeddedFaderData = carver.Take<ChannelGroupData>(groupCount);
                memory->faderData = carver.Take<ChannelGroupData>(groupCount);
                memory->effects = carver.Take<EffectRecord>(effectCount);
                memory->fromValues = carver.Take<float>(valueCount);
                memory->currentValues = carver.Take<float>(valueCount);
                memory->lastAppliedValues = carver.Take<float>(valueCount);
                memory->explicitTargetValues = carver.Take<float>(valueCount);
                memory->exposedOverrides = carver.Take<float>(exposedCount);
                memory->sendBuffers = carver.Take<float>(sideChainFloats * sendBufferCount);
                memory->changed = carver.Take<uint8_t>(valueCount);
                memory->muted = carver.Take<uint8_t>(groupCount);
            }
            else
            {
                // This list must name the same types and counts in the same order as the branch
                // above, or the block is measured wrongly and the last arrays run over its end.
                // The loop of four stands for the from, current, last applied and explicit target
                // values.
                carver.Take<FMOD::ChannelGroup*>(groupCount);
                carver.Take<FMOD::DSP*>(groupCount);
                carver.Take<ChannelGroupData>(groupCount);
                carver.Take<ChannelGroupData>(groupCount);
                carver.Take<EffectRecord>(effectCount);
                for (int i = 0; i < 4; ++i)
                    carver.Take<float>(valueCount);
                carver.Take<float>(exposedCount);
                carver.Take<float>(sideChainFloats * sendBufferCount);
                carver.Take<uint8_t>(valueCount);
                carver.Take<uint8_t>(groupCount);
                block = static_cast<uint8_t*>(ZELTO_MALLOC(kMemAudio, carver.Size()));
                std::memset(block, 0, carver.Size());
            }
        }
        // The block is raw memory, so the structs holding atomics are constructed in place.
        // DestroyAudioMixerMemory calls their destructors by hand to match.
        for (size_t g = 0; g < groupCount; ++g)
        {
            new (&memory->embeddedFaderData[g]) ChannelGroupData();
            new (&memory->faderData[g]) ChannelGroupData();
            memory->embeddedFaderData[g].Clear();
            memory->faderData[g].Clear();
        }
        for (size_t e = 0; e < effectCount; ++e)
        {
            EffectRecord* record = new (&memory->effects[e]) EffectRecord();
            record->dsp = record->mixUnit = nullptr;
            record->wetConnection = record->dryConnection = nullptr;
            record->levels.targetLevel.store(0.0f, std::memory_order_relaxed);
            record->levels.currentLevel.store(0.0f, std::memory_order_relaxed);
            record->sideChainBuffer = nullptr;
        }
        // Only the address is kept, and destruction still reads the effect and group counts
        // through it.
        memory->constant = &constant;
        memory->system = system;
        memory->valueCount = valueCount;
        memory->sideChainFloats = sideChainFloats;
        start = std::clamp(start, 0, int(constant.snapshots.size()) - 1);

        KIT_PRINT(system->createChannelGroup("MuteGroup", &memory->muteGroup));
        if (memory->muteGroup != nullptr)
            KIT_PRINT(memory->muteGroup->setMute(true));

        for (size_t g = 0; g < groupCount; ++g)
        {
            // The root alone gets its meter switched on here: its level is what the update
            // compares with the silence threshold.
            if (g == 0)
            {
                SetupChannelGroupData(memory->faderData[0], rate);
                memory->faderData[0].flags.fetch_or(kMeter, std::memory_order_relaxed);
            }
            memory->faderData[g].flags.fetch_or(kApplyVolume, std::memory_order_relaxed);
            KIT_PRINT(system->createChannelGroup(constant.groups[g].name.c_str(), &memory->channelGroups[g]));
            // The parent has a smaller index, which Read ensured, so its channel group has already
            // been attempted by now.
            FMOD::ChannelGroup* parent = g == 0 ? memory->muteGroup : memory->channelGroups[constant.groups[g].parentIndex];
            if (parent != nullptr && memory->channelGroups[g] != nullptr)
                KIT_PRINT(parent->addGroup(memory->channelGroups[g]));
        }

        size_t nextSideChain = 0;
        // Buffers are handed out before any unit is created, because a send may come earlier in
        // the list than the effect it feeds.
        for (size_t e = 0; e < effectCount; ++e)
            if (IsSideChainTarget(constant, constant.effects[e]))
                memory->effects[e].sideChainBuffer = memory->sendBuffers + sideChainFloats * nextSideChain++;

        BuiltinDefinitions& builtins = Builtins();
        for (size_t e = 0; e < effectCount; ++e)
        {
            const EffectConstant& effect = constant.effects[e];
            EffectRecord& record = memory->effects[e];
            FMOD::DSP* dsp = nullptr;
            bool skipped = false;
            switch (effect.type)
            {
                case kEffectDuck:
                    dsp = builtins.duck.CreateDSP(system, nullptr, record.sideChainBuffer, nullptr, nullptr, sideChainFloats);
                    break;
                case kEffectReceive:
                    dsp = builtins.receive.CreateDSP(system, nullptr, record.sideChainBuffer, nullptr, nullptr,
                                                     sideChainFloats);
                    break;
                case kEffectSend:
                    if (effect.sendTargetEffectIndex != kNoIndex &&
                        memory->effects[effect.sendTargetEffectIndex].sideChainBuffer != nullptr)
                    {
                        // The send shares its target's buffer instead of having its own. With no
                        // usable target dsp stays null, and the failure is reported after the
                        // switch.
                        record.sideChainBuffer = memory->effects[effect.sendTargetEffectIndex].sideChainBuffer;
                        // The unit works on the levels inside the record, so a target level stored
                        // by the update reaches the mixer thread without a kit call. The record's
                        // address must stay fixed while the unit lives.
                        dsp = builtins.send.CreateDSP(system, &record.levels, record.sideChainBuffer, nullptr, nullptr,
                                                      sideChainFloats);
                    }
                    break;
                case kEffectEmbeddedFader:
                {
                    ChannelGroupData& data = memory->embeddedFaderData[effect.groupIndex];
                    SetupChannelGroupData(data, rate);
                    data.flags.fetch_or(kApplyVolume, std::memory_order_relaxed);
                    // The embedded fader takes over the group's volume, so the outer fader gives
                    // it up; with both flags set the gain would be applied twice.
                    memory->faderData[effect.groupIndex].flags.fetch_and(~int32_t(kApplyVolume), std::memory_order_relaxed);
                    dsp = builtins.embeddedFader.CreateDSP(system, &data, nullptr, nullptr, nullptr);
                    break;
                }
                default:
                    if (effect.type >= kEffectPluginBase)
                    {
                        AudioEffectInternalDefinition* definition = FindAudioEffectDefinition(constant, effect.type);
                        if (definition == nullptr)
                        {
                            const size_t nameIndex = size_t(effect.type - kEffectPluginBase);
                            ErrorStringMsg("Audio effect %s could not be found. Check that the project contains the correct "
                                           "native audio plugin libraries and that the importer settings are set up correctly.",
                                           nameIndex < constant.pluginEffectNames.size()
                                               ? constant.pluginEffectNames[nameIndex].c_str()
                                               : "");
                            // The missing plug-in has been reported already; this holds back the
                            // general message below.
                            skipped = true;
                            break;
                        }
                        dsp = definition->CreateDSP(system, nullptr, record.sideChainBuffer, nullptr, nullptr,
                                                    record.sideChainBuffer != nullptr ? sideChainFloats : 0);
                        if (dsp == nullptr)
                            ErrorStringMsg("Audio effect %s could not be found. Check that the project contains the correct "
                                           "native audio plugin libraries and that the importer settings are set up correctly.",
                                           definition->GetName());
                    }
                    else if (effect.type != 0)
                    {
                        // Kit types 1..999; other negative types stand for the
                        // kit's plain mixer unit.
                        const FMOD::DSPType type =
                            effect.type > 0 ? FMOD::DSPType(effect.type) : FMOD::kDSPTypeMixer;
                        if (KIT_PRINT(system->createDSPByType(type, &dsp)) != FMOD::kOK)
                        {
                            dsp = nullptr;
                            ErrorString("Could not initialise internal audio effect");
                        }
                    }
                    // Type 0 names neither a kit unit nor a plug-in: it is
                    // left out like a missing effect.
                    break;
            }
            if (dsp == nullptr)
            {
                if (!skipped)
                    ErrorStringMsg("AudioMixer: Instantiation of DSP effect of type %d failed. The target platform does "
                                   "not seem to support it.\n",
                                   effect.type);
                continue;
            }
            record.dsp = dsp;
            // Units stay bypassed until the wiring is complete, so a half-built chain does not
            // process sound.
            KIT_PRINT(dsp->setBypass(true));
            if (FMOD::ChannelGroup* group = memory->channelGroups[effect.groupIndex])
                KIT_PRINT(group->addDSP(dsp));
        }

        for (size_t g = 0; g < groupCount; ++g)
        {
            ChannelGroupData& data = memory->faderData[g];
            // A group other than the root whose volume moved to an embedded fader has neither flag
            // left and needs no unit here. The root keeps its meter and so gets one either way.
            if ((data.flags.load(std::memory_order_relaxed) & (kApplyVolume | kMeter)) == 0)
                continue;
            FMOD::DSP* fader = builtins.vuFader.CreateDSP(system, &data, nullptr, nullptr, nullptr);
            memory->faderDSPs[g] = fader;
            if (fader == nullptr)
                continue;
            KIT_PRINT(fader->setBypass(true));
            if (memory->channelGroups[g] != nullptr)
                KIT_PRINT(memory->channelGroups[g]->addDSP(fader));
        }

        for (size_t e = 0; e < effectCount; ++e)
        {
            const EffectConstant& effect = constant.effects[e];
            EffectRecord& record = memory->effects[e];
            record.wetConnection = record.dryConnection = nullptr;
            // An effect starts fully wet, and one without a unit starts at zero. The first update
            // replaces this where a wet level index exists.
            record.levels.targetLevel.store(record.dsp != nullptr ? 1.0f : 0.0f, std::memory_order_relaxed);
            // These built-ins stay directly in the chain. For a send the wet level is the send
            // level itself, read from the record rather than mixed here.
            if (record.dsp == nullptr || effect.wetMixLevelIndex == kNoIndex || effect.type == kEffectDuck ||
                effect.type == kEffectReceive || effect.type == kEffectSend)
                continue;
            FMOD::DSP* feeding = nullptr;
            FMOD::DSP* fed = nullptr;
            // The neighbours can be found only because the unit is already in its group's chain.
            // If either is missing the effect stays in line, fully wet.
            if (KIT_PRINT(record.dsp->getInput(0, &feeding, nullptr)) != FMOD::kOK ||
                KIT_PRINT(record.dsp->getOutput(0, &fed, nullptr)) != FMOD::kOK)
                continue;
            FMOD::DSP* mixUnit = nullptr;
            if (KIT_PRINT(system->createDSPByType(FMOD::kDSPTypeMixer, &mixUnit)) != FMOD::kOK)
                continue;
            // Before, the signal ran feeding, effect, fed. Afterwards the mix unit sits in front
            // of fed and takes both the effect's output and the untouched signal from feeding. The
            // direct link is cut first, or fed would receive the effect twice. The two connections
            // are kept so that the update can set the balance.
            KIT_PRINT(fed->disconnectFrom(record.dsp));
            KIT_PRINT(mixUnit->addInput(feeding, &record.dryConnection));
            KIT_PRINT(mixUnit->addInput(record.dsp, &record.wetConnection));
            // The mix unit is wired in by hand instead of through addDSP, so it has to be
            // activated explicitly.
            KIT_PRINT(mixUnit->setActive(true));
            KIT_PRINT(fed->addInput(mixUnit, nullptr));
            record.mixUnit = mixUnit;
        }

        for (uint32_t i = 0; i < valueCount; ++i)
        {
            // Differs from any finite value, so the first update sends everything.
            memory->lastAppliedValues[i] = kMinusInfinity;
            memory->fromValues[i] = constant.snapshots[0].values[i];
        }
        for (size_t i = 0; i < exposedCount; ++i)
            memory->exposedOverrides[i] = kMinusInfinity;
        // Progress at its end with no duration puts the start snapshot in force at once, without a
        // blend.
        memory->progress = 1.0f;
        memory->duration = 0.0f;
        memory->explicitTarget = false;
        memory->currentSnapshot = start;

        for (size_t e = 0; e < effectCount; ++e)
            if (memory->effects[e].dsp != nullptr)
                KIT_PRINT(memory->effects[e].dsp->setBypass(false));
        for (size_t g = 0; g < groupCount; ++g)
            if (memory->faderDSPs[g] != nullptr)
                KIT_PRINT(memory->faderDSPs[g]->setBypass(false));
        if (suspend)
            memory->faderData[0].flags.fetch_or(kDetectSilence, std::memory_order_relaxed);
        // With suspend set this can put the new mixer straight to sleep: nothing plays yet, the
        // countdown is still the zero left by Clear, and the threshold of 10000 lies far above the
        // root's level.
        UpdateAudioMixerMemory(constant, *memory, 0.0f, system, 10000.0f);
        return memory;
    }

    void DestroyAudioMixerMemory(AudioMixerMemory* memory)
    {
        if (memory == nullptr)
            return;
        const AudioMixerConstant& constant = *memory->constant;
        // Mix units first, splicing each effect back into its chain, so the
        // chains are whole again when the units go.
        for (size_t e = 0; e < constant.effects.size(); ++e)
        {
            EffectRecord& record = memory->effects[e];
            if (record.mixUnit == nullptr)
                continue;
            FMOD::DSP* fed = nullptr;
            // The unit that was fed has to be fetched before the release, which drops the mix
            // unit's connections.
            record.mixUnit->getOutput(0, &fed, nullptr);
            KIT_PRINT(record.mixUnit->release());
            if (fed != nullptr && record.dsp != nullptr)
                KIT_PRINT(fed->addInput(record.dsp, nullptr));
            record.mixUnit = nullptr;
        }
        // Faders, effects and groups go in the reverse of their creation order. Children have
        // higher indices than their parents, so they are released first and the mute group last.
        // The units must be gone before the block is freed, because their callbacks work on data
        // inside it.
        for (size_t g = constant.groups.size(); g-- > 0;)
            if (memory->faderDSPs[g] != nullptr)
                KIT_PRINT(memory->faderDSPs[g]->release());
        for (size_t e = constant.effects.size(); e-- > 0;)
            if (memory->effects[e].dsp != nullptr)
                KIT_PRINT(memory->effects[e].dsp->release());
        for (size_t g = constant.groups.size(); g-- > 0;)
            if (memory->channelGroups[g] != nullptr)
                KIT_PRINT(memory->channelGroups[g]->release());
        if (memory->muteGroup != nullptr)
            KIT_PRINT(memory->muteGroup->release());
        for (size_t g = 0; g < constant.groups.size(); ++g)
        {
            memory->embeddedFaderData[g].~ChannelGroupData();
            memory->faderData[g].~ChannelGroupData();
        }
        for (size_t e = 0; e < constant.effects.size(); ++e)
            memory->effects[e].~EffectRecord();
        // The memory struct was the first thing taken, at offset 0, so its address is that of the
        // block. The arrays lie in the same allocation and must not be freed on their own.
        void* block = memory;
        ZELTO_FREE(kMemAudio, block);
    }

    // ---- the update -------------------------------------------------------

    void UpdateAudioMixerMemory(const AudioMixerConstant& constant, AudioMixerMemory& memory, float dt,
                                FMOD::System* system, float threshold)
    {
        uint32_t kitCalls = 0;
        // With a duration of 2 and a dt of 0.5, progress grows by 0.25 and is complete after four
        // updates; the cap below absorbs any overshoot.
        if (memory.duration > 0.0f)
            memory.progress += dt / memory.duration;
        else
            memory.progress = 1.0f;
        memory.progress = std::min(memory.progress, 1.0f);
        const float progress = memory.progress;
        const uint32_t valueCount = memory.valueCount;
        float* current = memory.currentValues;
        if (memory.explicitTarget)
        {
            // An explicit target is blended linearly; the snapshot's curve and overrides play no
            // part in it.
            for (uint32_t i = 0; i < valueCount; ++i)
                current[i] = memory.fromValues[i] + progress * (memory.explicitTargetValues[i] - memory.fromValues[i]);
        }
        else
        {
            const SnapshotConstant& snapshot = constant.snapshots[size_t(memory.currentSnapshot)];
            for (uint32_t i = 0; i < valueCount; ++i)
                current[i] = ApplyTransition(snapshot.transitionType, memory.fromValues[i], snapshot.values[i], progress);
            // Overrides recompute their value from the same starting point, replacing what the
            // loop above wrote with the snapshot's general curve.
            for (size_t o = 0; o < snapshot.overrideIndices.size(); ++o)
            {
                const uint32_t i = snapshot.overrideIndices[o];
                current[i] = ApplyTransition(snapshot.overrideTransitions[o], memory.fromValues[i], snapshot.values[i], progress);
            }
        }
        // Applied last, so an exposed override beats both a snapshot and an explicit target. Since
        // it lands in the current values, a transition started later begins from it.
        for (size_t x = 0; x < constant.exposedParameterIndices.size(); ++x)
            if (memory.exposedOverrides[x] != kMinusInfinity)
                current[constant.exposedParameterIndices[x]] = memory.exposedOverrides[x];
        // Worked out in full before anything is sent, because groups and effects may share a value
        // index and each of them has to see the change. The last applied values are therefore
        // replaced only after both loops.
        for (uint32_t i = 0; i < valueCount; ++i)
            memory.changed[i] = current[i] != memory.lastAppliedValues[i] ? 1 : 0;

        for (size_t g = 0; g < constant.groups.size(); ++g)
        {
            const GroupConstant& group = constant.groups[g];
            FMOD::ChannelGroup* channelGroup = memory.channelGroups[g];
            if (memory.changed[group.volumeIndex])
            {
                const float gain = DBToGain(current[group.volumeIndex]);
                // The gain goes to whichever fader holds kApplyVolume; creation left that flag
                // with just one of the two.
                for (ChannelGroupData* data : {&memory.embeddedFaderData[g], &memory.faderData[g]})
                    if ((data->flags.load(std::memory_order_relaxed) & kApplyVolume) != 0)
                        data->targetVolume.store(gain, std::memory_order_relaxed);
                if (channelGroup != nullptr)
                {
                    KIT_PRINT(channelGroup->setAudibilityFactor(gain));
                    ++kitCalls;
                }
            }
            if (memory.changed[group.pitchIndex] && channelGroup != nullptr)
            {
                KIT_PRINT(channelGroup->setPitch(current[group.pitchIndex]));
                ++kitCalls;
            }
        }

        for (uint32_t e = 0; e < constant.effects.size(); ++e)
        {
            const EffectConstant& effect = constant.effects[e];
            EffectRecord& record = memory.effects[e];
            if (record.dsp == nullptr)
                continue;
            if (effect.wetMixLevelIndex != kNoIndex && memory.changed[effect.wetMixLevelIndex])
            {
                const float level = DBToGain(current[effect.wetMixLevelIndex]);
                record.levels.targetLevel.store(level, std::memory_order_relaxed);
                // Wet and dry add up to one, so the mix is a linear crossfade: a level of about
                // -12 dB gives roughly 0.25 wet and 0.75 dry.
                if (record.wetConnection != nullptr)
                    KIT_PRINT(record.wetConnection->setMix(level));
                if (record.dryConnection != nullptr)
                    KIT_PRINT(record.dryConnection->setMix(1.0f - level));
                ApplyBypass(constant, memory, e, level);
                kitCalls += 3;
            }
            for (size_t p = 0; p < effect.parameterIndices.size(); ++p)
            {
                const uint32_t index = effect.parameterIndices[p];
                if (!memory.changed[index])
                    continue;
                const int result = record.dsp->setParameter(int(p), current[index]);
                ++kitCalls;
                // A value the unit rejects as an invalid float passes without a log line. Whatever
                // the result, the value then counts as applied and is not tried again until it
                // changes.
                if (result != FMOD::kErrInvalidFloat)
                    KIT_PRINT(result);
            }
        }
        std::memcpy(memory.lastAppliedValues, current, sizeof(float) * valueCount);
        memory.kitCalls = kitCalls;

        bool playing = false;
        if (memory.channelGroups[0] != nullptr)
        {
            int groups = 0;
            memory.channelGroups[0]->getNumGroups(&groups);
            playing = IsAnyChannelPlaying(memory.channelGroups[0]);
        }
        (void)system;
        ChannelGroupData& root = memory.faderData[0];
        // Playing channels wake the mixer or refill its countdown. Otherwise it goes to sleep only
        // when detection is on, the root's level is under the threshold and the countdown stands
        // at exactly 0.
        if (playing)
            SetSuspended(memory, false);
        else if ((root.flags.load(std::memory_order_relaxed) & kDetectSilence) != 0 &&
                 threshold > root.level.load(std::memory_order_relaxed) &&
                 root.suspensionCountdown.load(std::memory_order_relaxed) == 0)
        {
            // The -1 marks the mixer as suspended and keeps this branch from running again on the
            // next update.
            root.suspensionCountdown.store(-1, std::memory_order_relaxed);
            SetSuspended(memory, true);
        }
    }
}
}
