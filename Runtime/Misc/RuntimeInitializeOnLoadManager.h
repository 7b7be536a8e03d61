#pragma once
// RuntimeInitializeOnLoadManager: the global game manager of manager-context
// slot 16 that lists the script methods marked to run at five fixed points
// of start-up and scene loading, and runs them: for each load type the
// engine's own list first, then the application's.
//
// Hook points (registered by InitializeClass):
//   global managers loaded     subsystem registration (4), then after
//                              assemblies loaded (2)
//   before the first scene     before splash screen (3)
//   scene read, before awake   first-scene loads: before scene load (1)
//   scene awakened             first-scene loads: after scene load (0)
//
// The stored lists refer to each other by index. Every index is checked
// before it is followed: an entry whose method, class, assembly or
// namespace index is out of range is skipped (counted once per load in a
// warning), never read.
//
// Ownership: the object registry owns the manager. Threads: main thread.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

enum RuntimeInitializeLoadType : int32_t
{
    kAfterSceneLoad = 0,
    kBeforeSceneLoad = 1,
    kAfterAssembliesLoaded = 2,
    kBeforeSplashScreen = 3,
    kSubsystemRegistration = 4,
    kRuntimeInitializeLoadTypeCount = 5,
};

class RuntimeInitializeOnLoadManager : public GlobalGameManager
{
    ZELTO_DECLARE_OBJECT(RuntimeInitializeOnLoadManager, GlobalGameManager)
public:
    static constexpr int kVersion = 1;

    struct ClassInfo
    {
        int32_t m_AssemblyNameIndex = 0;
        int32_t m_NamespaceIndex = 0;
        core::string m_ClassName;
        int32_t m_NumOfMethods = 0;
        int32_t m_MethodIndex = 0;
        bool m_IsZeltoClass = false;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_AssemblyNameIndex, "m_AssemblyNameIndex");
            transfer.Transfer(m_NamespaceIndex, "m_NamespaceIndex");
            transfer.Align();
            transfer.Transfer(m_ClassName, "m_ClassName");
            transfer.Align();
            transfer.Transfer(m_NumOfMethods, "m_NumOfMethods");
            transfer.Transfer(m_MethodIndex, "m_MethodIndex");
            transfer.Align();
            transfer.Transfer(m_IsZeltoClass, "m_IsZeltoClass");
            transfer.Align();
        }
        static const char* GetTypeString() { return "ClassInfo"; }
    };

    struct ClassMethodInfo
    {
        int32_t m_ClassIndex = 0;
        core::string m_MethodName;
        int32_t m_OrderNumber = 0;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.Transfer(m_ClassIndex, "m_ClassIndex");
            transfer.Transfer(m_MethodName, "m_MethodName");
            transfer.Align();
            transfer.Transfer(m_OrderNumber, "m_OrderNumber");
            transfer.Align();
        }
        static const char* GetTypeString() { return "ClassMethodInfo"; }
    };

    // Calls a static method without arguments by assembly file name,
    // namespace, class and method name; false when the class or method
    // does not exist. A script exception is caught and dropped.
    typedef bool MethodInvoker(const char* assembly, const char* nameSpace, const char* className, const char* methodName);

    RuntimeInitializeOnLoadManager(MemLabelId label, ObjectCreationMode mode);
    ~RuntimeInitializeOnLoadManager() override { ThreadedCleanup(); }

    // Register and unregister the four start-up hooks.
    static void InitializeClass();
    static void CleanupClass();

    // Counts the entries whose stored indexes are out of range, with one
    // warning when there are any.
    void AwakeFromLoad(AwakeFromLoadMode mode) override;

    // Runs the engine list, then the application list, of the load type;
    // any other value runs nothing.
    void ExecuteInitializeOnLoad(int32_t loadType);

    // Building the lists (the data-folder writer, tests): appends a method
    // of the class (the class and its assembly and namespace names are
    // added once) to both the method list and the load type's list.
    void AddMethod(int32_t loadType, const core::string& assembly, const core::string& nameSpace, const core::string& className,
                   const core::string& methodName, bool engineMethod);
    // The number of entries skipped for out-of-range indexes at the last load.
    int GetInvalidEntryCount() const { return m_InvalidEntryCount; }
    const dynamic_array<int32_t>& GetExecutionOrder(int32_t loadType, bool engineList) const;

    // Who calls the methods: the script back end by default; tests install
    // their own (null restores the default).
    static void SetMethodInvoker(MethodInvoker* invoker);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void ThreadedCleanup() {}
    dynamic_array<int32_t>& OrderList(int32_t loadType, bool engineList);
    // The method entry's names when every index on its way is in range.
    bool ResolveEntry(int32_t methodIndex, const ClassMethodInfo*& method, const ClassInfo*& klass) const;
    void ExecuteList(const dynamic_array<int32_t>& order);
    int32_t IndexOfName(dynamic_array<core::string>& names, const core::string& name);

    dynamic_array<core::string> m_AssemblyNames;
    dynamic_array<core::string> m_NamespaceNames;
    dynamic_array<ClassInfo> m_ClassInfos;
    dynamic_array<ClassMethodInfo> m_ClassMethodInfos;
    // [load type][0 engine, 1 application].
    dynamic_array<int32_t> m_Orders[kRuntimeInitializeLoadTypeCount][2];
    int m_InvalidEntryCount;
};

template<class TransferFunction>
void RuntimeInitializeOnLoadManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(kVersion);
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
    transfer.Transfer(m_NamespaceNames, "m_NamespaceNames");
    transfer.Align();
    transfer.Transfer(m_ClassInfos, "m_ClassInfos");
    transfer.Align();
    transfer.Transfer(m_ClassMethodInfos, "m_ClassMethodInfos");
    transfer.Align();
    transfer.Transfer(m_Orders[kBeforeSceneLoad][0], "m_BeforeZeltoMethodExecutionOrders");
    transfer.Align();
    transfer.Transfer(m_Orders[kAfterSceneLoad][0], "m_AfterZeltoMethodExecutionOrders");
    transfer.Align();
    transfer.Transfer(m_Orders[kBeforeSceneLoad][1], "m_BeforeMethodExecutionOrders");
    transfer.Align();
    transfer.Transfer(m_Orders[kAfterSceneLoad][1], "m_AfterMethodExecutionOrders");
    transfer.Align();
    transfer.Transfer(m_Orders[kAfterAssembliesLoaded][0], "m_AfterAssembliesLoadedZeltoMethodExecutionOrders");
    transfer.Align();
    transfer.Transfer(m_Orders[kAfterAssembliesLoaded][1], "m_AfterAssembliesLoadedMethodExecutionOrders");
    transfer.Align();
    transfer.Transfer(m_Orders[kBeforeSplashScreen][0], "m_BeforeSplashScreenZeltoMethodExecutionOrders");
    transfer.Align();
    transfer.Transfer(m_Orders[kBeforeSplashScreen][1], "m_BeforeSplashScreenMethodExecutionOrders");
    transfer.Align();
    transfer.Transfer(m_Orders[kSubsystemRegistration][0], "m_SubsystemRegistrationZeltoMethodExecutionOrders");
    transfer.Align();
    transfer.Transfer(m_Orders[kSubsystemRegistration][1], "m_SubsystemRegistrationMethodExecutionOrders");
    transfer.Align();
    transfer.Align();
}

// The manager of slot 16, or null.
RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManager();
