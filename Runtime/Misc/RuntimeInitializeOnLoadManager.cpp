#include "Runtime/Misc/RuntimeInitializeOnLoadManager.h"

#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(RuntimeInitializeOnLoadManager)
ZELTO_REGISTER_CLASS(RuntimeInitializeOnLoadManager, "RuntimeInitializeOnLoadManager", "", 300,
                     kTypeHasInitializeClass | kTypeHasCleanupClass)

namespace
{
    bool InvokeThroughScriptBackend(const char* assembly, const char* nameSpace, const char* className, const char* methodName)
    {
        if (GetMonoManagerPtr() == nullptr)
            return false;
        ScriptingClassPtr klass = scripting_class_from_fullname(assembly, nameSpace, className);
        if (klass == nullptr)
            return false;
        ScriptingMethodPtr method = scripting_class_get_method_from_name(klass, methodName, -1);
        if (method == nullptr)
            return false;
        ScriptingInvocation invocation(method);
        invocation.SetLogException(false);
        ScriptingExceptionPtr exception = nullptr;
        invocation.Invoke(&exception);
        return true;
    }

    RuntimeInitializeOnLoadManager::MethodInvoker* s_Invoker = &InvokeThroughScriptBackend;

    void Run(int32_t loadType)
    {
        if (RuntimeInitializeOnLoadManager* manager = GetRuntimeInitializeOnLoadManager())
            manager->ExecuteInitializeOnLoad(loadType);
    }

    // Global managers loaded: subsystem registration, then after assemblies.
    void OnGlobalManagersLoaded()
    {
        Run(kSubsystemRegistration);
        Run(kAfterAssembliesLoaded);
    }

    void OnBeforeFirstScene()
    {
        Run(kBeforeSplashScreen);
    }

    // The loading modes these methods run for: the first scene (2), and 4,
    // which starts everything at once.
    constexpr int kFirstSceneMode = 2;
    constexpr int kStartEverythingMode = 4;
    bool RunsForMode(SceneLoadingMode mode)
    {
        return int(mode) == kFirstSceneMode || int(mode) == kStartEverythingMode;
    }

    void OnSceneLoadedBeforeAwake(int, AwakeFromLoadQueue& queue, SceneLoadingMode mode)
    {
        if (!RunsForMode(mode))
            return;
        RuntimeInitializeOnLoadManager* manager = GetRuntimeInitializeOnLoadManager();
        if (manager == nullptr)
            return;
        // The application's methods may look the scene's objects up.
        if (!manager->GetExecutionOrder(kBeforeSceneLoad, false).empty())
            queue.EnsureTransformHierarchiesExist();
        if (int(mode) == kStartEverythingMode)
        {
            manager->ExecuteInitializeOnLoad(kSubsystemRegistration);
            manager->ExecuteInitializeOnLoad(kAfterAssembliesLoaded);
            manager->ExecuteInitializeOnLoad(kBeforeSplashScreen);
        }
        manager->ExecuteInitializeOnLoad(kBeforeSceneLoad);
    }

    void OnSceneAwakeCompleted(int, AwakeFromLoadQueue&, SceneLoadingMode mode)
    {
        if (RunsForMode(mode))
            Run(kAfterSceneLoad);
    }
}

RuntimeInitializeOnLoadManager::RuntimeInitializeOnLoadManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_AssemblyNames(kMemManager)
    , m_NamespaceNames(kMemManager)
    , m_ClassInfos(kMemManager)
    , m_ClassMethodInfos(kMemManager)
    , m_InvalidEntryCount(0)
{
    for (auto& lists : m_Orders)
        for (auto& list : lists)
            list.set_memory_label(kMemManager);
}

void RuntimeInitializeOnLoadManager::InitializeClass()
{
    // Once, however often the classes are initialised.
    if (!GlobalCallbacks::Get().globalManagersLoaded.IsRegistered(&OnGlobalManagersLoaded))
        GlobalCallbacks::Get().globalManagersLoaded.Register(&OnGlobalManagersLoaded);
    if (!GetSceneCallbacks().beforeFirstScene.IsRegistered(&OnBeforeFirstScene))
        GetSceneCallbacks().beforeFirstScene.Register(&OnBeforeFirstScene);
    if (!GetSceneCallbacks().sceneLoadedBeforeAwake.IsRegistered(&OnSceneLoadedBeforeAwake))
        GetSceneCallbacks().sceneLoadedBeforeAwake.Register(&OnSceneLoadedBeforeAwake);
    if (!GlobalCallbacks::Get().sceneAwakeCompleted.IsRegistered(&OnSceneAwakeCompleted))
        GlobalCallbacks::Get().sceneAwakeCompleted.Register(&OnSceneAwakeCompleted);
}

void RuntimeInitializeOnLoadManager::CleanupClass()
{
    GlobalCallbacks::Get().globalManagersLoaded.Unregister(&OnGlobalManagersLoaded);
    GetSceneCallbacks().beforeFirstScene.Unregister(&OnBeforeFirstScene);
    GetSceneCallbacks().sceneLoadedBeforeAwake.Unregister(&OnSceneLoadedBeforeAwake);
    GlobalCallbacks::Get().sceneAwakeCompleted.Unregister(&OnSceneAwakeCompleted);
}

void RuntimeInitializeOnLoadManager::SetMethodInvoker(MethodInvoker* invoker)
{
    s_Invoker = invoker != nullptr ? invoker : &InvokeThroughScriptBackend;
}

