/*
 * Runs a small mixer from its baked form to mixed samples. A BakedMixer is written to a block of
 * bytes and read back as an AudioMixerConstant, from which CreateAudioMixerMemory builds the
 * groups, faders and effect units on a live audio system. The constant is the description; the
 * memory holds what changes: snapshot progress, current values, fader targets and the suspend
 * state. An update moves values towards the current snapshot and hands them to faders and kit, and
 * the faders then ramp while blocks are mixed. The last test damages blocks and expects the reader
 * to refuse them.
 */
#include "Modules/Audio/Public/AudioEffectDefinitions.h"
#include "Modules/Audio/Public/mixer/AudioMixerRuntime.h"
#include "Modules/Audio/Tests/AudioMixerTestSupport.h"
#include "Modules/Audio/Tests/AudioTestSupport.h"
#include "Platform/AudioKit/System.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace AudioMixerRuntimeTestsFile
{
    using namespace audio::mixer;
    using namespace audio_test;

    // Goes through the written bytes, so the tests run on what the reader makes of a block. The
    // block is gone when this returns, so the result must not depend on it. A failed read marks
    // the test as failed but does not stop it.
    AudioMixerConstant Decode(const BakedMixer& description)
    {
        const std::vector<uint8_t> block = description.Write();
        AudioMixerConstant constant;
        std::string error;
        EXPECT_TRUE(AudioMixerConstant::Read(block.data(), block.size(), constant, &error)) << error;
        return constant;
    }

    // The member order matters: the audio manager is built first and destroyed last, so the audio
    // system exists both when the memory is created and when the destructor body releases it.
    struct Runtime
    {
        // Two channels and blocks of 256 frames; the mixing test sizes its buffer of 512 floats to
        // match.
        ScopedAudioManager audio{2, 256};
        AudioMixerConstant constant;
        AudioMixerMemory* memory = nullptr;
        explicit Runtime(const BakedMixer& description = SmallMixerDescription(), int start = 0, bool suspend = false)
            : constant(Decode(description))
        {
            memory = CreateAudioMixerMemory(constant, audio.System(), start, suspend);
        }
        ~Runtime() { DestroyAudioMixerMemory(memory); }
        // Passes the regular suspend threshold, unlike the update that runs inside creation.
        void Update(float dt) { UpdateAudioMixerMemory(constant, *memory, dt, audio.System(), AudioMixer::kSuspendThreshold); }
    };

    TEST(AudioMixerRuntime, TransitionCurvesTable)
    {
        // f is the progress of the transition. With 2 and 6 as ends, the result is 2 + 4 x
        // curve(f): squared at 0.5 gives 2 + 4 x 0.25 = 3, and square root at 0.25 gives 2 + 4 x
        // 0.5 = 4. Smooth step at -1 stays at 2, so progress is clamped there. The brickwall
        // curves jump just after the start or only at the very end, and an unknown type gives 0.
        struct Case
        {
            int32_t type;
            float f;
            float expected;
        };
        // From 2 to 6.
        const Case cases[] = {
            {kTransitionLinear, 0.25f, 3.0f},        {kTransitionSmoothStep, 0.5f, 4.0f},
            {kTransitionSmoothStep, -1.0f, 2.0f},    {kTransitionSquared, 0.5f, 3.0f},
            {kTransitionSquareRoot, 0.25f, 4.0f},    {kTransitionBrickwallStart, 0.0f, 2.0f},
            {kTransitionBrickwallStart, 0.001f, 6.0f}, {kTransitionBrickwallEnd, 0.999f, 2.0f},
            {kTransitionBrickwallEnd, 1.0f, 6.0f},   {77, 0.5f, 0.0f},
        };
        for (const Case& c : cases)
            EXPECT_FLOAT_EQ(ApplyTransition(c.type, 2.0f, 6.0f, c.f), c.expected) << c.type << " at " << c.f;
        EXPECT_EQ(ApplyTransition(77, 3.0f, 3.0f, 0.5f), 3.0f) << "equal values are copied whatever the curve";
    }

    TEST(AudioMixerRuntime, LevelArithmeticTable)
    {
        struct Case
        {
            float dB;
            double gain;
        };
        const Case cases[] = {{0, 1.0}, {-6, 0.501187}, {-12, 0.251189}, {6, 1.995262}, {-40, 0.01}, {-79.9f, 1.0116e-4}};
        // The tolerance is 0.5 % of each gain rather than a fixed amount, since the gains range
        // from about 2 down to 0.0001. The last case sits just above the -80 dB floor and must
        // still be audible.
        for (const Case& c : cases)
            EXPECT_NEAR(DBToGain(c.dB), c.gain, c.gain * 0.005) << c.dB << " dB";
        // From -80 dB down the gain is exactly 0, not merely small, which lets other code compare
        // a level with 0 to detect silence.
        EXPECT_EQ(DBToGain(-80.0f), 0.0f);
        EXPECT_EQ(DBToGain(-200.0f), 0.0f);
        EXPECT_EQ(DBToGain(std::nanf("")), 0.0f);
        EXPECT_TRUE(std::isfinite(DBToGain(1e30f))) << "a huge level stays a number";
        EXPECT_TRUE(std::isfinite(AudioMeasurement_FastExp2(std::numeric_limits<float>::infinity())));
        EXPECT_GE(AudioMeasurement_FastExp2(std::nanf("")), 0.0f);
        // The time constant covers the asked fraction of a step in t samples
        // (within what the fast logarithm and power approximations allow).
        for (float t : {10.0f, 1000.0f, 14400.0f})
        {
            // c is the share of the remaining distance covered per sample, so (1 - c)^t is what is
            // left after t samples.
            const double c = AudioMeasurement_GetTimeConstant(0.99f, t);
            EXPECT_NEAR(1.0 - std::pow(1.0 - c, double(t)), 0.99, 0.005) << t;
        }
        // With no time to spend, the coefficient is 1 and the whole step happens in one sample.
        EXPECT_EQ(AudioMeasurement_GetTimeConstant(0.5f, 0.0f), 1.0f);
    }

    TEST(AudioMixerRuntime, GroupsNestAsTheDescriptionSays)
    {
        Runtime r;
        ASSERT_NE(r.memory, nullptr);
        FMOD::ChannelGroup* parent = nullptr;
        r.memory->channelGroups[0]->getParentGroup(&parent);
        EXPECT_EQ(parent, r.memory->muteGroup) << "the root waits in the mute group until it is routed";
        bool muted = false;
        r.memory->muteGroup->getMute(&muted);
        EXPECT_TRUE(muted);
        for (int g : {1, 2})
        {
            r.memory->channelGroups[g]->getParentGroup(&parent);
            EXPECT_EQ(parent, r.memory->channelGroups[0]) << g;
        }
        char name[32] = {};
        r.memory->channelGroups[2]->getName(name, sizeof(name));
        EXPECT_STREQ(name, "Effects");
        // Routing moves the root alone; the children stay attached to it and follow.
        AssignOutputGroup(r.constant, *r.memory, r.audio.Manager()->GetDefaultOutputGroup());
        r.memory->channelGroups[0]->getParentGroup(&parent);
        EXPECT_EQ(parent, r.audio.Manager()->GetDefaultOutputGroup());
        // Group GUIDs count from 1 while indices count from 0, so GUID 3 is index 2. An unknown
        // GUID gives -1 here and a null group from FindChannelGroup.
        EXPECT_EQ(FindGroupIndex(r.constant, GroupGUID(3)), 2);
        EXPECT_EQ(FindGroupIndex(r.constant, GroupGUID(9)), -1);
        EXPECT_EQ(FindChannelGroup(r.constant, *r.memory, GroupGUID(9)), nullptr);
        // Muting changes what a lookup returns: a sound asking for group 1 is given the mute
        // group, while its sibling keeps its own.
        SetResultingMuteState(r.constant, *r.memory, 1, true);
        EXPECT_EQ(FindChannelGroup(r.constant, *r.memory, GroupGUID(2)), r.memory->muteGroup);
        EXPECT_EQ(FindChannelGroup(r.constant, *r.memory, GroupGUID(3)), r.memory->channelGroups[2]);
    }

    TEST(AudioMixerRuntime, EveryGroupGetsAFaderAndTheEffectsTheirUnits)
    {
        Runtime r;
        // Stops at a missing unit, since the checks below call into these pointers.
        for (int g = 0; g < 3; ++g)
            ASSERT_NE(r.memory->faderDSPs[g], nullptr) << g;
        EXPECT_STREQ(r.memory->faderDSPs[0]->GetName(), "VUFader");
        EXPECT_NE(r.memory->faderData[0].flags.load() & kMeter, 0);
        // Only one fader of a group may apply the volume. If the root's VU fader kept the flag
        // beside the embedded fader, the volume would be applied twice.
        EXPECT_EQ(r.memory->faderData[0].flags.load() & kApplyVolume, 0) << "the embedded fader took the root's volume";
        EXPECT_NE(r.memory->embeddedFaderData[0].flags.load() & kApplyVolume, 0);
        EXPECT_NE(r.memory->faderData[1].flags.load() & kApplyVolume, 0);
        EXPECT_STREQ(r.memory->effects[0].dsp->GetName(), "Duck Volume");
        EXPECT_STREQ(r.memory->effects[1].dsp->GetName(), "Send");
        EXPECT_STREQ(r.memory->effects[2].dsp->GetName(), "EmbeddedFader");
        EXPECT_NE(r.memory->effects[0].sideChainBuffer, nullptr);
        EXPECT_EQ(r.memory->effects[1].sideChainBuffer, r.memory->effects[0].sideChainBuffer) << "the send feeds the duck";
        EXPECT_NE(r.memory->effects[3].mixUnit, nullptr) << "a kit effect with a wet level gets a wet/dry mix unit";
        for (int e = 0; e < 4; ++e)
        {
            bool bypass = true;
            r.memory->effects[e].dsp->getBypass(&bypass);
            EXPECT_FALSE(bypass) << e;
        }
        EXPECT_FLOAT_EQ(r.memory->faderData[1].targetVolume.load(), 1.0f) << "0 dB applied by the first update";
    }

    // The interpolation runs on decibels, and the result is turned into a gain afterwards. A
    // quarter of the way from 0 to -80 dB is -20 dB, a gain of 0.1; moving the gain itself from 1
    // to 0 would give 0.75.
    TEST(AudioMixerRuntime, SnapshotTransitionsMoveInDecibels)
    {
        Runtime r;
        TransitionToSnapshot(*r.memory, 1, 2.0f);
        r.Update(0.5f);  // progress 0.25
        // Music's volume uses its square-root override: -12 x sqrt(0.25) = -6 dB.
        EXPECT_FLOAT_EQ(r.memory->currentValues[kMusicVolume], -6.0f);
        EXPECT_NEAR(r.memory->faderData[1].targetVolume.load(), 0.501187, 0.003);
        // Effects uses the default linear curve: -80 x 0.25 = -20 dB.
        EXPECT_FLOAT_EQ(r.memory->currentValues[kEffectsVolume], -20.0f);
        EXPECT_NEAR(r.memory->faderData[2].targetVolume.load(), 0.1, 0.001);
        float pitch = 0.0f;
        r.memory->channelGroups[0]->getPitch(&pitch);
        EXPECT_FLOAT_EQ(pitch, 0.875f);
        // Brings the total to 0.5 + 1.5 = 2 seconds, the full length of the transition.
        r.Update(1.5f);
        EXPECT_EQ(r.memory->progress, 1.0f);
        EXPECT_EQ(r.memory->faderData[2].targetVolume.load(), 0.0f) << "-80 dB is silence";
        r.Update(10.0f);
        EXPECT_EQ(r.memory->progress, 1.0f) << "progress stops at 1";
    }

    TEST(AudioMixerRuntime, AnUpdateCallsTheKitOnlyForChangedValues)
    {
        Runtime r;
        r.Update(0.1f);
        EXPECT_EQ(r.memory->kitCalls, 0u) << "nothing changed since creation";
        // Exposed parameter 0 drives the Effects volume. The override wins over the snapshot's
        // value until it is cleared.
        ASSERT_TRUE(SetExposedOverride(*r.memory, 0, -3.0f));
        r.Update(0.1f);
        EXPECT_EQ(r.memory->kitCalls, 1u) << "one volume: one audibility call";
        EXPECT_EQ(r.memory->currentValues[kEffectsVolume], -3.0f);
        // kitCalls counts one update, not the mixer's life: it is back at 0 although the update
        // before made a call.
        r.Update(0.1f);
        EXPECT_EQ(r.memory->kitCalls, 0u);
        EXPECT_FALSE(SetExposedOverride(*r.memory, 5, 1.0f)) << "no such exposed parameter";
        // NaN is the mark for no override, so setting it clears the parameter instead of storing a
        // value.
        SetExposedOverride(*r.memory, 0, std::nanf(""));
        r.Update(0.1f);
        EXPECT_EQ(r.memory->currentValues[kEffectsVolume], 0.0f) << "a cleared override gives the snapshot back";
    }

    TEST(AudioMixerRuntime, AStartSnapshotOutOfRangeIsClamped)
    {
        // The small mixer has two snapshots, so 7 becomes 1 and -3 becomes 0. As progress starts
        // at 1, the start snapshot applies in full, without a transition from another one.
        Runtime high(SmallMixerDescription(), 7);
        EXPECT_EQ(high.memory->currentSnapshot, 1);
        EXPECT_EQ(high.memory->currentValues[kMusicVolume], -12.0f) << "progress starts at 1";
        Runtime low(SmallMixerDescription(), -3);
        EXPECT_EQ(low.memory->currentSnapshot, 0);
    }

    TEST(AudioMixerRuntime, AWetLevelAtMinus80BypassesAndSendsTheDrySignalAtFullLevel)
    {
        BakedMixer description = SmallMixerDescription();
        // The levels are changed before the Runtime is built, because it works from the written
        // block and not from this object. The send's -90 lies below the floor and counts as level
        // 0 just like -80.
        description.snapshots[0].values[kMixUnitWet] = -80.0f;
        description.snapshots[0].values[kSendLevel] = -90.0f;
        Runtime r(description);
        // Each starts at the opposite of the value expected, so a query that wrote nothing would
        // be noticed.
        float wet = 1, dry = 0;
        r.memory->effects[3].wetConnection->getMix(&wet);
        r.memory->effects[3].dryConnection->getMix(&dry);
        EXPECT_EQ(wet, 0.0f);
        EXPECT_EQ(dry, 1.0f);
        bool bypass = false;
        r.memory->effects[3].dsp->getBypass(&bypass);
        EXPECT_TRUE(bypass) << "a kit effect at level 0";
        r.memory->effects[1].dsp->getBypass(&bypass);
        EXPECT_TRUE(bypass) << "a send at level 0";
        r.memory->effects[0].dsp->getBypass(&bypass);
        EXPECT_FALSE(bypass) << "the duck is never bypassed by level";
    }

    TEST(AudioMixerRuntime, ASilentMixerWithSuspendSuspendsAtOnceAndWakesWhenAChannelPlays)
    {
        Runtime r(SmallMixerDescription(), 0, true);
        EXPECT_TRUE(IsSuspended(*r.memory)) << "creation's update uses a threshold no level reaches";
        EXPECT_EQ(r.memory->faderData[0].suspensionCountdown.load(), -1);
        // The first resume wakes the mixer. Only a resume on a mixer already awake is checked for
        // the countdown, 48000 frames being one second at 48000 Hz.
        SetSuspended(*r.memory, false);
        EXPECT_FALSE(IsSuspended(*r.memory));
        // Active now: a second resume restarts the countdown at one second.
        SetSuspended(*r.memory, false);
        EXPECT_EQ(r.memory->faderData[0].suspensionCountdown.load(), 48000);
        Runtime plain;
        EXPECT_FALSE(IsSuspended(*plain.memory)) << "without the suspend flag a mixer stays awake";
    }

    TEST(AudioMixerRuntime, AMissingPluginEffectIsLoggedAndLeftOut)
    {
        BakedMixer description = SmallMixerDescription();
        // A plug-in effect's type is the plug-in base plus an index into pluginNames, so base + 1
        // asks for NoSuchEffect. The second number is its group. The description already has four
        // effects, which makes this one effects[4].
        BakedEffect plugin{kEffectPluginBase + 1, 1};
        description.effects.push_back(plugin);
        description.pluginNames = {"First", "NoSuchEffect"};
        ScopedLogCapture log;
        Runtime r(description);
        EXPECT_TRUE(log.Contains("Audio effect NoSuchEffect could not be found."));
        // The slot stays in place with a null unit, so the indices of the other effects do not
        // shift.
        EXPECT_EQ(r.memory->effects[4].dsp, nullptr);
        EXPECT_FALSE(log.Contains("Instantiation of DSP effect")) << "a skipped effect is not reported twice";
    }

    TEST(AudioMixerRuntime, TheMixedSignalCarriesTheGroupVolumes)
    {
        // One channel of constant 0.5 into Music at -12 dB, the root routed
        // to the default output.
        Runtime r;
        AssignOutputGroup(r.constant, *r.memory, r.audio.Manager()->GetDefaultOutputGroup());
        // A transition time of 0 followed by an update of 0 seconds puts snapshot 1 in force at
        // once, with Music at -12 dB.
        TransitionToSnapshot(*r.memory, 1, 0.0f);
        r.Update(0.0f);
        FMOD::DSPDescription constant{};
        std::strcpy(constant.name, "Constant");
        // The lambda captures nothing, as it must to become the plain function pointer the
        // description holds. It fills every channel of every frame, so the expected output is the
        // same at each sample.
        constant.read = [](FMOD::DSPState*, float*, float* out, unsigned int length, int, int outChannels) {
            for (size_t i = 0; i < size_t(length) * size_t(outChannels); ++i)
                out[i] = 0.5f;
            return FMOD::kOK;
        };
        FMOD::DSP* source = nullptr;
        ASSERT_EQ(r.audio.System()->createDSP(&constant, &source), FMOD::kOK);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(r.audio.System()->playDSP(FMOD::FMOD_CHANNEL_FREE, source, false, &channel), FMOD::kOK);
        // The channel moves to Music before the first block is mixed, so none of its sound
        // bypasses the mixer.
        channel->setChannelGroup(r.memory->channelGroups[1]);
        std::vector<float> out(512);
        // One block is not enough: its ramp ends one step short, leaving 1/256 of the distance. A
        // gap of 0.75 shrinks to about 0.003 after the first block and 0.00001 after the second,
        // well inside the tolerance used below.
        for (int block = 0; block < 4; ++block)
            r.audio.System()->mix(256, out.data());
        // The fader carries the volume once (it ramps to its target over the
        // first blocks); the audibility factor only reports it; the master
        // pitch does not change a constant.
        const double gain = DBToGain(-12.0f);
        // Index 511 is the last sample of the last block, where the ramp has come closest to its
        // target; the value is about 0.5 x 0.251 = 0.126.
        EXPECT_NEAR(out[511], 0.5 * gain, 1e-4);
        FMOD::ChannelGroup* music = r.memory->channelGroups[1];
        EXPECT_NEAR(music->GetAudibilityFactor(), gain, 1e-6);
        // The channel is stopped and the system updated before the source is released, so the unit
        // is not given up while still playing.
        channel->stop();
        r.audio.System()->update();
        source->release();
    }

    TEST(AudioMixerRuntime, BlocksThatDoNotHoldTogetherAreRefused)
    {
        struct Case
        {
            const char* what;
            // Makes one change to an otherwise valid description. Each case breaks a single rule,
            // so a block that is accepted points to the check that did not catch it.
            void (*spoil)(BakedMixer&);
        };
        const Case descriptionCases[] = {
            {"no groups", [](BakedMixer& m) { m.groups.clear(); m.effects.clear(); }},
            {"no snapshots", [](BakedMixer& m) { m.snapshots.clear(); }},
            {"a parent after its child", [](BakedMixer& m) { m.groups[1].parent = 2; }},
            {"a root with a parent", [](BakedMixer& m) { m.groups[0].parent = 1; }},
            {"a volume index past the values", [](BakedMixer& m) { m.groups[2].volumeIndex = 99; }},
            {"an effect on no group", [](BakedMixer& m) { m.effects[0].group = 3; }},
            {"a send to no effect", [](BakedMixer& m) { m.effects[1].sendTarget = 40; }},
            {"a parameter past the values", [](BakedMixer& m) { m.effects[0].parameters[3] = 15; }},
            {"snapshots of different sizes", [](BakedMixer& m) { m.snapshots[1].values.pop_back(); }},
            {"an override past the values", [](BakedMixer& m) { m.snapshots[1].overrideIndices[0] = 15; }},
            {"an exposed index past the values", [](BakedMixer& m) { m.exposed[0] = 15; }},
            {"a plug-in effect without names", [](BakedMixer& m) { m.effects.push_back({kEffectPluginBase, 0}); }},
            {"a plug-in type far past its names",
             [](BakedMixer& m) {
                 // The index this type stands for is far greater than the single name given, so a
                 // lookup without a range check would read outside the list.
                 m.effects.push_back({0x7FFFFFF0, 0});
                 m.pluginNames = {"Only"};
             }},
        };
        for (const Case& c : descriptionCases)
        {
            // A fresh copy for each case, so that damage does not pile up from one to the next.
            BakedMixer m = SmallMixerDescription();
            c.spoil(m);
            const std::vector<uint8_t> block = m.Write();
            AudioMixerConstant constant;
            std::string error;
            EXPECT_FALSE(AudioMixerConstant::Read(block.data(), block.size(), constant, &error)) << c.what;
            EXPECT_FALSE(error.empty()) << c.what;
        }
        // Byte-level damage: a truncated block, an offset out of the block,
        // the group names without their end.
        const std::vector<uint8_t> good = SmallMixerDescription().Write();
        AudioMixerConstant constant;
        EXPECT_FALSE(AudioMixerConstant::Read(good.data(), 0x40, constant));
        EXPECT_FALSE(AudioMixerConstant::Read(nullptr, 100, constant));
        std::vector<uint8_t> far = good;
        // An offset of 2^30 bytes, far past the end of this small block.
        const int64_t away = 1 << 30;
        std::memcpy(far.data() + 0x08, &away, 8);
        EXPECT_FALSE(AudioMixerConstant::Read(far.data(), far.size(), constant));
        // These offsets sit within 4 of the 64-bit limits. Adding even a small position to them
        // overflows, so a reader that adds first and compares afterwards could take the wrapped
        // result for a valid place.
        for (int64_t extreme : {std::numeric_limits<int64_t>::max() - 4, std::numeric_limits<int64_t>::min() + 4})
        {
            std::vector<uint8_t> wrapped = good;
            std::memcpy(wrapped.data() + 0x20, &extreme, 8);
            EXPECT_FALSE(AudioMixerConstant::Read(wrapped.data(), wrapped.size(), constant)) << extreme;
        }
        std::vector<uint8_t> back = good;
        // Points before the start of the block, whether counted from the block's first byte or
        // from the field at 0x40, which would give -0xC0.
        const int64_t before = -0x100;
        std::memcpy(back.data() + 0x40, &before, 8);
        EXPECT_FALSE(AudioMixerConstant::Read(back.data(), back.size(), constant));
        // Steps of 7 bytes make the cuts fall at every alignment and so within fields as well as
        // between them. Each shortened block must be refused, whichever part is lost.
        for (size_t cut = 0x98; cut < good.size(); cut += 7)
            EXPECT_FALSE(AudioMixerConstant::Read(good.data(), cut, constant)) << "cut at " << cut;
        // The undamaged block is read last and into the same object: this shows that the refusals
        // came from the damage, and that a constant can be filled after failed reads.
        EXPECT_TRUE(AudioMixerConstant::Read(good.data(), good.size(), constant));
        EXPECT_EQ(constant.groups.size(), 3u);
        EXPECT_EQ(constant.groups[1].name, "Music");
        EXPECT_EQ(constant.valueCount, uint32_t(kSmallMixerValueCount));
    }
}
