/*
 * Logs any result other than kOK and returns it unchanged, so callers can still branch on it.
 */
#include "Modules/Audio/Public/AudioErrorCheck.h"

#include "Runtime/Logging/LogAssert.h"

int _CheckFMODError(int result, const char* file, int line, const char* call)
{
    if (result != FMOD::kOK)
        ErrorStringMsg("%s(%d) : Error executing %s (%s)", file, line, call, FMOD_ErrorString(result));
    return result;
}
