#pragma once
// Shared by the audio layer's tests: an audio kit system with an audio
// manager over it for the scope of a test, providers removed on scope exit,
// and interleaved test signals.
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Platform/AudioKit/System.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace audio_test
{
    // A kit system at 48 kHz with a manager: the audio layer's main-thread
    // world. Delivers pending channel ends before it goes, so voices the
    // test stopped are freed.
    class ScopedAudioManager
    {
    public:
        explicit ScopedAudioManager(int outputChannels = 2, unsigned int block = 256)
        {
            FMOD::CreateSystem(&m_System);
            m_System->init(16, 48000, outputChannels, block);
            m_Manager = new AudioManager(m_System);
        }
        ~ScopedAudioManager()
        {
            m_System->update();
            delete m_Manager;
            m_System->release();
        }
        ScopedAudioManager(const ScopedAudioManager&) = delete;
        ScopedAudioManager& operator=(const ScopedAudioManager&) = delete;

        FMOD::System* System() const { return m_System; }
        AudioManager* Manager() const { return m_Manager; }

    private:
        FMOD::System* m_System = nullptr;
        AudioManager* m_Manager = nullptr;
    };

    // A provider in the registry for the scope; removed at its end.
    class ScopedProvider
    {
    public:
        ScopedProvider(uint16_t channels, uint32_t rate) : m_Id(AudioSampleProvider::Create(channels, rate))
        {
            AudioSampleProvider::Acquire(m_Id, m_Handle);
        }
        ~ScopedProvider()
        {
            m_Handle.Release();
            AudioSampleProvider::Remove(m_Id);
        }
        ScopedProvider(const ScopedProvider&) = delete;
        ScopedProvider& operator=(const ScopedProvider&) = delete;

        uint32_t Id() const { return m_Id; }
        AudioSampleProvider* operator->() const { return m_Handle.Get(); }
        AudioSampleProvider* Get() const { return m_Handle.Get(); }

    private:
        uint32_t m_Id;
        AudioSampleProvider::Handle m_Handle;
    };

    // frames x channels samples; sample (f, c) = base + f + c / 8, exact in float.
    inline std::vector<float> Ramp(size_t frames, int channels, float base = 1.0f)
    {
        std::vector<float> v(frames * size_t(channels));
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                v[f * size_t(channels) + size_t(c)] = base + float(f) + float(c) / 8.0f;
        return v;
    }

    inline std::vector<float> Sine(size_t frames, int channels, double hz, double rate, float amplitude = 0.5f)
    {
        std::vector<float> v(frames * size_t(channels));
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                v[f * size_t(channels) + size_t(c)] = amplitude * float(std::sin(2.0 * M_PI * hz * double(f) / rate));
        return v;
    }

    // The curve as its formula gives it, in double, independent of the code.
    inline double CurveEntry(int i) { return i >= 64 ? 1.0 : 0.5 - 0.5 * std::cos(double(i) * double(0.049087387f)); }
    inline double Rising(double p)
    {
        int i = p > 0 ? int(p) : 0;
        if (i > 63)
            i = 63;
        const double frac = p - i;
        return CurveEntry(i) + frac * (CurveEntry(i + 1) - CurveEntry(i));
    }
    inline double Mirrored(double p)
    {
        int i = p > 0 ? int(p) : 0;
        if (i > 63)
            i = 63;
        const double frac = p - i;
        return CurveEntry(64 - i) + frac * (CurveEntry(63 - i) - CurveEntry(64 - i));
    }
}
