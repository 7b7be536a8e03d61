#pragma once
// The audio manager's book of voices and sounds: every SoundChannelInstance
// is linked into its channel list while it lives, and a sound no handle
// refers to any more waits on its dispose list until the manager frees it
// (FreeDisposedSounds, and at the manager's end). Main thread only.
#include "Modules/Audio/Public/sound/AudioListNode.h"

#include <cstddef>

class SoundChannelInstance;
class SoundHandleInstance;

class SoundManager
{
public:
    SoundManager() = default;
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    AudioListNode<SoundChannelInstance>*& ChannelListHead() { return m_Channels; }
    size_t GetChannelCount() const;

    // Moves the sound to the front of the dispose list and marks it
    // disposed, once.
    void DisposeSound(SoundHandleInstance* sound);
    size_t GetDisposedCount() const;
    // Frees every sound on the dispose list.
    void FreeDisposedSounds();

private:
    AudioListNode<SoundChannelInstance>* m_Channels = nullptr;
    AudioListNode<SoundHandleInstance>* m_Disposed = nullptr;
};
