/*
 * Drives the effect definition code with a fake plug-in whose callbacks count their calls and fail
 * on demand. Tests build a definition with MakeDefinition and either wrap it directly or put it in
 * g_Reported, from which the registered ReportDefinitions callback hands it to the enumeration.
 * Units made by CreateDSP then run through the mixer or by direct calls to the adapter callbacks,
 * and the results are read back from g_Seen. Both g_Seen and g_Reported are globals, so the
 * fixture resets them before each of its tests.
 */
#include "Modules/Audio/Public/AudioEffectDefinitions.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Tests/AudioTestSupport.h"
#include "Platform/AudioKit/System.h"
#include "Runtime/Misc/Plugins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace AudioEffectDefinitionsTestsFile
{
    using namespace audio_test;

    // What the fake plug-in's callbacks saw.
    struct Seen
    {
        int creates = 0, releases = 0, processes = 0;
        // Copied inside the create callback, so a test can tell what the matrix held at that
        // moment rather than after CreateDSP returned. It stays all zero when create gets no
        // spatializer data.
        float listenerAtCreate[16] = {};
        float lastParameter = 0.0f;
        // Returned as they are by the create and process callbacks; zero means success.
        int failCreate = 0, failProcess = 0;
    };
    Seen g_Seen;

    int PluginCreate(ZeltoAudioEffectState* state)
    {
        ++g_Seen.creates;
        if (state->spatializerData != nullptr)
            std::memcpy(g_Seen.listenerAtCreate, state->spatializerData->listenerMatrix, sizeof(g_Seen.listenerAtCreate));
        return g_Seen.failCreate;
    }
    int PluginRelease(ZeltoAudioEffectState*)
    {
        ++g_Seen.releases;
        return 0;
    }
    int PluginProcess(ZeltoAudioEffectState* state, float* in, float* out, unsigned int length, int inChannels, int)
    {
        ++g_Seen.processes;
        // Stands for a sender that writes during the block.
        if (state->sideChainBuffer != nullptr)
            state->sideChainBuffer[0] += 1.0f;
        for (size_t i = 0; i < size_t(length) * size_t(inChannels); ++i)
            out[i] = in[i] * 0.5f;
        return g_Seen.failProcess;
    }
    int PluginSetFloat(ZeltoAudioEffectState*, int, float value)
    {
        g_Seen.lastParameter = value;
        return 0;
    }

    // A parameter whose name fills its whole field, without a terminator.
    ZeltoAudioParameterDefinition g_Parameters[1] = {[] {
        // Built in a lambda because a 16-character string literal cannot initialise a 16-byte char
        // array in C++: its terminator would not fit. The memcpy writes just the 16 letters.
        ZeltoAudioParameterDefinition p{{}, "decibels-of-it", "A description far longer than fifteen characters", 0, 10, 5, 1, 1};
        std::memcpy(p.name, "AVeryLongParamet", 16);
        return p;
    }()};

    ZeltoAudioEffectDefinition MakeDefinition(const char* name, uint64_t flags)
    {
        // Zeroing first matters twice: callbacks not set below stay null, and the strncpy, which
        // stops one byte short of the field, leaves a terminator behind even for a name that is
        // too long.
        ZeltoAudioEffectDefinition d{};
        d.structSize = sizeof(d);
        d.paramStructSize = sizeof(ZeltoAudioParameterDefinition);
        d.numParameters = 1;
        d.paramDefs = g_Parameters;
        d.flags = flags;
        std::strncpy(d.name, name, sizeof(d.name) - 1);
        d.create = &PluginCreate;
        d.release = &PluginRelease;
        d.process = &PluginProcess;
        d.setFloatParameter = &PluginSetFloat;
        return d;
    }

    // The definitions the fake plug-in reports right now.
    std::vector<ZeltoAudioEffectDefinition> g_Reported;
    // Global because the caller receives a pointer into this array and reads it after
    // ReportDefinitions has returned. It is rebuilt on each call, since changing g_Reported may
    // move its elements; pointers from an earlier call must not be kept.
    std::vector<ZeltoAudioEffectDefinition*> g_ReportedPointers;
    int ReportDefinitions(ZeltoAudioEffectDefinition*** out)
    {
        g_ReportedPointers.clear();
        for (ZeltoAudioEffectDefinition& d : g_Reported)
            g_ReportedPointers.push_back(&d);
        *out = g_ReportedPointers.data();
        return int(g_ReportedPointers.size());
    }

    // A manager plus one registered plug-in; the registry and the fake's
    // records are emptied again on the way out.
    struct AudioEffectDefinitionsWithPlugin : ::testing::Test
    {
        // As a member it outlives the destructor's body, so the plug-in entries are cleared while
        // the manager still exists.
        ScopedAudioManager audio{2, 256};
        AudioEffectDefinitionsWithPlugin()
        {
            // Also undoes a failure switch that an earlier test left on, such as failCreate in
            // AdapterResultCodes.
            g_Seen = Seen();
            g_Reported.clear();
            PluginsClearEntries();
            ZeltoPluginEntry entry;
            entry.getAudioEffectDefinitions = &ReportDefinitions;
            PluginsAddEntry(entry);
        }
        ~AudioEffectDefinitionsWithPlugin() override
        {
            PluginsClearEntries();
            g_Reported.clear();
        }
    };

    TEST(AudioEffectDefinitions, TheDescriptionCutsNamesAndKeepsDescriptionsWhole)
    {
        const ZeltoAudioEffectDefinition d = MakeDefinition("ANameOfMoreThanThirtyTwoCharactersInAll", 0);
        ZeltoAudioEffectDefinition unterminated = d;
        // Overwrites the terminator that MakeDefinition left, so no zero byte remains in the
        // field.
        std::memset(unterminated.name, 'x', sizeof(unterminated.name));
        AudioEffectInternalDefinition refused(unterminated);
        EXPECT_TRUE(refused.CreationFailed()) << "a name that never ends is not a definition";

        AudioEffectInternalDefinition definition(d);
        ASSERT_FALSE(definition.CreationFailed());
        AudioEffectInternalDescription* description = definition.GetDescription().Get();
        // The 39-character name comes out as its first 31 characters. The parameter name below
        // likewise goes from 16 characters to 15, which leaves room for a terminator in a 16-byte
        // field.
        EXPECT_STREQ(description->GetKitDescription().name, "ANameOfMoreThanThirtyTwoCharact");
        const FMOD::DSPParameterDescription& p = description->GetKitParameters()[0];
        EXPECT_STREQ(p.name, "AVeryLongParame");
        EXPECT_STREQ(p.label, "decibels-of-it");
        EXPECT_STREQ(p.description, g_Parameters[0].description);
        // Compares addresses, whereas the check before it compares text: together they show an
        // equal string in different storage.
        EXPECT_NE(p.description, g_Parameters[0].description) << "the description points at a copy of its own";
        EXPECT_EQ(p.defaultValue, 5.0f);
    }

    TEST(AudioEffectDefinitions, RefusedDefinitionsTable)
    {
        struct Case
        {
            const char* what;
            void (*spoil)(ZeltoAudioEffectDefinition&);
        };
        const Case cases[] = {
            {"wrong struct size", [](ZeltoAudioEffectDefinition& d) { d.structSize = 100; }},
            {"wrong parameter size", [](ZeltoAudioEffectDefinition& d) { d.paramStructSize = 60; }},
            {"parameters without table", [](ZeltoAudioEffectDefinition& d) { d.paramDefs = nullptr; }},
            {"too many parameters", [](ZeltoAudioEffectDefinition& d) { d.numParameters = 100000; }},
        };
        for (const Case& c : cases)
        {
            // Each case starts from a fresh valid definition and spoils one field, so a refusal
            // can only come from that field.
            ZeltoAudioEffectDefinition d = MakeDefinition("Refused", 0);
            c.spoil(d);
            AudioEffectInternalDefinition definition(d);
            EXPECT_TRUE(definition.CreationFailed()) << c.what;
            // No system is passed: a refused definition has to give null without needing one.
            EXPECT_EQ(definition.CreateDSP(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr) << c.what;
        }
    }

    TEST_F(AudioEffectDefinitionsWithPlugin, AUnitKeepsItsDescriptionAfterTheDefinitionGoes)
    {
        FMOD::DSP* dsp = nullptr;
        // A plain pointer that adds no reference, so the counts checked below are those of the
        // definition and the unit alone. After the block it is valid only because the unit still
        // holds the description.
        AudioEffectInternalDescription* description = nullptr;
        {
            AudioEffectInternalDefinition definition(MakeDefinition("Gain", 0));
            description = definition.GetDescription().Get();
            dsp = definition.CreateDSP(audio.System(), nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(dsp, nullptr);
            // One reference belongs to the definition and one to the unit; leaving the block drops
            // the first.
            EXPECT_EQ(description->GetRefCount(), 2);
            EXPECT_EQ(g_Seen.creates, 1);
        }
        EXPECT_EQ(description->GetRefCount(), 1) << "the unit's state holds the last reference";
        // It still processes through the adapter and the plug-in's callback.
        FMOD::ChannelGroup* master = nullptr;
        audio.System()->getMasterChannelGroup(&master);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(audio.System()->playDSP(FMOD::FMOD_CHANNEL_FREE, dsp, false, &channel), FMOD::kOK);
        // Room for two channels of the 256 frames mixed below.
        std::vector<float> out(512);
        audio.System()->mix(256, out.data());
        // A lower bound only, as the number of process calls depends on how the mix is split into
        // blocks.
        EXPECT_GE(g_Seen.processes, 1);
        EXPECT_EQ(dsp->setParameter(0, 7.0f), FMOD::kOK);
        EXPECT_EQ(g_Seen.lastParameter, 7.0f);
        // The channel is stopped and the system updated first, so the unit is not released while a
        // channel is still playing it.
        channel->stop();
        audio.System()->update();
        dsp->release();
        EXPECT_EQ(g_Seen.releases, 1);
    }

    TEST_F(AudioEffectDefinitionsWithPlugin, AdapterResultCodes)
    {
        // A unit whose user data is gone answers 36; a failing plug-in call 80.
        AudioEffectInternalDefinition definition(MakeDefinition("Codes", 0));
        FMOD::DSP* dsp = definition.CreateDSP(audio.System(), nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(dsp, nullptr);
        // A hand-made kit state lets the test call the adapter callbacks directly and see their
        // result codes, with no mixing involved.
        FMOD::DSPState kitState{dsp, nullptr};
        // Two frames of two channels, used as input and output at once; the fake's process halves
        // each sample in place.
        float buffer[4] = {};
        g_Seen.failProcess = 1;
        EXPECT_EQ(ZeltoAudioEffect_InternalReadCallback(&kitState, buffer, buffer, 2, 2, 2), FMOD::kErrUnsupported);
        g_Seen.failProcess = 0;
        EXPECT_EQ(ZeltoAudioEffect_InternalReadCallback(&kitState, buffer, buffer, 2, 2, 2), FMOD::kOK);
        EXPECT_EQ(ZeltoAudioEffect_InternalResetCallback(&kitState), FMOD::kOK) << "no reset callback: nothing to do";
        // The user data is taken away for one call and put back before the release, so the unit is
        // released with its state attached.
        void* saved = nullptr;
        dsp->getUserData(&saved);
        dsp->setUserData(nullptr);
        EXPECT_EQ(ZeltoAudioEffect_InternalReadCallback(&kitState, buffer, buffer, 2, 2, 2), FMOD::kErrInvalidHandle);
        dsp->setUserData(saved);
        dsp->release();

        // A plug-in whose create fails gives no unit and leaks nothing.
        g_Seen.failCreate = 1;
        // Taken before the failing call, so an equal count afterwards shows that the attempt kept
        // no reference to the description.
        const int refs = definition.GetDescription()->GetRefCount();
        EXPECT_EQ(definition.CreateDSP(audio.System(), nullptr, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(definition.GetDescription()->GetRefCount(), refs);
    }

    TEST_F(AudioEffectDefinitionsWithPlugin, SideChainTargetsClearTheirBufferAfterEachBlockOrBeforeOneAfterAGap)
    {
        AudioEffectInternalDefinition definition(MakeDefinition("Target", kZeltoAudioEffectFlagIsSideChainTarget));
        std::vector<float> side(8, 1.0f);
        FMOD::DSP* dsp = definition.CreateDSP(audio.System(), nullptr, side.data(), nullptr, nullptr, side.size());
        ASSERT_NE(dsp, nullptr);
        AudioEffectStateInternal* state = GetAudioEffectState(dsp);
        ASSERT_NE(state, nullptr);
        EXPECT_NE(state->flags & kZeltoAudioEffectStateFlagIsSideChainTarget, 0u);
        EXPECT_EQ(state->hostAPIVersion, 0x10402u);
        FMOD::DSPState kitState{dsp, nullptr};
        std::vector<float> buffer(8, 0.0f);
        // Setting the previous tick to the current one means no gap. The block then runs with the
        // buffer still full of ones: the fake raises the first sample from 1 to 2, and the clear
        // afterwards brings all eight to 0.
        state->prevDSPTick = g_AudioMasterDSPInternal.currentDSPTick.load();
        ZeltoAudioEffect_InternalReadCallback(&kitState, buffer.data(), buffer.data(), 4, 2, 2);
        EXPECT_EQ(side, std::vector<float>(8, 0.0f)) << "cleared after the block";
        // A gap of more than one block: cleared before processing, so what
        // a sender adds during the block survives it.
        AudioMasterDSPInternal_Advance(100);
        // Refilled with ones so the moment of clearing shows in the first sample. Cleared before
        // the block, it goes 1, 0, then 1 from the fake's write; without a clear it would be 2,
        // and with one after the block 0.
        std::fill(side.begin(), side.end(), 1.0f);
        ZeltoAudioEffect_InternalReadCallback(&kitState, buffer.data(), buffer.data(), 4, 2, 2);
        EXPECT_EQ(side, (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0}));
        // The tick is carried forward after the block, so the next gap is measured from here.
        EXPECT_EQ(state->prevDSPTick, state->currDSPTick);
        dsp->release();
    }

    TEST_F(AudioEffectDefinitionsWithPlugin, EnumerationFollowsThePluginsAndFindsTheSpatializer)
    {
        g_Reported = {MakeDefinition("Echoer", 0), MakeDefinition("Spatial", kZeltoAudioEffectFlagIsSpatializer)};
        int count = 0;
        AudioEffectInternalDefinition** list = GetAudioEffectDefinitions(&count);
        ASSERT_EQ(count, 2);
        // Kept to compare addresses after the second enumeration: the same pointer means the
        // definition was reused, not rebuilt. It is not used once the reported definitions change
        // below.
        AudioEffectInternalDefinition* first = list[0];
        // The same plug-ins again: nothing changes.
        list = GetAudioEffectDefinitions(&count);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(list[0], first);

        std::vector<AudioEffectInternalDefinition*> spatializers;
        GetAudioSpatializerDefinitions(spatializers, kZeltoAudioEffectFlagIsSpatializer);
        ASSERT_EQ(spatializers.size(), 1u);
        EXPECT_STREQ(spatializers[0]->GetName(), "Spatial");
        EXPECT_EQ(GetCurrentSpatializerDefinition(), nullptr) << "no spatializer named";
        audio.Manager()->SetSpatializerName("Spatial");
        EXPECT_EQ(GetCurrentSpatializerDefinition(), spatializers[0]);
        // A prefix of the real name, which a comparison limited to the shorter length would
        // accept.
        audio.Manager()->SetSpatializerName("Spatia");
        EXPECT_EQ(GetCurrentSpatializerDefinition(), nullptr) << "the name must match exactly";

        // A definition that changes its name is replaced; one that goes is dropped.
        std::strcpy(g_Reported[0].name, "Echoer2");
        // Drops "Spatial", the last one reported, while the remaining one has just been renamed.
        // The next enumeration thus has to handle a replacement and a removal together, and the
        // pointers gathered earlier are not used after it.
        g_Reported.pop_back();
        list = GetAudioEffectDefinitions(&count);
        ASSERT_EQ(count, 1);
        EXPECT_STREQ(list[0]->GetName(), "Echoer2");

        audio.Manager()->SetAudioDisabled(true);
        // With audio disabled the count must be written as 0 too, not left at the 1 from the call
        // before.
        EXPECT_EQ(GetAudioEffectDefinitions(&count), nullptr);
        EXPECT_EQ(count, 0);
        audio.Manager()->SetAudioDisabled(false);
    }

    TEST_F(AudioEffectDefinitionsWithPlugin, ASpatializerUnitHasIdentityMatricesBeforeThePluginsCreateRuns)
    {
        AudioEffectInternalDefinition definition(MakeDefinition("Spatial", kZeltoAudioEffectFlagIsSpatializer));
        ZeltoAudioSpatializerData* data = nullptr;
        FMOD::DSP* dsp = definition.CreateDSP(audio.System(), nullptr, nullptr, nullptr, &data);
        ASSERT_NE(dsp, nullptr);
        ASSERT_NE(data, nullptr);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Compares the copy made inside create, not data itself, which could have been filled in
        // later. Had the matrix been unset or the data missing at that point, the copy would be
        // zeros and fail on the diagonal, elements 0, 5, 10 and 15.
        EXPECT_EQ(std::memcmp(g_Seen.listenerAtCreate, identity, sizeof(identity)), 0);
        dsp->release();

        // A definition that only wants spatializer data gets the manager's shared record.
        AudioEffectInternalDefinition wants(MakeDefinition("Wants", kZeltoAudioEffectFlagNeedsSpatializerData));
        ZeltoAudioSpatializerData* shared = nullptr;
        FMOD::DSP* other = wants.CreateDSP(audio.System(), nullptr, nullptr, nullptr, &shared);
        ASSERT_NE(other, nullptr);
        // Address equality shows the unit was given the manager's record itself, not a copy with
        // the same contents.
        EXPECT_EQ(shared, audio.Manager()->GetDefaultSpatializerData());
        other->release();
    }
}
