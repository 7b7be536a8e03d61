#pragma once
// The audio kit's result codes. Every kit call returns one; 0 is success.
// The codes the engine itself returns from its callbacks (33, 35, 36, 80)
// are fixed; the others are this kit's own.
#include <cstdint>

namespace FMOD
{
    enum Result : int32_t
    {
        kOK = 0,
        kErrInvalidParameter = 1,   // a null out-pointer, a bad index, a bad argument
        kErrNotInitialized = 2,     // the system was not initialised (or was released)
        kErrAlreadyInitialized = 3,
        kErrNoFreeChannel = 4,      // every channel of the pool is playing
        kErrDSPInUse = 5,           // the DSP already belongs to a chain or is played by a channel
        kErrDSPCycle = 6,           // the connection would feed a DSP its own output
        kErrNotConnected = 7,       // no connection between the two DSPs
        kErrOutputOpen = 8,         // the output sink refused to open
        kErrOutputWrite = 9,        // the output sink refused a block
        kErrTooManyFrames = 10,     // a mix request above the kit's block limit
        kErrUserCallback = 11,      // a DSP's create callback failed
        kErrNotPlaying = 12,        // the channel has ended
        kErrInternal = 33,
        kErrInvalidFloat = 35,      // NaN or infinite parameter value
        kErrInvalidHandle = 36,
        kErrUnsupported = 80,
    };

    // Highest code that has a text of its own (others read "Unknown error.").
    inline constexpr int kLastResultCode = 95;
}

// The kit's text for a result code: codes 0 to 95 have the kit's own text,
// any other code reads "Unknown error.". Never null; any thread.
const char* FMOD_ErrorString(int result);
