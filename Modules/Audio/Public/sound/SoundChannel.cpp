/*
 * Drives one playing sound through a kit channel that may not exist yet. Setters store each value
 * in a buffer; with no channel they also mark it dirty, and with one they call the kit directly.
 * SetFMODChannel attaches the channel, replays the dirty values, then pushes the computed ones:
 * volume, pitch, pause, pan and 3D pan level. A voice with a channel dies in the kit's end
 * callback, which finds it through the channel's user data; one without a channel is deleted by
 * Stop. SoundChannel handles share a counted block with the voice and do not keep the voice itself
 * alive.
 */
#include "Modules/Audio/Public/sound/SoundChannel.h"

#include "Modules/Audio/Public/AudioErrorCheck.h"
#include "Modules/Audio/Public/AudioMainThreadCheck.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Platform/AudioKit/DSP.h"
#include "Runtime/Identifiers/CRC32.h"

#include <algorithm>
#include <cstring>

// Yields the kit's result as well as checking it, so the setters can return it and
// Update3DPanLevel can compare it.
#define CHECK_KIT(call) FMOD_ASSERT_IN("./Modules/Audio/Public/sound/SoundChannel", call)

namespace
{
    // These bytes are the input of the tag's checksum, and each voice's user data also points at
    // them. Editing the text changes the tag.
    const char kUserDataString[] = "static const char *SoundUserDataGeneric::GetUserDataString() [T = SoundChannelInstance]";
}

// The tag lets FMODChannelCallback recognise user data written by this class before it uses the
// owner pointer.
uint32_t SoundChannelInstance::GetUserDataTag()
{
    // Computed on the first call and kept, so constructing a voice and handling a callback compare
    // the same number without hashing again. The terminating zero is not part of the checksum.
    static const uint32_t s_Tag = [] {
        crc32 crc;
        crc.process_block(kUserDataString, kUserDataString + std::strlen(kUserDataString));
        return ~crc.checksum();
    }();
    return s_Tag;
}

// ---- the buffer -----------------------------------------------------------------

void SoundChannelInstance::ParameterBuffer::Apply(FMOD::Channel* channel)
{
    __audio_mainthread_check_internal("void SoundChannelInstance::ParameterBuffer::Apply(FMOD::Channel *)");
    // A summary bit raised by Buffering. It lets a voice with nothing buffered leave after one
    // test instead of checking each flag.
    if (!(dirtyB & kAnythingBuffered))
        return;
    dirtyB &= uint16_t(~kAnythingBuffered);
    if (dirtyB & kMute)
    {
        CHECK_KIT(channel->setMute(mute));
        dirtyB &= uint16_t(~kMute);
    }
    if (dirtyA & kCallback)
    {
        CHECK_KIT(channel->setCallback(callback));
        dirtyA &= uint16_t(~kCallback);
    }
    if (dirtyB & kLoop)
    {
        channel->setMode(loop ? FMOD::kModeLoopNormal : FMOD::kModeLoopOff);
        dirtyB &= uint16_t(~kLoop);
    }
    if (dirtyB & kPositionPCM)
    {
        CHECK_KIT(channel->setPosition(position_pcm, FMOD::kTimeUnitPCM));
        dirtyB &= uint16_t(~kPositionPCM);
    }
    if (dirtyA & kChannelGroup)
    {
        CHECK_KIT(channel->setChannelGroup(group));
        dirtyA &= uint16_t(~kChannelGroup);
    }
    if (dirtyB & kPriority)
    {
        CHECK_KIT(channel->setPriority(priority));
        dirtyB &= uint16_t(~kPriority);
    }
    if (dirtyB & kReverb)
    {
        CHECK_KIT(channel->setReverbProperties(&reverbproperties));
        dirtyB &= uint16_t(~kReverb);
    }
    // A delay has one bit in each mask. The dirtyA bit decides whether it is sent, and both are
    // cleared together. The type also indexes the stored high and low words.
    const struct
    {
        uint16_t a, b;
        FMOD::DelayType type;
    } delays[] = {{kStartDelay, kStartDelayB, FMOD::kDelayStart},
                  {kEndDelay, kEndDelayB, FMOD::kDelayEnd},
                  {kPauseDelay, kPauseDelayB, FMOD::kDelayPause}};
    for (const auto& d : delays)
        if (dirtyA & d.a)
        {
            CHECK_KIT(channel->setDelay(d.type, delayhi[d.type], delaylo[d.type]));
            dirtyA &= uint16_t(~d.a);
            dirtyB &= uint16_t(~d.b);
        }
    if (dirtyA & (kPosition | kVelocity))
    {
        // A vector that was not buffered goes as null, so the kit keeps its own value. With just a
        // position set, for example, the velocity in the buffer is not sent.
        CHECK_KIT(channel->set3DAttributes((dirtyA & kPosition) ? &pos : nullptr, (dirtyA & kVelocity) ? &vel : nullptr));
        dirtyA &= uint16_t(~(kPosition | kVelocity));
    }
    if (dirtyA & kConeOrientation)
    {
        CHECK_KIT(channel->set3DConeOrientation(&orientation));
        dirtyA &= uint16_t(~kConeOrientation);
    }
    if (dirtyA & kConeSettings)
    {
        CHECK_KIT(channel->set3DConeSettings(insideconeangle, outsideconeangle, outsidevolume));
        dirtyA &= uint16_t(~(kConeSettings | kConeSettingsExtra));
    }
    if (dirtyA & 0x0040)
    {
        CHECK_KIT(channel->set3DMinMaxDistance(minDist, maxDist));
        dirtyA &= uint16_t(~kMinMaxDistance);
    }
    if (dirtyA & kSpread)
    {
        CHECK_KIT(channel->set3DSpread(spread));
        dirtyA &= uint16_t(~kSpread);
    }
}

