#pragma once
// The check every audio-kit call's result goes through: a non-zero result
// is logged as an error "<file>(<line>) : Error executing <call> (<kit
// text>)" and handed back; nothing is stopped, the caller carries on with
// whatever state the kit left. Any thread.
#include "Platform/AudioKit/Result.h"

int _CheckFMODError(int result, const char* file, int line, const char* call);

// Checks a kit call, naming it by its own text and the audio source file
// the caller gives (for example "./Modules/Audio/Public/sound/SoundChannel").
#define FMOD_ASSERT_IN(file, call) _CheckFMODError((call), (file), __LINE__, #call)
