#pragma once
// The process arguments the engine reads its command-line options from, and
// the flags derived from them once at start-up. The host (or a test) sets
// them; until then there are none.
//
// Option syntax: an option is an argument equal, ASCII case folded, to "-"
// followed by its name; every argument is examined, the first (the program
// path) too. Its values are the arguments that follow its first occurrence,
// up to the first that is empty or starts with "-" and a non-digit (a lone
// "-" and negative numbers are values).
//
// The arguments are copied (the host's strings need not outlive the call).
// Threads: setting and reading are safe from any thread (one lock); the
// derived flags are atomics.
#include <string>
#include <string_view>
#include <vector>

// Replaces the argument list with a copy of argv[0..argc) (null entries
// read as empty strings) and derives the flags from it: batch mode
// ("batchmode"), headless ("headless"), no graphics ("nographics"), test run
// ("runTests", "runEditorTests", "runNativeTests"), automated ("automated").
void SetProcessArguments(int argc, const char* const* argv);
// SetProcessArguments, then the stack-trace options: the first value of
// "stackTraceLogType" ("None", "ScriptOnly", "Full", exactly) becomes every
// log type's stack-trace override; each value of
// "forceFullStacktrace" naming a log type ("Error", "Assert", "Warning",
// "Log", "Exception", "Debug") forces that type's traces to full.
void SetupArgv(int argc, const char* const* argv);

// True when an argument is the option.
bool HasARGV(std::string_view name);
// The values after the option's first occurrence (see above).
std::vector<std::string> GetValuesForARGV(std::string_view name);
// The first of them; empty when the option is absent or has no value.
std::string GetFirstValueForARGV(std::string_view name);

bool IsBatchmode();
// Overwrites the batch-mode flag (the host's per-frame call clears it).
void SetIsBatchmode(bool batchmode);
// Headless, or batch mode with no graphics; otherwise whether the boot
// options hold the key "headless".
bool IsHeadless();
// False in batch mode, test runs and automated runs.
bool IsHumanControllingUs();
// Always false in the player.
bool IsBuildingAnyResources();
