/*
 * Moves references between handles and turns the loss of a sound's last handle into a deferred
 * deletion. A handle drops its count first, then asks the sound whether only its own reference is
 * left; if so the manager queues it, and FreeDisposedSounds later unlinks and deletes it. Deletion
 * clears the pointer in the shared record, so anything still holding that record reads null.
 */
#include "Modules/Audio/Public/sound/SoundHandle.h"

#include "Modules/Audio/Public/AudioMainThreadCheck.h"
#include "Modules/Audio/Public/AudioManager.h"

SoundHandleInstance::SoundHandleInstance(int32_t loadState)
    : m_LoadState(loadState), m_SharedData(WeakPtr<SoundHandleInstance>::SharedData::Create(kMemAudio, this))
{
    m_Link.owner = this;
}

SoundHandleInstance::~SoundHandleInstance()
{
    m_SharedData->ClearRawPtr();
    m_SharedData->Release();
}

void SoundHandleInstance::ReleaseIfNotReferenced()
{
    if (m_SharedData->GetRefCount() != 1)
        return;
    // States 0, 1 and 2 return here, so a sound still loading stays off the dispose list even with
    // no handles.
    if (m_LoadState != kLoadStateLoaded && m_LoadState != kLoadStateStreamReady)
        return;
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->GetSoundManager()->DisposeSound(this);
}

SoundHandle::SoundHandle(Instance* sound)
{
    if (sound != nullptr)
    {
        m_SharedData = sound->GetSharedData();
        m_SharedData->Retain();
    }
}

SoundHandle::SoundHandle(const SoundHandle& other) : m_SharedData(other.m_SharedData)
{
    if (m_SharedData != nullptr)
        m_SharedData->Retain();
}

SoundHandle& SoundHandle::operator=(const SoundHandle& other)
{
    __audio_mainthread_check_internal("void SoundHandle::operator=(const SoundHandle &)");
    // Equal records cover self-assignment and two empty handles; no count moves.
    if (other.m_SharedData == m_SharedData)
        return *this;
    WeakPtr<SoundHandleInstance>::SharedData* previous = m_SharedData;
    m_SharedData = other.m_SharedData;
    if (m_SharedData != nullptr)
        m_SharedData->Retain();
    if (previous != nullptr)
    {
        // The sound, if alive, still holds its own reference: it outlives
        // the drop below.
        Instance* sound = previous->GetRawPtr();
        previous->Release();
        if (sound != nullptr)
            sound->ReleaseIfNotReferenced();
    }
    return *this;
}

SoundHandle::~SoundHandle()
{
    if (m_SharedData == nullptr)
        return;
    __audio_mainthread_check_internal("SoundHandle::~SoundHandle()");
    // Read before the drop, because for a dead sound this may be the record's last reference.
    Instance* sound = m_SharedData->GetRawPtr();
    m_SharedData->Release();
    m_SharedData = nullptr;
    if (sound != nullptr)
        sound->ReleaseIfNotReferenced();
}

void SoundHandle::Release()
{
    *this = SoundHandle();
}

void SoundHandle::UnbindFromSampleClip()
{
    Instance* sound = GetInstance();
    // The copy holds a reference during the call, even when this handle is the clip's own. With no
    // other handles the count goes from 3 to 2 as the clip lets go, then to 1 when the copy dies,
    // and only then can the sound be disposed of.
    if (sound != nullptr && sound->m_Clip != nullptr)
        sound->m_Clip->ReleaseIfEqual(SoundHandle(*this));
}

void SampleClip::ReleaseIfEqual(const SoundHandle& handle)
{
    if (m_Sound == handle)
        m_Sound.Release();
}

SoundManager::~SoundManager()
{
    FreeDisposedSounds();
}

size_t SoundManager::GetChannelCount() const
{
    size_t n = 0;
    for (const AudioListNode<SoundChannelInstance>* node = m_Channels; node != nullptr; node = node->next)
        ++n;
    return n;
}

void SoundManager::DisposeSound(SoundHandleInstance* sound)
{
    // A waiting sound can gain and lose a handle again; linking its node twice would corrupt the
    // list.
    if (sound->m_Disposed)
        return;
    sound->m_Link.InsertFront(m_Disposed);
    sound->m_Disposed = true;
}

size_t SoundManager::GetDisposedCount() const
{
    size_t n = 0;
    for (const AudioListNode<SoundHandleInstance>* node = m_Disposed; node != nullptr; node = node->next)
        ++n;
    return n;
}

void SoundManager::FreeDisposedSounds()
{
    while (m_Disposed != nullptr)
    {
        SoundHandleInstance* sound = m_Disposed->owner;
        // Unlinking moves the head on, so it must come before the delete that destroys the node.
        sound->m_Link.RemoveFromList(m_Disposed);
        ZELTO_DELETE(sound, kMemAudio);
    }
}
