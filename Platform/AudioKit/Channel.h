#pragma once
// A voice of the kit: one slot of the system's channel pool playing a DSP
// unit into a channel group.
//
// The mixer pulls the channel's chain head (the played unit, or the last
// unit added with addDSP) at the channel's frequency, resampled linearly to
// the output rate (equal rates pass samples through unchanged), and mixes it
// into its group with its volume and pan; a paused or muted channel is not
// heard (paused ones are not pulled either). Position, cone, distance,
// spread, delay, priority and reverb values are kept for the caller to read
// back: this kit has no listener, so they do not change the mix.
//
// Ownership: the system owns every channel; playDSP hands out a free slot.
// stop() ends the channel at once; its end callback (type 0) follows on the
// next System::update, on the thread that calls update. After that the slot
// is free for the next playDSP. Calls on an ended channel return
// kErrInvalidHandle.
//
// Threads: every call takes the system's mixer lock.
#include "Platform/AudioKit/Result.h"

#include <cstdint>
#include <vector>

namespace FMOD
{
    class System;
    class DSP;
    class ChannelGroup;
    class Channel;

    struct Vector
    {
        float x, y, z;
    };

    // Per-channel reverb send: 24 bytes; room is the send level in millibels.
    struct ReverbChannelProperties
    {
        int32_t direct;
        int32_t room;
        uint32_t flags;
        int32_t instance;
        int32_t reserved[2];
    };
    static_assert(sizeof(ReverbChannelProperties) == 24, "reverb channel properties are 24 bytes");

    // Mode bits. Loop bits replace each other, as do the 2D and 3D bits.
    enum ModeBits : uint32_t
    {
        kModeLoopOff = 0x01,
        kModeLoopNormal = 0x02,
        kMode2D = 0x08,
        kMode3D = 0x10,
        kModeSoftware = 0x40,
    };

    enum DelayType : int32_t
    {
        kDelayStart = 1,
        kDelayEnd = 2,
        kDelayPause = 3,
        kDelayTypeCount = 4,
    };

    enum TimeUnit : uint32_t
    {
        kTimeUnitMilliseconds = 1,
        kTimeUnitPCM = 2,
    };

    enum ChannelCallbackType : int32_t
    {
        kChannelCallbackEnd = 0,
    };

    typedef Result (*ChannelCallback)(Channel* channel, ChannelCallbackType type, void* data1, void* data2);

    // playDSP's channel index: any free slot.
    inline constexpr int FMOD_CHANNEL_FREE = -1;

    class Channel
    {
    public:
        Result setVolume(float volume);
        Result getVolume(float* volume) const;
        Result setFrequency(float frequency);
        Result getFrequency(float* frequency) const;
        Result setPaused(bool paused);
        Result getPaused(bool* paused) const;
        Result setPan(float pan);            // -1 left .. 1 right
        Result set3DPanLevel(float level);
        Result getMode(uint32_t* mode) const;
        Result setMode(uint32_t mode);
        Result setMute(bool mute);
        Result getMute(bool* mute) const;
        Result setPriority(int priority);
        Result setChannelGroup(ChannelGroup* group);
        Result getChannelGroup(ChannelGroup** group) const;
        Result setReverbProperties(const ReverbChannelProperties* properties);
        Result getReverbProperties(ReverbChannelProperties* properties) const;
        Result set3DAttributes(const Vector* position, const Vector* velocity);
        Result set3DMinMaxDistance(float minDistance, float maxDistance);
        Result set3DSpread(float degrees);
        Result set3DConeOrientation(const Vector* orientation);
        Result set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
        Result setDelay(DelayType type, uint32_t high, uint32_t low);
        Result setPosition(uint32_t position, TimeUnit unit);
        Result setCallback(ChannelCallback callback);
        Result setUserData(void* userData);
        Result getUserData(void** userData) const;
        Result addDSP(DSP* dsp);
        Result isVirtual(bool* isVirtual) const;
        Result isPlaying(bool* playing) const;
        Result stop();

        // Read-back of what the mix does not use, for tests and tools.
        struct Stored
        {
            Vector position, velocity, coneOrientation;
            float insideAngle, outsideAngle, outsideVolume;
            float minDistance, maxDistance, spread, panLevel;
            int priority;
            uint32_t delayHigh[kDelayTypeCount], delayLow[kDelayTypeCount];
            uint32_t positionPCM;
            ReverbChannelProperties reverb;
        };
        const Stored& GetStored() const { return m_Stored; }
        int GetIndex() const { return m_Index; }

    private:
        friend class System;
        friend class ChannelGroup;
        friend class DSP;

        Channel(System* system, int index) : m_System(system), m_Index(index) {}
        void Start(DSP* dsp, ChannelGroup* group, bool paused);
        Result CheckLive(const char* call) const;
        void Detach();
        // Under the mixer lock: adds this channel's block into out (frames x
        // outChannels samples); groupPitch scales its frequency.
        void MixInto(float* out, unsigned int frames, int outChannels, float groupPitch, uint64_t pass);

        System* m_System;
        int m_Index;
        bool m_Live = false;
        bool m_EndPending = false;
        DSP* m_Source = nullptr;
        DSP* m_Head = nullptr;
        ChannelGroup* m_Group = nullptr;
        ChannelCallback m_Callback = nullptr;
        void* m_UserData = nullptr;
        float m_Volume = 1.0f;
        float m_Frequency = 0.0f;
        float m_Pan = 0.0f;
        bool m_Paused = false;
        bool m_Mute = false;
        uint32_t m_Mode = kMode2D | kModeLoopOff;
        Stored m_Stored{};
        // Resampler state: the last source frame of the previous block and
        // the position between it and the next one.
        std::vector<float> m_Previous;
        double m_Fraction = 0.0;
        std::vector<float> m_Resampled;
    };
}
