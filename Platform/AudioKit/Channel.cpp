/*
 * Implements one playing voice: a chain of DSP units with a source at the bottom and m_Head at the
 * top, mixed into an output block at the voice's own rate, volume and pan. Start binds the voice
 * to a source and a group, MixInto pulls audio through the head on each pass, and Detach undoes
 * the binding when stop ends the voice. The setters and getters take the system lock, check that
 * the voice is live and then touch plain fields, with 3D, reverb and delay values kept in
 * m_Stored. Start, Detach and MixInto take no lock themselves, so their callers must keep control
 * calls out.
 */
#include "Platform/AudioKit/Channel.h"

#include "Platform/AudioKit/KitInternal.h"
#include "Platform/AudioKit/System.h"

#include <algorithm>
#include <cmath>

namespace FMOD
{
    namespace
    {
        // The resampler reads at most this many source frames per output frame.
        constexpr double kMaxRateRatio = 8.0;
    }

    // Logs the call even when the handle is dead, so m_System must be valid for a stopped channel
    // too. Callers write "if (Result r = ...)", which relies on kOK being zero, and hold the lock
    // so that m_Live cannot change after the check.
    Result Channel::CheckLive(const char* call) const
    {
        m_System->Log(call);
        return m_Live ? kOK : kErrInvalidHandle;
    }

    // Resets everything a former voice could have left, so a channel object can be used again. The
    // channel must be detached beforehand: m_Group and m_Head are overwritten here without being
    // unlinked. dsp and group must not be null.
    void Channel::Start(DSP* dsp, ChannelGroup* group, bool paused)
    {
        m_Live = true;
        // An end still owed from a former voice is dropped here, and its callback and user data
        // are cleared below.
        m_EndPending = false;
        m_Source = dsp;
        m_Head = dsp;
        dsp->m_PlayedBy = this;
        // The unit keeps the address of this channel's m_Head field, not its value, so the channel
        // must not move in memory while units are chained to it.
        dsp->m_ChainHead = &m_Head;
        // The source is the bottom of the chain and has no link to a unit below; Detach ends its
        // walk on this null.
        dsp->m_ChainLink = nullptr;
        m_Group = group;
        group->m_Channels.push_back(this);
        m_Callback = nullptr;
        m_UserData = nullptr;
        m_Volume = 1.0f;
        // The system's own rate gives a ratio of 1 at group pitch 1, which takes the plain path in
        // MixInto without resampling.
        m_Frequency = float(m_System->m_SampleRate);
        m_Pan = 0.0f;
        m_Paused = paused;
        m_Mute = false;
        m_Mode = kMode2D | kModeLoopOff;
        m_Stored = Stored{};
        m_Stored.panLevel = 1.0f;
        m_Stored.maxDistance = 10000.0f;
        m_Stored.minDistance = 1.0f;
        m_Stored.insideAngle = 360.0f;
        m_Stored.outsideAngle = 360.0f;
        m_Stored.outsideVolume = 1.0f;
        // One silent frame stands in for the frame before the first block. At least one slot is
        // kept even when the source reports no channels.
        m_Previous.assign(size_t(std::max(1, dsp->m_Channels)), 0.0f);
        m_Fraction = 0.0;
    }

    // Unlinks the voice from its group and its DSP chain. It leaves m_Live alone, which is the
    // caller's to change, and a second call does nothing because the group and head are null by
    // then.
    void Channel::Detach()
    {
        if (m_Group != nullptr)
        {
            auto& list = m_Group->m_Channels;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
            m_Group = nullptr;
        }
        // Every unit of the chain is free again, joined to nothing of ours.
        DSP* unit = m_Head;
        while (unit != nullptr)
        {
            // The unit below is read before the connection is dropped, since the link is the only
            // way down the chain.
            DSP* below = unit->m_ChainLink != nullptr ? unit->m_ChainLink->m_Input : nullptr;
            if (unit->m_ChainLink != nullptr)
                unit->DropConnection(unit->m_ChainLink);
            unit->m_ChainHead = nullptr;
            unit->m_ChainLink = nullptr;
            // Only the source was marked as played by this channel; units added by addDSP were
            // not.
            if (unit->m_PlayedBy == this)
                unit->m_PlayedBy = nullptr;
            unit = below;
        }
        m_Head = nullptr;
        m_Source = nullptr;
    }

