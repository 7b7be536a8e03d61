#pragma once
// The internal calls behind the script-side web request
// (ZeltoEngine.Networking.ZeltoWebRequest) and the redirect helper
// (ZeltoEngineInternal.WebRequestUtils), registered with the script runtime
// at runtime start. A request handle is the core's request; the script
// object holds its creator's reference until Dispose.
//
// Bad input: a zero handle does nothing and reads as an empty request; a
// header that could add lines is refused (false); a null URL is an empty
// one, which the request ends with an error for.
//
// Threads: any thread attached to the script runtime.

// Registers the calls (once per process; later calls do nothing).
void RegisterWebRequestInternalCalls();
