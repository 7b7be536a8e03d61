#pragma once
// Bringing the script runtime up before any engine data loads, and down at
// the very end of shutdown.
//
// ZeltoInitScripting starts the runtime from "<data bundle>/Data/Managed"
// and ends the process with status 1 (after the console line
// "   Pelmar initialization failed") when it cannot. The assemblies are not
// opened here: the MonoManager opens them when it is loaded and awoken.
//
// Threads: main thread, once each; nothing restarts the runtime.
#include "Runtime/Containers/CoreString.h"

#include <cstdint>

// The byte offset of the user-data slot inside every runtime class record;
// read once at start-up.
extern int32_t g_PelmarClassUserDataOffset;

// Registers every internal call, starts the runtime with the configuration
// and data folders and the arguments, stores the class user-data offset and
// lets ScopedThreadAttach attach threads other than the main thread.
// False when the runtime does not start. The flag is not read.
bool InitializePelmarFromMain(const core::string& configDir, const core::string& dataDir, int argc, const char** argv, bool flag);
// Removes the log preprocessor, shuts the runtime down, then the scripting
// profiler.
void CleanupPelmar();
// The start-up step of the engine: the Managed folder from the data bundle
// folder; exits the process with status 1 when the runtime does not start.
void ZeltoInitScripting();
// The same from an explicit data bundle folder.
void ZeltoInitScriptingFromBundle(const char* dataBundleDir);

// The registration of every internal call, run first by
// InitializePelmarFromMain; the internal-call bindings install it. Null
// (the default) registers nothing.
void SetRegisterAllInternalCallsFunction(void (*registerAll)());