    // Pulls one block through the head unit, resamples it if needed and hands it to AddMapped with
    // the voice's gains. pass goes unchanged to Process. The lock must be held by the caller, as
    // the setters change these same fields under it.
    void Channel::MixInto(float* out, unsigned int frames, int outChannels, float groupPitch, uint64_t pass)
    {
        // A paused voice returns before anything is pulled, so its source does not move on.
        if (!m_Live || m_Paused || m_Head == nullptr)
            return;
        // With a 48000 Hz system, a frequency of 24000 and group pitch 1 the ratio is 0.5: half a
        // source frame for each output frame. The cap bounds how much one block can pull.
        const double ratio = std::min(kMaxRateRatio, double(m_Frequency) * double(groupPitch) / double(m_System->m_SampleRate));
        // A frequency or group pitch of zero holds the voice in place, much like a pause, while it
        // stays live.
        if (!(ratio > 0.0))
            return;
        DSP* head = m_Head;
        const int channels = head->m_Channels;
        const float* block;
        if (ratio == 1.0)
        {
            block = head->Process(frames, pass);
            // Keeps the last frame, so that a later block with another ratio has a frame 0 to
            // interpolate from.
            if (channels > 0)
                std::copy(block + size_t(frames - 1) * channels, block + size_t(frames) * channels, m_Previous.begin());
            m_Fraction = 0.0;
        }
        else
        {
            // Output frame i sits at m_Fraction + i x ratio on a source line
            // whose frame 0 is the previous block's last frame.
            const double next = m_Fraction + double(frames) * ratio;
            const double last = next - ratio;
            // Enough source frames for the right-hand neighbour of the last output position and
            // for the step to the next start. With 3 frames at ratio 1.5 from fraction 0, next is
            // 4.5 and last is 3.0, so max(4, 4) pulls 4 frames.
            const unsigned int pull = unsigned(std::max(std::floor(last) + 1.0, std::floor(next)));
            const float* src = head->Process(std::max(1u, pull), pass);
            m_Resampled.resize(size_t(frames) * size_t(channels));
            // The head may have more channels than the source that sized m_Previous in Start; the
            // added ones begin silent.
            if (m_Previous.size() < size_t(channels))
                m_Previous.resize(size_t(channels), 0.0f);
            // Index 0 is the kept frame and index k is frame k - 1 of the pulled block, so the
            // first outputs can blend across the block boundary.
            auto sample = [&](unsigned int k, int c) { return k == 0 ? m_Previous[size_t(c)] : src[size_t(k - 1) * channels + c]; };
            for (unsigned int i = 0; i < frames; ++i)
            {
                const double x = m_Fraction + double(i) * ratio;
                const unsigned int k = unsigned(x);
                // Linear interpolation: position 1.5 gives k = 1 and f = 0.5, the midpoint of line
                // frames 1 and 2.
                const float f = float(x - double(k));
                for (int c = 0; c < channels; ++c)
                {
                    const float a = sample(k, c);
                    // The right neighbour is held at the last pulled frame, which keeps the read
                    // inside the block.
                    const float b = sample(std::min(k + 1, pull), c);
                    m_Resampled[size_t(i) * channels + c] = a + f * (b - a);
                }
            }
            // Moves the line's origin for the next block. In the example above shift is 4, so
            // frame 4 becomes the new m_Previous and m_Fraction becomes 0.5. The copy must come
            // before m_Fraction and the next Process call, while src still holds this block.
            const unsigned int shift = std::min(unsigned(next), pull);
            for (int c = 0; c < channels; ++c)
                m_Previous[size_t(c)] = sample(shift, c);
            m_Fraction = next - double(shift);
            block = m_Resampled.data();
        }
        // Checked only after the pull, so a muted or zero-volume voice keeps advancing and comes
        // back at the right place when it is heard again.
        if (m_Mute || m_Volume == 0.0f)
            return;
        float gains[8];
        const int n = std::min(outChannels, 8);
        for (int c = 0; c < n; ++c)
            gains[c] = m_Volume;
        if (outChannels == 2 && m_Pan != 0.0f)
        {
            // The side panned towards keeps full volume and the other fades: pan 0.5 gives 0.5 x
            // volume on the left and 1.0 x volume on the right. Pan has no effect unless the
            // output is stereo.
            gains[0] = m_Volume * std::min(1.0f, 1.0f - m_Pan);
            gains[1] = m_Volume * std::min(1.0f, 1.0f + m_Pan);
        }
        // gains has eight slots, so wider outputs pass the volume as one common gain instead.
        if (outChannels <= 8)
            AddMapped(out, outChannels, block, channels, frames, 1.0f, gains);
        else
            AddMapped(out, outChannels, block, channels, frames, m_Volume);
    }

