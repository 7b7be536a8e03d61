#pragma once
// Loaded sounds and the weak handles through which voices and clips refer
// to them. A sound (SoundHandle::Instance) holds one reference on its own
// weak-pointer record; each SoundHandle holds another. When a handle lets
// go and only the sound's own reference is left, a sound whose loading has
// finished (load state 3 or 4) goes to the sound manager's dispose list.
//
// Threads: main thread only; every entry point checks it. The record's
// count is atomic, nothing else is.
#include "Modules/Audio/Public/sound/AudioListNode.h"
#include "Runtime/Utilities/WeakPtr.h"

#include <cstdint>

class SampleClip;
class SoundManager;

class SoundHandleInstance
{
public:
    enum LoadState
    {
        kLoadStateNone = 0,
        kLoadStateLoading = 1,
        kLoadStateError = 2,
        kLoadStateLoaded = 3,
        kLoadStateStreamReady = 4,
    };
    // The flags byte's high bit: the sound was made for a clip, which keeps
    // a handle to it; with m_ClipHoldsHandle set that handle is still there.
    static constexpr uint8_t kFlagMadeForClip = 0x80;

    explicit SoundHandleInstance(int32_t loadState = kLoadStateNone);
    ~SoundHandleInstance();
    SoundHandleInstance(const SoundHandleInstance&) = delete;
    SoundHandleInstance& operator=(const SoundHandleInstance&) = delete;

    // Disposes of the sound when only its own reference is left and its
    // loading has finished.
    void ReleaseIfNotReferenced();

    WeakPtr<SoundHandleInstance>::SharedData* GetSharedData() const { return m_SharedData; }

    AudioListNode<SoundHandleInstance> m_Link;
    int32_t m_LoadState;
    SampleClip* m_Clip = nullptr;
    uint8_t m_Flags = 0;
    bool m_ClipHoldsHandle = false;
    bool m_Disposed = false;

private:
    WeakPtr<SoundHandleInstance>::SharedData* m_SharedData;
};

class SoundHandle
{
public:
    typedef SoundHandleInstance Instance;

    SoundHandle() = default;
    explicit SoundHandle(Instance* sound);
    SoundHandle(const SoundHandle& other);
    SoundHandle& operator=(const SoundHandle& other);
    ~SoundHandle();

    // Assigns an empty handle.
    void Release();
    // When the sound has a clip, the clip lets go of its handle if it
    // refers to this same sound.
    void UnbindFromSampleClip();

    // The sound, or null when empty or when the sound is gone.
    Instance* GetInstance() const { return m_SharedData != nullptr ? m_SharedData->GetRawPtr() : nullptr; }
    bool IsValid() const { return GetInstance() != nullptr; }
    bool operator==(const SoundHandle& other) const { return m_SharedData == other.m_SharedData; }

private:
    WeakPtr<SoundHandleInstance>::SharedData* m_SharedData = nullptr;
};

// The clip side of a sound: a clip holds one handle to the sound it plays.
class SampleClip
{
public:
    SoundHandle& GetSoundHandle() { return m_Sound; }
    // Releases the clip's handle when it refers to the same sound as handle.
    void ReleaseIfEqual(const SoundHandle& handle);

private:
    SoundHandle m_Sound;
};