// ---- the voice ------------------------------------------------------------------

SoundChannelInstance::SoundChannelInstance(SoundHandle sound, bool paused)
    : m_UserData{GetUserDataTag(), this, kUserDataString}, m_Sound(sound), m_Paused(paused),
      m_WeakData(WeakPtr<SoundChannelInstance>::SharedData::Create(kMemAudio, this))
{
    __audio_mainthread_check_internal("SoundChannelInstance::SoundChannelInstance(SoundHandle, bool)");
    // All three links get their owner here, but only the manager link is put in a list by the
    // constructor.
    m_SourceLink.owner = m_GroupLink.owner = m_ManagerLink.owner = this;
    __audio_mainthread_check_internal("SoundManager *GetSoundManager()");
    // Without a manager the voice stays unlisted. Its link is then not marked linked, so the
    // removal in the destructor returns at once.
    if (AudioManager* manager = GetAudioManagerPtr())
        m_ManagerLink.InsertFront(manager->GetSoundManager()->ChannelListHead());
}

SoundChannelInstance::~SoundChannelInstance()
{
    __audio_mainthread_check_internal("SoundChannelInstance::~SoundChannelInstance()");
    // Stop releases the DSP and nulls the pointer first, so a voice that ends through Stop does
    // not release it a second time here.
    if (m_DSP != nullptr)
    {
        m_DSP->release();
        m_DSP = nullptr;
    }
    if (AudioManager* manager = GetAudioManagerPtr())
        m_ManagerLink.RemoveFromList(manager->GetSoundManager()->ChannelListHead());
    // Must run while m_Sound still holds its reference, so before the Release below. The sound
    // instance can already be gone, hence the null test.
    if (SoundHandleInstance* sound = m_Sound.GetInstance())
        if ((sound->m_Flags & SoundHandleInstance::kFlagMadeForClip) && sound->m_ClipHoldsHandle)
            m_Sound.UnbindFromSampleClip();
    // Handles may keep the shared block longer than the voice lives. Clearing the raw pointer
    // first means they no longer reach a destroyed voice; the Release then drops the voice's own
    // reference.
    m_WeakData->ClearRawPtr();
    m_WeakData->Release();
    m_Sound.Release();
}

// Tells a setter whether to mark its value dirty instead of calling the kit. It also raises the
// summary bit, without which Apply would skip the setter's own bit.
bool SoundChannelInstance::Buffering()
{
    if (m_FMODChannel != nullptr)
        return false;
    m_Buffer.dirtyB |= kAnythingBuffered;
    return true;
}

// Null just detaches: nothing is sent, and later setter calls go to the buffer again.
void SoundChannelInstance::SetFMODChannel(FMOD::Channel* channel)
{
    __audio_mainthread_check_internal("void SoundChannelInstance::SetFMODChannel(FMOD::Channel *)");
    m_FMODChannel = channel;
    if (channel == nullptr)
        return;
    if (m_DSP != nullptr)
        channel->addDSP(m_DSP);
    // Set before the callback is installed, because the callback identifies the voice by this
    // pointer and ignores a channel without it. It points into the voice, so it is valid only
    // while the voice lives.
    CHECK_KIT(channel->setUserData(&m_UserData));
    CHECK_KIT(channel->setCallback(&SoundChannelInstance::FMODChannelCallback));
    // Must be read before the parameters are applied. UpdatePitch multiplies by this value and
    // then overwrites the channel's frequency.
    CHECK_KIT(channel->getFrequency(&m_BaseFrequency));
    ApplyBufferedParameters();
}

