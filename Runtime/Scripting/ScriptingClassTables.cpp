/*
 * Resolves script classes and methods by name and keeps the results in records of pointer-sized
 * slots, so later users read a slot instead of searching. Each record is paired with a description
 * array expanded from the same list, and the two are linked by position alone. The first call of a
 * module's getter builds its record and registers a fill and a clear callback. Filling the common
 * record runs the fill callbacks first and then resolves the core library slots; clearing it runs
 * the clear callbacks. The lookup functions at the centre report a miss as null and never stop the
 * build.
 */
#include "Runtime/Scripting/ScriptingClassTables.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/CallbackArray.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Strings/StringUtilities.h"

#include <cstring>
#include <vector>

namespace
{
    // The list passes these names as bare words, and the header pastes the same words onto
    // SCRIPTING_SLOT_MEMBER_ to choose the member's type. A new kind therefore needs a name here,
    // a member macro there and a case in FillTable.
    enum SlotKind : uint8_t
    {
        REQUIRED_TYPE,
        OPTIONAL_TYPE,
        REQUIRED_METHOD,
        OPTIONAL_METHOD,
    };

    // What to look up for one slot. FillTable reads methodName for the two method kinds only.
    struct SlotDescription
    {
        SlotKind kind;
        const char* nameSpace;
        const char* className;
        const char* methodName;
    };

    // One assembly serves the whole table; slots[i] describes the pointer at index i of the
    // record.
    struct TableDescription
    {
        const char* assembly;
        const SlotDescription* slots;
        size_t slotCount;
    };

