#pragma once
// Native tables of script classes and methods. Native code that needs a
// script class or method by identity (a yield instruction, an attribute
// class, a callback such as the application focus event) reads a slot of a
// table instead of searching the runtime by name: every name is resolved
// once, when a table is built, and a miss leaves the slot null.
//
// Two kinds of table:
// - one record per engine module with script code (CoreScriptingClasses and
//   the five module records below), built lazily by the first call of its
//   accessor and registered so that it is freed and rebuilt together with
//   the common record. The slots and their names are listed once, in
//   ScriptingClassTables.def;
// - the common record (CommonScriptingClasses): the core library's classes
//   the engine uses everywhere, plus the core module's image. The scripting
//   manager owns it and fills it after the assemblies are loaded.
//
// A required slot that misses logs one error; an optional one is silent.
// Nothing here throws or stops start-up.
//
// Ownership: each module record is allocated under the script-manager label
// and owned by its global pointer; readers must not keep a record pointer
// across a rebuild (ClearCommonScriptingClasses frees every record), only
// read slots through the accessor.
//
// Threads: built, filled and cleared on the main thread while the runtime
// starts or stops; a module record built lazily is built on the thread of
// its first user. No lock: two threads asking for a table for the first
// time at once is not supported.
#include "Runtime/Scripting/ScriptingTypes.h"

#include <cstdint>

// ---- the module records -----------------------------------------------------

#define SCRIPTING_SLOT_MEMBER_REQUIRED_TYPE ScriptingClassPtr
#define SCRIPTING_SLOT_MEMBER_OPTIONAL_TYPE ScriptingClassPtr
#define SCRIPTING_SLOT_MEMBER_REQUIRED_METHOD ScriptingMethodPtr
#define SCRIPTING_SLOT_MEMBER_OPTIONAL_METHOD ScriptingMethodPtr
#define SCRIPTING_TABLE(record, assembly) struct record {
#define SCRIPTING_SLOT(kind, member, nameSpace, className, methodName) SCRIPTING_SLOT_MEMBER_##kind member;
#define SCRIPTING_TABLE_END(record) };
#include "Runtime/Scripting/ScriptingClassTables.def"
#undef SCRIPTING_TABLE
#undef SCRIPTING_SLOT
#undef SCRIPTING_TABLE_END

static_assert(sizeof(CoreScriptingClasses) == 373 * sizeof(void*), "the core table has 373 slots");
static_assert(sizeof(AudioScriptingClasses) == 10 * sizeof(void*));
static_assert(sizeof(SubsystemsScriptingClasses) == 14 * sizeof(void*));
static_assert(sizeof(ZeltoWebRequestScriptingClasses) == 7 * sizeof(void*));
static_assert(sizeof(GameCenterScriptingClasses) == 26 * sizeof(void*));
static_assert(sizeof(XRScriptingClasses) == 26 * sizeof(void*));

// The accessors build and register their table on first call; the plain
// accessors forward to them; Initialize* builds (the module's fill
// callback) and Cleanup* frees the table and nulls its pointer (its clear
// callback).
CoreScriptingClasses* GetCoreScriptingClassesPtr();
CoreScriptingClasses* GetCoreScriptingClasses();
void InitializeCoreScriptingClasses();
void CleanupCoreScriptingClasses();
AudioScriptingClasses* GetAudioScriptingClassesPtr();
AudioScriptingClasses* GetAudioScriptingClasses();
void InitializeAudioScriptingClasses();
void CleanupAudioScriptingClasses();
SubsystemsScriptingClasses* GetSubsystemsScriptingClassesPtr();
void InitializeSubsystemsScriptingClasses();
void CleanupSubsystemsScriptingClasses();
ZeltoWebRequestScriptingClasses* GetZeltoWebRequestScriptingClassesPtr();
ZeltoWebRequestScriptingClasses* GetZeltoWebRequestScriptingClasses();
void InitializeZeltoWebRequestScriptingClasses();
void CleanupZeltoWebRequestScriptingClasses();
GameCenterScriptingClasses* GetGameCenterScriptingClassesPtr();
GameCenterScriptingClasses* GetGameCenterScriptingClasses();
void InitializeGameCenterScriptingClasses();
void CleanupGameCenterScriptingClasses();
XRScriptingClasses* GetXRScriptingClassesPtr();
XRScriptingClasses* GetXRScriptingClasses();
void InitializeXRScriptingClasses();
void CleanupXRScriptingClasses();

