#pragma once
// The global manager of the script layer (manager-context slot 5, stored in
// the global settings file as "MonoManager"). When it is awoken after
// loading it opens the assemblies its list names from the runtime's data
// folder, in list order, builds the class tables and installs the log
// preprocessor that gives log messages a script stack trace.
//
// Serialized form (version 3), after the global manager's fields:
// "m_Scripts" (set of PPtr<MonoScript>), "m_AssemblyNames" (vector of
// string), "m_AssemblyTypes" (vector of int; one bit set per name).
//
// Every loaded assembly is found under its name exactly as listed and under
// the last path component of that name without extension; the first
// assembly to claim a name keeps it. "mscorlib.dll" always names the core
// library. A missing assembly leaves a null image and is not logged.
//
// Threads: main thread only.
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Scripting/ScriptingManager.h"

class MonoManager final : public ScriptingManager
{
    ZELTO_DECLARE_OBJECT(MonoManager, GlobalGameManager)
public:
    enum { kClassVersion = 3 };

    MonoManager(MemLabelId label, ObjectCreationMode mode);
    // Sets the shutting-down flag, removes the log preprocessor and clears
    // the common record with every module table.
    ~MonoManager() override;

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void LoadAssemblies();
    void RebuildCommonScriptingClasses();

    // The class by assembly file name, namespace and name; null when not
    // found (never logged). A class asked for under the assembly at index 0
    // that is not there is searched in every assembly whose type value has
    // bit 1 or 2 set.
    ScriptingClassPtr GetScriptingClass(const char* assemblyName, const char* nameSpace, const char* className) const;
    // Index of the image, -1 when absent.
    int GetAssemblyIndexFromImage(ScriptingImagePtr image) const;
    // The caller passes a valid index.
    ScriptingImagePtr GetImageFromAssemblyIndex(int index) const { return m_AssemblyImages[index]; }

    bool IsShuttingDown() const { return m_ShuttingDown; }

    // The lists as the serialized form holds them (the data-folder writer
    // and tests fill a manager this way).
    void SetAssemblies(const dynamic_array<core::string>& names, const dynamic_array<int32_t>& types);
    const dynamic_array<core::string>& GetAssemblyNames() const { return m_AssemblyNames; }
    const dynamic_array<int32_t>& GetAssemblyTypes() const { return m_AssemblyTypes; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void ThreadedCleanup() {}
    void InstallAsyncOperationScriptingHooks();

    core::hash_map<core::string, int32_t> m_AssemblyNameToIndex;
    bool m_ShuttingDown = false;
    // Whether awaking installed coroutine support and the script hooks of
    // asynchronous operations, which destruction removes.
    bool m_InstalledCoroutineSupport = false;
    bool m_InstalledAsyncOperationHooks = false;
};

MonoManager& GetMonoManager();
MonoManager* GetMonoManagerPtr();

namespace Scripting
{
    // Whether the manager of slot 5 exists.
    bool IsScriptingEnabled();
}

template<class TransferFunction>
void MonoManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kClassVersion);
    transfer.Transfer(m_MonoScriptManager, "m_Scripts");
    dynamic_array<SerializedString> names(kMemScriptManager);
    if constexpr (!TransferFunction::IsReading())
        for (const core::string& name : m_AssemblyNames)
            names.emplace_back(name);
    const bool namesPresent = transfer.Transfer(names, "m_AssemblyNames");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        if (namesPresent)
        {
            m_AssemblyNames.clear();
            for (const SerializedString& name : names)
                m_AssemblyNames.emplace_back(name.text);
        }
    }
    transfer.Transfer(m_AssemblyTypes, "m_AssemblyTypes");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        // Data that failed to read loads no assembly rather than a guess.
        if (TransferHasFailed(transfer))
        {
            m_AssemblyNames.clear();
            m_AssemblyTypes.clear();
        }
    }
}
