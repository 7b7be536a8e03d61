/*
 * Builds the graph of units and pulls sound through it. A connection sits in two lists, the
 * m_Outputs of its input and the m_Inputs of its output; addInput creates it, and DropConnection
 * takes it out of both and deletes it. Chains lie on top of this graph: m_ChainLink marks the
 * connection to the unit below and m_ChainHead points at the owner's head slot, so calls that
 * rewire the graph must keep these right. Mixing works backwards, from a unit through its inputs,
 * by recursion in Process.
 */
#include "Platform/AudioKit/DSP.h"

#include "Platform/AudioKit/KitInternal.h"
#include "Platform/AudioKit/System.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace FMOD
{
    Result DSPConnection::setMix(float gain)
    {
        if (!std::isfinite(gain))
            return kErrInvalidFloat;
        KitLock lock(m_Output->m_System->m_Lock);
        m_Mix = gain;
        return kOK;
    }

    Result DSPConnection::getMix(float* gain) const
    {
        if (gain == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_Output->m_System->m_Lock);
        *gain = m_Mix;
        return kOK;
    }

    Result DSPConnection::getInput(DSP** input) const
    {
        if (input == nullptr)
            return kErrInvalidParameter;
        *input = m_Input;
        return kOK;
    }

    Result DSPConnection::getOutput(DSP** output) const
    {
        if (output == nullptr)
            return kErrInvalidParameter;
        *output = m_Output;
        return kOK;
    }

    // Copies the description, but of the parameters only the pointer: setParameter reads ranges
    // through it later, so the caller's array must live as long as the unit. Defaults are stored
    // without calling the set-parameter callback.
    DSP::DSP(System* system, const DSPDescription& description, DSPType type, int channels)
        : m_System(system), m_Description(description), m_State{this, nullptr}, m_Type(type), m_Channels(channels),
          m_UserData(description.userData)
    {
        m_Description.name[sizeof(m_Description.name) - 1] = '\0';
        const int count = std::max(0, description.parameterCount);
        m_Parameters.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            m_Parameters[size_t(i)] = description.parameters != nullptr ? description.parameters[i].defaultValue : 0.0f;
    }

    DSP::~DSP() = default;

    Result DSP::release()
    {
        System* system = m_System;
        KitLock lock(system->m_Lock);
        if (m_MixerOf != nullptr)
            return kErrInvalidParameter;  // a group's own unit goes with the group
        // Leaves the chain while its links still exist; disconnectFrom first would delete them,
        // and the neighbours could not be joined.
        remove();
        if (m_PlayedBy != nullptr)
        {
            m_PlayedBy->m_Source = nullptr;
            if (m_PlayedBy->m_Head == this)
                m_PlayedBy->m_Head = nullptr;
            m_PlayedBy = nullptr;
        }
        disconnectFrom(nullptr);
        system->DestroyUnit(this);
        return kOK;
    }

    Result DSP::remove()
    {
        KitLock lock(m_System->m_Lock);
        if (m_ChainHead == nullptr)
            return kOK;
        if (m_MixerOf != nullptr)
            return kErrInvalidParameter;
        DSP* below = m_ChainLink != nullptr ? m_ChainLink->m_Input : nullptr;
        if (m_ChainLink != nullptr)
        {
            DropConnection(m_ChainLink);
            m_ChainLink = nullptr;
        }
        // Moved connections stay the same objects, so the unit above keeps a valid m_ChainLink:
        // with M feeding A and A feeding B, removing A turns the A-to-B connection into M-to-B.
        if (below != nullptr)
            MoveOutputsTo(below);
        else
        {
            // The bottom of a channel's chain: the units above lose their source.
            while (!m_Outputs.empty())
                DropConnection(m_Outputs.back());
        }
        if (*m_ChainHead == this)
            *m_ChainHead = below;
        m_ChainHead = nullptr;
        // DropConnection set this above, because m_ChainHead was still set then; left on, it would
        // turn the next input of a free unit into a chain link.
        m_ChainLinkLost = false;
        if (m_PlayedBy != nullptr)
        {
            m_PlayedBy->m_Source = nullptr;
            m_PlayedBy = nullptr;
        }
        return kOK;
    }

    Result DSP::setActive(bool active)
    {
        KitLock lock(m_System->m_Lock);
        m_Active = active;
        return kOK;
    }

    Result DSP::getActive(bool* active) const
    {
        if (active == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        *active = m_Active;
        return kOK;
    }

    Result DSP::setBypass(bool bypass)
    {
        KitLock lock(m_System->m_Lock);
        m_Bypass = bypass;
        return kOK;
    }

    Result DSP::getBypass(bool* bypass) const
    {
        if (bypass == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        *bypass = m_Bypass;
        return kOK;
    }

    Result DSP::setParameter(int index, float value)
    {
        if (!std::isfinite(value))
            return kErrInvalidFloat;
        KitLock lock(m_System->m_Lock);
        if (index < 0 || size_t(index) >= m_Parameters.size())
            return kErrInvalidParameter;
        if (m_Description.parameters != nullptr)
        {
            const DSPParameterDescription& d = m_Description.parameters[index];
            // std::clamp is undefined when the minimum exceeds the maximum, so such a range is
            // ignored. With a range of 0 to 1, 1.5 is stored as 1.
            if (d.minimum <= d.maximum)
                value = std::clamp(value, d.minimum, d.maximum);
        }
        m_Parameters[size_t(index)] = value;
        // The value is stored already and stays so if the callback reports an error, which goes
        // back to the caller.
        if (m_Description.setParameter != nullptr)
            return m_Description.setParameter(&m_State, index, value);
        return kOK;
    }

    Result DSP::getParameter(int index, float* value, char* valueText, int valueTextLength) const
    {
        KitLock lock(m_System->m_Lock);
        if (index < 0 || size_t(index) >= m_Parameters.size())
            return kErrInvalidParameter;
        float current = m_Parameters[size_t(index)];
        char text[16] = {};
        if (m_Description.getParameter != nullptr)
        {
            const Result r = m_Description.getParameter(const_cast<DSPState*>(&m_State), index, &current, text);
            if (r != kOK)
                return r;
        }
        if (value != nullptr)
            *value = current;
        if (valueText != nullptr && valueTextLength > 0)
        {
            // Terminates the text whatever the callback wrote there, so strlen stays inside the 16
            // bytes. The copy is then cut to the caller's buffer: "100 Hz" with length 4 gives
            // "100".
            text[sizeof(text) - 1] = '\0';
            const size_t n = std::min(std::strlen(text), size_t(valueTextLength - 1));
            std::memcpy(valueText, text, n);
            valueText[n] = '\0';
        }
        return kOK;
    }

    Result DSP::getNumInputs(int* count) const
    {
        if (count == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        *count = int(m_Inputs.size());
        return kOK;
    }

    Result DSP::getNumOutputs(int* count) const
    {
        if (count == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        *count = int(m_Outputs.size());
        return kOK;
    }

    Result DSP::getInput(int index, DSP** input, DSPConnection** connection) const
    {
        KitLock lock(m_System->m_Lock);
        if (index < 0 || size_t(index) >= m_Inputs.size())
            return kErrInvalidParameter;
        if (input != nullptr)
            *input = m_Inputs[size_t(index)]->m_Input;
        if (connection != nullptr)
            *connection = m_Inputs[size_t(index)];
        return kOK;
    }

    Result DSP::getOutput(int index, DSP** output, DSPConnection** connection) const
    {
        KitLock lock(m_System->m_Lock);
        if (index < 0 || size_t(index) >= m_Outputs.size())
            return kErrInvalidParameter;
        if (output != nullptr)
            *output = m_Outputs[size_t(index)]->m_Output;
        if (connection != nullptr)
            *connection = m_Outputs[size_t(index)];
        return kOK;
    }

    // Follows outputs depth first to see whether sound from this unit reaches target; a unit
    // counts as feeding itself. No visited mark is kept, so the walk ends only on a graph without
    // loops.
    bool DSP::Feeds(const DSP* target) const
    {
        if (this == target)
            return true;
        for (const DSPConnection* c : m_Outputs)
            if (c->m_Output->Feeds(target))
                return true;
        return false;
    }

    Result DSP::addInput(DSP* input, DSPConnection** connection)
    {
        if (input == nullptr || input->m_System != m_System)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        // Asked of this unit, not of input: if A already feeds B, A.addInput(B) would close a
        // loop. Passing the unit itself is refused too.
        if (Feeds(input))
            return kErrDSPCycle;
        DSPConnection* c = new DSPConnection(input, this);
        m_Inputs.push_back(c);
        input->m_Outputs.push_back(c);
        if (m_ChainLinkLost)
        {
            // A unit in a chain whose link below was disconnected by hand
            // (to splice something in): the next input it gets is that link.
            m_ChainLink = c;
            m_ChainLinkLost = false;
        }
        if (connection != nullptr)
            *connection = c;
        return kOK;
    }

    void DSP::DropConnection(DSPConnection* c)
    {
        DSP* in = c->m_Input;
        DSP* out = c->m_Output;
        in->m_Outputs.erase(std::remove(in->m_Outputs.begin(), in->m_Outputs.end(), c), in->m_Outputs.end());
        out->m_Inputs.erase(std::remove(out->m_Inputs.begin(), out->m_Inputs.end(), c), out->m_Inputs.end());
        // A chain unit that loses its link remembers the loss, so that addInput can restore the
        // chain; outside a chain nothing is remembered.
        if (out->m_ChainLink == c)
        {
            out->m_ChainLink = nullptr;
            out->m_ChainLinkLost = out->m_ChainHead != nullptr;
        }
        delete c;
    }

    // Repoints the connections instead of making new ones, which keeps their gains and their
    // places in the receivers' input lists. The other unit must not be this one, since pushing
    // onto the list being walked would break the loop.
    void DSP::MoveOutputsTo(DSP* other)
    {
        for (DSPConnection* c : m_Outputs)
        {
            c->m_Input = other;
            other->m_Outputs.push_back(c);
        }
        m_Outputs.clear();
    }

    Result DSP::disconnectFrom(DSP* target)
    {
        KitLock lock(m_System->m_Lock);
        // With a null target there need be nothing to drop, so that case counts as found from the
        // start.
        bool found = target == nullptr;
        // Backwards, because DropConnection erases the entry at i; the lower ones keep their
        // places.
        for (size_t i = m_Inputs.size(); i-- > 0;)
            if (target == nullptr || m_Inputs[i]->m_Input == target)
            {
                DropConnection(m_Inputs[i]);
                found = true;
            }
        for (size_t i = m_Outputs.size(); i-- > 0;)
            if (target == nullptr || m_Outputs[i]->m_Output == target)
            {
                DropConnection(m_Outputs[i]);
                found = true;
            }
        return found ? kOK : kErrNotConnected;
    }

    Result DSP::setUserData(void* userData)
    {
        KitLock lock(m_System->m_Lock);
        m_UserData = userData;
        return kOK;
    }

    Result DSP::getUserData(void** userData) const
    {
        if (userData == nullptr)
            return kErrInvalidParameter;
        KitLock lock(m_System->m_Lock);
        *userData = m_UserData;
        return kOK;
    }

    Result DSP::getSystemObject(System** system) const
    {
        if (system == nullptr)
            return kErrInvalidParameter;
        *system = m_System;
        return kOK;
    }

    const float* DSP::Process(unsigned int frames, uint64_t pass)
    {
        // A unit that feeds two others is pulled twice in a pass. The second pull gets the
        // finished block, so the read callback runs once and its state does not advance twice.
        if (m_Pass == pass && m_PassFrames == frames)
            return m_Out.data();
        const size_t count = size_t(frames) * size_t(m_Channels);
        // Buffers only grow here, so steady block sizes do not allocate: 480 frames of 2 channels
        // need 960 samples. Both grow together, so one test covers both.
        if (m_Out.size() < count)
        {
            m_Out.resize(count);
            m_In.resize(count);
        }
        m_Pass = pass;
        m_PassFrames = frames;
        float* out = m_Out.data();
        if (!m_Active || m_InProcess)
        {
            // Inactive, or pulled again by its own output through a channel:
            // silence, and the loop ends here.
            std::fill(out, out + count, 0.0f);
            return out;
        }
        m_InProcess = true;
        float* in = m_In.data();
        // The steps below add into this buffer, so it has to start at zero.
        std::fill(in, in + count, 0.0f);
        for (size_t i = 0; i < m_Inputs.size(); ++i)
        {
            DSPConnection* c = m_Inputs[i];
            const float* src = c->m_Input->Process(frames, pass);
            AddMapped(in, m_Channels, src, c->m_Input->m_Channels, frames, c->m_Mix);
        }
        if (m_MixerOf != nullptr)
        {
            // Channels join after the unit's inputs and before the gain, so volume and mute cover
            // child groups too. Mute is a gain of 0 applied after the pull, so the inputs are
            // still pulled.
            m_MixerOf->MixChannels(in, frames, m_Channels, pass);
            const float gain = m_MixerOf->Gain();
            if (gain != 1.0f)
                for (size_t i = 0; i < count; ++i)
                    in[i] *= gain;
        }
        // Bypass skips the callback but not the work above: inputs are still pulled, and a group's
        // gain still applies.
        if (m_Bypass || m_Description.read == nullptr)
            std::copy(in, in + count, out);
        else if (m_Description.read(&m_State, in, out, frames, m_Channels, m_Channels) != kOK)
            std::fill(out, out + count, 0.0f);  // a failed block is silence, never stale samples
        m_InProcess = false;
        return out;
    }
}
