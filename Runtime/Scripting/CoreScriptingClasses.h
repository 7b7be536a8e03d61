#pragma once
// The core module's table of script classes and methods; see
// ScriptingClassTables.h for all tables and how they are built.
#include "Runtime/Scripting/ScriptingClassTables.h"