// The Update calls run without any dirty bit. They compute from the voice's current fields, so
// changes made while there was no channel, when each of them returns early, are picked up here.
void SoundChannelInstance::ApplyBufferedParameters()
{
    if (m_FMODChannel == nullptr)
        return;
    m_Buffer.Apply(m_FMODChannel);
    UpdateVolume();
    UpdatePitch();
    UpdatePauseState();
    UpdateStereoPan();
    Update3DPanLevel();
}

int SoundChannelInstance::set3DAttributes(const FMOD::Vector* position, const FMOD::Vector* velocity)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::set3DAttributes(const FMOD::Vector *, const FMOD::Vector *)");
    // A null pointer leaves the stored vector as it was. Dirty bits are only added, so a position
    // from one call and a velocity from the next are both replayed.
    if (position != nullptr)
        m_Buffer.pos = *position;
    if (velocity != nullptr)
        m_Buffer.vel = *velocity;
    if (Buffering())
    {
        m_Buffer.dirtyA |= uint16_t((position != nullptr ? kPosition : 0) | (velocity != nullptr ? kVelocity : 0));
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->set3DAttributes(position, velocity));
}

int SoundChannelInstance::set3DMinMaxDistance(float minDistance, float maxDistance)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::set3DMinMaxDistance(float, float)");
    m_Buffer.minDist = minDistance;
    m_Buffer.maxDist = maxDistance;
    if (Buffering())
    {
        m_Buffer.dirtyA |= kMinMaxDistance;
        return FMOD::kOK;
    }
    // On the direct path the minimum is raised to zero and the maximum to at least the minimum:
    // (10, 5) is sent as (10, 10), and (-2, -1) as (0, 0).
    const float lo = std::max(minDistance, 0.0f);
    const float hi = std::max(maxDistance, lo);
    return CHECK_KIT(m_FMODChannel->set3DMinMaxDistance(lo, hi));
}

int SoundChannelInstance::set3DSpread(float spread)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::set3DSpread(float)");
    m_Buffer.spread = spread;
    if (Buffering())
    {
        m_Buffer.dirtyA |= kSpread;
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->set3DSpread(std::clamp(spread, 0.0f, 360.0f)));
}

int SoundChannelInstance::set3DConeOrientation(const FMOD::Vector* orientation)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::set3DConeOrientation(FMOD::Vector *)");
    // Refused before the copy below, which dereferences the pointer.
    if (orientation == nullptr)
        return FMOD::kErrInvalidParameter;
    m_Buffer.orientation = *orientation;
    if (Buffering())
    {
        m_Buffer.dirtyA |= kConeOrientation;
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->set3DConeOrientation(orientation));
}

int SoundChannelInstance::set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::set3DConeSettings(float, float, float)");
    m_Buffer.insideconeangle = insideAngle;
    m_Buffer.outsideconeangle = outsideAngle;
    m_Buffer.outsidevolume = outsideVolume;
    if (Buffering())
    {
        m_Buffer.dirtyA |= kConeSettings;
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->set3DConeSettings(insideAngle, outsideAngle, outsideVolume));
}

int SoundChannelInstance::setCallback(FMOD::ChannelCallback callback)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::setCallback(FMOD::ChannelCallback)");
    m_Buffer.callback = callback;
    if (Buffering())
    {
        m_Buffer.dirtyA |= kCallback;
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->setCallback(callback));
}

int SoundChannelInstance::setChannelGroup(FMOD::ChannelGroup* group)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::setChannelGroup(FMOD::ChannelGroup *)");
    m_Buffer.group = group;
    if (Buffering())
    {
        m_Buffer.dirtyA |= kChannelGroup;
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->setChannelGroup(group));
}

int SoundChannelInstance::setDelay(FMOD::DelayType type, uint32_t high, uint32_t low)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::setDelay(FMOD::DelayType, unsigned int, unsigned int)");
    // The type indexes the delay arrays and the two bit tables below, so anything outside start to
    // pause is refused before the first write.
    if (type < FMOD::kDelayStart || type > FMOD::kDelayPause)
        return FMOD::kErrInvalidParameter;
    m_Buffer.delayhi[type] = high;
    m_Buffer.delaylo[type] = low;
    if (Buffering())
    {
        // Indexed by delay type; slot 0 is a filler, as the types begin at start.
        static const uint16_t a[] = {0, kStartDelay, kEndDelay, kPauseDelay};
        static const uint16_t b[] = {0, kStartDelayB, kEndDelayB, kPauseDelayB};
        m_Buffer.dirtyA |= a[type];
        m_Buffer.dirtyB |= b[type];
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->setDelay(type, high, low));
}

