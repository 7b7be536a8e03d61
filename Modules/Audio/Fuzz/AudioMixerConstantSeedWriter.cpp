// Writes the mixer block fuzzer's seeds with the tests' block writer: the
// small mixer (three groups, four effects, two snapshots), the same with a
// nested soloed group, with a missing plug-in effect, with wet levels at
// silence, and a single group without effects.
#include "Modules/Audio/Tests/AudioMixerTestSupport.h"
#include "cmake/FuzzSeedWriter.h"

namespace
{
    std::vector<uint8_t> Seed(uint8_t control, const audio_test::BakedMixer& mixer)
    {
        std::vector<uint8_t> bytes = mixer.Write();
        bytes.insert(bytes.begin(), control);
        return bytes;
    }
}

int main(int argc, char** argv)
{
    using namespace audio_test;
    if (argc != 2)
        return 1;
    bool ok = true;
    ok &= fuzzseeds::WriteSeed(argv[1], "small-mixer", Seed(0x24, SmallMixerDescription()));
    {
        BakedMixer m = SmallMixerDescription();
        m.groups.push_back({1, kMusicVolume, kMusicPitch, false, true, false, {4, 0, 0, 0}, "Drums"});
        m.groups[2].mute = true;
        ok &= fuzzseeds::WriteSeed(argv[1], "solo-and-mute", Seed(0x47, m));
    }
    {
        BakedMixer m = SmallMixerDescription();
        m.effects.push_back(BakedEffect(audio::mixer::kEffectPluginBase + 1, 2));
        m.effects.push_back(BakedEffect(-9, 1));
        m.pluginNames = {"One", "Two"};
        ok &= fuzzseeds::WriteSeed(argv[1], "plugin-and-odd-types", Seed(0x02, m));
    }
    {
        BakedMixer m = SmallMixerDescription();
        m.snapshots[0].values[kMixUnitWet] = -80.0f;
        m.snapshots[0].values[kSendLevel] = -100.0f;
        m.groups[2].bypassEffects = true;
        ok &= fuzzseeds::WriteSeed(argv[1], "silent-wet-levels", Seed(0x81, m));
    }
    {
        BakedMixer m;
        m.groups = {{-1, 0, 1, false, false, false, {7, 7, 7, 7}, "Only"}};
        BakedSnapshot s;
        s.values = {-3.0f, 1.0f};
        s.transition = audio::mixer::kTransitionBrickwallEnd;
        m.snapshots = {s, s};
        ok &= fuzzseeds::WriteSeed(argv[1], "one-group", Seed(0xE5, m));
    }
    return ok ? 0 : 1;
}