    // One description array per table, in record order, from the same list
    // the records are declared from.
#define SCRIPTING_TABLE(record, assemblyName) \
    const char k##record##Assembly[] = assemblyName; \
    const SlotDescription k##record##Slots[] = {
// The member name is dropped here, so order is the only tie between a description and its member.
#define SCRIPTING_SLOT(kind, member, nameSpace, className, methodName) {kind, nameSpace, className, methodName},
// Compares sizes: 10 descriptions with 8-byte pointers need a record of exactly 80 bytes. This
// catches a slot declared on one side only, or padding in the record, but not two entries that
// changed places.
#define SCRIPTING_TABLE_END(record) \
    };                              \
    static_assert(sizeof(k##record##Slots) / sizeof(SlotDescription) * sizeof(void*) == sizeof(record));
#include "Runtime/Scripting/ScriptingClassTables.def"
#undef SCRIPTING_TABLE
#undef SCRIPTING_SLOT
#undef SCRIPTING_TABLE_END

    // Indexed by loop entry, giving a slot index in the core table: entry 0 is slot 203, entry 1
    // is slot 202. The numbers are written by hand, so inserting a slot into the core list shifts
    // every slot after it and these values must follow. Each must name a type slot, because the
    // reader takes the pointer as a class.
    constexpr int kPlayerLoopEntrySlots[kPlayerLoopEntryCount] = {
        203, 202, 201, 204, 205, 206, 167, 171, 162, 156, 177, 161, 169, 157, 158, 168, 173, 178, 184, 185, 183, 172,
        165, 182, 179, 186, 180, 170, 174, 181, 159, 176, 160, 164, 175, 163, 189, 194, 190, 188, 197, 191, 193, 199,
        196, 195, 192, 198, 269, 268, 265, 266, 267, 270, 264, 272, 271, 275, 276, 277, 274, 251, 254, 257, 255, 253,
        256, 258, 252, 259, 225, 210, 232, 220, 243, 240, 226, 239, 248, 219, 212, 242, 237, 213, 238, 228, 234, 247,
        246, 211, 222, 221, 215, 208, 223, 241, 227, 209, 224, 244, 217, 236, 216, 233, 231, 235, 230, 218, 214, 229,
    };

    // The callbacks that rebuild and free the registered module tables.
    constinit CallbackArray s_ModuleFillCallbacks;
    // Both lists are constant-initialized, so they are ready before any dynamic initializer runs.
    constinit CallbackArray s_ModuleClearCallbacks;

    // Class and method slots have different pointer types, so the bytes are copied without naming
    // either. With 8-byte pointers, index 3 writes bytes 24 to 31 of the record.
    void StoreSlot(void* record, size_t index, const void* value)
    {
        std::memcpy(static_cast<char*>(record) + index * sizeof(void*), &value, sizeof(void*));
    }

    // Each description writes its own slot even on a miss, where the value is null, so one failed
    // lookup cannot shift the slots after it.
    void FillTable(const TableDescription& table, void* record)
    {
        for (size_t i = 0; i < table.slotCount; ++i)
        {
            const SlotDescription& slot = table.slots[i];
            const void* value = nullptr;
            switch (slot.kind)
            {
                case REQUIRED_TYPE: value = RequireType(table.assembly, slot.nameSpace, slot.className); break;
                case OPTIONAL_TYPE: value = OptionalType(table.assembly, slot.nameSpace, slot.className); break;
                case REQUIRED_METHOD: value = RequireMethod(table.assembly, slot.nameSpace, slot.className, slot.methodName); break;
                case OPTIONAL_METHOD: value = OptionalMethod(table.assembly, slot.nameSpace, slot.className, slot.methodName); break;
            }
            StoreSlot(record, i, value);
        }
    }

    // Takes the global by reference and nulls it before the memory goes, so the global never
    // points at a freed record. An unbuilt table is a no-op, which lets a clear run twice in a
    // row.
    template<class Record>
    void FreeTable(Record*& global)
    {
        Record* record = global;
        global = nullptr;
        if (record != nullptr)
            ZELTO_FREE(kMemScriptManager, record);
    }

    // The record is published before its first slot is filled, so that a
    // lookup made while filling finds the table being built, not a second
    // one. A table built again without a clear in between replaces the old
    // record rather than leaking it.
    template<class Record>
    void BuildTable(Record*& global, const TableDescription& table)
    {
        FreeTable(global);
        void* storage = ZELTO_MALLOC_ALIGNED(kMemScriptManager, sizeof(Record), 8);
        // A reader that reaches the table during the fill sees null in the slots not resolved yet,
        // not leftover memory.
        std::memset(storage, 0, sizeof(Record));
        global = static_cast<Record*>(storage);
        FillTable(table, storage);
    }
}

// ---- module tables -----------------------------------------------------------------

#define DEFINE_MODULE_TABLE(record)                                                                   \
    namespace                                                                                       \
    {                                                                                               \
        constinit record* s_##record = nullptr;                                                     \
        const TableDescription k##record##Table = {k##record##Assembly, k##record##Slots,            \
                                                  sizeof(k##record##Slots) / sizeof(SlotDescription)}; \
    }                                                                                               \
    void Initialize##record() { BuildTable(s_##record, k##record##Table); }                         \
    void Cleanup##record() { FreeTable(s_##record); }                                               \
    record* Get##record##Ptr()                                                                      \
    {                                                                                               \
        if (s_##record == nullptr)                                                                  \
        {                                                                                           \
            Initialize##record();                                                                   \
            SetupModuleScriptingClasses(&Initialize##record, &Cleanup##record);                     \
        }                                                                                           \
        return s_##record;                                                                          \
    }

// Each line creates one module's global pointer, table description, Initialize, Cleanup and
// getter. The getter builds first and registers second, so the fill callback matters only from the
// next common fill on. After a clear the pointer is null again, so the next getter call rebuilds
// the table and repeats the registration, which SetupModuleScriptingClasses then ignores.
DEFINE_MODULE_TABLE(CoreScriptingClasses)
DEFINE_MODULE_TABLE(AudioScriptingClasses)
DEFINE_MODULE_TABLE(SubsystemsScriptingClasses)
DEFINE_MODULE_TABLE(ZeltoWebRequestScriptingClasses)
DEFINE_MODULE_TABLE(GameCenterScriptingClasses)
DEFINE_MODULE_TABLE(XRScriptingClasses)
#undef DEFINE_MODULE_TABLE

CoreScriptingClasses* GetCoreScriptingClasses() { return GetCoreScriptingClassesPtr(); }
AudioScriptingClasses* GetAudioScriptingClasses() { return GetAudioScriptingClassesPtr(); }
ZeltoWebRequestScriptingClasses* GetZeltoWebRequestScriptingClasses() { return GetZeltoWebRequestScriptingClassesPtr(); }
GameCenterScriptingClasses* GetGameCenterScriptingClasses() { return GetGameCenterScriptingClassesPtr(); }
XRScriptingClasses* GetXRScriptingClasses() { return GetXRScriptingClassesPtr(); }

bool IsCoreScriptingClassesBuilt()
{
    return s_CoreScriptingClasses != nullptr;
}

int GetPlayerLoopEntrySlot(int entryIndex)
{
    // No slot has index -1, so callers can test for a negative result.
    return entryIndex >= 0 && entryIndex < kPlayerLoopEntryCount ? kPlayerLoopEntrySlots[entryIndex] : -1;
}

ScriptingClassPtr GetPlayerLoopEntryScriptingClass(int entryIndex)
{
    const int slot = GetPlayerLoopEntrySlot(entryIndex);
    // Checked before the getter is called, so a bad index does not cause the core table to be
    // built.
    if (slot < 0)
        return nullptr;
    ScriptingClassPtr klass;
    // The mirror of StoreSlot: entry 1 is slot 202, read at byte 1616 with 8-byte pointers. The
    // result is null if that class was not found.
    std::memcpy(&klass, reinterpret_cast<const char*>(GetCoreScriptingClassesPtr()) + slot * sizeof(void*), sizeof(void*));
    return klass;
}

// The two lists are checked separately and a null callback is skipped. Getters come back here
// after every clear; without the check, a table would be rebuilt several times in a single fill.
void SetupModuleScriptingClasses(void (*fill)(), void (*clear)())
{
    if (fill != nullptr && !s_ModuleFillCallbacks.IsRegistered(fill))
        s_ModuleFillCallbacks.Register(fill);
    if (clear != nullptr && !s_ModuleClearCallbacks.IsRegistered(clear))
        s_ModuleClearCallbacks.Register(clear);
}

// ---- lookup primitives ---------------------------------------------------------------

ScriptingClassPtr OptionalType(const char* assembly, const char* nameSpace, const char* className)
{
    // strchr below needs a real string, so a null name counts as a miss.
    if (className == nullptr)
        return nullptr;
    if (std::strchr(className, '/') == nullptr)
        return scripting_class_from_fullname(assembly, nameSpace, className);

    // "Outer/Inner/...": the outer class by name, then each nested type by
    // exact name.
    // Every '/' cuts, so an empty component names no class.
    std::vector<core::string> parts;
    // "A/B/C" gives the parts A, B and C; "A/" gives A and an empty part. A part is added before
    // the exit test, so parts[0] exists even for an empty name.
    for (const char* start = className;;)
    {
        const char* slash = std::strchr(start, '/');
        // The length is passed explicitly because a part in the middle ends at a slash, not at a
        // terminator.
        parts.emplace_back(core::string_ref(start, slash != nullptr ? size_t(slash - start) : std::strlen(start)));
        if (slash == nullptr)
            break;
        start = slash + 1;
    }
    ScriptingClassPtr klass = scripting_class_from_fullname(assembly, nameSpace, parts[0].c_str());
    std::vector<ScriptingClassPtr> nested;
    // Goes one nesting level deeper per part and stops at the first level that has no match, which
    // leaves klass null as the result.
    for (size_t i = 1; i < parts.size() && klass != nullptr; ++i)
    {
        // The vector is reused, so the previous level's types must not remain as candidates for
        // this one.
        nested.clear();
        scripting_class_get_nested_types(klass, nested);
        ScriptingClassPtr found = nullptr;
        for (ScriptingClassPtr candidate : nested)
        {
            const char* name = scripting_class_get_name(candidate);
            if (name != nullptr && parts[i] == name)
            {
                found = candidate;
                break;
            }
        }
        // Null when no candidate matched, which ends the outer loop.
        klass = found;
    }
    return klass;
}

// The error does not change the result: null is still returned, so readers of a required slot have
// to cope with null as well.
ScriptingClassPtr RequireType(const char* assembly, const char* nameSpace, const char* className)
{
    ScriptingClassPtr klass = OptionalType(assembly, nameSpace, className);
    if (klass == nullptr)
        DebugStringToFile(Format("Unable to find type [%s]%s.%s", assembly, nameSpace, className), "", 0, -1, kError);
    return klass;
}

// A missing class and a missing method both give null, and the caller cannot tell them apart.
ScriptingMethodPtr OptionalMethod(const char* assembly, const char* nameSpace, const char* className, const char* methodName)
{
    ScriptingClassPtr klass = OptionalType(assembly, nameSpace, className);
    return klass != nullptr ? Scripting::GetMethod(klass, methodName) : nullptr;
}

ScriptingMethodPtr RequireMethod(const char* assembly, const char* nameSpace, const char* className, const char* methodName)
{
    // Goes through the silent lookups, so a missing class produces one error that names the
    // method, not a second one for the class.
    ScriptingMethodPtr method = OptionalMethod(assembly, nameSpace, className, methodName);
    if (method == nullptr)
        DebugStringToFile(Format("Unable to find method %s in [%s]%s.%s", methodName, assembly, nameSpace, className), "", 0, -1, kError);
    return method;
}

ScriptingClassPtr RequireCorLibType(const char* nameSpace, const char* className)
{
    ScriptingImagePtr corlib = scripting_get_corlib();
    // Without a core library image the lookup is skipped and reported like any other miss.
    ScriptingClassPtr klass = corlib != nullptr ? scripting_class_from_name(corlib, nameSpace, className) : nullptr;
    if (klass == nullptr)
        DebugStringToFile(Format("Unable to find corlib type %s.%s", nameSpace, className), "", 0, -1, kError);
    return klass;
}

ScriptingMethodPtr RequireCorLibMethod(const char* nameSpace, const char* className, const char* methodName)
{
    ScriptingImagePtr corlib = scripting_get_corlib();
    // Looks the class up directly instead of through RequireCorLibType, which would log its own
    // error before the one below.
    ScriptingClassPtr klass = corlib != nullptr ? scripting_class_from_name(corlib, nameSpace, className) : nullptr;
    ScriptingMethodPtr method = klass != nullptr ? Scripting::GetMethod(klass, methodName) : nullptr;
    if (method == nullptr)
        DebugStringToFile(Format("Unable to find method %s in corlib %s.%s", methodName, nameSpace, className), "", 0, -1, kError);
    return method;
}

// ---- the common record --------------------------------------------------------------------

void FillCommonScriptingClasses(CommonScriptingClasses& record)
{
    // Runs before the core getter below. The other way round, a first fill would build and
    // register the core table, and this call would then free it and build it again.
    s_ModuleFillCallbacks.Invoke();
    ScriptingClassPtr engineObject = GetCoreScriptingClassesPtr()->object;
    // The object slot is null if its lookup missed; the image is then null too, and the core
    // library slots are still filled.
    record.zeltoEngineImage = engineObject != nullptr ? scripting_class_get_image(engineObject) : nullptr;
    FillCommonScriptingClassesCorlibOnly(record);
}

// Needs no module table and leaves zeltoEngineImage as it was. A miss logs an error and the
// remaining slots are still resolved.
void FillCommonScriptingClassesCorlibOnly(CommonScriptingClasses& record)
{
    record.iEnumerator = RequireCorLibType("System.Collections", "IEnumerator");
    record.system_Object = RequireCorLibType("System", "Object");
    record.system_Type = RequireCorLibType("System", "Type");
    record.valueType = RequireCorLibType("System", "ValueType");
    record.attribute = RequireCorLibType("System", "Attribute");
    record.string = RequireCorLibType("System", "String");
    record.int32 = RequireCorLibType("System", "Int32");
    record.floatSingle = RequireCorLibType("System", "Single");
    record.floatDouble = RequireCorLibType("System", "Double");
    record.sByte = RequireCorLibType("System", "SByte");
    record.byte = RequireCorLibType("System", "Byte");
    record.character = RequireCorLibType("System", "Char");
    record.intptr = RequireCorLibType("System", "IntPtr");
    record.uInt16 = RequireCorLibType("System", "UInt16");
    record.uInt32 = RequireCorLibType("System", "UInt32");
    record.uInt64 = RequireCorLibType("System", "UInt64");
    record.int16 = RequireCorLibType("System", "Int16");
    record.int64 = RequireCorLibType("System", "Int64");
    record.boolean = RequireCorLibType("System", "Boolean");
    record.multicastDelegate = RequireCorLibType("System", "MulticastDelegate");
    record.attributeUsageAttribute = RequireCorLibType("System", "AttributeUsageAttribute");
    record.hashtable = RequireCorLibType("System.Collections", "Hashtable");
    record.arrayList = RequireCorLibType("System.Collections", "ArrayList");
    record.iList = RequireCorLibType("System.Collections", "IList");
    record.iDictionary = RequireCorLibType("System.Collections", "IDictionary");
    record.dateTime = RequireCorLibType("System", "DateTime");
    record.fixedBufferAttribute = RequireCorLibType("System.Runtime.CompilerServices", "FixedBufferAttribute");
    record.iEnumerator_MoveNext = RequireCorLibMethod("System.Collections", "IEnumerator", "MoveNext");
    // Current is a property, so its getter method is looked up under the name get_Current.
    record.iEnumerator_Current = RequireCorLibMethod("System.Collections", "IEnumerator", "get_Current");
    record.iDisposable_Dispose = RequireCorLibMethod("System", "IDisposable", "Dispose");
    record.system_Enum = RequireCorLibType("System", "Enum");
    // Derived from floatSingle, so it has to come after that slot is set. The 1 is the array rank.
    record.floatSingleArray = record.floatSingle != nullptr ? scripting_array_class_get(record.floatSingle, 1) : nullptr;
}

void ClearCommonScriptingClasses(CommonScriptingClasses& record)
{
    // Frees the module records, so a record pointer taken from a getter earlier dangles from here
    // on.
    s_ModuleClearCallbacks.Invoke();
    // Value initialization nulls all the slots, so later readers see null, not classes from before
    // the clear.
    record = CommonScriptingClasses{};
}

CommonScriptingClasses* GetCommonScriptingClasses()
{
    ScriptingManager* manager = GetScriptingManagerPtr();
    // Points into the manager itself, so the pointer must not outlive it.
    return manager != nullptr ? &manager->GetCommonScriptingClasses() : nullptr;
}
