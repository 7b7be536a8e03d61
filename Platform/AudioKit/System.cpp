/*
 * Builds the graph of channels, groups and DSP units, renders it block by block and tears it down
 * again. init fills the channel pool and gives the master group its mixer unit; playDSP then
 * starts a unit on a pool slot, mix pulls the master chain and passes the block on, and update
 * frees the slots whose sound has ended. m_Lock guards this state and is held while unit and
 * channel callbacks run. Stopping the mixer thread is the exception: it has to happen without the
 * lock.
 */
#include "Platform/AudioKit/System.h"

#include "Platform/AudioKit/KitInternal.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace FMOD
{
    Result CreateSystem(System** system)
    {
        if (system == nullptr)
            return kErrInvalidParameter;
        *system = new System();
        return kOK;
    }

    System::~System() = default;

    // Takes no lock itself; the caller must hold m_Lock, under which SetCallLog swaps the list.
    void System::Log(const char* call)
    {
        if (m_CallLog != nullptr)
            m_CallLog->emplace_back(call);
    }

    void System::SetCallLog(std::vector<std::string>* log)
    {
        KitLock lock(m_Lock);
        m_CallLog = log;
    }

    Result System::init(int maxChannels, int sampleRate, int outputChannels, unsigned int blockLength)
    {
        KitLock lock(m_Lock);
        if (m_Initialized)
            return kErrAlreadyInitialized;
        // Checked before any member changes, so a refused init can be tried again with other
        // values.
        if (maxChannels < 1 || maxChannels > 4096 || sampleRate < 8000 || sampleRate > 192000 || outputChannels < 1 ||
            outputChannels > 8 || blockLength < 16 || blockLength > kMaxBlockFrames)
            return kErrInvalidParameter;
        m_SampleRate = sampleRate;
        m_OutputChannels = outputChannels;
        m_BlockLength = blockLength;
        m_Channels.reserve(size_t(maxChannels));
        // The pool gets its full size here and does not grow later; playDSP hands out these same
        // objects again and again.
        for (int i = 0; i < maxChannels; ++i)
            m_Channels.push_back(new Channel(this, i));
        m_Master = new ChannelGroup(this, "master");
        m_Groups.push_back(m_Master);
        // The empty braces leave the create callback null, so CreateUnit cannot fail here and its
        // result is not looked at.
        DSPDescription mixer{};
        std::strcpy(mixer.name, "ChannelGroup mixer");
        CreateUnit(mixer, kDSPTypeMixer, m_OutputChannels, &m_Master->m_Mixer);
        m_Master->m_Mixer->m_MixerOf = m_Master;
        // The chain starts with the mixer as its only unit. m_ChainHead points back at the group's
        // head pointer, and being non-null it also makes playDSP refuse this unit.
        m_Master->m_Head = m_Master->m_Mixer;
        m_Master->m_Mixer->m_ChainHead = &m_Master->m_Head;
        m_Initialized = true;
        // A sink set before init is opened only now that rate and channel count are settled. If it
        // refuses, it is dropped and init still succeeds, without a sink.
        if (m_Sink != nullptr && m_Sink->Open(m_SampleRate, m_OutputChannels) != kOK)
            m_Sink = nullptr;
        m_OutputRunning.store(true, std::memory_order_release);
        return kOK;
    }

    Result System::release()
    {
        // Comes before the lock: the mixer thread needs m_Lock to finish its mix, so joining it
        // with the lock held would deadlock.
        StopMixerThread();
        {
            KitLock lock(m_Lock);
            m_OutputRunning.store(false, std::memory_order_release);
            if (m_Sink != nullptr && m_Initialized)
                m_Sink->Close();
            m_Sink = nullptr;
            // Playing channels are detached while their units still exist.
            for (Channel* channel : m_Channels)
                if (channel->m_Live)
                    channel->Detach();
            // Every unit still held is released, its callback told.
            while (!m_Units.empty())
            {
                // DestroyUnit takes the unit out of m_Units, which is what ends this loop; reading
                // back() afresh each turn avoids holding an iterator across that erase.
                DSP* unit = m_Units.back();
                unit->m_MixerOf = nullptr;
                unit->m_ChainHead = nullptr;
                unit->disconnectFrom(nullptr);
                DestroyUnit(unit);
            }
            // Deleted after the units, whose m_ChainHead can point into a group.
            for (ChannelGroup* group : m_Groups)
                delete group;
            m_Groups.clear();
            for (Channel* channel : m_Channels)
                delete channel;
            m_Channels.clear();
        }
        // The lock's scope has ended by now, since m_Lock is a member and must not be unlocked
        // after it is destroyed.
        delete this;
        return kOK;
    }

    Result System::setOutput(OutputSink* sink)
    {
        KitLock lock(m_Lock);
        // Setting the same sink again must not close and reopen it; a file sink would start over
        // with an empty file.
        if (sink == m_Sink)
            return kOK;
        if (m_Sink != nullptr && m_Initialized)
            m_Sink->Close();
        // Cleared before the new sink is tried, so a failed Open leaves no sink rather than the
        // closed old one.
        m_Sink = nullptr;
        if (sink != nullptr && m_Initialized)
        {
            const Result r = sink->Open(m_SampleRate, m_OutputChannels);
            if (r != kOK)
                return kErrOutputOpen;
        }
        m_Sink = sink;
        return kOK;
    }

    Result System::startOutput()
    {
        KitLock lock(m_Lock);
        if (!m_Initialized)
            return kErrNotInitialized;
        m_OutputRunning.store(true, std::memory_order_release);
        return kOK;
    }

    Result System::stopOutput()
    {
        KitLock lock(m_Lock);
        if (!m_Initialized)
            return kErrNotInitialized;
        m_OutputRunning.store(false, std::memory_order_release);
        return kOK;
    }

    Result System::createChannelGroup(const char* name, ChannelGroup** group)
    {
        if (group == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_Lock);
        if (!m_Initialized)
            return kErrNotInitialized;
        ChannelGroup* g = new ChannelGroup(this, name);
        DSPDescription mixer{};
        std::strcpy(mixer.name, "ChannelGroup mixer");
        CreateUnit(mixer, kDSPTypeMixer, m_OutputChannels, &g->m_Mixer);
        g->m_Mixer->m_MixerOf = g;
        g->m_Head = g->m_Mixer;
        g->m_Mixer->m_ChainHead = &g->m_Head;
        m_Groups.push_back(g);
        // A new group starts as a child of the master, which is how mix reaches it.
        m_Master->addGroup(g);
        *group = g;
        return kOK;
    }

    Result System::getMasterChannelGroup(ChannelGroup** group)
    {
        if (group == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_Lock);
        if (!m_Initialized)
            return kErrNotInitialized;
        *group = m_Master;
        return kOK;
    }

    Result System::CreateUnit(const DSPDescription& description, DSPType type, int channels, DSP** dsp)
    {
        DSP* unit = new DSP(this, description, type, channels);
        // Listed before the create callback runs, so a failure can go through DestroyUnit like any
        // other unit. The release callback therefore runs even for a unit whose create callback
        // failed.
        m_Units.push_back(unit);
        if (description.create != nullptr && description.create(&unit->m_State) != kOK)
        {
            DestroyUnit(unit);
            *dsp = nullptr;
            return kErrUserCallback;
        }
        *dsp = unit;
        return kOK;
    }

    void System::DestroyUnit(DSP* dsp)
    {
        // The callback gets the unit's state while the unit is still whole and listed; only then
        // is it unlisted and freed.
        if (dsp->m_Description.release != nullptr)
            dsp->m_Description.release(&dsp->m_State);
        m_Units.erase(std::remove(m_Units.begin(), m_Units.end(), dsp), m_Units.end());
        delete dsp;
    }

    // Only drops the pointer from the list; the group itself is not deleted here.
    void System::ForgetGroup(ChannelGroup* group)
    {
        m_Groups.erase(std::remove(m_Groups.begin(), m_Groups.end(), group), m_Groups.end());
    }

    Result System::createDSP(const DSPDescription* description, DSP** dsp)
    {
        if (description == nullptr || dsp == nullptr || description->channels < 0 || description->channels > 32 ||
            description->parameterCount < 0 || description->parameterCount > 256 ||
            (description->parameterCount > 0 && description->parameters == nullptr))
            return kErrInvalidParameter;
        KitLock lock(m_Lock);
        if (!m_Initialized)
            return kErrNotInitialized;
        // 0 channels in the description means the output's count, so 2 on a stereo system.
        const int channels = description->channels > 0 ? description->channels : m_OutputChannels;
        return CreateUnit(*description, kDSPTypeUnknown, channels, dsp);
    }

    Result System::createDSPByType(DSPType type, DSP** dsp)
    {
        if (dsp == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_Lock);
        if (!m_Initialized)
            return kErrNotInitialized;
        if (type != kDSPTypeMixer)
            return kErrUnsupported;
        DSPDescription mixer{};
        std::strcpy(mixer.name, "Mixer");
        return CreateUnit(mixer, kDSPTypeMixer, m_OutputChannels, dsp);
    }

    Result System::playDSP(int channelIndex, DSP* dsp, bool paused, Channel** channel)
    {
        if (dsp == nullptr || channel == nullptr || dsp->m_System != this)
            return kErrInvalidParameter;
        KitLock lock(m_Lock);
        if (!m_Initialized)
            return kErrNotInitialized;
        // A unit in a chain, on a channel or serving as a group's mixer is taken.
        if (dsp->m_ChainHead != nullptr || dsp->m_PlayedBy != nullptr || dsp->m_MixerOf != nullptr)
            return kErrDSPInUse;
        Channel* slot = nullptr;
        if (channelIndex == FMOD_CHANNEL_FREE)
        {
            // A slot whose end is still pending is passed over: update would later clear the
            // callback and user data of a new sound started there.
            for (Channel* c : m_Channels)
                if (!c->m_Live && !c->m_EndPending)
                {
                    slot = c;
                    break;
                }
            if (slot == nullptr)
                return kErrNoFreeChannel;
        }
        else
        {
            if (channelIndex < 0 || size_t(channelIndex) >= m_Channels.size())
                return kErrInvalidParameter;
            slot = m_Channels[size_t(channelIndex)];
            if (slot->m_Live)
                slot->stop();
            if (slot->m_EndPending)
                return kErrNoFreeChannel;  // its end is not delivered yet
        }
        slot->Start(dsp, m_Master, paused);
        *channel = slot;
        return kOK;
    }

    Result System::getSoftwareFormat(int* sampleRate, int* channels) const
    {
        // Nothing is written before init, so values the caller filled in beforehand survive the
        // error. Either pointer may be null.
        if (!m_Initialized)
            return kErrNotInitialized;
        if (sampleRate != nullptr)
            *sampleRate = m_SampleRate;
        if (channels != nullptr)
            *channels = m_OutputChannels;
        return kOK;
    }

    Result System::getDSPBufferSize(unsigned int* blockLength, int* bufferCount) const
    {
        if (!m_Initialized)
            return kErrNotInitialized;
        if (blockLength != nullptr)
            *blockLength = m_BlockLength;
        if (bufferCount != nullptr)
            *bufferCount = 2;
        return kOK;
    }

    Result System::mix(unsigned int frames, float* out)
    {
        KitLock lock(m_Lock);
        if (!m_Initialized)
            return kErrNotInitialized;
        if (frames == 0)
            return kErrInvalidParameter;
        if (frames > kMaxBlockFrames)
            return kErrTooManyFrames;
        const size_t count = size_t(frames) * size_t(m_OutputChannels);
        // Returns before the pass number and frame count move, so no unit runs while output is
        // stopped.
        if (!IsOutputRunning())
        {
            if (out != nullptr)
                std::fill(out, out + count, 0.0f);
            return kOK;
        }
        // A fresh number per block lets a unit tell a new block from a second pull within the same
        // one.
        ++m_Pass;
        DSP* head = m_Master->m_Head;
        const float* block = head->Process(frames, m_Pass);
        if (head->m_Channels != m_OutputChannels)
        {
            // The chain head may have another channel count than the output. AddMapped adds, so
            // the buffer is zeroed first. A mono head feeds both stereo sides, a 6-channel head
            // keeps channels 0 and 1, and a stereo head leaves channels 2 to 5 of a 6-channel
            // output silent.
            m_Mixed.resize(count);
            std::fill(m_Mixed.begin(), m_Mixed.begin() + count, 0.0f);
            AddMapped(m_Mixed.data(), m_OutputChannels, block, head->m_Channels, frames, 1.0f);
            block = m_Mixed.data();
        }
        // Copied and counted ahead of the sink, so the caller has the block even when
        // kErrOutputWrite comes back.
        if (out != nullptr)
            std::copy(block, block + count, out);
        m_MixedFrames.fetch_add(frames, std::memory_order_acq_rel);
        if (m_Sink != nullptr && m_Sink->Write(block, frames) != kOK)
            return kErrOutputWrite;
        return kOK;
    }

    Result System::update()
    {
        KitLock lock(m_Lock);
        if (!m_Initialized)
            return kErrNotInitialized;
        for (Channel* channel : m_Channels)
        {
            if (!channel->m_EndPending)
                continue;
            // m_EndPending stays set during the callback, so a playDSP made from inside it cannot
            // take this slot. Callback and user data are cleared afterwards and do not carry over
            // to the next sound.
            if (channel->m_Callback != nullptr)
                channel->m_Callback(channel, kChannelCallbackEnd, nullptr, nullptr);
            channel->m_EndPending = false;
            channel->m_Callback = nullptr;
            channel->m_UserData = nullptr;
        }
        return kOK;
    }

    Result System::StartMixerThread()
    {
        KitLock lock(m_Lock);
        if (!m_Initialized)
            return kErrNotInitialized;
        if (m_MixerThread.joinable())
            return kOK;
        // Must be reset before the thread starts, or a start after an earlier stop would end at
        // once.
        m_MixerThreadQuit.store(false, std::memory_order_release);
        m_MixerThread = std::thread([this] { MixerThreadMain(); });
        return kOK;
    }

    // Takes no lock, and the caller must not hold it either, as the thread may be waiting for it
    // in mix. It must not be called from a callback on the mixer thread, since a thread cannot
    // join itself.
    Result System::StopMixerThread()
    {
        if (!m_MixerThread.joinable())
            return kOK;
        m_MixerThreadQuit.store(true, std::memory_order_release);
        m_MixerThread.join();
        return kOK;
    }

    void System::MixerThreadMain()
    {
        // The length of one block in clock ticks: 1024 frames at 48000 Hz last about 21.3 ms.
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(double(m_BlockLength) / double(m_SampleRate)));
        auto next = std::chrono::steady_clock::now();
        while (!m_MixerThreadQuit.load(std::memory_order_acquire))
        {
            // The result is ignored, so a refused block does not end the thread.
            mix(m_BlockLength);
            // Counted from the last deadline, not from now, so the time spent mixing adds no
            // drift. After a late block sleep_until returns at once until the thread has caught
            // up.
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
}
