/*
 * Supplies the tests with a system bound to a scope and with two kinds of units whose output can
 * be worked out by hand. A source or gain object creates a unit whose user data points back at the
 * object, and the static Read callback finds its settings and counters through that pointer on
 * every pull. The object must therefore stay at its address for as long as mix may pull the unit.
 */
#pragma once
// Shared by the kit's tests: a system that releases itself, and a source
// unit that plays a known sequence.
#include "Platform/AudioKit/System.h"

#include <cstring>
#include <vector>

namespace audiokit_test
{
    struct SystemOwner
    {
        // The order differs from init, which takes the voices first: SystemOwner(1, 48000, 256, 1)
        // means one output channel and one voice. The result of init is kept, not checked, so that
        // a test can assert on it.
        explicit SystemOwner(int channels = 2, int rate = 48000, unsigned int block = 256, int voices = 8)
        {
            FMOD::CreateSystem(&system);
            result = system->init(voices, rate, channels, block);
        }
        ~SystemOwner() { system->release(); }
        // A copy would release the same system a second time.
        SystemOwner(const SystemOwner&) = delete;
        SystemOwner& operator=(const SystemOwner&) = delete;
        FMOD::System* operator->() { return system; }

        FMOD::System* system = nullptr;
        FMOD::Result result = FMOD::kOK;
    };

    // Plays value(n) = start + step x n on every channel, n counting frames
    // since creation; counts reads and frames read.
    struct RampSource
    {
        float start = 0.0f;
        float step = 1.0f;
        // Carries the position from one block to the next and never rewinds; two units created
        // from one source would share it.
        unsigned int next = 0;
        int reads = 0;
        unsigned int framesRead = 0;

        static FMOD::Result Read(FMOD::DSPState* state, float*, float* out, unsigned int length, int, int outChannels)
        {
            void* user = nullptr;
            state->instance->getUserData(&user);
            RampSource* self = static_cast<RampSource*>(user);
            for (unsigned int f = 0; f < length; ++f, ++self->next)
                for (int c = 0; c < outChannels; ++c)
                    out[f * outChannels + c] = self->start + self->step * float(self->next);
            ++self->reads;
            self->framesRead += length;
            return FMOD::kOK;
        }

        FMOD::DSP* Create(FMOD::System* system, int channels)
        {
            FMOD::DSPDescription d{};
            std::strcpy(d.name, "ramp");
            d.channels = channels;
            d.read = &Read;
            d.userData = this;
            FMOD::DSP* dsp = nullptr;
            system->createDSP(&d, &dsp);
            return dsp;
        }
    };

    // Multiplies by a factor; a unit to put in chains.
    struct GainUnit
    {
        float factor = 2.0f;
        static FMOD::Result Read(FMOD::DSPState* state, float* in, float* out, unsigned int length, int inChannels, int)
        {
            void* user = nullptr;
            state->instance->getUserData(&user);
            // Read anew for each block, so a changed factor takes effect with the next pull.
            const float k = static_cast<GainUnit*>(user)->factor;
            // The output is filled using the input's channel count, so both sides are expected to
            // have the same layout.
            for (unsigned int i = 0; i < length * unsigned(inChannels); ++i)
                out[i] = in[i] * k;
            return FMOD::kOK;
        }
        FMOD::DSP* Create(FMOD::System* system)
        {
            FMOD::DSPDescription d{};
            std::strcpy(d.name, "gain");
            d.read = &Read;
            d.userData = this;
            FMOD::DSP* dsp = nullptr;
            system->createDSP(&d, &dsp);
            return dsp;
        }
    };
}