    Result Channel::setVolume(float volume)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::setVolume"))
            return r;
        // Refused before anything is stored, so a NaN or infinity never reaches the mix and the
        // old volume stays.
        if (!std::isfinite(volume))
            return kErrInvalidFloat;
        // Negative volumes become 0; there is no upper limit, so values above 1 amplify.
        m_Volume = std::max(0.0f, volume);
        return kOK;
    }

    Result Channel::getVolume(float* volume) const
    {
        KitLock lock(m_System->m_Lock);
        // The live check comes before the pointer check, so a stopped channel reports an invalid
        // handle even when the pointer is null. The other getters built on CheckLive follow the
        // same order.
        if (Result r = CheckLive("Channel::getVolume"))
            return r;
        if (volume == nullptr)
            return kErrInvalidParameter;
        *volume = m_Volume;
        return kOK;
    }

    Result Channel::setFrequency(float frequency)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::setFrequency"))
            return r;
        if (!std::isfinite(frequency))
            return kErrInvalidFloat;
        // Negative rates become 0, which makes MixInto stop pulling from the source; there is no
        // backward playback.
        m_Frequency = std::max(0.0f, frequency);
        return kOK;
    }

    Result Channel::getFrequency(float* frequency) const
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::getFrequency"))
            return r;
        if (frequency == nullptr)
            return kErrInvalidParameter;
        *frequency = m_Frequency;
        return kOK;
    }

    Result Channel::setPaused(bool paused)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::setPaused"))
            return r;
        m_Paused = paused;
        return kOK;
    }

    Result Channel::getPaused(bool* paused) const
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::getPaused"))
            return r;
        if (paused == nullptr)
            return kErrInvalidParameter;
        *paused = m_Paused;
        return kOK;
    }

    Result Channel::setPan(float pan)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::setPan"))
            return r;
        if (!std::isfinite(pan))
            return kErrInvalidFloat;
        // -1 is full left, 0 the centre and 1 full right; values outside are clamped, not refused.
        m_Pan = std::clamp(pan, -1.0f, 1.0f);
        return kOK;
    }

    Result Channel::set3DPanLevel(float level)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::set3DPanLevel"))
            return r;
        if (!std::isfinite(level))
            return kErrInvalidFloat;
        m_Stored.panLevel = std::clamp(level, 0.0f, 1.0f);
        return kOK;
    }

    Result Channel::getMode(uint32_t* mode) const
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::getMode"))
            return r;
        if (mode == nullptr)
            return kErrInvalidParameter;
        *mode = m_Mode;
        return kOK;
    }

    Result Channel::setMode(uint32_t mode)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::setMode"))
            return r;
        constexpr uint32_t kLoopBits = kModeLoopOff | kModeLoopNormal;
        constexpr uint32_t kDimensionBits = kMode2D | kMode3D;
        // Loop and dimension bits are two choice groups; a group changes only if the caller names
        // a bit of it. From 2D with loop off, setting kModeLoopNormal gives 2D with normal
        // looping. Bits outside both groups are added to those already set.
        uint32_t result = m_Mode | (mode & ~(kLoopBits | kDimensionBits));
        if (mode & kLoopBits)
            result = (result & ~kLoopBits) | (mode & kLoopBits);
        if (mode & kDimensionBits)
            result = (result & ~kDimensionBits) | (mode & kDimensionBits);
        m_Mode = result;
        return kOK;
    }

    Result Channel::setMute(bool mute)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::setMute"))
            return r;
        m_Mute = mute;
        return kOK;
    }

    Result Channel::getMute(bool* mute) const
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::getMute"))
            return r;
        if (mute == nullptr)
            return kErrInvalidParameter;
        *mute = m_Mute;
        return kOK;
    }

    Result Channel::setPriority(int priority)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::setPriority"))
            return r;
        m_Stored.priority = priority;
        return kOK;
    }

    Result Channel::setChannelGroup(ChannelGroup* group)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::setChannelGroup"))
            return r;
        // Null means the master group, so a live channel always belongs to some group.
        if (group == nullptr)
            group = m_System->m_Master;
        if (group->m_System != m_System)
            return kErrInvalidParameter;
        // Returning early keeps the channel's place in the group's list.
        if (group == m_Group)
            return kOK;
        // The channel must be in exactly one list at a time, matching m_Group, because Detach
        // removes it only from that one.
        auto& list = m_Group->m_Channels;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        m_Group = group;
        group->m_Channels.push_back(this);
        return kOK;
    }

    Result Channel::getChannelGroup(ChannelGroup** group) const
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::getChannelGroup"))
            return r;
        if (group == nullptr)
            return kErrInvalidParameter;
        *group = m_Group;
        return kOK;
    }

    Result Channel::setReverbProperties(const ReverbChannelProperties* properties)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::setReverbProperties"))
            return r;
        if (properties == nullptr)
            return kErrInvalidParameter;
        m_Stored.reverb = *properties;
        return kOK;
    }

    Result Channel::getReverbProperties(ReverbChannelProperties* properties) const
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::getReverbProperties"))
            return r;
        if (properties == nullptr)
            return kErrInvalidParameter;
        *properties = m_Stored.reverb;
        return kOK;
    }

    Result Channel::set3DAttributes(const Vector* position, const Vector* velocity)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::set3DAttributes"))
            return r;
        // A null pointer leaves that value as it was, so position and velocity can be updated
        // separately.
        if (position != nullptr)
            m_Stored.position = *position;
        if (velocity != nullptr)
            m_Stored.velocity = *velocity;
        return kOK;
    }

    Result Channel::set3DMinMaxDistance(float minDistance, float maxDistance)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::set3DMinMaxDistance"))
            return r;
        if (!std::isfinite(minDistance) || !std::isfinite(maxDistance))
            return kErrInvalidFloat;
        // Both values are checked before either is stored, so a refused call leaves the old pair
        // whole. Equal distances are allowed.
        if (minDistance < 0.0f || maxDistance < minDistance)
            return kErrInvalidParameter;
        m_Stored.minDistance = minDistance;
        m_Stored.maxDistance = maxDistance;
        return kOK;
    }

    Result Channel::set3DSpread(float degrees)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::set3DSpread"))
            return r;
        if (!std::isfinite(degrees))
            return kErrInvalidFloat;
        m_Stored.spread = degrees;
        return kOK;
    }

    Result Channel::set3DConeOrientation(const Vector* orientation)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::set3DConeOrientation"))
            return r;
        if (orientation == nullptr)
            return kErrInvalidParameter;
        m_Stored.coneOrientation = *orientation;
        return kOK;
    }

    Result Channel::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::set3DConeSettings"))
            return r;
        m_Stored.insideAngle = insideAngle;
        m_Stored.outsideAngle = outsideAngle;
        m_Stored.outsideVolume = outsideVolume;
        return kOK;
    }

    Result Channel::setDelay(DelayType type, uint32_t high, uint32_t low)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::setDelay"))
            return r;
        // type indexes both arrays below, so this check also keeps the writes inside them.
        if (type < kDelayStart || type >= kDelayTypeCount)
            return kErrInvalidParameter;
        m_Stored.delayHigh[type] = high;
        m_Stored.delayLow[type] = low;
        return kOK;
    }

    Result Channel::setPosition(uint32_t position, TimeUnit unit)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::setPosition"))
            return r;
        uint32_t pcm = position;
        if (unit == kTimeUnitMilliseconds)
            pcm = uint32_t(uint64_t(position) * uint64_t(m_Frequency) / 1000u);
        else if (unit != kTimeUnitPCM)
            return kErrInvalidParameter;
        m_Stored.positionPCM = pcm;
        // The source unit's own callback does the seek, under the system lock, and its result
        // becomes the result of this call. A source without one still succeeds, with the position
        // only recorded.
        if (m_Source != nullptr && m_Source->m_Description.setPosition != nullptr)
            return m_Source->m_Description.setPosition(&m_Source->m_State, pcm);
        return kOK;
    }

    Result Channel::setCallback(ChannelCallback callback)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::setCallback"))
            return r;
        m_Callback = callback;
        return kOK;
    }

    // User data stays readable while the end callback is delivered.
    Result Channel::setUserData(void* userData)
    {
        KitLock lock(m_System->m_Lock);
        m_System->Log("Channel::setUserData");
        // CheckLive would refuse here after stop(), so the test is written out to accept a channel
        // whose end is still pending.
        if (!m_Live && !m_EndPending)
            return kErrInvalidHandle;
        m_UserData = userData;
        return kOK;
    }

    Result Channel::getUserData(void** userData) const
    {
        KitLock lock(m_System->m_Lock);
        m_System->Log("Channel::getUserData");
        if (!m_Live && !m_EndPending)
            return kErrInvalidHandle;
        if (userData == nullptr)
            return kErrInvalidParameter;
        *userData = m_UserData;
        return kOK;
    }

    // Puts a unit on top of the chain, between the current head and the mix. Adding A and then B
    // to source S gives B over A over S, and MixInto then pulls from B.
    Result Channel::addDSP(DSP* dsp)
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::addDSP"))
            return r;
        if (dsp == nullptr || dsp->m_System != m_System)
            return kErrInvalidParameter;
        // A unit has room for one chain only (m_ChainHead, m_ChainLink), so one that is already
        // chained, played or serving as a mixer is refused.
        if (dsp->m_ChainHead != nullptr || dsp->m_PlayedBy != nullptr || dsp->m_MixerOf != nullptr)
            return kErrDSPInUse;
        if (m_Head != nullptr)
        {
            // If the new unit already feeds the head, taking the head as its input would close a
            // loop.
            if (dsp->Feeds(m_Head))
                return kErrDSPCycle;
            DSPConnection* link = nullptr;
            dsp->addInput(m_Head, &link);
            // Detach follows this link down to the next unit and drops it, so it must be the
            // connection just made to the old head.
            dsp->m_ChainLink = link;
        }
        dsp->m_ChainHead = &m_Head;
        m_Head = dsp;
        return kOK;
    }

    Result Channel::isVirtual(bool* isVirtual) const
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::isVirtual"))
            return r;
        if (isVirtual == nullptr)
            return kErrInvalidParameter;
        *isVirtual = false;  // every voice of this kit is mixed
        return kOK;
    }

    Result Channel::isPlaying(bool* playing) const
    {
        KitLock lock(m_System->m_Lock);
        m_System->Log("Channel::isPlaying");
        // Checked before liveness, unlike in the other getters, because a dead channel still gets
        // an answer: false is written and kErrInvalidHandle returned.
        if (playing == nullptr)
            return kErrInvalidParameter;
        *playing = m_Live;
        return m_Live ? kOK : kErrInvalidHandle;
    }

    Result Channel::stop()
    {
        KitLock lock(m_System->m_Lock);
        if (Result r = CheckLive("Channel::stop"))
            return r;
        // Takes the voice out of its group and frees its units at once, so they can be used
        // elsewhere as soon as the call returns.
        Detach();
        m_Live = false;
        // The callback is not called from here; the flag records that the end is still to be
        // delivered and keeps user data reachable meanwhile. A second stop() gets
        // kErrInvalidHandle.
        m_EndPending = true;
        return kOK;
    }
}