// Whether a module's table is built right now (its global pointer is set),
// without building it.
bool IsCoreScriptingClassesBuilt();

// The native player loop names each of its 110 entries to scripts by a type
// of the core table: the slot of entry i, in loop order.
constexpr int kPlayerLoopEntryCount = 110;
int GetPlayerLoopEntrySlot(int entryIndex);
// The class in that slot of the core table (building the table if need be);
// null for an index outside 0..109.
ScriptingClassPtr GetPlayerLoopEntryScriptingClass(int entryIndex);

// Registers a module's pair of callbacks, each only once (a function with
// no user data already in its list is not added again).
void SetupModuleScriptingClasses(void (*fill)(), void (*clear)());

// ---- lookup primitives --------------------------------------------------------
// Names are C strings; the assembly is named by its file name
// ("ZeltoEngine.CoreModule.dll", "mscorlib.dll" for the core library). A
// nested class is "Outer/Inner" to any depth. Methods are found by name with
// any parameter count; the first the runtime returns wins.
ScriptingClassPtr OptionalType(const char* assembly, const char* nameSpace, const char* className);
// Logs "Unable to find type [%s]%s.%s" on a miss.
ScriptingClassPtr RequireType(const char* assembly, const char* nameSpace, const char* className);
ScriptingMethodPtr OptionalMethod(const char* assembly, const char* nameSpace, const char* className, const char* methodName);
// Logs "Unable to find method %s in [%s]%s.%s" when the class or the method is missing.
ScriptingMethodPtr RequireMethod(const char* assembly, const char* nameSpace, const char* className, const char* methodName);
// Straight from the core library image; nested names are not resolved.
ScriptingClassPtr RequireCorLibType(const char* nameSpace, const char* className);
ScriptingMethodPtr RequireCorLibMethod(const char* nameSpace, const char* className, const char* methodName);

// ---- the common record ----------------------------------------------------------

struct CommonScriptingClasses
{
    // The image of the engine's core module (from the class in core slot 133).
    ScriptingImagePtr zeltoEngineImage;
    ScriptingClassPtr system_Enum;
    ScriptingClassPtr iEnumerator;
    ScriptingClassPtr system_Object;
    ScriptingClassPtr system_Type;
    ScriptingClassPtr valueType;
    ScriptingClassPtr attribute;
    ScriptingClassPtr fixedBufferAttribute;
    ScriptingClassPtr intptr;
    ScriptingClassPtr uInt16;
    ScriptingClassPtr uInt32;
    ScriptingClassPtr uInt64;
    ScriptingClassPtr int16;
    ScriptingClassPtr int32;
    ScriptingClassPtr int64;
    ScriptingClassPtr boolean;
    ScriptingClassPtr multicastDelegate;
    ScriptingClassPtr attributeUsageAttribute;
    ScriptingClassPtr hashtable;
    ScriptingClassPtr arrayList;
    ScriptingClassPtr dateTime;
    ScriptingClassPtr iDictionary;
    ScriptingClassPtr iList;
    ScriptingClassPtr sByte;
    ScriptingClassPtr byte;
    ScriptingClassPtr character;
    ScriptingClassPtr string;
    ScriptingClassPtr floatSingle;
    // The one-dimensional array class of floatSingle.
    ScriptingClassPtr floatSingleArray;
    ScriptingClassPtr floatDouble;
    ScriptingMethodPtr iEnumerator_MoveNext;
    ScriptingMethodPtr iEnumerator_Current;
    ScriptingMethodPtr iDisposable_Dispose;
};
static_assert(sizeof(CommonScriptingClasses) == 33 * sizeof(void*), "the common record has 33 slots");

// Rebuilds every registered module table (in registration order), fills the
// image slot (building the core table if no one has yet), then the 32
// core-library slots.
void FillCommonScriptingClasses(CommonScriptingClasses& record);
void FillCommonScriptingClassesCorlibOnly(CommonScriptingClasses& record);
// Frees every registered module table and zeroes the record; the
// registrations stay, so the next fill rebuilds the same tables.
void ClearCommonScriptingClasses(CommonScriptingClasses& record);
// The record of the scripting manager; null before the manager exists.
CommonScriptingClasses* GetCommonScriptingClasses();
