/*
 * Turns a result code into a constant English text through one switch, with a range check for the
 * codes that have no case.
 */
#include "Platform/AudioKit/Result.h"

// Takes a plain int, so a value outside the enum is accepted too. The texts are string literals:
// they last as long as the program and the caller must not free them.
const char* FMOD_ErrorString(int result)
{
    switch (result)
    {
        case FMOD::kOK: return "No errors.";
        case FMOD::kErrInvalidParameter: return "A parameter of the call is out of range or null.";
        case FMOD::kErrNotInitialized: return "The audio system has not been initialised.";
        case FMOD::kErrAlreadyInitialized: return "The audio system is already initialised.";
        case FMOD::kErrNoFreeChannel: return "Every channel of the audio system is in use.";
        case FMOD::kErrDSPInUse: return "The DSP unit is already part of a chain or playing on a channel.";
        case FMOD::kErrDSPCycle: return "The DSP connection would make the unit an input of itself.";
        case FMOD::kErrNotConnected: return "The DSP units are not connected.";
        case FMOD::kErrOutputOpen: return "The audio output could not be opened.";
        case FMOD::kErrOutputWrite: return "The audio output refused the mixed block.";
        case FMOD::kErrTooManyFrames: return "The mix request exceeds the audio system's block limit.";
        case FMOD::kErrUserCallback: return "A DSP unit's create callback reported an error.";
        case FMOD::kErrNotPlaying: return "The channel is no longer playing.";
        case FMOD::kErrInternal: return "The audio system met an internal error.";
        case FMOD::kErrInvalidFloat: return "A parameter value is not a finite number.";
        case FMOD::kErrInvalidHandle: return "The handle does not refer to a live audio object.";
        case FMOD::kErrUnsupported: return "The audio system does not support this operation.";
        default: break;
    }
    // Codes without a case split in two here: 20 and 95 read as reserved, while 96 and -1 fall
    // through to the unknown text. A new enum value needs its own case above, or it reads as
    // reserved.
    if (result >= 0 && result <= FMOD::kLastResultCode)
        return "Result code reserved by the audio system.";
    return "Unknown error.";
}
