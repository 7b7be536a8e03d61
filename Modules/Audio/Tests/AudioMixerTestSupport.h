/*
 * Turns plain descriptions of groups, effects and snapshots into one byte block, then decodes that
 * block into a mixer that tests can drive. A test takes the small description, edits it if needed
 * and passes it to the mixer's constructor, which serializes it and runs AudioMixerConstant::Read
 * over the bytes. Volumes, pitches and effect parameters are indices into a snapshot's value list,
 * not numbers of their own. Edits to a description must come before the mixer is constructed,
 * since the mixer keeps just the decoded result.
 */
#pragma once
// Shared by the mixer's tests, benchmark and fuzz seeds: a writer of baked
// mixer blocks (the relocatable layout the runtime reads) and a small
// mixer built from one: three groups, four effects, two snapshots.
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/mixer/AudioMixerRuntime.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace audio_test
{
    // One row of the group table. Descriptions fill it by position in braces, so adding or moving
    // a field changes what those lists mean.
    struct BakedGroup
    {
        // Index of the parent in the group list, or -1 for the root; Music and Effects both hold
        // 0, for Master.
        int32_t parent;
        uint32_t volumeIndex, pitchIndex;
        bool mute = false, solo = false, bypassEffects = false;
        uint32_t guid[4] = {};
        std::string name;
    };

    struct BakedEffect
    {
        BakedEffect(int32_t type_, uint32_t group_, uint32_t sendTarget_ = audio::mixer::kNoIndex,
                    uint32_t wetLevel_ = audio::mixer::kNoIndex)
            : type(type_), group(group_), sendTarget(sendTarget_), wetLevel(wetLevel_)
        {
        }
        int32_t type;
        uint32_t group;
        uint32_t sendTarget = audio::mixer::kNoIndex;
        uint32_t wetLevel = audio::mixer::kNoIndex;
        bool bypass = false;
        // Value indices, not values: the duck lists kDuckThreshold here, and the number -10 comes
        // from the snapshot.
        std::vector<uint32_t> parameters;
    };

    struct BakedSnapshot
    {
        // Indexed by value index, so the list must reach the highest index that the groups and
        // effects use.
        std::vector<float> values;
        int32_t transition = audio::mixer::kTransitionLinear;
        // Paired by position with overrideIndices: entry i is the transition for the value
        // overrideIndices[i]. Write takes the count from overrideIndices, so this list must be at
        // least as long.
        std::vector<int32_t> overrideTransitions;
        std::vector<uint32_t> overrideIndices;
    };

    struct BakedMixer
    {
        std::vector<BakedGroup> groups;
        std::vector<BakedEffect> effects;
        uint32_t sendBufferCount = 0;
        std::vector<BakedSnapshot> snapshots;
        std::vector<std::string> pluginNames;
        std::vector<uint32_t> exposed;

        // The block: header, then every table 8-aligned, referenced by
        // 64-bit offsets relative to the field that holds them.
        std::vector<uint8_t> Write() const
        {
            // The header starts zeroed, so a count or offset that is not written below stays 0.
            // Its size is a multiple of 8, so the first table follows without padding.
            std::vector<uint8_t> b(0x98, 0);
            const auto put = [&b](size_t at, const void* data, size_t n) { std::memcpy(b.data() + at, data, n); };
            const auto align = [&b] {
                while (b.size() % 8 != 0)
                    b.push_back(0);
            };
            // Returns a position rather than a pointer, because a later resize may move the bytes.
            // With n at 0 it only aligns and returns the end of the block.
            const auto append = [&](const void* data, size_t n) {
                align();
                const size_t at = b.size();
                b.resize(at + n);
                if (n != 0)
                    std::memcpy(b.data() + at, data, n);
                return at;
            };
            // With three groups the group table lands at 152, so the field at 8 receives 152 - 8 =
            // 144. That table is 60 bytes and ends at 212, the GUIDs are aligned to 216, and the
            // field at 16 receives 200.
            const auto link = [&](size_t field, size_t target) {
                const int64_t offset = int64_t(target) - int64_t(field);
                put(field, &offset, 8);
            };
            const uint32_t groupCount = uint32_t(groups.size()), effectCount = uint32_t(effects.size()),
                           snapshotCount = uint32_t(snapshots.size()), exposedCount = uint32_t(exposed.size());
            put(0x00, &groupCount, 4);
            put(0x18, &effectCount, 4);
            put(0x30, &sendBufferCount, 4);
            put(0x38, &snapshotCount, 4);
            put(0x80, &exposedCount, 4);

            // A group row is 20 bytes, of which 12 to 15 and 19 stay zero; a GUID row is 16.
            std::vector<uint8_t> groupTable(20 * groups.size(), 0), guidTable(16 * groups.size(), 0);
            std::string names;
            for (size_t i = 0; i < groups.size(); ++i)
            {
                const BakedGroup& g = groups[i];
                std::memcpy(&groupTable[20 * i + 0], &g.parent, 4);
                std::memcpy(&groupTable[20 * i + 4], &g.volumeIndex, 4);
                std::memcpy(&groupTable[20 * i + 8], &g.pitchIndex, 4);
                groupTable[20 * i + 16] = g.mute;
                groupTable[20 * i + 17] = g.solo;
                groupTable[20 * i + 18] = g.bypassEffects;
                std::memcpy(&guidTable[16 * i], g.guid, 16);
                // Names follow group order and each ends in a zero byte, so the small mixer packs
                // 7 + 6 + 8 = 21 bytes.
                names += g.name;
                names.push_back('\0');
            }
            if (!groupTable.empty())
                link(0x08, append(groupTable.data(), groupTable.size()));
            if (!guidTable.empty())
                link(0x10, append(guidTable.data(), guidTable.size()));
            // Linked even without groups, in which case the offset leads to an empty range at the
            // end of the block so far.
            link(0x58, append(names.data(), names.size()));

            std::vector<uint8_t> effectTable(40 * effects.size(), 0);
            // The rows are reserved as zeros first, which keeps them contiguous while parameter
            // lists are appended behind them. The loop then fills them by position, since those
            // appends may move the block.
            const size_t effectTableAt = effects.empty() ? 0 : append(effectTable.data(), effectTable.size());
            for (size_t i = 0; i < effects.size(); ++i)
            {
                const BakedEffect& e = effects[i];
                const size_t at = effectTableAt + 40 * i;
                put(at + 0, &e.type, 4);
                put(at + 4, &e.group, 4);
                put(at + 8, &e.sendTarget, 4);
                put(at + 12, &e.wetLevel, 4);
                b[at + 20] = e.bypass;
                const uint32_t n = uint32_t(e.parameters.size());
                put(at + 24, &n, 4);
                // The offset is relative to this row's own field at +32, not to the table or the
                // header.
                if (n != 0)
                    link(at + 32, append(e.parameters.data(), 4 * n));
            }
            if (!effects.empty())
                link(0x20, effectTableAt);

            std::vector<uint8_t> snapshotTable(40 * snapshots.size(), 0);
            // Reserved ahead of its contents like the effect table, so the value and override
            // lists land after the last row.
            const size_t snapshotTableAt = append(snapshotTable.data(), snapshotTable.size());
            for (size_t i = 0; i < snapshots.size(); ++i)
            {
                const BakedSnapshot& s = snapshots[i];
                const size_t at = snapshotTableAt + 40 * i;
                const uint32_t count = uint32_t(s.values.size()), overrides = uint32_t(s.overrideIndices.size());
                put(at + 4, &count, 4);
                put(at + 16, &s.transition, 4);
                put(at + 20, &overrides, 4);
                if (count != 0)
                    link(at + 8, append(s.values.data(), 4 * count));
                if (overrides != 0)
                {
                    link(at + 24, append(s.overrideTransitions.data(), 4 * overrides));
                    link(at + 32, append(s.overrideIndices.data(), 4 * overrides));
                }
            }
            if (!snapshots.empty())
                link(0x40, snapshotTableAt);
            if (!pluginNames.empty())
            {
                std::string packed;
                for (const std::string& n : pluginNames)
                {
                    packed += n;
                    packed.push_back('\0');
                }
                link(0x78, append(packed.data(), packed.size()));
            }
            if (!exposed.empty())
                link(0x90, append(exposed.data(), 4 * exposed.size()));
            return b;
        }
    };

    // Value indices of the small mixer.
    enum SmallMixerValue : uint32_t
    {
        // The order here fixes where each float sits in a snapshot's values, so a new name needs a
        // value at the same place in SmallMixerDescription.
        kMasterVolume, kMasterPitch, kMusicVolume, kMusicPitch, kEffectsVolume, kEffectsPitch,
        kDuckThreshold, kDuckRatio, kDuckAttack, kDuckRelease, kDuckMakeup, kDuckKnee, kDuckMix,
        kSendLevel, kMixUnitWet,
        kSmallMixerValueCount
    };

    // Groups: 0 "Master" (root), 1 "Music" and 2 "Effects" under it.
    // Effects: 0 a duck on Music, 1 a send on Effects into that duck, 2 an
    // embedded fader on Master, 3 a kit mixer unit with a wet level on
    // Effects. Snapshots: 0 everything at 0 dB; 1 Music at -12 dB, Effects at
    // -80 dB, Master pitch 0.5, the send at -6 dB (square-root transition
    // for Music's volume).
    inline BakedMixer SmallMixerDescription()
    {
        BakedMixer m;
        m.groups = {{-1, kMasterVolume, kMasterPitch, false, false, false, {1, 0, 0, 0}, "Master"},
                    {0, kMusicVolume, kMusicPitch, false, false, false, {2, 0, 0, 0}, "Music"},
                    {0, kEffectsVolume, kEffectsPitch, false, false, false, {3, 0, 0, 0}, "Effects"}};
        BakedEffect duck{audio::mixer::kEffectDuck, 1};
        duck.parameters = {kDuckThreshold, kDuckRatio, kDuckAttack, kDuckRelease, kDuckMakeup, kDuckKnee, kDuckMix};
        BakedEffect send{audio::mixer::kEffectSend, 2, 0, kSendLevel};
        BakedEffect fader{audio::mixer::kEffectEmbeddedFader, 0};
        BakedEffect unit{1, 2, audio::mixer::kNoIndex, kMixUnitWet};
        m.effects = {duck, send, fader, unit};
        m.sendBufferCount = 1;
        BakedSnapshot a;
        // Three volume and pitch pairs (0 dB, 1), seven duck values from threshold -10 to mix 1,
        // then the send and wet levels: 15 entries, equal to kSmallMixerValueCount.
        a.values = {0, 1, 0, 1, 0, 1, -10, 2, 0.1f, 0.3f, 0, 10, 1, 0, 0};
        BakedSnapshot b = a;
        b.values[kMusicVolume] = -12.0f;
        b.values[kEffectsVolume] = -80.0f;
        b.values[kMasterPitch] = 0.5f;
        b.values[kSendLevel] = -6.0f;
        b.overrideTransitions = {audio::mixer::kTransitionSquareRoot};
        b.overrideIndices = {kMusicVolume};
        m.snapshots = {a, b};
        m.exposed = {kEffectsVolume};
        return m;
    }

    // The small mixer's GUIDs carry the group index plus one in the first word, so GroupGUID(2)
    // names Music, group 1.
    inline audio::mixer::ZeltoGUIDWords GroupGUID(uint32_t first)
    {
        return {{first, 0, 0, 0}};
    }

    // A mixer over a decoded baked block it owns.
    class TestMixer : public AudioMixer
    {
    public:
        explicit TestMixer(const BakedMixer& description, std::string name = "TestMixer", int start = 0)
            : AudioMixer(std::move(name)), m_Start(start)
        {
            // The block lives only until the constructor ends; later calls work from m_Decoded. If
            // the read fails, GetConstant returns null and Error holds what the reader reported.
            const std::vector<uint8_t> block = description.Write();
            m_Valid = audio::mixer::AudioMixerConstant::Read(block.data(), block.size(), m_Decoded, &m_Error);
        }
        bool Valid() const { return m_Valid; }
        const std::string& Error() const { return m_Error; }
        // Groups of this mixer, by index.
        AudioMixerGroup* Group(uint32_t index)
        {
            // Creates the missing groups in index order, so a first Group(1) makes 0 and 1.
            // Repeated calls give the same pointer, and growth moves the owning pointers but not
            // the groups. The index must lie within the decoded groups.
            while (m_Groups.size() <= index)
                m_Groups.emplace_back(new AudioMixerGroup(this, m_Decoded.groups[m_Groups.size()].guid));
            return m_Groups[index].get();
        }
        // Hides the constant from the base class while m_Decoded stays filled, so Group still
        // works on a mixer that cannot build its runtime.
        bool m_NoConstant = false;

    protected:
        const audio::mixer::AudioMixerConstant* GetConstant() override
        {
            return m_Valid && !m_NoConstant ? &m_Decoded : nullptr;
        }
        int GetStartSnapshotIndex() const override { return m_Start; }

    private:
        audio::mixer::AudioMixerConstant m_Decoded;
        std::string m_Error;
        bool m_Valid = false;
        int m_Start;
        std::vector<std::unique_ptr<AudioMixerGroup>> m_Groups;
    };
}
