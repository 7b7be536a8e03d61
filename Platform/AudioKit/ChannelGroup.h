#pragma once
// A channel group: a mixing bus. Its mixer unit sums the channels playing
// into it and the heads of its child groups; the group's DSP chain runs on
// that sum, from the mixer unit up to the head (addDSP puts a unit at the
// head), and the head's output feeds the parent group. The master group,
// which the system creates, feeds the output.
//
// Volume scales everything in the group, pitch scales the frequency of
// every channel in it and below it, and a muted group is silent. The
// audibility factor is the caller's estimate of how loud the group will be
// heard (the engine applies the actual gain in the group's own units); it
// is kept for reading back and does not scale the signal, so a volume the
// engine applies in a fader is not applied twice. Groups nest: a group's gain and pitch multiply
// down the tree.
//
// Ownership: the system owns the master group; createChannelGroup hands out
// groups that live until release() (their channels move to the master
// group, their children to the parent). Threads: every call takes the
// system's mixer lock.
#include "Platform/AudioKit/Result.h"

#include <string>
#include <vector>

namespace FMOD
{
    class System;
    class DSP;
    class Channel;

    class ChannelGroup
    {
    public:
        Result release();
        // Re-parents child under this group (from wherever it was).
        // kErrInvalidParameter for null, this group or one of its parents.
        Result addGroup(ChannelGroup* child);
        Result getParentGroup(ChannelGroup** parent) const;
        // Puts dsp at the head of the group's chain.
        Result addDSP(DSP* dsp);
        Result getDSPHead(DSP** head) const;
        Result setVolume(float volume);
        Result setAudibilityFactor(float factor);
        float GetAudibilityFactor() const { return m_Audibility; }
        Result setPitch(float pitch);
        Result getPitch(float* pitch) const;
        Result setMute(bool mute);
        Result getMute(bool* mute) const;
        Result getNumChannels(int* count) const;
        Result getChannel(int index, Channel** channel) const;
        Result getNumGroups(int* count) const;
        Result getGroup(int index, ChannelGroup** group) const;
        Result getName(char* name, int length) const;

    private:
        friend class System;
        friend class Channel;
        friend class DSP;

        ChannelGroup(System* system, const char* name);
        ~ChannelGroup();
        void Unparent();
        float Gain() const { return m_Mute ? 0.0f : m_Volume; }
        // Under the mixer lock, from the mixer unit: the channels' mix.
        void MixChannels(float* out, unsigned int frames, int outChannels, uint64_t pass);
        float TotalPitch() const;

        System* m_System;
        std::string m_Name;
        ChannelGroup* m_Parent = nullptr;
        std::vector<ChannelGroup*> m_Children;
        std::vector<Channel*> m_Channels;
        DSP* m_Mixer = nullptr;
        DSP* m_Head = nullptr;
        float m_Volume = 1.0f;
        float m_Audibility = 1.0f;
        float m_Pitch = 1.0f;
        bool m_Mute = false;
    };
}
