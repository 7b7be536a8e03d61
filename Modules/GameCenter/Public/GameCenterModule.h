#pragma once
// The Game Center module among the statically linked modules
// (RegisterModule_GameCenter and IsModuleInitialized_GameCenter are
// declared with the module manager). Its initialise callback arms the
// PostLateUpdate entry "ExecuteGameCenterCallbacks", which delivers the
// queued results, one per frame; clean-up leaves the entry in place.
//
// Threads: the main thread, during engine start and clean-up.
struct ModuleSpec;

// A record of two words, zeroed on each call.
const ModuleSpec& GetGameCenterModuleSpec();
void InitializeModule_GameCenter();
void CleanupModule_GameCenter();

struct PostLateUpdateExecuteGameCenterCallbacksRegistrator
{
    static void Forward();
};
