#pragma once
// The JSON module's frame: how the module manager learns of it and what its
// initialisation sets up.
//
// RegisterModule_JSONSerialize (declared with the module manager, which
// calls it while it loads the statically linked modules) appends the
// module's empty record and registers RegisterModuleICalls_JSONSerialize,
// InitializeModule_JSONSerialize and CleanupModule_JSONSerialize with the
// manager. The internal calls themselves are registered by the engine's
// list of internal calls at script start-up, so the module's
// internal-call registration does nothing.
//
// Initialisation registers the callback that creates the two JSON command
// tables when the script manager wakes and the serialization-cache builder
// that adds the JSON queues to every class's cache data; clean-up removes
// both (tables already made stay in the traits cache). Both are idempotent.
// Main thread, at engine start and end.
struct ModuleSpec;

const ModuleSpec& GetJSONSerializeModuleSpec();
void InitializeModule_JSONSerialize();
void CleanupModule_JSONSerialize();

// The frame proper, without the module flag.
void InternalInitializeModule_JSONSerialize();
void InternalCleanupModule_JSONSerialize();
bool IsJSONSerializeFrameInitialized();
