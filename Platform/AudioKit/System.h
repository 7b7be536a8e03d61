#pragma once
// The audio kit's system: the channel pool, the channel groups, the DSP
// units and the pull mixer that renders them.
//
// mix(frames) renders one block: it pulls the master group's chain head,
// which pulls its mixer unit, which mixes the group's channels and child
// groups, and so on down; every unit runs at most once per block. The block
// goes to the output sink while output runs (startOutput / stopOutput) and,
// when asked, to the caller's buffer. Nothing mixes on its own: tests and
// tools call mix, or start the mixer thread, which mixes one block of the
// DSP buffer size per block period of the steady clock.
//
// Ownership: CreateSystem makes a system, release() frees it with every
// group, channel and DSP unit it still holds (their release callbacks run).
// Threads: the graph calls (groups, channels, units) and mix all take the
// system's mixer lock, a recursive one: a DSP callback that runs inside mix
// may call the kit. update() delivers channel end callbacks on its caller's
// thread; the engine calls it from the main thread.
#include "Platform/AudioKit/Channel.h"
#include "Platform/AudioKit/ChannelGroup.h"
#include "Platform/AudioKit/DSP.h"
#include "Platform/AudioKit/OutputSink.h"
#include "Platform/AudioKit/Result.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace FMOD
{
    class System;
    // kErrInvalidParameter for a null out-pointer.
    Result CreateSystem(System** system);

    class System
    {
    public:
        // The largest block mix accepts, in frames.
        static constexpr unsigned int kMaxBlockFrames = 16384;

        // maxChannels 1..4096, sampleRate 8000..192000, outputChannels 1..8,
        // blockLength 16..kMaxBlockFrames. Output runs after init.
        Result init(int maxChannels, int sampleRate = 48000, int outputChannels = 2, unsigned int blockLength = 1024);
        Result release();

        // Sets (or with null removes) the sink; an initialised system closes
        // the old one and opens the new one at once.
        Result setOutput(OutputSink* sink);
        Result startOutput();
        Result stopOutput();
        bool IsOutputRunning() const { return m_OutputRunning.load(std::memory_order_acquire); }

        Result createChannelGroup(const char* name, ChannelGroup** group);
        Result getMasterChannelGroup(ChannelGroup** group);
        // The description is copied, its user data becomes the unit's, and
        // its create callback runs before this returns (a failing callback
        // releases the unit and returns kErrUserCallback).
        Result createDSP(const DSPDescription* description, DSP** dsp);
        Result createDSPByType(DSPType type, DSP** dsp);
        // channelIndex FMOD_CHANNEL_FREE takes any free slot, another value
        // that slot (stopping what plays there). The unit must not sit in a
        // chain or play elsewhere. The channel plays into the master group
        // at the output rate.
        Result playDSP(int channelIndex, DSP* dsp, bool paused, Channel** channel);
        // Callers pre-fill 48000 and 8; an initialised system overwrites them.
        Result getSoftwareFormat(int* sampleRate, int* channels) const;
        Result getDSPBufferSize(unsigned int* blockLength, int* bufferCount) const;

        // Renders frames (1..kMaxBlockFrames) and writes them to the sink
        // while output runs; with out (frames x output channels floats) the
        // block is also copied there. A stopped output mixes nothing: out
        // is zeroed and kOK returned.
        Result mix(unsigned int frames, float* out = nullptr);
        // Delivers pending channel end callbacks and frees those slots.
        Result update();

        // The mixer thread; only tests and tools ask for it.
        Result StartMixerThread();
        Result StopMixerThread();

        // Test aid: while set, every channel call made through the kit's
        // interface appends "Channel::<call>" to the list (mixer lock held).
        void SetCallLog(std::vector<std::string>* log);
        uint64_t GetMixedFrames() const { return m_MixedFrames.load(std::memory_order_acquire); }
        int GetOutputChannels() const { return m_OutputChannels; }
        int GetSampleRate() const { return m_SampleRate; }

    private:
        friend Result CreateSystem(System** system);
        friend class Channel;
        friend class ChannelGroup;
        friend class DSP;
        friend class DSPConnection;

        System() = default;
        ~System();
        void Log(const char* call);
        Result CreateUnit(const DSPDescription& description, DSPType type, int channels, DSP** dsp);
        void DestroyUnit(DSP* dsp);
        void ForgetGroup(ChannelGroup* group);
        void MixerThreadMain();

        mutable std::recursive_mutex m_Lock;
        bool m_Initialized = false;
        int m_SampleRate = 48000;
        int m_OutputChannels = 2;
        unsigned int m_BlockLength = 1024;
        std::vector<Channel*> m_Channels;
        std::vector<ChannelGroup*> m_Groups;
        std::vector<DSP*> m_Units;
        ChannelGroup* m_Master = nullptr;
        OutputSink* m_Sink = nullptr;
        std::atomic<bool> m_OutputRunning{false};
        uint64_t m_Pass = 0;
        std::atomic<uint64_t> m_MixedFrames{0};
        std::vector<std::string>* m_CallLog = nullptr;
        std::vector<float> m_Mixed;
        std::thread m_MixerThread;
        std::atomic<bool> m_MixerThreadQuit{false};
    };
}
