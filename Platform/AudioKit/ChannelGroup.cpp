/*
 * Keeps two structures in step: the tree of groups (m_Parent and m_Children) and the unit graph
 * that carries their sound, where a child's head is an input of its parent's mixer unit. The
 * volume, mute and pitch setters only store a value; the next block picks it up when DSP::Process
 * runs the mixer unit, which calls MixChannels and then applies Gain. Nested calls take the
 * system's lock again on the same thread, so it has to be re-entrant.
 */
#include "Platform/AudioKit/ChannelGroup.h"

#include "Platform/AudioKit/KitInternal.h"
#include "Platform/AudioKit/System.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace FMOD
{
    ChannelGroup::ChannelGroup(System* system, const char* name) : m_System(system), m_Name(name != nullptr ? name : "")
    {
    }

    ChannelGroup::~ChannelGroup() = default;

    // Leaves the tree and the graph together. The graph step needs m_Parent, so that is cleared
    // last.
    void ChannelGroup::Unparent()
    {
        if (m_Parent == nullptr)
            return;
        auto& siblings = m_Parent->m_Children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        m_Head->disconnectFrom(m_Parent->m_Mixer);
        m_Parent = nullptr;
    }

    Result ChannelGroup::release()
    {
        System* system = m_System;
        KitLock lock(system->m_Lock);
        if (this == system->m_Master)
            return kErrInvalidParameter;
        // Channels and children go to the parent; the master takes them only when there is no
        // parent.
        ChannelGroup* heir = m_Parent != nullptr ? m_Parent : system->m_Master;
        while (!m_Channels.empty())
        {
            Channel* channel = m_Channels.back();
            m_Channels.pop_back();
            channel->m_Group = heir;
            heir->m_Channels.push_back(channel);
        }
        // addGroup calls Unparent on the child, which erases it from m_Children; that is what ends
        // this loop.
        while (!m_Children.empty())
            heir->addGroup(m_Children.back());
        Unparent();
        // Units added to the chain are free again; the mixer unit goes.
        DSP* unit = m_Head;
        while (unit != nullptr && unit != m_Mixer)
        {
            // Read the unit below first: DropConnection deletes the link it is reached through.
            DSP* below = unit->m_ChainLink != nullptr ? unit->m_ChainLink->m_Input : nullptr;
            if (unit->m_ChainLink != nullptr)
                unit->DropConnection(unit->m_ChainLink);
            unit->m_ChainHead = nullptr;
            unit->m_ChainLink = nullptr;
            unit = below;
        }
        m_Mixer->m_MixerOf = nullptr;
        m_Mixer->m_ChainHead = nullptr;
        m_Mixer->disconnectFrom(nullptr);
        system->DestroyUnit(m_Mixer);
        system->ForgetGroup(this);
        // The lock is the system's, not the group's, so it can still be let go after this.
        delete this;
        return kOK;
    }

    Result ChannelGroup::addGroup(ChannelGroup* child)
    {
        KitLock lock(m_System->m_Lock);
        if (child == nullptr || child->m_System != m_System || child == m_System->m_Master)
            return kErrInvalidParameter;
        // Walks from this group up to the root. With B inside A, B.addGroup(A) visits B, then A,
        // and is refused; otherwise the tree would become a ring.
        for (const ChannelGroup* g = this; g != nullptr; g = g->m_Parent)
            if (g == child)
                return kErrInvalidParameter;
        child->Unparent();
        child->m_Parent = this;
        m_Children.push_back(child);
        return m_Mixer->addInput(child->m_Head, nullptr);
    }

    Result ChannelGroup::getParentGroup(ChannelGroup** parent) const
    {
        if (parent == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        *parent = m_Parent;
        return kOK;
    }

    Result ChannelGroup::addDSP(DSP* dsp)
    {
        KitLock lock(m_System->m_Lock);
        if (dsp == nullptr || dsp->m_System != m_System)
            return kErrInvalidParameter;
        if (dsp->m_ChainHead != nullptr || dsp->m_PlayedBy != nullptr || dsp->m_MixerOf != nullptr)
            return kErrDSPInUse;
        // The old head is about to become an input of dsp, so a dsp that already leads to it would
        // close a loop.
        if (dsp->Feeds(m_Head))
            return kErrDSPCycle;
        DSP* old = m_Head;
        // Outputs move before the link is made: a link made first would be among them, and dsp
        // would become its own input. If the mixer feeds the parent, adding X gives mixer to X to
        // parent.
        old->MoveOutputsTo(dsp);
        DSPConnection* link = nullptr;
        dsp->addInput(old, &link);
        dsp->m_ChainLink = link;
        dsp->m_ChainHead = &m_Head;
        m_Head = dsp;
        return kOK;
    }

    Result ChannelGroup::getDSPHead(DSP** head) const
    {
        if (head == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        *head = m_Head;
        return kOK;
    }

    Result ChannelGroup::setVolume(float volume)
    {
        if (!std::isfinite(volume))
            return kErrInvalidFloat;
        KitLock lock(m_System->m_Lock);
        // Negative volumes become 0 and there is no upper limit: -0.5 stores 0, 2 doubles the
        // signal.
        m_Volume = std::max(0.0f, volume);
        return kOK;
    }

    Result ChannelGroup::setAudibilityFactor(float factor)
    {
        if (!std::isfinite(factor))
            return kErrInvalidFloat;
        KitLock lock(m_System->m_Lock);
        m_Audibility = std::max(0.0f, factor);
        return kOK;
    }

    Result ChannelGroup::setPitch(float pitch)
    {
        if (!std::isfinite(pitch))
            return kErrInvalidFloat;
        KitLock lock(m_System->m_Lock);
        m_Pitch = std::max(0.0f, pitch);
        return kOK;
    }

    Result ChannelGroup::getPitch(float* pitch) const
    {
        if (pitch == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        *pitch = m_Pitch;
        return kOK;
    }

    Result ChannelGroup::setMute(bool mute)
    {
        KitLock lock(m_System->m_Lock);
        m_Mute = mute;
        return kOK;
    }

    Result ChannelGroup::getMute(bool* mute) const
    {
        if (mute == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        *mute = m_Mute;
        return kOK;
    }

    Result ChannelGroup::getNumChannels(int* count) const
    {
        if (count == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        *count = int(m_Channels.size());
        return kOK;
    }

    Result ChannelGroup::getChannel(int index, Channel** channel) const
    {
        if (channel == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        if (index < 0 || size_t(index) >= m_Channels.size())
            return kErrInvalidParameter;
        *channel = m_Channels[size_t(index)];
        return kOK;
    }

    Result ChannelGroup::getNumGroups(int* count) const
    {
        if (count == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        *count = int(m_Children.size());
        return kOK;
    }

    Result ChannelGroup::getGroup(int index, ChannelGroup** group) const
    {
        if (group == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        if (index < 0 || size_t(index) >= m_Children.size())
            return kErrInvalidParameter;
        *group = m_Children[size_t(index)];
        return kOK;
    }

    Result ChannelGroup::getName(char* name, int length) const
    {
        if (name == nullptr || length <= 0)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        // Cut to length - 1 bytes plus the terminator: "Music" with length 4 gives "Mus", with
        // length 1 an empty string.
        const size_t n = std::min(m_Name.size(), size_t(length - 1));
        std::memcpy(name, m_Name.data(), n);
        name[n] = '\0';
        return kOK;
    }

    // Multiplies the pitches from this group up to the root: 0.5 inside a parent at 2 gives 1.
    // Volume needs no such walk, since each mixer unit on the way scales the signal, while pitch
    // must reach the channel before it resamples.
    float ChannelGroup::TotalPitch() const
    {
        float pitch = 1.0f;
        for (const ChannelGroup* g = this; g != nullptr; g = g->m_Parent)
            pitch *= g->m_Pitch;
        return pitch;
    }

    // Adds to what out already holds, the mixer unit's summed inputs; the caller applies the
    // group's gain afterwards, to channels and child groups alike.
    void ChannelGroup::MixChannels(float* out, unsigned int frames, int outChannels, uint64_t pass)
    {
        const float pitch = TotalPitch();
        for (size_t i = 0; i < m_Channels.size(); ++i)
            m_Channels[i]->MixInto(out, frames, outChannels, pitch, pass);
    }
}
