#pragma once
// Load-time set-up of the engine modules whose classes this library leaves
// out (wind, terrain and the others): the objects they keep process-wide
// (managers, pools, statics) are declared here as explicit rows of a list,
// not as static objects scattered over translation units. The linker decides
// the order in which such statics are constructed, and the runtime start
// breaks ties between equal order numbers by address, so their start-up
// order would change from one link to the next. A list fixes it: rows start
// lower order first and, within one order, in the order they are written;
// clean-up runs in exact reverse.
//
// Registering a list links one runtime initialise-and-clean-up registrar per
// row, in row order, into storage owned by the list, so that the engine's
// runtime start (RegisterRuntimeInitializeAndCleanup::ExecuteInitializations)
// runs them with every other registrar; registering twice does nothing.
//
// Ownership: the list owns its registrars; destroying the list unlinks them
// (it does not run their clean-up; the runtime clean-up does that). The rows
// are borrowed and must outlive the list.
// Threads: main thread, before and during runtime start.
// Failure: more rows than kMaxRows is a programming error, refused with a
// logged error and nothing registered.
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"

#include <cstddef>

struct ModuleSetupRow
{
    const char* name;   // which module object the row builds, for logs and tests
    int order;          // runtime start order, lower first
    void (*initialize)();
    void (*cleanup)();
};

class ModuleSetupList
{
public:
    enum { kMaxRows = 32 };

    ModuleSetupList(const ModuleSetupRow* rows, size_t count) : m_Rows(rows), m_Count(count) {}
    ~ModuleSetupList();
    ModuleSetupList(const ModuleSetupList&) = delete;
    ModuleSetupList& operator=(const ModuleSetupList&) = delete;

    // Links the rows' registrars; false (logged) when there are too many rows.
    bool Register();
    bool IsRegistered() const { return m_Registered != 0; }

    const ModuleSetupRow* GetRows() const { return m_Rows; }
    size_t GetCount() const { return m_Count; }

private:
    static void Initialize(void* row);
    static void Cleanup(void* row);
    RegisterRuntimeInitializeAndCleanup* Slot(size_t i)
    {
        return reinterpret_cast<RegisterRuntimeInitializeAndCleanup*>(m_Storage[i]);
    }

    const ModuleSetupRow* m_Rows;
    size_t m_Count;
    size_t m_Registered = 0;
    // One array, indexed by row: slot addresses ascend with the row, which is
    // how equal orders keep the row order.
    alignas(RegisterRuntimeInitializeAndCleanup) unsigned char m_Storage[kMaxRows][sizeof(RegisterRuntimeInitializeAndCleanup)];
};

// The list of this library's stripped modules, registered once by the module
// manager's load, before it runs the runtime start.
void SetUpStrippedModules();
const ModuleSetupList& GetStrippedModuleSetupList();