dynamic_array<int32_t>& RuntimeInitializeOnLoadManager::OrderList(int32_t loadType, bool engineList)
{
    return m_Orders[loadType][engineList ? 0 : 1];
}

const dynamic_array<int32_t>& RuntimeInitializeOnLoadManager::GetExecutionOrder(int32_t loadType, bool engineList) const
{
    static const dynamic_array<int32_t> kEmpty;
    if (loadType < 0 || loadType >= kRuntimeInitializeLoadTypeCount)
        return kEmpty;
    return m_Orders[loadType][engineList ? 0 : 1];
}

bool RuntimeInitializeOnLoadManager::ResolveEntry(int32_t methodIndex, const ClassMethodInfo*& method, const ClassInfo*& klass) const
{
    if (methodIndex < 0 || size_t(methodIndex) >= m_ClassMethodInfos.size())
        return false;
    method = &m_ClassMethodInfos[size_t(methodIndex)];
    if (method->m_ClassIndex < 0 || size_t(method->m_ClassIndex) >= m_ClassInfos.size())
        return false;
    klass = &m_ClassInfos[size_t(method->m_ClassIndex)];
    return klass->m_AssemblyNameIndex >= 0 && size_t(klass->m_AssemblyNameIndex) < m_AssemblyNames.size() &&
           klass->m_NamespaceIndex >= 0 && size_t(klass->m_NamespaceIndex) < m_NamespaceNames.size();
}

void RuntimeInitializeOnLoadManager::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    m_InvalidEntryCount = 0;
    for (const auto& lists : m_Orders)
        for (const auto& list : lists)
            for (int32_t index : list)
            {
                const ClassMethodInfo* method = nullptr;
                const ClassInfo* klass = nullptr;
                if (!ResolveEntry(index, method, klass))
                    ++m_InvalidEntryCount;
            }
    if (m_InvalidEntryCount > 0)
        WarningStringMsg("The runtime-initialize-on-load lists hold %d entries whose indexes are out of range; they are skipped.",
                         m_InvalidEntryCount);
}

void RuntimeInitializeOnLoadManager::ExecuteList(const dynamic_array<int32_t>& order)
{
    for (size_t i = 0; i < order.size(); ++i)
    {
        const ClassMethodInfo* method = nullptr;
        const ClassInfo* klass = nullptr;
        if (!ResolveEntry(order[i], method, klass))
            continue;
        // A class or method that cannot be found is skipped without a
        // message; so is an exception the method raises.
        s_Invoker(m_AssemblyNames[size_t(klass->m_AssemblyNameIndex)].c_str(), m_NamespaceNames[size_t(klass->m_NamespaceIndex)].c_str(),
                  klass->m_ClassName.c_str(), method->m_MethodName.c_str());
    }
}

void RuntimeInitializeOnLoadManager::ExecuteInitializeOnLoad(int32_t loadType)
{
    if (loadType < 0 || loadType >= kRuntimeInitializeLoadTypeCount)
        return;
    // A method may load or unload objects; the lists themselves are not
    // changed by running them.
    ExecuteList(m_Orders[loadType][0]);
    ExecuteList(m_Orders[loadType][1]);
}

int32_t RuntimeInitializeOnLoadManager::IndexOfName(dynamic_array<core::string>& names, const core::string& name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int32_t(i);
    names.push_back(name);
    return int32_t(names.size() - 1);
}

void RuntimeInitializeOnLoadManager::AddMethod(int32_t loadType, const core::string& assembly, const core::string& nameSpace,
                                               const core::string& className, const core::string& methodName, bool engineMethod)
{
    if (loadType < 0 || loadType >= kRuntimeInitializeLoadTypeCount)
        return;
    const int32_t assemblyIndex = IndexOfName(m_AssemblyNames, assembly);
    const int32_t namespaceIndex = IndexOfName(m_NamespaceNames, nameSpace);
    int32_t classIndex = -1;
    for (size_t i = 0; i < m_ClassInfos.size(); ++i)
        if (m_ClassInfos[i].m_AssemblyNameIndex == assemblyIndex && m_ClassInfos[i].m_NamespaceIndex == namespaceIndex &&
            m_ClassInfos[i].m_ClassName == className)
            classIndex = int32_t(i);
    if (classIndex < 0)
    {
        ClassInfo& info = m_ClassInfos.emplace_back();
        info.m_AssemblyNameIndex = assemblyIndex;
        info.m_NamespaceIndex = namespaceIndex;
        info.m_ClassName = className;
        info.m_MethodIndex = int32_t(m_ClassMethodInfos.size());
        info.m_IsZeltoClass = engineMethod;
        classIndex = int32_t(m_ClassInfos.size() - 1);
    }
    ++m_ClassInfos[size_t(classIndex)].m_NumOfMethods;
    ClassMethodInfo& method = m_ClassMethodInfos.emplace_back();
    method.m_ClassIndex = classIndex;
    method.m_MethodName = methodName;
    method.m_OrderNumber = int32_t(OrderList(loadType, engineMethod).size());
    OrderList(loadType, engineMethod).push_back(int32_t(m_ClassMethodInfos.size() - 1));
}

RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManager()
{
    return static_cast<RuntimeInitializeOnLoadManager*>(GetManagerPtrFromContext(ManagerContext::kRuntimeInitializeOnLoadManager));
}
