#pragma once
// Bringing script-object serialization up once the script manager has
// loaded its assemblies and filled the engine's class tables: the
// serialization classes are looked up, the traits of the binary kinds are
// registered, and the type-tree cache is given the transfer that describes
// script objects' fields (so script classes get their real layouts).
//
// Main thread, before any script object is serialized; calling it again
// (after a domain reload) replaces what the previous call installed.
void InitializeScriptSerialization();
