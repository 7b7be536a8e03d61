/*
 * Builds small unit graphs on a private system, pulls them by hand through mix and compares the
 * first output sample with the product of the gains along the path. The sources that are heard
 * have a step of 0, so a sample depends only on the wiring and not on how many frames earlier
 * pulls used up. That lets one test rewire its graph repeatedly and measure again after every
 * change. The remaining checks cover refused connections and parameter handling, where no sound is
 * needed.
 */
#include "Platform/AudioKit/System.h"
#include "Platform/AudioKit/Tests/AudioKitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace AudioKitGraphTestsFile
{
    using namespace audiokit_test;

    // The output is interleaved, so the buffer needs frames x channels floats, and out[0] is the
    // first channel of the first frame. Every call moves the sources on by the given number of
    // frames; repeated calls compare only because the sources here are constant.
    float FirstSample(FMOD::System* system, unsigned int frames = 4)
    {
        std::vector<float> out(size_t(frames) * size_t(system->GetOutputChannels()));
        system->mix(frames, out.data());
        return out[0];
    }

    TEST(AudioKitGraph, AConnectionThatWouldFeedAUnitItsOwnOutputIsRefused)
    {
        SystemOwner system;
        FMOD::DSP* a = nullptr;
        FMOD::DSP* b = nullptr;
        FMOD::DSP* c = nullptr;
        system->createDSPByType(FMOD::kDSPTypeMixer, &a);
        system->createDSPByType(FMOD::kDSPTypeMixer, &b);
        system->createDSPByType(FMOD::kDSPTypeMixer, &c);
        EXPECT_EQ(b->addInput(a, nullptr), FMOD::kOK);  // a -> b
        EXPECT_EQ(c->addInput(b, nullptr), FMOD::kOK);  // b -> c
        // The path a -> b -> c already exists, so feeding c into a would close a loop in which a
        // pull never reaches an end. The next line is the shortest such loop, a unit feeding
        // itself.
        EXPECT_EQ(a->addInput(c, nullptr), FMOD::kErrDSPCycle);
        EXPECT_EQ(a->addInput(a, nullptr), FMOD::kErrDSPCycle);
        EXPECT_EQ(a->addInput(nullptr, nullptr), FMOD::kErrInvalidParameter);
        // Starting at -1 makes the 0 below prove that getNumInputs wrote its result.
        int count = -1;
        a->getNumInputs(&count);
        EXPECT_EQ(count, 0) << "a refused connection leaves nothing behind";
        EXPECT_EQ(c->disconnectFrom(b), FMOD::kOK);
        EXPECT_EQ(c->disconnectFrom(b), FMOD::kErrNotConnected);
        EXPECT_EQ(a->addInput(c, nullptr), FMOD::kOK) << "without b -> c there is no loop";
    }

    TEST(AudioKitGraph, GroupChainsRunFromTheMixerUpToTheHeadWithMixGainBypassAndActive)
    {
        SystemOwner system(1);
        // Start 1 and step 0 give 1.0 on every frame, so the output equals the gain of the whole
        // path.
        RampSource one{1.0f, 0.0f};
        FMOD::Channel* channel = nullptr;
        system->playDSP(FMOD::FMOD_CHANNEL_FREE, one.Create(system.system, 1), false, &channel);
        FMOD::ChannelGroup* group = nullptr;
        ASSERT_EQ(system->createChannelGroup("music", &group), FMOD::kOK);
        ASSERT_EQ(channel->setChannelGroup(group), FMOD::kOK);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 1.0f);

        GainUnit doubler{2.0f};
        GainUnit tripler{3.0f};
        FMOD::DSP* d2 = doubler.Create(system.system);
        FMOD::DSP* d3 = tripler.Create(system.system);
        // The group's head is the end nearest the output, and a new unit goes on top of the old
        // head. The signal therefore passes the doubler and then the tripler: 1 x 2 x 3 = 6.
        ASSERT_EQ(group->addDSP(d2), FMOD::kOK);
        ASSERT_EQ(group->addDSP(d3), FMOD::kOK);
        FMOD::DSP* head = nullptr;
        group->getDSPHead(&head);
        EXPECT_EQ(head, d3) << "the last added unit is the head";
        EXPECT_EQ(group->addDSP(d2), FMOD::kErrDSPInUse);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 6.0f);

        {
            // The mix level belongs to the connection between d2 and d3, not to either unit: 1 x 2
            // x 0.5 x 3 = 3.
            FMOD::DSPConnection* link = nullptr;
            FMOD::DSP* below = nullptr;
            ASSERT_EQ(d3->getInput(0, &below, &link), FMOD::kOK);
            EXPECT_EQ(below, d2);
            link->setMix(0.5f);
            EXPECT_FLOAT_EQ(FirstSample(system.system), 3.0f);
            EXPECT_EQ(link->setMix(std::numeric_limits<float>::quiet_NaN()), FMOD::kErrInvalidFloat);
            // Back to full level, or the half would carry into the numbers expected below.
            link->setMix(1.0f);
        }
        // Bypass lets the input through unprocessed, leaving 1 x 3 = 3. Inactive, tested next,
        // cuts off everything beneath the unit as well and gives 0.
        d2->setBypass(true);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 3.0f);
        d2->setBypass(false);
        d2->setActive(false);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 0.0f) << "an inactive unit is silent";
        d2->setActive(true);

        // remove only takes the unit out of the chain and leaves it alive, which is why d3 can be
        // added again at the end. release ends the unit, so d2 must not be used after it.
        ASSERT_EQ(d3->remove(), FMOD::kOK);
        group->getDSPHead(&head);
        EXPECT_EQ(head, d2);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 2.0f);
        ASSERT_EQ(d2->release(), FMOD::kOK);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 1.0f) << "releasing the head joins the chain again";
        EXPECT_EQ(group->addDSP(d3), FMOD::kOK) << "a removed unit may go back into a chain";
    }

    TEST(AudioKitGraph, GroupsNestTheirGainsAndReleasingOneHandsItsChannelsOn)
    {
        SystemOwner system(1);
        RampSource one{1.0f, 0.0f};
        FMOD::Channel* channel = nullptr;
        system->playDSP(FMOD::FMOD_CHANNEL_FREE, one.Create(system.system, 1), false, &channel);
        FMOD::ChannelGroup* outer = nullptr;
        FMOD::ChannelGroup* inner = nullptr;
        system->createChannelGroup("outer", &outer);
        system->createChannelGroup("inner", &inner);
        ASSERT_EQ(outer->addGroup(inner), FMOD::kOK);
        // outer is already above inner, so this would make the group tree circular.
        EXPECT_EQ(inner->addGroup(outer), FMOD::kErrInvalidParameter) << "a parent cannot go under its child";
        EXPECT_EQ(inner->addGroup(inner), FMOD::kErrInvalidParameter);
        FMOD::ChannelGroup* parent = nullptr;
        inner->getParentGroup(&parent);
        EXPECT_EQ(parent, outer);
        channel->setChannelGroup(inner);
        outer->setVolume(0.5f);
        // If this factor were applied as a gain, the sample below would be 1 x 0.5 x 0.5 = 0.25
        // instead of 0.5.
        inner->setAudibilityFactor(0.5f);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 0.5f) << "the audibility factor is an estimate, not a gain";
        EXPECT_FLOAT_EQ(inner->GetAudibilityFactor(), 0.5f);
        // Muting the outer group silences a channel that sits in the inner one, although inner
        // itself is not muted.
        outer->setMute(true);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 0.0f);
        outer->setMute(false);

        // The volume of 0.5 sits on outer, so the channel sounds the same once it has moved there.
        ASSERT_EQ(inner->release(), FMOD::kOK);
        int count = 0;
        outer->getNumChannels(&count);
        EXPECT_EQ(count, 1) << "the channel moves to the parent";
        outer->getNumGroups(&count);
        EXPECT_EQ(count, 0);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 0.5f);
        FMOD::ChannelGroup* master = nullptr;
        system->getMasterChannelGroup(&master);
        EXPECT_EQ(master->release(), FMOD::kErrInvalidParameter);
    }

    TEST(AudioKitGraph, ChannelChainsPutAddedUnitsAfterTheSource)
    {
        SystemOwner system(1);
        RampSource one{1.0f, 0.0f};
        FMOD::DSP* source = one.Create(system.system, 1);
        FMOD::Channel* channel = nullptr;
        system->playDSP(FMOD::FMOD_CHANNEL_FREE, source, false, &channel);
        GainUnit g{4.0f};
        FMOD::DSP* unit = g.Create(system.system);
        ASSERT_EQ(channel->addDSP(unit), FMOD::kOK);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 4.0f);
        FMOD::Channel* other = nullptr;
        // A unit can be played by one channel at a time, and this source is still held by the
        // first.
        EXPECT_EQ(system->playDSP(FMOD::FMOD_CHANNEL_FREE, source, false, &other), FMOD::kErrDSPInUse);
        channel->stop();
        // The units come free when update has dealt with the stopped channel, so it has to run
        // before the unit is played again.
        system->update();
        EXPECT_EQ(system->playDSP(FMOD::FMOD_CHANNEL_FREE, unit, false, &other), FMOD::kOK)
            << "a stopped channel lets go of its units";
    }

    // A wet/dry mix unit spliced between two units of a group's chain (the
    // upper unit disconnected from the lower, the mix unit fed by both and
    // feeding the upper) and taken out again leaves a chain whose units can
    // still be removed one by one.
    TEST(AudioKitGraph, AUnitSplicedIntoAChainAndOutAgainLeavesTheChainWhole)
    {
        SystemOwner system(1);
        RampSource one{1.0f, 0.0f};
        FMOD::Channel* channel = nullptr;
        system->playDSP(FMOD::FMOD_CHANNEL_FREE, one.Create(system.system, 1), false, &channel);
        FMOD::ChannelGroup* group = nullptr;
        system->createChannelGroup("fx", &group);
        channel->setChannelGroup(group);
        GainUnit doubler{2.0f};
        GainUnit tripler{3.0f};
        FMOD::DSP* effect = doubler.Create(system.system);
        FMOD::DSP* top = tripler.Create(system.system);
        group->addDSP(effect);
        group->addDSP(top);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 6.0f);

        FMOD::DSP* below = nullptr;
        // Whatever feeds the doubler carries the signal before the effect, here 1.0, and serves as
        // the dry side.
        effect->getInput(0, &below, nullptr);
        FMOD::DSP* mix = nullptr;
        system->createDSPByType(FMOD::kDSPTypeMixer, &mix);
        FMOD::DSPConnection* dry = nullptr;
        FMOD::DSPConnection* wet = nullptr;
        // The direct link has to go first, or the tripler would receive the doubler's output
        // twice, once directly and once through the mix unit.
        ASSERT_EQ(top->disconnectFrom(effect), FMOD::kOK);
        mix->addInput(below, &dry);
        mix->addInput(effect, &wet);
        top->addInput(mix, nullptr);
        dry->setMix(0.5f);
        wet->setMix(0.5f);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 3.0f * (0.5f * 1.0f + 0.5f * 2.0f));

        // Releasing the mix unit drops its links, so the tripler has no input until the doubler is
        // connected to it again.
        mix->release();
        top->addInput(effect, nullptr);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 6.0f);
        // The link under the tripler was made by hand with addInput and not by addDSP; removal
        // must still join the doubler to the output.
        ASSERT_EQ(top->remove(), FMOD::kOK);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 2.0f) << "the unit below the removed one feeds the output";
        FMOD::DSP* head = nullptr;
        group->getDSPHead(&head);
        EXPECT_EQ(head, effect);
        ASSERT_EQ(effect->remove(), FMOD::kOK);
        EXPECT_FLOAT_EQ(FirstSample(system.system), 1.0f);
    }

    TEST(AudioKitGraph, ParametersAreCheckedClampedAndHandedToTheUnit)
    {
        SystemOwner system;
        // A lambda without captures is needed for the callback pointer, so the value travels
        // through a static. It outlives the test and is reset for repeated runs.
        static float s_Last;
        s_Last = 0.0f;
        FMOD::DSPParameterDescription params[1] = {{0.0f, 10.0f, 5.0f, "level", "dB", "a level"}};
        FMOD::DSPDescription d{};
        d.parameterCount = 1;
        d.parameters = params;
        d.setParameter = [](FMOD::DSPState*, int, float value) {
            s_Last = value;
            return FMOD::kOK;
        };
        FMOD::DSP* dsp = nullptr;
        ASSERT_EQ(system->createDSP(&d, &dsp), FMOD::kOK);
        float value = 0.0f;
        dsp->getParameter(0, &value, nullptr, 0);
        EXPECT_EQ(value, 5.0f) << "starts at the default";
        // Infinity is refused outright and not clamped to the maximum. Index 1, tried next, is one
        // past the only parameter.
        EXPECT_EQ(dsp->setParameter(0, std::numeric_limits<float>::infinity()), FMOD::kErrInvalidFloat);
        EXPECT_EQ(dsp->setParameter(1, 1.0f), FMOD::kErrInvalidParameter);
        // 12 lies above the maximum of 10: the call succeeds, and both the callback and the stored
        // value get 10.
        EXPECT_EQ(dsp->setParameter(0, 12.0f), FMOD::kOK);
        EXPECT_EQ(s_Last, 10.0f);
        dsp->getParameter(0, &value, nullptr, 0);
        EXPECT_EQ(value, 10.0f);
    }
}