int SoundChannelInstance::setPosition(uint32_t positionPCM)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::setPosition(unsigned int)");
    m_Buffer.position_pcm = positionPCM;
    if (Buffering())
    {
        m_Buffer.dirtyB |= kPositionPCM;
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->setPosition(positionPCM, FMOD::kTimeUnitPCM));
}

int SoundChannelInstance::setMute(bool mute)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::setMute(bool)");
    m_Buffer.mute = mute;
    if (Buffering())
    {
        m_Buffer.dirtyB |= kMute;
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->setMute(mute));
}

int SoundChannelInstance::setPriority(int priority)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::setPriority(int)");
    m_Buffer.priority = priority;
    if (Buffering())
    {
        m_Buffer.dirtyB |= kPriority;
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->setPriority(priority));
}

int SoundChannelInstance::setReverbProperties(const FMOD::ReverbChannelProperties* properties)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::setReverbProperties(const FMOD::ReverbChannelProperties *)");
    if (properties == nullptr)
        return FMOD::kErrInvalidParameter;
    m_Buffer.reverbproperties = *properties;
    if (Buffering())
    {
        m_Buffer.dirtyB |= kReverb;
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->setReverbProperties(properties));
}

int SoundChannelInstance::SetLoop(bool loop)
{
    __audio_mainthread_check_internal("int SoundChannelInstance::SetLoop(bool)");
    m_Buffer.loop = loop;
    if (Buffering())
    {
        m_Buffer.dirtyB |= kLoop;
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->setMode(loop ? FMOD::kModeLoopNormal : FMOD::kModeLoopOff));
}

int SoundChannelInstance::getReverbProperties(FMOD::ReverbChannelProperties* properties) const
{
    __audio_mainthread_check_internal("int SoundChannelInstance::getReverbProperties(FMOD::ReverbChannelProperties *)");
    if (properties == nullptr)
        return FMOD::kErrInvalidParameter;
    *properties = m_Buffer.reverbproperties;
    // The last value set is the answer until a channel exists; after that the kit writes its own
    // over the same struct.
    if (m_FMODChannel == nullptr)
        return FMOD::kOK;
    return CHECK_KIT(m_FMODChannel->getReverbProperties(properties));
}

int SoundChannelInstance::isVirtual(bool* isVirtual) const
{
    __audio_mainthread_check_internal("int SoundChannelInstance::isVirtual(bool *)");
    if (isVirtual == nullptr)
        return FMOD::kErrInvalidParameter;
    // Without a channel nothing is audible, so the voice reports itself as virtual and the call
    // succeeds.
    if (m_FMODChannel == nullptr)
    {
        *isVirtual = true;
        return FMOD::kOK;
    }
    return CHECK_KIT(m_FMODChannel->isVirtual(isVirtual));
}

void SoundChannelInstance::UpdateVolume()
{
    if (m_FMODChannel == nullptr)
        return;
    // The factors multiply, so any one at zero silences the voice. With distance 0.5, volume 0.8
    // and both gains 1 the result is 0.4; a flagged extra gain of 0.5 makes it 0.2.
    float volume = m_DistanceVolume * m_Volume * m_GainA * m_GainB;
    if (m_Flags & kFlagExtraGain)
        volume *= m_ExtraGain;
    CHECK_KIT(m_FMODChannel->setVolume(volume));
}

void SoundChannelInstance::UpdatePitch()
{
    if (m_FMODChannel == nullptr)
        return;
    // Both pitches are ratios on the channel's original frequency: 1.5 and 1.0 on 44100 Hz give
    // 66150 Hz. Starting from the stored base keeps repeated calls from compounding.
    CHECK_KIT(m_FMODChannel->setFrequency(m_Pitch * m_DopplerPitch * m_BaseFrequency));
}

void SoundChannelInstance::UpdatePauseState()
{
    if (m_FMODChannel == nullptr)
        return;
    // Two independent pause requests; the channel resumes only once both are clear.
    CHECK_KIT(m_FMODChannel->setPaused(m_Paused || m_PausedByOwner));
}

void SoundChannelInstance::UpdateStereoPan()
{
    if (m_FMODChannel == nullptr)
        return;
    // The sum is clamped, not each part: 0.8 with an offset of 0.5 is sent as 1.0.
    CHECK_KIT(m_FMODChannel->setPan(std::clamp(m_Pan + m_PanOffset, -1.0f, 1.0f)));
}

