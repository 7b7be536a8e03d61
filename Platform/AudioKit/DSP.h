#pragma once
// DSP units and their connections: the nodes of the kit's mixing graph.
//
// A unit sums its inputs (each through a connection with a mix gain), then
// processes the sum: a custom unit through its description's read callback,
// a built-in mixer unit by passing it on. A bypassed unit passes its input
// through unprocessed; an inactive unit outputs silence without pulling its
// inputs. Connections that would make a unit feed itself are refused.
//
// Ownership: units are created by System::createDSP / createDSPByType and
// live until release(); releasing a unit disconnects it, takes it out of
// the chain it sits in (a channel's or a group's) and calls its release
// callback. Connections belong to the units they join.
//
// Threads: every call takes the system's mixer lock, so the main thread may
// rewire the graph while another thread mixes. The callbacks of custom
// units run on the thread that mixes (System::mix), under that lock; from
// there they may call getUserData and getSystemObject.
#include "Platform/AudioKit/Result.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace FMOD
{
    class System;
    class DSP;
    class DSPConnection;
    class Channel;
    class ChannelGroup;

    // What a custom unit's callbacks receive: the unit, and a word the
    // create callback may fill for its own state.
    struct DSPState
    {
        DSP* instance;
        void* pluginData;
    };

    typedef Result (*DSPCreateCallback)(DSPState* state);
    typedef Result (*DSPReleaseCallback)(DSPState* state);
    typedef Result (*DSPResetCallback)(DSPState* state);
    // in: the summed inputs, length x inChannels samples (silence when the
    // unit has no input); out: length x outChannels samples to fill.
    typedef Result (*DSPReadCallback)(DSPState* state, float* in, float* out, unsigned int length, int inChannels,
                                      int outChannels);
    typedef Result (*DSPSetPositionCallback)(DSPState* state, unsigned int position);
    typedef Result (*DSPSetParameterCallback)(DSPState* state, int index, float value);
    // valueText, when not null, has room for 16 characters.
    typedef Result (*DSPGetParameterCallback)(DSPState* state, int index, float* value, char* valueText);

    // One parameter of a custom unit: 56 bytes.
    struct DSPParameterDescription
    {
        float minimum;
        float maximum;
        float defaultValue;
        char name[16];
        char label[16];
        const char* description;
    };
    static_assert(sizeof(DSPParameterDescription) == 56, "a parameter description is 56 bytes");

    // A custom unit: 136 bytes. Unused callbacks are null; channels 0 means
    // the system's output channel count.
    struct DSPDescription
    {
        char name[32];
        int channels;
        DSPCreateCallback create;
        DSPReleaseCallback release;
        DSPResetCallback reset;
        DSPReadCallback read;
        DSPSetPositionCallback setPosition;
        int parameterCount;
        DSPParameterDescription* parameters;
        DSPSetParameterCallback setParameter;
        DSPGetParameterCallback getParameter;
        void* reserved[2];  // keep zero
        void* userData;
    };
    static_assert(sizeof(DSPDescription) == 136, "a DSP description is 136 bytes");

    enum DSPType : int32_t
    {
        kDSPTypeUnknown = 0,
        kDSPTypeMixer = 1,  // sums its inputs, nothing more
    };

    class DSPConnection
    {
    public:
        Result setMix(float gain);
        Result getMix(float* gain) const;
        Result getInput(DSP** input) const;
        Result getOutput(DSP** output) const;

    private:
        friend class DSP;
        friend class System;
        friend class Channel;
        friend class ChannelGroup;
        DSPConnection(DSP* input, DSP* output) : m_Input(input), m_Output(output) {}

        DSP* m_Input;
        DSP* m_Output;
        float m_Mix = 1.0f;
    };

    class DSP
    {
    public:
        Result release();
        // Takes the unit out of the chain it sits in; the units on either
        // side are joined. Not in a chain: nothing happens.
        Result remove();

        Result setActive(bool active);
        Result getActive(bool* active) const;
        Result setBypass(bool bypass);
        Result getBypass(bool* bypass) const;

        // kErrInvalidFloat for NaN or infinity, kErrInvalidParameter for an
        // index outside the description's parameters; the value is clamped
        // to the parameter's range and handed to the set-parameter callback.
        Result setParameter(int index, float value);
        Result getParameter(int index, float* value, char* valueText, int valueTextLength) const;

        // Connection index counts the unit's inputs (outputs) in the order
        // they were made; the chain link made by addDSP is an ordinary input.
        Result getNumInputs(int* count) const;
        Result getNumOutputs(int* count) const;
        Result getInput(int index, DSP** input, DSPConnection** connection) const;
        Result getOutput(int index, DSP** output, DSPConnection** connection) const;
        // Makes input an input of this unit. kErrDSPCycle when this unit
        // already feeds input; a second connection between the same pair is
        // allowed (the inputs add up).
        Result addInput(DSP* input, DSPConnection** connection);
        // Drops every connection from target into this unit and from this
        // unit into target; null drops every connection of this unit. A unit
        // of a chain that loses its link below takes the next addInput as
        // that link, so a unit spliced in between keeps the chain whole.
        Result disconnectFrom(DSP* target);

        Result setUserData(void* userData);
        Result getUserData(void** userData) const;
        Result getSystemObject(System** system) const;

        // Diagnostics for tests and tools.
        const char* GetName() const { return m_Description.name; }
        int GetChannelCount() const { return m_Channels; }

    private:
        friend class System;
        friend class Channel;
        friend class ChannelGroup;
        friend class DSPConnection;

        DSP(System* system, const DSPDescription& description, DSPType type, int channels);
        ~DSP();

        // Under the mixer lock, from System. The unit's output for this mix
        // pass: frames x GetChannelCount() samples, computed once per pass.
        const float* Process(unsigned int frames, uint64_t pass);
        bool Feeds(const DSP* target) const;
        void DropConnection(DSPConnection* connection);
        void MoveOutputsTo(DSP* other);

        System* m_System;
        DSPDescription m_Description;
        DSPState m_State;
        DSPType m_Type;
        int m_Channels;
        void* m_UserData;
        bool m_Active = true;
        bool m_Bypass = false;
        bool m_InProcess = false;
        std::vector<float> m_Parameters;
        std::vector<DSPConnection*> m_Inputs;
        std::vector<DSPConnection*> m_Outputs;
        // The head slot of the chain this unit sits in, and the connection
        // that links it to the next unit down the chain.
        DSP** m_ChainHead = nullptr;
        DSPConnection* m_ChainLink = nullptr;
        bool m_ChainLinkLost = false;
        Channel* m_PlayedBy = nullptr;
        ChannelGroup* m_MixerOf = nullptr;  // the group whose inputs this unit sums
        std::vector<float> m_In;
        std::vector<float> m_Out;
        uint64_t m_Pass = 0;
        unsigned int m_PassFrames = 0;
    };
}