void SoundChannelInstance::Update3DPanLevel()
{
    if (m_FMODChannel == nullptr)
        return;
    uint32_t mode = 0;
    // The pan level applies to 3D channels only, so a 2D channel, or one whose mode cannot be
    // read, is left alone.
    if (CHECK_KIT(m_FMODChannel->getMode(&mode)) != FMOD::kOK || (mode & FMOD::kMode2D))
        return;
    CHECK_KIT(m_FMODChannel->set3DPanLevel(std::clamp(m_PanLevel + m_PanLevelOffset, 0.0f, 1.0f)));
}

// Ends the voice for good. The caller must not use a raw pointer to it afterwards, whichever path
// is taken.
void SoundChannelInstance::Stop()
{
    __audio_mainthread_check_internal("void SoundChannelInstance::Stop()");
    if (m_DSP != nullptr)
    {
        CHECK_KIT(m_DSP->release());
        m_DSP = nullptr;
    }
    if (m_FMODChannel != nullptr)
    {
        // The kit's end callback deletes the voice.
        CHECK_KIT(m_FMODChannel->stop());
        // The voice may already be deleted at this point, so no member may be touched after the
        // stop.
        return;
    }
    // With no channel there will be no end callback, so the voice has to delete itself.
    SoundChannelInstance* self = this;
    ZELTO_DELETE(self, kMemAudio);
}

FMOD::Result SoundChannelInstance::FMODChannelCallback(FMOD::Channel* channel, FMOD::ChannelCallbackType type, void*, void*)
{
    __audio_mainthread_check_internal("static int SoundChannelInstance::FMODChannelCallback(FMOD::Channel *, int, void *, void *)");
    void* data = nullptr;
    if (channel == nullptr || channel->getUserData(&data) != FMOD::kOK || data == nullptr)
        return FMOD::kOK;
    UserData* user = static_cast<UserData*>(data);
    // The tag is compared before the owner is used. Events other than the end of the channel are
    // ignored, and the kit is told OK in each case.
    if (user->tag != GetUserDataTag() || type != FMOD::kChannelCallbackEnd || user->owner == nullptr)
        return FMOD::kOK;
    // Cleared while the voice still exists, so a later callback on this channel finds null instead
    // of a pointer into freed memory.
    channel->setUserData(nullptr);
    // Copied to a local because the user data is a member of the voice and goes away with it.
    SoundChannelInstance* owner = user->owner;
    owner->m_FMODChannel = nullptr;  // the channel has ended: nothing more goes to it
    ZELTO_DELETE(owner, kMemAudio);
    return FMOD::kOK;
}

// ---- the handle -----------------------------------------------------------------

SoundChannel::SoundChannel(SoundChannelInstance* instance)
{
    // A null instance makes an empty handle. Otherwise the handle takes its own reference on the
    // block, separate from the voice's.
    if (instance != nullptr)
    {
        m_Data = instance->GetWeakPtrSharedData();
        m_Data->Retain();
    }
}

SoundChannel::SoundChannel(const SoundChannel& other) : m_Data(other.m_Data)
{
    if (m_Data != nullptr)
        m_Data->Retain();
}

SoundChannel& SoundChannel::operator=(const SoundChannel& other)
{
    if (other.m_Data != nullptr)
        other.m_Data->Retain();
    Reset();
    m_Data = other.m_Data;
    return *this;
}

SoundChannel::~SoundChannel()
{
    Reset();
}

// Gives up the reference but does not stop the voice. Nulling the pointer makes a second call, or
// the destructor after it, do nothing.
void SoundChannel::Reset()
{
    if (m_Data != nullptr)
    {
        m_Data->Release();
        m_Data = nullptr;
    }
}

SoundChannelInstance* SoundChannel::operator->() const
{
    __audio_mainthread_check_internal("SoundChannelInstance *SoundChannel::operator->() const");
    // Passed on without a null check, so callers must know the voice still exists before using the
    // arrow.
    return GetInstance();
}

// The returned handle does not own the voice. Dropping it leaves the voice alive until Stop or the
// end callback deletes it.
SoundChannel SoundChannel::Create(SoundHandle sound, bool paused)
{
    __audio_mainthread_check_internal("static SoundChannel SoundChannel::Create(SoundHandle, bool)");
    SoundChannelInstance* instance = ZELTO_NEW(SoundChannelInstance, kMemAudio)(sound, paused);
    return SoundChannel(instance);
}
